/*
 * Starts and ends the hover state through a caller-owned flag that also tells whether the poll
 * timer runs, or requests a single leave message instead.
 */
#include "ui/HoverTracking.h"

BOOL TrackMouseLeave(HWND hWnd)
{
    TRACKMOUSEEVENT tme = {};
    tme.cbSize = sizeof(tme);
    tme.dwFlags = TME_LEAVE;
    tme.hwndTrack = hWnd;
    return ::TrackMouseEvent(&tme);
}

void StartHoverPoll(CWnd& wnd, BOOL& bHover, UINT_PTR nTimerId, UINT nPollMs)
{
    if (bHover)
        return;
    bHover = TRUE;
    wnd.Invalidate();
    wnd.SetTimer(nTimerId, nPollMs);
}

void PollHover(CWnd& wnd, BOOL& bHover, UINT_PTR nTimerId)
{
    // Where the cursor was when the tick was posted, as the window saw it.
    DWORD pos = ::GetMessagePos();
    // Screen coordinates can be negative left of the primary monitor: 0xFFF6 must read as -10, not
    // 65526.
    POINT point = {(int)(short)LOWORD(pos), (int)(short)HIWORD(pos)};
    wnd.ScreenToClient(&point);
    RECT client;
    wnd.GetClientRect(&client);
    if (::PtInRect(&client, point))
        return;
    bHover = FALSE;
    wnd.KillTimer(nTimerId);
    wnd.Invalidate();
}
