// CWnd: a C++ object bound to a window handle. Every bound window runs through
// one shared window procedure that finds the object in a process-wide map and
// calls its virtual WindowProc; a derived class overrides WindowProc with its
// own switch and passes everything else to its base class.
#pragma once

#include <windows.h>

#include "framework/Geometry.h"
#include "framework/Object.h"
#include "framework/String.h"

#include <functional>

class CDC;

// windowsx.h's message crackers would rewrite the member of that name.
#ifdef SubclassWindow
#undef SubclassWindow
#endif

class CWnd : public CObject
{
public:
    CWnd();
    // A window still bound to the object is destroyed (or, from another
    // thread, unbound), so no message can reach a deleted object.
    virtual ~CWnd();

    CWnd(const CWnd&) = delete;
    CWnd& operator=(const CWnd&) = delete;

    HWND m_hWnd;

    // Stand-ins for HWND_TOP, HWND_BOTTOM, HWND_TOPMOST and HWND_NOTOPMOST.
    static const CWnd wndTop;
    static const CWnd wndBottom;
    static const CWnd wndTopMost;
    static const CWnd wndNoTopMost;

    operator HWND() const { return m_hWnd; }
    // The same as m_hWnd: a null object pointer must be tested by the caller.
    HWND GetSafeHwnd() const { return m_hWnd; }

    // --- handle map ----------------------------------------------------------
    // The object bound to hWnd; for a window without one, a wrapper owned by
    // the calling thread (one per handle) that lives until the thread's
    // outermost framework message loop next goes idle, or the thread ends:
    // use it at once, never keep it.
    static CWnd* FromHandle(HWND hWnd);
    // The bound object, or NULL.
    static CWnd* FromHandlePermanent(HWND hWnd);
    // Frees the calling thread's wrappers. The framework's outermost message
    // loop calls it when idle (not a nested modal loop, whose caller may
    // still hold one).
    static void DeleteTempMap();

    // Binds without subclassing: the object reaches the window, the window's
    // messages do not reach the object.
    BOOL Attach(HWND hWndNew);
    HWND Detach();
    // Binds and routes the window's messages through WindowProc;
    // PreSubclassWindow runs first.
    BOOL SubclassWindow(HWND hWnd);
    BOOL SubclassDlgItem(UINT nID, CWnd* pParent);
    // Puts the previous window procedure back and unbinds.
    HWND UnsubclassWindow();

    // --- creation and destruction -------------------------------------------
    // A null class name takes the framework's own window class.
    virtual BOOL Create(LPCWSTR lpszClassName, LPCWSTR lpszWindowName, DWORD dwStyle,
                        const RECT& rect, CWnd* pParentWnd, UINT nID);
    virtual BOOL CreateEx(DWORD dwExStyle, LPCWSTR lpszClassName, LPCWSTR lpszWindowName,
                          DWORD dwStyle, int x, int y, int nWidth, int nHeight, HWND hWndParent,
                          HMENU nIDorHMenu, LPVOID lpParam = NULL);
    BOOL CreateEx(DWORD dwExStyle, LPCWSTR lpszClassName, LPCWSTR lpszWindowName, DWORD dwStyle,
                  const RECT& rect, CWnd* pParentWnd, UINT nID, LPVOID lpParam = NULL);
    virtual BOOL DestroyWindow();

    // Last word on the creation parameters (class, styles) before the window exists.
    virtual BOOL PreCreateWindow(CREATESTRUCTW& cs);
    // The window exists and is bound, its procedure not yet replaced: for
    // windows made by Create, before WM_NCCREATE; for SubclassWindow, first.
    virtual void PreSubclassWindow();
    // Runs after WM_NCDESTROY, once the object is unbound; an object that
    // deletes itself does it here.
    virtual void PostNcDestroy();

    // --- message handling ----------------------------------------------------
    // Called by the framework's loops for every queued message, from the
    // target window up through its parents; TRUE means handled, not dispatched.
    virtual BOOL PreTranslateMessage(MSG* pMsg);
    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    // The window procedure that was in place before the object took the
    // window over (DefWindowProc for the framework's own class).
    virtual LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    // DefWindowProc with the message being handled now; for the On* handlers.
    LRESULT Default();
    // The message the calling thread's innermost window procedure is handling.
    static const MSG* GetCurrentMessage();

    // WM_COMMAND that no child control took as a reflected notification;
    // TRUE means handled.
    virtual BOOL OnCommand(WPARAM wParam, LPARAM lParam);
    // WM_NOTIFY likewise; *pResult is the message's result.
    virtual BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult);
    // A parent's WM_COMMAND, WM_NOTIFY, WM_CTLCOLOR*, WM_DRAWITEM,
    // WM_MEASUREITEM, WM_COMPAREITEM, WM_DELETEITEM, WM_CHARTOITEM,
    // WM_VKEYTOITEM, WM_HSCROLL or WM_VSCROLL about this control, offered to
    // the control before the parent handles it. TRUE: handled, *pResult is
    // the parent's answer. The default answers WM_CTLCOLOR* through CtlColor.
    virtual BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult);
    // Reflected WM_CTLCOLOR*: the brush the parent answers with, or NULL to
    // let the parent decide. nCtlColor is CTLCOLOR_*.
    virtual HBRUSH CtlColor(CDC* pDC, UINT nCtlColor);

    // --- thin wrappers -------------------------------------------------------
    BOOL ShowWindow(int nCmdShow);
    BOOL IsWindowVisible() const;
    BOOL EnableWindow(BOOL bEnable = TRUE);
    BOOL IsWindowEnabled() const;
    void MoveWindow(int x, int y, int nWidth, int nHeight, BOOL bRepaint = TRUE);
    void MoveWindow(LPCRECT lpRect, BOOL bRepaint = TRUE);
    // pWndInsertAfter: a window, NULL, or one of wndTop, wndBottom,
    // wndTopMost, wndNoTopMost.
    BOOL SetWindowPos(const CWnd* pWndInsertAfter, int x, int y, int cx, int cy, UINT nFlags);
    void GetWindowRect(LPRECT lpRect) const;
    void GetClientRect(LPRECT lpRect) const;
    void ScreenToClient(LPPOINT lpPoint) const;
    void ScreenToClient(LPRECT lpRect) const;
    void ClientToScreen(LPPOINT lpPoint) const;
    void ClientToScreen(LPRECT lpRect) const;
    void SetWindowText(LPCWSTR lpszString);
    int GetWindowText(LPWSTR lpszStringBuf, int nMaxCount) const;
    void GetWindowText(CString& rString) const;
    int GetWindowTextLength() const;
    void Invalidate(BOOL bErase = TRUE);
    void InvalidateRect(LPCRECT lpRect, BOOL bErase = TRUE);
    void UpdateWindow();
    BOOL RedrawWindow(LPCRECT lpRectUpdate = NULL, HRGN hrgnUpdate = NULL,
                      UINT flags = RDW_INVALIDATE | RDW_UPDATENOW | RDW_ERASE);
    LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const;
    BOOL PostMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const;
    // Only from the thread that owns the window: Windows refuses a timer set
    // or killed from another thread (Wine allows it), so such a call is
    // reported through FW_CHECK and refused here too (0 / FALSE,
    // ERROR_ACCESS_DENIED). Use AfxRunOnWindowThread from a worker.
    UINT_PTR SetTimer(UINT_PTR nIDEvent, UINT nElapse, TIMERPROC lpfnTimer = NULL);
    BOOL KillTimer(UINT_PTR nIDEvent);
    CWnd* GetDlgItem(int nID) const;
    int GetDlgCtrlID() const;
    CWnd* GetParent() const;
    void SetFont(HFONT hFont, BOOL bRedraw = TRUE);
    HFONT GetFont() const;
    // WM_SETICON / WM_GETICON: the big (title bar, Alt+Tab) or the small icon.
    HICON SetIcon(HICON hIcon, BOOL bBigIcon);
    HICON GetIcon(BOOL bBigIcon) const;
    CWnd* SetFocus();
    static CWnd* GetFocus();
    CWnd* SetCapture();
    static BOOL ReleaseCapture();
    static CWnd* GetCapture();
    DWORD GetStyle() const;
    DWORD GetExStyle() const;
    // Styles are removed, then added; nFlags other than 0 are passed to
    // SetWindowPos (with SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE)
    // so that a frame change takes effect.
    BOOL ModifyStyle(DWORD dwRemove, DWORD dwAdd, UINT nFlags = 0);
    BOOL ModifyStyleEx(DWORD dwRemove, DWORD dwAdd, UINT nFlags = 0);
    BOOL SetForegroundWindow();
    BOOL BringWindowToTop();
    // Centres over the given window, else the owner or parent, else the
    // work area of the window's monitor; kept inside that work area.
    void CenterWindow(CWnd* pAlternateOwner = NULL);
    BOOL IsWindow() const;
    BOOL IsIconic() const;

protected:
    // Message handlers called by CWnd::WindowProc. Each default runs the
    // window's default processing (Default()).
    virtual int OnCreate(LPCREATESTRUCTW lpCreateStruct);
    virtual void OnDestroy();
    virtual void OnNcDestroy();
    virtual void OnPaint();
    virtual BOOL OnEraseBkgnd(CDC* pDC);
    // WM_NCPAINT: the frame and scroll bars.
    virtual void OnNcPaint();
    virtual void OnTimer(UINT_PTR nIDEvent);
    virtual void OnSize(UINT nType, int cx, int cy);
    virtual void OnMouseMove(UINT nFlags, CPoint point);
    virtual void OnLButtonDown(UINT nFlags, CPoint point);
    virtual void OnLButtonUp(UINT nFlags, CPoint point);
    virtual void OnLButtonDblClk(UINT nFlags, CPoint point);
    virtual void OnRButtonDown(UINT nFlags, CPoint point);
    virtual void OnRButtonDblClk(UINT nFlags, CPoint point);
    // zDelta as the message carries it; pt in screen coordinates.
    virtual BOOL OnMouseWheel(UINT nFlags, short zDelta, CPoint pt);
    virtual void OnMouseLeave();
    virtual BOOL OnSetCursor(CWnd* pWnd, UINT nHitTest, UINT message);
    virtual void OnSetFocus(CWnd* pOldWnd);
    virtual void OnKillFocus(CWnd* pNewWnd);
    // Called when no child control answered the reflected colour request.
    virtual HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);
    // Called when no child control (or, for menus, nothing) took the item.
    virtual void OnDrawItem(int nIDCtl, LPDRAWITEMSTRUCT lpDrawItemStruct);
    virtual void OnMeasureItem(int nIDCtl, LPMEASUREITEMSTRUCT lpMeasureItemStruct);
    virtual void OnClose();
    virtual void OnShowWindow(BOOL bShow, UINT nStatus);
    virtual void OnKeyDown(UINT nChar, UINT nRepCnt, UINT nFlags);
    // The message's result: TRUE, or BROADCAST_QUERY_DENY to refuse a query.
    virtual BOOL OnDeviceChange(UINT nEventType, DWORD_PTR dwData);

    // Offers a parent's message to the child object of hWndChild, if any.
    BOOL ReflectToChild(HWND hWndChild, UINT message, WPARAM wParam, LPARAM lParam,
                        LRESULT* pResult);

    WNDPROC m_pfnSuper;  // the procedure that was in place before ours

private:
    friend struct CWndImpl;
    explicit CWnd(HWND hWndPlaceholder);  // the wndTop family and temporary wrappers
    bool m_bTemporary;  // never destroys, binds or unbinds its window
};

// The shared window procedure of every bound window.
LRESULT CALLBACK AfxWndProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);

// Name of the framework's own window class (registered on first use): double
// clicks, redraw on resize, arrow cursor, window background.
LPCWSTR AfxGetDefaultWndClass();

// Runs fn on the thread that owns hWnd, and returns once it has run: at once
// when the caller is that thread, else through a message sent to the window
// (hWnd must be a window with a framework object, bound to AfxWndProc). FALSE
// when hWnd is no such window. The sending thread is blocked meanwhile: a
// window thread that waits for the caller deadlocks it, hence the variant
// with a time-out.
BOOL AfxRunOnWindowThread(HWND hWnd, const std::function<void()>& fn);
// The same, giving up after timeoutMs (or at once when the window's thread is
// hung). FALSE means fn has not run and never will; once fn has started the
// call waits for its end, whatever the time-out.
BOOL AfxRunOnWindowThread(HWND hWnd, const std::function<void()>& fn, DWORD timeoutMs);

// The pre-translation walk of the framework's loops: from pMsg's window up
// through its parents to its top-level window, each bound object's
// PreTranslateMessage; TRUE when one of them handled the message.
BOOL AfxPreTranslateMessage(MSG* pMsg);
