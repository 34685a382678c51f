// Debugger output of the framework layer itself. The framework sits below the
// program's logger, so a failing platform call is reported here, with the
// call's name, what it was asked to do and the system's error text.
#pragma once

#include <windows.h>

// printf-style (msvcrt rules: %s is a wide text); one line to the debugger.
void AfxTrace(const wchar_t* format, ...);

// "<call>(<what>) failed: <error code> <system text>"; GetLastError is kept.
void AfxTraceLastError(const wchar_t* call, const wchar_t* what);
void AfxTraceError(const wchar_t* call, const wchar_t* what, DWORD dwError);
