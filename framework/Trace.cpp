#include "framework/Trace.h"

#include <stdarg.h>
#include <stdio.h>
#include <wchar.h>

void AfxTrace(const wchar_t* format, ...)
{
    DWORD saved = GetLastError();
    wchar_t text[1024];
    va_list args;
    va_start(args, format);
    int n = _vsnwprintf(text, 1021, format, args);
    va_end(args);
    if (n < 0 || n > 1021)
        n = 1021;
    text[n] = L'\r';
    text[n + 1] = L'\n';
    text[n + 2] = L'\0';
    OutputDebugStringW(text);
    SetLastError(saved);
}

void AfxTraceError(const wchar_t* call, const wchar_t* what, DWORD dwError)
{
    DWORD saved = GetLastError();
    wchar_t message[512] = L"";
    DWORD len = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, NULL,
                               dwError, 0, message, 512, NULL);
    while (len > 0 && (message[len - 1] == L'\r' || message[len - 1] == L'\n' || message[len - 1] == L' '))
        message[--len] = L'\0';
    AfxTrace(L"%s(%s) failed: %lu %s", call ? call : L"?", what ? what : L"", dwError, message);
    SetLastError(saved);
}

void AfxTraceLastError(const wchar_t* call, const wchar_t* what)
{
    AfxTraceError(call, what, GetLastError());
}
