// The stand-in disk tools run as child processes on a simulated machine:
// what each leaves in the model and on the stick, their refusals, and the
// faults simctl puts on a disk.

#include "core/QuorvanApp.h"
#include "disk/UsbDiskManager.h"
#include "simmachine/MachineOps.h"
#include "simmachine/ToolRun.h"
#include "tests/usbtools/ToolTestSupport.h"

#include <string.h>

namespace {

// These constants are also identities: CommandsOnTheStick hands out their addresses and the fault
// test compares such an address with &kReattach, so each tool needs its one named object here
// rather than a path built on the spot.
const std::wstring kPart = BuiltTool(QUORVAN_QVPART_PATH);
const std::wstring kPrep = BuiltTool(QUORVAN_QVPREP_PATH);
const std::wstring kTweak = BuiltTool(QUORVAN_QVTWEAK_PATH);
const std::wstring kWrite = BuiltTool(QUORVAN_QVWRITE_PATH);
const std::wstring kSize = BuiltTool(QUORVAN_QVSIZE_PATH);
const std::wstring kReattach = BuiltTool(QUORVAN_QVREATTACH_PATH);
const std::wstring kPack = BuiltTool(QUORVAN_QVPACK_PATH);
const std::wstring kSimctl = BuiltTool(QUORVAN_SIMCTL_PATH);

// The offset counts bytes, not sectors: 0 reads the boot sector and 512 the sector after it.
std::vector<BYTE> Sector(const simmachine::Disk& disk, ULONGLONG offset = 0) {
    std::vector<BYTE> bytes(512);
    simmachine::ReadImage(disk, offset, bytes);
    return bytes;
}

using DiskTools = ToolMachineTest;

// The partitioner counts disks from one, so "2" on its command line is disk 1 of the model; the
// preparation, tweak, writer and size tools take the model's own number. The commands run from
// left to right, and active and format act on the partition created last.
TEST_F(DiskTools, PartitionerMakesTheTableTheCommandsName) {
    const std::wstring old = Folder(1, 1) + L"\\old.txt";
    ASSERT_TRUE(testsupport::WriteBytes(old, "the stick's old files"));

    ToolResult r = RunTool(kPart, L"2 clean create 1200 active format fat32 QVPE create rest format ntfs");
    ASSERT_EQ(r.code, 0) << r.err;

    // This is a reading of the model at this moment. A later tool run does not show in it, so a
    // check after another run has to call Now() again.
    simmachine::Machine m = Now();
    const simmachine::Disk* stick = m.FindDisk(1);
    ASSERT_NE(stick, nullptr);
    ASSERT_EQ(stick->style, PARTITION_STYLE_MBR);
    const simmachine::Partition* pe = stick->FindPartition(1);
    const simmachine::Partition* rest = stick->FindPartition(2);
    ASSERT_TRUE(pe && rest);
    EXPECT_EQ(pe->offset, 1048576u);
    // The first partition starts at 1 MB and takes 1200 MB, so the second starts at 1201 MB and,
    // on this 8192 MB stick, gets the remaining 6991 MB.
    EXPECT_EQ(pe->length, 1200u * 1048576);
    EXPECT_TRUE(pe->boot);
    EXPECT_EQ(pe->mbrType, 0x0C);
    EXPECT_EQ(rest->offset, pe->offset + pe->length);
    EXPECT_EQ(rest->offset + rest->length, stick->size) << "rest fills the disk";
    EXPECT_FALSE(rest->boot);

    const simmachine::Volume* v1 = m.FindVolume(1, 1);
    const simmachine::Volume* v2 = m.FindVolume(1, 2);
    ASSERT_TRUE(v1 && v2);
    EXPECT_EQ(v1->fileSystem, L"FAT32");
    EXPECT_EQ(v1->label, L"QVPE");
    EXPECT_EQ(v2->fileSystem, L"NTFS");
    // New volumes get free letters, as Windows gives them; the files are reachable through them.
    ASSERT_NE(v1->letter, 0);
    ASSERT_NE(v2->letter, 0);
    EXPECT_NE(v1->letter, v2->letter);
    // A new letter must also be free on the whole machine, not just differ between the two new
    // volumes.
    for (const simmachine::Volume& other : m.volumes)
        if (other.disk != 1) {
            EXPECT_NE(other.letter, v1->letter);
            EXPECT_NE(other.letter, v2->letter);
        }
    EXPECT_FALSE(testsupport::FileExists(old)) << "clean leaves no old file behind";
    // Writing through the drive letter and looking in the volume's folder shows that the letter
    // really leads to this volume; checking the letter in the model alone would not.
    std::wstring through = std::wstring(1, v2->letter) + L":\\new.txt";
    ASSERT_TRUE(testsupport::WriteBytes(through, "x"));
    EXPECT_TRUE(testsupport::FileExists(v2->folder + L"\\new.txt"));

    // The image's table is the model's, and clean left no boot code.
    std::vector<BYTE> s0 = Sector(*stick);
    // The MBR table begins at byte 446 with 16 bytes an entry: byte 0 of an entry is its active
    // flag and byte 4 its type. The sector ends in 0x55 0xAA.
    EXPECT_EQ(s0[510], 0x55);
    EXPECT_EQ(s0[511], 0xAA);
    EXPECT_EQ(s0[446 + 4], 0x0C);
    EXPECT_EQ(s0[446], 0x80) << "the first entry is active";
    // The comparison stops at byte 440 because the disk signature follows there, and that may be
    // nonzero on a cleaned disk.
    EXPECT_EQ(std::vector<BYTE>(s0.begin(), s0.begin() + 440), std::vector<BYTE>(440, 0));

    int changes = 0;
    // Other programs may log as well, so just the partitioner's entries are counted, and each must
    // name the stick.
    for (const Json::Value& e : Log())
        if (e["action"].asString() == "qvpart") {
            EXPECT_EQ(e["disk"].asInt(), 1);
            ++changes;
        }
    EXPECT_EQ(changes, 6) << "clean, two creates, active and two formats, one entry each";
    ExpectOnlyStickChanged();
}

// Most of these lines begin with a valid clean, yet the disk's record must stay the same. So the
// tool has to check the whole command line before it carries out the first command; running
// commands as they are read would wipe the stick and then refuse.
TEST_F(DiskTools, PartitionerRefusalsChangeNothing) {
    // The exit codes sort the refusals: 2 for a command line that makes no sense, 3 for a disk
    // that does not exist, 4 for partitions that do not fit in space or slots, 1 for a command
    // that cannot be done in the present state. On 8192 MB, 4000 and 4192 add up to the full size,
    // but the first 1 MB is not available, so 8191 is the limit.
    struct Case {
        const wchar_t* args;
        int code;
        const char* message;
    } cases[] = {
        {L"9 clean", 3, "no disk 9"},
        {L"0 clean", 2, "usage"},
        {L"2 clean create 8192", 4, "too little space"},
        {L"2 clean create 4000 create 4192", 4, "too little space"},
        {L"2 clean create 10 create 10 create 10 create 10 create 10", 4, "no free slot"},
        {L"2 clean format fat32", 1, "no partition is selected"},
        {L"2 clean create 100 format zfs", 2, "unknown file system"},
        {L"2 clean create big", 2, "not a size"},
        {L"2 wipe", 2, "unknown command"},
        {L"2", 2, "usage"},
    };
    // One reading serves all the cases, since none of them may change anything; a case that did
    // would make the later ones fail too.
    const Json::Value before = DiskJson(1);
    for (const Case& c : cases) {
        SCOPED_TRACE(simmachine::WideToUtf8(c.args));
        ToolResult r = RunTool(kPart, c.args);
        EXPECT_EQ(r.code, c.code) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(DiskJson(1), before);
    }
    // The largest partition that fits does fit.
    EXPECT_EQ(RunTool(kPart, L"2 clean create 8191").code, 0);
    ExpectOnlyStickChanged();
}

// Clearing is refused with code 5 while a volume of the disk is in use. The test goes through the
// make's own order: failed run, dismount by the disk manager, second run.
TEST_F(DiskTools, PreparationClearsOnlyAfterTheVolumesAreDismounted) {
    ASSERT_EQ(RunTool(kSimctl, L"in-use E on").code, 0);
    ToolResult r = RunTool(kPrep, L"clear 1");
    EXPECT_EQ(r.code, 5) << r.err;
    EXPECT_NE(r.err.find("in use"), std::string::npos);
    EXPECT_NE(Now().FindVolume(1, 1), nullptr) << "nothing is cleared";

    // What the make does after a failed run: lock, or dismount what cannot be locked.
    CUsbDiskManager manager;
    // The manager is new here, so it has to list the disks and then the volumes before it can be
    // asked to act on those of disk 1.
    manager.RefreshUsbDisks();
    manager.RefreshVolumes();
    manager.LockOrDismountVolumes(1, FALSE);
    // This flag is what made the first clear fail; once it is off, the same command goes through.
    EXPECT_FALSE(Now().FindVolume(1, 1)->inUse);

    r = RunTool(kPrep, L"clear 1");
    ASSERT_EQ(r.code, 0) << r.err;
    const simmachine::Machine cleared = Now();
    const simmachine::Disk* stick = cleared.FindDisk(1);
    EXPECT_EQ(stick->style, PARTITION_STYLE_MBR);
    // Number 0 marks a table slot that is not in use, so the check accepts empty slots as well as
    // an empty list.
    for (const simmachine::Partition& p : stick->partitions)
        EXPECT_EQ(p.number, 0u);
    EXPECT_EQ(Now().FindVolume(1, 1), nullptr);
    ExpectOnlyStickChanged();
}

// The steps build on each other: the partitions must exist before the boot area is written, and
// the package must be packed before its files and boot record can be put on the second partition.
TEST_F(DiskTools, PreparationWritesTheBootCodeAreaAndFiles) {
    ASSERT_EQ(RunTool(kPart, L"2 clean create 1200 format fat32 create rest format ntfs").code, 0);
    ToolResult r = RunTool(kPrep, L"bootarea 1 usbhdd 8 1180");
    ASSERT_EQ(r.code, 0) << r.err;
    simmachine::Machine m = Now();
    const simmachine::Disk* stick = m.FindDisk(1);
    std::vector<BYTE> s0 = Sector(*stick);
    // The boot code starts with a mark, and the kind given on the command line stands at byte 16
    // as text ended by a zero.
    EXPECT_EQ(memcmp(s0.data(), "QVBOOT1", 7), 0);
    EXPECT_EQ(std::string((const char*)&s0[16]), "usbhdd");
    EXPECT_EQ(s0[510], 0x55);
    EXPECT_EQ(s0[511], 0xAA);
    // Boot code and table share sector 0, so the tool must write its part and leave the entries
    // from byte 446 on as they were.
    EXPECT_EQ(s0[446 + 4], 0x0C) << "the table is kept";
    // The area begins directly behind sector 0. Its text is read up to the first zero byte, so the
    // tool has to end it within this sector.
    std::vector<BYTE> area = Sector(*stick, 512);
    std::string text((const char*)area.data());
    EXPECT_NE(text.find("QVAREA1"), std::string::npos);
    EXPECT_NE(text.find("sectors=8"), std::string::npos);
    EXPECT_NE(text.find("size_mb=1180"), std::string::npos);

    // Boot files from a package onto the PE root, and the boot record for it.
    testsupport::ScratchFolder staging;
    ASSERT_TRUE(testsupport::WriteBytes(staging / L"qvboot.ini", "pe=\\qvpe\\boot.wim\r\n"));
    CreateDirectoryW((staging / L"boot").c_str(), nullptr);
    // A file in a subfolder shows that packing and unpacking keep relative paths; 3000 equal bytes
    // make a lost or cut piece show in the comparison.
    ASSERT_TRUE(testsupport::WriteBytes(staging / L"boot\\bootmgr", std::string(3000, 'b')));
    const std::wstring package = m_scratch / L"bootfiles.qvp";
    ASSERT_EQ(RunTool(kPack, L"pack \"" + staging.Path() + L"\" \"" + package + L"\"").code, 0);
    // The files and bootrecord commands name their target by drive letter, not by disk and
    // partition. The letter from the earlier reading still holds, as nothing since then has
    // changed the volumes.
    std::wstring root = std::wstring(1, m.FindVolume(1, 2)->letter) + L":\\";
    r = RunTool(kPrep, L"files \"" + package + L"\" " + root);
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(testsupport::ReadBytes(Folder(1, 2) + L"\\boot\\bootmgr"), std::string(3000, 'b'));
    r = RunTool(kPrep, L"bootrecord \"" + package + L"\" " + root);
    ASSERT_EQ(r.code, 0) << r.err;
    // The tool has to find the partition behind the letter: the second becomes active, and the
    // first must not be, since an MBR disk boots from a single active partition.
    EXPECT_TRUE(Now().FindDisk(1)->FindPartition(2)->boot);
    EXPECT_FALSE(Now().FindDisk(1)->FindPartition(1)->boot);

    // Code 3 stands for a target that is not there, whether a letter or a disk, 1 for a package
    // that cannot be read and 2 for bad arguments. The refused area of 4096 sectors would be 2 MB,
    // more than the 1 MB in front of the first partition.
    struct Case {
        std::wstring args;
        int code;
    } refused[] = {
        {L"files \"" + package + L"\" Q:\\", 3},
        {L"files \"" + (m_scratch / L"none.qvp") + L"\" " + root, 1},
        {L"bootarea 1 usbhdd 4096 100", 2},
        {L"bootarea 7 usbhdd 8 100", 3},
        {L"format 1", 2},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(simmachine::WideToUtf8(c.args));
        EXPECT_EQ(RunTool(kPrep, c.args).code, c.code);
    }
    ExpectOnlyStickChanged();
}

TEST_F(DiskTools, TweakChangesWhatTheListingShows) {
    ASSERT_EQ(RunTool(kPart, L"2 clean create 1200 format fat32 PE create rest format ntfs DATA").code, 0);
    ASSERT_TRUE(testsupport::WriteBytes(Folder(1, 1) + L"\\pe.txt", "pe"));
    // Swap exchanges the first two table entries and moves no data. Partition numbers follow the
    // entries, so number 1 now starts at 1201 MB and number 2 at 1 MB, and the labels, files and
    // letters must follow their volumes to the new numbers.
    ToolResult r = RunTool(kTweak, L"swap 1");
    ASSERT_EQ(r.code, 0) << r.err;
    simmachine::Machine m = Now();
    const simmachine::Disk* stick = m.FindDisk(1);
    // The first entry is now the big partition, and each volume keeps its files.
    EXPECT_GT(stick->FindPartition(1)->offset, stick->FindPartition(2)->offset);
    EXPECT_EQ(m.FindVolume(1, 1)->label, L"DATA");
    EXPECT_EQ(m.FindVolume(1, 2)->label, L"PE");
    EXPECT_EQ(testsupport::ReadBytes(m.FindVolume(1, 2)->folder + L"\\pe.txt"), "pe");
    std::wstring through = std::wstring(1, m.FindVolume(1, 2)->letter) + L":\\pe.txt";
    EXPECT_EQ(testsupport::ReadBytes(through), "pe");

    ASSERT_EQ(RunTool(kTweak, L"hide 1 2").code, 0);
    EXPECT_EQ(Now().FindVolume(1, 2)->letter, 0);
    // Hiding adds 0x10 to the type, so 0x0C becomes 0x1C, and takes the letter away. Unhiding
    // undoes both, though the volume need not get the same letter back, so the check just asks for
    // one.
    EXPECT_EQ(Now().FindDisk(1)->FindPartition(2)->mbrType, 0x1C);
    ASSERT_EQ(RunTool(kTweak, L"unhide 1 2").code, 0);
    EXPECT_NE(Now().FindVolume(1, 2)->letter, 0);
    EXPECT_EQ(Now().FindDisk(1)->FindPartition(2)->mbrType, 0x0C);
    // The type is given in hexadecimal without a prefix. Partition 1 holds the NTFS volume here,
    // so this changes the type byte in the table and not the file system.
    ASSERT_EQ(RunTool(kTweak, L"type 1 1 0c").code, 0);
    EXPECT_EQ(Now().FindDisk(1)->FindPartition(1)->mbrType, 0x0C);
    ASSERT_EQ(RunTool(kTweak, L"active 1 2").code, 0);
    EXPECT_TRUE(Now().FindDisk(1)->FindPartition(2)->boot);

    struct Case {
        const wchar_t* args;
        int code;
    } refused[] = {{L"hide 1 3", 1}, {L"swap 9", 3}, {L"type 1 1 zz", 2}, {L"hide 1", 2}, {L"flip 1", 2}};
    // Taken after the successful commands, so the refusals are held against the stick as those
    // left it.
    const Json::Value before = DiskJson(1);
    for (const Case& c : refused) {
        SCOPED_TRACE(simmachine::WideToUtf8(c.args));
        EXPECT_EQ(RunTool(kTweak, c.args).code, c.code);
        EXPECT_EQ(DiskJson(1), before);
    }
    ExpectOnlyStickChanged();
}

TEST_F(DiskTools, ConsoleWriterShowsTwentyDotsAndPutsTheFile) {
    const std::wstring source = m_scratch / L"boot.img";
    // The 123 extra bytes keep the size from being a whole number of megabytes, so the last piece
    // written is a short one. The pattern repeats after 256 bytes and so shows most misplaced
    // pieces, where equal bytes would show none.
    std::string bytes(3 * 1048576 + 123, '\0');
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = (char)(i * 7);
    ASSERT_TRUE(testsupport::WriteBytes(source, bytes));

    // With "image" the next word names the file on the stick; without it the file keeps the name
    // of its source.
    struct Case {
        std::wstring args;
        const wchar_t* name;
    } cases[] = {
        {L"1 image qvpe.img \"" + source + L"\"", L"qvpe.img"},
        {L"1 \"" + source + L"\"", L"boot.img"},
    };
    // A running figure: each case adds a file of about 3.0001 MB, so after both the volume should
    // have about 6.0002 MB less than at the start.
    double freeMb = Now().FindVolume(1, 1)->freeMb;
    for (const Case& c : cases) {
        SCOPED_TRACE(simmachine::WideToUtf8(c.args));
        ToolResult r = RunTool(kWrite, c.args);
        ASSERT_EQ(r.code, 0) << r.err;
        // The number of dots does not depend on the file's size, and there is no line end or other
        // text, so a reader can take the count of dots as progress in steps of 5 percent.
        EXPECT_EQ(r.out, std::string(20, '.')) << "dots only, from the first column";
        EXPECT_TRUE(testsupport::ReadBytes(Folder(1, 1) + L"\\" + c.name) == bytes) << "the file's bytes";
        freeMb -= (double)bytes.size() / 1048576.0;
        EXPECT_NEAR(Now().FindVolume(1, 1)->freeMb, freeMb, 0.01) << "the free space shrinks";
        bool logged = false;
        for (const Json::Value& e : Log())
            logged = logged || (e["action"] == "qvwrite" && e["disk"] == 1 && e["file"] == simmachine::WideToUtf8(c.name));
        EXPECT_TRUE(logged);
    }

    // In the last case the quoted path is taken as the name after "image", which leaves no source.
    // A refused run must print no dot, or a reader counting dots would see progress.
    struct Refusal {
        std::wstring args;
        int code;
    } refused[] = {
        {L"1 image a\\b.img \"" + source + L"\"", 2},
        {L"1 \"" + (m_scratch / L"missing.img") + L"\"", 1},
        {L"9 \"" + source + L"\"", 3},
        {L"1 image \"" + source + L"\"", 2},
    };
    for (const Refusal& c : refused) {
        SCOPED_TRACE(simmachine::WideToUtf8(c.args));
        ToolResult r = RunTool(kWrite, c.args);
        EXPECT_EQ(r.code, c.code) << r.err;
        EXPECT_EQ(r.out, "");
    }
    ExpectOnlyStickChanged();
}

// The console runner's second way: the tool in a console of its own, whose
// first line the program reads while the tool runs.
TEST_F(DiskTools, ConsoleWriterDotsStartTheConsolesFirstLine) {
    const std::wstring source = m_scratch / L"paced.img";
    ASSERT_TRUE(testsupport::WriteBytes(source, std::string(200000, 'p')));
    // Set before the process is created, because the child inherits this environment. It slows the
    // tool down so that polling can see the dots appear; 200000 bytes would otherwise be written
    // too fast.
    testsupport::ScopedVariable pace(L"QUORVAN_QVWRITE_PACE_MS", L"150");
    STARTUPINFOW si = {};
    si.cb = sizeof(si);
    si.dwFlags = STARTF_USESHOWWINDOW;
    si.wShowWindow = SW_HIDE;
    PROCESS_INFORMATION pi = {};
    std::wstring line = L"\"" + kWrite + L"\" 1 \"" + source + L"\"";
    ASSERT_TRUE(CreateProcessW(nullptr, &line[0], nullptr, nullptr, FALSE, CREATE_NEW_CONSOLE, nullptr, nullptr, &si,
                               &pi));
    // The child's console must exist before it can be attached to, hence the wait. A process can
    // have just one console, so the test gives up its own first.
    Sleep(1000);
    FreeConsole();
    ASSERT_TRUE(AttachConsole(pi.dwProcessId));
    int seen = -1, last = 0;
    std::vector<int> counts;
    // A timeout of 0 asks whether the tool still runs without waiting, and the loop ends with the
    // process, whose console can no longer be read after that.
    while (WaitForSingleObject(pi.hProcess, 0) == WAIT_TIMEOUT) {
        wchar_t text[20];
        DWORD read = 0;
        // CONOUT$ opens the screen buffer of the console attached now, whereas the standard
        // handles may still belong to the earlier one.
        HANDLE screen = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, 0, nullptr);
        // This copies the first 20 cells of the top row straight from the screen, so dots that
        // began further right or lower down would be missed and the count would come out too low.
        if (screen != INVALID_HANDLE_VALUE && ReadConsoleOutputCharacterW(screen, text, 20, {0, 0}, &read)) {
            int dots = 0;
            for (DWORD i = 0; i < read; ++i)
                dots += text[i] == L'.';
            // Just changes are recorded. As seen starts at -1, the first reading counts as one
            // even when it finds no dot.
            if (dots != seen)
                counts.push_back(dots);
            seen = dots;
            last = dots;
        }
        if (screen != INVALID_HANDLE_VALUE)
            CloseHandle(screen);
        Sleep(20);
    }
    FreeConsole();
    // Starts as a failure, so an exit code that could not be read does not pass for success.
    DWORD code = 1;
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    EXPECT_EQ(code, 0u);
    ASSERT_FALSE(counts.empty());
    EXPECT_GT(counts.size(), 3u) << "the count grows while the tool runs";
    // The tool may print its last dots and exit between two readings 20 ms apart, so the last
    // count seen can fall short of 20.
    EXPECT_GE(last, 18);
    // Equal neighbours were never recorded, so this fails exactly when the count went down, as it
    // would if the line were cleared or scrolled away.
    for (size_t i = 1; i < counts.size(); ++i)
        EXPECT_GT(counts[i], counts[i - 1]);
}

// Change edits the model's JSON for the tests of this class. The volume it picks is the one on
// disk 1, which is left with 2 MB free.
class SmallStick : public ToolMachineTest {
    void Change(Json::Value& m) override { m["volumes"][2]["free_mb"] = 2; }
};

// The file needs 3 MB of the 2 MB free. Code 4 means no room, as with the partitioner, and no part
// of the file may stay behind.
TEST_F(SmallStick, ConsoleWriterRefusesAFileLargerThanTheFreeSpace) {
    const std::wstring source = m_scratch / L"big.img";
    ASSERT_TRUE(testsupport::WriteBytes(source, std::string(3 * 1048576, 'x')));
    ToolResult r = RunTool(kWrite, L"1 \"" + source + L"\"");
    EXPECT_EQ(r.code, 4) << r.err;
    EXPECT_FALSE(testsupport::FileExists(Folder(1, 1) + L"\\big.img"));
}

// Three sticks, each odd in its own way: disk 1 is offline, disk 2 is read-only, and disk 3 has
// 4096-byte sectors and a GPT table, whose partition therefore has a named type instead of an MBR
// type byte.
class OddSticks : public ToolMachineTest {
    void Change(Json::Value& m) override {
        m["disks"][1]["offline"] = true;
        m["disks"][2]["read_only"] = true;
        m["disks"][3]["sector_size"] = 4096;
        m["disks"][3]["style"] = "gpt";
        m["disks"][3]["partitions"][0]["type"] = "basic";
    }
};

TEST_F(OddSticks, PartitionerCreatesOnlyOnAnMbrTable) {
    const Json::Value before = DiskJson(3);
    // Disk 3 of the model is "4" here. Without clean the GPT table would have to be kept, so
    // create is refused; with clean in front, the table is made anew as MBR and the same create
    // works.
    ToolResult r = RunTool(BuiltTool(QUORVAN_QVPART_PATH), L"4 create 100");
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("no MBR table"), std::string::npos) << r.err;
    EXPECT_EQ(DiskJson(3), before);
    r = RunTool(BuiltTool(QUORVAN_QVPART_PATH), L"4 clean create 100 format fat32");
    ASSERT_EQ(r.code, 0) << r.err;
    const simmachine::Machine m = Now();
    EXPECT_EQ(m.FindDisk(3)->style, PARTITION_STYLE_MBR);
    EXPECT_EQ(m.FindDisk(3)->FindPartition(1)->length, 100u * 1048576);
}

TEST_F(OddSticks, SizeToolReportsSectorsOrWhyNot) {
    // The 32 GB stick of 4,096-byte sectors reports 512-byte sectors all the same.
    ToolResult r = RunTool(kSize, L"3");
    ASSERT_EQ(r.code, 0) << r.err;
    // 67108864 sectors of 512 bytes are 32 GB; counted in the stick's own 4096-byte sectors there
    // would be 8388608. The partition's 65536000 sectors are 32000 MB.
    EXPECT_EQ(r.out, "disk 3: 67108864 sectors of 512 bytes\r\npartition 1: 65536000 sectors\r\n");

    // The reasons are compared on standard output, where the sizes also go, so a caller reading
    // that one stream gets either the figures or the explanation.
    struct Case {
        const wchar_t* args;
        int code;
        const char* out;
    } cases[] = {
        {L"1", 1, "disk 1 is not ready: prepare it again\r\n"},
        {L"2", 1, "access refused: disk 2 is read-only\r\n"},
        {L"8", 3, "there is no disk 8\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(simmachine::WideToUtf8(c.args));
        r = RunTool(kSize, c.args);
        EXPECT_EQ(r.code, c.code);
        EXPECT_EQ(r.out, c.out);
    }
    // The preparation run brings the offline stick online.
    ASSERT_EQ(RunTool(kSize, L"1 prepare").code, 0);
    EXPECT_FALSE(Now().FindDisk(1)->offline);
    r = RunTool(kSize, L"1");
    EXPECT_EQ(r.code, 0);
    // 16777216 sectors are 8192 MB, and the partition has 2048 fewer, the 1 MB in front of it.
    EXPECT_EQ(r.out, "disk 1: 16777216 sectors of 512 bytes\r\npartition 1: 16775168 sectors\r\n");
    EXPECT_EQ(RunTool(kSize, L"1 grow").code, 2);
}

TEST_F(DiskTools, RestartToolRestartsTheDeviceItIsNamed) {
    simmachine::Machine m = Now();
    const simmachine::Disk* stick = m.FindDisk(3);
    // The tool accepts a device by its instance ID or by its interface path, and both must lead to
    // the same disk.
    std::vector<std::wstring> names = {stick->instanceId, stick->interfacePath};
    for (const std::wstring& name : names) {
        SCOPED_TRACE(simmachine::WideToUtf8(name));
        // The log's size before the run shows that the last entry is a new one, not the one left
        // by the name tried before.
        size_t before = Log().size();
        ToolResult r = RunTool(kReattach, L"restart \"" + name + L"\"");
        ASSERT_EQ(r.code, 0) << r.err;
        Json::Value log = Log();
        ASSERT_GT(log.size(), before);
        EXPECT_EQ(log[log.size() - 1]["action"], "qvreattach");
        EXPECT_EQ(log[log.size() - 1]["disk"], 3);
        EXPECT_TRUE(Now().DiskEnabled(3));
        EXPECT_NE(Now().FindVolumeByLetter(L'G'), nullptr);
    }
    EXPECT_EQ(RunTool(kReattach, L"restart USBSTOR\\DISK&VEN_NONE\\0").code, 3);
    EXPECT_EQ(RunTool(kReattach, L"eject x").code, 2);
}

// One command of each tool on disk 1, for the fault settings.
struct ToolCommand {
    // The name for the failure trace, the tool as a pointer to its constant, and the arguments.
    const char* tool;
    const std::wstring* program;
    std::wstring args;
};

// The partitioner comes first because its successful run leaves the FAT32 partition that the tweak
// and the writer then use. The restart arguments end in a blank: the caller adds the instance ID,
// which is known only while the test runs.
std::vector<ToolCommand> CommandsOnTheStick(const std::wstring& source) {
    return {
        {"partitioner", &kPart, L"2 clean create 1000 format fat32"},
        {"preparation", &kPrep, L"bootcode 1"},
        {"tweak", &kTweak, L"active 1 1"},
        {"writer", &kWrite, L"1 \"" + source + L"\""},
        {"size", &kSize, L"1"},
        {"restart", &kReattach, L"restart "},
    };
}

TEST_F(DiskTools, FaultsOnTheDiskFailHangOrDropEveryTool) {
    const std::wstring source = m_scratch / L"small.img";
    ASSERT_TRUE(testsupport::WriteBytes(source, std::string(40000, 'w')));
    const std::wstring instance = Now().FindDisk(1)->instanceId;
    // Each command is a copy, so adding the instance ID does not touch the list.
    for (ToolCommand c : CommandsOnTheStick(source)) {
        SCOPED_TRACE(c.tool);
        if (c.program == &kReattach)
            c.args += L"\"" + instance + L"\"";
        ASSERT_EQ(RunTool(kSimctl, L"tool-fault 1 fail 2").code, 0);
        const Json::Value before = DiskJson(1);
        for (int run = 0; run < 2; ++run) {
            ToolResult r = RunTool(*c.program, c.args);
            EXPECT_EQ(r.code, 7) << r.err;
            Json::Value now = DiskJson(1);
            // The count of runs still to fail is kept in the disk's own record and changes with
            // every run, so it is left out on both sides before comparing.
            now.removeMember("tool_faults");
            Json::Value was = before;
            was.removeMember("tool_faults");
            EXPECT_EQ(now, was) << "a failed run changes nothing";
        }
        EXPECT_FALSE(DiskJson(1).isMember("tool_faults")) << "both runs used up";
        ToolResult r = RunTool(*c.program, c.args);
        EXPECT_EQ(r.code, 0) << r.err;

        ASSERT_EQ(RunTool(kSimctl, L"tool-fault 1 hang").code, 0);
        // The hanging tool does not end by itself; RunTool gives up after 1500 ms and returns -2,
        // which no tool's own exit code is expected to be here.
        EXPECT_EQ(RunTool(*c.program, c.args, 1500).code, -2) << "still running";
        // Takes the hang off again, so that the next tool starts without a fault.
        ASSERT_EQ(RunTool(kSimctl, L"tool-fault 1 none").code, 0);
    }
    // Pulled out mid-run: the tool fails and the stick is gone from the machine.
    for (ToolCommand c : CommandsOnTheStick(source)) {
        SCOPED_TRACE(c.tool);
        // The previous pass dropped the stick, so from the second tool on it is plugged in again:
        // 8192 MB with one FAT32 partition from 1 MB to the end, as letter E. The first pass uses
        // the stick the test already has.
        if (Now().FindDisk(1) == nullptr) {
            Json::Value stick;
            Json::Value disk = model::AddDisk(stick, 1, "mbr", 8192, "usb");
            model::AddPartition(disk, 1, 1, 8191, "0x0C");
            Json::Value volumes(Json::arrayValue);
            Json::Value v;
            v["partition"] = 1;
            v["file_system"] = "FAT32";
            v["free_mb"] = 8000;
            v["letter"] = "E";
            volumes.append(v);
            int number = -1;
            std::wstring error;
            ASSERT_TRUE(simmachine::PlugDisk(simmachine::ModelFile(m_machine->ModelPath()), disk, volumes,
                                             simmachine::Announce::Never, number, error))
                << simmachine::WideToUtf8(error);
        }
        // Read again on each pass, because the stick may have been plugged in anew since the last
        // one.
        if (c.program == &kReattach)
            c.args += L"\"" + Now().FindDisk(1)->instanceId + L"\"";
        ASSERT_EQ(RunTool(kSimctl, L"tool-fault 1 drop").code, 0);
        ToolResult r = RunTool(*c.program, c.args);
        // A dropped stick gives code 6, where a plain failure gives 7, so a caller can tell the
        // two apart.
        EXPECT_EQ(r.code, 6) << r.err;
        EXPECT_EQ(Now().FindDisk(1), nullptr);
        EXPECT_EQ(Now().FindVolumeByLetter(L'E'), nullptr);
        EXPECT_EQ(RealDriveType(L'E'), (UINT)DRIVE_NO_ROOT_DIR) << "its letter went with it";
    }
    // Simctl has its own codes: an unknown disk is 1 here, not 3 as with the disk tools, and an
    // unknown kind of fault is 2.
    EXPECT_EQ(RunTool(kSimctl, L"tool-fault 9 fail 1").code, 1);
    EXPECT_EQ(RunTool(kSimctl, L"tool-fault 3 sometimes").code, 2);
    ExpectOnlyStickChanged();
}

}  // namespace
