#include "simmachine/MachineLock.h"

namespace simmachine
{
namespace
{
const wchar_t kMachineMutex[] = L"QuorvanSimulatedMachine";
}

// A thread of its own holds the mutex, since the machine may be made and
// destroyed on different threads and a mutex belongs to a thread.
bool MachineLock::Acquire(DWORD waitMs, std::wstring& error)
{
    m_mutex = CreateMutexW(NULL, FALSE, kMachineMutex);
    m_acquired = CreateEventW(NULL, TRUE, FALSE, NULL);
    m_release = CreateEventW(NULL, TRUE, FALSE, NULL);
    m_waitMs = waitMs;
    if (m_mutex == NULL || m_acquired == NULL || m_release == NULL)
    {
        error = L"the machine lock cannot be made";
        return false;
    }
    m_thread = CreateThread(NULL, 0, Hold, this, 0, NULL);
    if (m_thread == NULL)
    {
        error = L"the machine lock cannot be taken";
        return false;
    }
    WaitForSingleObject(m_acquired, INFINITE);
    if (!m_held)
    {
        error = L"another simulated machine is running in this Wine prefix";
        return false;
    }
    return true;
}

MachineLock::~MachineLock()
{
    if (m_thread != NULL)
    {
        SetEvent(m_release);
        WaitForSingleObject(m_thread, INFINITE);
        CloseHandle(m_thread);
    }
    for (HANDLE h : {m_mutex, m_acquired, m_release})
        if (h != NULL)
            CloseHandle(h);
}

DWORD WINAPI MachineLock::Hold(LPVOID param)
{
    MachineLock* self = static_cast<MachineLock*>(param);
    DWORD wait = WaitForSingleObject(self->m_mutex, self->m_waitMs);
    // A machine whose process died leaves the mutex abandoned: take it over.
    self->m_held = wait == WAIT_OBJECT_0 || wait == WAIT_ABANDONED;
    SetEvent(self->m_acquired);
    if (self->m_held)
    {
        WaitForSingleObject(self->m_release, INFINITE);
        ReleaseMutex(self->m_mutex);
    }
    return 0;
}
}
