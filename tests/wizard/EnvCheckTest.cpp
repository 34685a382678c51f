// The environment check page on simulated machines with the loopback mirror:
// the nine lines and the bar in their order, pass and fail pictures, the
// notice and Next, the messages to the main window, first and later runs,
// the log's move, and closing the program during a check. Also the install
// pages' shared look on a page of each step.
#include <windows.h>
#include <commctrl.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "MainWindowTestSupport.h"
#include "catalog/CatalogFetch.h"
#include "disk/DiskInfoManager.h"
#include "framework/ChildPage.h"
#include "tests/catalog/CatalogTestSupport.h"
#include "tests/catalog/MirrorServerProcess.h"
#include "tests/disk/DiskTestMachine.h"
#include "tests/disk/ModelBuilder.h"
#include "tests/support/LoopbackHttpServer.h"
#include "wizard/InstallPage.h"
#include "wizard/OsinfoDlg.h"

namespace {

// Colours expected of pixels read back from the screen. Green is a passed line, the page's frame
// and a step already reached; red is a failed line; grey is a step still ahead; kPanel is the dark
// side bar behind the steps.
const COLORREF kGreen = RGB(0x17, 0xAD, 0x65);
const COLORREF kRed = RGB(0xE5, 0x48, 0x4D);
const COLORREF kPanel = RGB(0x32, 0x3E, 0x4C);
const COLORREF kGrey = RGB(0x6B, 0x77, 0x86);

// A stand-in main window at the screen's origin: it records the program's
// private messages, in the order they arrive, and frees the report items.
class RecordingHost : public uitest::TestHost {
public:
    struct Message {
        UINT id;
        WPARAM wParam;
        LPARAM lParam;
    };
    RecordingHost() : uitest::TestHost(RGB(255, 255, 255)) {}

    // The window is moved after Open, which is given only a size here. The short pump lets the
    // move and the first paint be handled before a page is put on it.
    BOOL OpenAtOrigin() {
        if (!Open(920, 460))
            return FALSE;
        SetWindowPos(nullptr, 0, 0, 920, 460, SWP_NOZORDER | SWP_NOACTIVATE);
        uitest::PumpFor(50);
        return TRUE;
    }
    // Drops the parameters, so that a test can compare the whole sequence with a list of ids in
    // one expectation.
    std::vector<UINT> Ids() {
        std::vector<UINT> ids;
        for (const Message& m : messages)
            ids.push_back(m.id);
        return ids;
    }
    int Count(UINT id) {
        int n = 0;
        for (const Message& m : messages)
            n += m.id == id;
        return n;
    }
    // Gives -1 for a message that never came. That also counts as "before" in a less-than
    // comparison, so a test that compares two positions checks with Count first that the message
    // is there.
    int IndexOf(UINT id) {
        for (size_t i = 0; i < messages.size(); ++i)
            if (messages[i].id == id)
                return static_cast<int>(i);
        return -1;
    }

    // Grows until a test clears it; Run does not clear it. The lParam kept for a UM_REPORT_EVENT
    // is the address of an item already freed, so it must not be followed.
    std::vector<Message> messages;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        // Takes the ids from WM_USER up to WM_USER + 299 and answers them with 0 here; the base
        // class sees only the others.
        if (message >= WM_USER && message < WM_USER + 300) {
            messages.push_back({message, wParam, lParam});
            // The receiver of a report owns its item, so this window frees it as soon as the
            // message is recorded.
            if (message == UM_REPORT_EVENT)
                delete reinterpret_cast<tagReportEventItem*>(lParam);
            return 0;
        }
        return uitest::TestHost::WindowProc(message, wParam, lParam);
    }
};

// What the page's controls were told, in order: a value text (line, text)
// or a bar position (line -1).
struct PageEvent {
    // 0 to 8 for a value text, -1 for the bar. Only one of the two fields below carries data: text
    // for a line, position for the bar.
    int line;
    std::wstring text;
    int position;
};

// Guards the vector, not the pointer: the recorder reads g_events before it takes the lock. The
// pointer may therefore change only while no page exists, which is why SetUp sets it before a page
// is opened and TearDown clears it after ClosePage.
std::mutex g_eventsLock;
std::vector<PageEvent>* g_events = nullptr;

LRESULT CALLBACK RecordPageEvents(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id, DWORD_PTR) {
    if (g_events) {
        std::lock_guard<std::mutex> lock(g_eventsLock);
        if (message == WM_SETTEXT && id != 0)
            g_events->push_back({static_cast<int>(id) - 1, reinterpret_cast<const wchar_t*>(lParam), 0});
        else if (message == PBM_SETPOS && id == 0)
            g_events->push_back({-1, L"", static_cast<int>(wParam)});
    }
    return DefSubclassProc(hWnd, message, wParam, lParam);
}

std::string Narrow(const CString& text) {
    return U8(text);
}

// The mirror process is shared by the whole suite, while machine, host window and page belong to
// one test. Much of the program's state sits in theApp, which outlives a test, so SetUp puts it in
// a known condition each time. A test normally calls StartMachine, then OpenPage, then Run.
class EnvCheckTest : public uitest::UiTest {
protected:
    static void SetUpTestSuite() {
        s_root = new cattest::HostFolder();
        // Two unusable catalogues, copied into the folder the mirror serves so that the
        // bad-catalogue case can ask for them by name.
        for (const wchar_t* name : {L"no-marker.ini", L"truncated.ini"})
            CopyFileW(cattest::FixturePath(name).c_str(), s_root->File(name), FALSE);
        s_server = new cattest::MirrorServerProcess();
        // The error text is kept here and asserted empty in SetUp, so that each test reports a
        // mirror that did not start.
        s_error = s_server->Start(s_root->Unix(), "--sample " + cattest::SampleCatalogUnix());
    }
    static void TearDownTestSuite() {
        // The server goes before the folder it serves from.
        delete s_server;
        s_server = nullptr;
        delete s_root;
        s_root = nullptr;
    }

    void SetUp() override {
        uitest::UiTest::SetUp();
        ASSERT_EQ("", s_error);
        mwtest::UseProgramSkin();
        cattest::ResetCatalogState();
        m_savedWorkDir = theApp.m_strWorkDir;
        // The program's work folder is moved into a folder of this test's own; TearDown puts the
        // saved one back.
        theApp.m_strWorkDir = m_work.Sub(L"work");
        theApp.m_strSystemDrive = L"C:";
        // No system row is known yet, so the run has to find it itself.
        theApp.m_nSystemRow = -1;
        theApp.m_nDataDirPlacement = 0;
        // Two tests read this event to learn whether the drive check has ended, so a signal left
        // by an earlier test must be removed.
        ResetEvent(theApp.m_hEncryptionCheckDone);
        UseMirrors({L"/catalog.ini"});
        g_events = &m_events;
    }
    void TearDown() override {
        // Comes first because it waits for a running check, which still needs the machine, the
        // mirror list and the main window pointer that the lines below take away.
        ClosePage();
        g_events = nullptr;
        m_machine.reset();
        // A run can move the log into the data folder of the simulated machine. This takes it back
        // to the debugger for the next test.
        theApp.m_log.SetOutputs(MyLog::OutputDebugger);
        theApp.m_log.SetLogFile(nullptr, true);
        theApp.m_strWorkDir = m_savedWorkDir;
        theApp.m_mirrorUrls.RemoveAll();
        // It points at m_host, which goes away with this test.
        theApp.m_pMainWnd = nullptr;
        uitest::UiTest::TearDown();
    }

    // A path on the mirror, or "down" for a port nobody listens on.
    void UseMirrors(const std::vector<std::wstring>& mirrors) {
        theApp.m_mirrorUrls.RemoveAll();
        for (const std::wstring& m : mirrors) {
            if (m == L"down") {
                CString url;
                url.Format(L"http://127.0.0.1:%d/catalog.ini", testsupport::LoopbackHttpServer::ClosedPort());
                theApp.m_mirrorUrls.Add(url);
            } else {
                theApp.m_mirrorUrls.Add(s_server->Url(m.c_str()));
            }
        }
    }

    // The machine, and what start-up thread C makes of it (the first run
    // reuses that); the catalogue event stays as `catalogReady` says.
    void StartMachine(const wchar_t* fixture, void (*change)(Json::Value&) = nullptr, bool catalogReady = true) {
        // The change, if there is one, is applied to the fixture's description before the machine
        // is started.
        m_machine = TestMachine::FromFixture(fixture, change);
        ASSERT_TRUE(m_machine->Start());
        theApp.m_localPeEntries.RemoveAll();
        // Called as a plain function rather than as a thread, so its work is finished when it
        // returns and the page opened afterwards finds it done.
        SystemInfoThread(&theApp);
        // The event is set or reset in both cases, since its state would otherwise carry over from
        // the test before.
        if (catalogReady)
            SetEvent(theApp.m_hCatalogReady);
        else
            ResetEvent(theApp.m_hCatalogReady);
    }

    COsinfoDlg& OpenPage() {
        EXPECT_TRUE(m_host.OpenAtOrigin());
        // The page sends its messages to the program's main window, so the recording host has to
        // stand in for it before a run starts.
        theApp.m_pMainWnd = &m_host;
        m_page.reset(new COsinfoDlg());
        EXPECT_TRUE(AfxCreateChildPage(*m_page, COsinfoDlg::IDD, &m_host));
        AfxPlaceChildPage(*m_page, CRect(0, 0, 920, 460));
        m_page->ShowWindow(SW_SHOW);
        // The recorders go on after the page is created, so texts set during its creation are not
        // recorded.
        SetWindowSubclass(m_page->m_progress.m_hWnd, RecordPageEvents, 0, 0);
        for (int i = 0; i < COsinfoDlg::kLines; ++i) {
            HWND value = ::GetDlgItem(m_page->m_hWnd, COsinfoDlg::kFirstValueId + i);
            // Shifted by one because subclass id 0 belongs to the bar.
            SetWindowSubclass(value, RecordPageEvents, static_cast<UINT_PTR>(i + 1), 0);
        }
        uitest::PumpFor(100);
        return *m_page;
    }
    // May be called more than once: the failure cases call it after each round and TearDown calls
    // it again, so every part is checked before it is taken down. The page goes before the host
    // window, its parent.
    void ClosePage() {
        if (m_page) {
            // The handle is null until a run has been started. For a finished run the wait ends at
            // once; for one still going it pumps messages, so the window stays alive until the
            // worker is done with it.
            if (m_page->m_hCheckThread)
                WaitForRun();
            if (m_page->m_hWnd)
                m_page->DestroyWindow();
            m_page.reset();
        }
        if (m_host.m_hWnd)
            m_host.DestroyWindow();
    }

    // Starts a run as the main window does (the first) or as the re-run
    // button does (later ones).
    void StartRun() {
        // The handle is kept after a run ends, so null means that this page has not run yet.
        if (!m_page->m_hCheckThread) {
            m_page->m_hCheckThread = CreateThread(nullptr, 0, COsinfoDlg::CheckThread, m_page.get(), 0, nullptr);
        } else {
            // Goes through the page's own command handler. SendMessage returns only after the
            // handler has, so the new run is under way when the handle is looked at below.
            HWND button = ::GetDlgItem(m_page->m_hWnd, COsinfoDlg::kRecheckId);
            m_page->SendMessage(WM_COMMAND, MAKEWPARAM(COsinfoDlg::kRecheckId, BN_CLICKED),
                                reinterpret_cast<LPARAM>(button));
        }
        ASSERT_NE(m_page->m_hCheckThread, nullptr);
    }
    // The page's updates run on this thread: pump while the run goes on.
    bool WaitForRun() {
        return uitest::WaitUntil([&] { return WaitForSingleObject(m_page->m_hCheckThread, 0) == WAIT_OBJECT_0; },
                                 60000);
    }
    // Clears only the page events, so their indices count from the start of this run; the host's
    // messages add up over several runs.
    void Run() {
        {
            std::lock_guard<std::mutex> lock(g_eventsLock);
            m_events.clear();
        }
        StartRun();
        ASSERT_TRUE(WaitForRun());
        // Lets messages still queued when the thread ended arrive, and lets the page paint its
        // result.
        uitest::PumpFor(300);
    }

    // IsWindowVisible also asks that all parents be visible, so this holds only while the page and
    // the host are shown.
    bool Visible(UINT id) { return ::IsWindowVisible(::GetDlgItem(m_page->m_hWnd, id)) != FALSE; }
    bool Enabled(UINT id) { return ::IsWindowEnabled(::GetDlgItem(m_page->m_hWnd, id)) != FALSE; }
    std::string Text(UINT id) {
        // A text longer than 511 characters would be cut off here.
        wchar_t text[512] = {};
        ::GetWindowTextW(::GetDlgItem(m_page->m_hWnd, id), text, 512);
        return Narrow(text);
    }
    std::string Value(int line) { return Text(COsinfoDlg::kFirstValueId + line); }
    // The pass (1) or fail (2) picture each line's animation stopped on, as
    // the member says and the screen shows.
    void ExpectLinePictures(const std::vector<int>& stills) {
        // The vector needs an entry for every one of the kLines lines. Each result is checked in
        // four places that must agree: the animation's member, the pixel on the screen, the line's
        // failed flag and the colour of its text.
        for (int i = 0; i < COsinfoDlg::kLines; ++i) {
            SCOPED_TRACE("line " + std::to_string(i));
            CGIFControl& animation = m_page->m_lineAnimations[i];
            EXPECT_TRUE(animation.IsWindowVisible());
            EXPECT_FALSE(animation.m_bPlaying);
            EXPECT_EQ(animation.m_nStill, stills[i]);
            COLORREF seen = 0;
            EXPECT_TRUE(uitest::WaitForPixel(m_page->m_hWnd, 338, 187 + 25 * i, stills[i] == 1 ? kGreen : kRed,
                                             2000, &seen))
                << std::hex << seen;
            const bool failed = stills[i] == 2;
            EXPECT_EQ(m_page->m_lines[i].bFailed != FALSE, failed);
            // The data folder is shown by a link control, which keeps its colour in a member of
            // its own, so that line is read from there.
            const COLORREF shown = i == COsinfoDlg::kDataFolderLine ? m_page->m_linkDataDir.m_crLink
                                                                    : m_page->m_lines[i].value.m_crText;
            EXPECT_EQ(shown, failed ? RGB(255, 0, 0) : COsinfoDlg::kLineColour);
        }
    }

    static cattest::HostFolder* s_root;
    static cattest::MirrorServerProcess* s_server;
    static std::string s_error;

    cattest::HostFolder m_work;
    CString m_savedWorkDir;
    std::unique_ptr<TestMachine> m_machine;
    // Declared before m_page, so that it is destroyed after the page that has it as parent.
    RecordingHost m_host;
    std::unique_ptr<COsinfoDlg> m_page;
    std::vector<PageEvent> m_events;
};

cattest::HostFolder* EnvCheckTest::s_root = nullptr;
cattest::MirrorServerProcess* EnvCheckTest::s_server = nullptr;
std::string EnvCheckTest::s_error;

// Handed to StartMachine as the change. Only a volume with the letter D is touched; a fixture
// without one stays as it was.
void EncryptVolumeD(Json::Value& m) {
    for (Json::Value& volume : m["volumes"])
        if (volume["letter"].asString() == "D")
            volume["protection"] = 1;
}

TEST_F(EnvCheckTest, FirstRunOnADesktopFillsTheNineLinesInOrderAndOpensNext) {
    StartMachine(L"bios-mbr-desktop");
    COsinfoDlg& page = OpenPage();
    EXPECT_FALSE(Enabled(COsinfoDlg::kNextButtonId));
    EXPECT_TRUE(Visible(COsinfoDlg::kRecheckId));
    EXPECT_TRUE(Visible(CInstallPage::kHomeButtonId));
    uitest::SavePng(m_host.m_hWnd, L"before");
    Run();

    // Pending texts and the empty bar first, then per line its value and
    // the bar 11 further on, the last line at 100.
    std::vector<PageEvent> events;
    {
        // Works on a copy, so the lock is not held while the expectations run.
        std::lock_guard<std::mutex> lock(g_eventsLock);
        events = m_events;
    }
    // One bar reset, nine pending texts, then nine pairs of value and bar: 28 events, with no
    // repeated or extra update.
    ASSERT_EQ(events.size(), 1u + 9u + 18u);
    EXPECT_EQ(events[0].line, -1);
    EXPECT_EQ(events[0].position, 0);
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(events[1 + i].line, i);
    for (int i = 0; i < 9; ++i) {
        SCOPED_TRACE("line " + std::to_string(i));
        const PageEvent& value = events[10 + 2 * i];
        const PageEvent& bar = events[11 + 2 * i];
        EXPECT_EQ(value.line, i);
        EXPECT_EQ(bar.line, -1);
        EXPECT_EQ(bar.position, i == 8 ? 100 : 11 * (i + 1));
    }
    EXPECT_EQ(page.m_progress.GetPos(), 100);

    // Lines 0, 3 and 4 are Wine's WMI answers: present is all they can show.
    for (int line : {0, 3, 4})
        EXPECT_FALSE(Value(line).empty()) << line;
    // The key is taken from the program's own table, where row 1 is the system partition on this
    // fixture.
    EXPECT_EQ(Value(1), "系统安装在 C:，分区 " + Narrow(theApp.m_pDiskManager->m_arrTotalPartition[1].partition_key));
    EXPECT_NE(Value(2).find("MBR"), std::string::npos) << Value(2);
    EXPECT_EQ(Value(5), "8.0 GB");
    EXPECT_EQ(Value(6), "WDC WD5000AAKX-00ERMA0");
    EXPECT_EQ(Value(7), "D:\\QuorvanData");
    EXPECT_EQ(Narrow(page.m_linkDataDir.m_strLink), "D:\\QuorvanData");
    EXPECT_EQ(page.m_linkDataDir.m_nOpenMode, 0);
    EXPECT_EQ(Value(8), "网络正常，系统列表已载入");
    ExpectLinePictures({1, 1, 1, 1, 1, 1, 1, 1, 1});

    EXPECT_TRUE(Enabled(COsinfoDlg::kNextButtonId));
    EXPECT_TRUE(Visible(COsinfoDlg::kNoticeId));
    // rfind with position 0 can match only at the start, so this checks the first words and leaves
    // the rest of the notice free.
    EXPECT_EQ(Text(COsinfoDlg::kNoticeId).rfind("检测通过", 0), 0u) << Text(COsinfoDlg::kNoticeId);
    EXPECT_TRUE(Visible(COsinfoDlg::kRecheckId));
    EXPECT_TRUE(Visible(CInstallPage::kHomeButtonId));
    EXPECT_FALSE(page.m_bigAnimation.m_bPlaying);
    EXPECT_FALSE(page.m_bFirstRun);
    EXPECT_FALSE(page.m_bRechecked);

    // The full list in its order; an additional message would fail the test as well as a missing
    // one.
    const std::vector<UINT> expected = {UM_DATA_FOLDER, UM_CATALOG_READY, UM_REPORT_EVENT, UM_INSTALL_COPY,
                                        UM_CHECK_UPDATE};
    EXPECT_EQ(m_host.Ids(), expected);
    // Set by the run itself, since no volume here is encrypted. The test with an encrypted volume
    // expects the opposite.
    EXPECT_EQ(WaitForSingleObject(theApp.m_hEncryptionCheckDone, 0), WAIT_OBJECT_0);
    uitest::SavePng(m_host.m_hWnd, L"passed");

    // The log now goes to the data folder, and only there.
    theApp.m_log.Log(1, L"after the check");
    // The machine's folder holds each volume under volumes, so this is D:\QuorvanData\Quorvan.log
    // as seen from outside the simulation.
    const std::wstring log = *m_machine / L"volumes\\d\\QuorvanData\\Quorvan.log";
    EXPECT_EQ(theApp.m_log.m_nOutputs, MyLog::OutputFile);
    theApp.m_log.SetOutputs(MyLog::OutputDebugger);
    EXPECT_NE(testsupport::ReadBytes(log).find("after the check"), std::string::npos);
}

struct FailureCase {
    const char* behaviour;
    const wchar_t* fixture;
    // Null leaves the fixture as it is.
    void (*change)(Json::Value&);
    // Entries in the form UseMirrors takes: a path on the mirror, or "down".
    std::vector<std::wstring> mirrors;
    // One number for each line, 1 for pass and 2 for fail.
    std::vector<int> stills;
    std::vector<UINT> messages;
    const char* png;
};

TEST_F(EnvCheckTest, FailuresShowRedWithTheNoticeAndKeepNextDisabled) {
    // The cases show which message hangs on which result. Without a data partition UM_INSTALL_COPY
    // is missing, and without a usable catalogue UM_REPORT_EVENT is. UM_CATALOG_READY is missing
    // from all of them, even the first, where the catalogue line itself passes. UM_CHECK_UPDATE
    // comes last each time.
    const FailureCase cases[] = {
        {"no partition for the data folder", L"no-data-partition", nullptr, {L"/catalog.ini"},
         {1, 1, 1, 1, 1, 1, 1, 2, 1}, {UM_DATA_FOLDER, UM_REPORT_EVENT, UM_CHECK_UPDATE}, "no-data-partition"},
        {"mirror stopped", L"bios-mbr-desktop", nullptr, {L"down"}, {1, 1, 1, 1, 1, 1, 1, 1, 2},
         {UM_DATA_FOLDER, UM_INSTALL_COPY, UM_CHECK_UPDATE}, "mirror-stopped"},
        {"truncated and malformed catalogues", L"bios-mbr-desktop", nullptr,
         {L"/truncated/catalog.ini", L"/no-marker.ini", L"/truncated/truncated.ini"}, {1, 1, 1, 1, 1, 1, 1, 1, 2},
         {UM_DATA_FOLDER, UM_INSTALL_COPY, UM_CHECK_UPDATE}, "bad-catalogue"},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.behaviour);
        // SetUp runs once for the whole test, so each case has to reset the catalogue, the mirrors
        // and the recorded messages itself.
        cattest::ResetCatalogState();
        UseMirrors(c.mirrors);
        m_host.messages.clear();
        StartMachine(c.fixture, c.change);
        OpenPage();
        Run();
        ExpectLinePictures(c.stills);
        EXPECT_FALSE(Enabled(COsinfoDlg::kNextButtonId));
        EXPECT_TRUE(Visible(COsinfoDlg::kNoticeId));
        EXPECT_EQ(Text(COsinfoDlg::kNoticeId).rfind("检测未通过", 0), 0u) << Text(COsinfoDlg::kNoticeId);
        EXPECT_EQ(m_host.Ids(), c.messages);
        EXPECT_TRUE(Visible(COsinfoDlg::kRecheckId));
        // Widens the name character by character, which is enough because the names are plain
        // ASCII.
        uitest::SavePng(m_host.m_hWnd, std::wstring(c.png, c.png + strlen(c.png)));
        // The page goes before its machine, and both before the next round builds new ones.
        ClosePage();
        m_machine.reset();
    }
}

TEST_F(EnvCheckTest, AnEncryptedVolumeAsksForThePopupInsteadOfEndingTheDriveCheck) {
    StartMachine(L"bios-mbr-desktop", EncryptVolumeD);
    OpenPage();
    Run();
    EXPECT_EQ(m_host.Count(UM_SHOW_DRIVE_POPUP), 1);
    // The run has ended, yet the event is still unset: with an encrypted volume the run asks for
    // the popup and does not signal the end of the drive check itself.
    EXPECT_EQ(WaitForSingleObject(theApp.m_hEncryptionCheckDone, 0), WAIT_TIMEOUT);
    // The popup comes before the version check, which ends every run.
    EXPECT_LT(m_host.IndexOf(UM_SHOW_DRIVE_POPUP), m_host.IndexOf(UM_CHECK_UPDATE));
    EXPECT_EQ(m_host.messages.back().id, static_cast<UINT>(UM_CHECK_UPDATE));
}

TEST_F(EnvCheckTest, FirstRunTellsTheFolderAndRebuildsTheListsOnlyAfterTheStartUpEvents) {
    // StartMachine is not used because it would run the start-up work and set the events this test
    // has to hold back.
    m_machine = TestMachine::FromFixture(L"bios-mbr-desktop");
    ASSERT_TRUE(m_machine->Start());
    ResetEvent(theApp.m_hSystemInfoReady);
    ResetEvent(theApp.m_hCatalogReady);
    OpenPage();
    StartRun();

    // Start-up is still placing the data folder: nobody is told of it yet.
    uitest::PumpFor(1500);
    EXPECT_EQ(m_host.Count(UM_DATA_FOLDER), 0);
    // The worker is still alive, so the missing message means waiting and not an early end.
    EXPECT_EQ(WaitForSingleObject(m_page->m_hCheckThread, 0), WAIT_TIMEOUT);
    theApp.m_localPeEntries.RemoveAll();
    // Does the start-up work now, on this thread; after it the waiting worker can go on and tell
    // the folder.
    SystemInfoThread(&theApp);
    EXPECT_TRUE(uitest::WaitUntil([&] { return m_host.Count(UM_DATA_FOLDER) == 1; }, 20000));

    // The start-up catalogue thread still fills the containers: untouched.
    EXPECT_TRUE(uitest::WaitUntil([&] { return m_page->m_progress.GetPos() == 88; }, 20000));
    // A bar at 88 means eight lines at 11 each, so the worker has reached the ninth, the
    // catalogue. The pause gives it time to touch the containers if it did not wait.
    uitest::PumpFor(500);
    EXPECT_FALSE(Visible(COsinfoDlg::kRecheckId));
    EXPECT_FALSE(Visible(CInstallPage::kHomeButtonId));
    EXPECT_FALSE(Enabled(COsinfoDlg::kNextButtonId));
    EXPECT_TRUE(m_page->m_bigAnimation.m_bPlaying);
    EXPECT_TRUE(m_page->m_lineAnimations[8].m_bPlaying);
    uitest::SavePng(m_host.m_hWnd, L"running");
    // Both must still be empty: filling them now would clash with the start-up thread that owns
    // them until the event is set.
    EXPECT_EQ(theApp.m_osCategories.GetSize(), 0);
    EXPECT_EQ(theApp.m_builtinEntries2.GetSize(), 0);
    // Stands for the end of the start-up catalogue thread; from here the run may rebuild the
    // lists.
    SetEvent(theApp.m_hCatalogReady);
    ASSERT_TRUE(WaitForRun());
    EXPECT_GT(theApp.m_osCategories.GetSize(), 0);
    EXPECT_TRUE(theApp.m_bCatalogLoaded);
    EXPECT_EQ(m_host.IndexOf(UM_DATA_FOLDER), 0);
}

TEST_F(EnvCheckTest, SecondRunThenNextTellsTheFolderAndSavesTheSettingsOnce) {
    StartMachine(L"bios-mbr-desktop");
    COsinfoDlg& page = OpenPage();
    Run();
    ASSERT_EQ(m_host.Count(UM_DATA_FOLDER), 1);
    const std::wstring settings = *m_machine / L"volumes\\d\\QuorvanData\\QuorvanSettings.ini";
    // The first run has saved the settings, so the file must be deleted further down before a new
    // save can be seen.
    ASSERT_TRUE(testsupport::FileExists(settings));

    m_host.messages.clear();
    Run();
    EXPECT_TRUE(page.m_bRechecked);
    // A repeated run does not tell the folder itself. It sets m_bRechecked, and the next press of
    // Next does the telling.
    EXPECT_EQ(m_host.Count(UM_DATA_FOLDER), 0);
    EXPECT_EQ(m_host.messages.back().id, static_cast<UINT>(UM_CHECK_UPDATE));
    ExpectLinePictures({1, 1, 1, 1, 1, 1, 1, 1, 1});
    ASSERT_TRUE(Enabled(COsinfoDlg::kNextButtonId));

    // DeleteFileW refuses a read-only file, so the attributes are cleared first.
    SetFileAttributesW(settings.c_str(), FILE_ATTRIBUTE_NORMAL);
    ASSERT_TRUE(DeleteFileW(settings.c_str()));
    m_host.messages.clear();
    // The first press finds m_bRechecked set: it tells the folder, saves the settings and clears
    // the flag. The second finds it cleared and only navigates, so the folder count stays at 1
    // while the navigate count goes from 1 to 2.
    for (int press = 0; press < 2; ++press) {
        SCOPED_TRACE(press == 0 ? "first Next" : "second Next");
        page.SendMessage(WM_COMMAND, MAKEWPARAM(CInstallPage::kNextButtonId, BN_CLICKED),
                         reinterpret_cast<LPARAM>(::GetDlgItem(page.m_hWnd, CInstallPage::kNextButtonId)));
        EXPECT_EQ(m_host.Count(UM_DATA_FOLDER), 1);
        EXPECT_EQ(m_host.Count(UM_NAVIGATE), press + 1);
        EXPECT_EQ(m_host.messages.back().wParam, static_cast<WPARAM>(COsinfoDlg::IDD));
        EXPECT_EQ(m_host.messages.back().lParam, 1);
        // The file is deleted again after the first press, so finding it after the second would
        // mean a second save.
        EXPECT_EQ(testsupport::FileExists(settings), press == 0);
        EXPECT_FALSE(page.m_bRechecked);
        if (press == 0) {
            SetFileAttributesW(settings.c_str(), FILE_ATTRIBUTE_NORMAL);
            DeleteFileW(settings.c_str());
        }
    }
}

// Every run lets the lists go, on the page's thread, while the containers
// still hold the old records, and only then rebuilds them.
TEST_F(EnvCheckTest, EachRunLetsTheListsGoOnThePageThreadBeforeTheCatalogueIsRebuilt) {
    StartMachine(L"bios-mbr-desktop");
    COsinfoDlg& page = OpenPage();
    struct Call {
        DWORD thread;
        bool oldRecordStillThere;
    };
    std::vector<Call> calls;
    // The hook notes the calling thread and the state of the list at that moment. It holds calls
    // by reference, so every run that may call it has to end within this test.
    page.m_onCatalogRebuild = [&calls] {
        // Exactly one record with the marker id means that the rebuild has neither emptied nor
        // added to the list yet.
        const bool old = theApp.m_osEntries.GetSize() == 1 && theApp.m_osEntries[0].m_strId == L"old-record";
        calls.push_back({GetCurrentThreadId(), old});
    };
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE(run);
        // Each round leaves a single marker record, in place of what the run before had loaded.
        theApp.m_osEntries.RemoveAll();
        COnlinefileinfo old;
        old.m_strId = L"old-record";
        theApp.m_osEntries.Add(old);
        Run();
        ASSERT_EQ(calls.size(), static_cast<size_t>(run));
        EXPECT_EQ(calls.back().thread, GetCurrentThreadId());
        EXPECT_TRUE(calls.back().oldRecordStillThere);
        // More than one record, with another one in first place, shows that the list was rebuilt
        // and not merely added to.
        ASSERT_GT(theApp.m_osEntries.GetSize(), 1);
        EXPECT_NE(theApp.m_osEntries[0].m_strId, L"old-record");
        EXPECT_TRUE(Enabled(COsinfoDlg::kNextButtonId));
        // The host's messages are not cleared between rounds, so the count equals the run number.
        EXPECT_EQ(m_host.Count(UM_CATALOG_READY), run);
    }
}

TEST_F(EnvCheckTest, ASystemRowPastTheRefreshedTableIsUnknown) {
    StartMachine(L"bios-mbr-desktop");
    OpenPage();
    Run();
    // Later runs look the row up again; a drive no row has leaves the old
    // number, which now lies past the table.
    theApp.m_strSystemDrive = L"S:";
    theApp.m_nSystemRow = 99;
    Run();
    theApp.m_strSystemDrive = L"C:";
    // The lookup found no row for S: and left the number alone, so the lines that use it have to
    // check it against the table.
    EXPECT_EQ(theApp.m_nSystemRow, 99);
    EXPECT_EQ(Value(1), "系统安装在 S:，未找到系统分区");
    EXPECT_EQ(Value(2).find("MBR"), std::string::npos) << Value(2);
    EXPECT_EQ(Value(6), "未知硬盘");
    ExpectLinePictures({1, 2, 1, 1, 1, 1, 1, 1, 1});
    EXPECT_EQ(m_host.messages.back().id, static_cast<UINT>(UM_CHECK_UPDATE));
}

TEST_F(EnvCheckTest, HomeButtonPostsGoHomeToTheMainWindow) {
    StartMachine(L"bios-mbr-desktop");
    COsinfoDlg& page = OpenPage();
    page.SendMessage(WM_COMMAND, MAKEWPARAM(CInstallPage::kHomeButtonId, BN_CLICKED),
                     reinterpret_cast<LPARAM>(::GetDlgItem(page.m_hWnd, CInstallPage::kHomeButtonId)));
    // The click only posts its message, so the queue has to be pumped before the host has seen it.
    uitest::PumpFor(50);
    EXPECT_EQ(m_host.Ids(), std::vector<UINT>{UM_GO_HOME});
}

// Closing the real main window while its first check waits for start-up:
// the window ends at once, the check stops before its page goes, and
// nothing crashes.
TEST_F(EnvCheckTest, ClosingTheProgramWhileTheCheckWaitsEndsCleanly) {
    StartMachine(L"bios-mbr-desktop");
    // Holds back the start-up signal, so the first check waits when the window is closed.
    ResetEvent(theApp.m_hSystemInfoReady);
    mwtest::BoxAnswerer boxes(GetCurrentThreadId());
    // The program tests look for the program's window by its title: this
    // one, beside them, must not be taken for it.
    const CString appName = theApp.m_strAppName;
    theApp.m_strAppName = L"Environment check closing test";
    HANDLE check = nullptr;
    {
        CQuorvanDlg dlg;
        theApp.m_pMainWnd = &dlg;
        // DoModal keeps this thread busy until the window closes, so the clicks have to come from
        // another one.
        std::thread closer([&] {
            HWND hWnd = nullptr;
            // Tries for up to 200 * 50 ms, which is 10 seconds, and takes the window only once it
            // is visible.
            for (int i = 0; i < 200 && !hWnd; ++i) {
                Sleep(50);
                hWnd = dlg.m_hWnd && ::IsWindowVisible(dlg.m_hWnd) ? dlg.m_hWnd : nullptr;
            }
            ::PostMessageW(hWnd, WM_COMMAND, MAKEWPARAM(10104, BN_CLICKED), 0);
            // Gives the check time to start and reach its wait before the window is closed.
            Sleep(400);
            ::PostMessageW(hWnd, WM_CLOSE, 0, 0);
        });
        EXPECT_EQ(dlg.DoModal(), IDCANCEL);
        // The closer reads dlg by reference, so it must end before dlg leaves its scope.
        closer.join();
        // Copied out while dlg still exists; the thread's state is looked at after the whole
        // window object is gone.
        check = dlg.m_pOsinfoDlg->m_hCheckThread;
        theApp.m_pMainWnd = nullptr;
    }
    theApp.m_strAppName = appName;
    ASSERT_NE(check, nullptr);
    // A wait of zero succeeds only if the thread has already ended, so the check did not outlive
    // the window.
    EXPECT_EQ(WaitForSingleObject(check, 0), WAIT_OBJECT_0);
    EXPECT_EQ(boxes.Count(), 0);
    // Still unset, so the check ended because it was told to stop and not because start-up
    // finished.
    EXPECT_EQ(WaitForSingleObject(theApp.m_hSystemInfoReady, 0), WAIT_TIMEOUT);
    SetEvent(theApp.m_hSystemInfoReady);
}

// The page's window going away in the middle of a run: the worker's updates
// find no window, it runs to its end, and the page can then be freed.
TEST_F(EnvCheckTest, APageDestroyedInTheMiddleOfARunLetsTheWorkerEnd) {
    StartMachine(L"bios-mbr-desktop");
    COsinfoDlg& page = OpenPage();
    StartRun();
    // A bar at 22 means that two lines are done, so the window is taken away with work still
    // ahead.
    EXPECT_TRUE(uitest::WaitUntil([&] { return page.m_progress.GetPos() >= 22; }, 20000));
    // The stop is requested before the window goes.
    page.RequestStop();
    page.DestroyWindow();
    // This wait does not pump, so it also shows that the worker needs nothing more from this
    // thread once the window is gone.
    EXPECT_EQ(WaitForSingleObject(page.m_hCheckThread, 20000), WAIT_OBJECT_0);
    // The worker was given the bare page pointer, so the page is freed only after the thread has
    // ended.
    m_page.reset();
}

// --- the shared look ----------------------------------------------------------------

class LookPage : public CInstallPage {
public:
    // A bare install page that differs only in its step; the test creates its window with the same
    // dialog id.
    explicit LookPage(int step) : CInstallPage(134, step) {}

protected:
    // The base class sets up the page before the shared parts are added to it.
    BOOL OnInitDialog() override {
        CInstallPage::OnInitDialog();
        CreateHomeButton();
        CreateHiddenUpdateLink();
        DrawStepBar();
        return TRUE;
    }
};

class InstallLookTest : public uitest::UiTest {
protected:
    void SetUp() override {
        uitest::UiTest::SetUp();
        mwtest::UseProgramSkin();
    }
};

TEST_F(InstallLookTest, EachStepMarksTheStepsReachedAndPassedOnTheDarkPanel) {
    RecordingHost host;
    ASSERT_TRUE(host.OpenAtOrigin());
    for (int step = 1; step <= 5; ++step) {
        SCOPED_TRACE("step " + std::to_string(step));
        LookPage page(step);
        ASSERT_TRUE(AfxCreateChildPage(page, 134, &host));
        AfxPlaceChildPage(page, CRect(0, 0, 920, 460));
        page.ShowWindow(SW_SHOW);
        uitest::PumpFor(100);
        HWND hWnd = page.m_hWnd;

        // Panel, white page and the green frame on three edges.
        ASSERT_TRUE(uitest::WaitForPixel(hWnd, 100, 440, kPanel));
        // The panel pixel was waited for, so the page is painted and the rest is read once. The
        // page is 920 by 460, so 919 and 459 are its last column and row. The top edge is white
        // because the frame leaves it open.
        EXPECT_TRUE(uitest::SameColour(uitest::ScreenPixel(hWnd, 500, 300), RGB(255, 255, 255)));
        EXPECT_TRUE(uitest::SameColour(uitest::ScreenPixel(hWnd, 0, 300), kGreen));
        EXPECT_TRUE(uitest::SameColour(uitest::ScreenPixel(hWnd, 919, 300), kGreen));
        EXPECT_TRUE(uitest::SameColour(uitest::ScreenPixel(hWnd, 500, 459), kGreen));
        EXPECT_TRUE(uitest::SameColour(uitest::ScreenPixel(hWnd, 500, 0), RGB(255, 255, 255)));

        for (int i = 1; i <= 5; ++i) {
            SCOPED_TRACE("side bar step " + std::to_string(i));
            // The steps are 70 pixels apart, from y 100 for step 1 to y 380 for step 5.
            const int y = 100 + 70 * (i - 1);
            // The current step counts as reached: on step 3 the marks 1 to 3 are green, 4 and 5
            // grey.
            EXPECT_TRUE(uitest::SameColour(uitest::ScreenPixel(hWnd, 34, y - 16), i <= step ? kGreen : kGrey));
            // Samples the stretch between a step and the next, so the last step has none. It is
            // green only once the step has been passed: on step 3 that holds for the stretches
            // after 1 and 2.
            if (i < 5) {
                EXPECT_TRUE(uitest::SameColour(uitest::ScreenPixel(hWnd, 34, y + 22), i < step ? kGreen : kGrey));
            }
            CRect caption;
            page.m_picStepCaption[i - 1].GetWindowRect(&caption);
            ::MapWindowPoints(nullptr, hWnd, reinterpret_cast<POINT*>(&caption), 2);
            // The rectangle was converted from screen to page coordinates. Step 2, with y at 170,
            // must give 65, 140, 185, 170.
            EXPECT_EQ(caption, CRect(65, y - 30, 185, y));
            // For example, step 4 seen from step 3 gives step_caption4_ahead.png, and seen from
            // step 4 or 5 step_caption4_reached.png.
            EXPECT_EQ(U8(CInstallPage::StepCaptionPicture(i, step)),
                      "step_caption" + std::to_string(i) + (i <= step ? "_reached.png" : "_ahead.png"));
        }
        EXPECT_TRUE(::IsWindowVisible(::GetDlgItem(hWnd, CInstallPage::kHomeButtonId)));
        EXPECT_FALSE(::IsWindowVisible(::GetDlgItem(hWnd, CInstallPage::kUpdateLinkId)));
        uitest::SavePng(host.m_hWnd, L"step" + std::to_wstring(step));
        // Destroyed before the page object leaves its scope, and before the next step's page takes
        // its place on the same host.
        page.DestroyWindow();
    }
    host.DestroyWindow();
}

}  // namespace
