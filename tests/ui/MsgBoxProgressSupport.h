// Helpers of the message-box, progress-bar and animated-picture tests: GDI+
// and the skin pack for the whole program, pixels and PNGs of a window, and
// real mouse input.
#pragma once

#include <windows.h>
#include <objidl.h>
#include <gdiplus.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/Base64.h"
#include "core/ProgramConfig.h"
#include "core/ResourceLoaders.h"
#include "core/ResourceZip.h"
#include "core/SkinPack.h"
#include "framework/String.h"
#include "framework/StringA.h"
#include "framework/Wnd.h"

namespace uitest
{

// GDI+ and the program's own skin pack, for every test of the program.
class SkinEnvironment : public testing::Environment
{
public:
    void SetUp() override
    {
        Gdiplus::GdiplusStartupInput input;
        ASSERT_EQ(Gdiplus::Ok, Gdiplus::GdiplusStartup(&m_token, &input, nullptr));
        m_text = g_skinArchiveText;
        Base64DecodeInPlace(m_text);
        LoadSkinPackInto(m_pack, m_text, ConfiguredSkinPassword());
        s_pack = &m_pack;
    }
    // The program's pack, for tests that swap in their own for a while.
    static CResourceZip* Pack() { return s_pack; }
    void TearDown() override
    {
        UseSkinPack(nullptr);
        s_pack = nullptr;
        m_pack.Release();
        Gdiplus::GdiplusShutdown(m_token);
    }

private:
    ULONG_PTR m_token = 0;
    CStringA m_text;
    CResourceZip m_pack;
    static inline CResourceZip* s_pack = nullptr;
};
// Once per test program, whichever of its files include this.
inline testing::Environment* const g_skinEnvironment = testing::AddGlobalTestEnvironment(new SkinEnvironment);

// A top-level framework window that hosts the controls under test: it paints
// itself one flat colour and answers WM_GETFONT with m_hFont.
class TestHost : public CWnd
{
public:
    explicit TestHost(COLORREF background = RGB(255, 0, 255)) : m_background(background) {}
    BOOL Open(int width, int height)
    {
        return CreateEx(0, NULL, L"test host", WS_POPUP | WS_VISIBLE, 40, 40, width, height, NULL, NULL);
    }
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_GETFONT)
            return (LRESULT)m_hFont;
        if (message == WM_ERASEBKGND)
        {
            RECT r;
            ::GetClientRect(m_hWnd, &r);
            HBRUSH brush = CreateSolidBrush(m_background);
            FillRect((HDC)wParam, &r, brush);
            DeleteObject(brush);
            return TRUE;
        }
        return CWnd::WindowProc(message, wParam, lParam);
    }
    HFONT m_hFont = NULL;
    COLORREF m_background;
};

// Runs the thread's messages for ms milliseconds, calling tick after each pass.
template <class Tick>
void PumpFor(DWORD ms, Tick tick)
{
    const DWORD start = GetTickCount();
    MSG msg;
    while (GetTickCount() - start < ms)
    {
        while (PeekMessageW(&msg, NULL, 0, 0, PM_REMOVE))
        {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        tick();
        MsgWaitForMultipleObjects(0, NULL, FALSE, 2, QS_ALLINPUT);
    }
}
inline void PumpFor(DWORD ms)
{
    PumpFor(ms, [] {});
}

// The colour of a client pixel as the window shows it (0x00BBGGRR).
inline COLORREF PixelAt(HWND hWnd, int x, int y)
{
    HDC hDC = GetDC(hWnd);
    COLORREF c = GetPixel(hDC, x, y);
    ReleaseDC(hWnd, hDC);
    return c;
}

inline bool PngEncoder(CLSID* clsid)
{
    UINT count = 0, size = 0;
    Gdiplus::GetImageEncodersSize(&count, &size);
    if (size == 0)
        return false;
    std::vector<BYTE> buffer(size);
    auto* codecs = reinterpret_cast<Gdiplus::ImageCodecInfo*>(buffer.data());
    Gdiplus::GetImageEncoders(count, size, codecs);
    for (UINT i = 0; i < count; ++i)
    {
        if (wcscmp(codecs[i].MimeType, L"image/png") == 0)
        {
            *clsid = codecs[i].Clsid;
            return true;
        }
    }
    return false;
}

// Saves the whole window (frame included) as a PNG for a person to look at.
inline bool SaveWindowPng(HWND hWnd, const std::wstring& path)
{
    RECT r;
    GetWindowRect(hWnd, &r);
    const int w = r.right - r.left, h = r.bottom - r.top;
    HDC hWindow = GetWindowDC(hWnd);
    HDC hMem = CreateCompatibleDC(hWindow);
    HBITMAP hBitmap = CreateCompatibleBitmap(hWindow, w, h);
    HGDIOBJ old = SelectObject(hMem, hBitmap);
    BitBlt(hMem, 0, 0, w, h, hWindow, 0, 0, SRCCOPY);
    SelectObject(hMem, old);
    DeleteDC(hMem);
    ReleaseDC(hWnd, hWindow);
    bool saved = false;
    CLSID png;
    if (PngEncoder(&png))
    {
        Gdiplus::Bitmap bitmap(hBitmap, NULL);
        saved = bitmap.Save(path.c_str(), &png, nullptr) == Gdiplus::Ok;
    }
    DeleteObject(hBitmap);
    return saved;
}

// Where pictures for inspection go: tests/ui-pictures in the build tree.
inline std::wstring PicturePath(const wchar_t* name)
{
    CreateDirectoryW(L"ui-pictures", nullptr);
    return std::wstring(L"ui-pictures\\") + name;
}

// A real left click at a screen point, through the system's input queue.
inline void ClickAt(int x, int y)
{
    const int cx = GetSystemMetrics(SM_CXSCREEN), cy = GetSystemMetrics(SM_CYSCREEN);
    INPUT in[3] = {};
    for (INPUT& i : in)
    {
        i.type = INPUT_MOUSE;
        i.mi.dx = MulDiv(x, 65535, cx - 1);
        i.mi.dy = MulDiv(y, 65535, cy - 1);
    }
    in[0].mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
    in[1].mi.dwFlags = MOUSEEVENTF_LEFTDOWN | MOUSEEVENTF_ABSOLUTE;
    in[2].mi.dwFlags = MOUSEEVENTF_LEFTUP | MOUSEEVENTF_ABSOLUTE;
    SendInput(3, in, sizeof(INPUT));
}

inline BOOL CALLBACK FindVisibleDialog(HWND hWnd, LPARAM out)
{
    wchar_t name[16] = {};
    GetClassNameW(hWnd, name, 16);
    if (wcscmp(name, L"#32770") == 0 && IsWindowVisible(hWnd))
    {
        *reinterpret_cast<HWND*>(out) = hWnd;
        return FALSE;
    }
    return TRUE;
}

// The first visible dialog window of a thread, waiting for it up to timeoutMs.
inline HWND WaitForThreadDialog(DWORD threadId, DWORD timeoutMs = 5000)
{
    const DWORD start = GetTickCount();
    for (;;)
    {
        HWND found = NULL;
        EnumThreadWindows(threadId, FindVisibleDialog, reinterpret_cast<LPARAM>(&found));
        if (found != NULL || GetTickCount() - start > timeoutMs)
            return found;
        Sleep(20);
    }
}

inline std::wstring WindowText(HWND hWnd)
{
    wchar_t text[256] = {};
    SendMessageTimeoutW(hWnd, WM_GETTEXT, 256, reinterpret_cast<LPARAM>(text), SMTO_BLOCK, 2000,
                        nullptr);
    return text;
}

}  // namespace uitest
