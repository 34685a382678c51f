#include "core/Redirector.h"

#include "core/Literal.h"
#include "framework/TextConvert.h"

namespace
{
const DWORD kReadChunk = 2048;
const DWORD kStopWaitMs = 5000;
// A tool's pipes break as it exits, a moment before its process is signalled;
// this long the reader waits for the exit before giving up on the exit code.
const DWORD kExitGraceMs = 1000;
const DWORD kDrainPollMs = 10;

DWORD WINAPI ReaderEntry(LPVOID param)
{
    return static_cast<DWORD>(RedirectorThread(static_cast<CRedirector*>(param)));
}

void CloseIfOpen(HANDLE& handle)
{
    if (handle != NULL && handle != INVALID_HANDLE_VALUE)
        ::CloseHandle(handle);
    handle = NULL;
}

// The parent's end of a pipe, as a handle no child can inherit.
bool KeepPrivateCopy(HANDLE& inheritable, HANDLE& copy)
{
    const HANDLE self = ::GetCurrentProcess();
    const BOOL duplicated = ::DuplicateHandle(self, inheritable, self, &copy, 0, FALSE, DUPLICATE_SAME_ACCESS);
    const DWORD error = ::GetLastError();
    CloseIfOpen(inheritable);
    ::SetLastError(error);
    return duplicated != FALSE;
}

class Lock
{
public:
    explicit Lock(CRITICAL_SECTION& section) : m_section(section) { ::EnterCriticalSection(&m_section); }
    ~Lock() { ::LeaveCriticalSection(&m_section); }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

private:
    CRITICAL_SECTION& m_section;
};
} // namespace

CRedirector::CRedirector()
    : m_hThread(NULL),
      m_hStopEvent(NULL),
      m_dwThreadId(0),
      m_dwPollMs(100),
      m_bRunning(FALSE),
      m_dwExitCode(static_cast<DWORD>(-1)),
      m_bExitCodeValid(FALSE),
      m_hStdinWrite(NULL),
      m_hStdoutRead(NULL),
      m_hStderrRead(NULL),
      m_hProcess(NULL),
      m_dwProcessId(0),
      m_bOutputEnded(false)
{
    ::InitializeCriticalSection(&m_lock);
}

CRedirector::~CRedirector()
{
    StopProcess();
    ::DeleteCriticalSection(&m_lock);
}

void CRedirector::OnStatusText(const wchar_t*) {}

void CRedirector::OnErrorText(const wchar_t*) {}

bool CRedirector::StopRequested() const
{
    return m_hStopEvent != NULL && ::WaitForSingleObject(m_hStopEvent, 0) == WAIT_OBJECT_0;
}

void CRedirector::CloseHandles()
{
    CloseIfOpen(m_hStopEvent);
    CloseIfOpen(m_hProcess);
    CloseIfOpen(m_hStdinWrite);
    CloseIfOpen(m_hStdoutRead);
    CloseIfOpen(m_hStderrRead);
    m_dwProcessId = 0;
}

// The reader never closes anything itself: the owner may be waiting on the
// thread and the event at that moment. Whatever the reader leaves open is
// closed here, by the owner, once the thread has ended.
void CRedirector::StopProcess()
{
    if (m_hThread == NULL)
    {
        m_bRunning = FALSE;
        CloseHandles();
        return;
    }
    if (::GetCurrentThreadId() == m_dwThreadId)
    {
        // Asked from a callback on the reader: it ends at its next look.
        ::SetEvent(m_hStopEvent);
        return;
    }

    const BOOL wasRunning = m_bRunning;
    ::SetEvent(m_hStopEvent);
    bool terminated = false;
    if (::WaitForSingleObject(m_hThread, kStopWaitMs) != WAIT_OBJECT_0)
    {
        OnErrorText(LW(L"读取线程未能按时结束，已强制终止"));
        ::TerminateThread(m_hThread, static_cast<DWORD>(-2));
        ::WaitForSingleObject(m_hThread, kStopWaitMs);
        terminated = true;
    }
    CloseIfOpen(m_hThread);
    m_dwThreadId = 0;

    if (terminated)
    {
        // The lock may have died with the thread.
        m_dwExitCode = static_cast<DWORD>(-2);
        m_bExitCodeValid = FALSE;
    }
    else if (wasRunning)
    {
        Lock lock(m_lock);
        if (!m_bExitCodeValid)
            m_dwExitCode = static_cast<DWORD>(-2);
    }
    m_bRunning = FALSE;
    CloseHandles();
}

BOOL CRedirector::StartProcess(const wchar_t* commandLine)
{
    StopProcess();
    {
        Lock lock(m_lock);
        m_strErrorText.Empty();
        m_errorBytes.Empty();
        m_output.Empty();
        m_bOutputEnded = false;
        // A previous run's exit code must not pass for this run's.
        m_dwExitCode = static_cast<DWORD>(-1);
        m_bExitCodeValid = FALSE;
    }

    SECURITY_ATTRIBUTES inheritable = {sizeof(inheritable), NULL, TRUE};
    HANDLE outRead = NULL, outWrite = NULL, errRead = NULL, errWrite = NULL, inRead = NULL, inWrite = NULL;
    PROCESS_INFORMATION process = {};
    bool ok = ::CreatePipe(&outRead, &outWrite, &inheritable, 0) && ::CreatePipe(&errRead, &errWrite, &inheritable, 0) &&
              ::CreatePipe(&inRead, &inWrite, &inheritable, 0) && KeepPrivateCopy(outRead, m_hStdoutRead) &&
              KeepPrivateCopy(errRead, m_hStderrRead) && KeepPrivateCopy(inWrite, m_hStdinWrite);
    if (ok)
    {
        STARTUPINFOW startup = {};
        startup.cb = sizeof(startup);
        startup.dwFlags = STARTF_USESTDHANDLES | STARTF_USESHOWWINDOW;
        startup.wShowWindow = SW_HIDE;
        startup.hStdInput = inRead;
        startup.hStdOutput = outWrite;
        startup.hStdError = errWrite;
        CString buffer = commandLine;
        ok = ::CreateProcessW(NULL, buffer.GetBuffer(), NULL, NULL, TRUE, CREATE_NEW_CONSOLE, NULL, NULL, &startup,
                              &process) != FALSE;
    }
    DWORD error = ::GetLastError();
    if (ok)
    {
        m_hProcess = process.hProcess;
        m_dwProcessId = process.dwProcessId;
        ::CloseHandle(process.hThread);
    }
    // The child's ends: while we hold them the tool's output never ends.
    CloseIfOpen(outWrite);
    CloseIfOpen(errWrite);
    CloseIfOpen(inRead);
    CloseIfOpen(outRead);
    CloseIfOpen(errRead);
    CloseIfOpen(inWrite);

    if (ok)
    {
        m_hStopEvent = ::CreateEventW(NULL, TRUE, FALSE, NULL);
        ok = m_hStopEvent != NULL;
        error = ::GetLastError();
    }
    if (ok)
    {
        // Running before the reader exists: its last act is to clear the flag.
        m_bRunning = TRUE;
        m_hThread = ::CreateThread(NULL, 0, ReaderEntry, this, CREATE_SUSPENDED, &m_dwThreadId);
        ok = m_hThread != NULL;
        error = ::GetLastError();
        if (ok)
            ::ResumeThread(m_hThread);
    }
    if (!ok)
    {
        m_bRunning = FALSE;
        m_dwThreadId = 0;
        StopProcess();
        ::SetLastError(error);
        return FALSE;
    }
    return TRUE;
}

CString CRedirector::GetOutputText()
{
    Lock lock(m_lock);
    return FromAnsi(m_output);
}

CString CRedirector::GetErrorText()
{
    Lock lock(m_lock);
    m_strErrorText = FromAnsi(m_errorBytes);
    return m_strErrorText;
}

int CRedirector::ReadPipes(bool includeStdErr)
{
    char buffer[kReadChunk];
    DWORD available = 0;
    DWORD got = 0;
    if (includeStdErr && m_hStderrRead != NULL)
    {
        while (::PeekNamedPipe(m_hStderrRead, NULL, 0, NULL, &available, NULL) && available > 0)
        {
            if (!::ReadFile(m_hStderrRead, buffer, available < kReadChunk ? available : kReadChunk, &got, NULL) ||
                got == 0)
                break;
            Lock lock(m_lock);
            m_errorBytes += CStringA(buffer, static_cast<int>(got));
            if (StopRequested())
                break;
        }
    }

    for (;;)
    {
        if (!::PeekNamedPipe(m_hStdoutRead, NULL, 0, NULL, &available, NULL))
            break;
        if (available == 0)
            return 1;
        ::SetLastError(ERROR_SUCCESS);
        if (!::ReadFile(m_hStdoutRead, buffer, available < kReadChunk ? available : kReadChunk, &got, NULL) ||
            got == 0)
            break;
        {
            Lock lock(m_lock);
            m_output += CStringA(buffer, static_cast<int>(got));
        }
        // A tool that writes without pause would keep us here for ever.
        if (StopRequested())
            return 1;
    }

    const DWORD error = ::GetLastError();
    if (error == ERROR_BROKEN_PIPE || error == ERROR_NO_DATA)
    {
        // The loop and the final drain may both meet the closed pipe: one notice a run.
        if (!m_bOutputEnded)
        {
            m_bOutputEnded = true;
            OnStatusText(LW(L"程序的输出已结束"));
        }
        return 0;
    }
    OnErrorText(LW(L"读取程序输出失败"));
    return -1;
}

int RedirectorThread(CRedirector* redirector)
{
    CRedirector& r = *redirector;
    bool childEnded = false;
    int result = r.ReadPipes(true);
    if (result >= 1)
    {
        const HANDLE waits[2] = {r.m_hProcess, r.m_hStopEvent};
        for (;;)
        {
            const DWORD woken = ::WaitForMultipleObjects(2, waits, FALSE, r.m_dwPollMs);
            if (woken == WAIT_OBJECT_0)
            {
                childEnded = true;
                break;
            }
            if (woken == WAIT_OBJECT_0 + 1)
            {
                result = 1;
                break;
            }
            if (woken != WAIT_TIMEOUT)
            {
                r.OnErrorText(LW(L"等待程序结束失败"));
                result = -1;
                break;
            }
            // Standard error is read on every pass too: a tool blocked on a
            // full error pipe would never end.
            result = r.ReadPipes(true);
            if (result < 1)
            {
                childEnded = result == 0 && ::WaitForSingleObject(r.m_hProcess, kExitGraceMs) == WAIT_OBJECT_0;
                break;
            }
        }
    }
    else if (result == 0)
    {
        childEnded = ::WaitForSingleObject(r.m_hProcess, kExitGraceMs) == WAIT_OBJECT_0;
    }

    if (childEnded)
    {
        // The console host (or a child of the tool) may hold the output pipe a
        // moment after the tool's exit: drain until it breaks, for a while.
        int drain = r.ReadPipes(true);
        const DWORD drainStart = ::GetTickCount();
        while (drain == 1 && ::GetTickCount() - drainStart < kExitGraceMs &&
               ::WaitForSingleObject(r.m_hStopEvent, kDrainPollMs) == WAIT_TIMEOUT)
            drain = r.ReadPipes(true);
        {
            Lock lock(r.m_lock);
            DWORD code = 0;
            r.m_dwExitCode = static_cast<DWORD>(-1);
            r.m_bExitCodeValid = ::GetExitCodeProcess(r.m_hProcess, &code);
            if (r.m_bExitCodeValid)
                r.m_dwExitCode = code;
        }
        result = drain < 1 ? drain : 0;
    }
    ::InterlockedExchange(reinterpret_cast<volatile LONG*>(&r.m_bRunning), FALSE);
    return result;
}
