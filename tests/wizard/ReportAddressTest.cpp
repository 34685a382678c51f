// Report addresses and update targets, without windows.
#include <gtest/gtest.h>

#include <string>

#include "wizard/ReportAddress.h"
#include "wizard/UpdateTarget.h"

namespace {

TEST(ReportAddress, EncodesEveryValueAndKeepsTheEndpoint) {
    const struct {
        const wchar_t* id;
        const wchar_t* tag;
        const wchar_t* event;
        const wchar_t* expected;
    } cases[] = {
        {L"qv-1", L"", L"close", L"http://h/c?id=qv-1&tag=-&ver=1.0.0.1&ev=close"},
        {L"qv-1", L"a b", L"start", L"http://h/c?id=qv-1&tag=a%20b&ver=1.0.0.1&ev=start"},
        {L"a&b=c", L"x/y", L"e?f#g", L"http://h/c?id=a%26b%3Dc&tag=x%2Fy&ver=1.0.0.1&ev=e%3Ff%23g"},
        {L"~._-", L"@", L"中", L"http://h/c?id=~._-&tag=%40&ver=1.0.0.1&ev=%E4%B8%AD"},
        {L"", L"", L"%41", L"http://h/c?id=&tag=-&ver=1.0.0.1&ev=%2541"},
    };
    for (const auto& c : cases)
        EXPECT_STREQ(BuildReportAddress(L"http://h/c", c.id, c.tag, L"1.0.0.1", c.event).GetString(),
                     c.expected)
            << c.event;
}

TEST(ReportAddress, TheEndpointIsASettingThatMustBeAWebAddress) {
    const struct {
        const wchar_t* setting;
        bool used;
    } cases[] = {{nullptr, false},
                 {L"http://127.0.0.1:8080/count", true},
                 {L"HTTPS://count.example/e", true},
                 {L"file:///C:/x", false},
                 {L"javascript:alert(1)", false}};
    const CString builtIn =
        (SetEnvironmentVariableW(L"QUORVAN_REPORT_URL", nullptr), ConfiguredReportEndpoint());
    EXPECT_EQ(builtIn.Find(L"https://"), 0);
    for (const auto& c : cases) {
        SetEnvironmentVariableW(L"QUORVAN_REPORT_URL", c.setting);
        EXPECT_STREQ(ConfiguredReportEndpoint().GetString(), c.used ? c.setting : builtIn.GetString())
            << (c.setting ? std::wstring(c.setting).size() : 0);
    }
    SetEnvironmentVariableW(L"QUORVAN_REPORT_URL", nullptr);
}

TEST(UpdateTarget, OpensWebAddressesAndFilesOfTheProgramFolderOnly) {
    const wchar_t* dir = L"C:\\Program\\Qv";
    const struct {
        const wchar_t* target;
        const wchar_t* opened;  // null: refused
    } cases[] = {
        {L"https://u.example/new.exe", L"https://u.example/new.exe"},
        {L"HTTP://u.example/new", L"HTTP://u.example/new"},
        {L"update.exe", L"C:\\Program\\Qv\\update.exe"},
        {L"tools/update.exe", L"C:\\Program\\Qv\\tools\\update.exe"},
        {L"C:\\Program\\Qv\\update.exe", L"C:\\Program\\Qv\\update.exe"},
        {L"c:\\program\\qv\\sub\\u.exe", L"c:\\program\\qv\\sub\\u.exe"},
        {L"", nullptr},
        {L"..\\evil.exe", nullptr},
        {L"sub\\..\\..\\evil.exe", nullptr},
        {L"C:\\Program\\Qv\\..\\Qv2\\evil.exe", nullptr},
        {L"C:\\Program\\Qv2\\evil.exe", nullptr},
        {L"C:\\Program\\Qv", nullptr},
        {L"C:\\Windows\\System32\\cmd.exe", nullptr},
        {L"\\\\server\\share\\evil.exe", nullptr},
        {L"\\evil.exe", nullptr},
        {L"D:evil.exe", nullptr},
        {L"update.exe:stream", nullptr},
        {L"file:///C:/Windows/cmd.exe", nullptr},
        {L"..", nullptr},
    };
    for (const auto& c : cases) {
        CString opened;
        BOOL allowed = ResolveUpdateTarget(c.target, dir, &opened);
        EXPECT_EQ(allowed != FALSE, c.opened != nullptr)
            << std::wstring(c.target).size() << " " << opened.GetLength();
        if (c.opened && allowed) {
            EXPECT_STREQ(opened.GetString(), c.opened);
        }
    }
}

}  // namespace
