#include "core/ProcessRunner.h"
#include "core/QuorvanApp.h"

#include "tests/core/TestToolPath.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <ostream>

#include <string>

using testsupport::ReadBytes;
using testsupport::ScratchFolder;

namespace
{
CString Tool()
{
    return CString(TestToolPath().c_str());
}

// Waits for a file that another process writes; its text once it is complete.
std::string ReadWhenWritten(const std::wstring& path, DWORD timeoutMs)
{
    const DWORD start = GetTickCount();
    std::string text;
    while (GetTickCount() - start < timeoutMs)
    {
        text = ReadBytes(path, "");
        if (!text.empty())
            return text;
        Sleep(50);
    }
    return text;
}

std::string TrimLineEnd(std::string text)
{
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    return text;
}

struct DebugMode
{
    bool saved = theApp.m_bDebug;
    explicit DebugMode(bool on) { theApp.m_bDebug = on; }
    ~DebugMode() { theApp.m_bDebug = saved; }
};
} // namespace

struct WaitCase
{
    const char* name;
    const wchar_t* arguments;
    int expected;
    DWORD atLeastMs;
};

// Shown in the test's name.
void PrintTo(const WaitCase& c, std::ostream* os)
{
    *os << c.name;
}

class RunProcessWaitCodes : public ::testing::TestWithParam<WaitCase>
{
};

TEST_P(RunProcessWaitCodes, ReturnsTheExitCodeOnceTheToolHasEnded)
{
    const WaitCase& c = GetParam();
    const DWORD start = GetTickCount();
    EXPECT_EQ(c.expected, RunProcessWait(Tool(), c.arguments));
    EXPECT_GE(GetTickCount() - start, c.atLeastMs);
}

INSTANTIATE_TEST_SUITE_P(Tools, RunProcessWaitCodes,
                         ::testing::Values(WaitCase{"ExitsAtOnceWith3", L"exit 3", 3, 0},
                                           WaitCase{"NoArguments", L"", 0, 0},
                                           WaitCase{"NegativeCode", L"exit -5", -5, 0},
                                           WaitCase{"ExitsAfterAPause", L"sleep 1500 exit 7", 7, 1400},
                                           WaitCase{"WritesMuchOutput", L"out 200000 x err 200000 y exit 4", 4, 0}),
                         [](const ::testing::TestParamInfo<WaitCase>& info) { return std::string(info.param.name); });

TEST(RunProcessWait, MissingToolIsNotStarted)
{
    EXPECT_EQ(-1, RunProcessWait(L"C:\\qv-no-such-folder\\missing.exe", L"exit 0"));
    EXPECT_EQ(-1, RunProcessNoWait(L"C:\\qv-no-such-folder\\missing.exe", L"exit 0"));
}

TEST(RunProcessWait, ToolIsHiddenUnlessInDebugMode)
{
    {
        DebugMode mode(false);
        EXPECT_EQ(SW_HIDE, RunProcessWait(Tool(), L"show"));
    }
    {
        // No show state asked for: the tool's window shows as it normally would.
        DebugMode mode(true);
        EXPECT_EQ(100, RunProcessWait(Tool(), L"show"));
    }
}

// Unquoted, "...\with space\qv tool.exe" would start "...\with.exe" first.
TEST(RunProcessWait, ProgramPathWithSpacesRunsThatProgram)
{
    ScratchFolder folder;
    const std::wstring spaced = folder.File(L"with space");
    ASSERT_TRUE(CreateDirectoryW(spaced.c_str(), nullptr));
    const std::wstring program = spaced + L"\\qv tool.exe";
    ASSERT_TRUE(CopyFileW(TestToolPath().c_str(), program.c_str(), FALSE));
    ASSERT_TRUE(CopyFileW(TestToolPath().c_str(), folder.File(L"with.exe").c_str(), FALSE));

    EXPECT_EQ(4, RunProcessWait(program.c_str(), L"exit 4"));
    EXPECT_EQ(-2, RunProcessNoWait(program.c_str(), L"exit 4"));
}

TEST(RunProcessNoWait, StartsTheToolHiddenAndReturnsAtOnce)
{
    ScratchFolder folder;
    NamedTestEvent done(L"nowait");
    const std::wstring stateFile = folder.File(L"state.txt");
    const std::wstring arguments = L"sleep 1500 show-to \"" + stateFile + L"\" signal " + done.Name();

    DebugMode mode(true); // hidden even in debug mode
    const DWORD start = GetTickCount();
    EXPECT_EQ(-2, RunProcessNoWait(Tool(), arguments.c_str()));
    EXPECT_LT(GetTickCount() - start, 1000u);
    ASSERT_TRUE(done.WaitFor(20000));
    EXPECT_EQ("0", ReadBytes(stateFile));
}

TEST(RunProcessNoWait, ToolRunsInItsOwnFolder)
{
    ScratchFolder folder;
    const std::wstring program = folder.File(L"tool.exe");
    ASSERT_TRUE(CopyFileW(TestToolPath().c_str(), program.c_str(), FALSE));
    ScratchFolder elsewhere;
    const std::wstring cwdFile = elsewhere.File(L"cwd.txt");

    ASSERT_EQ(-2, RunProcessNoWait(program.c_str(), (L"cwd \"" + cwdFile + L"\"").c_str()));
    const std::string folderA(folder.Path().begin(), folder.Path().end());
    EXPECT_EQ(0, _stricmp(folderA.c_str(), ReadWhenWritten(cwdFile, 20000).c_str()));
}

TEST(RunProcessNoWait, CommandInterpreterRunsInTheSystemFolder)
{
    for (const wchar_t* name : {L"cmd.exe", L"CMD.EXE"})
    {
        ScratchFolder folder;
        const std::wstring cwdFile = folder.File(L"cwd.txt");
        ASSERT_EQ(-2, RunProcessNoWait(name, (L"/c cd > \"" + cwdFile + L"\"").c_str())) << name;
        const std::string written = TrimLineEnd(ReadWhenWritten(cwdFile, 20000));
        EXPECT_EQ(0, _stricmp(CStringA(theApp.m_strSystemDir).GetString(), written.c_str())) << written;
    }
}

TEST(RunProcessCapture, CollectsOutputAndErrorInTheOrderWritten)
{
    CString out;
    const CString text = RunProcessCapture((QuotedTestTool() + L" out 5000 a err 10 b").c_str(), out);
    EXPECT_EQ(5010, text.GetLength());
    EXPECT_TRUE(text == CString(L'a', 5000) + CString(L'b', 10));
    EXPECT_TRUE(out == text);
}

TEST(RunProcessCapture, ReadsOutputFarLargerThanThePipe)
{
    CString out;
    const CString text = RunProcessCapture((QuotedTestTool() + L" out 1000000 x text end").c_str(), out);
    ASSERT_EQ(1000003, text.GetLength());
    EXPECT_TRUE(text.Right(4) == L"xend");
}

TEST(RunProcessCapture, WaitsUntilTheToolClosesItsOutput)
{
    CString out;
    EXPECT_TRUE(RunProcessCapture((QuotedTestTool() + L" dots 5 100").c_str(), out) == L".....");
}

TEST(RunProcessCapture, ToolThatCannotStartGivesTheFailureText)
{
    CString out = L"old";
    const CString text = RunProcessCapture(L"\"C:\\qv-no-such-folder\\missing.exe\" /x", out);
    EXPECT_TRUE(text == L"无法启动程序");
    EXPECT_TRUE(out == text);
}
