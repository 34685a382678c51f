#include "ui/ColorButton.h"

#include "ui/ControlFonts.h"

CColorButton::CColorButton()
    : m_crText(RGB(255, 255, 255)),
      m_crBk(::GetSysColor(COLOR_BTNFACE)),
      m_crHoverText(RGB(0, 0, 0)),
      m_crHoverBk(::GetSysColor(COLOR_BTNFACE)),
      m_crDisabledText(::GetSysColor(COLOR_GRAYTEXT)),
      m_crDisabledBk(::GetSysColor(COLOR_BTNFACE)),
      m_bHoverEnabled(TRUE),
      m_brBk(m_crBk),
      m_brHoverBk(m_crHoverBk),
      m_brDisabledBk(m_crDisabledBk),
      m_pFont(NULL),
      m_bHover(FALSE)
{
}

CColorButton::~CColorButton()
{
    // The window goes first: it must not draw with a font that is gone.
    if (m_hWnd != NULL)
        DestroyWindow();
    ReplaceOwnFont(m_pFont, NULL);
}

void CColorButton::SetColors(COLORREF crText, COLORREF crBk, COLORREF crHoverText, COLORREF crHoverBk)
{
    m_crText = crText;
    m_crBk = crBk;
    m_crHoverText = crHoverText;
    m_crHoverBk = crHoverBk;
    m_brBk.Rebuild(crBk);
    m_brHoverBk.Rebuild(crHoverBk);
}

void CColorButton::SetDisabledColors(COLORREF crText, COLORREF crBk)
{
    m_crDisabledText = crText;
    m_crDisabledBk = crBk;
    m_brDisabledBk.Rebuild(crBk);
}

void CColorButton::SetFontPoint(int nPoints, LPCWSTR lpszFaceName, BOOL bBold, BOOL bItalic)
{
    ReplaceOwnFont(m_pFont, MakeStyledPointFont(nPoints, lpszFaceName, bBold, bItalic));
}

void CColorButton::SetFontHeight(int nHeight, LPCWSTR lpszFaceName, BOOL bBold, BOOL bItalic)
{
    ReplaceOwnFont(m_pFont, MakeStyledHeightFont(nHeight, lpszFaceName, bBold, bItalic));
}

void CColorButton::PreSubclassWindow()
{
    CButton::PreSubclassWindow();
    ModifyStyle(0, BS_OWNERDRAW);
}

void CColorButton::DrawItem(LPDRAWITEMSTRUCT lpDrawItemStruct)
{
    if (lpDrawItemStruct == NULL)
        return;
    HDC hDC = lpDrawItemStruct->hDC;
    RECT rect = lpDrawItemStruct->rcItem;
    UINT state = lpDrawItemStruct->itemState;
    bool disabled = (state & ODS_DISABLED) != 0;
    bool hover = m_bHover && m_bHoverEnabled;

    CString text;
    GetWindowText(text);

    // A pressed button keeps its own fill even while disabled.
    if (disabled && !(state & ODS_SELECTED))
        m_brDisabledBk.Fill(hDC, rect);
    else
        (hover ? m_brHoverBk : m_brBk).Fill(hDC, rect);

    if (text.IsEmpty())
        return;

    HGDIOBJ hOldFont = m_pFont != NULL ? ::SelectObject(hDC, m_pFont->GetSafeHandle()) : NULL;
    COLORREF crOldText = ::SetTextColor(hDC, disabled ? m_crDisabledText : hover ? m_crHoverText : m_crText);
    int nOldMode = ::SetBkMode(hDC, TRANSPARENT);

    RECT measured = rect;
    ::DrawTextW(hDC, text, text.GetLength(), &measured, DT_CALCRECT | DT_CENTER);
    int width = measured.right - measured.left;
    int height = measured.bottom - measured.top;
    RECT placed;
    placed.left = rect.left + ((rect.right - rect.left) - width) / 2;
    placed.top = rect.top + ((rect.bottom - rect.top) - height) / 2;
    placed.right = placed.left + width;
    placed.bottom = placed.top + height;
    RECT clipped;
    if (::IntersectRect(&clipped, &placed, &rect))
        ::DrawTextW(hDC, text, text.GetLength(), &clipped, DT_CENTER);

    ::SetBkMode(hDC, nOldMode);
    ::SetTextColor(hDC, crOldText);
    if (hOldFont != NULL)
        ::SelectObject(hDC, hOldFont);
}

void CColorButton::OnMouseMove(UINT nFlags, CPoint point)
{
    if (m_bHoverEnabled && !m_bHover)
    {
        TRACKMOUSEEVENT tme = {};
        tme.cbSize = sizeof(tme);
        tme.dwFlags = TME_LEAVE;
        tme.hwndTrack = m_hWnd;
        if (::TrackMouseEvent(&tme))
        {
            m_bHover = TRUE;
            Invalidate();
        }
    }
    CButton::OnMouseMove(nFlags, point);
}

void CColorButton::OnMouseLeave()
{
    m_bHover = FALSE;
    Invalidate();
    CButton::OnMouseLeave();
}
