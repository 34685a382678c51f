// check_bench PROGRAM: starts PROGRAM, waits for its painted home view (the
// tiles' green at (370, 390)) and a settled second more, clicks the install
// tile (a posted BN_CLICKED, as the tile sends it) and measures until the
// environment check page's Next button is enabled; closes the program
// (WM_CLOSE) and prints the milliseconds, for scripts/bench-check.sh.
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>

#include <string>

#include "BenchProgram.h"

namespace {

const UINT kInstallTile = 10104;
const UINT kNextButton = 10109;

BOOL CALLBACK FindVisiblePage(HWND hWnd, LPARAM param) {
    wchar_t name[16] = {};
    GetClassNameW(hWnd, name, 16);
    if (wcscmp(name, L"#32770") == 0 && IsWindowVisible(hWnd)) {
        *reinterpret_cast<HWND*>(param) = hWnd;
        return FALSE;
    }
    return TRUE;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 2) {
        fwprintf(stderr, L"usage: check_bench PROGRAM\n");
        return 2;
    }
    bench::BenchProgram program;
    if (!program.Start(argv[1])) {
        fwprintf(stderr, L"check_bench: cannot start %ls (error %lu)\n", argv[1], GetLastError());
        return 1;
    }
    const double painted = program.WaitForHomeView(30000, kInstallTile);
    double ms = -1;
    if (painted >= 0) {
        // The start-up threads and the pages are done by then: what is
        // measured is the check itself.
        Sleep(1000);
        HWND window = program.Window();
        PostMessageW(window, WM_COMMAND, MAKEWPARAM(kInstallTile, BN_CLICKED),
                     reinterpret_cast<LPARAM>(GetDlgItem(window, kInstallTile)));
        ms = bench::WaitFor(
            [&] {
                HWND page = nullptr;
                EnumChildWindows(window, FindVisiblePage, reinterpret_cast<LPARAM>(&page));
                HWND next = page ? GetDlgItem(page, kNextButton) : nullptr;
                return next && IsWindowEnabled(next);
            },
            60000);
    }
    if (ms < 0) {
        fwprintf(stderr, L"check_bench: %ls\n",
                 painted < 0 ? L"no painted home view" : L"Next was not enabled within 60 s");
        return 1;
    }
    printf("%.1f\n", ms);
    return 0;
}
