// The stick checker on a stick built by hand: a good one passes, and each
// thing it must catch is caught on its own.

#include <functional>

#include "catalog/StoragePaths.h"
#include "core/Platform.h"
#include "core/HexRc4.h"
#include "core/Md5Digest.h"
#include "simmachine/ToolRun.h"
#include "tests/usbtools/ToolTestSupport.h"

namespace {

const std::wstring kWrite = BuiltTool(QUORVAN_QVWRITE_PATH);
// The bits are 1 | 2 | 4 = 7, hence "attributes not 7" in the fault table.
const DWORD kSeven = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;

// Disk 1: a 1,200 MB active PE partition E: and the rest H:, labelled.
class HandMadeStick : public ToolMachineTest {
protected:
    // Runs from the base SetUp before the machine starts. It replaces the single partition of disk
    // 1 with two: the first covers 1 to 1200 MB, so the second starts at 1201 and takes the
    // remaining 8192 - 1201 = 6991 MB.
    void Change(Json::Value& m) override {
        Json::Value& stick = m["disks"][1];
        stick["partitions"] = Json::Value(Json::arrayValue);
        model::AddPartition(stick, 1, 1, 1200, "0x0C")["boot"] = true;
        model::AddPartition(stick, 2, 1201, 8192 - 1201, "0x07");
        // Index 2 is E:, after C: and D: in TwoSticksModel. Its volume record is kept, so the free
        // space is lowered from 8000 to fit a partition of 1200 MB.
        m["volumes"][2]["free_mb"] = 1100;
        model::AddVolume(m, 1, 2, "H", "NTFS", 6000)["label"] = "QVUSB";
    }

    void SetUp() override {
        // Must come first: Folder reads the running machine, and the write tool finds its model
        // through the variable set there.
        ToolMachineTest::SetUp();
        // Comes before the Digest calls below, which read the section and password from globals.
        SetStoragePaths(m_scratch.Path().c_str(), L"qv.ini", L"Verified", L"digest-pw", L"");
        m_pe = Folder(1, 1);
        m_os = Folder(1, 2);
        CreateDirectoryW((m_pe + L"\\qvpe").c_str(), nullptr);
        CreateDirectoryW((m_os + L"\\qvos").c_str(), nullptr);
        // The sources differ in length and in content, so one file taken for another cannot pass
        // as equal.
        Put(m_scratch / L"pe0.wim", std::string(70000, '0'));
        Put(m_scratch / L"pe1.wim", std::string(50000, '1'));
        Put(m_scratch / L"boot.img", std::string(30000, 'b'));
        Put(m_scratch / L"os.iso", std::string(90000, 'o'));
        CopyFileW((m_scratch / L"pe0.wim").c_str(), (m_pe + L"\\qvpe\\pe0.wim").c_str(), FALSE);
        CopyFileW((m_scratch / L"pe1.wim").c_str(), (m_pe + L"\\qvpe\\pe1.wim").c_str(), FALSE);
        CopyFileW((m_scratch / L"os.iso").c_str(), (m_os + L"\\qvos\\os.iso").c_str(), FALSE);
        Put(m_pe + L"\\qvpe\\boot.sdi", "sdi");
        Put(m_pe + L"\\menu.lst", "menu");
        // Digests are taken from the copies on the stick, so those must already be in place.
        Digest(L"PE-0", m_pe + L"\\qvpe\\pe0.wim");
        Digest(L"PE-1", m_pe + L"\\qvpe\\pe1.wim");
        // The checker wants today's date, so the line is made from the local clock and not fixed
        // in the test.
        SYSTEMTIME now;
        GetLocalTime(&now);
        char line[64];
        snprintf(line, sizeof(line), "%04d-%02d-%02d %02d:%02d\r\n", now.wYear, now.wMonth, now.wDay, now.wHour,
                 now.wMinute);
        Put(m_pe + L"\\qvdate.txt", line);
        // The attributes follow the write, since Put clears them first.
        for (const wchar_t* f : {L"\\qvldr", L"\\qvldr.mbr"}) {
            Put(m_pe + f, "loader");
            SetFileAttributesW((m_pe + f).c_str(), kSeven);
        }
        Put(m_pe + L"\\qvboot.ini", "[boot]\r\npe=\\qvpe\\pe0.wim\r\n");
        // 440 bytes is the boot code area of an MBR. Stopping there leaves the disk signature and
        // the partition table behind it alone.
        std::vector<BYTE> code(440, 0);
        // Eight bytes are the seven letters and the terminating zero.
        memcpy(code.data(), "QVBOOT1", 8);
        ASSERT_TRUE(simmachine::WriteImage(*Now().FindDisk(1), 0, code));
        // Run through the real command so that the tool leaves its own record of boot.img, which
        // the consoleFiles expectation relies on.
        ToolResult r = RunTool(kWrite, L"1 image boot.img \"" + (m_scratch / L"boot.img") + L"\"");
        ASSERT_EQ(r.code, 0) << r.err;

        // From here on e describes the stick just built. Tests spoil either the stick or this
        // description, and both must give a complaint.
        e.disk = 1;
        e.partitions = {{1200, true}, {8192 - 1201, false}};
        e.pePartition = 1;
        // Each entry holds the path on the stick, the source to compare with and the digest id.
        // Entries further down leave the id empty where no digest is expected.
        e.peFiles = {{L"qvpe\\pe0.wim", m_scratch / L"pe0.wim", L"PE-0"},
                     {L"qvpe\\pe1.wim", m_scratch / L"pe1.wim", L"PE-1"}};
        e.absentFiles = {L"qvpe\\pe2.wim"};
        e.supportFiles = {L"qvpe\\boot.sdi", L"menu.lst"};
        e.digestIni = L"qvpe\\qv.ini";
        e.dateFile = L"qvdate.txt";
        e.systemFiles = {L"qvldr", L"qvldr.mbr"};
        e.consoleFiles = {{L"boot.img", m_scratch / L"boot.img", L""}};
        e.finalPartition = 2;
        e.label = stickcheck::ExpectedLabel(false, L"QVUSB", L"QVBOOT");
        e.targetRoot = L"H:\\";
        e.imageCopies = {{L"qvos\\os.iso", m_scratch / L"os.iso", L""}};
        // Must differ from the signature the model gives disk 1, because an equal one is reported
        // as the old signature still being there.
        e.signatureBefore = 0x12345678;
    }
    void TearDown() override {
        for (const wchar_t* f : {L"\\qvldr", L"\\qvldr.mbr"})
            SetFileAttributesW((m_pe + f).c_str(), FILE_ATTRIBUTE_NORMAL);
    }

    // Clearing the attributes first lets Put overwrite the read-only loader files; for a new file
    // that call fails and nothing depends on it. A failed ASSERT leaves Put but not its caller.
    static void Put(const std::wstring& path, const std::string& bytes) {
        SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        ASSERT_TRUE(testsupport::WriteBytes(path, bytes));
    }
    // Stores the MD5 of the file, encrypted and in hex, under the id. Writing the same id again
    // replaces the value, which is how the fault table spoils and restores a digest.
    void Digest(const wchar_t* id, const std::wstring& file) {
        CString hex = EncryptStringHex(FileMd5(file.c_str()), g_strDigestPassword);
        WritePrivateProfileStringW(g_strDigestSection, id, hex, (m_pe + L"\\qvpe\\qv.ini").c_str());
    }
    // Passes the model path and the current e, so changes to either show in the next call.
    std::vector<std::string> Check() { return stickcheck::CheckStick(m_machine->ModelPath(), e); }
    // The callback returns true to have the change kept; an edit that fails stops here with its
    // error text.
    void EditModel(const std::function<void(Json::Value&)>& change) {
        std::wstring error;
        ASSERT_TRUE(simmachine::ModelFile(m_machine->ModelPath())
                        .Edit([&](Json::Value& root, std::wstring&) {
                            change(root);
                            return true;
                        },
                              error))
            << simmachine::WideToUtf8(error);
    }

    std::wstring m_pe, m_os;
    stickcheck::StickExpect e;
};

// No problems give an empty string, so comparing with "" both demands a good stick and prints all
// complaints when it is not.
std::string Joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& l : lines)
        text += l + "\n";
    return text;
}

TEST_F(HandMadeStick, AGoodStickPasses) {
    EXPECT_EQ(Joined(Check()), "");
    // With the INI boot menu the other label is expected.
    e.label = stickcheck::ExpectedLabel(true, L"QVUSB", L"QVBOOT");
    // Just the expectation changed: the volume is still labelled QVUSB, so the complaint must come
    // from the label.
    EXPECT_NE(Joined(Check()).find("label"), std::string::npos);
}

TEST_F(HandMadeStick, EachFaultIsCaught) {
    std::vector<BYTE> code(440, 0);
    struct Case {
        const char* what;
        // The closures capture by reference and run later in the loop, so they see the fixture as
        // it is then. A repair must undo its damage fully, or the cases after it start from a bad
        // stick.
        std::function<void()> damage, repair;
        // A fragment of the expected complaint. One damage may raise several, as a shortened PE
        // file can also break its digest, so the text is searched and not compared whole.
        const char* found;
    } cases[] = {
        {"a PE file missing", [&] { MoveFileW((m_pe + L"\\qvpe\\pe1.wim").c_str(), (m_pe + L"\\pe1.bak").c_str()); },
         [&] { MoveFileW((m_pe + L"\\pe1.bak").c_str(), (m_pe + L"\\qvpe\\pe1.wim").c_str()); }, "pe1.wim is missing"},
        {"a PE file that differs", [&] { Put(m_pe + L"\\qvpe\\pe1.wim", "short"); },
         [&] { CopyFileW((m_scratch / L"pe1.wim").c_str(), (m_pe + L"\\qvpe\\pe1.wim").c_str(), FALSE); },
         "pe1.wim differs"},
        {"the entry not chosen also copied", [&] { Put(m_pe + L"\\qvpe\\pe2.wim", "2"); },
         [&] { DeleteFileW((m_pe + L"\\qvpe\\pe2.wim").c_str()); }, "should not be"},
        {"a support file missing", [&] { DeleteFileW((m_pe + L"\\menu.lst").c_str()); },
         [&] { Put(m_pe + L"\\menu.lst", "menu"); }, "support file menu.lst"},
        {"a digest of another file", [&] { Digest(L"PE-1", m_scratch / L"os.iso"); },
         [&] { Digest(L"PE-1", m_pe + L"\\qvpe\\pe1.wim"); }, "digest of PE-1 is not"},
        {"no digest", [&] { WritePrivateProfileStringW(g_strDigestSection, L"PE-0", nullptr, (m_pe + L"\\qvpe\\qv.ini").c_str()); },
         [&] { Digest(L"PE-0", m_pe + L"\\qvpe\\pe0.wim"); }, "no digest of PE-0"},
        {"a date file of another day", [&] { Put(m_pe + L"\\qvdate.txt", "1999-01-01 10:00\r\n"); },
         [&] { Put(m_pe + L"\\qvdate.txt", testsupport::ReadBytes(m_pe + L"\\qvdate.bak")); }, "today's date"},
        {"a date file of two lines", [&] { Put(m_pe + L"\\qvdate.txt", "a\r\nb\r\n"); },
         [&] { Put(m_pe + L"\\qvdate.txt", testsupport::ReadBytes(m_pe + L"\\qvdate.bak")); }, "one line"},
        {"attributes not 7", [&] { SetFileAttributesW((m_pe + L"\\qvldr").c_str(), FILE_ATTRIBUTE_HIDDEN); },
         [&] { SetFileAttributesW((m_pe + L"\\qvldr").c_str(), kSeven); }, "not read-only, hidden and system"},
        {"a console file never written by the tool", [&] { e.consoleFiles.push_back({L"pe.img", L"", L""}); },
         [&] { e.consoleFiles.pop_back(); }, "never wrote pe.img"},
        {"a wrong label", [&] { EditModel([](Json::Value& r) { (*simmachine::FindVolumeJson(r, L'H'))["label"] = "OTHER"; }); },
         [&] { EditModel([](Json::Value& r) { (*simmachine::FindVolumeJson(r, L'H'))["label"] = "QVUSB"; }); }, "label is \"OTHER\""},
        {"the PE root handed back", [&] { e.targetRoot = L"E:\\"; }, [&] { e.targetRoot = L"H:\\"; },
         "not the final partition's"},
        {"an empty root", [&] { e.targetRoot = L""; }, [&] { e.targetRoot = L"H:\\"; }, "empty root"},
        {"an image copy that differs", [&] { Put(m_os + L"\\qvos\\os.iso", "cut"); },
         [&] { CopyFileW((m_scratch / L"os.iso").c_str(), (m_os + L"\\qvos\\os.iso").c_str(), FALSE); },
         "image copy qvos\\os.iso differs"},
        {"the old signature", [&] { e.signatureBefore = Now().FindDisk(1)->signature; },
         [&] { e.signatureBefore = 0x12345678; }, "still the old one"},
        {"a partition of another size", [&] { e.partitions[0].sizeMb = 1000; }, [&] { e.partitions[0].sizeMb = 1200; },
         "has 1200 MB, not 1000"},
        {"no boot code", [&] { simmachine::WriteImage(*Now().FindDisk(1), 0, std::vector<BYTE>(8, 0)); },
         [&] {
             // Eight bytes are enough to restore the sector start: SetUp left the other 432 of the
             // 440 zero, and the damage zeroed just these eight.
             std::vector<BYTE> mark(8, 0);
             memcpy(mark.data(), "QVBOOT1", 8);
             simmachine::WriteImage(*Now().FindDisk(1), 0, mark);
         },
         "no boot code"},
        {"two active partitions", [&] { EditModel([](Json::Value& r) { r["disks"][1]["partitions"][1]["boot"] = true; }); },
         [&] { EditModel([](Json::Value& r) { r["disks"][1]["partitions"][1].removeMember("boot"); }); },
         "2 partitions are active"},
        {"a loader naming a missing image", [&] { Put(m_pe + L"\\qvboot.ini", "pe=\\qvpe\\gone.wim\r\n"); },
         [&] { Put(m_pe + L"\\qvboot.ini", "pe=\\qvpe\\pe0.wim\r\n"); }, "gone.wim is not on the stick"},
        {"a PE image the digest INI does not know",
         [&] { Put(m_pe + L"\\qvboot.ini", "pe=\\qvpe\\boot.sdi\r\n"); },
         [&] { Put(m_pe + L"\\qvboot.ini", "pe=\\qvpe\\pe0.wim\r\n"); }, "matches no digest"},
        {"the stick gone", [&] { e.disk = 5; }, [&] { e.disk = 1; }, "disk 5 is not in the machine"},
    };
    // Must be made before the loop, since both date cases restore from it. The extra file stays on
    // the stick and the checks after repair still expect no complaint.
    CopyFileW((m_pe + L"\\qvdate.txt").c_str(), (m_pe + L"\\qvdate.bak").c_str(), FALSE);
    e.absentFiles.push_back(L"qvdate.bak.none");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.damage();
        std::string found = Joined(Check());
        EXPECT_NE(found.find(c.found), std::string::npos) << found;
        c.repair();
        // Shows that the complaint came from this damage alone and gives the next case a good
        // stick.
        EXPECT_EQ(Joined(Check()), "") << "repaired";
    }
}

TEST_F(HandMadeStick, OtherDisksMustStayAsTheyWere) {
    // The snapshot dates from the base SetUp, before the stick was filled. Disk 1 is named as the
    // stick, so those files and the tool run on it do not count as changes.
    EXPECT_EQ(Joined(stickcheck::CompareSnapshot(Now(), m_before, 1)), "");
    // Disk 2 is the internal disk F:, which lies between the two sticks in number.
    ASSERT_TRUE(testsupport::WriteBytes(Folder(2, 1) + L"\\stray.txt", "x"));
    std::string found = Joined(stickcheck::CompareSnapshot(Now(), m_before, 1));
    EXPECT_NE(found.find("stray.txt appeared"), std::string::npos) << found;
    // Removed so that the later comparison with "" can hold.
    DeleteFileW((Folder(2, 1) + L"\\stray.txt").c_str());
    // A label changed on another disk shows in the model's record of it.
    ASSERT_TRUE(Platform().SetVolumeLabelW(L"F:\\", L"RENAMED"));
    found = Joined(stickcheck::CompareSnapshot(Now(), m_before, 1));
    EXPECT_NE(found.find("model: volume 2-1 changed"), std::string::npos) << found;
    // Puts back the label the snapshot holds; the empty result below proves that the comparison
    // looks at the present state, not at past changes.
    ASSERT_TRUE(Platform().SetVolumeLabelW(L"F:\\", L"Vol2-1"));
    EXPECT_EQ(Joined(stickcheck::CompareSnapshot(Now(), m_before, 1)), "");
    // A tool that acted on another disk is named by its log entry.
    ToolResult r = RunTool(kWrite, L"3 \"" + (m_scratch / L"boot.img") + L"\"");
    // The run has to succeed, or there would be no change on disk 3 to find. It is not undone, so
    // it stands last in the test.
    ASSERT_EQ(r.code, 0) << r.err;
    found = Joined(stickcheck::CompareSnapshot(Now(), m_before, 1));
    EXPECT_NE(found.find("qvwrite changed disk 3"), std::string::npos) << found;
}

}  // namespace
