#pragma once

#include <windows.h>

// Sends the system's message text for an error code, with a caption and a
// context text, to the debugger output.
void LogLastError(const wchar_t* caption, const wchar_t* context, DWORD code);
