// The download page as a user sees it: in a host that records what it sends
// the main window, with the real engine against the loopback server (a 404,
// cut-off and wrong files, a stall, pause and resume, Back), the download
// list as the choice makes it, and in the real main window (home and close
// while paused, a re-run of the environment check).
#include <windows.h>

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "MainWindowTestSupport.h"
#include "UiTestSupport.h"
#include "catalog/DownWrapper.h"
#include "catalog/StoragePaths.h"
#include "core/FileHelpers.h"
#include "core/Md5Digest.h"
#include "core/QuorvanApp.h"
#include "framework/ChildPage.h"
#include "tests/catalog/ScriptedEngine.h"
#include "tests/dlengine/DlServerProcess.h"
#include "tests/support/TestFiles.h"
#include "wizard/OsDownloadDlg.h"
#include "wizard/OsinfoDlg.h"

namespace {

const COLORREF kGreen = RGB(0x17, 0xAD, 0x65);
const COLORREF kDisabledGrey = RGB(0xC8, 0xC8, 0xC8);
// Client coordinates of the page. OpenPage places it at the origin of the 920 by 460 host, so a
// layout change in the page must be carried over here, or the clicks and pixel checks land on
// something else.
const POINT kNextCentre = {800, 400};
const POINT kBackCentre = {840, 143};
const POINT kPauseCentre = {851, 196};
const POINT kProgressNearEnd = {845, 225};

// The loopback server's files: byte i is P[i % 65521].
std::string Pattern(size_t size) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) {
        const size_t j = i % 65521;
        // For j = 100 this is 13100 + (10000 >> 7 = 78) = 13178, and the low byte is 122. The
        // largest j is 65520, whose square 4292870400 still fits in 32 unsigned bits, so the
        // result does not depend on the width of size_t.
        bytes[i] = static_cast<char>((j * 131 + ((j * j) >> 7)) & 0xFF);
    }
    return bytes;
}

// Digest of the first `size` pattern bytes, in upper case, used both as the image's expected
// digest and to check the finished file. The digest object gets only a pointer to the bytes, so
// the string must live until ComputeDigest returns.
CString PatternMd5(size_t size) {
    const std::string bytes = Pattern(size);
    CMd5Digest md5;
    md5.m_nInputKind = CMd5Digest::InputBuffer;
    md5.m_pBuffer = reinterpret_cast<const BYTE*>(bytes.data());
    md5.m_nBufferLen = static_cast<int>(bytes.size());
    CString digest = md5.ComputeDigest();
    digest.MakeUpper();
    return digest;
}

// The page's parent: what the page sends the main window.
class PageHost : public uitest::TestHost {
public:
    PageHost() : uitest::TestHost(RGB(255, 255, 255)) {}
    std::mutex lock;
    std::vector<std::pair<UINT, WPARAM>> messages;
    // Counts recorded messages under the lock. The wParam to pass is the recorded value, not the
    // one that was sent: Navigation(page, forward) for UM_NAVIGATE and 0 for the other messages.
    int Count(UINT message, WPARAM wParam) {
        std::lock_guard<std::mutex> g(lock);
        int n = 0;
        for (auto& m : messages)
            n += m.first == message && m.second == wParam;
        return n;
    }

protected:
    // Swallows the four messages the page sends to its main window, so no navigation or deployment
    // really happens, and leaves the rest to the plain host.
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == UM_NAVIGATE || message == UM_START_DEPLOY || message == UM_GO_HOME ||
            message == UM_REPORT_EVENT) {
            if (message == UM_REPORT_EVENT) {
                // The sender hands over a heap object in lParam, so the receiver has to free it.
                // These reports are not recorded, and Count finds none of them.
                delete reinterpret_cast<tagReportEventItem*>(lParam);
            } else {
                std::lock_guard<std::mutex> g(lock);
                // Page and direction are packed into one number so that a single comparison checks
                // both: page 136 forward is 136 * 2 + 1 = 273, and page 136 back is 272.
                messages.push_back({message, message == UM_NAVIGATE ? (wParam << 1 | (lParam & 1)) : 0});
            }
            return 0;
        }
        return uitest::TestHost::WindowProc(message, wParam, lParam);
    }
};

// UM_NAVIGATE as PageHost records it.
WPARAM Navigation(WPARAM page, int forward) {
    // Must pack exactly as PageHost::WindowProc does. If the two differ, checks that expect a
    // message fail, and checks that expect none pass without proving anything.
    return page << 1 | static_cast<WPARAM>(forward);
}

// Fixture for the page in a recording host. The usual order in a test is StartServer,
// UseRealEngine, ChooseImage, OpenPage, StartDownload; the engine and the image must be in theApp
// before the run begins, and StartDownload needs the page that OpenPage made.
class DownloadPageTest : public uitest::UiTest {
protected:
    void SetUp() override {
        uitest::UiTest::SetUp();
        mwtest::UseProgramSkin();
        m_folder = m_scratch.Path();
        // theApp and the download folder are globals that outlive a test, so the values the page
        // depends on are set afresh here, and files go to a scratch folder.
        theApp.m_strDataDir = m_folder.c_str();
        g_strDownloadFolder = m_folder.c_str();
        theApp.m_bCatalogLoaded = FALSE;
        // High enough that the slow transfers in these tests are not taken for dead ones. The
        // stall test lowers this limit to 3 to make the watchdog act soon.
        theApp.m_nZeroSpeedLimit = 20;
        theApp.m_nLowSpeedLimit = 20;
        theApp.m_nLowSpeedBytes = 1024;
        theApp.m_nChosenOs = 0;
        theApp.m_nChosenTab = 2;
        // With no PE index and no ids in the fixed entries, nothing is added beside the chosen
        // image, so the mirror tests deal with one file.
        theApp.m_nPeIndex = -1;
        theApp.m_fixedEntry2.m_strId.Empty();
        theApp.m_fixedEntry3.m_strId.Empty();
        theApp.m_fixedEntry4.m_strId.Empty();
        SetEvent(theApp.m_hResourcesReady);
        ASSERT_TRUE(m_host.Open(920, 460));
        ::SetWindowPos(m_host.m_hWnd, nullptr, 340, uitest::TestHost::kTop, 0, 0,
                       SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        // The host is both the page's parent and the application's main window, so messages reach
        // the recorder whichever of the two the page addresses.
        theApp.m_pMainWnd = &m_host;
    }
    void TearDown() override {
        if (m_page) {
            // The order matters. The download is stopped first so that the prepare thread can end;
            // the thread holds a bare pointer to the page, so it is waited for before the page is
            // freed, and the engine wrapper goes after the page that uses it.
            m_page->StopDownload();
            if (m_page->m_hPrepareThread) {
                WaitForSingleObject(m_page->m_hPrepareThread, 10000);
                CloseHandle(m_page->m_hPrepareThread);
            }
        }
        m_page.reset();
        if (theApp.m_pDownWrapper) {
            delete theApp.m_pDownWrapper;
            theApp.m_pDownWrapper = nullptr;
        }
        theApp.m_pMainWnd = nullptr;
        if (m_host.m_hWnd)
            m_host.DestroyWindow();
        theApp.m_osEntries.RemoveAll();
        theApp.m_fileLinks.RemoveAll();
        g_strDownloadFolder.Empty();
        uitest::ParkMouse();
        uitest::UiTest::TearDown();
    }

    bool StartServer() {
        const std::string problem = m_server.Start();
        EXPECT_EQ(problem, "");
        return problem.empty();
    }
    void UseRealEngine() {
        // theApp holds the wrapper as a bare pointer, and TearDown deletes it. The init entry is
        // checked for null before the call, so a library that did not load shows up as a failed
        // assertion and not as a crash.
        theApp.m_pDownWrapper = new DownWrapper(testsupport::WinePath(DLENGINE_DLL_PATH).c_str());
        ASSERT_TRUE(theApp.m_pDownWrapper->m_pfnInit);
        ASSERT_NE(theApp.m_pDownWrapper->m_pfnInit(), 0);
    }
    // The chosen image, fetched from `paths` on the loopback server in order.
    COnlinefileinfo& ChooseImage(const std::vector<std::wstring>& paths, size_t size) {
        COnlinefileinfo image;
        image.m_strId = L"win10";
        image.m_strTitle = L"Windows 10 专业版";
        image.m_strFileName = L"win10.iso";
        image.m_nVerify = 2;
        // The expected digest belongs to `size`, whatever the mirrors serve. A path that delivers
        // another length of the pattern therefore gives a file with the wrong digest.
        image.m_strMd5List = PatternMd5(size);
        // 2 MiB is 2097152 bytes: a file of 1500000 bytes is refused for its size, while one of
        // 2500000 passes this limit and has to be caught by its digest.
        image.m_nMinSizeMb = 2;
        image.m_bRequired = TRUE;
        for (const std::wstring& path : paths) {
            CFileLinkInfo link(0, m_server.Url(path).c_str());
            // The image stores indexes into theApp.m_fileLinks, not the links themselves. Two
            // paths added to an empty list give indexes 0 and 1 and a count of 2, in the order the
            // mirrors are to be tried.
            image.m_mirrorsA.m_anLinks[image.m_mirrorsA.m_nCount++] = static_cast<int>(theApp.m_fileLinks.Add(link));
        }
        theApp.m_osEntries.Add(image);
        // Refers to the stored copy, not to the local image, so tests can watch its state change.
        // Adding another entry may move the array and leave the reference dangling.
        return theApp.m_osEntries[theApp.m_osEntries.GetSize() - 1];
    }
    COsDownloadDlg& OpenPage(DWORD pollMs = 100) {
        m_page.reset(new COsDownloadDlg(nullptr, pollMs));
        EXPECT_TRUE(AfxCreateChildPage(*m_page, COsDownloadDlg::IDD, &m_host));
        AfxPlaceChildPage(*m_page, CRect(0, 0, 920, 460));
        m_page->ShowWindow(SW_SHOW);
        uitest::PumpFor(200);
        return *m_page;
    }
    void StartDownload() {
        // Runs the preparation on its own thread, as bare pointers to the page allow. The handle
        // is kept in the page so that TearDown can wait for the thread and close it.
        m_page->m_hPrepareThread = CreateThread(nullptr, 0, COsDownloadDlg::PrepareThread, m_page.get(), 0, nullptr);
    }
    // The tests see state 1 while a download runs, 2 while it is paused, and 0 once it has
    // finished or been stopped. As 0 has both meanings, a successful end is recognised by the text
    // of the state line instead.
    bool WaitForState(int state, DWORD ms = 30000) {
        return uitest::WaitUntil([&] { return m_page->State() == state; }, ms);
    }
    bool WaitForLine(int line, const CString& text, DWORD ms = 30000) {
        return uitest::WaitUntil([&] { return m_page->LineText(line) == text; }, ms);
    }
    bool Clicked(POINT p) { return uitest::MoveMouseToClient(m_page->m_hWnd, p.x, p.y) && uitest::Click(); }
    std::wstring Local(const wchar_t* name) { return m_folder + L"\\" + name; }
    int RequestsFor(const std::string& path) {
        int n = 0;
        // The log line must begin with this text, and the blank after the path keeps a longer path
        // from matching. The query is not part of the logged path: a mirror with "?stall=100000"
        // and one without it count as the same path.
        for (const std::string& line : m_server.RequestLog())
            n += line.find("path=" + path + " ") == 0;
        return n;
    }

    testsupport::ScratchFolder m_scratch;
    std::wstring m_folder;
    dltest::DlServerProcess m_server;
    PageHost m_host;
    std::unique_ptr<COsDownloadDlg> m_page;
};

TEST_F(DownloadPageTest, ShowsTheBannerStatusRowAndADisabledNextBeforeARun) {
    COsDownloadDlg& page = OpenPage();
    EXPECT_EQ(page.LineText(COsDownloadDlg::kFileLine), CString(L"正在搜集信息..."));
    EXPECT_EQ(page.LineText(COsDownloadDlg::kFolderLine), CString(m_folder.c_str()));
    EXPECT_EQ(page.LineText(3), CString(L"速度:"));
    EXPECT_FALSE(page.m_btnNext.IsWindowEnabled());
    EXPECT_EQ(page.m_btnAutoContinue.SendMessage(BM_GETCHECK), BST_CHECKED);
    // Being disabled is checked twice, as the window's state and as the colour on the screen,
    // because a custom-drawn button could have one without the other.
    EXPECT_TRUE(uitest::WaitForPixel(page.m_hWnd, kNextCentre.x, kNextCentre.y, kDisabledGrey));
    // The status frame and the side panel.
    EXPECT_TRUE(uitest::SameColour(uitest::ScreenPixel(page.m_hWnd, 500, 284), kGreen));
    EXPECT_TRUE(uitest::SameColour(uitest::ScreenPixel(page.m_hWnd, 100, 400), RGB(0x32, 0x3E, 0x4C)));
    uitest::SavePng(page.m_hWnd, L"idle");
}

TEST_F(DownloadPageTest, A404MirrorGivesWayToAGoodOneAndNextAsksWithItsCountdown) {
    ASSERT_TRUE(StartServer());
    UseRealEngine();
    const size_t size = 3000000;
    COnlinefileinfo& image = ChooseImage({L"/status/404", L"/data/3000000/win10.iso"}, size);
    COsDownloadDlg& page = OpenPage();
    // The countdown question: left unanswered, it answers yes by itself after ten seconds.
    mwtest::BoxAnswerer watcher(GetCurrentThreadId(), 0);
    StartDownload();
    // The limit has to cover the failed mirror, the whole download and the ten seconds of the
    // unanswered countdown.
    ASSERT_TRUE(uitest::WaitUntil([&] { return m_host.Count(UM_START_DEPLOY, 0) == 1; }, 40000));
    EXPECT_EQ(watcher.Count(), 1);
    EXPECT_EQ(m_host.Count(UM_NAVIGATE, Navigation(136, 1)), 1);
    EXPECT_EQ(page.State(), 0);
    EXPECT_TRUE(page.m_btnNext.IsWindowEnabled());
    EXPECT_EQ(image.m_nState, 3);
    EXPECT_EQ(FileMd5(image.GetLocalPath()), PatternMd5(size));
    // One request only: a mirror that answers 404 is given up at once and not tried again.
    EXPECT_EQ(RequestsFor("/status/404"), 1);
    EXPECT_EQ(page.LineText(COsDownloadDlg::kStateLine), CString(L"已完成"));
    EXPECT_TRUE(uitest::WaitForPixel(page.m_hWnd, kNextCentre.x, kNextCentre.y, kGreen));
    EXPECT_TRUE(uitest::WaitForPixel(page.m_hWnd, kProgressNearEnd.x, kProgressNearEnd.y, kGreen));
    uitest::SavePng(page.m_hWnd, L"finished");
}

TEST_F(DownloadPageTest, CutOffAndWrongFilesAreDeletedAndTheNextMirrorServesTheRightOne) {
    ASSERT_TRUE(StartServer());
    UseRealEngine();
    const size_t size = 3000000;
    // Complete as far as the server says, but below the 2 MiB minimum; then
    // above it with the wrong digest; then the right file.
    COnlinefileinfo& image = ChooseImage({L"/data/1500000/win10.iso", L"/data/2500000/win10.iso",
                                          L"/data/3000000/win10.iso"},
                                         size);
    COsDownloadDlg& page = OpenPage();
    // With automatic continuation off, the finished run stays on this page, which the zero count
    // of UM_START_DEPLOY below confirms. It also spares the test the countdown.
    page.m_btnAutoContinue.SendMessage(BM_SETCHECK, BST_UNCHECKED);
    StartDownload();
    ASSERT_TRUE(WaitForLine(COsDownloadDlg::kStateLine, L"已完成", 40000));
    EXPECT_EQ(RequestsFor("/data/1500000/win10.iso"), 1);
    EXPECT_EQ(RequestsFor("/data/2500000/win10.iso"), 1);
    EXPECT_EQ(FileMd5(image.GetLocalPath()), PatternMd5(size));
    // Nothing of the rejected files is left beside it.
    EXPECT_FALSE(testsupport::Exists(Local(L"win10.iso.part")));
    EXPECT_EQ(m_host.Count(UM_START_DEPLOY, 0), 0);
    EXPECT_TRUE(page.m_btnNext.IsWindowEnabled());
}

TEST_F(DownloadPageTest, AStalledMirrorIsCaughtByTheWatchdogAndTheNextFinishes) {
    ASSERT_TRUE(StartServer());
    UseRealEngine();
    // Lowered before the run starts, so that the stalled mirror is dropped well within the 40
    // seconds allowed below.
    theApp.m_nZeroSpeedLimit = 3;
    const size_t size = 3000000;
    COnlinefileinfo& image = ChooseImage({L"/data/3000000/win10.iso?stall=100000", L"/data/3000000/win10.iso"}, size);
    COsDownloadDlg& page = OpenPage();
    page.m_btnAutoContinue.SendMessage(BM_SETCHECK, BST_UNCHECKED);
    StartDownload();
    ASSERT_TRUE(WaitForLine(COsDownloadDlg::kStateLine, L"已完成", 40000));
    EXPECT_EQ(FileMd5(image.GetLocalPath()), PatternMd5(size));
    // Both mirrors share one path and differ only in the query, so the stalled request and the
    // good one add up to 2.
    EXPECT_EQ(RequestsFor("/data/3000000/win10.iso"), 2);
}

TEST_F(DownloadPageTest, PauseKeepsThePartialFileAndResumeFinishesItWithTheRightDigest) {
    ASSERT_TRUE(StartServer());
    UseRealEngine();
    const size_t size = 4000000;
    COnlinefileinfo& image = ChooseImage({L"/data/4000000/win10.iso?rate=800000"}, size);
    COsDownloadDlg& page = OpenPage();
    page.m_btnAutoContinue.SendMessage(BM_SETCHECK, BST_UNCHECKED);
    StartDownload();
    const std::wstring part = Local(L"win10.iso.part");
    // Pausing after 800000 of 4000000 bytes makes sure there is a partial file worth keeping and a
    // good part still to fetch.
    ASSERT_TRUE(uitest::WaitUntil([&] { return GetFileSize64(part.c_str()) > 800000; }, 20000));
    ASSERT_TRUE(Clicked(kPauseCentre));
    ASSERT_TRUE(WaitForState(2, 5000));
    EXPECT_TRUE(WaitForLine(COsDownloadDlg::kStateLine, L"已暂停", 5000));
    // The size is taken only after the page reports the pause. If it is unchanged 600 ms later,
    // the engine has really stopped writing, and not just the display.
    const ULONGLONG paused = GetFileSize64(part.c_str());
    uitest::PumpFor(600);
    EXPECT_EQ(GetFileSize64(part.c_str()), paused);
    EXPECT_GT(paused, 0u);
    EXPECT_LT(paused, size);
    uitest::ParkMouse();
    uitest::PumpFor(200);
    uitest::SavePng(page.m_hWnd, L"paused");

    // The same button resumes, so the second click must wait until the page is in state 2.
    ASSERT_TRUE(Clicked(kPauseCentre));
    ASSERT_TRUE(WaitForState(1, 5000));
    ASSERT_TRUE(WaitForLine(COsDownloadDlg::kStateLine, L"已完成", 30000));
    EXPECT_EQ(FileMd5(image.GetLocalPath()), PatternMd5(size));
    // The rest came as a range, not the whole file again.
    bool ranged = false;
    for (const std::string& line : m_server.RequestLog())
        ranged = ranged || line.find("range=bytes=") != std::string::npos;
    // The right digest alone would also come from fetching everything again; a range request in
    // the log shows that the partial file was continued.
    EXPECT_TRUE(ranged);
}

TEST_F(DownloadPageTest, BackWhileRunningAsksNoKeepsTheDownloadYesStopsItAndGoesBack) {
    ASSERT_TRUE(StartServer());
    UseRealEngine();
    // Large and slowed down, so that the download is still running when both questions have been
    // answered.
    ChooseImage({L"/data/8000000/win10.iso?rate=400000"}, 8000000);
    COsDownloadDlg& page = OpenPage();
    StartDownload();
    const std::wstring part = Local(L"win10.iso.part");
    ASSERT_TRUE(uitest::WaitUntil([&] { return GetFileSize64(part.c_str()) > 0; }, 20000));
    uitest::SavePng(page.m_hWnd, L"running");
    {
        // Each answerer lives in its own block, so the one that says no is gone before the one
        // that says yes is made.
        mwtest::BoxAnswerer no(GetCurrentThreadId(), CMyMessageBox::IDC_SECOND_BUTTON);
        ASSERT_TRUE(Clicked(kBackCentre));
        ASSERT_TRUE(uitest::WaitUntil([&] { return no.Count() == 1; }, 5000));
        // Gives a navigation sent by mistake time to arrive before the check that there was none.
        uitest::PumpFor(300);
    }
    EXPECT_EQ(page.State(), 1);
    EXPECT_EQ(m_host.Count(UM_NAVIGATE, Navigation(136, 0)), 0);
    {
        mwtest::BoxAnswerer yes(GetCurrentThreadId(), CMyMessageBox::IDC_FIRST_BUTTON);
        ASSERT_TRUE(Clicked(kBackCentre));
        ASSERT_TRUE(uitest::WaitUntil([&] { return m_host.Count(UM_NAVIGATE, Navigation(136, 0)) == 1; }, 5000));
    }
    EXPECT_EQ(page.State(), 0);
    // The task is deleted with its partial file.
    EXPECT_TRUE(uitest::WaitUntil([&] { return !testsupport::Exists(part); }, 5000));
}

TEST_F(DownloadPageTest, FilesAlreadyPresentLeaveNothingToFetchAndNextOpensAtOnce) {
    // A verified image and a copy that passes its (absent) check: no engine needed.
    COnlinefileinfo verified;
    verified.m_strId = L"done";
    verified.m_nState = 3;
    theApp.m_osEntries.Add(verified);
    COsDownloadDlg& page = OpenPage();
    // The question comes up even though nothing was fetched. It is declined here, so no deployment
    // message may follow.
    mwtest::BoxAnswerer no(GetCurrentThreadId(), CMyMessageBox::IDC_SECOND_BUTTON);
    StartDownload();
    ASSERT_TRUE(uitest::WaitUntil([&] { return no.Count() == 1; }, 10000));
    EXPECT_EQ(page.m_download.TaskCount(), 0);
    EXPECT_TRUE(page.m_btnNext.IsWindowEnabled());
    EXPECT_EQ(m_host.Count(UM_START_DEPLOY, 0), 0);
    // No engine was put into theApp for this test, so the run must finish without ever asking for
    // one.
    EXPECT_EQ(page.m_download.m_pEngine, nullptr);
    EXPECT_TRUE(uitest::WaitForPixel(page.m_hWnd, kNextCentre.x, kNextCentre.y, kGreen));
    uitest::SavePng(page.m_hWnd, L"all_present");
}

// --- the download list -----------------------------------------------------------

class DownloadListTest : public DownloadPageTest {
protected:
    // A minimal entry named after its id. Verification 0 asks for no digest, so a file that merely
    // exists counts as present; an empty id stands for an entry that is not there.
    COnlinefileinfo Record(const wchar_t* id) {
        COnlinefileinfo file;
        file.m_strId = id;
        file.m_strTitle = id;
        file.m_strFileName = CString(id) + L".bin";
        file.m_nVerify = 0;
        file.m_nState = 0;
        return file;
    }
    // Ids in list order, so a comparison checks the order of the downloads as well as their
    // choice.
    std::vector<std::wstring> Listed() {
        std::vector<std::wstring> ids;
        for (int i = 0; i < m_page->m_download.TaskCount(); ++i)
            ids.push_back(m_page->m_download.Task(i).pFile->m_strId.GetString());
        return ids;
    }
};

TEST_F(DownloadListTest, TheChoiceDecidesWhichCompanionsAreListed) {
    scripted::Reset();
    // The scripted engine takes the place of the real one, so lists can be built without a server
    // or any transfer.
    theApp.m_pDownWrapper = new scripted::Wrapper();
    // One choice and the list it must give. The rows bear out these rules: image and PE come
    // first; the companion follows on tab 1 or with mirror list B, if its index is valid; fixed2
    // belongs to tab 1; fixed3 to the other tabs with list B; fixed4 is taken whenever it has an
    // id.
    struct Case {
        int tab;
        BOOL useMirrorsB;
        bool fixed2;
        bool fixed3;
        bool fixed4;
        bool companionValid;
        std::vector<std::wstring> expected;
    } cases[] = {
        {1, FALSE, true, true, true, true, {L"image", L"pe", L"companion", L"fixed2", L"fixed4"}},
        {1, TRUE, false, true, false, true, {L"image", L"pe", L"companion"}},
        {1, FALSE, true, false, false, false, {L"image", L"pe", L"fixed2"}},
        {2, FALSE, true, true, true, true, {L"image", L"pe", L"fixed4"}},
        {2, TRUE, true, true, true, true, {L"image", L"pe", L"companion", L"fixed3", L"fixed4"}},
        {4, TRUE, false, false, false, true, {L"image", L"pe", L"companion"}},
        {3, TRUE, false, true, false, false, {L"image", L"pe", L"fixed3"}},
    };
    OpenPage();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "tab " << c.tab << ", list B " << c.useMirrorsB);
        theApp.m_osEntries.RemoveAll();
        theApp.m_localPeEntries.RemoveAll();
        theApp.m_extraPackages.RemoveAll();
        COnlinefileinfo image = Record(L"image");
        image.m_bUseMirrorsB = c.useMirrorsB;
        // An index into m_extraPackages, which gets two entries below: 1 picks the companion,
        // while 5 is out of range and must add nothing. The unrelated entry at index 0 would show
        // up if the index were ignored.
        image.m_nCompanion = c.companionValid ? 1 : 5;
        theApp.m_osEntries.Add(image);
        COnlinefileinfo pe = Record(L"pe");
        theApp.m_localPeEntries.Add(pe);
        theApp.m_nPeIndex = 0;
        COnlinefileinfo other = Record(L"other");
        COnlinefileinfo companion = Record(L"companion");
        theApp.m_extraPackages.Add(other);
        theApp.m_extraPackages.Add(companion);
        theApp.m_fixedEntry2 = Record(c.fixed2 ? L"fixed2" : L"");
        theApp.m_fixedEntry3 = Record(c.fixed3 ? L"fixed3" : L"");
        theApp.m_fixedEntry4 = Record(c.fixed4 ? L"fixed4" : L"");
        theApp.m_nChosenTab = c.tab;
        m_page->BuildDownloadList();
        EXPECT_EQ(Listed(), c.expected);
        // Ends this case's list before the next case replaces the entries, since the tasks hold
        // pointers to their files.
        m_page->StopDownload();
    }
    // The base TearDown empties the image and link lists but not these two, so they are cleared
    // here to keep entries out of later tests.
    theApp.m_localPeEntries.RemoveAll();
    theApp.m_extraPackages.RemoveAll();
    theApp.m_nPeIndex = -1;
}

TEST_F(DownloadListTest, FilesVerifiedOrPresentAreNotListedAgain) {
    scripted::Reset();
    theApp.m_pDownWrapper = new scripted::Wrapper();
    OpenPage();
    COnlinefileinfo image = Record(L"image");
    image.m_nState = 2;  // found valid by the check
    theApp.m_osEntries.Add(image);
    COnlinefileinfo pe = Record(L"pe");
    ASSERT_TRUE(testsupport::WriteBytes(Local(L"pe.bin"), "present"));  // no digest asked
    theApp.m_localPeEntries.Add(pe);
    theApp.m_nPeIndex = 0;
    COnlinefileinfo fetched = Record(L"fetched");
    fetched.m_nState = 3;  // downloaded and verified before
    theApp.m_fixedEntry4 = fetched;
    m_page->BuildDownloadList();
    // Three different reasons lead to the empty list: state 2, a file on disk that needs no
    // digest, and state 3.
    EXPECT_TRUE(Listed().empty());
    theApp.m_localPeEntries.RemoveAll();
    theApp.m_nPeIndex = -1;
    // SetUp empties only the id of this entry. Replacing the whole record also removes its state
    // 3, which a later test could otherwise inherit.
    theApp.m_fixedEntry4 = COnlinefileinfo();
}

// --- in the main window ------------------------------------------------------------

class DownloadInMainWindowTest : public mwtest::MainWindowTest {
protected:
    // Prepares the globals, the server, the engine and one slow image, but opens no window: each
    // test does that itself, after everything the window reads is in place.
    void SetUp() override {
        mwtest::MainWindowTest::SetUp();
        m_folder = m_scratch.Path();
        theApp.m_strDataDir = m_folder.c_str();
        g_strDownloadFolder = m_folder.c_str();
        theApp.m_bCatalogLoaded = FALSE;
        theApp.m_nChosenOs = 0;
        theApp.m_nChosenTab = 2;
        theApp.m_nPeIndex = -1;
        theApp.m_fixedEntry4.m_strId.Empty();
        SetEvent(theApp.m_hResourcesReady);
        ASSERT_EQ(m_server.Start(), "");
        theApp.m_pDownWrapper = new DownWrapper(testsupport::WinePath(DLENGINE_DLL_PATH).c_str());
        ASSERT_NE(theApp.m_pDownWrapper->m_pfnInit(), 0);
        COnlinefileinfo image;
        image.m_strId = L"win10";
        image.m_strTitle = L"Windows 10";
        image.m_strFileName = L"win10.iso";
        // No digest is asked, because these tests stop the download before it can finish.
        image.m_nVerify = 0;
        CFileLinkInfo link(0, m_server.Url(L"/data/8000000/win10.iso?rate=300000").c_str());
        image.m_mirrorsA.m_anLinks[image.m_mirrorsA.m_nCount++] = static_cast<int>(theApp.m_fileLinks.Add(link));
        theApp.m_osEntries.Add(image);
    }
    void TearDown() override {
        // The window goes first, since its download page may still be using the engine that is
        // deleted next.
        CloseWindow();
        if (theApp.m_pDownWrapper) {
            delete theApp.m_pDownWrapper;
            theApp.m_pDownWrapper = nullptr;
        }
        theApp.m_osEntries.RemoveAll();
        theApp.m_fileLinks.RemoveAll();
        g_strDownloadFolder.Empty();
        mwtest::MainWindowTest::TearDown();
    }
    // The install road up to a paused download.
    COsDownloadDlg& PausedDownload(CQuorvanDlg& dlg) {
        // The environment check that the install tile starts ends at its first
        // wait: it must not look for a data folder of its own here.
        dlg.m_pOsinfoDlg->RequestStop();
        Command(10104);
        // The stopped check must have ended before the page changes below, or it could still act
        // on the window while the test moves on.
        EXPECT_TRUE(uitest::WaitUntil([&] { return dlg.m_pOsinfoDlg->m_bRunning == 0; }, 10000));
        // Walks forward through the wizard's pages one by one, as their next buttons would; the
        // check of m_pCurrentPage confirms that the last step arrives at the download page.
        dlg.SendMessage(UM_NAVIGATE, 130, 1);
        dlg.SendMessage(UM_NAVIGATE, 134, 1);
        dlg.SendMessage(UM_NAVIGATE, 135, 1);
        COsDownloadDlg& page = *dlg.m_pOsDownloadDlg;
        EXPECT_EQ(dlg.m_pCurrentPage, &page);
        dlg.SendMessage(UM_START_DOWNLOAD);
        // The pause has to meet a transfer that has begun, and the tests later need a partial file
        // whose removal they can observe.
        EXPECT_TRUE(uitest::WaitUntil([&] { return GetFileSize64(Part().c_str()) > 0; }, 20000));
        // Sent straight to the page, without the mouse. SendMessage returns after the click is
        // handled, so state 2 can be checked at once.
        page.SendMessage(WM_COMMAND, MAKEWPARAM(COsDownloadDlg::kPauseResumeId, BN_CLICKED),
                         reinterpret_cast<LPARAM>(page.m_btnPauseResume.m_hWnd));
        EXPECT_EQ(page.State(), 2);
        return page;
    }
    std::wstring Part() { return m_folder + L"\\win10.iso.part"; }

    testsupport::ScratchFolder m_scratch;
    std::wstring m_folder;
    dltest::DlServerProcess m_server;
};

TEST_F(DownloadInMainWindowTest, PausedThenHomeAndNoStaysPausedThenCloseAndYesDeletesTheTask) {
    CQuorvanDlg& dlg = OpenWindow();
    COsDownloadDlg& page = PausedDownload(dlg);
    {
        mwtest::BoxAnswerer no(GetCurrentThreadId(), CMyMessageBox::IDC_SECOND_BUTTON);
        // Returns only when the question has been answered, so the count and the page's state need
        // no waiting. Answering no must leave the pause, the visible page and the partial file as
        // they were.
        dlg.SendMessage(UM_GO_HOME);
        EXPECT_EQ(no.Count(), 1);
    }
    EXPECT_EQ(page.State(), 2);
    EXPECT_TRUE(page.IsWindowVisible());
    EXPECT_TRUE(testsupport::Exists(Part()));
    uitest::SavePng(dlg.m_hWnd, L"paused_in_main_window");
    {
        mwtest::BoxAnswerer yes(GetCurrentThreadId(), CMyMessageBox::IDC_FIRST_BUTTON);
        Command(10101);  // the title bar's close button
        EXPECT_EQ(yes.Count(), 1);
    }
    // The page is still read after the close command, so closing has to stop the task without
    // freeing the page at that point.
    EXPECT_EQ(page.State(), 0);
    EXPECT_TRUE(uitest::WaitUntil([&] { return !testsupport::Exists(Part()); }, 5000));
}

TEST_F(DownloadInMainWindowTest, ARerunOfTheEnvironmentCheckStopsAPausedDownloadFirst) {
    CQuorvanDlg& dlg = OpenWindow();
    COsDownloadDlg& page = PausedDownload(dlg);
    // The hook through which the environment page reaches the download before it runs again.
    // Without it the paused task would survive the re-run.
    ASSERT_TRUE(dlg.m_pOsinfoDlg->m_beforeRecheck);
    // The re-run button, as the environment page sees its click.
    dlg.m_pOsinfoDlg->SendMessage(WM_COMMAND, MAKEWPARAM(COsinfoDlg::kRecheckId, BN_CLICKED),
                                  reinterpret_cast<LPARAM>(dlg.m_pOsinfoDlg->m_btnRecheck.m_hWnd));
    // No answerer is set up here: the re-run stops the paused download without a question, and it
    // has done so by the time the click returns.
    EXPECT_EQ(page.State(), 0);
    EXPECT_TRUE(uitest::WaitUntil([&] { return !testsupport::Exists(Part()); }, 5000));
}

}  // namespace
