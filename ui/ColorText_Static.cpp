/*
 * Colours a static control when it is asked for its brush: CtlColor sets the text look on the DC
 * and returns the brush for the area behind it. Background colours are held twice, as COLORREF and
 * as brush, and RebuildBrushes brings the brushes in line. The font setters all end in UseFont,
 * which deletes the previous font.
 */
#include "ui/ColorText_Static.h"

#include "ui/ControlFonts.h"
#include "ui/TextLook.h"

CColorText_Static::CColorText_Static()
    : m_bOpaque(TRUE),
      m_crText(RGB(0, 0, 0)),
      m_crBk(RGB(255, 255, 255)),
      m_crDisabledBk(RGB(0xC8, 0xC8, 0xC8)),
      m_pFont(NULL)
{
    RebuildBrushes();
}

CColorText_Static::~CColorText_Static()
{
    // The window goes first: it must not paint with a font that is gone.
    if (m_hWnd != NULL)
        DestroyWindow();
    ReplaceOwnFont(m_pFont, NULL);
}

void CColorText_Static::RebuildBrushes()
{
    RebuildSolidBrush(m_brBk, m_crBk);
    RebuildSolidBrush(m_brDisabledBk, m_crDisabledBk);
}

void CColorText_Static::UseFont(CFont* pNew, BOOL bRedraw)
{
    ReplaceOwnFont(m_pFont, pNew);
    if (bRedraw && m_hWnd != NULL)
        Invalidate();
}

void CColorText_Static::SetFontPoint(int nPointSize, LPCWSTR lpszFaceName, BOOL bRedraw)
{
    UseFont(MakePointFont(nPointSize, lpszFaceName), bRedraw);
}

void CColorText_Static::SetFontCopy(CFont* pFont, BOOL bRedraw)
{
    LOGFONTW lf = {};
    // The LOGFONT is read and the new font made before UseFont deletes the old one, so pFont may
    // be the control's own font.
    SetFontPointIndirect(GetPointLogFont(pFont, &lf) ? &lf : NULL, bRedraw);
}

void CColorText_Static::SetFontPointIndirect(const LOGFONTW* lpLogFont, BOOL bRedraw)
{
    UseFont(MakePointFontIndirect(lpLogFont), bRedraw);
}

void CColorText_Static::SetFontIndirect(const LOGFONTW* lpLogFont, BOOL bRedraw)
{
    UseFont(MakeFontIndirect(lpLogFont), bRedraw);
}

void CColorText_Static::SetBkColor(COLORREF crBk)
{
    m_crBk = crBk;
    m_bOpaque = TRUE;
    RebuildBrushes();
    if (m_hWnd != NULL)
        Invalidate();
}

HBRUSH CColorText_Static::CtlColor(CDC* pDC, UINT)
{
    SetTextLook(pDC, m_crText, m_pFont);
    if (!m_bOpaque)
    {
        // With no background behind the glyphs and a hollow brush, what was drawn underneath stays
        // visible.
        pDC->SetBkMode(TRANSPARENT);
        return (HBRUSH)::GetStockObject(NULL_BRUSH);
    }
    // The text's own background matches the fill, or each line shows a white box.
    bool enabled = IsWindowEnabled() != FALSE;
    pDC->SetBkColor(enabled ? m_crBk : m_crDisabledBk);
    return enabled ? (HBRUSH)m_brBk : (HBRUSH)m_brDisabledBk;
}
