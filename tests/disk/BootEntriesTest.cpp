// The boot-entry writers and the remover on simulated machines: the stand-in
// boot-store tool runs from a scratch work folder, every run is logged, and
// after the test's "restart" the boot check tells what the firmware would
// start. The system drive C: is the prefix's own drive; what the operations
// put there (the local image copy, the record INI) is removed again.

#include <string>
#include <vector>

#include "bootstore/BootCheck.h"
#include "bootstore/Store.h"
#include "core/QuorvanApp.h"
#include "disk/BootEntries.h"
#include "disk/DiskInfoManager.h"
#include "tests/disk/BootTestSupport.h"

namespace {

const wchar_t kWindowsEntry[] = L"{3D2A5F1B-8C47-4E96-A0B3-1F6E2D7C9A84}";
const wchar_t kGptWindowsEntry[] = L"{8F0C2B6D-51A4-4D3E-B7C9-E2A4F6D81B35}";
const wchar_t kPeTitle[] = L"Quorvan PE 系统重装";

std::string U8(const std::wstring& text) { return simmachine::WideToUtf8(text); }
std::string U8(const CString& text) { return simmachine::WideToUtf8(text.GetString()); }
std::string U8(const wchar_t* text) { return simmachine::WideToUtf8(text); }

struct ToolRun {
    int code;
    std::string arguments;  // after the store path
};

// The application's members these operations read, put back after each test.
struct SavedApp {
    CString workDir, systemDrive, dataDir, systemOs, text1, text2, modulePath;
    int placement, systemRow;
    BOOL iniBoot, wow64;

    static SavedApp Take() {
        return {theApp.m_strWorkDir,       theApp.m_strSystemDrive,    theApp.m_strDataDir,
                theApp.m_strSystemOs,      theApp.m_strBootEntryText1, theApp.m_strBootEntryText2,
                theApp.m_strModulePath,    theApp.m_nDataDirPlacement, theApp.m_nSystemRow,
                theApp.m_bIniBootSystem,   theApp.m_bWow64};
    }
    void Restore() const {
        theApp.m_strWorkDir = workDir;
        theApp.m_strSystemDrive = systemDrive;
        theApp.m_strDataDir = dataDir;
        theApp.m_strSystemOs = systemOs;
        theApp.m_strBootEntryText1 = text1;
        theApp.m_strBootEntryText2 = text2;
        theApp.m_strModulePath = modulePath;
        theApp.m_nDataDirPlacement = placement;
        theApp.m_nSystemRow = systemRow;
        theApp.m_bIniBootSystem = iniBoot;
        theApp.m_bWow64 = wow64;
    }
};

class BootEntries : public ::testing::Test {
protected:
    void SetUp() override {
        m_saved = SavedApp::Take();
        theApp.m_strWorkDir = m_work.Path().c_str();
        theApp.m_strSystemDrive = L"C:";
        theApp.m_strDataDir = L"D:\\QuorvanData";
        theApp.m_nDataDirPlacement = 1;
        theApp.m_bIniBootSystem = FALSE;
        theApp.m_bWow64 = FALSE;
        theApp.m_strSystemOs = L"Windows 10";
        theApp.m_strBootEntryText1 = kPeTitle;
        // The menus' time-out in seconds.
        theApp.m_strBootEntryText2 = L"5";
        m_runLog.reset(new ScopedVariable(L"QUORVAN_BOOTSTORE_LOG", m_work / L"runs.log"));
    }

    void TearDown() override {
        m_disks.reset();
        m_machineVariable.reset();
        // C: belongs to whoever holds the prefix's machine: cleared before it ends.
        if (m_machine != nullptr)
            RemoveSystemDriveLeftovers();
        m_machine.reset();
        m_runLog.reset();
        m_saved.Restore();
    }

    static void RemoveSystemDriveLeftovers() {
        TestFolder::RemoveTree(L"C:\\QuorvanBoot");
        TestFolder::RemoveTree(L"C:\\QvBootTest");
        SetFileAttributesW(L"C:\\Quorvan", FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(L"C:\\Quorvan");
    }

    // Starts the fixture machine (edited by `change`) with its inventory; the
    // system row is C:'s.
    bool Start(const wchar_t* fixture, void (*change)(Json::Value&) = nullptr) {
        m_disks.reset();
        m_machineVariable.reset();
        if (m_machine != nullptr)
            RemoveSystemDriveLeftovers();
        m_machine = TestMachine::FromFixture(fixture, change);
        if (!m_machine->Start())
            return false;
        RemoveSystemDriveLeftovers();
        m_machineVariable.reset(new ScopedVariable(L"QUORVAN_MACHINE", m_machine->ModelPath()));
        m_disks.reset(new CDiskInfoManager());
        m_disks->Refresh();
        theApp.m_nSystemRow = RowOf(L"C:");
        EXPECT_GE(theApp.m_nSystemRow, 0) << "the inventory has no row for C:";
        DeleteFileW((m_work / L"runs.log").c_str());
        return theApp.m_nSystemRow >= 0;
    }

    int RowOf(const wchar_t* drive) const {
        for (INT_PTR i = 0; i < m_disks->m_arrTotalPartition.GetSize(); ++i) {
            if (m_disks->m_arrTotalPartition[i].drive_letter.CompareNoCase(drive) == 0)
                return static_cast<int>(i);
        }
        return -1;
    }

    // As after a restart: the manager goes with its temporary letters, then the machine.
    simmachine::Machine Restart() {
        m_disks.reset();
        m_machineVariable.reset();
        m_machine->Stop();
        return m_machine->Read();
    }

    std::wstring Volume(const std::wstring& relative) const { return *m_machine / (L"volumes\\" + relative); }

    void PutImage(const std::wstring& volumeRelative) {
        const std::wstring path = Volume(volumeRelative);
        CreateFolderTreeForTest(path.substr(0, path.find_last_of(L'\\')));
        ASSERT_TRUE(WriteFileBytes(path, "stand-in PE image\n"));
    }

    static void CreateFolderTreeForTest(const std::wstring& folder) {
        size_t slash = folder.find_last_of(L'\\');
        if (slash != std::wstring::npos && GetFileAttributesW(folder.substr(0, slash).c_str()) == INVALID_FILE_ATTRIBUTES)
            CreateFolderTreeForTest(folder.substr(0, slash));
        CreateDirectoryW(folder.c_str(), nullptr);
    }

    std::vector<ToolRun> Runs() const {
        std::vector<ToolRun> runs;
        const std::string text = ReadFileBytes(m_work / L"runs.log");
        if (text == "<missing>")
            return runs;
        size_t pos = 0;
        while (pos < text.size()) {
            size_t end = text.find("\r\n", pos);
            if (end == std::string::npos)
                end = text.size();
            std::string line = text.substr(pos, end - pos);
            pos = end + 2;
            std::vector<std::string> fields;
            size_t start = 0;
            for (size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
                fields.push_back(line.substr(start, tab - start));
            fields.push_back(line.substr(start));
            // Listings change nothing: only the runs that change a store count.
            if (fields.size() > 3 && fields[3] == "/enum")
                continue;
            ToolRun run{atoi(fields[0].c_str()), std::string()};
            for (size_t i = 3; i < fields.size(); ++i)
                run.arguments += (i > 3 ? " " : "") + fields[i];
            runs.push_back(run);
        }
        return runs;
    }

    static size_t ObjectCount(const std::wstring& storePath) {
        bootstore::Store store;
        std::wstring error;
        EXPECT_EQ(store.Load(storePath, error), bootstore::LoadResult::Ok) << U8(error);
        return store.objects.size();
    }

    SavedApp m_saved;
    BootWorkFolder m_work;
    std::unique_ptr<ScopedVariable> m_runLog;
    std::unique_ptr<TestMachine> m_machine;
    std::unique_ptr<ScopedVariable> m_machineVariable;
    std::unique_ptr<CDiskInfoManager> m_disks;
};

TEST_F(BootEntries, ImagePathIsSplitIntoDriveFolderAndFile) {
    theApp.m_strDataDir = L"E:\\QuorvanData";
    struct Case {
        std::wstring path;
        const char* drive;
        const char* folder;
        const char* file;
    } cases[] = {
        {L"D:\\QuorvanData\\QuorvanPE.wim", "D:", "QuorvanData", "QuorvanPE.wim"},
        // Without a drive the path lies in the data folder.
        {L"pe\\QuorvanPE.wim", "E:", "QuorvanData\\pe", "QuorvanPE.wim"},
        {L"QuorvanPE.wim", "E:", "QuorvanData", "QuorvanPE.wim"},
        // Both kinds of separator leave both ends, however they are mixed.
        {L"D:\\/a/b\\/c.wim", "D:", "a/b", "c.wim"},
        {L"D:/a\\b/c.wim", "D:", "a\\b", "c.wim"},
        {L"D:\\pe.wim", "D:", "", "pe.wim"},
        // A part longer than the splitter takes names no image at all.
        {L"D:\\" + std::wstring(300, L'x') + L"\\pe.wim", "", "", ""},
    };
    for (const Case& c : cases) {
        SetBootImagePath(c.path.c_str());
        EXPECT_EQ(U8(g_bootImageDrive), c.drive) << U8(c.path.substr(0, 40));
        EXPECT_EQ(U8(g_bootImageFolder), c.folder) << U8(c.path.substr(0, 40));
        EXPECT_EQ(U8(g_bootImageFile), c.file) << U8(c.path.substr(0, 40));
    }
    CString folder = L"\\/\\x\\";
    TrimBootImageFolderLeft(folder);
    EXPECT_EQ(U8(folder), "x\\");
}

TEST_F(BootEntries, MbrActivePartitionGetsOneSequenceThatStartsThePe) {
    ASSERT_TRUE(Start(L"boot-mbr-desktop"));
    const std::wstring store = Volume(L"system-reserved\\Boot\\BCD");
    const std::string original = ReadFileBytes(store);
    PutImage(L"d\\QuorvanData\\QuorvanPE.wim");
    SetBootImagePath(L"D:\\QuorvanData\\QuorvanPE.wim");

    m_disks->InstallBootEntries(0);
    EXPECT_TRUE(m_disks->m_bTempLettersMounted) << "the install leaves its temporary letters";
    simmachine::Machine machine = Restart();

    std::vector<ToolRun> runs = Runs();
    ASSERT_EQ(runs.size(), 15u);
    EXPECT_EQ(runs[0].arguments.substr(0, 8), "/delete ");
    EXPECT_EQ(runs[13].arguments, "/timeout 5");
    EXPECT_EQ(runs[14].arguments.substr(0, 9), "/default ");
    for (size_t i = 2; i < runs.size(); ++i)
        EXPECT_EQ(runs[i].code, 0) << runs[i].arguments;

    bootstore::BootVerdict verdict = bootstore::WhatMachineBoots(machine, 0);
    EXPECT_EQ(verdict.kind, bootstore::BootVerdict::PeImage) << U8(verdict.reason);
    EXPECT_EQ(verdict.imagePath, Volume(L"d\\QuorvanData\\QuorvanPE.wim"));
    EXPECT_EQ(verdict.title, kPeTitle);
    // The installed Windows stays in the store.
    bootstore::BootVerdict windows = bootstore::WhatEntryBoots(machine, store, kWindowsEntry);
    EXPECT_EQ(windows.kind, bootstore::BootVerdict::Windows) << U8(windows.reason);

    // The backup before the first change, and the copy before the switch.
    std::vector<std::wstring> backups = FilesMatching(Volume(L"system-reserved\\Boot"), L"BCD_*");
    ASSERT_EQ(backups.size(), 1u);
    EXPECT_EQ(ReadFileBytes(Volume(L"system-reserved\\Boot\\") + backups[0]), original);
    EXPECT_TRUE(FileExists(store + L".qvbak"));
    EXPECT_TRUE(FileExists(Volume(L"d\\QuorvanData\\boot.sdi")));
}

TEST_F(BootEntries, TwoGptDisksEachGetASequenceAndOnlyTheSystemDiskTheLocalCopy) {
    ASSERT_TRUE(Start(L"boot-gpt-two-disks"));
    const std::string originals[2] = {ReadFileBytes(Volume(L"esp0\\EFI\\Microsoft\\Boot\\BCD")),
                                      ReadFileBytes(Volume(L"esp1\\EFI\\Microsoft\\Boot\\BCD"))};
    // The data folder lies on the second disk.
    theApp.m_nDataDirPlacement = 2;
    PutImage(L"d\\QuorvanData\\PE 10.wim");
    SetBootImagePath(L"D:\\QuorvanData\\PE 10.wim");

    m_disks->InstallBootEntries(0);
    simmachine::Machine machine = Restart();

    // System disk: the entry to the data disk, then the one to the copy on C:;
    // second disk: the entry to the data disk only.
    std::vector<ToolRun> runs = Runs();
    EXPECT_EQ(runs.size(), 16u + 15u + 16u);
    EXPECT_TRUE(FileExists(L"C:\\QuorvanBoot\\PE 10.wim"));

    bootstore::BootVerdict system = bootstore::WhatMachineBoots(machine, 0);
    EXPECT_EQ(system.kind, bootstore::BootVerdict::PeImage) << U8(system.reason);
    EXPECT_EQ(U8(system.imagePath), "C:\\QuorvanBoot\\PE 10.wim");
    EXPECT_EQ(system.title, std::wstring(kPeTitle) + L" (本地副本)");
    bootstore::BootVerdict second = bootstore::WhatMachineBoots(machine, 1);
    EXPECT_EQ(second.kind, bootstore::BootVerdict::PeImage) << U8(second.reason);
    EXPECT_EQ(second.imagePath, Volume(L"d\\QuorvanData\\PE 10.wim"));
    EXPECT_EQ(second.title, kPeTitle);

    // Boot manager and Windows, plus two entries with their options each on
    // the system disk and one on the second disk.
    EXPECT_EQ(ObjectCount(Volume(L"esp0\\EFI\\Microsoft\\Boot\\BCD")), 6u);
    EXPECT_EQ(ObjectCount(Volume(L"esp1\\EFI\\Microsoft\\Boot\\BCD")), 4u);
    for (const wchar_t* esp : {L"esp0", L"esp1"}) {
        const std::wstring store = Volume(std::wstring(esp) + L"\\EFI\\Microsoft\\Boot\\BCD");
        EXPECT_EQ(bootstore::WhatEntryBoots(machine, store, kGptWindowsEntry).kind, bootstore::BootVerdict::Windows)
            << U8(esp);
        // The system disk's two sequences make a second backup when the
        // minute turns between them; the fixture's store is among them.
        const std::wstring folder = Volume(std::wstring(esp) + L"\\EFI\\Microsoft\\Boot");
        bool original = false;
        for (const std::wstring& name : FilesMatching(folder, L"BCD_*"))
            original = original || ReadFileBytes(folder + L"\\" + name) == originals[esp == std::wstring(L"esp0") ? 0 : 1];
        EXPECT_TRUE(original) << U8(esp);
    }
}

TEST_F(BootEntries, NewerBootManagerFilesGoOnlyToA64BitWindows7EfiPartition) {
    struct Case {
        BOOL wow64;
        const wchar_t* os;
        bool copied;
    } cases[] = {
        {TRUE, L"Windows 7", true},
        {FALSE, L"Windows 7", false},
        {TRUE, L"Windows 10", false},
    };
    CreateDirectoryW((m_work / L"efi").c_str(), nullptr);
    for (const wchar_t* name : {L"bootmgfw.efi", L"bootmgr.efi", L"bootx64.efi"})
        ASSERT_TRUE(WriteFileBytes(m_work / (std::wstring(L"efi\\") + name), "newer boot manager\n"));
    for (const Case& c : cases) {
        SCOPED_TRACE(U8(c.os) + (c.wow64 ? " 64-bit" : " 32-bit"));
        ASSERT_TRUE(Start(L"boot-gpt-usb-esp"));
        theApp.m_bWow64 = c.wow64;
        theApp.m_strSystemOs = c.os;
        const std::wstring manager = Volume(L"esp0\\EFI\\Microsoft\\Boot\\bootmgfw.efi");
        ASSERT_TRUE(WriteFileBytes(manager, "installed boot manager\n"));
        PutImage(L"d\\QuorvanData\\QuorvanPE.wim");
        SetBootImagePath(L"D:\\QuorvanData\\QuorvanPE.wim");

        m_disks->InstallBootEntries(0);
        Restart();
        EXPECT_EQ(ReadFileBytes(manager), c.copied ? "newer boot manager\n" : "installed boot manager\n");
        EXPECT_EQ(FileExists(Volume(L"esp0\\EFI\\Boot\\bootx64.efi")), c.copied);
        EXPECT_EQ(FileExists(Volume(L"esp0\\EFI\\Microsoft\\Boot\\bootmgr.efi")), c.copied);
        EXPECT_FALSE(FileExists(Volume(L"stick-esp\\EFI\\Boot\\bootx64.efi")));
    }
}

TEST_F(BootEntries, UsbDisksBootPartitionIsNeverTouched) {
    ASSERT_TRUE(Start(L"boot-gpt-usb-esp"));
    const std::wstring stickStore = Volume(L"stick-esp\\EFI\\Microsoft\\Boot\\BCD");
    const std::string stickOriginal = ReadFileBytes(stickStore);
    ASSERT_TRUE(WriteFileBytes(Volume(L"stick-esp\\ntldr"), "loader\n"));
    const int stickRow = RowOf(L"E:");
    ASSERT_GE(stickRow, 0);
    ASSERT_EQ(m_disks->m_arrTotalPartition[stickRow].bus_type, 7);
    PutImage(L"d\\QuorvanData\\QuorvanPE.wim");
    SetBootImagePath(L"D:\\QuorvanData\\QuorvanPE.wim");

    m_disks->InstallBootEntries(0);
    EXPECT_EQ(Runs().size(), 16u) << "only the internal EFI system partition";
    // Asked directly, the writers still refuse the stick.
    m_disks->AddToolBootEntry(L"E:", 1, 0);
    m_disks->AddToolBootEntryForTarget(L"E:", L"D:", 1);
    m_disks->RemoveToolBootEntry(L"E:", 1);
    EXPECT_FALSE(m_disks->AddIniBootMenuEntry(L"E:", 0));
    EXPECT_EQ(Runs().size(), 16u);
    simmachine::Machine machine = Restart();

    EXPECT_EQ(ReadFileBytes(stickStore), stickOriginal);
    EXPECT_TRUE(FilesMatching(Volume(L"stick-esp\\EFI\\Microsoft\\Boot"), L"*").size() == 1u);
    EXPECT_FALSE(FileExists(Volume(L"stick-esp\\qvldr")));
    EXPECT_FALSE(FileExists(Volume(L"stick-esp\\boot.ini")));
    bootstore::BootVerdict internal = bootstore::WhatMachineBoots(machine, 0);
    EXPECT_EQ(internal.kind, bootstore::BootVerdict::PeImage) << U8(internal.reason);
}

TEST_F(BootEntries, FailureOnTheWayLeavesAStoreThatStartsWindows) {
    struct Case {
        const wchar_t* failing;  // the run whose arguments hold this text fails
        size_t runs;
        bootstore::BootVerdict::Kind starts;
    } cases[] = {
        {L" /device", 3, bootstore::BootVerdict::Windows},                  // the options entry
        {L" /application osloader", 6, bootstore::BootVerdict::Windows},    // the entry itself
        {L" osdevice ", 8, bootstore::BootVerdict::Windows},                // a setting of the entry
        {L"/displayorder ", 13, bootstore::BootVerdict::Windows},           // joining the menu
        {L"/default ", 15, bootstore::BootVerdict::Windows},                // the switch itself
        {L"/timeout ", 15, bootstore::BootVerdict::PeImage},                // only the menu's time-out
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(U8(c.failing));
        ASSERT_TRUE(Start(L"boot-mbr-desktop"));
        PutImage(L"d\\QuorvanData\\QuorvanPE.wim");
        SetBootImagePath(L"D:\\QuorvanData\\QuorvanPE.wim");
        {
            ScopedVariable fail(L"QUORVAN_BOOTSTORE_FAIL", c.failing);
            m_disks->InstallBootEntries(0);
        }
        simmachine::Machine machine = Restart();
        std::vector<ToolRun> runs = Runs();
        EXPECT_EQ(runs.size(), c.runs);
        ASSERT_FALSE(runs.empty());
        bootstore::BootVerdict verdict = bootstore::WhatMachineBoots(machine, 0);
        EXPECT_EQ(verdict.kind, c.starts) << U8(verdict.reason);
        if (c.starts == bootstore::BootVerdict::Windows) {
            EXPECT_EQ(verdict.entryId, kWindowsEntry);
        }
    }
}

TEST_F(BootEntries, ProgramOnASecondInternalDiskLeavesThatDisksEntryInPlace) {
    struct Case {
        const char* behaviour;
        void (*change)(Json::Value&);
    } cases[] = {
        {"the program runs from disk 1", nullptr},
        {"the program's drive cannot be told",
         [](Json::Value& m) {
             for (Json::Value& v : m["volumes"]) {
                 if (v["letter"].asString() == "D")
                     v["fail"].append("open");
             }
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.behaviour);
        ASSERT_TRUE(Start(L"boot-gpt-two-disks", c.change));
        theApp.m_strModulePath = L"D:\\Tools\\Quorvan.exe";
        PutImage(L"d\\QuorvanData\\QuorvanPE.wim");
        SetBootImagePath(L"D:\\QuorvanData\\QuorvanPE.wim");

        m_disks->InstallBootEntries(0);
        simmachine::Machine machine = Restart();

        EXPECT_EQ(Runs().size(), 16u + 16u);
        for (int disk : {0, 1}) {
            bootstore::BootVerdict verdict = bootstore::WhatMachineBoots(machine, disk);
            EXPECT_EQ(verdict.kind, bootstore::BootVerdict::PeImage) << "disk " << disk << ": " << U8(verdict.reason);
        }
    }
}

TEST_F(BootEntries, EntryWhoseFilesAreMissingNeverBecomesTheDefault) {
    struct Case {
        const char* behaviour;
        bool image;          // the image is in place
        bool sdiInWorkFolder;
    } cases[] = {
        {"no image", false, true},
        {"no RAM-disk file to copy", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.behaviour);
        ASSERT_TRUE(Start(L"boot-mbr-desktop"));
        const std::wstring store = Volume(L"system-reserved\\Boot\\BCD");
        const std::string original = ReadFileBytes(store);
        if (c.image)
            PutImage(L"d\\QuorvanData\\QuorvanPE.wim");
        const std::wstring sdi = m_work / L"boot.sdi";
        const std::string sdiBytes = ReadFileBytes(sdi);
        if (!c.sdiInWorkFolder) {
            ASSERT_TRUE(DeleteFileW(sdi.c_str()));
        }
        SetBootImagePath(L"D:\\QuorvanData\\QuorvanPE.wim");

        m_disks->InstallBootEntries(0);
        simmachine::Machine machine = Restart();
        if (!c.sdiInWorkFolder) {
            ASSERT_TRUE(WriteFileBytes(sdi, sdiBytes));
        }

        EXPECT_TRUE(Runs().empty());
        EXPECT_EQ(ReadFileBytes(store), original);
        EXPECT_TRUE(FilesMatching(Volume(L"system-reserved\\Boot"), L"BCD_*").empty());
        bootstore::BootVerdict verdict = bootstore::WhatMachineBoots(machine, 0);
        EXPECT_EQ(verdict.kind, bootstore::BootVerdict::Windows) << U8(verdict.reason);
    }

    // A RAM-disk file that cannot be copied beside the local copy ends that
    // sequence alone: the entry to the image on the data disk stays the default.
    ASSERT_TRUE(Start(L"boot-gpt-two-disks"));
    theApp.m_nDataDirPlacement = 2;
    PutImage(L"d\\QuorvanData\\QuorvanPE.wim");
    SetBootImagePath(L"D:\\QuorvanData\\QuorvanPE.wim");
    CreateFolderTreeForTest(L"C:\\QuorvanBoot\\boot.sdi");

    m_disks->InstallBootEntries(0);
    simmachine::Machine machine = Restart();

    EXPECT_EQ(Runs().size(), 16u + 16u);
    bootstore::BootVerdict system = bootstore::WhatMachineBoots(machine, 0);
    EXPECT_EQ(system.kind, bootstore::BootVerdict::PeImage) << U8(system.reason);
    EXPECT_EQ(system.imagePath, Volume(L"d\\QuorvanData\\QuorvanPE.wim"));
}

TEST_F(BootEntries, MissingStoreIsNotMadeAndTheNextPartitionStillGetsItsEntry) {
    ASSERT_TRUE(Start(L"boot-gpt-two-disks"));
    const std::wstring missing = Volume(L"esp0\\EFI\\Microsoft\\Boot\\BCD");
    ASSERT_TRUE(DeleteFileW(missing.c_str()));
    PutImage(L"d\\QuorvanData\\QuorvanPE.wim");
    SetBootImagePath(L"D:\\QuorvanData\\QuorvanPE.wim");

    m_disks->InstallBootEntries(0);
    simmachine::Machine machine = Restart();

    std::vector<ToolRun> runs = Runs();
    ASSERT_EQ(runs.size(), 3u + 16u);
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ(runs[i].code, 1) << runs[i].arguments;
    EXPECT_FALSE(FileExists(missing));
    EXPECT_TRUE(FilesMatching(Volume(L"esp0\\EFI\\Microsoft\\Boot"), L"BCD*").empty());
    EXPECT_EQ(bootstore::WhatMachineBoots(machine, 1).kind, bootstore::BootVerdict::PeImage);
}

TEST_F(BootEntries, BackupMadeTwiceInOneMinuteKeepsTheFirst) {
    ASSERT_TRUE(Start(L"boot-mbr-desktop"));
    const std::wstring folder = Volume(L"system-reserved\\Boot");
    const std::string original = ReadFileBytes(folder + L"\\BCD");
    PutImage(L"d\\QuorvanData\\QuorvanPE.wim");
    SetBootImagePath(L"D:\\QuorvanData\\QuorvanPE.wim");
    m_disks->MountLetterlessPartitions();
    const CString root = m_disks->m_arrTotalPartition[0].drive_letter;

    // Two sequences within one minute of the clock; tried again when the
    // minute turned between them.
    for (int attempt = 0; attempt < 3; ++attempt) {
        for (const std::wstring& name : FilesMatching(folder, L"BCD_*"))
            DeleteFileW((folder + L"\\" + name).c_str());
        ASSERT_TRUE(WriteFileBytes(folder + L"\\BCD", original));
        SYSTEMTIME before, after;
        GetLocalTime(&before);
        m_disks->AddToolBootEntry(root, 0, 0);
        m_disks->AddToolBootEntry(root, 0, 0);
        GetLocalTime(&after);
        if (before.wMinute != after.wMinute)
            continue;
        std::vector<std::wstring> backups = FilesMatching(folder, L"BCD_*");
        ASSERT_EQ(backups.size(), 1u);
        EXPECT_EQ(ReadFileBytes(folder + L"\\" + backups[0]), original);
        EXPECT_NE(ReadFileBytes(folder + L"\\BCD"), original);
        return;
    }
    FAIL() << "the minute turned during every attempt";
}

TEST_F(BootEntries, RemoverUndoesWhatTheLocalEntryAdded) {
    struct Case {
        const wchar_t* timeout;
        bool sameBytes;  // else the store differs in its time-out alone
    } cases[] = {
        {L"5", false},
        {L"Quorvan PE", true},  // a time-out the tool refuses changes nothing
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(U8(c.timeout));
        ASSERT_TRUE(Start(L"boot-mbr-desktop"));
        theApp.m_strBootEntryText2 = c.timeout;
        const std::wstring store = Volume(L"system-reserved\\Boot\\BCD");
        PutImage(L"d\\QuorvanData\\QuorvanPE.wim");
        SetBootImagePath(L"D:\\QuorvanData\\QuorvanPE.wim");

        m_disks->InstallBootEntryOn(L"D:");
        EXPECT_FALSE(m_disks->m_bTempLettersMounted);
        EXPECT_EQ(Runs().size(), 14u);
        wchar_t value[64] = {};
        GetPrivateProfileStringW(LocalBootRecordSection(), LocalBootRecordTargetKey(), L"", value, 64,
                                 LocalBootRecordPath());
        EXPECT_STREQ(value, L"D:");
        std::vector<std::wstring> backups = FilesMatching(Volume(L"system-reserved\\Boot"), L"BCD_*");
        ASSERT_EQ(backups.size(), 1u);
        const std::string backup = ReadFileBytes(Volume(L"system-reserved\\Boot\\") + backups[0]);

        m_disks->RemoveBootEntry(L"D:");
        EXPECT_FALSE(m_disks->m_bTempLettersMounted);
        EXPECT_EQ(Runs().size(), 16u);
        EXPECT_FALSE(FileExists(static_cast<const wchar_t*>(LocalBootRecordPath())));
        // On the drive that holds the image nothing of the image is deleted.
        EXPECT_TRUE(FileExists(Volume(L"d\\QuorvanData\\QuorvanPE.wim")));

        const std::string after = ReadFileBytes(store);
        if (c.sameBytes) {
            EXPECT_EQ(after, backup);
        } else {
            std::string expected = backup;
            const size_t at = expected.find("timeout=30\n");
            ASSERT_NE(at, std::string::npos);
            expected.replace(at, 11, "timeout=5\n");
            EXPECT_EQ(after, expected);
        }
        simmachine::Machine machine = Restart();
        EXPECT_EQ(bootstore::WhatMachineBoots(machine, 0).kind, bootstore::BootVerdict::Windows);
    }
}

TEST_F(BootEntries, LocalEntryOnAnotherDriveCopiesTheImageAndTheRemoverTakesItAway) {
    struct Case {
        bool settingsFile;  // the target's image folder is the program's own data folder
    } cases[] = {{false}, {true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.settingsFile ? "data folder" : "plain folder");
        ASSERT_TRUE(Start(L"boot-mbr-desktop"));
        PutImage(L"d\\QvBootTest\\QuorvanPE.wim");
        SetBootImagePath(L"D:\\QvBootTest\\QuorvanPE.wim");

        m_disks->InstallBootEntryOn(L"C:");
        EXPECT_TRUE(FileExists(L"C:\\QvBootTest\\QuorvanPE.wim"));
        EXPECT_TRUE(FileExists(L"C:\\QvBootTest\\boot.sdi"));
        if (c.settingsFile) {
            ASSERT_TRUE(WriteFileBytes(L"C:\\QvBootTest\\QuorvanSettings.ini", "[Settings]\r\n"));
        }
        // The local entry joins the menu but does not become the default.
        {
            simmachine::Machine machine = m_machine->Read();
            EXPECT_EQ(bootstore::WhatMachineBoots(machine, 0).kind, bootstore::BootVerdict::Windows);
            EXPECT_EQ(ObjectCount(Volume(L"system-reserved\\Boot\\BCD")), 4u);
        }

        m_disks->RemoveBootEntry(L"C:");
        EXPECT_EQ(FileExists(L"C:\\QvBootTest\\QuorvanPE.wim"), c.settingsFile);
        EXPECT_EQ(FileExists(L"C:\\QvBootTest\\boot.sdi"), c.settingsFile);
        EXPECT_EQ(GetFileAttributesW(L"C:\\QvBootTest") != INVALID_FILE_ATTRIBUTES, c.settingsFile);
        EXPECT_EQ(ObjectCount(Volume(L"system-reserved\\Boot\\BCD")), 2u);
        RemoveSystemDriveLeftovers();
    }
}

TEST_F(BootEntries, IniBootMenuGetsTheEntryAndLosesItAgain) {
    ASSERT_TRUE(Start(L"boot-mbr-desktop"));
    theApp.m_bIniBootSystem = TRUE;
    // An ASCII title: the menu is an ANSI file.
    theApp.m_strBootEntryText1 = L"Quorvan PE";
    const std::wstring root = Volume(L"system-reserved");
    const std::string menu =
        "[boot loader]\r\ntimeout=30\r\ndefault=multi(0)disk(0)rdisk(0)partition(2)\\WINDOWS\r\n"
        "[operating systems]\r\nmulti(0)disk(0)rdisk(0)partition(2)\\WINDOWS=\"Windows XP\" /fastdetect\r\n";
    ASSERT_TRUE(WriteFileBytes(root + L"\\ntldr", "loader\n"));
    ASSERT_TRUE(WriteFileBytes(root + L"\\boot.ini", menu));
    PutImage(L"d\\QuorvanData\\QuorvanPE.wim");
    SetBootImagePath(L"D:\\QuorvanData\\QuorvanPE.wim");

    // Without the system's loader a root gets no menu.
    EXPECT_FALSE(m_disks->AddIniBootMenuEntry(L"D:", 0));
    EXPECT_FALSE(FileExists(Volume(L"d\\qvldr")));
    EXPECT_FALSE(FileExists(Volume(L"d\\boot.ini")));

    m_disks->InstallBootEntries(0);
    const std::wstring ini = root + L"\\boot.ini";
    auto read = [&](const wchar_t* section, const wchar_t* key) {
        wchar_t value[256] = {};
        GetPrivateProfileStringW(section, key, L"<none>", value, 256, ini.c_str());
        return U8(std::wstring(value));
    };
    EXPECT_EQ(read(L"boot loader", L"default"), "C:\\qvldr");
    EXPECT_EQ(read(L"boot loader", L"timeout"), "5");
    EXPECT_EQ(read(L"operating systems", L"C:\\qvldr"), "Quorvan PE");
    EXPECT_NE(ReadFileBytes(ini).find("\\WINDOWS=\"Windows XP\" /fastdetect"), std::string::npos) << ReadFileBytes(ini);
    EXPECT_EQ(GetFileAttributesW(ini.c_str()) & 7u, 7u);
    EXPECT_EQ(GetFileAttributesW((root + L"\\qvldr").c_str()) & 7u, 7u);
    EXPECT_EQ(ReadFileBytes(root + L"\\boot.ini.qvbak"), menu);
    EXPECT_TRUE(FileExists(root + L"\\qvldr.mbr"));
    EXPECT_TRUE(FileExists(root + L"\\qvldr.lst"));
    // The store sequence runs too, without the backups an INI system skips.
    EXPECT_EQ(Runs().size(), 15u);
    EXPECT_TRUE(FilesMatching(root + L"\\Boot", L"BCD_*").empty());
    EXPECT_FALSE(FileExists(root + L"\\Boot\\BCD.qvbak"));

    EXPECT_TRUE(m_disks->RemoveIniBootMenuEntry(m_disks->m_arrTotalPartition[0].drive_letter));
    EXPECT_FALSE(FileExists(root + L"\\qvldr"));
    EXPECT_EQ(read(L"operating systems", L"C:\\qvldr"), "<none>");
    EXPECT_NE(ReadFileBytes(ini).find("\\WINDOWS=\"Windows XP\" /fastdetect"), std::string::npos) << ReadFileBytes(ini);
    EXPECT_EQ(GetFileAttributesW(ini.c_str()) & 7u, 6u);
}

TEST_F(BootEntries, ImageNameThatWouldBreakTheCommandLineIsRefused) {
    ASSERT_TRUE(Start(L"boot-mbr-desktop"));
    const std::wstring store = Volume(L"system-reserved\\Boot\\BCD");
    const std::string original = ReadFileBytes(store);
    SetBootImagePath(L"D:\\QuorvanData\\x.wim\" /default {bootmgr} \"");
    m_disks->InstallBootEntries(0);
    EXPECT_TRUE(Runs().empty());
    EXPECT_EQ(ReadFileBytes(store), original);
}

TEST_F(BootEntries, NoSystemRowMeansNothingIsOnTheSystemDisk) {
    ASSERT_TRUE(Start(L"boot-gpt-two-disks"));
    theApp.m_nSystemRow = -1;
    theApp.m_nDataDirPlacement = 2;
    PutImage(L"d\\QuorvanData\\QuorvanPE.wim");
    SetBootImagePath(L"D:\\QuorvanData\\QuorvanPE.wim");

    m_disks->InstallBootEntries(0);
    // Both partitions get the entry to the image where it lies, neither the local one.
    EXPECT_EQ(Runs().size(), 16u + 16u);
    m_disks->InstallBootEntryOn(L"D:");
    EXPECT_EQ(Runs().size(), 32u) << "no boot partition on the system disk";
    EXPECT_TRUE(FileExists(static_cast<const wchar_t*>(LocalBootRecordPath())));
}

}  // namespace

TEST_F(BootEntries, InstallReportsWhetherTheMachineStartsThePeAndItsUndoGoesBackToWindows) {
    struct Case {
        const wchar_t* fixture;
        int placement;
        const wchar_t* failing;  // a tool run whose arguments hold this text fails
        BOOL installed;
        const wchar_t* windowsEntry;
        const wchar_t* store;
    } cases[] = {
        {L"boot-mbr-desktop", 1, nullptr, TRUE, kWindowsEntry, L"system-reserved\\Boot\\BCD"},
        // The entry to the local copy became the default over the install entry.
        {L"boot-gpt-two-disks", 2, nullptr, TRUE, kGptWindowsEntry, L"esp0\\EFI\\Microsoft\\Boot\\BCD"},
        {L"boot-mbr-desktop", 1, L"/default ", FALSE, kWindowsEntry, L"system-reserved\\Boot\\BCD"},
        {L"boot-mbr-desktop", 1, L" /application osloader", FALSE, kWindowsEntry, L"system-reserved\\Boot\\BCD"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(U8(c.fixture) + " " + (c.failing ? U8(c.failing) : "no failure"));
        ASSERT_TRUE(Start(c.fixture));
        theApp.m_nDataDirPlacement = c.placement;
        const size_t objects = ObjectCount(Volume(c.store));
        PutImage(L"d\\QuorvanData\\QuorvanPE.wim");
        SetBootImagePath(L"D:\\QuorvanData\\QuorvanPE.wim");
        {
            std::unique_ptr<ScopedVariable> fail;
            if (c.failing)
                fail.reset(new ScopedVariable(L"QUORVAN_BOOTSTORE_FAIL", c.failing));
            EXPECT_EQ(m_disks->InstallBootEntries(0), c.installed);
        }
        m_disks->RemoveInstalledBootEntries();
        EXPECT_FALSE(FileExists(L"C:\\QuorvanBoot\\QuorvanPE.wim"));
        simmachine::Machine machine = Restart();

        bootstore::BootVerdict verdict = bootstore::WhatMachineBoots(machine, 0);
        EXPECT_EQ(verdict.kind, bootstore::BootVerdict::Windows) << U8(verdict.reason);
        EXPECT_EQ(verdict.entryId, c.windowsEntry);
        EXPECT_EQ(ObjectCount(Volume(c.store)), objects) << "every entry the install added is gone";
    }
}

TEST_F(BootEntries, MachineWithoutABootPartitionIsNoInstall) {
    ASSERT_TRUE(Start(L"boot-mbr-desktop", [](Json::Value& m) {
        for (Json::Value& disk : m["disks"])
            for (Json::Value& partition : disk["partitions"])
                partition["boot"] = false;
    }));
    PutImage(L"d\\QuorvanData\\QuorvanPE.wim");
    SetBootImagePath(L"D:\\QuorvanData\\QuorvanPE.wim");
    EXPECT_FALSE(m_disks->InstallBootEntries(0));
    EXPECT_TRUE(Runs().empty());
}
