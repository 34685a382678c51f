#include "ui/XEdit.h"

#include "framework/Gdi.h"

CXEdit::CXEdit(CWnd* pOwnerList, LPCWSTR lpszText)
    : m_pOwnerList(pOwnerList), m_strText(lpszText != NULL ? lpszText : L""), m_bMessageSent(FALSE)
{
}

BOOL CXEdit::Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID)
{
    return CEdit::Create(dwStyle | WS_BORDER, rect, pParentWnd, nID);
}

int CXEdit::OnCreate(LPCREATESTRUCTW lpCreateStruct)
{
    if (CEdit::OnCreate(lpCreateStruct) == -1)
        return -1;
    if (m_pOwnerList != NULL && m_pOwnerList->m_hWnd != NULL)
    {
        HFONT font = m_pOwnerList->GetFont();
        if (font != NULL)
            SetFont(font, FALSE);
    }
    SetWindowText(m_strText);
    SetSel(0, -1);
    SetFocus();
    SetCapture();
    return 0;
}

void CXEdit::Report(UINT message)
{
    if (m_bMessageSent || m_pOwnerList == NULL || m_pOwnerList->m_hWnd == NULL)
        return;
    m_bMessageSent = TRUE;
    m_pOwnerList->SendMessage(message);
}

BOOL CXEdit::PreTranslateMessage(MSG* pMsg)
{
    if (pMsg->hwnd == m_hWnd && pMsg->message == WM_KEYDOWN &&
        (pMsg->wParam == VK_RETURN || pMsg->wParam == VK_ESCAPE))
    {
        Report(pMsg->wParam == VK_RETURN ? WM_XEDIT_KILL_FOCUS : WM_XEDIT_VK_ESCAPE);
        return TRUE;
    }
    return CEdit::PreTranslateMessage(pMsg);
}

LRESULT CXEdit::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message)
    {
    case WM_GETDLGCODE:
        // Enter and Escape reach the edit also under a plain dialog loop.
        return CEdit::WindowProc(message, wParam, lParam) | DLGC_WANTALLKEYS;
    case WM_KEYDOWN:
        if (wParam == VK_RETURN || wParam == VK_ESCAPE)
        {
            Report(wParam == VK_RETURN ? WM_XEDIT_KILL_FOCUS : WM_XEDIT_VK_ESCAPE);
            return 0;
        }
        break;
    case WM_CHAR:
        if (wParam == VK_RETURN || wParam == VK_ESCAPE)
            return 0;  // no beep for the keys that ended the edit
        break;
    default:
        break;
    }
    return CEdit::WindowProc(message, wParam, lParam);
}

void CXEdit::OnKillFocus(CWnd* pNewWnd)
{
    CEdit::OnKillFocus(pNewWnd);
    Report(WM_XEDIT_KILL_FOCUS);
}

void CXEdit::OnPaint()
{
    // An edit with WS_BORDER keeps its text off the outer pixel and draws a
    // frame there itself: ours goes over it, in the inactive-caption colour.
    Default();
    CClientDC dc(this);
    CRect rect;
    GetClientRect(&rect);
    CBrush brush(::GetSysColor(COLOR_INACTIVECAPTION));
    dc.FrameRect(&rect, &brush);
}
