// One flat background colour as a GDI brush and a GDI+ solid brush (alpha
// 255), rebuilt together whenever the colour changes.
#pragma once

#include <windows.h>

#include <objidl.h>
#include <gdiplus.h>

#include <memory>

class CFlatBrush
{
public:
    explicit CFlatBrush(COLORREF cr = 0);
    ~CFlatBrush();
    CFlatBrush(const CFlatBrush&) = delete;
    CFlatBrush& operator=(const CFlatBrush&) = delete;

    void Rebuild(COLORREF cr);
    COLORREF Color() const { return m_cr; }
    HBRUSH Gdi() const { return m_hBrush; }

    // Fills the rectangle with GDI+, or with GDI when GDI+ cannot draw (it
    // is not started, or the brush could not be made).
    void Fill(HDC hDC, const RECT& rect) const;

private:
    COLORREF m_cr;
    HBRUSH m_hBrush;
    std::unique_ptr<Gdiplus::SolidBrush> m_pBrush;
};
