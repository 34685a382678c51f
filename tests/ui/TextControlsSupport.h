// Pixels for the text-control tests, on top of the shared window-test
// support: a copy of a window's client area to count colours in (text is
// found by its colour, not by exact shapes), and a memory DC for calling a
// DrawItem directly.
#pragma once

#include <windows.h>
#include <algorithm>
#include <string>
#include <vector>

#include "UiTestSupport.h"

namespace textctl
{

// The page under the controls.
const COLORREF kPage = RGB(0x30, 0xA0, 0x30);

// Window tests of this group: the shared support's checks, and the pointer
// parked off every window afterwards, so no hover outlives its test.
class TextControlTest : public uitest::UiTest
{
protected:
    void TearDown() override
    {
        uitest::ParkMouse();
        uitest::UiTest::TearDown();
    }
};

// Paints everything now, children included.
inline void PaintNow(HWND hWnd)
{
    RedrawWindow(hWnd, NULL, NULL, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    uitest::PumpFor(50);
}

// A copy of a window's client area, 0x00RRGGBB per pixel.
class Pixels
{
public:
    explicit Pixels(HWND hWnd)
    {
        RECT rect;
        GetClientRect(hWnd, &rect);
        Grab(hWnd, rect.right, rect.bottom);
    }
    // A DC of the given size: what a DrawItem painted into it.
    Pixels(HDC hSource, int width, int height) { Copy(hSource, width, height); }

    int Width() const { return m_width; }
    int Height() const { return m_height; }

    COLORREF At(int x, int y) const
    {
        if (x < 0 || y < 0 || x >= m_width || y >= m_height)
            return CLR_INVALID;
        DWORD v = m_bits[(size_t)y * m_width + x];
        return RGB((v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF);
    }
    COLORREF At(POINT p) const { return At(p.x, p.y); }

    // Pixels of exactly this colour inside the rectangle.
    int Count(const RECT& r, COLORREF cr) const
    {
        int n = 0;
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x)
                n += At(x, y) == cr;
        return n;
    }
    // Pixels of any other colour inside the rectangle.
    int CountOther(const RECT& r, COLORREF cr) const
    {
        return (r.right - r.left) * (r.bottom - r.top) - Count(r, cr);
    }
    // The smallest rectangle holding every pixel of this colour (empty: none).
    RECT Bounds(const RECT& r, COLORREF cr) const
    {
        RECT b = {r.right, r.bottom, r.left, r.top};
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x)
                if (At(x, y) == cr)
                {
                    b.left = std::min<LONG>(b.left, x);
                    b.top = std::min<LONG>(b.top, y);
                    b.right = std::max<LONG>(b.right, x + 1);
                    b.bottom = std::max<LONG>(b.bottom, y + 1);
                }
        if (b.right <= b.left)
            SetRectEmpty(&b);
        return b;
    }

private:
    void Grab(HWND hWnd, int width, int height)
    {
        HDC hDC = GetDC(hWnd);
        Copy(hDC, width, height);
        ReleaseDC(hWnd, hDC);
    }
    void Copy(HDC hSource, int width, int height)
    {
        m_width = width;
        m_height = height;
        m_bits.assign((size_t)width * height, 0);
        BITMAPINFO bi = {};
        bi.bmiHeader.biSize = sizeof(bi.bmiHeader);
        bi.bmiHeader.biWidth = width;
        bi.bmiHeader.biHeight = -height;
        bi.bmiHeader.biPlanes = 1;
        bi.bmiHeader.biBitCount = 32;
        bi.bmiHeader.biCompression = BI_RGB;
        void* bits = nullptr;
        HBITMAP dib = CreateDIBSection(hSource, &bi, DIB_RGB_COLORS, &bits, NULL, 0);
        if (dib == NULL)
            return;
        HDC hMem = CreateCompatibleDC(hSource);
        HGDIOBJ old = SelectObject(hMem, dib);
        BitBlt(hMem, 0, 0, width, height, hSource, 0, 0, SRCCOPY);
        GdiFlush();
        memcpy(m_bits.data(), bits, m_bits.size() * 4);
        SelectObject(hMem, old);
        DeleteDC(hMem);
        DeleteObject(dib);
    }
    int m_width = 0;
    int m_height = 0;
    std::vector<DWORD> m_bits;
};

// A memory DC with a 32-bit bitmap, for calling a DrawItem directly.
class MemoryCanvas
{
public:
    MemoryCanvas(int width, int height) : m_width(width), m_height(height)
    {
        HDC screen = GetDC(NULL);
        m_hDC = CreateCompatibleDC(screen);
        m_hBitmap = CreateCompatibleBitmap(screen, width, height);
        ReleaseDC(NULL, screen);
        m_hOld = SelectObject(m_hDC, m_hBitmap);
        RECT all = {0, 0, width, height};
        FillRect(m_hDC, &all, (HBRUSH)GetStockObject(BLACK_BRUSH));
    }
    ~MemoryCanvas()
    {
        SelectObject(m_hDC, m_hOld);
        DeleteObject(m_hBitmap);
        DeleteDC(m_hDC);
    }
    MemoryCanvas(const MemoryCanvas&) = delete;
    MemoryCanvas& operator=(const MemoryCanvas&) = delete;

    HDC Dc() const { return m_hDC; }
    RECT Rect() const { return RECT{0, 0, m_width, m_height}; }
    Pixels Read() const { return Pixels(m_hDC, m_width, m_height); }

private:
    int m_width;
    int m_height;
    HDC m_hDC;
    HBITMAP m_hBitmap;
    HGDIOBJ m_hOld;
};

}  // namespace textctl
