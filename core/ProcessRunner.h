#pragma once

#include <windows.h>

#include "framework/String.h"

// Runs of the command-line tools unpacked into the work folder. The waiting
// runners block their caller: call them from worker threads only.

// Runs program with arguments (joined by a space when not empty) and waits up
// to 300,000 ms. Hidden unless theApp.m_bDebug is set. Returns the exit code;
// -1 when the tool could not be started, -2 when its exit code could not be
// read, and 259 (still active) for a tool still running after the wait, which
// is left running.
int RunProcessWait(const CString& program, const CString& arguments);

// Starts program with arguments hidden and returns at once: -2 when it was
// started, -1 when not. The tool runs in the system folder when program is
// the bare command interpreter's name, else in program's own folder.
int RunProcessNoWait(const CString& program, const CString& arguments);

// Runs a command line hidden with standard output and error both going into
// one pipe, and collects what it writes (ANSI code page) until every writer
// has closed the pipe. out receives the text, which is also returned. When
// the pipe or the process cannot be made, the text is a fixed failure text.
// No time-out: a tool that never closes its output blocks the caller.
CString RunProcessCapture(const CString& commandLine, CString& out);
