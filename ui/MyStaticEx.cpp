#include "ui/MyStaticEx.h"

#include <commctrl.h>

#include "ui/ControlFonts.h"

CMyStaticEx::CMyStaticEx()
    : m_crLink(RGB(0x00, 0x00, 0xEE)),
      m_crHover(RGB(0xFF, 0x00, 0x00)),
      m_bHover(FALSE),
      m_hFont(NULL),
      m_hLinkCursor(::LoadCursorW(NULL, IDC_HAND)),
      m_hToolTip(NULL),
      m_hParentBackground(NULL)
{
}

CMyStaticEx::~CMyStaticEx()
{
    if (m_hWnd != NULL)
        DestroyWindow();
    if (m_hToolTip != NULL && ::IsWindow(m_hToolTip))
        ::DestroyWindow(m_hToolTip);
    ReplaceOwnFont(m_hFont, NULL);
    if (m_hParentBackground != NULL)
        ::DeleteObject(m_hParentBackground);
}

BOOL CMyStaticEx::Create(LPCWSTR lpszText, DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID)
{
    if (!CWnd::Create(L"STATIC", lpszText, dwStyle, rect, pParentWnd, nID))
        return FALSE;
    m_hToolTip = ::CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, NULL, WS_POPUP | TTS_ALWAYSTIP, CW_USEDEFAULT,
                                   CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, m_hWnd, NULL,
                                   ::GetModuleHandleW(NULL), NULL);
    if (m_hToolTip != NULL)
    {
        TOOLINFOW ti = {};
        ti.cbSize = sizeof(ti);
        ti.hwnd = m_hWnd;
        ti.uId = ToolId;
        ::GetClientRect(m_hWnd, &ti.rect);
        const CString& text = m_strTipText.IsEmpty() ? m_strLink : m_strTipText;
        ti.lpszText = const_cast<LPWSTR>((LPCWSTR)text);
        ::SendMessageW(m_hToolTip, TTM_ADDTOOLW, 0, (LPARAM)&ti);
    }
    return TRUE;
}

void CMyStaticEx::UpdateToolText()
{
    if (m_hToolTip == NULL || m_hWnd == NULL)
        return;
    TOOLINFOW ti = {};
    ti.cbSize = sizeof(ti);
    ti.hwnd = m_hWnd;
    ti.uId = ToolId;
    const CString& text = m_strTipText.IsEmpty() ? m_strLink : m_strTipText;
    ti.lpszText = const_cast<LPWSTR>((LPCWSTR)text);
    ::SendMessageW(m_hToolTip, TTM_UPDATETIPTEXTW, 0, (LPARAM)&ti);
}

void CMyStaticEx::SetLink(LPCWSTR lpszTipText, LPCWSTR lpszLink)
{
    m_strTipText = lpszTipText != NULL ? lpszTipText : L"";
    m_strLink = lpszLink != NULL ? lpszLink : L"";
    UpdateToolText();
}

void CMyStaticEx::SetFontPoint(int nPointSize, LPCWSTR lpszFaceName, BOOL bRedraw)
{
    ReplaceOwnFont(m_hFont, CreatePointFontHandle(nPointSize, lpszFaceName));
    if (bRedraw && m_hWnd != NULL)
        Invalidate();
}

void CMyStaticEx::SetFontCopy(HFONT hFont, BOOL bRedraw)
{
    LOGFONTW lf = {};
    bool readable = hFont != NULL && ::GetObjectW(hFont, sizeof(lf), &lf) != 0;
    SetFontPointIndirect(readable ? &lf : NULL, bRedraw);
}

void CMyStaticEx::SetFontPointIndirect(const LOGFONTW* lpLogFont, BOOL bRedraw)
{
    ReplaceOwnFont(m_hFont, CreatePointFontIndirectHandle(lpLogFont));
    if (bRedraw && m_hWnd != NULL)
        Invalidate();
}

void CMyStaticEx::SetFontIndirect(const LOGFONTW* lpLogFont, BOOL bRedraw)
{
    ReplaceOwnFont(m_hFont, CreateFontIndirectHandle(lpLogFont));
    if (bRedraw && m_hWnd != NULL)
        Invalidate();
}

void CMyStaticEx::PreSubclassWindow()
{
    CWnd::PreSubclassWindow();
    ModifyStyle(0, SS_NOTIFY);
}

BOOL CMyStaticEx::DestroyWindow()
{
    if (m_hWnd != NULL)
        KillTimer(HoverTimerId);
    return CWnd::DestroyWindow();
}

BOOL CMyStaticEx::PreTranslateMessage(MSG* pMsg)
{
    if (m_hToolTip != NULL && pMsg != NULL && pMsg->message >= WM_MOUSEFIRST && pMsg->message <= WM_MOUSELAST)
        ::SendMessageW(m_hToolTip, TTM_RELAYEVENT, 0, (LPARAM)pMsg);
    return CWnd::PreTranslateMessage(pMsg);
}

HBRUSH CMyStaticEx::CtlColor(HDC hDC, UINT)
{
    ::SetTextColor(hDC, m_bHover ? m_crHover : m_crLink);
    if (m_hFont != NULL)
        ::SelectObject(hDC, m_hFont);
    ::SetBkMode(hDC, TRANSPARENT);
    return (HBRUSH)::GetStockObject(NULL_BRUSH);
}

BOOL CMyStaticEx::OnSetCursor(CWnd*, UINT, UINT)
{
    if (m_hLinkCursor != NULL)
        ::SetCursor(m_hLinkCursor);
    return TRUE;
}

void CMyStaticEx::OnMouseMove(UINT nFlags, CPoint point)
{
    if (!m_bHover)
    {
        m_bHover = TRUE;
        Invalidate();
        SetTimer(HoverTimerId, HoverPollMs);
    }
    CWnd::OnMouseMove(nFlags, point);
}

void CMyStaticEx::OnTimer(UINT_PTR nIDEvent)
{
    if (nIDEvent != HoverTimerId)
    {
        CWnd::OnTimer(nIDEvent);
        return;
    }
    DWORD pos = ::GetMessagePos();
    POINT point = {(int)(short)LOWORD(pos), (int)(short)HIWORD(pos)};
    ScreenToClient(&point);
    RECT client;
    GetClientRect(&client);
    if (!::PtInRect(&client, point))
    {
        m_bHover = FALSE;
        KillTimer(HoverTimerId);
        Invalidate();
    }
}

BOOL CMyStaticEx::OnEraseBkgnd(HDC hDC)
{
    RECT client;
    GetClientRect(&client);
    if (m_hParentBackground == NULL)
    {
        // The first erase comes before any text of ours is drawn: what lies
        // under the control now is the parent's own picture.
        HWND hParent = ::GetParent(m_hWnd);
        HDC hParentDC = hParent != NULL ? ::GetDC(hParent) : NULL;
        if (hParentDC == NULL)
            return TRUE;
        RECT rect;
        ::GetWindowRect(m_hWnd, &rect);
        ::MapWindowPoints(NULL, hParent, (LPPOINT)&rect, 2);
        int width = rect.right - rect.left;
        int height = rect.bottom - rect.top;
        m_hParentBackground = ::CreateCompatibleBitmap(hParentDC, width, height);
        HDC hMemDC = ::CreateCompatibleDC(hParentDC);
        if (m_hParentBackground != NULL && hMemDC != NULL)
        {
            HGDIOBJ hOld = ::SelectObject(hMemDC, m_hParentBackground);
            ::BitBlt(hMemDC, 0, 0, width, height, hParentDC, rect.left, rect.top, SRCCOPY);
            ::SelectObject(hMemDC, hOld);
        }
        if (hMemDC != NULL)
            ::DeleteDC(hMemDC);
        ::ReleaseDC(hParent, hParentDC);
        return TRUE;
    }
    HDC hMemDC = ::CreateCompatibleDC(hDC);
    if (hMemDC == NULL)
        return TRUE;
    HGDIOBJ hOld = ::SelectObject(hMemDC, m_hParentBackground);
    ::BitBlt(hDC, 0, 0, client.right - client.left, client.bottom - client.top, hMemDC, 0, 0, SRCCOPY);
    ::SelectObject(hMemDC, hOld);
    ::DeleteDC(hMemDC);
    return TRUE;
}
