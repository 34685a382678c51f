#pragma once

#include <windows.h>

#include <string>

// qv_testtool.exe, built beside the test programs (tests/tools).
inline std::wstring TestToolPath()
{
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring path = self;
    path.erase(path.find_last_of(L'\\') + 1);
    return path + L"qv_testtool.exe";
}

// The tool as the first word of a command line.
inline std::wstring QuotedTestTool()
{
    return L"\"" + TestToolPath() + L"\"";
}

// A manual-reset event with a name unique to this process, for handshakes
// with a tool run by the test.
class NamedTestEvent
{
public:
    explicit NamedTestEvent(const wchar_t* purpose)
    {
        static LONG counter = 0;
        m_name = std::wstring(L"qv-test-") + purpose + L"-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                 std::to_wstring(InterlockedIncrement(&counter));
        m_handle = CreateEventW(nullptr, TRUE, FALSE, m_name.c_str());
    }
    ~NamedTestEvent() { CloseHandle(m_handle); }
    NamedTestEvent(const NamedTestEvent&) = delete;
    NamedTestEvent& operator=(const NamedTestEvent&) = delete;

    const std::wstring& Name() const { return m_name; }
    bool WaitFor(DWORD ms) const { return WaitForSingleObject(m_handle, ms) == WAIT_OBJECT_0; }
    void Set() const { SetEvent(m_handle); }

private:
    std::wstring m_name;
    HANDLE m_handle;
};
