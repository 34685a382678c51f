/*
 * Measures the caption, places that box in the area, then draws it clipped, restoring the DC
 * afterwards.
 */
#include "ui/ButtonText.h"

void DrawButtonText(HDC hDC, const RECT& area, const CString& text, CFont* pFont, COLORREF crText,
                    UINT nAlign)
{
    HGDIOBJ hOldFont = pFont != NULL ? ::SelectObject(hDC, pFont->GetSafeHandle()) : NULL;
    COLORREF crOldText = ::SetTextColor(hDC, crText);
    int nOldMode = ::SetBkMode(hDC, TRANSPARENT);

    RECT measured = area;
    ::DrawTextW(hDC, text, text.GetLength(), &measured, DT_CALCRECT | nAlign);
    int width = measured.right - measured.left;
    int height = measured.bottom - measured.top;
    RECT placed;
    // A 40 pixel text centred in a 100 pixel area starts 30 in; a 140 pixel one starts at -20 and
    // is cut back by the intersection below.
    placed.left = nAlign == DT_CENTER ? area.left + ((area.right - area.left) - width) / 2 : area.left + 5;
    placed.top = area.top + ((area.bottom - area.top) - height) / 2;
    placed.right = placed.left + width;
    placed.bottom = placed.top + height;
    RECT clipped;
    // With no overlap, as for an empty text, nothing is drawn.
    if (::IntersectRect(&clipped, &placed, &area))
        ::DrawTextW(hDC, text, text.GetLength(), &clipped, nAlign);

    ::SetBkMode(hDC, nOldMode);
    ::SetTextColor(hDC, crOldText);
    if (hOldFont != NULL)
        ::SelectObject(hDC, hOldFont);
}
