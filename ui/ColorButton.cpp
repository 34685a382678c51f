/*
 * Paints an owner-drawn button as a flat fill with centred text, choosing both by the disabled,
 * pressed and hover state. Mouse messages flip m_bHover and invalidate, and DrawItem reads the
 * flag at the next paint. The font setters replace the one font the button owns and do not redraw
 * by themselves.
 */
#include "ui/ColorButton.h"

#include "ui/ButtonText.h"
#include "ui/ControlFonts.h"
#include "ui/HoverTracking.h"

CColorButton::CColorButton() : m_pFont(NULL), m_bHover(FALSE)
{
}

CColorButton::~CColorButton()
{
    // The window goes first: it must not draw with a font that is gone.
    if (m_hWnd != NULL)
        DestroyWindow();
    ReplaceOwnFont(m_pFont, NULL);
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
    // With this style Windows asks for the drawing through WM_DRAWITEM instead of painting the
    // button itself.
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

    DrawButtonText(hDC, rect, text, m_pFont, TextColor(disabled, hover), DT_CENTER);
}

void CColorButton::OnMouseMove(UINT nFlags, CPoint point)
{
    if (m_bHoverEnabled && !m_bHover)
    {
        // Hover starts only when leave tracking was granted: without a WM_MOUSELEAVE to come,
        // nothing would clear m_bHover and the hover colours would stick.
        if (TrackMouseLeave(m_hWnd))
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
