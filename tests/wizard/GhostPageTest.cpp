// The image backup/restore page and the picture page as a user sees them: in
// a host that records what the page sends the main window (choices through
// real clicks with a chooser in place of the file dialog, the support-file
// downloads through a scripted engine), and in the real main window on a
// fixture machine (boot entries, markers and the task INI read back, the
// restart asked for, leaving and closing while a job runs).
#include <windows.h>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "MainWindowTestSupport.h"
#include "UiTestSupport.h"
#include "bootstore/BootCheck.h"
#include "catalog/CatalogRecords.h"
#include "core/FileHelpers.h"
#include "core/HexRc4.h"
#include "core/QuorvanApp.h"
#include "disk/DiskInfoManager.h"
#include "framework/ChildPage.h"
#include "framework/FileDialog.h"
#include "tests/catalog/ScriptedEngine.h"
#include "tests/disk/BootTestSupport.h"
#include "tests/support/TestFiles.h"
#include "wizard/GhostDlg.h"
#include "wizard/ManualDlg.h"

namespace {

// Screen checks compare against these. The green belongs to the frame and both action buttons, and
// the panel colour shows only in the idle view: the same spot turns white once a job is busy.
const COLORREF kGreen = RGB(0x17, 0xAD, 0x65);
const COLORREF kPanel = RGB(0xF6, 0xFA, 0xF3);
const COLORREF kWhite = RGB(255, 255, 255);
// Points are client pixels of the page and hold only for the 920 by 460 layout. A control that
// moves needs its point changed here, or Clicked hits empty ground and still returns true.
const POINT kFormat1 = {216, 220};
const POINT kFormat2 = {278, 220};
const POINT kChooseTarget = {412, 256};
const POINT kChooseImage = {812, 256};
const POINT kBackup = {140, 346};
const POINT kRestore = {541, 346};

std::string U8(const CString& text) { return simmachine::WideToUtf8(text.GetString()); }

// What the file dialog would have answered, and what it was asked.
class ChooserScript {
public:
    // Installs a chooser for the whole process and keeps the one it replaces. The lambda holds
    // `this`, so the object must stay where it is until its destructor has put the old chooser
    // back.
    explicit ChooserScript(const std::vector<std::wstring>& answers) : m_answers(answers) {
        m_previous = CFileDialog::SetChooser([this](const CFileDialog& dialog, CString* path) -> INT_PTR {
            // The question is noted before any answer is picked, so a dialog opened after the
            // script has run out still counts in `asked`.
            asked.push_back({dialog.IsOpenDialog(), dialog.GetDefExt(), dialog.GetFilter()});
            // With no answer left the page sees a cancelled dialog and `*path` stays untouched. An
            // unplanned second dialog therefore ends at once instead of holding up the test.
            if (m_next >= m_answers.size())
                return IDCANCEL;
            *path = m_answers[m_next++].c_str();
            return IDOK;
        });
    }
    ~ChooserScript() { CFileDialog::SetChooser(m_previous); }
    struct Asked {
        BOOL open;
        CString defExt;
        CString filter;
    };
    std::vector<Asked> asked;

private:
    std::vector<std::wstring> m_answers;
    size_t m_next = 0;
    CFileDialog::Chooser m_previous;
};

// The page's parent: counts the restart requests.
class GhostHost : public uitest::TestHost {
public:
    GhostHost() : uitest::TestHost(RGB(255, 255, 255)) {}
    std::atomic<int> rebootRequests{0};

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        // The request stops here and is not passed to the base class, so a finished job leaves
        // nothing behind but the count. Tests wait for exactly 1 and reset the count between
        // rounds.
        if (message == UM_REBOOT_EXIT) {
            ++rebootRequests;
            return 0;
        }
        return uitest::TestHost::WindowProc(message, wParam, lParam);
    }
};

// The application's members the page reads, put back after each test.
struct SavedApp {
    CString systemDrive, dataDir, backupPrefix, systemOs;
    int peIndex;
    BOOL wow64;
    // Only the pointer is kept, not the manager behind it. Restore hands the same object back, so
    // nobody may delete it in between.
    CDiskInfoManager* disks;
    CArray<COnlinefileinfo, COnlinefileinfo&> peEntries;
    COnlinefileinfo fixed1;
    // Has to run before the fixture writes its first value into theApp, because Restore can give
    // back only what was read here. A member that a test changes but this struct lacks must be
    // saved by the test itself.
    void Take() {
        systemDrive = theApp.m_strSystemDrive;
        dataDir = theApp.m_strDataDir;
        backupPrefix = theApp.m_strBackupPrefix;
        systemOs = theApp.m_strSystemOs;
        peIndex = theApp.m_nPeIndex;
        wow64 = theApp.m_bWow64;
        disks = theApp.m_pDiskManager;
        // The elements are copied, not referred to, since PresentPePackage empties the
        // application's list and fills it again.
        peEntries.Copy(theApp.m_localPeEntries);
        fixed1 = theApp.m_fixedEntry1;
    }
    void Restore() {
        theApp.m_strSystemDrive = systemDrive;
        theApp.m_strDataDir = dataDir;
        theApp.m_strBackupPrefix = backupPrefix;
        theApp.m_strSystemOs = systemOs;
        theApp.m_nPeIndex = peIndex;
        theApp.m_bWow64 = wow64;
        theApp.m_pDiskManager = disks;
        theApp.m_localPeEntries.Copy(peEntries);
        theApp.m_fixedEntry1 = fixed1;
    }
};

// Key -> deciphered value of the task INI's section.
std::map<std::wstring, std::wstring> TaskValues(const CString& dataDir) {
    std::map<std::wstring, std::wstring> values;
    const CString path = dataDir + L"\\" + theApp.m_strTaskFileName;
    wchar_t keys[4096] = {};
    // A null key name makes the call return all the key names of the section in one buffer, each
    // ended by a zero and the list by one more.
    DWORD n = GetPrivateProfileStringW(CGhostDlg::TaskSectionName(), nullptr, L"", keys, 4096, path);
    // Steps from name to name: after "Backup" the pointer moves 6 + 1 = 7 characters to the next
    // key. An empty section leaves `*key` zero, the loop never runs and the map comes back empty.
    for (const wchar_t* key = keys; key < keys + n && *key; key += wcslen(key) + 1) {
        wchar_t value[1024] = {};
        GetPrivateProfileStringW(CGhostDlg::TaskSectionName(), key, L"", value, 1024, path);
        // Key names are stored in clear and values as enciphered hex, so the values are deciphered
        // with the application's own key before tests compare them with plain text.
        values[key] = DecryptStringHex(value, theApp.m_strIniKey).GetString();
    }
    return values;
}

// A PE package already verified in `folder`: nothing to fetch for it.
void PresentPePackage(const std::wstring& folder) {
    // Fills five entries, but only the chosen one, index 2, gets a file written for it. A job that
    // read another index would name a file this function did not create.
    theApp.m_localPeEntries.RemoveAll();
    for (int i = 0; i < 5; ++i) {
        COnlinefileinfo pe;
        pe.m_strId.Format(L"pe%d", i);
        pe.m_strTitle = L"PE 启动文件";
        pe.m_strFileName.Format(L"QuorvanPE%d.wim", i);
        pe.m_strFolder = folder.c_str();
        pe.m_nState = 3;
        theApp.m_localPeEntries.Add(pe);
    }
    theApp.m_nPeIndex = 2;
    theApp.m_localPeEntries[2].m_strFileName = L"QuorvanPE.wim";
    testsupport::WriteBytes(folder + L"\\QuorvanPE.wim", "stand-in PE image\n");
}

class GhostPageTest : public uitest::UiTest {
protected:
    // Saves the application's members first, then points them at a scratch folder, and opens the
    // host last. A failed assertion here skips the test body, but TearDown still runs.
    void SetUp() override {
        uitest::UiTest::SetUp();
        mwtest::UseProgramSkin();
        m_saved.Take();
        m_folder = m_scratch.Path();
        theApp.m_strDataDir = m_folder.c_str();
        theApp.m_strSystemDrive = L"C:";
        theApp.m_strBackupPrefix = L"Backup";
        theApp.m_strSystemOs = L"Windows 10";
        theApp.m_bWow64 = TRUE;
        theApp.m_nZeroSpeedLimit = 20;
        // No boot store here: the main window tests write the entries.
        theApp.m_pDiskManager = nullptr;
        // An empty entry means no support file is set up; tests that want one call SupportFile
        // after this point.
        theApp.m_fixedEntry1 = COnlinefileinfo();
        PresentPePackage(m_folder);
        scripted::Reset();
        ASSERT_TRUE(m_host.Open(920, 460));
        // The whole page on the screen, its right edge too.
        ::SetWindowPos(m_host.m_hWnd, nullptr, 340, uitest::TestHost::kTop, 0, 0,
                       SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        theApp.m_pMainWnd = &m_host;
    }
    void TearDown() override {
        // The page goes first: it is a child of the host and reads members of theApp that are
        // restored further down.
        m_page.reset();
        theApp.m_pMainWnd = nullptr;
        // The handle is null when Open failed in SetUp, and TearDown is reached in that case too.
        if (m_host.m_hWnd)
            m_host.DestroyWindow();
        theApp.m_fileLinks.RemoveAll();
        // The marker lies in the root of C:, outside the scratch folder, so it would survive into
        // the next test. Attributes are reset first because DeleteFileW refuses a read-only file.
        SetFileAttributesW(L"C:\\QuorvanPE.tag", FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(L"C:\\QuorvanPE.tag");
        m_saved.Restore();
        uitest::ParkMouse();
        uitest::UiTest::TearDown();
    }

    CGhostDlg& OpenPage() {
        // The new page is constructed before `reset` destroys the old one, so for a moment both
        // exist when a test opens the page twice.
        m_page.reset(new CGhostDlg(nullptr, 50));
        // EXPECT and not ASSERT, since ASSERT macros need a function returning void and this one
        // returns a reference.
        EXPECT_TRUE(AfxCreateChildPage(*m_page, CGhostDlg::IDD, &m_host));
        AfxPlaceChildPage(*m_page, CRect(0, 0, 920, 460));
        m_page->ShowWindow(SW_SHOW);
        // Replaces the engine pointer once the page exists and before any click can start a job,
        // so that the downloads go to the scripted engine.
        m_page->m_download.m_pEngine = &m_engine;
        uitest::PumpFor(200);
        return *m_page;
    }
    // Tells whether the mouse input could be sent, not whether the page reacted. The 150 ms of
    // pumping let the page handle the click on this same thread before the caller looks at it.
    bool Clicked(POINT p) {
        const bool ok = uitest::MoveMouseToClient(m_page->m_hWnd, p.x, p.y) && uitest::Click();
        uitest::PumpFor(150);
        return ok;
    }
    CString EditText(CWnd& edit) {
        wchar_t text[512] = {};
        ::GetWindowTextW(edit.m_hWnd, text, 512);
        return text;
    }
    // A support file fetched from `count` mirrors, tried in order.
    COnlinefileinfo& SupportFile(int count, BOOL peRequired) {
        COnlinefileinfo& file = theApp.m_fixedEntry1;
        file = COnlinefileinfo();
        file.m_strId = L"pe_support";
        file.m_strTitle = L"PE 支持文件";
        file.m_strFileName = L"support.bin";
        file.m_nVerify = 0;
        file.m_bPeRequired = peRequired;
        for (int i = 0; i < count; ++i) {
            CFileLinkInfo link(0, (L"http://127.0.0.1/mirror" + std::to_wstring(i) + L"/support.bin").c_str());
            file.m_mirrorsA.m_anLinks[file.m_mirrorsA.m_nCount++] = static_cast<int>(theApp.m_fileLinks.Add(link));
        }
        return file;
    }

    SavedApp m_saved;
    testsupport::ScratchFolder m_scratch{L"qvghost-", testsupport::ScratchFolder::Place::HostTmp};
    std::wstring m_folder;
    GhostHost m_host;
    scripted::Wrapper m_engine;
    // Declared last, so it is destroyed before the host and the engine it points to, even without
    // TearDown's reset.
    std::unique_ptr<CGhostDlg> m_page;
};

TEST_F(GhostPageTest, IdleViewShowsThePanelAndButtonsInsideTheGreenFrame) {
    CGhostDlg& page = OpenPage();
    // Columns 0 and 919 and row 459 are the outermost pixels of the 920 by 460 page, so a frame
    // drawn one pixel short or clipped at the right fails here.
    EXPECT_TRUE(uitest::SameColour(uitest::ScreenPixel(page.m_hWnd, 0, 200), kGreen));
    EXPECT_TRUE(uitest::SameColour(uitest::ScreenPixel(page.m_hWnd, 919, 200), kGreen));
    EXPECT_TRUE(uitest::SameColour(uitest::ScreenPixel(page.m_hWnd, 450, 459), kGreen));
    EXPECT_TRUE(uitest::SameColour(uitest::ScreenPixel(page.m_hWnd, 30, 200), kWhite));
    EXPECT_TRUE(uitest::WaitForPixel(page.m_hWnd, 70, 300, kPanel));
    EXPECT_TRUE(uitest::WaitForPixel(page.m_hWnd, kBackup.x, kBackup.y, kGreen));
    EXPECT_TRUE(uitest::WaitForPixel(page.m_hWnd, kRestore.x, kRestore.y, kGreen));
    EXPECT_EQ(page.m_radioFormat1.SendMessage(BM_GETCHECK), BST_CHECKED);
    EXPECT_FALSE(page.m_status.IsWindowVisible());
    EXPECT_FALSE(page.m_bBusy);
    uitest::SavePng(page.m_hWnd, L"ghost_idle");
}

TEST_F(GhostPageTest, FormatClickedTwiceGivesTheFirstExtensionBackWithoutDoubling) {
    CGhostDlg& page = OpenPage();
    page.SetDefaultTarget();
    const CString first = page.m_strTarget;
    // The name is put together from the values of SetUp: prefix "Backup", system "Windows 10", and
    // "x64" to go with m_bWow64 being TRUE. The page upper-cases the whole path, folder included,
    // so the expected text is upper-cased too.
    CString expected = CString(m_folder.c_str()) + L"\\SystemBackup\\Backup_Windows 10_x64.wim";
    expected.MakeUpper();
    EXPECT_EQ(U8(first), U8(expected));
    // Setting the default path also creates its folder; the image file itself is not written at
    // this stage.
    EXPECT_TRUE(testsupport::Exists(m_folder + L"\\SystemBackup"));

    ASSERT_TRUE(Clicked(kFormat2));
    EXPECT_EQ(page.m_nFormat, 2);
    // Switching the format replaces the four characters of ".WIM" by ".ESD" and leaves the rest of
    // the path alone.
    EXPECT_EQ(U8(page.m_strTarget), U8(first.Left(first.GetLength() - 4) + L".ESD"));
    ASSERT_TRUE(Clicked(kFormat1));
    EXPECT_EQ(U8(page.m_strTarget), U8(first));
    EXPECT_EQ(U8(EditText(page.m_editTarget)), U8(first));
    // The extension is matched without case: a chosen ".wim" goes, not doubled.
    page.m_strTarget = L"D:\\Images\\mine.wim";
    ASSERT_TRUE(Clicked(kFormat2));
    EXPECT_EQ(U8(page.m_strTarget), "D:\\Images\\mine.ESD");
    uitest::SavePng(page.m_hWnd, L"ghost_format2");
}

TEST_F(GhostPageTest, ChosenTargetKeepsItsExtensionInAnyCaseAndOffSystemOrNetworkPathsAreRefused) {
    struct Case {
        const wchar_t* chosen;
        int format;
        const wchar_t* target;  // nullptr: refused, the target unchanged
    };
    // Accepting a path looks only at the extension of the current format. Under format 1
    // "mine.WiM" is kept as typed and "mine" gains ".WIM", while under format 2 "mine.wim" becomes
    // "mine.wim.ESD", unlike a click on the format button, which swaps the extension. The last
    // four rows cover the system drive in both cases, a share and a device path.
    const Case cases[] = {
        {L"D:\\Images\\mine.WiM", 1, L"D:\\Images\\mine.WiM"},
        {L"D:\\Images\\mine", 1, L"D:\\Images\\mine.WIM"},
        {L"D:\\Images\\mine.wim", 2, L"D:\\Images\\mine.wim.ESD"},
        {L"c:\\Images\\mine.wim", 1, nullptr},
        {L"C:\\mine.wim", 1, nullptr},
        {L"\\\\server\\share\\mine.wim", 1, nullptr},
        {L"\\\\?\\D:\\mine.wim", 1, nullptr},
    };
    CGhostDlg& page = OpenPage();
    for (const Case& c : cases) {
        page.SetImageFormat(c.format);
        // A known target before each click lets a refusal be told from an accepted path: after a
        // refusal this text must still be there.
        page.m_strTarget = L"E:\\BEFORE.WIM";
        ChooserScript chooser({c.chosen});
        // Must be in place before the click, because the refusal's message box is modal and runs
        // on this very thread.
        mwtest::BoxAnswerer boxes(GetCurrentThreadId());
        ASSERT_TRUE(Clicked(kChooseTarget));
        // One click, one dialog: a refused path must not open the chooser again. The assertion
        // also guards the index 0 used below.
        ASSERT_EQ(chooser.asked.size(), 1u);
        EXPECT_FALSE(chooser.asked[0].open);
        EXPECT_EQ(U8(chooser.asked[0].defExt), c.format == 2 ? "esd" : "wim");
        EXPECT_NE(chooser.asked[0].filter.Find(c.format == 2 ? L"*.esd" : L"*.wim"), -1);
        // A refused path must bring one box. For an accepted path the expected count is 0, so the
        // wait ends at once and the pumping below gives the page time to store the path.
        ASSERT_TRUE(uitest::WaitUntil([&] { return boxes.Count() == (c.target ? 0 : 1); }, 3000))
            << U8(CString(c.chosen));
        uitest::PumpFor(100);
        EXPECT_EQ(U8(page.m_strTarget), U8(CString(c.target ? c.target : L"E:\\BEFORE.WIM"))) << U8(CString(c.chosen));
    }
}

TEST_F(GhostPageTest, ImageOnTheSystemDriveIsRefusedAndRestoreWithoutAnImageStaysIdle) {
    CGhostDlg& page = OpenPage();
    {
        // Limited to this block so that the next answerer starts counting from zero.
        mwtest::BoxAnswerer boxes(GetCurrentThreadId());
        ASSERT_TRUE(Clicked(kRestore));
        EXPECT_TRUE(uitest::WaitUntil([&] { return boxes.Count() == 1; }));
    }
    EXPECT_EQ(page.m_nView, CGhostDlg::kIdleView);
    // No worker thread may exist: the missing image has to be noticed before the job is started.
    EXPECT_EQ(page.m_hPrepareThread, nullptr);
    {
        // The two answers serve two clicks: the first is refused because of the drive, in lower
        // case on purpose, and the second is taken with its spelling unchanged.
        ChooserScript chooser({L"c:\\backup\\system.wim", L"E:\\Backup\\System.WIM"});
        mwtest::BoxAnswerer boxes(GetCurrentThreadId());
        ASSERT_TRUE(Clicked(kChooseImage));
        EXPECT_TRUE(uitest::WaitUntil([&] { return boxes.Count() == 1; }));
        uitest::PumpFor(100);
        EXPECT_TRUE(page.m_strImage.IsEmpty());
        ASSERT_TRUE(Clicked(kChooseImage));
        EXPECT_TRUE(chooser.asked.back().open);
        // Still 1 from the first click, so the accepted image brought no box of its own.
        EXPECT_EQ(boxes.Count(), 1);
    }
    EXPECT_EQ(U8(page.m_strImage), "E:\\Backup\\System.WIM");
    EXPECT_EQ(page.m_editImage.m_crText, static_cast<COLORREF>(0x515151));
    uitest::SavePng(page.m_hWnd, L"ghost_image_chosen");
}

TEST_F(GhostPageTest, ACutOffSupportFileIsDeletedAndTheNextMirrorFinishesTheBackup) {
    COnlinefileinfo& support = SupportFile(2, TRUE);
    {
        std::lock_guard<std::mutex> g(scripted::Engine().lock);
        // The scripts are used in order, one for each task. 5 x 1,048,576 is 5,242,880 bytes: the
        // first download ends one byte below that and is thrown away, the second reaches it
        // exactly and is accepted.
        scripted::Engine().scripts = {scripted::Finishes(5242879), scripted::Finishes(5242880)};
    }
    CGhostDlg& page = OpenPage();
    page.m_strTarget = (m_folder + L"\\Images\\System.WIM").c_str();
    // The target is set directly, so the folder that SetDefaultTarget would have made has to be
    // created here; the marker file is expected in it later.
    CreateDirectoryW((m_folder + L"\\Images").c_str(), nullptr);
    ASSERT_TRUE(Clicked(kBackup));
    EXPECT_TRUE(page.m_bBusy);
    EXPECT_TRUE(uitest::WaitForPixel(page.m_hWnd, 70, 300, kWhite)) << "the panel hides in the busy view";
    // The restart request is the job's last visible step, so the tasks, the INI and the markers
    // can be read without further waiting.
    ASSERT_TRUE(uitest::WaitUntil([&] { return m_host.rebootRequests == 1; }, 20000));
    {
        std::lock_guard<std::mutex> g(scripted::Engine().lock);
        ASSERT_EQ(scripted::Engine().tasks.size(), 2u);
        EXPECT_NE(scripted::Engine().tasks[0].url.find(L"mirror0"), std::wstring::npos);
        EXPECT_NE(scripted::Engine().tasks[1].url.find(L"mirror1"), std::wstring::npos);
    }
    // The size of the second download: nothing of the short first file may be left in its place.
    EXPECT_EQ(GetFileSize64(support.GetLocalPath()), 5242880ULL);
    EXPECT_EQ(U8(page.StatusText()), U8(CString(L"准备完成，电脑即将重启…")));
    // The whole map is compared, so an extra key fails as well as a missing one. "Path" is stored
    // without its drive: `substr(2)` cuts the letter and the colon.
    const std::map<std::wstring, std::wstring> expected = {
        {L"Backup", L"1"},
        {L"Section", theApp.m_strTaskSection.GetString()},
        {L"Path", (m_folder.substr(2) + L"\\Images\\System.WIM")},
        {L"Action", L"Image"}};
    EXPECT_EQ(TaskValues(m_folder.c_str()), expected);
    // The marker sits beside the image and takes its name, with the extension replaced.
    EXPECT_TRUE(testsupport::FileExists(m_folder + L"\\Images\\System.qvbak"));
    EXPECT_TRUE(testsupport::FileExists(L"C:\\QuorvanPE.tag"));
    uitest::SavePng(page.m_hWnd, L"ghost_busy_done");
}

TEST_F(GhostPageTest, ASupportFileFailingOnEveryMirrorStopsOnlyWhenThePeNeedsIt) {
    for (const BOOL peRequired : {TRUE, FALSE}) {
        // Each round starts afresh: engine record, restart count and link list are cleared before
        // SupportFile stores new indexes into that list.
        scripted::Reset();
        m_host.rebootRequests = 0;
        theApp.m_fileLinks.RemoveAll();
        SupportFile(2, peRequired);
        {
            std::lock_guard<std::mutex> g(scripted::Engine().lock);
            // No script list is set, so the fallback answers for both mirrors and both downloads
            // fail.
            scripted::Engine().fallback = scripted::Fails(2);
        }
        CGhostDlg& page = OpenPage();
        page.m_strTarget = (m_folder + L"\\System.WIM").c_str();
        mwtest::BoxAnswerer boxes(GetCurrentThreadId());
        ASSERT_TRUE(Clicked(kBackup));
        if (peRequired) {
            ASSERT_TRUE(uitest::WaitUntil([&] { return boxes.Count() == 1; }, 20000));
            EXPECT_TRUE(uitest::WaitUntil([&] { return page.m_nView == CGhostDlg::kIdleView; }));
            EXPECT_FALSE(page.m_bBusy);
            EXPECT_EQ(page.State(), 0);
            EXPECT_TRUE(uitest::WaitForPixel(page.m_hWnd, kBackup.x, kBackup.y, kGreen));
            // Time for a late restart request to arrive; without it the zero below would prove
            // little.
            uitest::PumpFor(300);
            EXPECT_EQ(m_host.rebootRequests, 0);
            uitest::SavePng(page.m_hWnd, L"ghost_required_failed");
        } else {
            ASSERT_TRUE(uitest::WaitUntil([&] { return m_host.rebootRequests == 1; }, 20000));
            // A file the PE can do without fails silently: no box, and the job still reaches the
            // restart request.
            EXPECT_EQ(boxes.Count(), 0);
        }
        // Held to the end of the round and let go before the next one resets the engine.
        std::lock_guard<std::mutex> g(scripted::Engine().lock);
        EXPECT_EQ(scripted::Engine().tasks.size(), 2u) << "each mirror once";
        EXPECT_EQ(scripted::Engine().Alive(), 0);
    }
}

TEST_F(GhostPageTest, AnEngineThatCannotStartEndsTheJobWithANoticeAndTheIdleView) {
    SupportFile(1, TRUE);
    // SavedApp does not cover these two members, so they are kept here and put back at the end of
    // the test.
    const CString workDir = theApp.m_strWorkDir;
    DownWrapper* const wrapper = theApp.m_pDownWrapper;
    // An empty work folder: no engine to load.
    theApp.m_strWorkDir = m_folder.c_str();
    theApp.m_pDownWrapper = nullptr;
    // Signalled by hand, so that a wait for the program's resources cannot hold up the job in this
    // test.
    SetEvent(theApp.m_hResourcesReady);
    CGhostDlg& page = OpenPage();
    // OpenPage has just put the scripted engine in. Setting null again makes the page look for an
    // engine itself, and the work folder has none.
    page.m_download.m_pEngine = nullptr;
    page.m_strTarget = (m_folder + L"\\System.WIM").c_str();
    {
        mwtest::BoxAnswerer boxes(GetCurrentThreadId());
        ASSERT_TRUE(Clicked(kBackup));
        EXPECT_TRUE(uitest::WaitUntil([&] { return boxes.Count() == 1; }, 20000));
        // Waited for separately, because the view may change only after the notice has been
        // answered.
        EXPECT_TRUE(uitest::WaitUntil([&] { return page.m_nView == CGhostDlg::kIdleView; }));
    }
    EXPECT_EQ(page.State(), 0);
    EXPECT_FALSE(page.m_bBusy);
    EXPECT_EQ(m_host.rebootRequests, 0);
    theApp.m_strWorkDir = workDir;
    theApp.m_pDownWrapper = wrapper;
}

TEST_F(GhostPageTest, APictureFillsThePicturePage) {
    CManualDlg page;
    ASSERT_TRUE(AfxCreateChildPage(page, CManualDlg::IDD, &m_host));
    AfxPlaceChildPage(page, CRect(0, 0, 920, 460));
    page.ShowWindow(SW_SHOW);
    uitest::PumpFor(200);
    EXPECT_TRUE(uitest::WaitForPixel(page.m_hWnd, 10, 10, kGreen));
    EXPECT_TRUE(uitest::WaitForPixel(page.m_hWnd, 10, 100, kWhite));
    uitest::SavePng(page.m_hWnd, L"manual_picture");
    // The window is destroyed here, while its C++ object on the stack and its parent are both
    // still alive.
    page.DestroyWindow();
}

// --- in the main window ------------------------------------------------------------

class GhostInMainWindowTest : public mwtest::MainWindowTest {
protected:
    void SetUp() override {
        mwtest::MainWindowTest::SetUp();
        m_saved.Take();
        m_workDir = theApp.m_strWorkDir;
        // The order matters: the machine must run before the variable names its model, and Refresh
        // must come after both, or the disk list would describe another machine.
        m_machine = TestMachine::FromFixture(L"boot-mbr-desktop");
        ASSERT_TRUE(m_machine->Start());
        m_machineVariable.reset(new ScopedVariable(L"QUORVAN_MACHINE", m_machine->ModelPath()));
        theApp.m_pDiskManager->Refresh();
        // Reset first, so that a fixture without a C: partition fails the assertion below instead
        // of using an old row number.
        theApp.m_nSystemRow = -1;
        for (INT_PTR i = 0; i < theApp.m_pDiskManager->m_arrTotalPartition.GetSize(); ++i)
            if (theApp.m_pDiskManager->m_arrTotalPartition[i].drive_letter.CompareNoCase(L"C:") == 0)
                theApp.m_nSystemRow = static_cast<int>(i);
        ASSERT_GE(theApp.m_nSystemRow, 0);
        theApp.m_strWorkDir = m_work.Path().c_str();
        theApp.m_strSystemDrive = L"C:";
        // On D:, because the default target is built below the data folder and an image on the
        // system drive is refused.
        theApp.m_strDataDir = L"D:\\QuorvanData";
        theApp.m_strBackupPrefix = L"Backup";
        theApp.m_strSystemOs = L"Windows 10";
        theApp.m_bWow64 = TRUE;
        theApp.m_fixedEntry1 = COnlinefileinfo();
        CreateDirectoryW(L"D:\\QuorvanData", nullptr);
        PresentPePackage(L"D:\\QuorvanData");
        theApp.m_bRebootOnExit = 0;
        scripted::Reset();
    }
    void TearDown() override {
        // Never a real restart when the application object goes.
        theApp.m_bRebootOnExit = 0;
        CloseWindow();
        // Temporary letters are given back while the machine still runs; after that the variable
        // goes, and the machine last.
        theApp.m_pDiskManager->UnmountTempLetters();
        SetFileAttributesW(L"C:\\QuorvanPE.tag", FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(L"C:\\QuorvanPE.tag");
        theApp.m_fileLinks.RemoveAll();
        m_machineVariable.reset();
        m_machine.reset();
        theApp.m_strWorkDir = m_workDir;
        m_saved.Restore();
        mwtest::MainWindowTest::TearDown();
    }
    // Opens the page through the tile's command, as the window itself does. The reference belongs
    // to the window, so it must not be used once a new window has been opened.
    CGhostDlg& OpenGhostPage(CQuorvanDlg& dlg) {
        Command(CQuorvanDlg::kGhostTile);
        CGhostDlg& page = *dlg.m_pGhostDlg;
        EXPECT_EQ(dlg.m_pCurrentPage, &page);
        EXPECT_TRUE(page.IsWindowVisible());
        page.m_download.m_pEngine = &m_engine;
        uitest::PumpFor(200);
        return page;
    }
    bool Clicked(CGhostDlg& page, POINT p) {
        const bool ok = uitest::MoveMouseToClient(page.m_hWnd, p.x, p.y) && uitest::Click();
        uitest::PumpFor(150);
        return ok;
    }
    std::wstring Volume(const std::wstring& relative) const { return *m_machine / (L"volumes\\" + relative); }

    SavedApp m_saved;
    CString m_workDir;
    BootWorkFolder m_work;
    std::unique_ptr<TestMachine> m_machine;
    std::unique_ptr<ScopedVariable> m_machineVariable;
    scripted::Wrapper m_engine;
};

TEST_F(GhostInMainWindowTest, BackupAndRestoreWriteBootEntriesMarkersAndTheirTaskThenAskForTheRestart) {
    struct Case {
        int mode;
        std::map<std::wstring, std::wstring> keys;  // beside Section, Path and Action
    };
    // Mode 1 is the backup and mode 2 the restore. A restore task carries a "Target" key that a
    // backup task does not have.
    const Case cases[] = {
        {1, {{L"Backup", L"1"}}},
        {2, {{L"Restore", L"1"}, {L"Target", L"System"}}},
    };
    for (const Case& c : cases) {
        CQuorvanDlg& dlg = OpenWindow();
        CGhostDlg& page = OpenGhostPage(dlg);
        dlg.SendMessage(UM_GHOST_DEFAULT_PATH);
        const std::wstring target = L"D:\\QUORVANDATA\\SYSTEMBACKUP\\BACKUP_WINDOWS 10_X64.WIM";
        EXPECT_EQ(U8(page.m_strTarget), U8(CString(target.c_str())));
        std::wstring path = target;
        if (c.mode == 2) {
            // For a restore the task's path is the chosen image, and the default target still
            // shown on the page must not get into it.
            ChooserScript chooser({L"D:\\Images\\Old.wim"});
            ASSERT_TRUE(Clicked(page, kChooseImage));
            path = L"D:\\Images\\Old.wim";
            ASSERT_TRUE(Clicked(page, kRestore));
        } else {
            ASSERT_TRUE(Clicked(page, kBackup));
        }
        // In the real window the request ends up as this flag, which stands in for the count that
        // the recording host keeps.
        ASSERT_TRUE(uitest::WaitUntil([&] { return theApp.m_bRebootOnExit == 1; }, 30000));
        uitest::SavePng(dlg.m_hWnd, c.mode == 1 ? L"ghost_backup_main_window" : L"ghost_restore_main_window");

        std::map<std::wstring, std::wstring> expected = c.keys;
        expected[L"Section"] = theApp.m_strTaskSection.GetString();
        // "D:\Images\Old.wim" is expected as "\Images\Old.wim".
        expected[L"Path"] = path.substr(2);
        expected[L"Action"] = L"Image";
        EXPECT_EQ(TaskValues(L"D:\\QuorvanData"), expected);
        const DWORD attributes = GetFileAttributesW((L"D:\\QuorvanData\\" + std::wstring(theApp.m_strTaskFileName.GetString())).c_str());
        EXPECT_TRUE(attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_HIDDEN));
        EXPECT_TRUE(testsupport::FileExists(L"C:\\QuorvanPE.tag"));
        EXPECT_EQ(testsupport::FileExists(L"D:\\QUORVANDATA\\SYSTEMBACKUP\\BACKUP_WINDOWS 10_X64.qvbak"), c.mode == 1);
        // Cleared before the window closes, so that ending this round cannot lead on to a restart.
        theApp.m_bRebootOnExit = 0;
        CloseWindow();

        // As after the restart: the firmware follows the store.
        theApp.m_pDiskManager->UnmountTempLetters();
        m_machineVariable.reset();
        m_machine->Stop();
        // Read after Stop, so the verdict rests on the stored machine state and not on what the
        // program believes it wrote.
        simmachine::Machine machine = m_machine->Read();
        bootstore::BootVerdict verdict = bootstore::WhatMachineBoots(machine, 0);
        EXPECT_EQ(verdict.kind, bootstore::BootVerdict::PeImage) << U8(CString(verdict.reason.c_str()));
        EXPECT_EQ(verdict.imagePath, Volume(L"d\\QuorvanData\\QuorvanPE.wim"));
        ASSERT_TRUE(m_machine->Start());
        m_machineVariable.reset(new ScopedVariable(L"QUORVAN_MACHINE", m_machine->ModelPath()));
        theApp.m_pDiskManager->Refresh();
        // Removes the backup round's marker; the restore round then shows truly that it writes
        // none.
        DeleteFileW(L"D:\\QUORVANDATA\\SYSTEMBACKUP\\BACKUP_WINDOWS 10_X64.qvbak");
    }
}

TEST_F(GhostInMainWindowTest, LeavingTheBusyPageIsRefusedAndCloseAsksThenStopsTheDownload) {
    COnlinefileinfo& support = theApp.m_fixedEntry1;
    support.m_strId = L"pe_support";
    support.m_strTitle = L"PE 支持文件";
    support.m_strFileName = L"support.bin";
    support.m_bPeRequired = TRUE;
    CFileLinkInfo link(0, L"http://127.0.0.1/slow/support.bin");
    support.m_mirrorsA.m_anLinks[support.m_mirrorsA.m_nCount++] = static_cast<int>(theApp.m_fileLinks.Add(link));
    {
        std::lock_guard<std::mutex> g(scripted::Engine().lock);
        // The fallback serves the single task, which must still be downloading during every
        // attempt to leave below.
        scripted::Engine().fallback.polls = scripted::Downloading(1, 500000);
        scripted::Engine().fallback.finishBytes = 100000000;
    }
    CQuorvanDlg& dlg = OpenWindow();
    CGhostDlg& page = OpenGhostPage(dlg);
    page.m_strTarget = L"D:\\QuorvanData\\System.WIM";
    ASSERT_TRUE(Clicked(page, kBackup));
    // Waits until the status names the file, so that the attempts to leave meet a running download
    // and not just its preparation.
    ASSERT_TRUE(uitest::WaitUntil([&] { return page.StatusText().Find(L"pe_support：") >= 0; }, 10000))
        << U8(page.StatusText());
    EXPECT_EQ(page.State(), 1);
    uitest::SavePng(dlg.m_hWnd, L"ghost_downloading");
    {
        mwtest::BoxAnswerer boxes(GetCurrentThreadId());
        // SendMessage returns only after the window has dealt with the request, so the page check
        // that follows needs no wait.
        dlg.SendMessage(UM_GO_HOME);
        EXPECT_TRUE(uitest::WaitUntil([&] { return boxes.Count() == 1; }));
    }
    EXPECT_EQ(dlg.m_pCurrentPage, &page);
    EXPECT_TRUE(page.IsWindowVisible());
    {
        // Answering with the second button declines the close, and the job must go on as if
        // nothing had been asked.
        mwtest::BoxAnswerer no(GetCurrentThreadId(), CMyMessageBox::IDC_SECOND_BUTTON);
        Command(10101);  // the title bar's close button
        EXPECT_EQ(no.Count(), 1);
    }
    EXPECT_EQ(page.State(), 1);
    {
        mwtest::BoxAnswerer yes(GetCurrentThreadId(), CMyMessageBox::IDC_FIRST_BUTTON);
        Command(10101);
        EXPECT_EQ(yes.Count(), 1);
    }
    // Read without waiting: once the close is confirmed, the job must have ended before Command
    // returns.
    EXPECT_EQ(page.State(), 0);
    std::lock_guard<std::mutex> g(scripted::Engine().lock);
    ASSERT_EQ(scripted::Engine().tasks.size(), 1u);
    EXPECT_TRUE(scripted::Engine().tasks[0].deleted);
    // At least one stop, since stopping the same task more than once is allowed; what counts is
    // that it was stopped and deleted.
    EXPECT_GE(scripted::Engine().tasks[0].stops, 1);
}

}  // namespace
