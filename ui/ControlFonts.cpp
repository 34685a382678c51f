#include "ui/ControlFonts.h"

#include <stdlib.h>

namespace
{
void CopyFaceName(LOGFONTW& lf, LPCWSTR lpszFaceName)
{
    // An over-long face is cut to the structure's 31 characters, as the system does.
    lf.lfFaceName[0] = L'\0';
    if (lpszFaceName != NULL)
        lstrcpynW(lf.lfFaceName, lpszFaceName, LF_FACESIZE);
}
}  // namespace

HFONT CreatePointFontHandle(int nPointSize, LPCWSTR lpszFaceName)
{
    LOGFONTW lf = {};
    lf.lfCharSet = DEFAULT_CHARSET;
    lf.lfHeight = nPointSize;
    CopyFaceName(lf, lpszFaceName);
    return CreatePointFontIndirectHandle(&lf);
}

HFONT CreatePointFontIndirectHandle(const LOGFONTW* lpLogFont)
{
    if (lpLogFont == NULL)
        return NULL;
    LOGFONTW lf = *lpLogFont;
    HDC hDC = ::GetDC(NULL);
    int dpi = hDC != NULL ? ::GetDeviceCaps(hDC, LOGPIXELSY) : 96;
    if (hDC != NULL)
        ::ReleaseDC(NULL, hDC);
    lf.lfHeight = -abs(MulDiv(dpi, lf.lfHeight, 720));
    return ::CreateFontIndirectW(&lf);
}

HFONT CreateFontIndirectHandle(const LOGFONTW* lpLogFont)
{
    return lpLogFont != NULL ? ::CreateFontIndirectW(lpLogFont) : NULL;
}

HFONT CreateStyledPointFont(int nPoints, LPCWSTR lpszFaceName, BOOL bBold, BOOL bItalic)
{
    HFONT hBase = CreatePointFontHandle(nPoints * 10, lpszFaceName);
    if (hBase == NULL)
        return NULL;
    LOGFONTW lf = {};
    int got = ::GetObjectW(hBase, sizeof(lf), &lf);
    ::DeleteObject(hBase);
    if (got == 0)
        return NULL;
    if (bBold)
        lf.lfWeight = FW_BOLD;
    if (bItalic)
        lf.lfItalic = TRUE;
    return ::CreateFontIndirectW(&lf);
}

HFONT CreateStyledHeightFont(int nHeight, LPCWSTR lpszFaceName, BOOL bBold, BOOL bItalic)
{
    LOGFONTW lf = {};
    lf.lfHeight = nHeight;
    lf.lfWeight = bBold ? FW_BOLD : 0;
    lf.lfItalic = bItalic ? TRUE : FALSE;
    CopyFaceName(lf, lpszFaceName);
    return ::CreateFontIndirectW(&lf);
}

void ReplaceOwnFont(HFONT& hOwn, HFONT hNew)
{
    if (hOwn == hNew)
        return;
    if (hOwn != NULL)
        ::DeleteObject(hOwn);
    hOwn = hNew;
}
