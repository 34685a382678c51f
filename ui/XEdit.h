// CXEdit: the list control's in-place edit editor. On creation it shows its
// starting text all selected, takes the focus and the mouse, and uses its
// owner's font; a 1-pixel frame in the inactive-caption colour surrounds it.
// It reports once in its life to the owner list: WM_XEDIT_KILL_FOCUS on
// Enter or focus loss (commit), WM_XEDIT_VK_ESCAPE on Escape (cancel). The
// owner may destroy the editor while it handles either message.
#pragma once

#include "framework/Controls.h"
#include "framework/String.h"
#include "ui/XListMessages.h"

class CXListCtrl;

class CXEdit : public CEdit
{
public:
    // pOwnerList: the list (a CXListCtrl) or any window that answers the
    // editor messages; lpszText: the text the edit starts from.
    CXEdit(CWnd* pOwnerList, LPCWSTR lpszText);

    // Adds WS_BORDER for the frame.
    BOOL Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID) override;

    const CString& GetStartText() const { return m_strText; }
    BOOL HasReported() const { return m_bMessageSent; }

    // Enter and Escape are taken here, before a dialog swallows them.
    BOOL PreTranslateMessage(MSG* pMsg) override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

protected:
    int OnCreate(LPCREATESTRUCTW lpCreateStruct) override;
    void OnKillFocus(CWnd* pNewWnd) override;
    void OnPaint() override;
    // Sends the message unless one was sent before; touches nothing after.
    void Report(UINT message);

    CWnd* m_pOwnerList;
    CString m_strText;
    BOOL m_bMessageSent;
};
