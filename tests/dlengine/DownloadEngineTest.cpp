// The download engine through its exported entries, against the loopback
// server of dlserver.py (a plain file, slow, stalling, resetting, Range-ignoring,
// length-less, redirecting and HTTPS answers).

#include <windows.h>
#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/dlengine/DlServerProcess.h"
#include "tests/dlengine/EngineTestSupport.h"
#include "tests/support/LoopbackHttpServer.h"

using namespace dltest;

namespace
{

const wchar_t kName[] = L"file.bin";

class EngineTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_server = new DlServerProcess();
        s_serverError = s_server->Start();
        // The engine trusts the test CA only through this hook.
        if (s_serverError.empty())
            SetEnvironmentVariableW(L"QUORVAN_DLENGINE_TEST_CAFILE", s_server->CaFile().c_str());
    }

    static void TearDownTestSuite()
    {
        delete s_server;
        s_server = nullptr;
    }

    void SetUp() override
    {
        ASSERT_TRUE(s_serverError.empty()) << s_serverError;
        ASSERT_TRUE(m_engine.Load()) << "cannot load " << std::string(DLENGINE_DLL_PATH);
        ASSERT_NE(0, m_engine.Init());
    }

    void TearDown() override
    {
        if (m_engine.module != nullptr)
            m_engine.Uninit();
        m_engine.Free();
    }

    const DlServerProcess& Server() const { return *s_server; }
    std::wstring Final() const { return m_dir / kName; }
    std::wstring Part() const { return m_dir / (std::wstring(kName) + L".part"); }

    ENGINE_TASK_HANDLE StartDownload(const std::wstring& url)
    {
        ENGINE_TASK_HANDLE h = m_engine.Create(url, kName, m_dir.Path());
        EXPECT_NE(nullptr, h);
        EXPECT_TRUE(m_engine.StartTask(h));
        return h;
    }

    // Lines of the server's request log whose path starts with prefix.
    std::vector<std::string> Requests(const std::string& prefix) const
    {
        std::vector<std::string> out;
        for (const std::string& line : Server().RequestLog())
            if (line.compare(0, 5 + prefix.size(), "path=" + prefix) == 0)
                out.push_back(line);
        return out;
    }

    static DlServerProcess* s_server;
    static std::string s_serverError;
    EngineLibrary m_engine;
    ScratchFolder m_dir{L"dlengine-"};
};

DlServerProcess* EngineTest::s_server = nullptr;
std::string EngineTest::s_serverError;

// --- Complete downloads -------------------------------------------------------

struct CompleteCase
{
    const char* label;
    std::wstring path;
    const char* kind;
    int64_t size;
    bool lengthKnown;
    std::wstring fileName;
};

class CompletesTest : public EngineTest, public ::testing::WithParamInterface<CompleteCase>
{
};

TEST_P(CompletesTest, FileAppearsWholeOnlyWhenFinished)
{
    const CompleteCase& c = GetParam();
    std::wstring name = c.fileName.empty() ? std::wstring(kName) : c.fileName;
    std::wstring url = Server().Url(c.path, c.kind);
    if (std::string(c.label) == "LongestUrl")
    {
        url.append(2083 - url.size(), L'x');
        ASSERT_EQ(2083u, url.size());
    }
    std::wstring finalPath = m_dir / name, partPath = m_dir / (name + L".part");

    ENGINE_TASK_HANDLE h = m_engine.Create(url, name, m_dir.Path());
    ASSERT_NE(nullptr, h);
    EXPECT_EQ(ENGINE_STATUS_WAITING, m_engine.Query(h).nStatus);
    ASSERT_TRUE(m_engine.StartTask(h));

    ENGINE_TASK_INFO end;
    for (ULONGLONG deadline = GetTickCount64() + 20000;; Sleep(5))
    {
        // Whenever the final name exists it holds the whole file; the status
        // may still be catching up with the rename.
        if (Exists(finalPath))
        {
            EXPECT_EQ(c.size, FileSize(finalPath)) << "a partial file under the final name";
        }
        end = m_engine.Query(h);
        if (end.nStatus == ENGINE_STATUS_FINISHED)
        {
            // The first poll that says finished: complete, closed, final name.
            EXPECT_FALSE(Exists(partPath));
            EXPECT_EQ(c.size, FileSize(finalPath));
            HANDLE exclusive = CreateFileW(finalPath.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
            EXPECT_NE(INVALID_HANDLE_VALUE, exclusive) << "the engine still holds the file open";
            if (exclusive != INVALID_HANDLE_VALUE)
                CloseHandle(exclusive);
            break;
        }
        ASSERT_TRUE(end.nStatus == ENGINE_STATUS_WAITING || end.nStatus == ENGINE_STATUS_DOWNLOADING)
            << "status " << end.nStatus << ", error " << end.nErrorCode;
        if (end.nStatus == ENGINE_STATUS_DOWNLOADING)
        {
            EXPECT_LE(end.nDownloaded, c.size);
            EXPECT_EQ(c.lengthKnown ? c.size : 0, end.nTotalSize);
            if (!c.lengthKnown)
            {
                EXPECT_EQ(0.0f, end.fProgress);
            }
        }
        ASSERT_LT(GetTickCount64(), deadline) << "no end in sight";
    }

    ASSERT_EQ(ENGINE_STATUS_FINISHED, end.nStatus) << "error " << end.nErrorCode;
    EXPECT_EQ(ENGINE_ERROR_NONE, end.nErrorCode);
    EXPECT_EQ(c.size, end.nTotalSize);
    EXPECT_EQ(c.size, end.nDownloaded);
    EXPECT_EQ(1.0f, end.fProgress);
    EXPECT_EQ(0, end.nSpeed);
    EXPECT_EQ(name, std::wstring(end.szFileName));
    EXPECT_EQ("", CheckPatternFile(finalPath, c.size));
    EXPECT_EQ(1, m_dir.CountFiles());
}

INSTANTIATE_TEST_SUITE_P(
    Engine, CompletesTest,
    ::testing::Values(
        CompleteCase{"Plain", L"/data/300000", "http", 300000, true, L""},
        CompleteCase{"Slow", L"/data/400000?rate=400000", "http", 400000, true, L""},
        CompleteCase{"NoContentLength", L"/data/400000?nolen=1&rate=400000", "http", 400000, false, L""},
        CompleteCase{"RedirectChain", L"/redir/4/data/300000", "http", 300000, true, L""},
        CompleteCase{"HttpsWithTestCa", L"/data/300000", "https", 300000, true, L""},
        // The end of the body and of the connection sit in the TLS layer's buffer.
        CompleteCase{"HttpsSmallRecordsNoContentLength", L"/data/200000?nolen=1&rate=400000&write=50", "https", 200000,
                     false, L""},
        CompleteCase{"EmptyFile", L"/data/0", "http", 0, true, L""},
        CompleteCase{"LongestUrl", L"/data/5000?pad=", "http", 5000, true, L""},
        // The longest name a file system takes, in a path beyond MAX_PATH.
        CompleteCase{"LongestFileName", L"/data/5000", "http", 5000, true, std::wstring(255, L'n')}),
    [](const ::testing::TestParamInfo<CompleteCase>& info) { return std::string(info.param.label); });

// --- Failures -----------------------------------------------------------------

struct FailCase
{
    const char* label;
    std::wstring path;   // ignored for the refused port and the bad scheme
    const char* kind;    // http, https..., or refused, ftp, nofolder
    int32_t error;
};

class FailsTest : public EngineTest, public ::testing::WithParamInterface<FailCase>
{
};

TEST_P(FailsTest, ReportsErrorAndLeavesNoFile)
{
    const FailCase& c = GetParam();
    std::string kind = c.kind;
    std::wstring url, folder = m_dir.Path();
    if (kind == "refused")
    {
        url = L"http://127.0.0.1:" + std::to_wstring(testsupport::LoopbackHttpServer::ClosedPort()) + c.path;
    }
    else if (kind == "ftp")
        url = L"ftp://127.0.0.1:" + std::to_wstring(Server().Port("http")) + c.path;
    else if (kind == "nofolder")
    {
        url = Server().Url(c.path);
        folder = m_dir.Path() + L"\\missing";
    }
    else
        url = Server().Url(c.path, c.kind);

    ENGINE_TASK_HANDLE h = m_engine.Create(url, kName, folder);
    ASSERT_NE(nullptr, h);
    ASSERT_TRUE(m_engine.StartTask(h));
    ENGINE_TASK_INFO end = m_engine.WaitForEnd(h, 20000, [&](const ENGINE_TASK_INFO&) {
        EXPECT_FALSE(Exists(Final()));
    });
    EXPECT_EQ(ENGINE_STATUS_FAILED, end.nStatus);
    EXPECT_EQ(c.error, end.nErrorCode);
    EXPECT_FALSE(Exists(Final()));
    EXPECT_TRUE(m_engine.DeleteTask(h));
    EXPECT_EQ(0, m_dir.CountFiles()) << "the partial file outlives its task";
}

INSTANTIATE_TEST_SUITE_P(
    Engine, FailsTest,
    ::testing::Values(FailCase{"NotFound", L"/missing", "http", ENGINE_ERROR_HTTP_BASE + 404},
                      FailCase{"NotFoundAfterRedirects", L"/redir/2/missing", "http", ENGINE_ERROR_HTTP_BASE + 404},
                      // A success without the file: only 200 and 206 bring it.
                      FailCase{"NoContent", L"/status/204", "http", ENGINE_ERROR_HTTP_BASE + 204},
                      FailCase{"OtherSuccessWithBody", L"/status/203?len=1000", "http", ENGINE_ERROR_HTTP_BASE + 203},
                      FailCase{"ResetMidway", L"/data/500000?reset=100000", "http", ENGINE_ERROR_TRANSFER},
                      FailCase{"UntrustedCertificate", L"/data/1000", "https_untrusted", ENGINE_ERROR_TLS},
                      FailCase{"WrongHostName", L"/data/1000", "https_wronghost", ENGINE_ERROR_TLS},
                      FailCase{"RedirectLoop", L"/loop", "http", ENGINE_ERROR_REDIRECTS},
                      FailCase{"ConnectionRefused", L"/data/1000", "refused", ENGINE_ERROR_CONNECT},
                      FailCase{"UnsupportedScheme", L"/data/1000", "ftp", ENGINE_ERROR_BAD_URL},
                      FailCase{"MissingSaveFolder", L"/data/1000", "nofolder", ENGINE_ERROR_LOCAL_FILE}),
    [](const ::testing::TestParamInfo<FailCase>& info) { return std::string(info.param.label); });

TEST_F(EngineTest, ResetKeepsPartialForResumeUntilDeleted)
{
    ENGINE_TASK_HANDLE h = StartDownload(Server().Url(L"/data/500000?reset=100000"));
    ENGINE_TASK_INFO end = m_engine.WaitForEnd(h);
    EXPECT_EQ(ENGINE_STATUS_FAILED, end.nStatus);
    EXPECT_EQ(end.nDownloaded, FileSize(Part()));
    EXPECT_LE(end.nDownloaded, 100000);
    EXPECT_TRUE(m_engine.DeleteTask(h));
    EXPECT_FALSE(Exists(Part()));
}

TEST_F(EngineTest, FinalNameTakenFailsInsteadOfFinishing)
{
    // A folder where the file should go: the rename fails after the data is in.
    ASSERT_TRUE(CreateDirectoryW(Final().c_str(), nullptr));
    ENGINE_TASK_HANDLE h = StartDownload(Server().Url(L"/data/5000"));
    ENGINE_TASK_INFO end = m_engine.WaitForEnd(h);
    EXPECT_EQ(ENGINE_STATUS_FAILED, end.nStatus);
    EXPECT_EQ(ENGINE_ERROR_LOCAL_FILE, end.nErrorCode);
    EXPECT_TRUE(m_engine.DeleteTask(h));
    EXPECT_EQ(0, m_dir.CountFiles());
    RemoveDirectoryW(Final().c_str());
}

// --- Parameters -----------------------------------------------------------------

TEST_F(EngineTest, CreateRefusesUnusableTexts)
{
    std::wstring url = Server().Url(L"/data/10"), folder = m_dir.Path();
    struct Case
    {
        const char* label;
        std::wstring url, name, folder;
    };
    const Case cases[] = {
        {"empty URL", L"", kName, folder},
        {"empty name", url, L"", folder},
        {"empty folder", url, kName, L""},
        {"parent name", url, L"..", folder},
        {"name with backslash", url, L"..\\evil.bin", folder},
        {"name with slash", url, L"sub/evil.bin", folder},
        {"name with drive", url, L"c:evil.bin", folder},
    };
    for (const Case& c : cases)
        EXPECT_EQ(nullptr, m_engine.Create(c.url, c.name, c.folder)) << c.label;

    // Texts that fill their whole field have no terminator.
    std::unique_ptr<ENGINE_TASK_PARAM> p = EngineLibrary::Param(url, kName, folder);
    wmemset(p->szTaskUrl, L'a', 2084);
    EXPECT_EQ(nullptr, m_engine.CreateTask(p.get())) << "unterminated URL";
    p = EngineLibrary::Param(url, kName, folder);
    wmemset(p->szFileName, L'a', 260);
    EXPECT_EQ(nullptr, m_engine.CreateTask(p.get())) << "unterminated name";
    EXPECT_EQ(nullptr, m_engine.CreateTask(nullptr));

    ENGINE_TASK_INFO info;
    EXPECT_FALSE(m_engine.StartTask(nullptr));
    EXPECT_FALSE(m_engine.QueryTask(nullptr, &info));
    EXPECT_FALSE(m_engine.DeleteTask(nullptr));
    m_engine.StopTask(nullptr);
    EXPECT_EQ(0, m_dir.CountFiles());
}

// --- Pause and resume -------------------------------------------------------------

struct ResumeCase
{
    const char* label;
    const char* query;
    const char* ifRange;   // what the resumed request must carry
    int status;            // what the server answered it
    bool continues;        // served from the paused offset rather than from 0
};

class ResumeTest : public EngineTest, public ::testing::WithParamInterface<ResumeCase>
{
};

TEST_P(ResumeTest, StopPausesAndStartResumes)
{
    const ResumeCase& c = GetParam();
    const int64_t size = 600000;
    // One path per case: the cases of a run share the server and its log.
    std::string path = std::string("/data/600000/") + c.label;
    ENGINE_TASK_HANDLE h = StartDownload(Server().Url(Widen(path + c.query)));
    ENGINE_TASK_INFO mid = m_engine.WaitUntil(
        h, [](const ENGINE_TASK_INFO& i) { return i.nDownloaded >= 150000 || i.nStatus == ENGINE_STATUS_FAILED; }, 10000);
    ASSERT_EQ(ENGINE_STATUS_DOWNLOADING, mid.nStatus);

    m_engine.StopTask(h);
    ENGINE_TASK_INFO paused = m_engine.Query(h);
    EXPECT_EQ(ENGINE_STATUS_STOPPED, paused.nStatus);
    EXPECT_EQ(0, paused.nSpeed);
    EXPECT_GE(paused.nDownloaded, 150000);
    EXPECT_LT(paused.nDownloaded, size);
    EXPECT_EQ(size, paused.nTotalSize);
    Sleep(300);
    EXPECT_EQ(paused.nDownloaded, m_engine.Query(h).nDownloaded) << "a paused task goes on";
    EXPECT_EQ(paused.nDownloaded, FileSize(Part()));
    EXPECT_FALSE(Exists(Final()));

    ASSERT_TRUE(m_engine.StartTask(h));
    ENGINE_TASK_INFO end = m_engine.WaitForEnd(h);
    ASSERT_EQ(ENGINE_STATUS_FINISHED, end.nStatus) << "error " << end.nErrorCode;
    EXPECT_EQ(size, end.nDownloaded);
    EXPECT_EQ("", CheckPatternFile(Final(), size));

    std::vector<std::string> requests = Requests(path);
    ASSERT_EQ(2u, requests.size());
    std::string offset = std::to_string(paused.nDownloaded);
    EXPECT_EQ("path=" + path + " range=bytes=" + offset + "- ifrange=" + c.ifRange +
                  " status=" + std::to_string(c.status) + " first=" + (c.continues ? offset : "0"),
              requests[1]);
}

INSTANTIATE_TEST_SUITE_P(
    Engine, ResumeTest,
    ::testing::Values(ResumeCase{"WithEntityTag", "?rate=300000", "\"v1\"", 206, true},
                      ResumeCase{"WithoutValidator", "?rate=300000&noval=1", "-", 206, true},
                      ResumeCase{"RangeIgnoredRestartsFromZero", "?rate=300000&norange=1", "\"v1\"", 200, false},
                      // The file changed while paused: If-Range no longer matches.
                      ResumeCase{"ChangedFileRestartsFromZero", "?rate=300000&bump=1", "\"v1\"", 200, false}),
    [](const ::testing::TestParamInfo<ResumeCase>& info) { return std::string(info.param.label); });

TEST_F(EngineTest, StopIsPromptAtFullSpeed)
{
    ENGINE_TASK_HANDLE h = StartDownload(Server().Url(L"/data/4000000000"));
    m_engine.WaitUntil(h, [](const ENGINE_TASK_INFO& i) { return i.nDownloaded > 50000000; }, 10000);
    ULONGLONG before = GetTickCount64();
    m_engine.StopTask(h);
    EXPECT_LT(GetTickCount64() - before, 1000u);
    ENGINE_TASK_INFO i = m_engine.Query(h);
    EXPECT_EQ(ENGINE_STATUS_STOPPED, i.nStatus);
    EXPECT_LT(i.nDownloaded, 4000000000LL);
    EXPECT_EQ(i.nDownloaded, FileSize(Part()));
}

TEST_F(EngineTest, DeletingPausedTaskRemovesItsPartialFile)
{
    ENGINE_TASK_HANDLE h = StartDownload(Server().Url(L"/data/600000?rate=300000"));
    m_engine.WaitUntil(h, [](const ENGINE_TASK_INFO& i) { return i.nDownloaded >= 100000; }, 10000);
    m_engine.StopTask(h);
    ASSERT_EQ(ENGINE_STATUS_STOPPED, m_engine.Query(h).nStatus);
    ASSERT_TRUE(Exists(Part()));
    ASSERT_TRUE(m_engine.DeleteTask(h));
    EXPECT_EQ(0, m_dir.CountFiles());
}

TEST_F(EngineTest, FinishedTaskKeepsItsFileThroughStopAndDelete)
{
    ENGINE_TASK_HANDLE h = StartDownload(Server().Url(L"/data/1000"));
    ASSERT_EQ(ENGINE_STATUS_FINISHED, m_engine.WaitForEnd(h).nStatus);
    m_engine.StopTask(h);
    EXPECT_EQ(ENGINE_STATUS_FINISHED, m_engine.Query(h).nStatus);
    EXPECT_TRUE(m_engine.StartTask(h));
    EXPECT_EQ(ENGINE_STATUS_FINISHED, m_engine.Query(h).nStatus);
    EXPECT_EQ(1u, Requests("/data/1000").size()) << "a finished task was fetched again";
    EXPECT_TRUE(m_engine.DeleteTask(h));
    ENGINE_TASK_INFO info;
    EXPECT_FALSE(m_engine.QueryTask(h, &info));
    EXPECT_EQ("", CheckPatternFile(Final(), 1000));
}

// --- Speed and the stalls the page's watchdogs act on ----------------------------------

TEST_F(EngineTest, SpeedFollowsTheServerRate)
{
    ENGINE_TASK_HANDLE h = StartDownload(Server().Url(L"/data/3000000?rate=250000"));
    m_engine.WaitUntil(h, [](const ENGINE_TASK_INFO& i) { return i.nStatus == ENGINE_STATUS_DOWNLOADING; }, 5000);
    Sleep(2500);
    ENGINE_TASK_INFO i = m_engine.Query(h);
    ASSERT_EQ(ENGINE_STATUS_DOWNLOADING, i.nStatus);
    EXPECT_GE(i.nSpeed, 150000);
    EXPECT_LE(i.nSpeed, 350000);
    EXPECT_EQ(3000000, i.nTotalSize);
    EXPECT_NEAR(static_cast<double>(i.nDownloaded) / i.nTotalSize, i.fProgress, 0.001);
}

// A server that writes in tiny pieces sends one tiny TLS record per write; the
// download must still keep the server's pace, as it does over plain HTTP.
TEST_F(EngineTest, TinyPacedWritesKeepPaceOverTls)
{
    const int64_t size = 300000;
    const std::wstring path = L"/data/300000?rate=300000&write=20";
    // From the first byte to the end: the TLS handshake is not the question.
    auto transferMs = [&](const char* kind, const std::wstring& name) -> ULONGLONG {
        ENGINE_TASK_HANDLE h = m_engine.Create(Server().Url(path, kind), name, m_dir.Path());
        EXPECT_TRUE(m_engine.StartTask(h));
        ULONGLONG first = 0;
        ENGINE_TASK_INFO end = m_engine.WaitForEnd(h, 30000, [&](const ENGINE_TASK_INFO& i) {
            if (first == 0 && i.nDownloaded > 0)
                first = GetTickCount64();
        });
        ULONGLONG ms = GetTickCount64() - first;
        EXPECT_EQ(ENGINE_STATUS_FINISHED, end.nStatus) << kind << ", error " << end.nErrorCode;
        EXPECT_EQ("", CheckPatternFile(m_dir / name, size)) << kind;
        return ms;
    };
    ULONGLONG plain = transferMs("http", L"plain.bin");
    ULONGLONG tls = transferMs("https", L"tls.bin");
    EXPECT_LT(plain, 3000u) << "the server could not keep its own pace";
    EXPECT_LE(tls, plain * 13 / 10 + 300) << "plain " << plain << " ms, TLS " << tls << " ms";
}

TEST_F(EngineTest, StallAfterSomeBytesShowsZeroSpeed)
{
    ENGINE_TASK_HANDLE h = StartDownload(Server().Url(L"/data/1000000?rate=200000&stall=300000"));
    ENGINE_TASK_INFO i = m_engine.WaitUntil(h, [](const ENGINE_TASK_INFO& x) { return x.nSpeed > 0; }, 5000);
    EXPECT_GT(i.nSpeed, 0);
    i = m_engine.WaitUntil(h, [](const ENGINE_TASK_INFO& x) { return x.nDownloaded == 300000; }, 5000);
    ASSERT_EQ(300000, i.nDownloaded);
    i = m_engine.WaitUntil(h, [](const ENGINE_TASK_INFO& x) { return x.nSpeed == 0; }, 4000);
    EXPECT_EQ(0, i.nSpeed) << "a stalled transfer still shows speed";
    EXPECT_EQ(ENGINE_STATUS_DOWNLOADING, i.nStatus) << "a stall is the caller's to judge";
    EXPECT_EQ(300000, i.nDownloaded);

    ULONGLONG before = GetTickCount64();
    m_engine.StopTask(h);
    EXPECT_LT(GetTickCount64() - before, 2000u) << "stop waits for the stalled server";
    EXPECT_EQ(ENGINE_STATUS_STOPPED, m_engine.Query(h).nStatus);
}

TEST_F(EngineTest, ServerThatNeverAnswersKeepsTaskWaiting)
{
    ENGINE_TASK_HANDLE h = StartDownload(Server().Url(L"/hang"));
    Sleep(1500);
    ENGINE_TASK_INFO i = m_engine.Query(h);
    EXPECT_EQ(ENGINE_STATUS_WAITING, i.nStatus);
    EXPECT_EQ(0, i.nSpeed);
    ULONGLONG before = GetTickCount64();
    EXPECT_TRUE(m_engine.DeleteTask(h));
    EXPECT_LT(GetTickCount64() - before, 2000u);
    EXPECT_EQ(0, m_dir.CountFiles());
}

TEST_F(EngineTest, TasksRunSideBySide)
{
    std::wstring names[] = {L"a.bin", L"b.bin", L"c.bin"};
    ENGINE_TASK_HANDLE h[3];
    ULONGLONG before = GetTickCount64();
    for (int k = 0; k < 3; ++k)
    {
        h[k] = m_engine.Create(Server().Url(L"/data/300000?rate=300000"), names[k], m_dir.Path());
        ASSERT_TRUE(m_engine.StartTask(h[k]));
    }
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(ENGINE_STATUS_FINISHED, m_engine.WaitForEnd(h[k]).nStatus);
    EXPECT_LT(GetTickCount64() - before, 2500u) << "the tasks ran one after the other";
    for (const std::wstring& n : names)
        EXPECT_EQ("", CheckPatternFile(m_dir / n, 300000));
}

// --- Life cycle --------------------------------------------------------------------

int ThreadsOfThisProcess()
{
    HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snap == INVALID_HANDLE_VALUE)
        return -1;
    THREADENTRY32 te;
    te.dwSize = sizeof(te);
    int n = 0;
    for (BOOL ok = Thread32First(snap, &te); ok; ok = Thread32Next(snap, &te))
        if (te.th32OwnerProcessID == GetCurrentProcessId())
            ++n;
    CloseHandle(snap);
    return n;
}

class EngineLifeTest : public EngineTest
{
protected:
    void SetUp() override { ASSERT_TRUE(s_serverError.empty()) << s_serverError; }
};

TEST_F(EngineLifeTest, InitAndUninitMayRepeat)
{
    ASSERT_TRUE(m_engine.Load());
    EXPECT_EQ(nullptr, m_engine.Create(Server().Url(L"/data/10"), kName, m_dir.Path())) << "before init";
    EXPECT_NE(0, m_engine.Init());
    EXPECT_NE(0, m_engine.Init());
    ENGINE_TASK_HANDLE h = StartDownload(Server().Url(L"/data/600000?rate=300000"));
    m_engine.WaitUntil(h, [](const ENGINE_TASK_INFO& i) { return i.nDownloaded > 0; }, 5000);
    m_engine.Uninit();
    m_engine.Uninit();

    ENGINE_TASK_INFO info;
    EXPECT_FALSE(m_engine.QueryTask(h, &info)) << "a handle outlived uninit";
    EXPECT_FALSE(m_engine.StartTask(h));
    EXPECT_FALSE(m_engine.DeleteTask(h));
    EXPECT_EQ(0, m_dir.CountFiles());
    EXPECT_EQ(nullptr, m_engine.Create(Server().Url(L"/data/10"), kName, m_dir.Path())) << "after uninit";

    // Initialised again, the engine works as before.
    ASSERT_NE(0, m_engine.Init());
    h = StartDownload(Server().Url(L"/data/2000", "https"));
    EXPECT_EQ(ENGINE_STATUS_FINISHED, m_engine.WaitForEnd(h).nStatus);
    EXPECT_EQ("", CheckPatternFile(Final(), 2000));
}

// Uninit ends every engine thread, so the library really unloads (the program
// deletes its file next) and can be loaded and used again.
TEST_F(EngineLifeTest, FreeLibraryAfterUninitWithTasksRunning)
{
    int threadsBefore = ThreadsOfThisProcess();
    ASSERT_TRUE(m_engine.Load());
    ASSERT_NE(0, m_engine.Init());
    ENGINE_TASK_HANDLE slow = StartDownload(Server().Url(L"/data/5000000?rate=200000"));
    StartDownload(Server().Url(L"/data/5000000?stall=1000", "https"));
    StartDownload(Server().Url(L"/hang"));
    m_engine.WaitUntil(slow, [](const ENGINE_TASK_INFO& i) { return i.nDownloaded > 0; }, 5000);
    EXPECT_GE(ThreadsOfThisProcess(), threadsBefore + 3);

    m_engine.Uninit();
    EXPECT_EQ(threadsBefore, ThreadsOfThisProcess()) << "an engine thread outlived uninit";
    EXPECT_EQ(0, m_dir.CountFiles());
    m_engine.Free();
    EXPECT_EQ(nullptr, GetModuleHandleW(EngineLibrary::Path().c_str())) << "the library stayed mapped";
    Sleep(200);
    EXPECT_EQ(threadsBefore, ThreadsOfThisProcess());

    ASSERT_TRUE(m_engine.Load());
    ASSERT_NE(0, m_engine.Init());
    ENGINE_TASK_HANDLE h = StartDownload(Server().Url(L"/data/3000"));
    EXPECT_EQ(ENGINE_STATUS_FINISHED, m_engine.WaitForEnd(h).nStatus);
}

// A caller that frees the library without uninit must not bring the process
// down: the running download goes on to its end.
TEST_F(EngineLifeTest, FreeLibraryWithoutUninitLeavesRunningTasksSafe)
{
    ASSERT_TRUE(m_engine.Load());
    ASSERT_NE(0, m_engine.Init());
    ENGINE_TASK_HANDLE h = StartDownload(Server().Url(L"/data/200000?rate=400000"));
    m_engine.WaitUntil(h, [](const ENGINE_TASK_INFO& i) { return i.nDownloaded > 0; }, 5000);
    m_engine.Free();
    ULONGLONG end = GetTickCount64() + 10000;
    while (!Exists(Final()) && GetTickCount64() < end)
        Sleep(20);
    Sleep(100);
    EXPECT_EQ("", CheckPatternFile(Final(), 200000));
}

// What remains of a loaded and freed library shows only when the process
// ends, so a child process (this program, running only the test below) loads
// the engine, downloads over TLS, uninits, frees the library and exits.
const wchar_t kChildUrlVariable[] = L"QUORVAN_DLENGINE_UNLOAD_CHILD_URL";
const wchar_t kChildFolderVariable[] = L"QUORVAN_DLENGINE_UNLOAD_CHILD_FOLDER";
const DWORD kChildCrashed = 0xDEAD;

std::wstring Variable(const wchar_t* name)
{
    wchar_t buffer[2048] = {};
    DWORD n = GetEnvironmentVariableW(name, buffer, 2048);
    return n > 0 && n < 2048 ? std::wstring(buffer, n) : std::wstring();
}

// Without this Wine would start its debugger, which waits for ever.
LONG WINAPI EndOnCrash(EXCEPTION_POINTERS*)
{
    TerminateProcess(GetCurrentProcess(), kChildCrashed);
    return EXCEPTION_EXECUTE_HANDLER;
}

TEST(EngineUnloadChild, DownloadsUnloadsAndExits)
{
    const std::wstring url = Variable(kChildUrlVariable), folder = Variable(kChildFolderVariable);
    if (url.empty())
        GTEST_SKIP() << "run by EngineLifeTest.ProcessEndsCleanlyAfterTheLibraryIsFreed";
    SetUnhandledExceptionFilter(&EndOnCrash);
    EngineLibrary engine;
    ASSERT_TRUE(engine.Load());
    ASSERT_NE(0, engine.Init());
    ENGINE_TASK_HANDLE h = engine.Create(url, kName, folder);
    ASSERT_NE(nullptr, h);
    ASSERT_TRUE(engine.StartTask(h));
    EXPECT_EQ(ENGINE_STATUS_FINISHED, engine.WaitForEnd(h).nStatus);
    engine.Uninit();
    engine.Free();
    EXPECT_EQ(nullptr, GetModuleHandleW(EngineLibrary::Path().c_str())) << "the library stayed mapped";
}

TEST_F(EngineLifeTest, ProcessEndsCleanlyAfterTheLibraryIsFreed)
{
    wchar_t self[MAX_PATH] = {};
    ASSERT_NE(0u, GetModuleFileNameW(nullptr, self, MAX_PATH));
    SetEnvironmentVariableW(kChildUrlVariable, Server().Url(L"/data/300000", "https").c_str());
    SetEnvironmentVariableW(kChildFolderVariable, m_dir.Path().c_str());
    std::wstring cmd = std::wstring(L"\"") + self + L"\" --gtest_filter=EngineUnloadChild.DownloadsUnloadsAndExits";
    STARTUPINFOW si = {};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi = {};
    BOOL started = CreateProcessW(nullptr, &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi);
    SetEnvironmentVariableW(kChildUrlVariable, nullptr);
    SetEnvironmentVariableW(kChildFolderVariable, nullptr);
    ASSERT_TRUE(started);
    CloseHandle(pi.hThread);
    DWORD waited = WaitForSingleObject(pi.hProcess, 60000);
    if (waited != WAIT_OBJECT_0)
        TerminateProcess(pi.hProcess, 1);
    DWORD code = 0;
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hProcess);
    ASSERT_EQ(static_cast<DWORD>(WAIT_OBJECT_0), waited) << "the child never ended";
    EXPECT_NE(kChildCrashed, code) << "the child crashed on its way out";
    EXPECT_EQ(0u, code);
    EXPECT_EQ("", CheckPatternFile(Final(), 300000));
}

}  // namespace
