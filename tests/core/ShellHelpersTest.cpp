#include "core/ShellHelpers.h"
#include "core/Platform.h"

#include <gtest/gtest.h>

#include <shellapi.h>

#include <string>
#include <vector>

#include "tests/support/ClassesRootValue.h"

using testsupport::ClassesRootValue;

namespace
{
// Records what would have been done to the machine and answers as told.
class RecordingActions : public IPlatform
{
public:
    INT_PTR shellResult = 42;
    UINT startResult = 33;
    std::vector<std::wstring> opened;
    std::vector<std::string> started;
    int restarts = 0;

    HINSTANCE ShellExecuteW(HWND, LPCWSTR verb, LPCWSTR file, LPCWSTR parameters, LPCWSTR directory,
                            INT show) override
    {
        EXPECT_EQ(parameters, nullptr);
        EXPECT_EQ(directory, nullptr);
        opened.push_back(std::wstring(verb) + L"|" + file + L"|" + std::to_wstring(show));
        return (HINSTANCE)shellResult;
    }
    UINT WinExec(LPCSTR commandLine, UINT show) override
    {
        started.push_back(std::string(commandLine) + "|" + std::to_string(show));
        return startResult;
    }
    BOOL ExitWindowsEx(UINT flags, DWORD) override
    {
        EXPECT_EQ(flags, (UINT)EWX_REBOOT);
        ++restarts;
        return TRUE;
    }
};

struct InstalledActions
{
    RecordingActions actions;
    IPlatform* previous;
    InstalledActions() { previous = SetPlatformForTest(&actions); }
    ~InstalledActions() { SetPlatformForTest(previous); }
};

std::string Narrow(const wchar_t* text)
{
    std::string out;
    for (; text && *text; ++text)
        out += (char)*text;
    return out;
}
}  // namespace

TEST(OpenLinkOrBrowser, ShellSuccessIsReturnedWithoutStartingTheBrowser)
{
    InstalledActions fake;
    EXPECT_EQ(OpenLinkOrBrowser(L"https://example.test/page"), 42);
    ASSERT_EQ(fake.actions.opened.size(), 1u);
    EXPECT_EQ(fake.actions.opened[0], L"open|https://example.test/page|" + std::to_wstring(SW_SHOWNORMAL));
    EXPECT_TRUE(fake.actions.started.empty());
}

TEST(OpenLinkOrBrowser, AddressesOtherThanWebPagesAreRefused)
{
    const wchar_t* refused[] = {
        L"C:\\Windows\\system32\\cmd.exe", L"file:///C:/Windows/notepad.exe", L"\\\\host\\share\\tool.exe",
        L"javascript:alert(1)", L"ftp://example.test/x", L"", NULL, L"http:/one-slash",
    };
    InstalledActions fake;
    for (const wchar_t* url : refused)
        EXPECT_EQ(OpenLinkOrBrowser(url), (INT_PTR)SE_ERR_ACCESSDENIED) << Narrow(url);
    EXPECT_TRUE(fake.actions.opened.empty());
    EXPECT_TRUE(fake.actions.started.empty());
    EXPECT_EQ(OpenLinkOrBrowser(L"HTTP://EXAMPLE.TEST/"), 42);
}

TEST(OpenLinkOrBrowser, FallsBackToTheRegisteredBrowserWithTheAddressQuoted)
{
    struct Case
    {
        const wchar_t* command;
        const char* started;
    } cases[] = {
        {L"\"C:\\Browser\\browser.exe\" -url \"%1\" -new", "\"C:\\Browser\\browser.exe\" -url"},
        {L"C:\\Browser\\browser.exe %1", "C:\\Browser\\browser.exe"},
        {L"C:\\Browser\\browser.exe", "C:\\Browser\\browser.exe"},
    };
    ClassesRootValue pageClass(L".htm", L"QuorvanTestPageFile");
    for (const Case& c : cases)
    {
        ClassesRootValue command(L"QuorvanTestPageFile\\shell\\open\\command", c.command);
        InstalledActions fake;
        fake.actions.shellResult = SE_ERR_NOASSOC;
        // A quote in the address must not end the argument early.
        EXPECT_EQ(OpenLinkOrBrowser(L"http://example.test/a?q=\"x\" --evil"), 33) << Narrow(c.command);
        ASSERT_EQ(fake.actions.started.size(), 1u) << Narrow(c.command);
        EXPECT_EQ(fake.actions.started[0], std::string(c.started) +
                                               " \"http://example.test/a?q=%22x%22 --evil\"|" +
                                               std::to_string(SW_SHOWNORMAL));
    }
    RegDeleteTreeW(HKEY_CLASSES_ROOT, L"QuorvanTestPageFile");
}

TEST(OpenLinkOrBrowser, WithoutARegisteredBrowserTheShellResultStands)
{
    ClassesRootValue pageClass(L".htm", L"QuorvanTestClassWithoutCommand");
    InstalledActions fake;
    fake.actions.shellResult = SE_ERR_NOASSOC;
    EXPECT_EQ(OpenLinkOrBrowser(L"http://example.test/"), (INT_PTR)SE_ERR_NOASSOC);
    EXPECT_TRUE(fake.actions.started.empty());
}

TEST(ReadClassesRootDefault, ReadsTheDefaultValueOrReportsTheError)
{
    ClassesRootValue value(L"QuorvanTestReadKey", L"the default");
    CString out;
    EXPECT_EQ(ReadClassesRootDefault(L"QuorvanTestReadKey", out), ERROR_SUCCESS);
    EXPECT_EQ(out, CString(L"the default"));
    CString untouched(L"untouched");
    EXPECT_NE(ReadClassesRootDefault(L"QuorvanNoSuchKey\\below", untouched), ERROR_SUCCESS);
    EXPECT_EQ(untouched, CString(L"untouched"));
}

TEST(RebootSystem, GoesThroughThePlatform)
{
    InstalledActions fake;
    DWORD start = GetTickCount();
    RebootSystem();
    EXPECT_EQ(fake.actions.restarts, 1);
    EXPECT_GE(GetTickCount() - start, 1900u);
}

TEST(EnablePrivilege, KnownPrivilegeIsEnabledUnknownOneFails)
{
    EXPECT_TRUE(EnablePrivilege(GetCurrentProcess(), L"SeShutdownPrivilege"));
    EXPECT_FALSE(EnablePrivilege(GetCurrentProcess(), L"SeNoSuchPrivilege"));
}
