// The reboot preparation page's worker in the real main window, on the
// desktop fixture machine with the stand-in boot-store tool: the backups of
// the ticked user folders (the prefix's plain folders that scripts/wine-prefix
// fills from tests/fixtures/user-folders), the boot entries as the firmware
// would follow them, the marker, the enciphered task INI, the drive-check
// wait, and the failures that must not end in a restart.

#include <shlobj.h>

#include <map>
#include <string>
#include <vector>

#include "MainWindowTestSupport.h"
#include "bootstore/BootCheck.h"
#include "bootstore/Store.h"
#include "core/FileHelpers.h"
#include "core/HexRc4.h"
#include "disk/DiskInfoManager.h"
#include "tests/disk/BootTestSupport.h"
#include "wizard/RebootDlg.h"
#include "wizard/backupDlg.h"

namespace {

const wchar_t kWindowsEntry[] = L"{3D2A5F1B-8C47-4E96-A0B3-1F6E2D7C9A84}";
const wchar_t kStore[] = L"system-reserved\\Boot\\BCD";
const wchar_t kWaitingText[] = L"正在等待磁盘加密检测完成…";

std::string U8(const std::wstring& text) { return simmachine::WideToUtf8(text); }

// Every text the status control is given, in order (it is set on the UI thread).
std::vector<std::wstring> g_statusTexts;
WNDPROC g_statusProc = nullptr;
LRESULT CALLBACK RecordStatus(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_SETTEXT && lParam)
        g_statusTexts.push_back(reinterpret_cast<const wchar_t*>(lParam));
    return CallWindowProcW(g_statusProc, hWnd, message, wParam, lParam);
}

bool Contains(const std::vector<std::wstring>& texts, const std::wstring& text) {
    for (const std::wstring& t : texts)
        if (t == text)
            return true;
    return false;
}

std::wstring UserFolder(int csidl) {
    wchar_t path[MAX_PATH] = {};
    SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path);
    return path;
}

// Relative path -> bytes of every file below a folder.
std::map<std::wstring, std::string> TreeOf(const std::wstring& folder) {
    std::map<std::wstring, std::string> tree;
    CArray<_File_PATH_INFO> files;
    ListFolderFiles(folder.c_str(), files);
    for (INT_PTR i = 0; i < files.GetSize(); ++i) {
        const std::wstring path = files[i].strPath.GetString();
        tree[path.substr(folder.size())] = testsupport::ReadBytes(path);
    }
    return tree;
}

// The application's members the worker reads, put back after each test.
struct SavedApp {
    CString workDir, systemDrive, dataDir, backupDir;
    int systemRow, peIndex, chosenOs, chosenTab, placement;
    BOOL iniBoot;
    CArray<COnlinefileinfo, COnlinefileinfo&> peEntries, osEntries;
    void Take() {
        workDir = theApp.m_strWorkDir;
        systemDrive = theApp.m_strSystemDrive;
        dataDir = theApp.m_strDataDir;
        backupDir = theApp.m_strBackupDir;
        systemRow = theApp.m_nSystemRow;
        peIndex = theApp.m_nPeIndex;
        chosenOs = theApp.m_nChosenOs;
        chosenTab = theApp.m_nChosenTab;
        placement = theApp.m_nDataDirPlacement;
        iniBoot = theApp.m_bIniBootSystem;
        peEntries.Copy(theApp.m_localPeEntries);
        osEntries.Copy(theApp.m_osEntries);
    }
    void Restore() {
        theApp.m_strWorkDir = workDir;
        theApp.m_strSystemDrive = systemDrive;
        theApp.m_strDataDir = dataDir;
        theApp.m_strBackupDir = backupDir;
        theApp.m_nSystemRow = systemRow;
        theApp.m_nPeIndex = peIndex;
        theApp.m_nChosenOs = chosenOs;
        theApp.m_nChosenTab = chosenTab;
        theApp.m_nDataDirPlacement = placement;
        theApp.m_bIniBootSystem = iniBoot;
        theApp.m_localPeEntries.Copy(peEntries);
        theApp.m_osEntries.Copy(osEntries);
    }
};

class RebootWorker : public mwtest::MainWindowTest {
protected:
    void SetUp() override {
        mwtest::MainWindowTest::SetUp();
        m_saved.Take();
        m_machine = TestMachine::FromFixture(L"boot-mbr-desktop");
        ASSERT_TRUE(m_machine->Start());
        m_machineVariable.reset(new ScopedVariable(L"QUORVAN_MACHINE", m_machine->ModelPath()));
        m_runLog.reset(new ScopedVariable(L"QUORVAN_BOOTSTORE_LOG", m_work / L"runs.log"));
        theApp.m_pDiskManager->Refresh();
        theApp.m_nSystemRow = -1;
        for (INT_PTR i = 0; i < theApp.m_pDiskManager->m_arrTotalPartition.GetSize(); ++i)
            if (theApp.m_pDiskManager->m_arrTotalPartition[i].drive_letter.CompareNoCase(L"C:") == 0)
                theApp.m_nSystemRow = static_cast<int>(i);
        ASSERT_GE(theApp.m_nSystemRow, 0);

        theApp.m_strWorkDir = m_work.Path().c_str();
        theApp.m_strSystemDrive = L"C:";
        theApp.m_strDataDir = L"D:\\QuorvanData";
        theApp.m_strBackupDir = L"D:\\QuorvanData\\Backup";
        theApp.m_nDataDirPlacement = 1;
        theApp.m_bIniBootSystem = FALSE;
        CreateDirectoryW(L"D:\\QuorvanData", nullptr);
        ASSERT_TRUE(WriteFileBytes(L"D:\\QuorvanData\\QuorvanPE.wim", "stand-in PE image\n"));

        theApp.m_localPeEntries.RemoveAll();
        for (int i = 0; i < 5; ++i) {
            COnlinefileinfo pe;
            pe.m_strFileName.Format(L"QuorvanPE%d.wim", i);
            pe.m_strFolder = L"D:\\QuorvanData";
            theApp.m_localPeEntries.Add(pe);
        }
        theApp.m_nPeIndex = 2;
        theApp.m_localPeEntries[2].m_strFileName = L"QuorvanPE.wim";
        theApp.m_osEntries.RemoveAll();
        COnlinefileinfo image;
        image.m_strFileName = L"Win10_22H2_x64.iso";
        image.m_nType = 3;
        theApp.m_osEntries.Add(image);
        theApp.m_nChosenOs = 0;
        theApp.m_nChosenTab = 2;
        SetEvent(theApp.m_hEncryptionCheckDone);
        theApp.m_bRebootOnExit = 0;
        g_statusTexts.clear();
        m_objects = ObjectCount();
    }

    void TearDown() override {
        // Never a real restart when the application object goes.
        theApp.m_bRebootOnExit = 0;
        CloseWindow();
        SetEvent(theApp.m_hEncryptionCheckDone);
        theApp.m_pDiskManager->UnmountTempLetters();
        SetFileAttributesW(L"C:\\QuorvanPE.tag", FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(L"C:\\QuorvanPE.tag");
        m_runLog.reset();
        m_machineVariable.reset();
        m_machine.reset();
        m_saved.Restore();
        mwtest::MainWindowTest::TearDown();
    }

    size_t ObjectCount() const {
        bootstore::Store store;
        std::wstring error;
        EXPECT_EQ(store.Load(Volume(kStore), error), bootstore::LoadResult::Ok) << U8(error);
        return store.objects.size();
    }
    std::wstring Volume(const std::wstring& relative) const { return *m_machine / (L"volumes\\" + relative); }

    // The main window with its pages, the backup boxes ticked as given
    // (Desktop, Documents, Favorites) and the status texts recorded.
    CQuorvanDlg& OpenWithBoxes(bool desktop, bool documents, bool favorites) {
        CQuorvanDlg& dlg = OpenWindow();
        EXPECT_TRUE(uitest::WaitUntil([&] { return dlg.m_pRebootDlg->m_status.m_hWnd != nullptr; }));
        CbackupDlg& backup = *dlg.m_pBackupDlg;
        const bool ticks[] = {desktop, documents, favorites};
        CxSkinButton* boxes[] = {&backup.m_chkDesktop, &backup.m_chkDocuments, &backup.m_chkFavorites};
        for (int i = 0; i < 3; ++i)
            boxes[i]->SendMessage(BM_SETCHECK, ticks[i] ? BST_CHECKED : BST_UNCHECKED);
        g_statusProc = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(
            dlg.m_pRebootDlg->m_status.m_hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(RecordStatus)));
        // As the download page's Next does.
        dlg.SendMessage(UM_NAVIGATE, 136, 1);
        return dlg;
    }

    HANDLE StartWorker(CQuorvanDlg& dlg) {
        dlg.SendMessage(UM_START_DEPLOY);
        return dlg.m_pRebootDlg->m_hPrepareThread;
    }
    static bool Ended(HANDLE worker) { return worker && WaitForSingleObject(worker, 0) == WAIT_OBJECT_0; }

    // Key -> deciphered value of the task INI's section.
    static std::map<std::wstring, std::wstring> TaskValues() {
        std::map<std::wstring, std::wstring> values;
        const std::wstring path = std::wstring(L"D:\\QuorvanData\\") + theApp.m_strTaskFileName.GetString();
        wchar_t keys[4096] = {};
        DWORD n = GetPrivateProfileStringW(CRebootDlg::TaskSectionName(), nullptr, L"", keys, 4096, path.c_str());
        for (const wchar_t* key = keys; key < keys + n && *key; key += wcslen(key) + 1) {
            wchar_t value[1024] = {};
            GetPrivateProfileStringW(CRebootDlg::TaskSectionName(), key, L"", value, 1024, path.c_str());
            values[key] = DecryptStringHex(value, theApp.m_strIniKey).GetString();
        }
        return values;
    }

    SavedApp m_saved;
    BootWorkFolder m_work;
    std::unique_ptr<TestMachine> m_machine;
    std::unique_ptr<ScopedVariable> m_machineVariable;
    std::unique_ptr<ScopedVariable> m_runLog;
    size_t m_objects = 0;
};

TEST_F(RebootWorker, UserFoldersAreThePrefixsOwnPlainFolders) {
    const std::string drive = testsupport::HostRealPath(L"C:\\");
    ASSERT_FALSE(drive.empty());
    for (int csidl : {CSIDL_DESKTOPDIRECTORY, CSIDL_PERSONAL, CSIDL_FAVORITES}) {
        const std::string real = testsupport::HostRealPath(UserFolder(csidl));
        EXPECT_EQ(real.compare(0, drive.size() + 7, drive + "/users/"), 0)
            << "CSIDL " << csidl << " leads to " << real << ", outside the prefix";
    }
    EXPECT_EQ(TreeOf(UserFolder(CSIDL_PERSONAL)).size(), 3u) << "the Documents fixture holds three files";
}

TEST_F(RebootWorker, PreparesBackupsBootEntriesMarkerAndTaskThenAsksForTheRestart) {
    struct Case {
        const char* behaviour;
        bool desktop, documents, favorites;
        int tab;
        bool checkDone;
        size_t keys;
    } cases[] = {
        {"Documents, tab 2, drive check done", false, true, false, 2, true, 5},
        {"no box, tab 4, drive check still running", false, false, false, 4, false, 6},
        {"every box, tab 1", true, true, true, 1, true, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.behaviour);
        theApp.m_nChosenTab = c.tab;
        if (!c.checkDone)
            ResetEvent(theApp.m_hEncryptionCheckDone);
        g_statusTexts.clear();
        CQuorvanDlg& dlg = OpenWithBoxes(c.desktop, c.documents, c.favorites);
        HANDLE worker = StartWorker(dlg);
        ASSERT_NE(worker, nullptr);
        if (!c.checkDone) {
            ASSERT_TRUE(uitest::WaitUntil([] { return Contains(g_statusTexts, kWaitingText); }, 20000));
            uitest::PumpFor(300);
            uitest::SavePng(dlg.m_hWnd, L"waiting");
            // The busy picture's light ring shows while it waits.
            HWND page = dlg.m_pRebootDlg->m_hWnd;
            EXPECT_TRUE(uitest::WaitUntil([page] {
                const COLORREF ring = uitest::ScreenPixel(page, 540, 186);
                return uitest::SameColour(ring, RGB(0xDD, 0xEF, 0xE6)) || uitest::SameColour(ring, RGB(0x17, 0xAD, 0x65));
            }));
            EXPECT_FALSE(Ended(worker)) << "the worker waits for the drive check";
            EXPECT_EQ(theApp.m_bRebootOnExit, 0);
            SetEvent(theApp.m_hEncryptionCheckDone);
        }
        ASSERT_TRUE(uitest::WaitUntil([&] { return Ended(worker); }, 30000));
        uitest::PumpFor(100);
        uitest::SavePng(dlg.m_hWnd, c.tab == 2 ? L"documents" : c.tab == 4 ? L"nothing" : L"everything");
        EXPECT_EQ(theApp.m_bRebootOnExit, 1) << "UM_REBOOT_EXIT reached the main window";
        theApp.m_bRebootOnExit = 0;
        EXPECT_EQ(Contains(g_statusTexts, kWaitingText), !c.checkDone);
        ASSERT_FALSE(g_statusTexts.empty());
        EXPECT_EQ(g_statusTexts.back(), L"准备完成，电脑即将重启…");

        // Backups: each ticked folder's tree with its relative paths, nothing else.
        const struct {
            bool ticked;
            int csidl;
            const wchar_t* sub;
        } kinds[] = {{c.desktop, CSIDL_DESKTOPDIRECTORY, L"Desktop"},
                     {c.documents, CSIDL_PERSONAL, L"Documents"},
                     {c.favorites, CSIDL_FAVORITES, L"Favorites"}};
        for (const auto& kind : kinds) {
            const std::wstring copy = std::wstring(L"D:\\QuorvanData\\Backup\\") + kind.sub;
            if (kind.ticked)
                EXPECT_EQ(TreeOf(copy), TreeOf(UserFolder(kind.csidl))) << U8(kind.sub);
            else
                EXPECT_FALSE(testsupport::Exists(copy)) << U8(kind.sub);
        }
        if (c.documents && !c.desktop) {
            std::vector<std::wstring> counts;
            for (const std::wstring& t : g_statusTexts)
                if (t.find(L"正在备份我的文档：") == 0)
                    counts.push_back(t.substr(wcslen(L"正在备份我的文档：")));
            EXPECT_EQ(counts, (std::vector<std::wstring>{L"1/3", L"2/3", L"3/3"}));
        }

        // The task, read back as the PE environment reads it.
        std::map<std::wstring, std::wstring> expected = {
            {L"Mode", L"Install"}, {L"Section", theApp.m_strTaskSection.GetString()},
            {L"Image", L"Win10_22H2_x64.iso"}, {L"Action", L"Deploy"}, {L"Type", L"3"}};
        if (c.tab == 4)
            expected[L"Slim"] = L"1";
        EXPECT_EQ(TaskValues(), expected);
        EXPECT_EQ(TaskValues().size(), c.keys);
        const DWORD attributes = GetFileAttributesW(L"D:\\QuorvanData\\QuorvanTask.ini");
        EXPECT_TRUE(attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_HIDDEN));
        EXPECT_TRUE(testsupport::FileExists(L"C:\\QuorvanPE.tag"));

        CloseWindow();
        // The next case starts from an empty data folder and the original store.
        DeleteDirectoryTree(L"D:\\QuorvanData\\Backup");
        SetFileAttributesW(L"D:\\QuorvanData\\QuorvanTask.ini", FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(L"D:\\QuorvanData\\QuorvanTask.ini");
        if (&c == &cases[0]) {
            // As after the restart: the firmware follows the store.
            theApp.m_pDiskManager->UnmountTempLetters();
            m_machineVariable.reset();
            m_machine->Stop();
            simmachine::Machine machine = m_machine->Read();
            bootstore::BootVerdict verdict = bootstore::WhatMachineBoots(machine, 0);
            EXPECT_EQ(verdict.kind, bootstore::BootVerdict::PeImage) << U8(verdict.reason);
            EXPECT_EQ(verdict.imagePath, Volume(L"d\\QuorvanData\\QuorvanPE.wim"));
            EXPECT_EQ(bootstore::WhatEntryBoots(machine, Volume(kStore), kWindowsEntry).kind,
                      bootstore::BootVerdict::Windows);
            EXPECT_EQ(FilesMatching(Volume(L"system-reserved\\Boot"), L"BCD_*").size(), 1u) << "the store's backup";
            ASSERT_TRUE(m_machine->Start());
            m_machineVariable.reset(new ScopedVariable(L"QUORVAN_MACHINE", m_machine->ModelPath()));
            theApp.m_pDiskManager->Refresh();
        }
    }
}

TEST_F(RebootWorker, FailedBootEntriesOrTaskTakeBackWhatWasAddedAndAskForNoRestart) {
    struct Case {
        const char* behaviour;
        const wchar_t* failingRun;  // a boot-store run holding this text fails
        const wchar_t* imageName;
        bool taskPathBlocked;
    } cases[] = {
        {"the entry cannot be made", L" /application osloader", L"Win10.iso", false},
        {"the switch to the entry fails", L"/default {1B3FC6C5", L"Win10.iso", false},
        {"a hostile image name", nullptr, L"..\\..\\Windows\\evil.iso", false},
        {"the task INI cannot be written", nullptr, L"Win10.iso", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.behaviour);
        theApp.m_osEntries[0].m_strFileName = c.imageName;
        if (c.taskPathBlocked)
            CreateDirectoryW(L"D:\\QuorvanData\\QuorvanTask.ini", nullptr);
        std::unique_ptr<ScopedVariable> fail;
        if (c.failingRun)
            fail.reset(new ScopedVariable(L"QUORVAN_BOOTSTORE_FAIL", c.failingRun));
        g_statusTexts.clear();
        CQuorvanDlg& dlg = OpenWithBoxes(false, false, false);
        HANDLE worker = StartWorker(dlg);
        ASSERT_NE(worker, nullptr);
        mwtest::BoxAnswerer boxes(GetThreadId(worker));
        ASSERT_TRUE(uitest::WaitUntil([&] { return Ended(worker); }, 30000));
        uitest::PumpFor(300);
        uitest::SavePng(dlg.m_hWnd, c.taskPathBlocked ? L"task-failed" : L"failed");
        // The animation stopped on its fail picture.
        EXPECT_TRUE(uitest::WaitForPixel(dlg.m_pRebootDlg->m_hWnd, 560, 195, RGB(0xE0, 0x43, 0x43)));
        fail.reset();

        EXPECT_EQ(boxes.Count(), 1) << "the error is shown";
        EXPECT_EQ(theApp.m_bRebootOnExit, 0) << "no UM_REBOOT_EXIT";
        EXPECT_TRUE(dlg.m_hWnd && dlg.IsWindowVisible()) << "the program stays open";
        ASSERT_FALSE(g_statusTexts.empty());
        EXPECT_NE(g_statusTexts.back().find(L"电脑不会重启"), std::wstring::npos);
        EXPECT_FALSE(testsupport::Exists(L"C:\\QuorvanPE.tag"));
        EXPECT_FALSE(testsupport::FileExists(L"D:\\QuorvanData\\QuorvanTask.ini"));
        EXPECT_EQ(ObjectCount(), m_objects) << "the store lost every entry it gained";

        theApp.m_pDiskManager->UnmountTempLetters();
        simmachine::Machine machine = m_machine->Read();
        bootstore::BootVerdict verdict = bootstore::WhatMachineBoots(machine, 0);
        EXPECT_EQ(verdict.kind, bootstore::BootVerdict::Windows) << U8(verdict.reason);
        EXPECT_EQ(verdict.entryId, kWindowsEntry);
        CloseWindow();
        RemoveDirectoryW(L"D:\\QuorvanData\\QuorvanTask.ini");
    }
}

// The backup alone, on a scratch tree: no window, no machine.
class UserFolderBackup : public ::testing::Test {
protected:
    void SetUp() override { m_saved.Take(); }
    void TearDown() override {
        std::string output;
        testsupport::RunHostShell("rm -rf '" + m_source.UnixPath() + "'", output);
        m_saved.Restore();
    }
    SavedApp m_saved;
    testsupport::ScratchFolder m_source{L"qvdocs-", testsupport::ScratchFolder::Place::HostTmp};
    testsupport::ScratchFolder m_target;
};

TEST_F(UserFolderBackup, LinkLoopsEndAndTheDataFolderInsideTheSourceIsLeftOut) {
    // Documents redirected to the data partition: the data folder with its
    // downloads and an earlier backup lies inside it.
    m_source.Write(L"letter.txt", "letter");
    m_source.SubFolder(L"photos");
    m_source.Write(L"photos\\cat.jpg", "cat");
    m_source.SubFolder(L"QuorvanData\\Backup\\Documents");
    m_source.Write(L"QuorvanData\\Win10.iso", "image");
    m_source.Write(L"QuorvanData\\Backup\\Documents\\letter.txt", "earlier copy");
    ASSERT_TRUE(testsupport::MakeHostLink(m_source.UnixPath(), m_source.UnixPath() + "/photos/up"));
    ASSERT_TRUE(testsupport::MakeHostLink(m_source.UnixPath(), m_source.UnixPath() + "/photos/again"));
    theApp.m_strDataDir = (m_source.Path() + L"\\QuorvanData").c_str();
    theApp.m_strBackupDir = (m_source.Path() + L"\\QuorvanData\\Backup").c_str();

    CRebootDlg page;
    const ULONGLONG start = GetTickCount64();
    EXPECT_EQ(page.BackupUserFolder(m_source.Path().c_str(), (m_target.Path() + L"\\Documents").c_str(), L"我的文档"),
              2);
    EXPECT_LT(GetTickCount64() - start, 5000u);
    EXPECT_EQ(TreeOf(m_target.Path() + L"\\Documents"),
              (std::map<std::wstring, std::string>{{L"\\letter.txt", "letter"}, {L"\\photos\\cat.jpg", "cat"}}));
}

}  // namespace
