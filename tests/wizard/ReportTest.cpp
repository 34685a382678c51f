// Usage reports through the main window's browser, and the version check,
// on the real window: report pacing and addresses seen by the browser's
// navigation recorder, update links and the forced update on a simulated
// machine, whose log records what the shell was asked to open.
#include <json/json.h>

#include "MainWindowTestSupport.h"
#include "simmachine/Model.h"
#include "simmachine/Text.h"
#include "tests/disk/DiskTestMachine.h"
#include "wizard/OsDownloadDlg.h"
#include "wizard/OsSelectDlg.h"
#include "wizard/OsinfoDlg.h"
#include "wizard/backupDlg.h"

namespace {

using mwtest::BoxAnswerer;
using mwtest::MainWindowTest;
using mwtest::NavigationLog;

const wchar_t kEndpoint[] = L"http://127.0.0.1:9/count";

class ReportTest : public MainWindowTest {
protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        SetEnvironmentVariableW(L"QUORVAN_REPORT_URL", kEndpoint);
        m_savedTag = theApp.m_strReportTag;
        m_savedId = theApp.m_strReportId;
    }
    void TearDown() override {
        MainWindowTest::TearDown();
        theApp.m_strReportTag = m_savedTag;
        theApp.m_strReportId = m_savedId;
        SetEnvironmentVariableW(L"QUORVAN_REPORT_URL", nullptr);
    }
    CString m_savedTag, m_savedId;
};

TEST_F(ReportTest, EventsGoOutOneAtATimeAtLeastASecondApartWithOrWithoutATag) {
    const struct {
        const wchar_t* tag;
        const wchar_t* segment;
    } cases[] = {{L"", L"&tag=-&"}, {L"desk top", L"&tag=desk%20top&"}};
    for (const auto& c : cases) {
        theApp.m_strReportTag = c.tag;
        theApp.m_strReportId = L"qv-7";
        OpenWindow();
        NavigationLog log;
        for (const wchar_t* text : {L"one", L"two", L"three"})
            theApp.PostReportEvent(text);
        ASSERT_TRUE(uitest::WaitUntil([&] { return log.Size() >= 3; }, 6000)) << log.Size();
        uitest::PumpFor(1200);
        std::vector<NavigationLog::Entry> entries = log.Entries();
        ASSERT_EQ(entries.size(), 3u);
        std::vector<std::wstring> events;
        for (size_t i = 0; i < entries.size(); ++i) {
            const std::wstring& url = entries[i].url;
            EXPECT_EQ(url.find(std::wstring(kEndpoint) + L"?id=qv-7&"), 0u) << url;
            EXPECT_NE(url.find(c.segment), std::wstring::npos) << url;
            EXPECT_NE(url.find(L"&ver=1.0.0.1&"), std::wstring::npos) << url;
            events.push_back(url.substr(url.find(L"&ev=") + 4));
            if (i > 0) {
                EXPECT_GE(entries[i].tick - entries[i - 1].tick, 990u) << i;
            }
        }
        // Each event has a thread of its own; the lock decides the order.
        std::sort(events.begin(), events.end());
        EXPECT_EQ(events, (std::vector<std::wstring>{L"one", L"three", L"two"}));
        CloseWindow();
    }
}

TEST_F(ReportTest, NothingIsReportedBeforeTheCatalogueLoaded) {
    OpenWindow();
    NavigationLog log;
    theApp.m_bCatalogLoaded = FALSE;
    theApp.PostReportEvent(L"early");
    uitest::PumpFor(800);
    EXPECT_EQ(log.Size(), 0u);
    theApp.m_bCatalogLoaded = TRUE;
    theApp.PostReportEvent(L"late");
    EXPECT_TRUE(uitest::WaitUntil([&] { return log.Size() == 1; }, 3000));
}

// Catalogue values end up in the address: none of them may move it to
// another host or path.
TEST_F(ReportTest, HostileValuesStayInsideTheQuery) {
    theApp.m_strReportId = L"x@evil.example/steal?a=1#";
    theApp.m_strReportTag = L"../../admin";
    OpenWindow();
    NavigationLog log;
    theApp.PostReportEvent(L"下载 win10/../../../etc&ev=forged");
    ASSERT_TRUE(uitest::WaitUntil([&] { return log.Size() == 1; }, 3000));
    const std::wstring url = log.Entries()[0].url;
    const std::wstring prefix = std::wstring(kEndpoint) + L"?";
    ASSERT_EQ(url.find(prefix), 0u) << url;
    const std::wstring query = url.substr(prefix.size());
    EXPECT_EQ(query.find_first_of(L"/?#@ "), std::wstring::npos) << url;
    EXPECT_EQ(query.find(L"&ev="), query.rfind(L"&ev=")) << url;
    EXPECT_NE(query.find(L"id=x%40evil.example%2Fsteal%3Fa%3D1%23&"), std::wstring::npos) << url;
    EXPECT_NE(query.find(L"&ev=%E4%B8%8B%E8%BD%BD%20win10%2F..%2F"), std::wstring::npos) << url;
}

class UpdateCheckTest : public MainWindowTest {
protected:
    void TearDown() override {
        MainWindowTest::TearDown();
        theApp.m_strLatestVersion.Empty();
        theApp.m_strMinVersion.Empty();
        theApp.m_strUpdaterPath.Empty();
    }
};

TEST_F(UpdateCheckTest, ANewerLatestVersionShowsTheFourUpdateLinks) {
    const struct {
        const wchar_t* latest;
        bool shown;
    } cases[] = {{L"1.0.0.1", false}, {L"", false}, {L"1.0.0.0", false}, {L"1.0.1.0", true}};
    for (const auto& c : cases) {
        theApp.m_strLatestVersion = c.latest;
        theApp.m_strUpdaterPath = L"https://update.quorvan.example/new.exe";
        CQuorvanDlg& dlg = OpenWindow();
        dlg.SendMessage(UM_CHECK_UPDATE);
        CDialog* pages[] = {dlg.m_pOsinfoDlg, dlg.m_pBackupDlg, dlg.m_pOsSelectDlg, dlg.m_pOsDownloadDlg};
        for (CDialog* page : pages) {
            HWND link = ::GetDlgItem(page->m_hWnd, 10113);
            ASSERT_NE(link, nullptr) << c.latest;
            EXPECT_EQ((::GetWindowLongW(link, GWL_STYLE) & WS_VISIBLE) != 0, c.shown) << c.latest;
        }
        EXPECT_TRUE(dlg.IsWindowVisible());
        CloseWindow();
    }
}

std::vector<Json::Value> ShellRequests(TestMachine& machine) {
    Json::Value root;
    std::wstring error;
    EXPECT_TRUE(simmachine::ModelFile(machine.ModelPath()).ReadJson(root, error));
    std::vector<Json::Value> requests;
    for (const Json::Value& entry : root["log"])
        if (entry["action"].asString() == "ShellExecuteW")
            requests.push_back(entry);
    return requests;
}

// Below the minimum version: the download stops, a notice counts down ten
// seconds and answers itself, the update opens through the shell, and the
// window ends, all without anybody clicking.
TEST_F(UpdateCheckTest, ANewerMinimumVersionStopsNoticesOpensTheUpdateAndCloses) {
    std::unique_ptr<TestMachine> machine = TestMachine::FromFixture(L"bios-mbr-desktop");
    ASSERT_TRUE(machine->Start());
    theApp.m_strMinVersion = L"2.0.0.0";
    theApp.m_strUpdaterPath = L"https://update.quorvan.example/new.exe";
    CQuorvanDlg dlg;
    theApp.m_pMainWnd = &dlg;
    dlg.m_pOsDownloadDlg->m_download.m_nState = 1;
    BoxAnswerer notices(GetCurrentThreadId(), 0);  // found, not answered: the countdown must end it
    std::thread asker([&] {
        for (int i = 0; i < 200 && !(dlg.m_hWnd && ::IsWindowVisible(dlg.m_hWnd)); ++i)
            Sleep(50);
        ::PostMessageW(dlg.m_hWnd, UM_CHECK_UPDATE, 0, 0);
    });
    const DWORD start = GetTickCount();
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    const DWORD took = GetTickCount() - start;
    asker.join();
    EXPECT_EQ(notices.Count(), 1);
    EXPECT_GE(took, 9500u);
    EXPECT_LT(took, 20000u);
    EXPECT_EQ(dlg.m_pOsDownloadDlg->m_download.m_nState, 0);
    theApp.m_pMainWnd = nullptr;

    std::vector<Json::Value> requests = ShellRequests(*machine);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0]["file"].asString(), "https://update.quorvan.example/new.exe");
    EXPECT_EQ(requests[0]["show"].asInt(), SW_SHOWDEFAULT);
    EXPECT_EQ(requests[0]["directory"].asString(), simmachine::WideToUtf8(theApp.m_strModuleDir.GetString()));
}

// A target that is neither a web address nor a file of the program's folder
// is not opened; the window still closes.
TEST_F(UpdateCheckTest, AForcedUpdateToAForeignTargetOpensNothing) {
    std::unique_ptr<TestMachine> machine = TestMachine::FromFixture(L"bios-mbr-desktop");
    ASSERT_TRUE(machine->Start());
    theApp.m_strMinVersion = L"2.0.0.0";
    theApp.m_strUpdaterPath = L"C:\\Windows\\System32\\cmd.exe";
    CQuorvanDlg dlg;
    theApp.m_pMainWnd = &dlg;
    BoxAnswerer boxes(GetCurrentThreadId());
    std::thread asker([&] {
        for (int i = 0; i < 200 && !(dlg.m_hWnd && ::IsWindowVisible(dlg.m_hWnd)); ++i)
            Sleep(50);
        ::PostMessageW(dlg.m_hWnd, UM_CHECK_UPDATE, 0, 0);
    });
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    asker.join();
    theApp.m_pMainWnd = nullptr;
    EXPECT_EQ(boxes.Count(), 1);
    EXPECT_TRUE(ShellRequests(*machine).empty());
}

}  // namespace
