// check_bench PROGRAM: starts PROGRAM, waits for its painted home view (the
// tiles' green at (370, 390)) and a settled second more, clicks the install
// tile (a posted BN_CLICKED, as the tile sends it) and measures until the
// environment check page's Next button is enabled; closes the program
// (WM_CLOSE) and prints the milliseconds, for scripts/bench-check.sh.
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>

#include <string>

namespace {

const UINT kInstallTile = 10104;
const UINT kNextButton = 10109;

struct Search {
    DWORD processId;
    HWND found;
};

BOOL CALLBACK FindProcessWindow(HWND hWnd, LPARAM param) {
    Search* s = reinterpret_cast<Search*>(param);
    DWORD owner = 0;
    GetWindowThreadProcessId(hWnd, &owner);
    if (owner == s->processId && IsWindowVisible(hWnd) && GetDlgItem(hWnd, kInstallTile)) {
        s->found = hWnd;
        return FALSE;
    }
    return TRUE;
}

BOOL CALLBACK FindVisiblePage(HWND hWnd, LPARAM param) {
    wchar_t name[16] = {};
    GetClassNameW(hWnd, name, 16);
    if (wcscmp(name, L"#32770") == 0 && IsWindowVisible(hWnd)) {
        *reinterpret_cast<HWND*>(param) = hWnd;
        return FALSE;
    }
    return TRUE;
}

bool IsTileGreen(COLORREF c) {
    return abs(GetRValue(c) - 0x17) <= 6 && abs(GetGValue(c) - 0xAD) <= 6 && abs(GetBValue(c) - 0x65) <= 6;
}

double Milliseconds(const LARGE_INTEGER& from, const LARGE_INTEGER& to, const LARGE_INTEGER& frequency) {
    return (to.QuadPart - from.QuadPart) * 1000.0 / frequency.QuadPart;
}

// Polls `done` every millisecond for up to `limitMs`; the time taken, or -1.
template <class Done>
double WaitFor(Done done, double limitMs) {
    LARGE_INTEGER frequency, start, now;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&start);
    for (;;) {
        if (done()) {
            QueryPerformanceCounter(&now);
            return Milliseconds(start, now, frequency);
        }
        QueryPerformanceCounter(&now);
        if (Milliseconds(start, now, frequency) > limitMs)
            return -1;
        Sleep(1);
    }
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 2) {
        fwprintf(stderr, L"usage: check_bench PROGRAM\n");
        return 2;
    }
    std::wstring command = L"\"" + std::wstring(argv[1]) + L"\"";
    STARTUPINFOW startup = {sizeof(startup)};
    PROCESS_INFORMATION process = {};
    if (!CreateProcessW(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
        fwprintf(stderr, L"check_bench: cannot start %ls (error %lu)\n", argv[1], GetLastError());
        return 1;
    }
    HWND window = nullptr;
    const double painted = WaitFor(
        [&] {
            Search search{process.dwProcessId, nullptr};
            EnumWindows(FindProcessWindow, reinterpret_cast<LPARAM>(&search));
            window = search.found;
            if (!window)
                return false;
            HDC screen = GetDC(nullptr);
            const COLORREF c = GetPixel(screen, 370, 390);
            ReleaseDC(nullptr, screen);
            return IsTileGreen(c);
        },
        30000);
    double ms = -1;
    if (painted >= 0) {
        // The start-up threads and the pages are done by then: what is
        // measured is the check itself.
        Sleep(1000);
        PostMessageW(window, WM_COMMAND, MAKEWPARAM(kInstallTile, BN_CLICKED),
                     reinterpret_cast<LPARAM>(GetDlgItem(window, kInstallTile)));
        ms = WaitFor(
            [&] {
                HWND page = nullptr;
                EnumChildWindows(window, FindVisiblePage, reinterpret_cast<LPARAM>(&page));
                HWND next = page ? GetDlgItem(page, kNextButton) : nullptr;
                return next && IsWindowEnabled(next);
            },
            60000);
    }
    if (window)
        PostMessageW(window, WM_CLOSE, 0, 0);
    if (WaitForSingleObject(process.hProcess, 20000) != WAIT_OBJECT_0)
        TerminateProcess(process.hProcess, 1);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    if (ms < 0) {
        fwprintf(stderr, L"check_bench: %ls\n",
                 painted < 0 ? L"no painted home view" : L"Next was not enabled within 60 s");
        return 1;
    }
    printf("%.1f\n", ms);
    return 0;
}
