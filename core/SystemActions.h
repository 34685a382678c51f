#pragma once

#include <windows.h>

// The few calls that act on the machine outside the program: opening a link
// with the shell, starting the browser, restarting Windows. Everything that
// does one of these goes through the process-wide instance, so tests (and a
// simulated machine) can put their own in its place.
class SystemActions
{
public:
    virtual ~SystemActions() = default;

    // ShellExecuteW(NULL, verb, target, NULL, NULL, show); returns its result.
    virtual INT_PTR ShellOpen(const wchar_t* verb, const wchar_t* target, int show);
    // WinExec(commandLine, show); returns its result.
    virtual UINT StartCommandLine(const char* commandLine, int show);
    // Enables the shutdown privilege and asks Windows to restart (EWX_REBOOT).
    virtual void RestartWindows();
};

// The instance in use; the real calls until SetSystemActions replaces them.
SystemActions& GetSystemActions();
// Installs actions (null restores the real calls); returns the previous one.
// Not synchronised: install before the threads that use it start.
SystemActions* SetSystemActions(SystemActions* actions);
