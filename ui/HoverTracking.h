// The two ways the skinned controls find the pointer leaving them: a
// WM_MOUSELEAVE asked of the system, or a timer that polls the cursor (for
// windows where no leave message can be relied on).
#pragma once

#include <windows.h>

#include "framework/Wnd.h"

// Asks for one WM_MOUSELEAVE; FALSE when the system will not send it.
BOOL TrackMouseLeave(HWND hWnd);

// The first move over the window sets bHover, repaints and starts the poll.
void StartHoverPoll(CWnd& wnd, BOOL& bHover, UINT_PTR nTimerId, UINT nPollMs);
// One poll tick: once the cursor is off the client area, bHover is cleared,
// the poll stops and the window repaints.
void PollHover(CWnd& wnd, BOOL& bHover, UINT_PTR nTimerId);
