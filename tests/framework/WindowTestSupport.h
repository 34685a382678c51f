// Helpers for tests that run windows on the test's thread.
#pragma once

#include <windows.h>

// Pumps the calling thread's messages until done() holds or timeoutMs passed;
// returns whether done() held.
template <class Done>
bool PumpUntil(Done done, DWORD timeoutMs = 5000)
{
    DWORD start = GetTickCount();
    MSG msg;
    while (!done())
    {
        if (GetTickCount() - start > timeoutMs)
            return false;
        while (PeekMessageW(&msg, NULL, 0, 0, PM_REMOVE))
        {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        if (!done())
            MsgWaitForMultipleObjects(0, NULL, FALSE, 10, QS_ALLINPUT);
    }
    return true;
}

// Removes whatever earlier cases left in the thread's queue (WM_QUIT included).
inline void DrainQueue()
{
    MSG msg;
    while (PeekMessageW(&msg, NULL, 0, 0, PM_REMOVE))
    {
        if (msg.message != WM_QUIT)
            DispatchMessageW(&msg);
    }
}
