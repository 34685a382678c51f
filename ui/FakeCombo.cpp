/*
 * Draws a push button as a closed combo box: frame, fill, picture, then text, in that order on one
 * DC. Hover comes from a timer poll: mouse moves start it, OnTimer continues it, and DrawItem
 * combines m_bHover with m_bHoverEnabled. Border brushes exist only after their setters ran, and
 * until then no frame is drawn. The button owns its font and brushes but not the picture.
 */
#include "ui/FakeCombo.h"

#include "ui/ButtonText.h"
#include "ui/ControlFonts.h"
#include "ui/HoverTracking.h"

CFakeCombo::CFakeCombo()
    : m_crBorder(0),
      m_crHoverBorder(0),
      m_pImage(NULL),
      m_pFont(NULL),
      m_bHover(FALSE)
{
}

CFakeCombo::~CFakeCombo()
{
    // The window goes before the font and the brushes that DrawItem uses.
    if (m_hWnd != NULL)
        DestroyWindow();
    ReplaceOwnFont(m_pFont, NULL);
}

void CFakeCombo::SetColors(COLORREF crText, COLORREF crBk, COLORREF crHoverText, COLORREF crHoverBk)
{
    CFlatButtonColors::SetColors(crText, crBk, crHoverText, crHoverBk);
    if (m_hWnd != NULL && ::IsWindow(m_hWnd))
        Invalidate();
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
        // The frame is the border colour filled over the whole rectangle, then covered by the fill
        // one pixel further in.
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
    // The picture is a square of innerHeight - 10, so the height must exceed 10. An inner area of
    // 198 by 28 puts an 18 by 18 picture at x = 170.
    if (m_pImage != NULL && innerHeight > 10)
    {
        Gdiplus::Graphics graphics(hDC);
        graphics.DrawImage(m_pImage, innerWidth - innerHeight, 5, innerHeight - 10, innerHeight - 10);
    }

    CString text;
    GetWindowText(text);
    if (text.IsEmpty())
        return;

    DrawButtonText(hDC, rect, text, m_pFont, TextColor(disabled, hover), DT_LEFT);
}

void CFakeCombo::OnMouseMove(UINT nFlags, CPoint point)
{
    StartHoverPoll(*this, m_bHover, HoverTimerId, HoverPollMs);
    CButton::OnMouseMove(nFlags, point);
}

void CFakeCombo::OnTimer(UINT_PTR nIDEvent)
{
    if (nIDEvent != HoverTimerId)
    {
        CButton::OnTimer(nIDEvent);
        return;
    }
    // The id must match the one given to StartHoverPoll.
    PollHover(*this, m_bHover, HoverTimerId);
}
