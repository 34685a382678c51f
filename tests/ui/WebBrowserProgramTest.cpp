// The real program under Wine: its main window comes up with the usage-report
// browser hosted in template control 1026, and the program still ends cleanly.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "tests/support/ProgramWindow.h"
#include "tests/support/TestFiles.h"

using testsupport::BuiltProgramPath;
using testsupport::WaitForMainWindow;

namespace {


TEST(WebBrowserProgram, MainWindowHostsTheBrowserAndTheProgramEndsCleanly)
{
    testsupport::ScratchFolder temp(L"qv-web-program-");
    for (const wchar_t* name : {L"TMP", L"TEMP"})
        SetEnvironmentVariableW(name, temp.Path().c_str());
    std::wstring command = L"\"" + BuiltProgramPath() + L"\"";
    STARTUPINFOW startup = {sizeof(startup)};
    PROCESS_INFORMATION process = {};
    ASSERT_TRUE(CreateProcessW(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                               &startup, &process));

    HWND window = WaitForMainWindow(process.dwProcessId, 30000);
    EXPECT_NE(window, nullptr) << "the program showed no main window";
    if (window)
    {
        HWND host = GetDlgItem(window, 1026);
        ASSERT_NE(host, nullptr) << "the main window has no browser control";
        wchar_t className[32] = L"";
        GetClassNameW(host, className, 32);
        EXPECT_STREQ(className, L"AtlAxWin");
        // The hosted control's own window sits inside the host.
        EXPECT_NE(GetWindow(host, GW_CHILD), nullptr) << "the host holds no control";
        PostMessageW(window, WM_CLOSE, 0, 0);
    }
    EXPECT_EQ(WaitForSingleObject(process.hProcess, 20000), WAIT_OBJECT_0);
    DWORD exitCode = 1;
    GetExitCodeProcess(process.hProcess, &exitCode);
    EXPECT_EQ(exitCode, 0u);
    TerminateProcess(process.hProcess, 1);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
}

}  // namespace
