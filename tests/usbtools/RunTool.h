// One run of a program with a command line, its exit code and what it wrote
// on standard output and error: the disk-tool and the boot-store tests' way
// to run a stand-in tool.
#pragma once

#include <windows.h>

#include <algorithm>
#include <string>

struct ToolResult {
    int code = -1;  // -2: still running when the wait ended (then ended by the test)
    std::string out;
    std::string err;
};

// What the pipe holds now, without waiting for more; all of it once the
// writer has closed its end.
inline void TakeFromPipe(HANDLE pipe, std::string& text, bool toTheEnd) {
    char buffer[4096];
    for (;;) {
        DWORD ready = 0;
        if (!toTheEnd && (!PeekNamedPipe(pipe, nullptr, 0, nullptr, &ready, nullptr) || ready == 0))
            return;
        DWORD read = 0;
        if (!ReadFile(pipe, buffer, toTheEnd ? sizeof(buffer) : std::min<DWORD>(ready, sizeof(buffer)), &read,
                      nullptr) ||
            read == 0)
            return;
        text.append(buffer, read);
    }
}

// Both pipes are read while the program runs, so a large output on either
// cannot stall it; a run still going after waitMs is ended.
inline ToolResult RunTool(const std::wstring& program, const std::wstring& arguments, DWORD waitMs = 60000) {
    ToolResult result;
    SECURITY_ATTRIBUTES inherit = {sizeof(inherit), nullptr, TRUE};
    HANDLE outRead = nullptr, outWrite = nullptr, errRead = nullptr, errWrite = nullptr;
    if (!CreatePipe(&outRead, &outWrite, &inherit, 1 << 16))
        return result;
    if (!CreatePipe(&errRead, &errWrite, &inherit, 1 << 16)) {
        CloseHandle(outRead);
        CloseHandle(outWrite);
        return result;
    }
    SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(errRead, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW si = {};
    si.cb = sizeof(si);
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdOutput = outWrite;
    si.hStdError = errWrite;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    PROCESS_INFORMATION pi = {};
    std::wstring line = L"\"" + program + L"\" " + arguments;
    BOOL started = CreateProcessW(nullptr, &line[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi);
    CloseHandle(outWrite);
    CloseHandle(errWrite);
    if (started) {
        const DWORD begun = GetTickCount();
        DWORD code = (DWORD)-1;
        for (;;) {
            TakeFromPipe(outRead, result.out, false);
            TakeFromPipe(errRead, result.err, false);
            if (WaitForSingleObject(pi.hProcess, 20) == WAIT_OBJECT_0) {
                GetExitCodeProcess(pi.hProcess, &code);
                break;
            }
            if (GetTickCount() - begun >= waitMs) {
                TerminateProcess(pi.hProcess, 99);
                WaitForSingleObject(pi.hProcess, 10000);
                code = (DWORD)-2;
                break;
            }
        }
        result.code = (int)code;
        TakeFromPipe(outRead, result.out, true);
        TakeFromPipe(errRead, result.err, true);
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
    }
    CloseHandle(outRead);
    CloseHandle(errRead);
    return result;
}
