// The benchmarks' way to start the program (or the minimal window) and wait
// for its painted home view: a visible window of the new process, and the
// tiles' green on the screen at (370, 390).
#pragma once

#include <windows.h>

#include <stdlib.h>

#include <string>

namespace bench {

// Milliseconds since it was made.
class Stopwatch {
public:
    Stopwatch() {
        QueryPerformanceFrequency(&m_frequency);
        QueryPerformanceCounter(&m_start);
    }
    double Ms() const {
        LARGE_INTEGER now;
        QueryPerformanceCounter(&now);
        return (now.QuadPart - m_start.QuadPart) * 1000.0 / m_frequency.QuadPart;
    }

private:
    LARGE_INTEGER m_frequency;
    LARGE_INTEGER m_start;
};

// Polls `done` every millisecond for up to `limitMs` on the clock; the
// clock's time when it held, or -1.
template <class Done>
double WaitFor(Done done, double limitMs, const Stopwatch& clock = Stopwatch()) {
    for (;;) {
        if (done())
            return clock.Ms();
        if (clock.Ms() > limitMs)
            return -1;
        Sleep(1);
    }
}

inline bool IsTileGreen(COLORREF c) {
    return abs(GetRValue(c) - 0x17) <= 6 && abs(GetGValue(c) - 0xAD) <= 6 && abs(GetBValue(c) - 0x65) <= 6;
}

// One started program; it is asked to close (WM_CLOSE), and ended after
// 20 s, when the object goes.
class BenchProgram {
public:
    BenchProgram() = default;
    BenchProgram(const BenchProgram&) = delete;
    BenchProgram& operator=(const BenchProgram&) = delete;
    ~BenchProgram() {
        if (m_window)
            PostMessageW(m_window, WM_CLOSE, 0, 0);
        if (!m_process.hProcess)
            return;
        if (WaitForSingleObject(m_process.hProcess, 20000) != WAIT_OBJECT_0)
            TerminateProcess(m_process.hProcess, 1);
        CloseHandle(m_process.hProcess);
        CloseHandle(m_process.hThread);
    }

    // The clock starts just before the process is made.
    bool Start(const std::wstring& program) {
        std::wstring command = L"\"" + program + L"\"";
        STARTUPINFOW startup = {sizeof(startup)};
        m_clock = Stopwatch();
        return CreateProcessW(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                              &m_process) != FALSE;
    }

    // Milliseconds from Start to the painted home view, or -1 when none came
    // within limitMs. With a control id, only a window that has that child counts.
    double WaitForHomeView(double limitMs, UINT childId = 0) {
        return WaitFor(
            [&] {
                Search search{m_process.dwProcessId, childId, nullptr};
                EnumWindows(FindProcessWindow, reinterpret_cast<LPARAM>(&search));
                m_window = search.found;
                if (!m_window)
                    return false;
                HDC screen = GetDC(nullptr);
                const COLORREF c = GetPixel(screen, 370, 390);
                ReleaseDC(nullptr, screen);
                return IsTileGreen(c);
            },
            limitMs, m_clock);
    }

    HWND Window() const { return m_window; }

private:
    struct Search {
        DWORD processId;
        UINT childId;
        HWND found;
    };

    static BOOL CALLBACK FindProcessWindow(HWND hWnd, LPARAM param) {
        Search* s = reinterpret_cast<Search*>(param);
        DWORD owner = 0;
        GetWindowThreadProcessId(hWnd, &owner);
        if (owner == s->processId && IsWindowVisible(hWnd) && (s->childId == 0 || GetDlgItem(hWnd, s->childId))) {
            s->found = hWnd;
            return FALSE;
        }
        return TRUE;
    }

    PROCESS_INFORMATION m_process = {};
    Stopwatch m_clock;
    HWND m_window = nullptr;
};

}  // namespace bench
