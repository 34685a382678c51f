// Helpers of the message-box, progress-bar and animated-picture tests, on top
// of the shared window-test support: the program's own skin pack or a test
// pack in its place, pixels as a window drew them, and finding a dialog that
// another thread shows.
#pragma once

#include <windows.h>

#include <string>

#include "core/Base64.h"
#include "core/ProgramConfig.h"
#include "core/QuorvanApp.h"
#include "core/ResourceLoaders.h"
#include "core/ResourceZip.h"
#include "core/SkinPack.h"
#include "framework/StringA.h"
#include "tests/support/TestFiles.h"

namespace boxtest
{

// The program's built skin pack (the pictures the program ships), opened once.
inline CResourceZip* ProgramPack()
{
    static CStringA text;
    static CResourceZip pack;
    static const bool opened = [] {
        text = g_skinArchiveText;
        Base64DecodeInPlace(text);
        LoadSkinPackInto(pack, text, ConfiguredSkinPassword());
        UseSkinPack(&theApp.m_skinPack);  // opening made it current: put the test pack back
        return pack.IsOpen() != FALSE;
    }();
    return opened ? &pack : nullptr;
}

// A zip of the build tree read as the skin pack until the object goes; then
// the shared support's test pack is current again.
class PackInPlace
{
public:
    explicit PackInPlace(CResourceZip* pack) { UseSkinPack(pack); }
    explicit PackInPlace(const char* zipUnixPath)
        : m_bytes(testsupport::ReadBytes(testsupport::WinePath(zipUnixPath), ""))
    {
        if (!m_bytes.empty())
        {
            m_own.Attach(reinterpret_cast<BYTE*>(&m_bytes[0]), (int)m_bytes.size(), TRUE);
            UseSkinPack(&m_own);
        }
    }
    ~PackInPlace() { UseSkinPack(&theApp.m_skinPack); }
    PackInPlace(const PackInPlace&) = delete;
    PackInPlace& operator=(const PackInPlace&) = delete;

    bool Loaded() const { return !m_bytes.empty() && m_own.IsOpen(); }

private:
    std::string m_bytes;
    CResourceZip m_own;
};

// A client pixel as the window drew it (its own surface: windows of other
// test programs in front do not change it).
inline COLORREF PixelAt(HWND hWnd, int x, int y)
{
    HDC hDC = GetDC(hWnd);
    const COLORREF c = GetPixel(hDC, x, y);
    ReleaseDC(hWnd, hDC);
    return c;
}

inline bool Near(COLORREF expected, COLORREF actual, int tolerance = 6)
{
    return abs(GetRValue(expected) - GetRValue(actual)) <= tolerance &&
           abs(GetGValue(expected) - GetGValue(actual)) <= tolerance &&
           abs(GetBValue(expected) - GetBValue(actual)) <= tolerance;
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
    SendMessageTimeoutW(hWnd, WM_GETTEXT, 256, reinterpret_cast<LPARAM>(text), SMTO_BLOCK, 2000, nullptr);
    return text;
}

}  // namespace boxtest
