/*
 * Sets a DC's text colour and optional font, and frees a brush before remaking it.
 */
#include "ui/TextLook.h"

void SetTextLook(CDC* pDC, COLORREF crText, CFont* pFont)
{
    pDC->SetTextColor(crText);
    if (pFont != NULL)
        pDC->SelectObject(pFont);
}

void RebuildSolidBrush(CBrush& brush, COLORREF cr)
{
    brush.DeleteObject();
    brush.CreateSolidBrush(cr);
}
