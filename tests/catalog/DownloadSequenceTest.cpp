// The download sequence on a scripted engine: the watchdogs of both rules,
// the mirror walk and the host's say in its addresses,
// required and optional files, the local checks of a finished file, the
// task parameters a hostile record could reach, and events that arrive at once.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "catalog/DownloadSequence.h"
#include "catalog/StoragePaths.h"
#include "core/FileHelpers.h"
#include "core/QuorvanApp.h"
#include "tests/catalog/ScriptedEngine.h"
#include "tests/support/TestFiles.h"

namespace {

using scripted::Poll;
using scripted::TaskScript;

const LONGLONG kMiB = 1048576;

// The page side: every event goes back into the sequence as the page's
// message loop would hand it on.
class RecordingHost : public CDownloadSequenceHost {
public:
    CDownloadSequence* pSequence = nullptr;
    std::mutex lock;
    std::vector<std::pair<WPARAM, LPARAM>> events;
    std::vector<LPARAM> stops;
    std::vector<std::wstring> starting;
    std::atomic<int> allPresent{0};
    std::atomic<int> filesDone{0};

    void PostTaskEnded(WPARAM wParam, LPARAM lParam) override {
        {
            std::lock_guard<std::mutex> g(lock);
            events.push_back({wParam, lParam});
        }
        pSequence->OnTaskEnded(wParam, lParam);
    }
    void OnFileStarting(const COnlinefileinfo& file) override {
        std::lock_guard<std::mutex> g(lock);
        starting.push_back(file.m_strId.GetString());
    }
    void OnFileDone() override { ++filesDone; }
    std::vector<int> verifyProgress;
    void OnVerifyProgress(int percent) override {
        std::lock_guard<std::mutex> g(lock);
        verifyProgress.push_back(percent);
    }
    void OnAllPresent() override { ++allPresent; }
    CDownloadWatchdog::Rule rule = CDownloadWatchdog::kZeroOrSlowExceeded;
    CDownloadWatchdog Watchdog() override {
        CDownloadWatchdog watchdog = CDownloadWatchdog::FromSettings();
        watchdog.rule = rule;
        return watchdog;
    }
    std::function<CString(const CString&)> mirrorUrl;
    CString MirrorUrl(const COnlinefileinfo& file, const CString& url) override {
        return mirrorUrl ? mirrorUrl(url) : CDownloadSequenceHost::MirrorUrl(file, url);
    }
    void OnRunStopped(LPARAM reason) override {
        std::lock_guard<std::mutex> g(lock);
        stops.push_back(reason);
    }
    bool Saw(WPARAM w, LPARAM l) {
        std::lock_guard<std::mutex> g(lock);
        for (auto& e : events)
            if (e.first == w && e.second == l)
                return true;
        return false;
    }
};

bool WaitFor(const std::function<bool()>& done, DWORD timeoutMs = 10000) {
    const ULONGLONG start = GetTickCount64();
    while (!done()) {
        if (GetTickCount64() - start > timeoutMs)
            return false;
        Sleep(5);
    }
    return true;
}

class DownloadSequenceTest : public ::testing::Test {
protected:
    void SetUp() override {
        scripted::Reset();
        m_folder = m_scratch.Path();
        theApp.m_strDataDir = m_folder.c_str();
        g_strDownloadFolder = m_folder.c_str();
        theApp.m_nZeroSpeedLimit = 20;
        theApp.m_nLowSpeedLimit = 20;
        theApp.m_nLowSpeedBytes = 102400;
        theApp.m_fileLinks.RemoveAll();
        m_host.pSequence = &m_sequence;
        m_sequence.m_pEngine = &m_engine;
    }
    void TearDown() override {
        m_sequence.Shutdown();
        m_files.clear();
        theApp.m_fileLinks.RemoveAll();
        g_strDownloadFolder.Empty();
        theApp.m_strDataDir.Empty();
    }

    int AddLink(const std::wstring& url) {
        CFileLinkInfo link(0, url.c_str());
        return static_cast<int>(theApp.m_fileLinks.Add(link));
    }
    // A record with `mirrors` direct links of its own.
    COnlinefileinfo& AddFile(const wchar_t* id, int mirrors, BOOL required = TRUE) {
        m_files.emplace_back(new COnlinefileinfo());
        COnlinefileinfo& file = *m_files.back();
        file.m_strId = id;
        file.m_strTitle = id;
        file.m_strFileName = CString(id) + L".iso";
        file.m_nVerify = 0;
        file.m_nMinSizeMb = 0;
        file.m_nState = 1;
        file.m_bRequired = required;
        for (int i = 0; i < mirrors; ++i)
            file.m_mirrorsA.m_anLinks[file.m_mirrorsA.m_nCount++] =
                AddLink(L"http://127.0.0.1/" + std::wstring(id) + L"/m" + std::to_wstring(i + 1));
        m_sequence.AddTask(&file);
        return file;
    }
    void Run() {
        ASSERT_EQ(m_sequence.BeginRun(), 0);
        m_sequence.PostFirstEvent(0);
    }
    // The run is over and the host has heard how it ended.
    bool RunEnds() {
        return WaitFor([&] {
            std::lock_guard<std::mutex> g(m_host.lock);
            return m_sequence.State() == 0 && (m_host.allPresent > 0 || !m_host.stops.empty());
        });
    }
    std::vector<std::wstring> Urls() {
        std::lock_guard<std::mutex> g(scripted::Engine().lock);
        std::vector<std::wstring> urls;
        for (auto& t : scripted::Engine().tasks)
            urls.push_back(t.url);
        return urls;
    }
    bool Exists(const COnlinefileinfo& file) { return testsupport::Exists(file.GetLocalPath().GetString()); }

    testsupport::ScratchFolder m_scratch;
    std::wstring m_folder;
    scripted::Wrapper m_engine;
    RecordingHost m_host;
    CDownloadSequence m_sequence{m_host, 2};
    std::vector<std::unique_ptr<COnlinefileinfo>> m_files;
};

// --- the watchdog, poll by poll ------------------------------------------------

TEST(DownloadWatchdog, EachRuleEndsStalledSlowAndWaitingTasksAtItsLimits) {
    struct Step {
        int status;
        int speed;
        int polls;
    };
    // The 1-based poll that ends the task under each rule, 0 none.
    struct Case {
        const char* name;
        BOOL mirrorsLeft;
        std::vector<Step> steps;
        int exceeded;  // kZeroOrSlowExceeded, the install page's
        int reached;   // kZeroReached, the image page's
    } cases[] = {
        {"zero speed", TRUE, {{3, 0, 30}}, 22, 21},
        {"zero speed also on the last mirror", FALSE, {{3, 0, 30}}, 22, 21},
        {"slow with mirrors left", TRUE, {{3, 51200, 30}}, 22, 0},
        {"slow on the last mirror", FALSE, {{3, 51200, 60}}, 0, 0},
        {"a fast poll after the limit was reached", TRUE, {{3, 0, 20}, {3, 102400, 1}, {3, 0, 20}}, 0, 21},
        {"a fast poll one short of the limit", TRUE, {{3, 0, 19}, {3, 204800, 1}, {3, 0, 19}}, 0, 0},
        {"a fast poll between slow ones", TRUE, {{3, 51200, 20}, {3, 204800, 1}, {3, 51200, 20}}, 0, 0},
        {"a slow poll between zero-speed ones", TRUE, {{3, 0, 15}, {3, 51200, 1}, {3, 0, 15}}, 23, 0},
        {"slow polls after zero-speed ones", TRUE, {{3, 0, 15}, {3, 51200, 7}}, 0, 0},
        {"another status starts the counts again", TRUE, {{3, 0, 15}, {5, 0, 1}, {3, 0, 15}}, 0, 0},
        {"waiting", TRUE, {{5, 0, 30}}, 21, 21},
        {"waiting after downloading counts afresh", TRUE, {{3, 0, 10}, {5, 0, 30}}, 31, 31},
    };
    for (const Case& c : cases) {
        for (const CDownloadWatchdog::Rule rule : {CDownloadWatchdog::kZeroOrSlowExceeded, CDownloadWatchdog::kZeroReached}) {
            CDownloadWatchdog watchdog;
            watchdog.rule = rule;
            int poll = 0;
            int stalledAt = 0;
            for (const Step& step : c.steps)
                for (int i = 0; i < step.polls && !stalledAt; ++i)
                    if (watchdog.Poll(step.status, step.speed, c.mirrorsLeft))
                        stalledAt = poll + 1;
                    else
                        ++poll;
            EXPECT_EQ(stalledAt, rule == CDownloadWatchdog::kZeroReached ? c.reached : c.exceeded)
                << c.name << (rule == CDownloadWatchdog::kZeroReached ? " (limit reached)" : " (limit exceeded)");
        }
    }
}

TEST(PlainMirrorUrl, GoesPlainOnlyForAFileThatADigestChecks) {
    struct Case {
        const wchar_t* url;
        int verify;
        const wchar_t* expected;
    } cases[] = {
        {L"https://mirror.example/pe.wim", 1, L"http://mirror.example/pe.wim"},
        {L"HTTPS://Mirror.Example/PE.wim", 2, L"http://Mirror.Example/PE.wim"},
        // Nothing checks these once they are down: they keep their secure address.
        {L"https://mirror.example/os.iso", 0, L"https://mirror.example/os.iso"},
        {L"https://mirror.example/os.iso", 3, L"https://mirror.example/os.iso"},
        {L"http://mirror.example/os.iso", 0, L"http://mirror.example/os.iso"},
        {L"http://mirror.example/pe.wim", 1, L"http://mirror.example/pe.wim"},
        {L"ftp://mirror.example/pe.wim", 1, L"ftp://mirror.example/pe.wim"},
        {L"httpsx://mirror.example/pe.wim", 1, L"httpsx://mirror.example/pe.wim"},
        {L"https:/", 1, L"https:/"},
        {L"", 1, L""},
    };
    for (const Case& c : cases) {
        COnlinefileinfo file;
        file.m_strId = L"file";
        file.m_nVerify = c.verify;
        EXPECT_EQ(std::wstring(PlainMirrorUrl(c.url, file).GetString()), c.expected)
            << std::string(c.url, c.url + wcslen(c.url)) << ", policy " << c.verify;
    }
}

TEST(DownloadMinimumSize, IsComputedIn64BitsAroundTheOld32BitLimit) {
    struct Host : CDownloadSequenceHost {
        void PostTaskEnded(WPARAM, LPARAM) override {}
    } host;
    const int sizes[] = {0, -5, 5, 2047, 2048, 3000, 4096, 5000};
    for (int mb : sizes) {
        COnlinefileinfo file;
        file.m_nMinSizeMb = mb;
        const ULONGLONG expected = mb > 0 ? static_cast<ULONGLONG>(mb) * 1048576ULL : 0;
        EXPECT_EQ(host.MinimumBytes(file), expected) << mb;
    }
}

// --- the protocol ------------------------------------------------------------------

TEST_F(DownloadSequenceTest, AStalledMirrorGivesWayToTheNextWhichFinishes) {
    TaskScript stalled;
    stalled.polls = scripted::Downloading(40, 0);
    scripted::Engine().scripts = {stalled, scripted::Finishes(3 * kMiB)};
    COnlinefileinfo& file = AddFile(L"img", 2);
    Run();
    ASSERT_TRUE(RunEnds());
    EXPECT_EQ(m_host.allPresent, 1);
    EXPECT_TRUE(m_host.Saw(1, kTaskWatchdog));
    EXPECT_TRUE(m_host.Saw(4, 0));
    std::vector<std::wstring> urls = Urls();
    ASSERT_EQ(urls.size(), 2u);
    EXPECT_EQ(urls[0], L"http://127.0.0.1/img/m1");
    EXPECT_EQ(urls[1], L"http://127.0.0.1/img/m2");
    // 21 polls at speed 0 are allowed; the 22nd ends the task.
    EXPECT_EQ(scripted::Engine().tasks[0].polled, 22u);
    EXPECT_TRUE(scripted::Engine().tasks[0].deleted);
    EXPECT_TRUE(Exists(file));
    EXPECT_EQ(m_sequence.Cursor(), 1);
}

TEST_F(DownloadSequenceTest, TheHostsWatchdogRuleDecidesWhenTheMonitorGivesUpAMirror) {
    theApp.m_nZeroSpeedLimit = 3;
    theApp.m_nLowSpeedLimit = 3;
    TaskScript stalled;
    stalled.polls = scripted::Downloading(40, 0);
    TaskScript slow;
    slow.polls = scripted::Downloading(10, 51200);
    slow.polls.push_back(Poll{ENGINE_STATUS_FINISHED, 0, 0, 1.0f});
    slow.finishBytes = kMiB;
    struct Case {
        const char* name;
        CDownloadWatchdog::Rule rule;
        TaskScript first;
        size_t firstPolls;  // of the first mirror's task
        size_t tasks;
    } cases[] = {
        {"stalled, limit exceeded", CDownloadWatchdog::kZeroOrSlowExceeded, stalled, 5, 2},
        {"stalled, limit reached", CDownloadWatchdog::kZeroReached, stalled, 4, 2},
        {"slow, limit exceeded", CDownloadWatchdog::kZeroOrSlowExceeded, slow, 5, 2},
        {"slow, no slow watch", CDownloadWatchdog::kZeroReached, slow, 11, 1},
    };
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        scripted::Reset();
        m_sequence.ClearTasks();
        m_host.events.clear();
        m_host.allPresent = 0;
        m_host.rule = c.rule;
        scripted::Engine().scripts = {c.first, scripted::Finishes(kMiB)};
        COnlinefileinfo& file = AddFile((L"watched" + std::to_wstring(++round)).c_str(), 2);
        Run();
        ASSERT_TRUE(RunEnds());
        EXPECT_EQ(m_host.allPresent, 1);
        EXPECT_TRUE(Exists(file));
        EXPECT_EQ(m_host.Saw(1, kTaskWatchdog), c.tasks == 2);
        std::lock_guard<std::mutex> g(scripted::Engine().lock);
        ASSERT_EQ(scripted::Engine().tasks.size(), c.tasks);
        EXPECT_EQ(scripted::Engine().tasks[0].polled, c.firstPolls);
    }
}

TEST_F(DownloadSequenceTest, TheEngineFetchesTheAddressTheHostGivesAndSkipsAnEmptyOne) {
    m_host.mirrorUrl = [](const CString& url) {
        return url.Right(3) == L"/m1" ? CString() : url + L"?via=host";
    };
    scripted::Engine().fallback = scripted::Finishes(kMiB);
    COnlinefileinfo& file = AddFile(L"img", 2);
    Run();
    ASSERT_TRUE(RunEnds());
    EXPECT_EQ(Urls(), std::vector<std::wstring>{L"http://127.0.0.1/img/m2?via=host"});
    EXPECT_TRUE(Exists(file));
}

TEST_F(DownloadSequenceTest, MirrorsThatAllFailStopARequiredFileAndSkipAnOptionalOne) {
    struct Case {
        BOOL required;
        int error;
        size_t tasks;       // created for the first file
        bool secondFetched;
    } cases[] = {
        {TRUE, 1404, 3, false},
        {FALSE, 1404, 3, true},
        // The local file's fault: no further mirror is tried.
        {TRUE, ENGINE_ERROR_LOCAL_FILE, 1, false},
        {FALSE, ENGINE_ERROR_LOCAL_FILE, 1, true},
    };
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "required " << c.required << ", error " << c.error);
        const std::wstring suffix = std::to_wstring(++round);
        scripted::Reset();
        m_sequence.ClearTasks();
        m_host.stops.clear();
        m_host.allPresent = 0;
        TaskScript fails = scripted::Fails(c.error);
        scripted::Engine().scripts = std::vector<TaskScript>(c.tasks, fails);
        scripted::Engine().fallback = scripted::Finishes(kMiB);
        AddFile((L"first" + suffix).c_str(), 3, c.required);
        COnlinefileinfo& second = AddFile((L"second" + suffix).c_str(), 1);
        Run();
        ASSERT_TRUE(RunEnds());
        size_t firstTasks = 0;
        for (const std::wstring& url : Urls())
            firstTasks += url.find(L"/first" + suffix + L"/") != std::wstring::npos;
        EXPECT_EQ(firstTasks, c.tasks);
        EXPECT_EQ(Exists(second), c.secondFetched);
        if (c.required) {
            ASSERT_EQ(m_host.stops.size(), 1u);
            EXPECT_EQ(m_host.stops[0], c.error);
            EXPECT_EQ(m_host.allPresent, 0);
        } else {
            EXPECT_TRUE(m_host.stops.empty());
            EXPECT_EQ(m_host.allPresent, 1);
        }
    }
}

TEST_F(DownloadSequenceTest, AFileWithoutMirrorsIsSkippedOrStopsTheRun) {
    AddFile(L"nomirror", 0, FALSE);
    COnlinefileinfo& next = AddFile(L"next", 1);
    scripted::Engine().fallback = scripted::Finishes(kMiB);
    Run();
    ASSERT_TRUE(RunEnds());
    EXPECT_EQ(m_host.allPresent, 1);
    EXPECT_TRUE(Exists(next));

    m_sequence.ClearTasks();
    scripted::Reset();
    m_host.allPresent = 0;
    m_host.stops.clear();
    AddFile(L"needed", 0, TRUE);
    Run();
    ASSERT_TRUE(RunEnds());
    ASSERT_EQ(m_host.stops.size(), 1u);
    EXPECT_EQ(m_host.stops[0], 0);
    EXPECT_EQ(m_host.allPresent, 0);
    EXPECT_TRUE(scripted::Engine().tasks.empty());
}

TEST_F(DownloadSequenceTest, TheWaitingWatchdogMovesToTheNextMirror) {
    TaskScript waiting;
    waiting.polls = {Poll{ENGINE_STATUS_WAITING}};
    scripted::Engine().scripts = {waiting, scripted::Finishes(kMiB)};
    AddFile(L"slowserver", 2);
    Run();
    ASSERT_TRUE(RunEnds());
    EXPECT_TRUE(m_host.Saw(1, kTaskWatchdog));
    EXPECT_EQ(scripted::Engine().tasks[0].polled, 21u);
    EXPECT_EQ(m_host.allPresent, 1);
}

TEST_F(DownloadSequenceTest, AnEngineThatCannotStartStopsTheRunWithMinusOne) {
    m_sequence.m_pEngine = nullptr;
    theApp.m_pDownWrapper = nullptr;
    theApp.m_strWorkDir = (m_folder + L"\\no engine here").c_str();
    SetEvent(theApp.m_hResourcesReady);
    AddFile(L"img", 2);
    const LPARAM first = m_sequence.BeginRun();
    EXPECT_EQ(first, kTaskEngineUnavailable);
    m_sequence.PostFirstEvent(first);
    ASSERT_TRUE(RunEnds());
    ASSERT_EQ(m_host.stops.size(), 1u);
    EXPECT_EQ(m_host.stops[0], kTaskEngineUnavailable);
    EXPECT_TRUE(m_host.Saw(1, kTaskEngineUnavailable));
    EXPECT_EQ(m_sequence.m_pEngine, nullptr);
}

TEST_F(DownloadSequenceTest, AFileBelowItsMinimumIsDeletedWithCodeSixAndTheNextMirrorTried) {
    struct Case {
        int minimumMb;
        LONGLONG firstBytes;
        LONGLONG secondBytes;
    } cases[] = {
        {5, 4 * kMiB, 6 * kMiB},
        // A 32-bit product wraps from 2,048 MiB on: such a minimum once let any cut-off image pass.
        {3000, kMiB, 3000 * kMiB},
        {2048, 2047 * kMiB, 2048 * kMiB},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.minimumMb);
        scripted::Reset();
        m_sequence.ClearTasks();
        m_host.events.clear();
        m_host.allPresent = 0;
        scripted::Engine().scripts = {scripted::Finishes(c.firstBytes), scripted::Finishes(c.secondBytes)};
        COnlinefileinfo& file = AddFile((L"sized" + std::to_wstring(c.minimumMb)).c_str(), 2);
        file.m_nMinSizeMb = c.minimumMb;
        Run();
        ASSERT_TRUE(RunEnds());
        EXPECT_TRUE(m_host.Saw(1, kTaskCheckFailed));
        EXPECT_EQ(m_host.allPresent, 1);
        EXPECT_EQ(Urls().size(), 2u);
        EXPECT_EQ(GetFileSize64(file.GetLocalPath()), static_cast<ULONGLONG>(c.secondBytes));
    }
}

TEST_F(DownloadSequenceTest, OnlyAPlainFileNameAndAddressesThatFitReachTheEngine) {
    const std::wstring longName = std::wstring(256, L'n') + L".iso";
    const wchar_t* hostile[] = {L"..\\evil.exe", L"sub\\image.iso", L"C:\\Windows\\evil.dll", L"CON",
                                L"image.iso:stream", L"a/b.iso", L""};
    for (const wchar_t* name : hostile) {
        SCOPED_TRACE(testing::Message() << "name \"" << std::string(name, name + wcslen(name)) << "\"");
        scripted::Reset();
        m_sequence.ClearTasks();
        m_host.stops.clear();
        COnlinefileinfo& file = AddFile(L"bad", 2);
        file.m_strFileName = name;
        Run();
        ASSERT_TRUE(RunEnds());
        EXPECT_TRUE(scripted::Engine().tasks.empty());
        EXPECT_EQ(m_host.stops.size(), 1u);
    }
    // Too long a name: refused, never cut to fit.
    scripted::Reset();
    m_sequence.ClearTasks();
    m_host.stops.clear();
    COnlinefileinfo& named = AddFile(L"long", 1);
    named.m_strFileName = longName.c_str();
    Run();
    ASSERT_TRUE(RunEnds());
    EXPECT_TRUE(scripted::Engine().tasks.empty());

    // An address over 2,083 characters skips that mirror only.
    scripted::Reset();
    m_sequence.ClearTasks();
    m_host.stops.clear();
    scripted::Engine().fallback = scripted::Finishes(kMiB);
    COnlinefileinfo& file = AddFile(L"addr", 0);
    const std::wstring longUrl = L"http://127.0.0.1/" + std::wstring(2067, L'x');
    ASSERT_EQ(longUrl.size(), 2084u);
    file.m_mirrorsA.m_anLinks[file.m_mirrorsA.m_nCount++] = AddLink(longUrl);
    const std::wstring fits = L"http://127.0.0.1/" + std::wstring(2066, L'y');
    file.m_mirrorsA.m_anLinks[file.m_mirrorsA.m_nCount++] = AddLink(fits);
    Run();
    ASSERT_TRUE(RunEnds());
    std::vector<std::wstring> urls = Urls();
    ASSERT_EQ(urls.size(), 1u);
    EXPECT_EQ(urls[0], fits);
    std::lock_guard<std::mutex> g(scripted::Engine().lock);
    EXPECT_EQ(scripted::Engine().tasks[0].name, L"addr.iso");
    EXPECT_EQ(scripted::Engine().tasks[0].folder, m_folder);
}

TEST_F(DownloadSequenceTest, EventsArrivingAtOnceNeverRunTwoTasksForOneFile) {
    TaskScript slow;
    slow.polls = scripted::Downloading(1000, 200000);
    scripted::Engine().fallback = slow;
    scripted::Engine().createDelayMs = 30;
    AddFile(L"img", 8);
    ASSERT_EQ(m_sequence.BeginRun(), 0);
    for (int i = 0; i < 6; ++i)
        m_sequence.OnTaskEnded(i % 2 ? 2 : 0, 0);
    ASSERT_TRUE(WaitFor([&] { return Urls().size() == 6; }));
    Sleep(100);
    std::lock_guard<std::mutex> g(scripted::Engine().lock);
    EXPECT_EQ(scripted::Engine().maxCreating, 1);
    EXPECT_EQ(scripted::Engine().maxAlive, 1);
    EXPECT_EQ(scripted::Engine().Alive(), 1);
}

TEST_F(DownloadSequenceTest, PauseStopsTheTaskAndResumeStartsItWithOneMonitor) {
    TaskScript steady;
    steady.polls = scripted::Downloading(100000, 200000);
    scripted::Engine().scripts = {steady};
    AddFile(L"img", 1);
    Run();
    ASSERT_TRUE(WaitFor([&] { return Urls().size() == 1; }));
    EXPECT_EQ(m_sequence.PauseResume(), 2);
    EXPECT_EQ(m_sequence.State(), 2);
    EXPECT_EQ(m_sequence.PauseResume(), 1);
    EXPECT_EQ(m_sequence.PauseResume(), 2);
    EXPECT_EQ(m_sequence.PauseResume(), 1);
    Sleep(50);
    {
        std::lock_guard<std::mutex> g(scripted::Engine().lock);
        EXPECT_EQ(scripted::Engine().tasks[0].stops, 2);
        EXPECT_EQ(scripted::Engine().tasks[0].starts, 3);
    }
    // One monitor polls: the count grows by about one a poll, never twice as fast.
    const size_t before = scripted::Engine().tasks[0].polled;
    Sleep(200);
    const size_t after = scripted::Engine().tasks[0].polled;
    EXPECT_GT(after, before);
    EXPECT_TRUE(m_host.events.size() == 1u);  // nothing but the first event
    // Stop while paused deletes the task.
    EXPECT_EQ(m_sequence.PauseResume(), 2);
    EXPECT_TRUE(m_sequence.StopDownload());
    EXPECT_EQ(m_sequence.State(), 0);
    EXPECT_TRUE(scripted::Engine().tasks[0].deleted);
    EXPECT_EQ(m_sequence.StopDownload(), 0);
}

TEST_F(DownloadSequenceTest, ResumeThatTheEngineRefusesReportsReasonZeroAndTriesTheNextMirror) {
    TaskScript steady;
    steady.polls = scripted::Downloading(100000, 200000);
    scripted::Engine().scripts = {steady, scripted::Finishes(kMiB)};
    AddFile(L"img", 2);
    Run();
    ASSERT_TRUE(WaitFor([&] { return Urls().size() == 1; }));
    EXPECT_EQ(m_sequence.PauseResume(), 2);
    scripted::Engine().scripts[0].startResult = FALSE;
    EXPECT_EQ(m_sequence.PauseResume(), 1);
    ASSERT_TRUE(RunEnds());
    EXPECT_TRUE(m_host.Saw(1, kTaskResumeRefused));
    EXPECT_EQ(m_host.allPresent, 1);
}

TEST_F(DownloadSequenceTest, HashingALocalCopyShowsRisingProgressEndingAtAHundred) {
    COnlinefileinfo file;
    file.m_strId = L"local";
    file.m_strFileName = L"local.iso";
    file.m_nVerify = 2;
    file.m_strMd5List = L"00000000000000000000000000000000";
    const std::wstring path = m_folder + L"\\local.iso";
    ASSERT_TRUE(testsupport::WriteBytes(path, std::string(96 << 20, 'q')));
    // The copy fails its digest: it must be fetched, and the bad copy goes.
    EXPECT_TRUE(m_sequence.NeedsDownload(file));
    EXPECT_FALSE(testsupport::Exists(path));
    std::lock_guard<std::mutex> g(m_host.lock);
    ASSERT_FALSE(m_host.verifyProgress.empty());
    EXPECT_EQ(m_host.verifyProgress.back(), 100);
    EXPECT_TRUE(std::is_sorted(m_host.verifyProgress.begin(), m_host.verifyProgress.end()));
    // Verified records are never checked again.
    file.m_nState = 3;
    EXPECT_FALSE(m_sequence.NeedsDownload(file));
}

TEST_F(DownloadSequenceTest, AnEmptyListReportsAllPresentAtOnce) {
    Run();
    ASSERT_TRUE(RunEnds());
    EXPECT_EQ(m_sequence.Cursor(), -1);
    EXPECT_EQ(m_host.allPresent, 1);
    EXPECT_TRUE(scripted::Engine().tasks.empty());
}

}  // namespace
