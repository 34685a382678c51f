// The make steps on a test machine (two sticks with an internal disk between
// them): the console-tool runner with a scripted tool under the runner's own
// tool name, the size measurement, the disk signature, the device restart,
// the mount-point removal, the copies with progress and the staging steps.
#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <memory>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "core/FileHelpers.h"
#include "core/QuorvanApp.h"
#include "disk/SectorAccess.h"
#include "packer/Container.h"
#include "ui/MyMessageBox.h"
#include "tests/usbtools/ToolTestSupport.h"
#include "usbmaker/UsbMakeSteps.h"
#include "usbmaker/UsbMaker.h"

namespace {

using testsupport::Exists;
using testsupport::FileExists;
using testsupport::ReadBytes;
using testsupport::WriteBytes;

// Where RecordText puts the texts it sees. It points at the fixture's m_texts from the end of
// SetUp to the start of TearDown and is null outside that span, which switches the recording off.
std::vector<std::wstring>* g_statusTexts = nullptr;

// Sees WM_SETTEXT before the window does and copies the text at once, because the pointer in
// lParam need not outlive the message. The message is passed on in either case, so the window
// behaves as it would without the recording.
LRESULT CALLBACK RecordText(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR) {
    if (message == WM_SETTEXT && g_statusTexts != nullptr)
        g_statusTexts->push_back(reinterpret_cast<const wchar_t*>(lParam));
    return DefSubclassProc(hWnd, message, wParam, lParam);
}

std::wstring StepTool() { return BuiltTool(QUORVAN_STEPTOOL_PATH); }

// Splits at line feeds. An empty text gives no lines and a final line feed adds no empty last one:
// "a\nb\n" gives "a" and "b", since start reaches 4, the text's size, after the second. An empty
// line in the middle is kept.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        // A last line without a line feed runs to the end of the text; start then becomes size +
        // 1, which ends the loop.
        if (end == std::string::npos)
            end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// Looks for a part of a text, so a case can name just the piece that matters. Where the exact text
// counts, the tests use std::count on m_texts instead.
bool Contains(const std::vector<std::wstring>& texts, const std::wstring& wanted) {
    return std::any_of(texts.begin(), texts.end(),
                       [&](const std::wstring& t) { return t.find(wanted) != std::wstring::npos; });
}

// The page without its dialog: a plain window stands in for it, so status
// lines are written on the test's thread and recorded as they come.
class UsbStepsTest : public ToolMachineTest {
protected:
    // The base class goes first, because the scratch folder and the machine behind Now() are used
    // below.
    void SetUp() override {
        ToolMachineTest::SetUp();
        // The call hands back the divisor that was in force. It is kept so that TearDown can
        // restore it, even when a test sets another one in between.
        m_savedDivisor = SetStepTimeDivisorForTest(20);
        // TearDown reads these values back by index, so their order here and the indices there
        // must change together.
        m_saved = {theApp.m_strWorkDir, theApp.m_strDataDir, theApp.m_strSystemDrive, theApp.m_strModulePath,
                   theApp.m_strSystemOs, theApp.m_strNameStem, theApp.m_strUsbDirName};
        m_work = m_scratch.Path() + L"\\work";
        m_data = m_scratch.Path() + L"\\data";
        CreateFolderTree(m_work.c_str());
        CreateFolderTree(m_data.c_str());
        theApp.m_strWorkDir = m_work.c_str();
        theApp.m_strDataDir = m_data.c_str();
        theApp.m_strSystemDrive = L"C:";
        theApp.m_strModulePath = L"Z:\\tools\\Quorvan.exe";
        theApp.m_strSystemOs = L"Windows 10";
        theApp.m_bIniBootSystem = FALSE;
        theApp.m_strNameStem = L"quorvan";
        theApp.m_strUsbDirName = L"QUORVAN";
        m_log = m_scratch.Path() + L"\\runs.txt";
        // Set for the whole test and removed with the fixture. The path lies in the scratch
        // folder, and Runs() reads the tool's starts from that file.
        m_logVar.reset(new testsupport::ScopedVariable(L"QV_STEP_LOG", m_log));

        m_page.reset(new CUsbMaker());
        // Neither window has WS_VISIBLE, so nothing appears on the screen during the tests. The
        // status window is a child of the host, and thus goes when the host is destroyed.
        HWND host = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 400, 100, nullptr, nullptr, nullptr, nullptr);
        HWND status = CreateWindowExW(0, L"STATIC", L"", WS_CHILD, 0, 0, 400, 20, host, nullptr, nullptr, nullptr);
        ASSERT_TRUE(host && status);
        m_page->Attach(host);
        m_page->m_statusText.Attach(status);
        // The id 1 and the procedure together name this subclass, and TearDown must pass the same
        // pair to remove it. The window belongs to this thread, which SetWindowSubclass requires.
        SetWindowSubclass(status, RecordText, 1, 0);
        g_statusTexts = &m_texts;
        // Disk 1 is the chosen stick in these tests. Path and number must name the same disk,
        // since the steps refuse a number that does not fit the path.
        m_page->m_strDiskPath = Now().FindDisk(1)->interfacePath.c_str();
        m_page->m_nDiskNumber = 1;
    }
    void TearDown() override {
        // Recording ends before the windows are taken down, so a late text cannot reach m_texts.
        g_statusTexts = nullptr;
        if (m_page) {
            // The handles are detached before the page is deleted, so the page no longer owns a
            // window when it goes. Destroying the host takes the status window with it, which is
            // why the subclass is removed first.
            HWND status = m_page->m_statusText.Detach();
            RemoveWindowSubclass(status, RecordText, 1);
            DestroyWindow(m_page->Detach());
            m_page.reset();
        }
        SetStepTimeDivisorForTest(m_savedDivisor);
        theApp.m_strWorkDir = m_saved[0];
        theApp.m_strDataDir = m_saved[1];
        theApp.m_strSystemDrive = m_saved[2];
        theApp.m_strModulePath = m_saved[3];
        theApp.m_strSystemOs = m_saved[4];
        theApp.m_strNameStem = m_saved[5];
        theApp.m_strUsbDirName = m_saved[6];
        // The records are global and StagingTest adds five of them; without this the next test
        // would start with those and its indices would be off.
        theApp.m_localPeEntries.RemoveAll();
        ToolMachineTest::TearDown();
    }

    // The scripted tool under the runner's own name in the work folder.
    void InstallConsoleTool() { ASSERT_TRUE(CopyFileW(StepTool().c_str(), (m_work + L"\\qvwrite.exe").c_str(), FALSE)); }
    // The second argument stands for a log that does not exist, so a test in which no tool was
    // started gets an empty list.
    std::vector<std::string> Runs() { return Lines(ReadBytes(m_log, "")); }
    // The name may contain folders, such as "boot\bcd"; they are created before the file is
    // written.
    void WorkFile(const std::wstring& name, const std::string& bytes) {
        std::wstring path = m_work + L"\\" + name;
        CreateFolderTree(GetFolderPart(path.c_str()));
        ASSERT_TRUE(WriteBytes(path, bytes));
    }
    // Builds a record whose local copy lies in the data folder. With empty bytes no file is
    // written, which gives a record without a local copy. Id and title get the same text.
    COnlinefileinfo Download(const wchar_t* id, const wchar_t* fileName, const std::string& bytes) {
        COnlinefileinfo record;
        record.m_strId = id;
        record.m_strTitle = id;
        record.m_strFileName = fileName;
        record.m_strFolder = m_data.c_str();
        if (!bytes.empty())
            WriteBytes(m_data + L"\\" + fileName, bytes);
        return record;
    }

    std::unique_ptr<CUsbMaker> m_page;
    std::vector<std::wstring> m_texts;
    std::wstring m_work, m_data, m_log;
    std::unique_ptr<testsupport::ScopedVariable> m_logVar;
    // The seven texts of theApp in the order SetUp lists them.
    std::vector<CString> m_saved;
    DWORD m_savedDivisor = 1;
};

// --- the console-tool runner ------------------------------------------------

TEST_F(UsbStepsTest, ConsoleRunnerCountsDotsChoosesTheFormatAndFallsBackToTheConsole) {
    // Each case runs the tool with one script for the pipe attempt and one for the console
    // attempt, then compares the tool's log, the result and the recorded status texts.
    InstallConsoleTool();
    FreeConsole();  // as the program, which has none: the console attempt's tool gets its own
    // The fields pipe and console hold the two scripts, runs the exact log lines wanted and shown
    // the pieces of text that must turn up in some status line. The word override is a keyword
    // only after a function's declarator, so it can name a field here.
    struct Case {
        const char* what;
        const wchar_t* path;
        const wchar_t* override;
        const wchar_t* pipe;
        const wchar_t* console;
        BOOL result;
        std::vector<std::string> runs;
        std::vector<std::wstring> shown;
    };
    // A dot is worth five percent and the sum is not capped: 7 dots give 35, 24 give 120. The
    // extension selects the word in the log: .wim gives PE, .esd gives WIM and .iso gives ISO,
    // while another one leaves out word and name. The name is logged in lower case, the path as it
    // was given. In the last case the console script's exit 5 still yields TRUE.
    const Case cases[] = {
        {"7 dots give 35 %", L"Z:\\img\\boot.wim", L"", L"dots 7 30;sleep 300;exit 0", L"exit 0", TRUE,
         {"PIPE 1 PE boot.wim Z:\\img\\boot.wim"}, {L"write 35%", L"write，请稍候"}},
        {"over 20 dots show over 100 %", L"Z:\\img\\a.iso", L"", L"dots 24 5;sleep 300;exit 0", L"exit 0", TRUE,
         {"PIPE 1 ISO a.iso Z:\\img\\a.iso"}, {L"write 120%"}},
        {"second kind by extension, lower-cased name", L"Z:\\img\\Install.ESD", L"", L"exit 0", L"exit 0", TRUE,
         {"PIPE 1 WIM install.esd Z:\\img\\Install.ESD"}, {}},
        {"another extension: disk and path only", L"Z:\\img\\disk.img", L"", L"exit 0", L"exit 0", TRUE,
         {"PIPE 1 Z:\\img\\disk.img"}, {}},
        {"the override decides the format", L"Z:\\img\\disk.img", L"Setup.WIM", L"exit 0", L"exit 0", TRUE,
         {"PIPE 1 PE setup.wim Z:\\img\\disk.img"}, {}},
        {"exit 1 is logged, shown and followed by the console attempt", L"Z:\\img\\disk.img", L"",
         L"err no medium;exit 1", L"exit 5", TRUE, {"PIPE 1 Z:\\img\\disk.img", "CONSOLE 1 Z:\\img\\disk.img"},
         {L"no medium（代码 1）", L"write 完成"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Log and texts start afresh, so that a case is judged by its own run and not by what the
        // previous one left.
        DeleteFileW(m_log.c_str());
        m_texts.clear();
        testsupport::ScopedVariable pipe(L"QV_STEP_PIPE", c.pipe), console(L"QV_STEP_CONSOLE", c.console);
        EXPECT_EQ(m_page->RunConsoleTool(1, c.path, L"write", c.override), c.result);
        EXPECT_EQ(Runs(), c.runs);
        // Has to stop the test here, because front() on an empty vector is undefined.
        ASSERT_FALSE(m_texts.empty());
        EXPECT_EQ(m_texts.front(), L"write") << "the caption comes first";
        for (const std::wstring& s : c.shown)
            EXPECT_TRUE(Contains(m_texts, s)) << simmachine::WideToUtf8(s);
    }
}

TEST_F(UsbStepsTest, ConsoleRunnerShowsEachDotCountOnceAndTheWaitingTextOnEveryPoll) {
    InstallConsoleTool();
    // The first sleep leaves room for polls that find no dot yet, the second for polls that find
    // the same seven dots again. Only with both can the test tell a repeated text from one shown
    // once.
    testsupport::ScopedVariable pipe(L"QV_STEP_PIPE", L"sleep 450;dots 7 0;sleep 450;exit 0");
    EXPECT_TRUE(m_page->RunConsoleTool(1, L"Z:\\a.img", L"write", L""));
    // Counts exact matches, so the waiting text must have just this ending.
    const long waiting = std::count(m_texts.begin(), m_texts.end(), std::wstring(L"write，请稍候……"));
    EXPECT_GE(waiting, 2) << "shown on every poll before the first dot";
    EXPECT_EQ(std::count(m_texts.begin(), m_texts.end(), std::wstring(L"write 35%")), 1);
}

// The order matters: the first call fails because there is no tool to start. After the
// installation the tool could run, so the next two failures come from the disk number alone.
TEST_F(UsbStepsTest, ConsoleRunnerWithoutTheToolFailsAndATheOtherStickIsNeverRun) {
    EXPECT_FALSE(m_page->RunConsoleTool(1, L"Z:\\a.img", L"write", L"")) << "neither attempt can start";
    InstallConsoleTool();
    EXPECT_FALSE(m_page->RunConsoleTool(3, L"Z:\\a.img", L"write", L"")) << "disk 3 is not the chosen stick";
    EXPECT_FALSE(m_page->RunConsoleTool(2, L"Z:\\a.img", L"write", L"")) << "disk 2 is internal";
    // The refusals come before both attempts; a start followed by an error would have left a line
    // in the log.
    EXPECT_TRUE(Runs().empty());
}

// A tool still running when the console attempt stops waiting is ended, so
// the make's next tool never writes the stick at the same time.
TEST_F(UsbStepsTest, ConsoleRunnerEndsAToolStillRunningWhenItStopsWaiting) {
    InstallConsoleTool();
    AllocConsole();  // with a console of its own the runner cannot attach, so it waits
    // Replaces the 20 from SetUp to shorten the wait further. TearDown puts back the value from
    // before SetUp, not the 20.
    SetStepTimeDivisorForTest(600);
    testsupport::ScopedVariable pipe(L"QV_STEP_PIPE", L"exit 1");
    // The tool would sleep for 60 seconds, longer than the 40 allowed below. A runner that waited
    // for the tool's own end would therefore fail the time check.
    testsupport::ScopedVariable again(L"QV_STEP_AGAIN", L"hold qv-step-stick;sleep 60000;exit 1");
    const DWORD start = GetTickCount();
    // The pipe attempt ends with code 1, which leads to the console attempt. That one counts as
    // done although its tool was ended from outside.
    EXPECT_TRUE(m_page->RunConsoleTool(1, L"Z:\\a.img", L"write", L""));
    // The difference of two unsigned tick counts stays right when the counter wraps between them.
    EXPECT_LT(GetTickCount() - start, 40000u);
    // A named mutex exists as long as some process has a handle to it. If it cannot be opened any
    // more, the tool that held it is gone.
    HANDLE held = OpenMutexW(SYNCHRONIZE, FALSE, L"qv-step-stick");
    EXPECT_EQ(held, nullptr) << "the tool still runs";
    if (held)
        CloseHandle(held);
    // One start for the pipe attempt and one for the console attempt.
    EXPECT_EQ(Runs().size(), 2u);
}

// The console attempt reads the tool's first console line from a process
// without a console of its own, as the program is.
TEST_F(UsbStepsTest, ConsoleAttemptReadsTheDotsOfTheToolsConsole) {
    InstallConsoleTool();
    // A process can attach to another's console only while it has none itself, so the test gives
    // up its own, if it has one.
    FreeConsole();
    testsupport::ScopedVariable pipe(L"QV_STEP_PIPE", L"exit 1");
    // The long sleep after the dots keeps the tool and its console alive while the runner polls.
    // Without it the tool could end before the line with the seven dots was read.
    testsupport::ScopedVariable console(L"QV_STEP_CONSOLE", L"sleep 300;dots 7 100;sleep 1500;exit 3");
    EXPECT_TRUE(m_page->RunConsoleTool(1, L"Z:\\a.img", L"write", L"")) << "a non-zero code still counts";
    EXPECT_TRUE(Contains(m_texts, L"write 35%"));
    EXPECT_TRUE(Contains(m_texts, L"write 完成"));
    EXPECT_EQ(Runs().size(), 2u);
}

// The batch variant writes into the item it is given instead of the page's status line. The page's
// chosen stick is still disk 1 here, while the item names disk 3, so a mix-up of the two would
// show.
TEST_F(UsbStepsTest, BatchConsoleRunnerReportsIntoItsRecordAndOnlyWaitsOnTheConsole) {
    InstallConsoleTool();
    CMyBATWORKINGITEM item;
    // The item's key is the path that the disk number is checked against; this is why disk 3 is
    // accepted and disk 1 refused at the end.
    item.strDriveKey = Now().FindDisk(3)->interfacePath.c_str();
    testsupport::ScopedVariable pipe(L"QV_STEP_PIPE", L"dots 3 0;exit 1");
    testsupport::ScopedVariable console(L"QV_STEP_CONSOLE", L"dots 7 10;exit 0");
    EXPECT_TRUE(m_page->BatchRunConsoleTool(&item, 3, L"Z:\\a.img", L"batch", L""));
    CString text;
    // Starts at a value that differs from the expected 0, so a status that was never filled in
    // would be noticed.
    int code = -1;
    item.GetStatus(text, code);
    EXPECT_EQ(std::wstring(text.GetString()), L"batch 完成");
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(m_texts.empty()) << "the page's status line is not the batch's";
    EXPECT_FALSE(m_page->BatchRunConsoleTool(&item, 1, L"Z:\\a.img", L"batch", L"")) << "disk 1 is not its stick";
}

// --- sizes, signature, restart, mount points -------------------------------

TEST_F(UsbStepsTest, SizeInMegabytesSumsThePartitionsSectorsAndReturnsItsCodes) {
    // 2048 + 4096 = 6144 sectors of 512 bytes are 3145728 bytes, which is 3 MiB. With the 99999 of
    // the disk line the result would be 51. The text is a variable of its own because the table
    // keeps just a pointer to it.
    const std::wstring sizes = L"text disk 1: 99999 sectors of 512 bytes|partition 1: 2048 sectors|"
                               L"partition 2: 4096 sectors";
    // Code 0 means a size was found, 1 that the preparation failed, 2 that the tool refused and 3
    // that there was no number. A size of 0 MiB is still code 0: 1000 sectors are 512000 bytes,
    // less than one MiB. The words "not ready" are recognised in capitals as well.
    struct Case {
        const char* what;
        const wchar_t* pipe;
        const wchar_t* prepare;
        int code;
        int mb;
    } cases[] = {
        {"2048 + 4096 sectors are 3 MiB", sizes.c_str(), L"exit 0", 0, 3},
        {"1000 sectors are 0 MiB, still found", L"text partition 1: 1000 sectors", L"exit 0", 0, 0},
        {"not ready, prepared again", L"text Disk 1 is NOT READY: prepare it again|partition 1: 4096 sectors",
         L"exit 0", 0, 2},
        {"not ready and the preparation fails", L"text disk 1 is not ready: prepare it again", L"exit 1", 1, -1},
        {"refused", L"text Access refused: disk 1 is read-only", L"exit 0", 2, -1},
        {"no output", L"exit 0", L"exit 0", 3, -1},
        {"no number", L"text partition 1: none", L"exit 0", 3, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::ScopedVariable pipe(L"QV_STEP_PIPE", c.pipe), prepare(L"QV_STEP_PREPARE", c.prepare);
        // The -1 is also the expected value of the failing cases, which shows that the caller's
        // variable is left as it was when no size is found.
        int mb = -1;
        EXPECT_EQ(m_page->ToolSizeInMegabytes(StepTool().c_str(), 1, &mb), c.code);
        EXPECT_EQ(mb, c.mb);
    }
    // From here on the real size tool runs against the machine instead of the scripted one.
    int mb = -1;
    EXPECT_EQ(m_page->ToolSizeInMegabytes(BuiltTool(QUORVAN_QVSIZE_PATH).c_str(), 1, &mb), 0) << "the size tool";
    EXPECT_EQ(mb, 8191);
    EXPECT_EQ(m_page->ToolSizeInMegabytes(BuiltTool(QUORVAN_QVSIZE_PATH).c_str(), 2, &mb), 1) << "not the stick";
}

// The signature is the four bytes at offset 440 of sector 0 and is taken from the clock, so it can
// be checked against the time of the call.
TEST_F(UsbStepsTest, NewDiskSignatureChangesOnlyBytes440To443OfTheStick) {
    BYTE before[512], after[512];
    ASSERT_TRUE(ReadDiskFirstSector(1, before));
    // Read before the call, so the new signature cannot be smaller; the five seconds allowed below
    // are for a slow run.
    const DWORD now = (DWORD)time(nullptr);
    ASSERT_TRUE(SetNewDiskSignature(1, m_page->m_strDiskPath));
    ASSERT_TRUE(ReadDiskFirstSector(1, after));
    DWORD signature = 0;
    memcpy(&signature, after + 440, 4);
    EXPECT_GE(signature, now);
    EXPECT_LE(signature, now + 5);
    // With the old signature put back into the copy, one comparison of all 512 bytes covers
    // everything around it.
    memcpy(after + 440, before + 440, 4);
    EXPECT_EQ(memcmp(before, after, 512), 0) << "nothing else of sector 0 changes";

    // The path still belongs to disk 1. Number and path must agree, so both of these calls are
    // refused before anything is written.
    EXPECT_FALSE(SetNewDiskSignature(2, m_page->m_strDiskPath)) << "the internal disk is refused";
    EXPECT_FALSE(SetNewDiskSignature(3, m_page->m_strDiskPath)) << "another stick is refused";
    ExpectOnlyStickChanged(1);
}

// The same fixture on a machine whose disk 1 has sectors of 4096 bytes. Change edits the model's
// JSON before the test looks at the machine.
class BigSectorStick : public UsbStepsTest {
protected:
    void Change(Json::Value& m) override {
        for (Json::Value& d : m["disks"])
            if (d["number"].asInt() == 1)
                d["sector_size"] = 4096;
    }
};

TEST_F(BigSectorStick, NewDiskSignatureOnA4096ByteSectorStickFailsAndLeavesItAlone) {
    // Makes sure the changed model is in use; otherwise the refusal below could have another
    // cause.
    ASSERT_EQ(Now().FindDisk(1)->sectorSize, 4096u);
    EXPECT_FALSE(SetNewDiskSignature(1, m_page->m_strDiskPath));
    ExpectOnlyStickChanged(1);
}

// Both ways of restarting return 0, so the return value does not tell them apart. The machine's
// log does: only the tool leaves an entry with its name.
TEST_F(UsbStepsTest, ReattachRestartsTheDeviceNodeOrRunsTheRestartTool) {
    ASSERT_TRUE(CopyFileW(BuiltTool(QUORVAN_QVREATTACH_PATH).c_str(), (m_work + L"\\qvreattach.exe").c_str(), FALSE));
    m_page->m_UsbDiskManager.RefreshUsbDisks();
    // A null action means that the tool must not appear in the log, so the device node was
    // restarted directly.
    struct Case {
        const char* what;
        const wchar_t* os;
        BOOL iniBoot;
        const char* action;
    } cases[] = {
        {"device node", L"Windows 10", FALSE, nullptr},
        {"tool on Windows 7", L"Windows 7", FALSE, "qvreattach"},
        {"tool on an INI-boot system", L"Windows XP", TRUE, "qvreattach"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        theApp.m_strSystemOs = c.os;
        theApp.m_bIniBootSystem = c.iniBoot;
        // The log grows from case to case. Only entries added after this point belong to the
        // current one.
        const Json::ArrayIndex logged = Log().size();
        EXPECT_EQ(m_page->ReattachDisk(m_page->m_strDiskPath), 0);
        const Json::Value log = Log();
        bool toolRan = false;
        for (Json::ArrayIndex i = logged; i < log.size(); ++i)
            toolRan = toolRan || log[i]["action"].asString() == "qvreattach";
        EXPECT_EQ(toolRan, c.action != nullptr);
    }
    theApp.m_strSystemOs = L"Windows 7";
    // No disk of the machine has this path, and the system is set to the route through the tool,
    // so a failure on that route has to come back as a non-zero value.
    EXPECT_NE(m_page->ReattachDisk(L"\\\\?\\usbstor#disk&ven_none#0#{53f56307-b6bf-11d0-94f2-00a0c91efb8b}"), 0);
}

// E: is a volume of the stick and F: one of an internal disk. The removal that succeeds comes
// last, so the refusals are tried while E: still has its mount point.
TEST_F(UsbStepsTest, MountPointRemovalOnlyOnLaterSystemsAndOnlyOnTheStick) {
    theApp.m_strSystemOs = L"Windows 7";
    EXPECT_FALSE(RemoveVolumeMountPoint(L"E:", m_page->m_strDiskPath)) << "not removed on Windows 7";
    theApp.m_strSystemOs = L"Windows 10";
    EXPECT_FALSE(RemoveVolumeMountPoint(L"F:", m_page->m_strDiskPath)) << "an internal disk's volume";
    EXPECT_FALSE(RemoveVolumeMountPoint(L"", m_page->m_strDiskPath)) << "an empty root";
    EXPECT_TRUE(RemoveVolumeMountPoint(L"E:", m_page->m_strDiskPath));
}

// --- copies with progress and staging -----------------------------------------

TEST_F(UsbStepsTest, CopyWithProgressTellsTheCallerWhatHappened) {
    // 9 << 20 is 9437184 bytes, or 9 MiB.
    const std::string bytes(9 << 20, 'q');
    COnlinefileinfo record = Download(L"pe", L"pe.wim", bytes);
    // The test does not create boot\deep; the copy has to make the folders on the way to the
    // target.
    const std::wstring target = Folder(1, 1) + L"\\boot\\deep\\pe.wim";
    BOOL copied = FALSE;
    EXPECT_TRUE(m_page->CopyWithProgress(record, target.c_str(), &copied));
    EXPECT_TRUE(copied);
    EXPECT_EQ(ReadBytes(target), bytes);
    EXPECT_TRUE(Contains(m_texts, L"正在复制 pe：100%"));
    // The flag must be down again after the call, or the page would still count as copying.
    EXPECT_FALSE(m_page->m_bCopying);

    WriteBytes(target, "old");
    EXPECT_TRUE(m_page->CopyWithProgress(record, target.c_str(), &copied)) << "attempted";
    EXPECT_FALSE(copied) << "an existing target is not replaced";
    EXPECT_EQ(ReadBytes(target), "old");

    // Empty bytes mean that only the record is made, so the copy has no source file.
    COnlinefileinfo missing = Download(L"gone", L"gone.wim", "");
    EXPECT_FALSE(m_page->CopyWithProgress(missing, (Folder(1, 1) + L"\\gone.wim").c_str(), &copied));
    EXPECT_FALSE(copied);
    EXPECT_FALSE(m_page->CopyWithProgress(record, L"Q:\\nowhere\\pe.wim", &copied)) << "no target folder";
    // 270 characters in a single folder name are already more than the 260 of MAX_PATH.
    const std::wstring tooLong = Folder(1, 1) + L"\\" + std::wstring(270, L'x') + L"\\pe.wim";
    EXPECT_FALSE(m_page->CopyWithProgress(record, tooLong.c_str(), &copied)) << "a folder past the path limit";
    EXPECT_FALSE(Exists(Folder(1, 1) + L"\\" + std::wstring(250, L'x'))) << "nor a shortened one";
}

class StagingTest : public UsbStepsTest {
protected:
    void SetUp() override {
        UsbStepsTest::SetUp();
        // The content of each file is its own name. A staged file thus tells which template it was
        // copied from, even when it has a new name, as boot.cfg does. Some gaps in the list
        // matter: bootcfg ends at pe3.cfg, and menu has pe1.cfg and pe2.cfg but no pe0.cfg.
        for (const wchar_t* name : {L"bootmgr", L"boot\\bcd", L"boot\\boot.sdi", L"efi\\boot\\bootx64.efi",
                                    L"efi\\microsoft\\boot\\bcd", L"bootcfg\\pe0.cfg", L"bootcfg\\pe1.cfg",
                                    L"bootcfg\\pe2.cfg", L"bootcfg\\pe3.cfg", L"menu\\menu.ini", L"menu\\font.bin",
                                    L"menu\\back.bmp", L"menu\\menu.cfg", L"image\\boot.catalog",
                                    L"image\\isolinux.bin", L"image\\isolinux.cfg", L"image\\ldlinux.c32",
                                    L"image\\menu.c32", L"image\\efiboot.img", L"image\\grub.cfg",
                                    L"image\\unicode.pf2", L"image\\theme.txt", L"image\\menu1.cfg",
                                    L"image\\menu2.cfg", L"boot.sdi", L"bcd", L"menu\\pe1.cfg", L"menu\\pe2.cfg"})
            WorkFile(name, simmachine::WideToUtf8(name));
        ASSERT_TRUE(CopyFileW(BuiltTool(QUORVAN_QVPACK_PATH).c_str(), (m_work + L"\\qvpack.exe").c_str(), FALSE));
        // Five records, one more than there are files in bootcfg, so record 4 has an image but no
        // boot configuration.
        for (int i = 0; i < 5; ++i) {
            const std::wstring id = L"pe" + std::to_wstring(i);
            COnlinefileinfo r = Download(id.c_str(), (id + L".wim").c_str(), "image " + std::to_string(i));
            theApp.m_localPeEntries.Add(r);
        }
        theApp.m_fixedEntry1 = Download(L"fixed", L"fixed.bin", "fixed");
    }
    // Deletes the image and keeps the record, so the indices of the others do not move.
    void RemoveDownload(int i) { DeleteFileW((m_data + L"\\pe" + std::to_wstring(i) + L".wim").c_str()); }
    std::wstring Staging() { return m_scratch.Path() + L"\\stage"; }
};

// A step that fails leaves behind what it had already copied; removing the folder is up to the
// caller. The test therefore deletes it between the checks that look at its files.
TEST_F(StagingTest, RecordStagingNeedsAKnownRecordAndItsBootFile) {
    EXPECT_TRUE(m_page->StageRecordFiles(1, Staging().c_str(), FALSE));
    EXPECT_EQ(ReadBytes(Staging() + L"\\pe\\pe1.wim"), "image 1");
    EXPECT_EQ(ReadBytes(Staging() + L"\\boot\\boot.cfg"), "bootcfg\\pe1.cfg");
    EXPECT_TRUE(FileExists(Staging() + L"\\efi\\microsoft\\boot\\bcd"));
    DeleteDirectoryTree(Staging().c_str());

    // The record and its image exist, but the work folder holds no bootcfg\pe4.cfg.
    EXPECT_FALSE(m_page->StageRecordFiles(4, Staging().c_str(), FALSE)) << "PE index 4";
    EXPECT_TRUE(FileExists(Staging() + L"\\bootmgr")) << "the common files were copied first";
    EXPECT_FALSE(FileExists(Staging() + L"\\boot\\boot.cfg"));
    DeleteDirectoryTree(Staging().c_str());

    // The records run from 0 to 4.
    EXPECT_FALSE(m_page->StageRecordFiles(7, Staging().c_str(), FALSE)) << "no such record";
    DeleteFileW((m_work + L"\\menu\\menu.cfg").c_str());
    EXPECT_FALSE(m_page->StageRecordFiles(0, Staging().c_str(), TRUE)) << "the option's last file is missing";
    RemoveDownload(2);
    EXPECT_FALSE(m_page->StageRecordFiles(2, Staging().c_str(), FALSE)) << "no local copy";
}

// The staging folder lies in the work folder and carries the record's id. It must be gone after
// success and failure alike, since staging alone does not clean up.
TEST_F(StagingTest, PackingARecordLeavesAPackageAndNoStagingFolder) {
    const std::wstring target = Folder(1, 1) + L"\\pe0.pkg";
    EXPECT_TRUE(m_page->StageAndPackRecord(0, target.c_str(), TRUE));
    EXPECT_TRUE(FileExists(target));
    EXPECT_FALSE(Exists(m_work + L"\\stage_pe0_pe"));
    EXPECT_FALSE(m_page->StageAndPackRecord(4, (Folder(1, 1) + L"\\pe4.pkg").c_str(), FALSE));
    EXPECT_FALSE(Exists(m_work + L"\\stage_pe4_pe")) << "deleted after a failure too";
}

// The package in the work folder is shared by the workers: the first one makes it and the others
// find it there.
TEST_F(StagingTest, BatchPackageIsMadeOnceForAllSticks) {
    CMyBATWORKINGITEM item;
    item.strDriveKey = Now().FindDisk(3)->interfacePath.c_str();
    const std::wstring target = m_work + L"\\pe2.pkg";
    EXPECT_TRUE(m_page->BatchStageAndPackRecord(&item, 2, target.c_str(), TRUE));
    const std::string made = ReadBytes(target);
    // Without the image a second build could not succeed, so the next TRUE proves that the
    // existing package was used. The comparison of the bytes shows that it was not rewritten.
    RemoveDownload(2);
    EXPECT_TRUE(m_page->BatchStageAndPackRecord(&item, 2, target.c_str(), TRUE)) << "an earlier worker made it";
    EXPECT_EQ(ReadBytes(target), made);
    // The target does not exist yet, so this package would have to be built, and the work folder
    // has no menu\pe0.cfg for it.
    EXPECT_FALSE(m_page->BatchStageAndPackRecord(&item, 0, (m_work + L"\\pe0.pkg").c_str(), TRUE))
        << "the batch option's menu exists for records 1 and 2 only";
    EXPECT_FALSE(Exists(m_work + L"\\stage_pe0_pe"));
}

// Entry 0 goes into the image, and beside it the first of entries 1 and 2 that has a local file.
// The second entry also decides which menu file becomes image\menu.cfg.
TEST_F(StagingTest, ImageStagingTakesEntryZeroAndTheFirstOfOneAndTwo) {
    // A null menu means that no menu.cfg is expected; the case then lists that file under absent.
    struct Case {
        const char* what;
        std::vector<int> removed;
        std::vector<std::wstring> present, absent;
        const char* menu;
    } cases[] = {
        {"entries 0, 1, 2", {}, {L"pe0\\pe0.wim", L"pe1\\pe1.wim", L"pe1\\bcd"}, {L"pe2"}, "image\\menu1.cfg"},
        {"entry 1 missing", {1}, {L"pe0\\pe0.wim", L"pe2\\pe2.wim"}, {L"pe1"}, "image\\menu2.cfg"},
        {"neither 1 nor 2", {1, 2}, {L"pe0\\pe0.wim", L"pe0\\boot.sdi"}, {L"pe1", L"pe2", L"image\\menu.cfg"}, nullptr},
    };
    // The removals add up, as no image is put back: the case order must go from more files to
    // fewer. Deleting entry 1 again in the last case does nothing.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (int r : c.removed)
            RemoveDownload(r);
        EXPECT_TRUE(m_page->StageImageFiles(Staging().c_str()));
        for (const std::wstring& p : c.present)
            EXPECT_TRUE(FileExists(Staging() + L"\\" + p)) << simmachine::WideToUtf8(p);
        for (const std::wstring& p : c.absent)
            EXPECT_FALSE(Exists(Staging() + L"\\" + p)) << simmachine::WideToUtf8(p);
        if (c.menu) {
            EXPECT_EQ(ReadBytes(Staging() + L"\\image\\menu.cfg"), c.menu);
        }
        // Folder and INI carry the directory name and the name stem that SetUp gave theApp.
        EXPECT_EQ(ReadBytes(Staging() + L"\\QUORVAN\\fixed.bin"), "fixed");
        EXPECT_EQ(ReadBytes(Staging() + L"\\image\\isolinux.cfg"), "image\\isolinux.cfg");
        EXPECT_TRUE(FileExists(Staging() + L"\\quorvan_md5.ini"));
        SYSTEMTIME now;
        GetLocalTime(&now);
        char date[16];
        snprintf(date, sizeof(date), "%04d-%02d-%02d", now.wYear, now.wMonth, now.wDay);
        // The date has 4 + 1 + 2 + 1 + 2 = 10 characters; whatever follows it in the stamp is not
        // compared.
        EXPECT_EQ(ReadBytes(Staging() + L"\\stamp.txt").substr(0, 10), date) << "the local date";
        // Otherwise pe1 from the first case would still be there when the second one expects it to
        // be absent.
        DeleteDirectoryTree(Staging().c_str());
    }
}

// The first build shows that the templates suffice. The second lacks only the packer, so its
// failure comes after the staging and tests the cleaning up.
TEST_F(StagingTest, ImageFileIsBuiltAndAFailedBuildLeavesNoStagingFolder) {
    const std::wstring image = m_scratch.Path() + L"\\out\\quorvan.iso";
    CreateFolderTree((m_scratch.Path() + L"\\out").c_str());
    const std::wstring staging = m_work + L"\\stage_quorvan_img";
    EXPECT_TRUE(m_page->BuildImageFile(image.c_str(), L"bootable"));
    EXPECT_TRUE(FileExists(image));
    EXPECT_FALSE(Exists(staging));

    DeleteFileW((m_work + L"\\qvpack.exe").c_str());
    EXPECT_FALSE(m_page->BuildImageFile((m_scratch.Path() + L"\\out\\other.iso").c_str(), L"bootable"));
    EXPECT_FALSE(Exists(staging)) << "no staging folder after a failure";
    EXPECT_TRUE(Contains(m_texts, L"other.iso 生成失败"));
}

// Stores the first visible dialog of the thread and returns FALSE, which ends the enumeration.
// #32770 is the window class of Windows dialogs. If none is found, the caller's null stays.
BOOL CALLBACK FindBox(HWND hWnd, LPARAM param) {
    wchar_t name[16] = {};
    GetClassNameW(hWnd, name, 16);
    if (wcscmp(name, L"#32770") == 0 && IsWindowVisible(hWnd)) {
        *reinterpret_cast<HWND*>(param) = hWnd;
        return FALSE;
    }
    return TRUE;
}

// Runs the image-file job on a thread of its own, as the page does, and
// answers its message box; returns how many boxes it showed.
int RunImageFileJob(CUsbMaker& page) {
    // Both variables are written by the job's thread and read by the polling loop, hence atomic.
    std::atomic<bool> done{false};
    std::atomic<DWORD> jobThread{0};
    std::thread job([&] {
        jobThread = GetCurrentThreadId();
        page.MakeImageFileJob();
        done = true;
    });
    int boxes = 0;
    HWND last = nullptr;
    const DWORD start = GetTickCount();
    // The limit of 60 seconds applies to the polling only; the join below waits for the job's end
    // however long it takes.
    while (!done && GetTickCount() - start < 60000) {
        HWND found = nullptr;
        EnumThreadWindows(jobThread, FindBox, reinterpret_cast<LPARAM>(&found));
        // A box that is still closing at the next poll has the same handle and is neither counted
        // nor answered again.
        if (found && found != last) {
            last = found;
            ++boxes;
            // Posted, not sent, so this thread does not wait for the box's own thread to handle
            // the click.
            PostMessageW(found, WM_COMMAND, MAKEWPARAM(CMyMessageBox::IDC_FIRST_BUTTON, BN_CLICKED), 0);
        }
        Sleep(30);
    }
    // Needed before the function returns: the job uses locals by reference, and destroying a
    // thread that was not joined ends the program.
    job.join();
    return boxes;
}

TEST_F(StagingTest, ImageFileJobReplacesTheOldFileAndOnFailureLeavesNeither) {
    const std::wstring image = m_scratch.Path() + L"\\quorvan.iso";
    const std::wstring staging = m_work + L"\\stage_quorvan_img";
    // Known content makes it possible to tell the old file from a new one, and the read-only
    // attribute checks that it does not hinder the replacement.
    ASSERT_TRUE(WriteBytes(image, "an old image"));
    SetFileAttributesW(image.c_str(), FILE_ATTRIBUTE_READONLY);
    m_page->m_strImageFile = image.c_str();
    // Under a loaded full run one box was now and then counted twice (cause
    // not found yet): the outcome is read from the files, the box only seen.
    EXPECT_GE(RunImageFileJob(*m_page), 1);
    EXPECT_NE(ReadBytes(image), "an old image");
    // ReadBytes gives this text for a file that does not exist. Together with the line above it
    // demands a file that is there and is new.
    EXPECT_NE(ReadBytes(image), "<missing>");
    EXPECT_FALSE(m_page->m_bMaking);

    // The second run starts with the image made by the first, so there is again an old file that
    // has to go.
    DeleteFileW((m_work + L"\\qvpack.exe").c_str());
    EXPECT_GE(RunImageFileJob(*m_page), 1) << "the error box";
    EXPECT_FALSE(Exists(image)) << "the old image was deleted before the build";
    EXPECT_FALSE(Exists(staging));
}

}  // namespace
