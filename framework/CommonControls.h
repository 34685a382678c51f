// Common controls (comctl32) as framework windows: the progress bar and the
// tooltip. The program initialises the common controls at start-up; tests
// that make these controls do the same.
#pragma once

#include <windows.h>

#include <commctrl.h>

#include "framework/Wnd.h"

class CProgressCtrl : public CWnd
{
public:
    virtual BOOL Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID);

    void SetRange(short nLower, short nUpper);
    void SetRange32(int nLower, int nUpper);
    void GetRange(int& nLower, int& nUpper) const;
    // Returns the previous position.
    int SetPos(int nPos);
    int GetPos() const;
};

// Tools are identified by window and id: id 0 stands for the window itself
// (TTF_IDISHWND), any other id for a rectangle of its client area. Messages
// reach the tips through RelayEvent (no subclassing of the tool windows).
class CToolTipCtrl : public CWnd
{
public:
    // A popup tip window owned by the parent's window.
    virtual BOOL Create(CWnd* pParentWnd, DWORD dwStyle = 0);

    // lpRectTool NULL: the tool window's client rectangle.
    BOOL AddTool(CWnd* pWnd, LPCWSTR lpszText = LPSTR_TEXTCALLBACKW, LPCRECT lpRectTool = NULL,
                 UINT_PTR nIDTool = 0);
    void DelTool(CWnd* pWnd, UINT_PTR nIDTool = 0);
    void UpdateTipText(LPCWSTR lpszText, CWnd* pWnd, UINT_PTR nIDTool = 0);
    void Activate(BOOL bActivate);
    void RelayEvent(LPMSG lpMsg);
    // Returns the previous maximum (-1: none).
    int SetMaxTipWidth(int iWidth);
    int GetToolCount() const;
};
