#include "ui/ColorText_Static.h"

#include "ui/ControlFonts.h"

CColorText_Static::CColorText_Static()
    : m_bOpaque(TRUE),
      m_crText(RGB(0, 0, 0)),
      m_crBk(RGB(255, 255, 255)),
      m_crDisabledBk(RGB(0xC8, 0xC8, 0xC8)),
      m_hBkBrush(NULL),
      m_hDisabledBkBrush(NULL),
      m_hFont(NULL)
{
    RebuildBrushes();
}

CColorText_Static::~CColorText_Static()
{
    if (m_hWnd != NULL)
        DestroyWindow();
    ReplaceOwnFont(m_hFont, NULL);
    ::DeleteObject(m_hBkBrush);
    ::DeleteObject(m_hDisabledBkBrush);
}

BOOL CColorText_Static::Create(LPCWSTR lpszText, DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID)
{
    return CWnd::Create(L"STATIC", lpszText, dwStyle, rect, pParentWnd, nID);
}

void CColorText_Static::RebuildBrushes()
{
    if (m_hBkBrush != NULL)
        ::DeleteObject(m_hBkBrush);
    if (m_hDisabledBkBrush != NULL)
        ::DeleteObject(m_hDisabledBkBrush);
    m_hBkBrush = ::CreateSolidBrush(m_crBk);
    m_hDisabledBkBrush = ::CreateSolidBrush(m_crDisabledBk);
}

void CColorText_Static::SetFontPoint(int nPointSize, LPCWSTR lpszFaceName, BOOL bRedraw)
{
    ReplaceOwnFont(m_hFont, CreatePointFontHandle(nPointSize, lpszFaceName));
    if (bRedraw && m_hWnd != NULL)
        Invalidate();
}

void CColorText_Static::SetFontCopy(HFONT hFont, BOOL bRedraw)
{
    LOGFONTW lf = {};
    if (hFont == NULL || ::GetObjectW(hFont, sizeof(lf), &lf) == 0)
    {
        SetFontPointIndirect(NULL, bRedraw);
        return;
    }
    SetFontPointIndirect(&lf, bRedraw);
}

void CColorText_Static::SetFontPointIndirect(const LOGFONTW* lpLogFont, BOOL bRedraw)
{
    ReplaceOwnFont(m_hFont, CreatePointFontIndirectHandle(lpLogFont));
    if (bRedraw && m_hWnd != NULL)
        Invalidate();
}

void CColorText_Static::SetFontIndirect(const LOGFONTW* lpLogFont, BOOL bRedraw)
{
    ReplaceOwnFont(m_hFont, CreateFontIndirectHandle(lpLogFont));
    if (bRedraw && m_hWnd != NULL)
        Invalidate();
}

void CColorText_Static::SetBkColor(COLORREF crBk)
{
    m_crBk = crBk;
    m_bOpaque = TRUE;
    RebuildBrushes();
    if (m_hWnd != NULL)
        Invalidate();
}

HBRUSH CColorText_Static::CtlColor(HDC hDC, UINT)
{
    ::SetTextColor(hDC, m_crText);
    if (m_hFont != NULL)
        ::SelectObject(hDC, m_hFont);
    if (!m_bOpaque)
    {
        ::SetBkMode(hDC, TRANSPARENT);
        return (HBRUSH)::GetStockObject(NULL_BRUSH);
    }
    // The text's own background matches the fill, or each line shows a white box.
    bool enabled = IsWindowEnabled() != FALSE;
    ::SetBkColor(hDC, enabled ? m_crBk : m_crDisabledBk);
    return enabled ? m_hBkBrush : m_hDisabledBkBrush;
}
