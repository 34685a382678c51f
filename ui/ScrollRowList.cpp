/*
 * Holds what the row lists share outside their template: the window class, pictures decoded on
 * demand, and text and font helpers. A list keeps a ListPicture made from a name, and its drawing
 * code passes get() to DrawListPicture, which accepts null.
 */
#include "ui/ScrollRowList.h"

#include <objidl.h>
#include <gdiplus.h>

#include "core/Literal.h"
#include "core/SkinPack.h"
#include "framework/Trace.h"
#include "framework/WinApp.h"

LPCWSTR ScrollRowListClass()
{
    // Runs once per process and the outcome is kept: after a failure every later call returns
    // NULL, and CreateList then returns FALSE.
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

ListPicture::ListPicture(ListPicture&& other) noexcept
    : m_strName(other.m_strName), m_pImage(other.m_pImage), m_bTried(other.m_bTried)
{
    // The source gives up the image so that only one object deletes it.
    other.m_pImage = NULL;
    other.m_bTried = false;
}

ListPicture& ListPicture::operator=(ListPicture&& other) noexcept
{
    // Without this test a self-move would delete the image and then keep the dangling pointer.
    if (this != &other)
    {
        delete m_pImage;
        m_strName = other.m_strName;
        m_pImage = other.m_pImage;
        m_bTried = other.m_bTried;
        other.m_pImage = NULL;
        other.m_bTried = false;
    }
    return *this;
}

ListPicture::~ListPicture()
{
    delete m_pImage;
}

Gdiplus::Image* ListPicture::get() const
{
    if (!m_bTried && !m_strName.IsEmpty())
    {
        // Set before the load, so a picture that is missing is looked up once and not at every
        // paint.
        m_bTried = true;
        m_pImage = LoadSkinImage(m_strName);
    }
    return m_pImage;
}

ListPicture LoadListPicture(LPCWSTR name)
{
    return ListPicture(CString(name));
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
    // If the font was never created, the text is drawn in the DC's current font and there is
    // nothing to put back.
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
    // Cuts the name to fit and keeps the terminating null within LF_FACESIZE characters.
    lstrcpynW(lf.lfFaceName, LW(L"Microsoft YaHei"), LF_FACESIZE);
    font.CreateFontIndirect(&lf);
}
