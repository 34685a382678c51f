// home_view_bench PROGRAM RUNS: starts PROGRAM RUNS times and measures from
// CreateProcess until a window of the new process is visible and the screen
// shows the tiles' green at (370, 390); closes it each time (WM_CLOSE) and
// prints the median and the fastest run in milliseconds.
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

struct Search {
    DWORD processId;
    HWND found;
};

BOOL CALLBACK FindProcessWindow(HWND hWnd, LPARAM param) {
    Search* s = reinterpret_cast<Search*>(param);
    DWORD owner = 0;
    GetWindowThreadProcessId(hWnd, &owner);
    if (owner == s->processId && IsWindowVisible(hWnd)) {
        s->found = hWnd;
        return FALSE;
    }
    return TRUE;
}

bool IsTileGreen(COLORREF c) {
    return abs(GetRValue(c) - 0x17) <= 6 && abs(GetGValue(c) - 0xAD) <= 6 && abs(GetBValue(c) - 0x65) <= 6;
}

// -1 when the window did not come up painted within 30 s.
double OneRun(const std::wstring& program) {
    LARGE_INTEGER frequency, start, now;
    QueryPerformanceFrequency(&frequency);
    std::wstring command = L"\"" + program + L"\"";
    STARTUPINFOW startup = {sizeof(startup)};
    PROCESS_INFORMATION process = {};
    QueryPerformanceCounter(&start);
    if (!CreateProcessW(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process))
        return -1;
    double ms = -1;
    HWND window = nullptr;
    for (;;) {
        QueryPerformanceCounter(&now);
        double elapsed = (now.QuadPart - start.QuadPart) * 1000.0 / frequency.QuadPart;
        if (elapsed > 30000)
            break;
        Search search{process.dwProcessId, nullptr};
        EnumWindows(FindProcessWindow, reinterpret_cast<LPARAM>(&search));
        window = search.found;
        if (window) {
            HDC screen = GetDC(nullptr);
            COLORREF c = GetPixel(screen, 370, 390);
            ReleaseDC(nullptr, screen);
            if (IsTileGreen(c)) {
                ms = elapsed;
                break;
            }
        }
        Sleep(1);
    }
    if (window)
        PostMessageW(window, WM_CLOSE, 0, 0);
    if (WaitForSingleObject(process.hProcess, 20000) != WAIT_OBJECT_0)
        TerminateProcess(process.hProcess, 1);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    return ms;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 3) {
        fwprintf(stderr, L"usage: home_view_bench PROGRAM RUNS\n");
        return 2;
    }
    const int runs = _wtoi(argv[2]);
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        double ms = OneRun(argv[1]);
        if (ms < 0) {
            fwprintf(stderr, L"home_view_bench: no painted window from %ls\n", argv[1]);
            return 1;
        }
        times.push_back(ms);
        Sleep(300);  // the program's exit (work folder removal) is not measured
    }
    std::sort(times.begin(), times.end());
    printf("%.1f %.1f\n", times[times.size() / 2], times.front());
    return 0;
}
