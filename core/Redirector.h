#pragma once

#include <windows.h>

#include "framework/Object.h"
#include "framework/String.h"

// Runs a console tool with its three standard streams redirected. A reader
// thread collects standard output (raw bytes) and standard error (text) while
// the owner polls m_bRunning; when it clears, m_bExitCodeValid and
// m_dwExitCode tell how the tool ended. One owner thread calls StartProcess,
// StopProcess and the destructor; the texts may be read from any thread.
class CRedirector : public CObject
{
public:
    CRedirector();
    ~CRedirector() override;

    CRedirector(const CRedirector&) = delete;
    CRedirector& operator=(const CRedirector&) = delete;

    // Called on the reader thread; empty here.
    virtual void OnStatusText(const wchar_t* text);
    virtual void OnErrorText(const wchar_t* text);
    // Ends the reader (signals it, waits up to 5,000 ms, terminates it after
    // that) and closes the pipes. The tool itself is never terminated; it sees
    // its pipes close. A stop before the tool's exit code was read leaves
    // m_dwExitCode at -2.
    virtual void StopProcess();

    // FALSE with the system error kept when the pipes, the process or the
    // reader cannot be made.
    BOOL StartProcess(const wchar_t* commandLine);

    // All standard output so far, converted from the ANSI code page.
    CString GetOutputText();
    // All standard error so far.
    CString GetErrorText();

    // Takes what the pipes hold now: 1 nothing more available now, 0 the
    // output pipe has closed, -1 another read error.
    int ReadPipes(bool includeStdErr);

    HANDLE m_hThread;
    HANDLE m_hStopEvent;
    DWORD m_dwThreadId;
    DWORD m_dwPollMs;
    CString m_strErrorText;
    CStringA m_output;
    // Written by the reader, read by the owner without the lock.
    volatile BOOL m_bRunning;
    DWORD m_dwExitCode;
    BOOL m_bExitCodeValid;
    HANDLE m_hStdinWrite;
    HANDLE m_hStdoutRead;
    HANDLE m_hStderrRead;
    HANDLE m_hProcess;
    DWORD m_dwProcessId;
    CRITICAL_SECTION m_lock;

private:
    friend int RedirectorThread(CRedirector* redirector);

    void CloseHandles();
    bool StopRequested() const;

    // Standard error as it came, so that a double-byte character split
    // between two reads still converts whole.
    CStringA m_errorBytes;
    // The end of the output was announced (OnStatusText) in this run.
    bool m_bOutputEnded;
};

// The reader thread's body: 1 stopped on request, 0 the tool ended or closed
// its output, -1 a read error.
int RedirectorThread(CRedirector* redirector);
