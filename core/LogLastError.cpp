#include "core/LogLastError.h"

#include <stdio.h>

#include "core/Literal.h"

void LogLastError(const wchar_t* caption, const wchar_t* context, DWORD code)
{
    wchar_t* message = nullptr;
    const DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                            FORMAT_MESSAGE_IGNORE_INSERTS,
                                        nullptr, code, 0, reinterpret_cast<wchar_t*>(&message), 0, nullptr);
    // The system's texts end in a line break of their own.
    for (DWORD n = length; message && n > 0 && (message[n - 1] == L'\r' || message[n - 1] == L'\n'); --n)
        message[n - 1] = L'\0';

    wchar_t line[1024];
    const int room = sizeof(line) / sizeof(line[0]);
    _snwprintf(line, room - 1, LW(L"[%ls] %ls: error %lu: %ls\r\n"), caption ? caption : L"",
               context ? context : L"", code, message ? message : L"");
    line[room - 1] = L'\0';
    OutputDebugStringW(line);
    if (message)
        LocalFree(message);
}
