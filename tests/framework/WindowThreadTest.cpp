#include "framework/Wnd.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "CheckRecorder.h"
#include "WindowTestSupport.h"

namespace {

class WindowThreadTest : public CheckRecorder
{
protected:
    void SetUp() override
    {
        CheckRecorder::SetUp();
        ASSERT_TRUE(m_wnd.CreateEx(0, NULL, L"w", WS_OVERLAPPED, 0, 0, 50, 50, NULL, NULL));
    }
    void TearDown() override
    {
        m_wnd.DestroyWindow();
        DrainQueue();
        CheckRecorder::TearDown();
    }

    CWnd m_wnd;
};

TEST_F(WindowThreadTest, CallFromTheWindowsThreadRunsAtOnce)
{
    DWORD ranOn = 0;
    EXPECT_TRUE(AfxRunOnWindowThread(m_wnd.m_hWnd, [&] { ranOn = GetCurrentThreadId(); }));
    EXPECT_EQ(GetCurrentThreadId(), ranOn);
    ranOn = 0;
    EXPECT_TRUE(AfxRunOnWindowThread(m_wnd.m_hWnd, [&] { ranOn = GetCurrentThreadId(); }, 10));
    EXPECT_EQ(GetCurrentThreadId(), ranOn);
}

TEST_F(WindowThreadTest, CallFromAWorkerRunsOnTheWindowsThreadBeforeItReturns)
{
    const DWORD windowThread = GetCurrentThreadId();
    for (int timed = 0; timed < 2; ++timed)
    {
        SCOPED_TRACE(timed ? "with a time-out" : "without a time-out");
        std::atomic<DWORD> ranOn{0};
        std::atomic<bool> returned{false};
        std::atomic<BOOL> result{FALSE};
        std::atomic<bool> ranBeforeReturn{false};
        std::thread worker([&] {
            auto fn = [&] { ranOn = GetCurrentThreadId(); };
            result = timed ? AfxRunOnWindowThread(m_wnd.m_hWnd, fn, 5000)
                           : AfxRunOnWindowThread(m_wnd.m_hWnd, fn);
            ranBeforeReturn = ranOn != 0;
            returned = true;
        });
        EXPECT_TRUE(PumpUntil([&] { return returned.load(); }));
        worker.join();
        EXPECT_TRUE(result);
        EXPECT_TRUE(ranBeforeReturn);
        EXPECT_EQ(windowThread, ranOn.load());
    }
}

TEST_F(WindowThreadTest, TimedCallThatGaveUpNeverRuns)
{
    std::atomic<bool> ran{false};
    BOOL result = TRUE;
    // The window's thread (this one) does not pump while the worker waits.
    std::thread worker([&] {
        result = AfxRunOnWindowThread(m_wnd.m_hWnd, [&] { ran = true; }, 100);
    });
    worker.join();
    EXPECT_FALSE(result);
    PumpUntil([] { return false; }, 200);
    EXPECT_FALSE(ran);
}

TEST_F(WindowThreadTest, WindowsWithoutAFrameworkObjectAreRefused)
{
    HWND raw = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 10, 10, NULL, NULL, NULL, NULL);
    ASSERT_NE(nullptr, raw);
    bool ran = false;
    EXPECT_FALSE(AfxRunOnWindowThread(raw, [&] { ran = true; }));
    EXPECT_FALSE(AfxRunOnWindowThread(NULL, [&] { ran = true; }, 100));
    EXPECT_FALSE(ran);
    DestroyWindow(raw);
}

TEST_F(WindowThreadTest, TimersFromAnotherThreadAreReportedAndRefused)
{
    UINT_PTR setResult = 1;
    BOOL killResult = TRUE;
    DWORD setError = 0;
    std::thread worker([&] {
        setResult = m_wnd.SetTimer(7, 10);
        setError = GetLastError();
        killResult = m_wnd.KillTimer(7);
    });
    worker.join();
    EXPECT_EQ(0u, setResult);
    EXPECT_EQ((DWORD)ERROR_ACCESS_DENIED, setError);
    EXPECT_FALSE(killResult);
    EXPECT_EQ(2, TakeFailures());

    // Through the window's thread the same timer is fine.
    std::thread forwarded([&] {
        AfxRunOnWindowThread(m_wnd.m_hWnd, [&] { setResult = m_wnd.SetTimer(7, 10); });
    });
    EXPECT_TRUE(PumpUntil([&] { return setResult != 0; }));
    forwarded.join();
    EXPECT_EQ(7u, setResult);
    EXPECT_TRUE(m_wnd.KillTimer(7));
    EXPECT_EQ(0, TakeFailures());
}

}  // namespace
