#include "core/Redirector.h"

#include "TestToolPath.h"

#include <gtest/gtest.h>

#include <ostream>

#include <string>

namespace
{
std::wstring ToolCommand(const wchar_t* steps)
{
    return QuotedTestTool() + L" " + steps;
}

// Polls as the USB maker does, only faster; false when the reader is still
// running after timeoutMs.
bool WaitUntilStopped(CRedirector& redirector, DWORD timeoutMs)
{
    const DWORD start = GetTickCount();
    while (redirector.m_bRunning)
    {
        if (GetTickCount() - start > timeoutMs)
            return false;
        Sleep(20);
    }
    return true;
}

// Waits until the tool has written text (it takes a moment to start).
bool WaitForOutput(CRedirector& redirector, const wchar_t* text, DWORD timeoutMs)
{
    const DWORD start = GetTickCount();
    while (redirector.GetOutputText() != text)
    {
        if (GetTickCount() - start > timeoutMs)
            return false;
        Sleep(20);
    }
    return true;
}

// Counts the notices the reader gives.
class RecordingRedirector : public CRedirector
{
public:
    volatile LONG statusTexts = 0;
    volatile LONG errorTexts = 0;
    void OnStatusText(const wchar_t*) override { InterlockedIncrement(&statusTexts); }
    void OnErrorText(const wchar_t*) override { InterlockedIncrement(&errorTexts); }
};
} // namespace

struct RunCase
{
    const char* name;
    const wchar_t* steps;
    DWORD exitCode;
    int outLength;
    wchar_t outChar;
    int errLength;
    wchar_t errChar;
};

// Shown in the test's name.
void PrintTo(const RunCase& c, std::ostream* os)
{
    *os << c.name;
}

class RedirectorRuns : public ::testing::TestWithParam<RunCase>
{
};

TEST_P(RedirectorRuns, CollectsBothStreamsAndTheExitCode)
{
    const RunCase& c = GetParam();
    RecordingRedirector redirector;
    ASSERT_TRUE(redirector.StartProcess(ToolCommand(c.steps).c_str()));
    EXPECT_TRUE(redirector.m_bRunning || redirector.m_bExitCodeValid);
    ASSERT_TRUE(WaitUntilStopped(redirector, 30000)) << "the reader never ended";

    EXPECT_TRUE(redirector.m_bExitCodeValid);
    EXPECT_EQ(c.exitCode, redirector.m_dwExitCode);
    const CString out = redirector.GetOutputText();
    const CString err = redirector.GetErrorText();
    EXPECT_EQ(c.outLength, out.GetLength());
    EXPECT_TRUE(out == CString(c.outChar, c.outLength));
    EXPECT_EQ(c.errLength, err.GetLength());
    EXPECT_TRUE(err == CString(c.errChar, c.errLength));
    // The end of the output is announced once per run, however the reader learnt of it.
    EXPECT_EQ(1, redirector.statusTexts);
    EXPECT_EQ(0, redirector.errorTexts);
}

// The large cases fill both pipes many times over while the tool runs.
INSTANTIATE_TEST_SUITE_P(Tools, RedirectorRuns,
                         ::testing::Values(RunCase{"ShortOutput", L"out 5 o exit 3", 3, 5, L'o', 0, L'-'},
                                           RunCase{"ErrorOnly", L"err 20 e", 0, 0, L'o', 20, L'e'},
                                           RunCase{"SlowDots", L"dots 8 100 exit 1", 1, 8, L'.', 0, L'-'},
                                           RunCase{"LargeOutputThenError", L"out 300000 o err 200000 e exit 2", 2,
                                                   300000, L'o', 200000, L'e'},
                                           RunCase{"LargeErrorThenOutput", L"err 200000 e out 300000 o", 0, 300000,
                                                   L'o', 200000, L'e'}),
                         [](const ::testing::TestParamInfo<RunCase>& info) { return std::string(info.param.name); });

TEST(Redirector, OutputCanBeReadWhileTheToolRuns)
{
    NamedTestEvent release(L"release");
    CRedirector redirector;
    ASSERT_TRUE(redirector.StartProcess(ToolCommand((L"text abc wait " + release.Name() + L" 20000").c_str()).c_str()));
    EXPECT_TRUE(WaitForOutput(redirector, L"abc", 10000));
    EXPECT_TRUE(redirector.m_bRunning);

    release.Set();
    ASSERT_TRUE(WaitUntilStopped(redirector, 10000));
    EXPECT_TRUE(redirector.m_bExitCodeValid);
    EXPECT_EQ(0u, redirector.m_dwExitCode);
}

TEST(Redirector, StoppingAToolThatKeepsItsPipesOpenEndsTheReaderWithoutAnExitCode)
{
    RecordingRedirector redirector;
    // The tool echoes standard input, which stays open until the stop.
    ASSERT_TRUE(redirector.StartProcess(ToolCommand(L"text ready echo").c_str()));
    ASSERT_TRUE(WaitForOutput(redirector, L"ready", 10000));
    ASSERT_TRUE(redirector.m_bRunning);

    const DWORD start = GetTickCount();
    redirector.StopProcess();
    EXPECT_LT(GetTickCount() - start, 5000u);
    EXPECT_FALSE(redirector.m_bRunning);
    EXPECT_FALSE(redirector.m_bExitCodeValid);
    EXPECT_EQ(static_cast<DWORD>(-2), redirector.m_dwExitCode);
    EXPECT_TRUE(redirector.m_hThread == NULL && redirector.m_hProcess == NULL && redirector.m_hStdinWrite == NULL);
    // The texts outlive the stop.
    EXPECT_TRUE(redirector.GetOutputText() == L"ready");
    // A stop is neither the output's end nor a read error.
    EXPECT_EQ(0, redirector.statusTexts);
    EXPECT_EQ(0, redirector.errorTexts);
    redirector.StopProcess(); // a second stop does nothing
    EXPECT_EQ(static_cast<DWORD>(-2), redirector.m_dwExitCode);
}

TEST(Redirector, ToolThatCannotStartFailsWithTheSystemError)
{
    CRedirector redirector;
    SetLastError(0);
    EXPECT_FALSE(redirector.StartProcess(L"\"C:\\qv-no-such-folder\\missing.exe\""));
    const DWORD error = GetLastError();
    EXPECT_TRUE(error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) << error;
    EXPECT_FALSE(redirector.m_bRunning);
    EXPECT_FALSE(redirector.m_bExitCodeValid);
    EXPECT_TRUE(redirector.m_hStdoutRead == NULL && redirector.m_hStderrRead == NULL && redirector.m_hStdinWrite == NULL);
}

TEST(Redirector, SecondRunStartsFromNothing)
{
    CRedirector redirector;
    ASSERT_TRUE(redirector.StartProcess(ToolCommand(L"text first err 3 e exit 0").c_str()));
    ASSERT_TRUE(WaitUntilStopped(redirector, 10000));
    ASSERT_TRUE(redirector.m_bExitCodeValid);

    // Stopped before its end, the second run has no exit code: certainly not
    // the first run's.
    ASSERT_TRUE(redirector.StartProcess(ToolCommand(L"text second echo").c_str()));
    ASSERT_TRUE(WaitForOutput(redirector, L"second", 10000));
    redirector.StopProcess();
    EXPECT_FALSE(redirector.m_bExitCodeValid);
    EXPECT_EQ(static_cast<DWORD>(-2), redirector.m_dwExitCode);
    EXPECT_TRUE(redirector.GetOutputText() == L"second");
    EXPECT_TRUE(redirector.GetErrorText().IsEmpty());
}

TEST(Redirector, DestroyingARunningRedirectorStopsItsReader)
{
    NamedTestEvent release(L"release");
    DWORD start = 0;
    {
        CRedirector redirector;
        ASSERT_TRUE(
            redirector.StartProcess(ToolCommand((L"text ready wait " + release.Name() + L" 20000").c_str()).c_str()));
        ASSERT_TRUE(WaitForOutput(redirector, L"ready", 10000));
        start = GetTickCount();
    }
    EXPECT_LT(GetTickCount() - start, 5000u);
    release.Set();
}
