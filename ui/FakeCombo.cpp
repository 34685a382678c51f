#include "ui/FakeCombo.h"

#include "ui/ControlFonts.h"

CFakeCombo::CFakeCombo()
    : m_crText(RGB(255, 255, 255)),
      m_crBk(::GetSysColor(COLOR_BTNFACE)),
      m_crHoverText(RGB(0, 0, 0)),
      m_crHoverBk(::GetSysColor(COLOR_BTNFACE)),
      m_crDisabledText(::GetSysColor(COLOR_GRAYTEXT)),
      m_crDisabledBk(::GetSysColor(COLOR_BTNFACE)),
      m_crBorder(0),
      m_crHoverBorder(0),
      m_bHoverEnabled(TRUE),
      m_pImage(NULL),
      m_brBk(m_crBk),
      m_brHoverBk(m_crHoverBk),
      m_brDisabledBk(m_crDisabledBk),
      m_pFont(NULL),
      m_bHover(FALSE)
{
}

CFakeCombo::~CFakeCombo()
{
    if (m_hWnd != NULL)
        DestroyWindow();
    ReplaceOwnFont(m_pFont, NULL);
}

void CFakeCombo::SetColors(COLORREF crText, COLORREF crBk, COLORREF crHoverText, COLORREF crHoverBk)
{
    m_crText = crText;
    m_crBk = crBk;
    m_crHoverText = crHoverText;
    m_crHoverBk = crHoverBk;
    m_brBk.Rebuild(crBk);
    m_brHoverBk.Rebuild(crHoverBk);
    if (m_hWnd != NULL && ::IsWindow(m_hWnd))
        Invalidate();
}

void CFakeCombo::SetDisabledColors(COLORREF crText, COLORREF crBk)
{
    m_crDisabledText = crText;
    m_crDisabledBk = crBk;
    m_brDisabledBk.Rebuild(crBk);
}

void CFakeCombo::SetBorderColor(COLORREF cr)
{
    m_crBorder = cr;
    m_pBorderBrush.reset(new CFlatBrush(cr));
}

void CFakeCombo::SetHoverBorderColor(COLORREF cr)
{
    m_crHoverBorder = cr;
    m_pHoverBorderBrush.reset(new CFlatBrush(cr));
}

void CFakeCombo::SetFontPoint(int nPoints, LPCWSTR lpszFaceName, BOOL bBold, BOOL bItalic)
{
    ReplaceOwnFont(m_pFont, MakeStyledPointFont(nPoints, lpszFaceName, bBold, bItalic));
}

void CFakeCombo::SetFontHeight(int nHeight, LPCWSTR lpszFaceName, BOOL bBold, BOOL bItalic)
{
    ReplaceOwnFont(m_pFont, MakeStyledHeightFont(nHeight, lpszFaceName, bBold, bItalic));
}

void CFakeCombo::PreSubclassWindow()
{
    CButton::PreSubclassWindow();
    ModifyStyle(0, BS_OWNERDRAW);
}

void CFakeCombo::DrawItem(LPDRAWITEMSTRUCT lpDrawItemStruct)
{
    if (lpDrawItemStruct == NULL)
        return;
    HDC hDC = lpDrawItemStruct->hDC;
    RECT rect = lpDrawItemStruct->rcItem;
    UINT state = lpDrawItemStruct->itemState;
    bool disabled = (state & ODS_DISABLED) != 0;
    bool hover = m_bHover && m_bHoverEnabled;

    if (disabled && !(state & ODS_SELECTED))
    {
        m_brDisabledBk.Fill(hDC, rect);
    }
    else
    {
        const CFlatBrush* frame = hover ? m_pHoverBorderBrush.get() : m_pBorderBrush.get();
        if (frame != NULL)
        {
            frame->Fill(hDC, rect);
            ::InflateRect(&rect, -1, -1);
        }
        (hover ? m_brHoverBk : m_brBk).Fill(hDC, rect);
    }

    int innerWidth = rect.right - rect.left;
    int innerHeight = rect.bottom - rect.top;
    if (m_pImage != NULL && innerHeight > 10)
    {
        Gdiplus::Graphics graphics(hDC);
        graphics.DrawImage(m_pImage, innerWidth - innerHeight, 5, innerHeight - 10, innerHeight - 10);
    }

    CString text;
    GetWindowText(text);
    if (text.IsEmpty())
        return;

    HGDIOBJ hOldFont = m_pFont != NULL ? ::SelectObject(hDC, m_pFont->GetSafeHandle()) : NULL;
    COLORREF crOldText = ::SetTextColor(hDC, disabled ? m_crDisabledText : hover ? m_crHoverText : m_crText);
    int nOldMode = ::SetBkMode(hDC, TRANSPARENT);

    RECT measured = rect;
    ::DrawTextW(hDC, text, text.GetLength(), &measured, DT_CALCRECT);
    int height = measured.bottom - measured.top;
    RECT placed;
    placed.left = rect.left + 5;
    placed.top = rect.top + (innerHeight - height) / 2;
    placed.right = placed.left + (measured.right - measured.left);
    placed.bottom = placed.top + height;
    RECT clipped;
    if (::IntersectRect(&clipped, &placed, &rect))
        ::DrawTextW(hDC, text, text.GetLength(), &clipped, DT_LEFT);

    ::SetBkMode(hDC, nOldMode);
    ::SetTextColor(hDC, crOldText);
    if (hOldFont != NULL)
        ::SelectObject(hDC, hOldFont);
}

void CFakeCombo::OnMouseMove(UINT nFlags, CPoint point)
{
    if (!m_bHover)
    {
        m_bHover = TRUE;
        Invalidate();
        SetTimer(HoverTimerId, HoverPollMs);
    }
    CButton::OnMouseMove(nFlags, point);
}

void CFakeCombo::OnTimer(UINT_PTR nIDEvent)
{
    if (nIDEvent != HoverTimerId)
    {
        CButton::OnTimer(nIDEvent);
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
