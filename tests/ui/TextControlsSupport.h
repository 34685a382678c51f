// Windows, pixels and pointer motion for the text-control tests: a top-level
// host window of one flat colour at a known place on the Xvfb screen, pixel
// readback of its client area, a PNG of each state in the build tree, and
// real pointer motion through xdotool.
#pragma once

#include <windows.h>
#include <objidl.h>
#include <gdiplus.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "framework/Gdi.h"
#include "framework/Wnd.h"
#include "tests/framework/WindowTestSupport.h"

namespace textctl
{

// GDI+ for the whole test program, as the application starts it.
class GdiplusEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        Gdiplus::GdiplusStartupInput input;
        Gdiplus::GdiplusStartup(&m_token, &input, nullptr);
    }
    void TearDown() override
    {
        if (m_token != 0)
            Gdiplus::GdiplusShutdown(m_token);
    }

private:
    ULONG_PTR m_token = 0;
};

// The page the controls sit on: one flat colour, and a record of the
// commands that reached it.
class HostWindow : public CWnd
{
public:
    COLORREF m_crBack = RGB(0x30, 0xA0, 0x30);
    std::vector<WPARAM> commands;

    BOOL CreateAt(int x, int y, int width, int height)
    {
        return CreateEx(0, NULL, L"host", WS_POPUP | WS_VISIBLE, x, y, width, height, NULL,
                        NULL);
    }
    BOOL OnCommand(WPARAM wParam, LPARAM) override
    {
        commands.push_back(wParam);
        return TRUE;
    }

protected:
    BOOL OnEraseBkgnd(CDC* pDC) override
    {
        CRect rect;
        GetClientRect(&rect);
        pDC->FillSolidRect(&rect, m_crBack);
        return TRUE;
    }
};

// Lets every pending paint and timer of this thread run for a while.
inline void PumpFor(DWORD ms)
{
    DWORD start = GetTickCount();
    PumpUntil([&] { return GetTickCount() - start >= ms; }, ms + 1000);
}

// Paints everything now, children included.
inline void PaintNow(HWND hWnd)
{
    RedrawWindow(hWnd, NULL, NULL, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    PumpFor(50);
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

    // build/tests/ui-pictures/<name>.png, for looking at the states by eye.
    bool SavePng(const std::wstring& name) const
    {
        CreateDirectoryW(L"ui-pictures", NULL);
        Gdiplus::Bitmap bitmap(m_width, m_height, m_width * 4, PixelFormat32bppRGB, (BYTE*)m_bits.data());
        CLSID png;
        if (!PngEncoder(&png))
            return false;
        std::wstring path = L"ui-pictures\\" + name + L".png";
        return bitmap.Save(path.c_str(), &png, NULL) == Gdiplus::Ok;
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
    static bool PngEncoder(CLSID* clsid)
    {
        UINT count = 0, size = 0;
        Gdiplus::GetImageEncodersSize(&count, &size);
        if (size == 0)
            return false;
        std::vector<BYTE> buffer(size);
        auto* codecs = (Gdiplus::ImageCodecInfo*)buffer.data();
        Gdiplus::GetImageEncoders(count, size, codecs);
        for (UINT i = 0; i < count; ++i)
            if (wcscmp(codecs[i].MimeType, L"image/png") == 0)
            {
                *clsid = codecs[i].Clsid;
                return true;
            }
        return false;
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

// Moves the X pointer (a real motion event, as a user's mouse makes) and
// waits until Wine sees it there. xdotool is a host program: Wine starts it
// but cannot wait for it, so the cursor position is the sign it ran.
inline bool MovePointerTo(int x, int y)
{
    std::wstring line = L"/usr/bin/xdotool mousemove " + std::to_wstring(x) + L" " + std::to_wstring(y);
    STARTUPINFOW si = {};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi = {};
    if (!CreateProcessW(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
        return false;
    if (pi.hThread)
        CloseHandle(pi.hThread);
    if (pi.hProcess)
        CloseHandle(pi.hProcess);
    return PumpUntil(
        [&] {
            POINT p;
            return GetCursorPos(&p) && p.x == x && p.y == y;
        },
        5000);
}

// A left click where the pointer is, pressed and released by the X server.
inline bool ClickPointer()
{
    std::wstring line = L"/usr/bin/xdotool click 1";
    STARTUPINFOW si = {};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi = {};
    if (!CreateProcessW(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
        return false;
    if (pi.hThread)
        CloseHandle(pi.hThread);
    if (pi.hProcess)
        CloseHandle(pi.hProcess);
    return true;
}

// A point of a child control in screen coordinates.
inline POINT ScreenPointOf(HWND hWnd, int x, int y)
{
    POINT p = {x, y};
    ClientToScreen(hWnd, &p);
    return p;
}

// A child's rectangle in its parent's client coordinates.
inline RECT RectInParent(HWND hChild)
{
    RECT r;
    GetWindowRect(hChild, &r);
    MapWindowPoints(NULL, GetParent(hChild), (LPPOINT)&r, 2);
    return r;
}

}  // namespace textctl
