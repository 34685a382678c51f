// Runs the real program under Wine: single instance, work folder, clean exit.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/ProgramWindow.h"
#include "tests/support/ScopedVariable.h"
#include "tests/support/TestFiles.h"

using testsupport::BuiltProgramPath;
using testsupport::FindProgramWindow;
using testsupport::WaitForMainWindow;
using testsupport::ScopedVariable;

namespace {

// The window title, the single-instance mutex's name and the probe's.
const wchar_t* const kAppTitle = testsupport::ProgramTitle();

std::vector<std::wstring> ListFolder(const std::wstring& folder) {
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE)
        return names;
    do {
        std::wstring name = data.cFileName;
        if (name != L"." && name != L"..")
            names.push_back(name);
    } while (FindNextFileW(find, &data));
    FindClose(find);
    return names;
}

void RemoveTree(const std::wstring& folder) {
    for (const std::wstring& name : ListFolder(folder)) {
        std::wstring path = folder + L"\\" + name;
        DWORD attributes = GetFileAttributesW(path.c_str());
        SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        if (attributes & FILE_ATTRIBUTE_DIRECTORY)
            RemoveTree(path);
        else
            DeleteFileW(path.c_str());
    }
    RemoveDirectoryW(folder.c_str());
}

std::wstring TestsFolder() {
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring path(self);
    path.resize(path.find_last_of(L'\\'));
    return path;
}

PROCESS_INFORMATION StartCommand(std::wstring command) {
    STARTUPINFOW startup = {sizeof(startup)};
    PROCESS_INFORMATION process = {};
    EXPECT_TRUE(CreateProcessW(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                               &startup, &process))
        << "cannot start " << std::string(command.begin(), command.end());
    return process;
}

// Starts the program with its temporary folder pointed at `temp`.
PROCESS_INFORMATION StartProgram(const std::wstring& temp) {
    for (const wchar_t* name : {L"TMP", L"TEMP"})
        SetEnvironmentVariableW(name, temp.c_str());
    return StartCommand(L"\"" + BuiltProgramPath() + L"\"");
}

// Ends what is left of a started process and closes its handles.
void Discard(PROCESS_INFORMATION& process) {
    if (process.hProcess) {
        TerminateProcess(process.hProcess, 1);
        CloseHandle(process.hProcess);
        CloseHandle(process.hThread);
    }
    process = {};
}

DWORD ExitCodeOf(HANDLE process) {
    DWORD code = 12345;
    GetExitCodeProcess(process, &code);
    return code;
}

class ProgramStartup : public ::testing::Test {
protected:
    void SetUp() override {
        wchar_t base[MAX_PATH];
        GetTempPathW(MAX_PATH, base);
        m_temp = std::wstring(base) + L"qv-startup-" + std::to_wstring(GetCurrentProcessId());
        RemoveTree(m_temp);
        ASSERT_TRUE(CreateDirectoryW(m_temp.c_str(), nullptr));
    }
    void TearDown() override { RemoveTree(m_temp); }

    std::wstring m_temp;
};

TEST_F(ProgramStartup, SecondCopyHandsOverToTheFirstAndMakesNoWorkFolder) {
    PROCESS_INFORMATION first = StartProgram(m_temp);
    ASSERT_NE(first.hProcess, nullptr);
    HWND window = WaitForMainWindow(first.dwProcessId, 30000);
    ASSERT_NE(window, nullptr) << "the first copy showed no main window";

    RECT frame;
    GetWindowRect(window, &frame);
    EXPECT_EQ(frame.right - frame.left, 920);
    EXPECT_EQ(frame.bottom - frame.top, 580);

    // The first copy made exactly one work folder in its temporary folder and
    // unpacked its tools there.
    std::vector<std::wstring> before = ListFolder(m_temp);
    ASSERT_EQ(before.size(), 1u);
    EXPECT_EQ(before[0].size(), 10u);
    const std::wstring work = m_temp + L"\\" + before[0];
    auto exists = [&](const wchar_t* name) {
        return GetFileAttributesW((work + L"\\" + name).c_str()) != INVALID_FILE_ATTRIBUTES;
    };
    // The extraction thread removes the plug-in once the tools are out.
    for (int waited = 0; waited < 150 && (exists(L"qv7zxa.dll") || !exists(L"bootstore.exe")); ++waited)
        Sleep(100);
    EXPECT_FALSE(exists(L"qv7zxa.dll")) << "the plug-in was left in the work folder";
    for (const wchar_t* tool : {L"xldl\\xldl.dll", L"enginesetup\\qvengsetup.exe", L"bootstore.exe"})
        EXPECT_TRUE(exists(tool)) << "tool not unpacked: " << std::string(tool, tool + wcslen(tool));

    PROCESS_INFORMATION second = StartProgram(m_temp);
    ASSERT_NE(second.hProcess, nullptr);
    EXPECT_EQ(WaitForSingleObject(second.hProcess, 20000), WAIT_OBJECT_0)
        << "the second copy did not end";
    EXPECT_EQ(ListFolder(m_temp), before) << "the second copy changed the temporary folder";
    EXPECT_EQ(WaitForSingleObject(first.hProcess, 0), static_cast<DWORD>(WAIT_TIMEOUT))
        << "the first copy ended";
    EXPECT_EQ(GetForegroundWindow(), window);

    // Closing the window ends the program and removes its work folder.
    PostMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_EQ(WaitForSingleObject(first.hProcess, 20000), WAIT_OBJECT_0);
    EXPECT_TRUE(ListFolder(m_temp).empty()) << "the work folder was left behind";

    for (PROCESS_INFORMATION* p : {&first, &second})
        Discard(*p);
}

// The first copy holds the mutex but never answers the probe (hung), so the
// second starts. Once the first has gone the mutex must live on in the
// second, or a third copy would start beside it.
TEST_F(ProgramStartup, ThirdCopyFindsTheSecondAfterAHungFirstEnded) {
    const std::wstring release = L"qv-first-copy-" + std::to_wstring(GetCurrentProcessId());
    HANDLE releaseEvent = CreateEventW(nullptr, TRUE, FALSE, release.c_str());
    ASSERT_NE(releaseEvent, nullptr);
    PROCESS_INFORMATION first = StartCommand(L"\"" + TestsFolder() + L"\\qv_testtool.exe\" mutex " +
                                             kAppTitle + L" wait " + release + L" 60000");
    ASSERT_NE(first.hProcess, nullptr);
    HANDLE seen = nullptr;
    for (int waited = 0; waited < 100 && !seen; ++waited) {
        seen = OpenMutexW(SYNCHRONIZE, FALSE, kAppTitle);
        if (!seen)
            Sleep(100);
    }
    ASSERT_NE(seen, nullptr) << "the first copy made no mutex";
    CloseHandle(seen);

    PROCESS_INFORMATION second = StartProgram(m_temp);
    HWND window = WaitForMainWindow(second.dwProcessId, 30000);
    ASSERT_NE(window, nullptr) << "the second copy did not start beside the hung first";

    SetEvent(releaseEvent);
    EXPECT_EQ(WaitForSingleObject(first.hProcess, 10000), WAIT_OBJECT_0);

    PROCESS_INFORMATION third = StartProgram(m_temp);
    EXPECT_EQ(WaitForSingleObject(third.hProcess, 20000), WAIT_OBJECT_0)
        << "the third copy did not hand over to the second";
    EXPECT_EQ(WaitForSingleObject(second.hProcess, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    EXPECT_EQ(FindProgramWindow(third.dwProcessId), nullptr) << "a second main window came up";
    EXPECT_EQ(FindProgramWindow(second.dwProcessId), window);

    PostMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_EQ(WaitForSingleObject(second.hProcess, 20000), WAIT_OBJECT_0);
    for (PROCESS_INFORMATION* p : {&first, &second, &third})
        Discard(*p);
    CloseHandle(releaseEvent);
}

TEST_F(ProgramStartup, RefusedMachineModelShowsWhyAndEndsWithAnErrorCode) {
    ScopedVariable model(L"QUORVAN_MACHINE", m_temp + L"\\no-such-model.json");
    PROCESS_INFORMATION program = StartProgram(m_temp);
    ASSERT_NE(program.hProcess, nullptr);
    HWND box = nullptr;
    for (int waited = 0; waited < 300 && !box; ++waited) {
        box = FindProgramWindow(program.dwProcessId, L"#32770");
        if (!box && WaitForSingleObject(program.hProcess, 100) == WAIT_OBJECT_0)
            break;
    }
    ASSERT_NE(box, nullptr) << "no message box told why the program cannot start";
    wchar_t text[512] = {};
    GetDlgItemTextW(box, 0xFFFF, text, 512);
    EXPECT_NE(std::wstring(text).find(L"no-such-model.json"), std::wstring::npos);

    PostMessageW(box, WM_COMMAND, IDOK, 0);
    ASSERT_EQ(WaitForSingleObject(program.hProcess, 20000), WAIT_OBJECT_0);
    EXPECT_NE(ExitCodeOf(program.hProcess), 0u);
    EXPECT_TRUE(ListFolder(m_temp).empty()) << "a refused start made a work folder";
    Discard(program);
}

// Exit frees the work folder, the disk inventory and the machine: threads A
// and C, held in mid-work by the test hook, must have ended before that.
TEST_F(ProgramStartup, ClosingWhileStartupThreadsRunWaitsForThemThenCleansUp) {
    testsupport::ScratchFolder machine(L"qv-exit-machine-");
    testsupport::CopyTree(
        testsupport::WinePath(testsupport::TestSourceUnix()) + L"\\fixtures\\machines\\bios-mbr-desktop",
        machine.Path());
    ASSERT_TRUE(testsupport::WriteBytes(machine / L"volumes\\d\\marker.txt", "d"));
    const std::wstring hold = L"qv-hold-startup-" + std::to_wstring(GetCurrentProcessId());
    HANDLE holdEvent = CreateEventW(nullptr, TRUE, FALSE, hold.c_str());
    ASSERT_NE(holdEvent, nullptr);
    ScopedVariable model(L"QUORVAN_MACHINE", machine / L"machine.json");
    ScopedVariable hook(L"QUORVAN_TEST_HOLD_STARTUP", hold);

    PROCESS_INFORMATION program = StartProgram(m_temp);
    ASSERT_NE(program.hProcess, nullptr);
    HWND window = WaitForMainWindow(program.dwProcessId, 30000);
    ASSERT_NE(window, nullptr);
    std::vector<std::wstring> work = ListFolder(m_temp);
    ASSERT_EQ(work.size(), 1u);
    const std::wstring plugin = m_temp + L"\\" + work[0] + L"\\qv7zxa.dll";
    for (int waited = 0; waited < 100 && !testsupport::FileExists(plugin); ++waited)
        Sleep(100);
    ASSERT_TRUE(testsupport::FileExists(plugin)) << "thread A never reached the unpacking";
    EXPECT_EQ(testsupport::ReadBytes(L"D:\\marker.txt"), "d") << "the machine's D: is not bound";

    PostMessageW(window, WM_CLOSE, 0, 0);
    for (int waited = 0; waited < 100 && IsWindow(window); ++waited)
        Sleep(100);
    EXPECT_FALSE(IsWindow(window));
    // Closed, but still waiting for the held threads: nothing of theirs is gone yet.
    EXPECT_EQ(WaitForSingleObject(program.hProcess, 1500), static_cast<DWORD>(WAIT_TIMEOUT))
        << "the program ended under its running start-up threads";
    EXPECT_TRUE(testsupport::FileExists(plugin)) << "the work folder was deleted under thread A";
    EXPECT_EQ(testsupport::ReadBytes(L"D:\\marker.txt"), "d") << "the machine was unloaded under thread C";

    SetEvent(holdEvent);
    ASSERT_EQ(WaitForSingleObject(program.hProcess, 30000), WAIT_OBJECT_0);
    EXPECT_EQ(ExitCodeOf(program.hProcess), 0u) << "the program crashed on its way out";
    EXPECT_TRUE(ListFolder(m_temp).empty()) << "the work folder was left behind";
    // Thread C finished its work (the settings it writes last) before the machine went.
    EXPECT_TRUE(testsupport::FileExists(machine / L"volumes\\d\\QuorvanData\\QuorvanSettings.ini"));
    // The machine's letters were removed, and nothing bound them again.
    EXPECT_EQ(testsupport::ReadBytes(L"D:\\marker.txt"), "<missing>");
    Discard(program);
    CloseHandle(holdEvent);
}

}  // namespace
