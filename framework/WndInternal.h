// Pieces of the window layer shared by the framework's own files only.
#pragma once

#include <windows.h>

class CWnd;

// The creation hook around a window-creating call on this thread: the next
// window created binds to pWnd before its first message. Returns the object
// that was pending before, to hand back to AfxEndWindowCreate.
CWnd* AfxBeginWindowCreate(CWnd* pWnd);
void AfxEndWindowCreate(CWnd* previous);

// Sets the message Default() works on, for a handler reached outside
// AfxWndProc; returns the one before, to be put back afterwards.
MSG AfxExchangeCurrentMessage(const MSG& msg);

// Marks one of the framework's message loops on this thread for as long as it
// lives; OnIdle is called whenever the loop's queue is empty.
class CMessageLoopScope
{
public:
    CMessageLoopScope();
    ~CMessageLoopScope();
    CMessageLoopScope(const CMessageLoopScope&) = delete;
    CMessageLoopScope& operator=(const CMessageLoopScope&) = delete;

    void OnIdle();
};
