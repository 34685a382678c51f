/*
 * Fills rectangles with one solid colour, through GDI+ when it works and plain GDI otherwise.
 * Rebuild makes both brushes from the same COLORREF, and Fill tries the GDI+ one first.
 */
#include "ui/FlatBrush.h"

CFlatBrush::CFlatBrush(COLORREF cr) : m_cr(cr), m_hBrush(NULL)
{
    // m_hBrush is already NULL here, which Rebuild needs because it deletes a non-NULL handle.
    Rebuild(cr);
}

CFlatBrush::~CFlatBrush()
{
    if (m_hBrush != NULL)
        ::DeleteObject(m_hBrush);
}

void CFlatBrush::Rebuild(COLORREF cr)
{
    m_cr = cr;
    if (m_hBrush != NULL)
        ::DeleteObject(m_hBrush);
    m_hBrush = ::CreateSolidBrush(cr);
    m_pBrush.reset(new Gdiplus::SolidBrush(Gdiplus::Color(255, GetRValue(cr), GetGValue(cr), GetBValue(cr))));
}

void CFlatBrush::Fill(HDC hDC, const RECT& rect) const
{
    if (rect.right <= rect.left || rect.bottom <= rect.top)
        return;
    if (m_pBrush && m_pBrush->GetLastStatus() == Gdiplus::Ok)
    {
        Gdiplus::Graphics graphics(hDC);
        if (graphics.GetLastStatus() == Gdiplus::Ok &&
            graphics.FillRectangle(m_pBrush.get(), (INT)rect.left, (INT)rect.top, (INT)(rect.right - rect.left),
                                   (INT)(rect.bottom - rect.top)) == Gdiplus::Ok)
            return;
    }
    // Reached when the GDI+ brush, graphics or fill failed.
    if (m_hBrush != NULL)
        ::FillRect(hDC, &rect, m_hBrush);
}
