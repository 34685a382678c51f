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

#include "BenchProgram.h"

namespace {

// -1 when the window did not come up painted within 30 s.
double OneRun(const std::wstring& program) {
    bench::BenchProgram run;
    return run.Start(program) ? run.WaitForHomeView(30000) : -1;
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
