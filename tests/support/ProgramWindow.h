// Finding the started program's own windows. Other test programs show windows
// of the same title (the main window tests), so the process decides.
#pragma once

#include <windows.h>

#include <wchar.h>

namespace testsupport
{

inline const wchar_t* ProgramTitle()
{
    return L"Quorvan装机助手";
}

struct ProgramWindowQuery
{
    DWORD processId;
    const wchar_t* windowClass;
    HWND found;
};

inline BOOL CALLBACK MatchProgramWindow(HWND hWnd, LPARAM param)
{
    ProgramWindowQuery& query = *reinterpret_cast<ProgramWindowQuery*>(param);
    DWORD owner = 0;
    GetWindowThreadProcessId(hWnd, &owner);
    if (owner != query.processId)
        return TRUE;
    wchar_t text[64] = {};
    GetWindowTextW(hWnd, text, 64);
    wchar_t name[64] = {};
    GetClassNameW(hWnd, name, 64);
    if (wcscmp(text, ProgramTitle()) != 0 || (query.windowClass && wcscmp(name, query.windowClass) != 0))
        return TRUE;
    query.found = hWnd;
    return FALSE;
}

// A top-level window of the process with the program's title and, when
// given, of that class.
inline HWND FindProgramWindow(DWORD processId, const wchar_t* windowClass = nullptr)
{
    ProgramWindowQuery query = {processId, windowClass, nullptr};
    EnumWindows(MatchProgramWindow, reinterpret_cast<LPARAM>(&query));
    return query.found;
}

// The process's main window once it shows, or null after timeoutMs.
inline HWND WaitForMainWindow(DWORD processId, DWORD timeoutMs)
{
    for (DWORD waited = 0; waited < timeoutMs; waited += 100)
    {
        HWND window = FindProgramWindow(processId);
        if (window && IsWindowVisible(window))
            return window;
        Sleep(100);
    }
    return nullptr;
}

}  // namespace testsupport
