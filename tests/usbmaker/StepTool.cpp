// qv_steptool: a console tool that stands in for any tool the make steps
// run, scripted by the environment so one test can say what each run does.
// The script is QV_STEP_PREPARE for a run whose arguments include "prepare",
// else QV_STEP_PIPE when standard output is a pipe, else QV_STEP_CONSOLE.
// Steps, separated by ';':
//   dots N MS    N dots on standard output, MS apart   text S   S on standard output ('|' a new line)
//   err S        S on standard error                   sleep MS pause
//   closeout     close standard output                 exit N   end with code N
//   hold M       own the named mutex M to the end; "overlap" is logged when another run holds it
// QV_STEP_AGAIN, when set, is the script of every run after the first one
// in the log. Every run appends "<script name> <arguments>" to the file QV_STEP_LOG.
#include <windows.h>

#include <stdlib.h>

#include <string>
#include <vector>

namespace {

std::wstring Env(const wchar_t* name) {
    wchar_t value[4096];
    DWORD n = GetEnvironmentVariableW(name, value, 4096);
    return n > 0 && n < 4096 ? std::wstring(value, n) : std::wstring();
}

void Put(HANDLE handle, const std::string& text) {
    DWORD written = 0;
    if (!text.empty())
        WriteFile(handle, text.data(), (DWORD)text.size(), &written, nullptr);
}

std::string Narrow(const std::wstring& text) {
    std::string out;
    for (wchar_t c : text)
        out += c == L'|' ? '\n' : (char)c;
    return out;
}

void Log(const std::wstring& line) {
    const std::wstring path = Env(L"QV_STEP_LOG");
    if (path.empty())
        return;
    HANDLE log = CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                             0, nullptr);
    if (log == INVALID_HANDLE_VALUE)
        return;
    Put(log, Narrow(line) + "\n");
    CloseHandle(log);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    std::wstring args;
    bool prepare = false;
    for (int i = 1; i < argc; ++i) {
        args += (i > 1 ? L" " : L"") + std::wstring(argv[i]);
        prepare = prepare || std::wstring(argv[i]) == L"prepare";
    }
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    const wchar_t* which = prepare ? L"QV_STEP_PREPARE"
                                   : GetFileType(out) == FILE_TYPE_PIPE ? L"QV_STEP_PIPE" : L"QV_STEP_CONSOLE";
    const std::wstring logPath = Env(L"QV_STEP_LOG");
    const bool again = !Env(L"QV_STEP_AGAIN").empty() && GetFileAttributesW(logPath.c_str()) != INVALID_FILE_ATTRIBUTES;
    if (again)
        which = L"QV_STEP_AGAIN";
    Log(std::wstring(which + 8) + L" " + args);
    std::wstring script = Env(which);
    size_t start = 0;
    while (start < script.size()) {
        size_t end = script.find(L';', start);
        if (end == std::wstring::npos)
            end = script.size();
        std::wstring step = script.substr(start, end - start);
        start = end + 1;
        size_t space = step.find(L' ');
        std::wstring verb = step.substr(0, space);
        std::wstring rest = space == std::wstring::npos ? L"" : step.substr(space + 1);
        if (verb == L"dots") {
            int n = _wtoi(rest.c_str());
            size_t second = rest.find(L' ');
            DWORD pause = second == std::wstring::npos ? 0 : (DWORD)_wtoi(rest.c_str() + second + 1);
            for (int i = 0; i < n; ++i) {
                Put(out, ".");
                Sleep(pause);
            }
        } else if (verb == L"text") {
            Put(out, Narrow(rest));
        } else if (verb == L"err") {
            Put(GetStdHandle(STD_ERROR_HANDLE), Narrow(rest));
        } else if (verb == L"sleep") {
            Sleep((DWORD)_wtoi(rest.c_str()));
        } else if (verb == L"closeout") {
            CloseHandle(out);
            SetStdHandle(STD_OUTPUT_HANDLE, nullptr);
            out = nullptr;
        } else if (verb == L"exit") {
            return _wtoi(rest.c_str());
        } else if (verb == L"hold") {
            HANDLE mutex = CreateMutexW(nullptr, TRUE, rest.c_str());
            if (mutex != nullptr && GetLastError() == ERROR_ALREADY_EXISTS)
                Log(L"overlap");
        }
    }
    return 0;
}
