#include "core/MyLog.h"

#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <string.h>
#include <time.h>

#include <regex>
#include <string>
#include <thread>
#include <vector>

using testsupport::Exists;
using testsupport::ReadBytes;
using testsupport::ScratchFolder;
using testsupport::WriteBytes;

namespace
{
const char kDefaultEnding[] = " ----------------------------------------\r\n";

const std::regex& StampPattern()
{
    static const std::regex pattern(
        "[A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-9][0-9] [0-9]{2}:[0-9]{2}:[0-9]{2} [0-9]{4}"
        "( -{40})?\r\n");
    return pattern;
}

// The log split into lines (each with its ending); a time-stamp line is
// replaced by "<stamp>".
std::vector<std::string> Lines(const std::string& bytes)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < bytes.size())
    {
        size_t end = bytes.find("\r\n", start);
        end = (end == std::string::npos) ? bytes.size() : end + 2;
        std::string line = bytes.substr(start, end - start);
        lines.push_back(std::regex_match(line, StampPattern()) ? "<stamp>" : line);
        start = end;
    }
    return lines;
}

// The log's text with its time-stamp lines taken out.
std::string WithoutStamps(const std::string& bytes)
{
    std::string text;
    for (const std::string& line : Lines(bytes))
        if (line != "<stamp>")
            text += line;
    return text;
}

std::string CDateText(__time64_t t)
{
    return std::string(_ctime64(&t), 24);
}

void WaitForNextSecond()
{
    __time64_t start = _time64(NULL);
    while (_time64(NULL) == start)
        Sleep(5);
}

struct LogFileTest : ::testing::Test
{
    ScratchFolder folder;
    std::wstring path = folder / L"program.log";

    void OpenFile(MyLog& log, bool append)
    {
        log.SetLogFile(path.c_str(), append);
        log.SetOutputs(MyLog::OutputFile);
        ASSERT_TRUE(log.m_bFileOn);
        ASSERT_FALSE(log.m_bDebuggerOn);
    }
};
}  // namespace

TEST_F(LogFileTest, FirstMessageFollowsATimeStampLineWithWideArguments)
{
    __time64_t before = _time64(NULL);
    {
        MyLog log;
        OpenFile(log, true);
        log.Log(1, L"copy %s: %d of %d", L"boot.wim", 3, 7);
    }
    __time64_t after = _time64(NULL);

    std::string bytes = ReadBytes(path);
    std::string message = "copy boot.wim: 3 of 7\r\n";
    ASSERT_EQ(bytes.size(), 24 + strlen(kDefaultEnding) + message.size()) << bytes;
    std::string date = bytes.substr(0, 24);
    EXPECT_TRUE(date == CDateText(before) || date == CDateText(after)) << date;
    EXPECT_EQ(bytes.substr(24), kDefaultEnding + message);
}

TEST_F(LogFileTest, MessagesEndInCrLf)
{
    struct Case
    {
        const wchar_t* message;
        const char* written;
    } cases[] = {
        {L"plain", "plain\r\n"},
        {L"bare line feed\n", "bare line feed\r\n"},
        {L"already crlf\r\n", "already crlf\r\n"},
        {L"\n", "\r\n"},
        {L"inner\nline", "inner\nline\r\n"},
        {L"two feeds\n\n", "two feeds\n\r\n"},
    };
    MyLog log;
    OpenFile(log, true);
    std::string expected;
    for (const Case& c : cases)
    {
        log.Log(1, c.message);
        expected += c.written;
    }
    EXPECT_EQ(WithoutStamps(ReadBytes(path)), expected);
}

TEST_F(LogFileTest, LongMessagesAreCutAt1022CharactersWithoutLineEnding)
{
    struct Case
    {
        size_t length;
        std::string written;
    } cases[] = {
        {1021, std::string(1021, 'x') + "\r\n"},
        {1022, std::string(1022, 'x')},
        {1500, std::string(1022, 'x')},
    };
    for (const Case& c : cases)
    {
        ScratchFolder scratch;
        std::wstring file = scratch / L"cut.log";
        {
            MyLog log;
            log.SetLogFile(file.c_str(), true);
            log.SetOutputs(MyLog::OutputFile);
            std::wstring text(c.length, L'x');
            log.Log(1, L"%s", text.c_str());
        }
        EXPECT_EQ(WithoutStamps(ReadBytes(file)), c.written) << "length " << c.length;
    }
}

TEST_F(LogFileTest, AppendKeepsEarlierContentAcrossLoggers)
{
    ASSERT_TRUE(WriteBytes(path, "earlier run\r\n"));
    {
        MyLog log;
        OpenFile(log, true);
        log.Log(1, L"first");
    }
    {
        MyLog log;
        OpenFile(log, true);
        log.Log(1, L"second");
    }
    std::vector<std::string> expected = {"earlier run\r\n", "<stamp>", "first\r\n", "<stamp>",
                                         "second\r\n"};
    EXPECT_EQ(Lines(ReadBytes(path)), expected);
}

TEST_F(LogFileTest, FreshLogMovesThePreviousOneToTheBackupName)
{
    std::wstring backup = path + L".bak";
    ASSERT_TRUE(WriteBytes(path, "previous run\r\n"));
    ASSERT_TRUE(WriteBytes(backup, "older backup\r\n"));
    {
        MyLog log;
        OpenFile(log, false);
        log.Log(1, L"new run");
    }
    EXPECT_EQ(ReadBytes(backup), "previous run\r\n");
    std::vector<std::string> expected = {"<stamp>", "new run\r\n"};
    EXPECT_EQ(Lines(ReadBytes(path)), expected);
}

TEST_F(LogFileTest, MissingFileIsCreated)
{
    std::wstring fresh = folder / L"fresh.log";
    ASSERT_FALSE(Exists(fresh));
    {
        MyLog log;
        log.SetLogFile(fresh.c_str(), true);
        log.SetOutputs(MyLog::OutputFile);
        log.Log(1, L"hello");
    }
    EXPECT_EQ(WithoutStamps(ReadBytes(fresh)), "hello\r\n");
}

TEST_F(LogFileTest, MessagesAboveTheLevelAreDropped)
{
    struct Case
    {
        int loggerLevel;
        int messageLevel;
        bool written;
    } cases[] = {
        {1, 2, false}, {1, 1, true}, {1, 0, true}, {0, 1, false},
        {0, 0, true},  {-1, 0, false}, {5, 3, true},
    };
    for (const Case& c : cases)
    {
        ScratchFolder scratch;
        std::wstring file = scratch / L"level.log";
        {
            MyLog log;
            log.m_nLevel = c.loggerLevel;
            log.SetLogFile(file.c_str(), true);
            log.SetOutputs(MyLog::OutputFile);
            log.Log(c.messageLevel, L"message");
        }
        EXPECT_EQ(WithoutStamps(ReadBytes(file)), c.written ? "message\r\n" : "")
            << "logger level " << c.loggerLevel << ", message level " << c.messageLevel;
    }
}

TEST_F(LogFileTest, DefaultLevelIsOne)
{
    MyLog log;
    EXPECT_EQ(log.m_nLevel, 1);
    EXPECT_EQ(log.m_nOutputs, MyLog::OutputDebugger);
}

TEST_F(LogFileTest, ANewTimeStampLineOnlyWhenTheSecondChanges)
{
    MyLog log;
    OpenFile(log, true);
    WaitForNextSecond();
    log.Log(1, L"a");
    log.Log(1, L"b");
    WaitForNextSecond();
    log.Log(1, L"c");
    std::vector<std::string> expected = {"<stamp>", "a\r\n", "b\r\n", "<stamp>", "c\r\n"};
    EXPECT_EQ(Lines(ReadBytes(path)), expected);
}

TEST_F(LogFileTest, FormatFlagsShapeTheLine)
{
    struct Case
    {
        int flags;
        const wchar_t* message;
        const char* written;
    } cases[] = {
        {MyLog::FlagDropToTab, L"tag\tbody\tmore", "body\tmore\r\n"},
        {MyLog::FlagDropToTab, L"no tab here", "no tab here\r\n"},
        {MyLog::FlagTabToSpace, L"tag\tbody\tmore", "tag body\tmore\r\n"},
        {MyLog::FlagDropToTab | MyLog::FlagTabToSpace, L"tag\tbody", "body\r\n"},
        {0, L"tag\tbody", "tag\tbody\r\n"},
    };
    for (const Case& c : cases)
    {
        ScratchFolder scratch;
        std::wstring file = scratch / L"flags.log";
        {
            MyLog log;
            log.m_nFormatFlags = c.flags;
            log.SetLogFile(file.c_str(), true);
            log.SetOutputs(MyLog::OutputFile);
            log.Log(1, c.message);
        }
        EXPECT_EQ(WithoutStamps(ReadBytes(file)), c.written) << "flags " << c.flags;
    }
}

TEST_F(LogFileTest, PlainStampFlagChoosesTheOtherEnding)
{
    {
        MyLog log;
        log.m_nFormatFlags = MyLog::FlagPlainStamp;
        OpenFile(log, true);
        log.Log(1, L"m");
    }
    std::string bytes = ReadBytes(path);
    ASSERT_EQ(bytes.size(), 24u + 2 + 3) << bytes;
    EXPECT_EQ(bytes.substr(24), "\r\nm\r\n");
}

TEST_F(LogFileTest, TextIsWrittenInTheAnsiCodePageWithoutMark)
{
    const wchar_t* text = L"caf\u00e9 \u00fc";
    {
        MyLog log;
        OpenFile(log, true);
        log.Log(1, text);
    }
    char ansi[64] = {};
    int n = WideCharToMultiByte(CP_ACP, 0, text, -1, ansi, sizeof(ansi), NULL, NULL);
    ASSERT_GT(n, 1);
    EXPECT_EQ(WithoutStamps(ReadBytes(path)), std::string(ansi) + "\r\n");
    EXPECT_EQ(ReadBytes(path).find('\0'), std::string::npos);
}

TEST_F(LogFileTest, FileThatCannotBeOpenedFallsBackToTheDebugger)
{
    std::wstring unreachable = folder / L"no such folder\\program.log";
    struct Case
    {
        const wchar_t* path;
    } cases[] = {{unreachable.c_str()}, {NULL}};
    for (const Case& c : cases)
    {
        MyLog log;
        if (c.path != NULL)
            log.SetLogFile(c.path, true);
        log.SetOutputs(MyLog::OutputFile);
        EXPECT_FALSE(log.m_bFileOn);
        EXPECT_TRUE(log.m_bDebuggerOn);
        EXPECT_EQ(log.m_hFile, (HANDLE)NULL);
        log.Log(1, L"still goes somewhere");
    }
    EXPECT_FALSE(Exists(unreachable));
}

TEST_F(LogFileTest, TurningTheFileOutputOffClosesTheFile)
{
    MyLog log;
    OpenFile(log, true);
    log.Log(1, L"kept");
    log.SetOutputs(MyLog::OutputDebugger);
    EXPECT_FALSE(log.m_bFileOn);
    log.Log(1, L"not in the file");
    EXPECT_EQ(WithoutStamps(ReadBytes(path)), "kept\r\n");
    EXPECT_TRUE(DeleteFileW(path.c_str())) << "the log file is still open";
}

TEST_F(LogFileTest, SetLogFileMovesAnOpenLogToTheNewPath)
{
    std::wstring second = folder / L"second.log";
    MyLog log;
    OpenFile(log, true);
    log.Log(1, L"one");
    log.SetLogFile(second.c_str(), true);
    log.Log(1, L"two");
    EXPECT_EQ(WithoutStamps(ReadBytes(path)), "one\r\n");
    std::vector<std::string> expected = {"<stamp>", "two\r\n"};
    EXPECT_EQ(Lines(ReadBytes(second)), expected);
}

TEST_F(LogFileTest, LinesFromManyThreadsDoNotInterleave)
{
    const int threads = 8, perThread = 200;
    {
        MyLog log;
        OpenFile(log, true);
        std::vector<std::thread> workers;
        for (int t = 0; t < threads; ++t)
            workers.emplace_back([&log, t] {
                for (int i = 0; i < perThread; ++i)
                    log.Log(1, L"thread %d line %d %s", t, i,
                            L"..................................................");
            });
        for (std::thread& w : workers)
            w.join();
    }
    const std::regex line("thread [0-9]+ line [0-9]+ \\.{50}\r\n");
    int messages = 0;
    for (const std::string& l : Lines(ReadBytes(path)))
    {
        if (l == "<stamp>")
            continue;
        ++messages;
        EXPECT_TRUE(std::regex_match(l, line)) << l;
    }
    EXPECT_EQ(messages, threads * perThread);
}
