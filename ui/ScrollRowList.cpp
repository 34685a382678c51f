#include "ui/ScrollRowList.h"

#include <objidl.h>
#include <gdiplus.h>

#include "core/Literal.h"
#include "core/SkinPack.h"
#include "framework/Trace.h"
#include "framework/WinApp.h"

LPCWSTR ScrollRowListClass()
{
    static const bool registered = [] {
        WNDCLASSEXW wc = {};
        wc.cbSize = sizeof(wc);
        wc.style = CS_DBLCLKS;
        wc.lpfnWndProc = AfxWndProc;
        wc.hInstance = AfxGetInstanceHandle();
        wc.lpszClassName = LW(L"QvRowList");
        if (::RegisterClassExW(&wc) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS)
            return true;
        AfxTraceLastError(L"RegisterClassExW", wc.lpszClassName);
        return false;
    }();
    return registered ? LW(L"QvRowList") : NULL;
}

void ImageDeleter::operator()(Gdiplus::Image* p) const
{
    delete p;
}

ListPicture LoadListPicture(LPCWSTR name)
{
    return ListPicture(LoadSkinImage(CString(name)));
}

void DrawListPicture(CDC* pDC, Gdiplus::Image* pImage, int x, int y, int cx, int cy)
{
    if (pImage == NULL)
        return;
    Gdiplus::Graphics graphics(pDC->GetSafeHdc());
    graphics.DrawImage(pImage, x, y, cx, cy);
}

namespace
{
void DrawWithFont(CDC* pDC, const CString& text, CFont& font, COLORREF colour, CRect rc, UINT format)
{
    CFont* old = font.GetSafeHandle() != NULL ? pDC->SelectObject(&font) : NULL;
    pDC->SetTextColor(colour);
    // Catalogue texts are shown as they are: no '&' prefix underlines.
    pDC->DrawText(text, &rc, format | DT_NOPREFIX);
    if (old != NULL)
        pDC->SelectObject(old);
}
}  // namespace

void DrawListText(CDC* pDC, const CString& text, CFont& font, COLORREF colour, int x, int y,
                  const CRect& rcRow)
{
    DrawWithFont(pDC, text, font, colour, CRect(x, y, rcRow.right, rcRow.bottom),
                 DT_LEFT | DT_TOP | DT_SINGLELINE);
}

void DrawListTextBox(CDC* pDC, const CString& text, CFont& font, COLORREF colour,
                     const CRect& rcBox)
{
    DrawWithFont(pDC, text, font, colour, rcBox, DT_WORDBREAK | DT_VCENTER);
}

void CreateListFont(CFont& font, int height)
{
    LOGFONTW lf = {};
    lf.lfHeight = height;
    lf.lfWeight = FW_NORMAL;
    lf.lfCharSet = DEFAULT_CHARSET;
    lstrcpynW(lf.lfFaceName, LW(L"Microsoft YaHei"), LF_FACESIZE);
    font.CreateFontIndirect(&lf);
}
