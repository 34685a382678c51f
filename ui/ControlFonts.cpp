/*
 * Creates heap fonts for controls and swaps them into place. The Make functions return an object
 * the caller owns, or NULL, and ReplaceOwnFont puts it in the control's member while deleting the
 * old one. GetPointLogFont goes the other way, from an existing font back to a description in
 * tenths of a point.
 */
#include "ui/ControlFonts.h"

#include <stdlib.h>

namespace
{
CFont* Keep(CFont* pFont, BOOL made)
{
    if (!made)
    {
        delete pFont;
        return NULL;
    }
    return pFont;
}

int ScreenDpiY()
{
    HDC hDC = ::GetDC(NULL);
    int dpi = hDC != NULL ? ::GetDeviceCaps(hDC, LOGPIXELSY) : 96;
    if (hDC != NULL)
        ::ReleaseDC(NULL, hDC);
    return dpi > 0 ? dpi : 96;
}
}  // namespace

CFont* MakePointFont(int nPointSize, LPCWSTR lpszFaceName)
{
    CFont* pFont = new CFont;
    return Keep(pFont, pFont->CreatePointFont(nPointSize, lpszFaceName));
}

CFont* MakePointFontIndirect(const LOGFONTW* lpLogFont)
{
    CFont* pFont = new CFont;
    return Keep(pFont, pFont->CreatePointFontIndirect(lpLogFont));
}

CFont* MakeFontIndirect(const LOGFONTW* lpLogFont)
{
    CFont* pFont = new CFont;
    return Keep(pFont, lpLogFont != NULL && pFont->CreateFontIndirect(lpLogFont));
}

CFont* MakeStyledPointFont(int nPoints, LPCWSTR lpszFaceName, BOOL bBold, BOOL bItalic)
{
    CFont base;
    LOGFONTW lf = {};
    // Twelve points become 120 tenths; the LOGFONT read back has its height in device units, so
    // MakeFontIndirect can use it unchanged.
    if (!base.CreatePointFont(nPoints * 10, lpszFaceName) || base.GetLogFont(&lf) == 0)
        return NULL;
    if (bBold)
        lf.lfWeight = FW_BOLD;
    if (bItalic)
        lf.lfItalic = TRUE;
    return MakeFontIndirect(&lf);
}

CFont* MakeStyledHeightFont(int nHeight, LPCWSTR lpszFaceName, BOOL bBold, BOOL bItalic)
{
    LOGFONTW lf = {};
    lf.lfHeight = nHeight;
    lf.lfWeight = bBold ? FW_BOLD : 0;
    lf.lfItalic = bItalic ? TRUE : FALSE;
    if (lpszFaceName != NULL)
        lstrcpynW(lf.lfFaceName, lpszFaceName, LF_FACESIZE);
    return MakeFontIndirect(&lf);
}

BOOL GetPointLogFont(CFont* pFont, LOGFONTW* pLogFont)
{
    if (pFont == NULL || pFont->GetSafeHandle() == NULL || pLogFont == NULL || pFont->GetLogFont(pLogFont) == 0)
        return FALSE;
    // At 96 dpi a height of -16 gives 16 * 720 / 96 = 120, that is 12 points.
    pLogFont->lfHeight = MulDiv(abs(pLogFont->lfHeight), 720, ScreenDpiY());
    return TRUE;
}

void ReplaceOwnFont(CFont*& pOwn, CFont* pNew)
{
    // Without this check the font would be deleted and pOwn left pointing at it.
    if (pOwn == pNew)
        return;
    delete pOwn;
    pOwn = pNew;
}
