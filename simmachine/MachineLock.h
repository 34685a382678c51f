#pragma once

// One simulated machine per Wine prefix at a time: drive letters belong to
// the whole prefix, so a second machine (another test, another run) waits
// until the first has removed its letters.

#include <windows.h>

#include <string>

namespace simmachine
{
class MachineLock
{
public:
    MachineLock() = default;
    ~MachineLock();
    MachineLock(const MachineLock&) = delete;
    MachineLock& operator=(const MachineLock&) = delete;

    bool Acquire(DWORD waitMs, std::wstring& error);

private:
    static DWORD WINAPI Hold(LPVOID param);

    HANDLE m_mutex = NULL;
    HANDLE m_acquired = NULL;
    HANDLE m_release = NULL;
    HANDLE m_thread = NULL;
    DWORD m_waitMs = 0;
    bool m_held = false;
};
}
