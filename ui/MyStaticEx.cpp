/*
 * Shows text in one of two colours, picked in CtlColor from m_bHover. The first mouse move sets
 * that flag and starts a timer; the timer clears it once the pointer is outside the client area.
 * Both only invalidate, and the next paint erases with the saved parent pixels before CtlColor
 * sets up the text. The public font setters each build a font and hand it to UseFont, which
 * replaces m_pFont.
 */
#include "ui/MyStaticEx.h"

#include "ui/ControlFonts.h"

CMyStaticEx::CMyStaticEx()
    : m_crLink(RGB(0x00, 0x00, 0xEE)),
      m_crHover(RGB(0xFF, 0x00, 0x00)),
      m_bHover(FALSE),
      m_pFont(NULL),
      m_hLinkCursor(::LoadCursorW(NULL, IDC_HAND))
{
}

CMyStaticEx::~CMyStaticEx()
{
    // In the destructor this still reaches the override below, so the hover timer is stopped; by
    // the time the base destructor runs, that override is out of reach.
    if (m_hWnd != NULL)
        DestroyWindow();
    ReplaceOwnFont(m_pFont, NULL);
}

BOOL CMyStaticEx::Create(LPCWSTR lpszText, DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID)
{
    if (!CStatic::Create(lpszText, dwStyle, rect, pParentWnd, nID))
        return FALSE;
    // A tooltip that cannot be made does not fail the control. Text and rectangle are registered
    // here once, so m_strTipText or m_strLink should be filled in before Create.
    if (m_ToolTip.Create(this))
    {
        CRect client;
        GetClientRect(&client);
        m_ToolTip.AddTool(this, ToolText(), &client, ToolId);
    }
    return TRUE;
}

const CString& CMyStaticEx::ToolText() const
{
    return m_strTipText.IsEmpty() ? m_strLink : m_strTipText;
}

void CMyStaticEx::UseFont(CFont* pNew, BOOL bRedraw)
{
    ReplaceOwnFont(m_pFont, pNew);
    if (bRedraw && m_hWnd != NULL)
        Invalidate();
}

void CMyStaticEx::SetFontPoint(int nPointSize, LPCWSTR lpszFaceName, BOOL bRedraw)
{
    UseFont(MakePointFont(nPointSize, lpszFaceName), bRedraw);
}

void CMyStaticEx::SetFontCopy(CFont* pFont, BOOL bRedraw)
{
    LOGFONTW lf = {};
    // When the font cannot be read, NULL is passed on instead of the zeroed structure.
    SetFontPointIndirect(GetPointLogFont(pFont, &lf) ? &lf : NULL, bRedraw);
}

void CMyStaticEx::SetFontPointIndirect(const LOGFONTW* lpLogFont, BOOL bRedraw)
{
    UseFont(MakePointFontIndirect(lpLogFont), bRedraw);
}

void CMyStaticEx::SetFontIndirect(const LOGFONTW* lpLogFont, BOOL bRedraw)
{
    UseFont(MakeFontIndirect(lpLogFont), bRedraw);
}

void CMyStaticEx::PreSubclassWindow()
{
    CStatic::PreSubclassWindow();
    // Without SS_NOTIFY a static control is transparent to hit testing, and no mouse move or
    // cursor message would arrive.
    ModifyStyle(0, SS_NOTIFY);
}

BOOL CMyStaticEx::DestroyWindow()
{
    if (m_hWnd != NULL)
        KillTimer(HoverTimerId);
    return CStatic::DestroyWindow();
}

BOOL CMyStaticEx::PreTranslateMessage(MSG* pMsg)
{
    // The tooltip sees the mouse only through messages relayed here. It has no window if the
    // control was attached to an existing one instead of made by Create.
    if (m_ToolTip.m_hWnd != NULL && pMsg != NULL)
        m_ToolTip.RelayEvent(pMsg);
    return CStatic::PreTranslateMessage(pMsg);
}

HBRUSH CMyStaticEx::CtlColor(CDC* pDC, UINT)
{
    pDC->SetTextColor(m_bHover ? m_crHover : m_crLink);
    if (m_pFont != NULL)
        pDC->SelectObject(m_pFont);
    pDC->SetBkMode(TRANSPARENT);
    // The null brush leaves the pixels drawn by OnEraseBkgnd in place behind the text.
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
    // Only the move that begins a hover repaints and starts the timer; later moves change nothing.
    if (!m_bHover)
    {
        m_bHover = TRUE;
        Invalidate();
        SetTimer(HoverTimerId, HoverPollMs);
    }
    CStatic::OnMouseMove(nFlags, point);
}

void CMyStaticEx::OnTimer(UINT_PTR nIDEvent)
{
    if (nIDEvent != HoverTimerId)
    {
        CStatic::OnTimer(nIDEvent);
        return;
    }
    // The screen position is packed as two signed 16-bit halves, and monitors left of or above the
    // primary one give negative values. An x of -10 arrives as 65526, and the cast to short turns
    // it back into -10.
    DWORD pos = ::GetMessagePos();
    CPoint point((int)(short)LOWORD(pos), (int)(short)HIWORD(pos));
    ScreenToClient(&point);
    CRect client;
    GetClientRect(&client);
    if (!client.PtInRect(point))
    {
        m_bHover = FALSE;
        KillTimer(HoverTimerId);
        Invalidate();
    }
}

BOOL CMyStaticEx::OnEraseBkgnd(CDC* pDC)
{
    CWnd* pParent = GetParent();
    if (m_bmpParentBackground.GetSafeHandle() == NULL)
    {
        // The first erase comes before any text of ours is drawn: what lies
        // under the control now is the parent's own picture.
        if (pParent == NULL)
            return TRUE;
        CRect rect;
        GetWindowRect(&rect);
        pParent->ScreenToClient(&rect);
        CClientDC parentDC(pParent);
        CDC memDC;
        if (m_bmpParentBackground.CreateCompatibleBitmap(&parentDC, rect.Width(), rect.Height()) &&
            memDC.CreateCompatibleDC(&parentDC))
        {
            CBitmap* pOld = memDC.SelectObject(&m_bmpParentBackground);
            memDC.BitBlt(0, 0, rect.Width(), rect.Height(), &parentDC, rect.left, rect.top, SRCCOPY);
            // The bitmap must leave this DC, since a bitmap can be selected into only one memory
            // DC at a time and later erases select it again.
            memDC.SelectObject(pOld);
        }
        // Nothing is drawn on this pass: the pixels just copied are already on the screen.
        return TRUE;
    }
    CRect client;
    GetClientRect(&client);
    CDC memDC;
    if (!memDC.CreateCompatibleDC(pDC))
        return TRUE;
    CBitmap* pOld = memDC.SelectObject(&m_bmpParentBackground);
    pDC->BitBlt(0, 0, client.Width(), client.Height(), &memDC, 0, 0, SRCCOPY);
    memDC.SelectObject(pOld);
    return TRUE;
}
