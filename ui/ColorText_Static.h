// A static text with its own text colour, background and font; transparent
// over a picture when m_bOpaque is cleared.
#pragma once

#include <windows.h>

#include "framework/Wnd.h"

class CColorText_Static : public CWnd
{
public:
    CColorText_Static();
    virtual ~CColorText_Static();

    BOOL Create(LPCWSTR lpszText, DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID = 0xffff);

    // Tenths of a point.
    virtual void SetFontPoint(int nPointSize, LPCWSTR lpszFaceName, BOOL bRedraw = TRUE);
    // A copy of another font (its LOGFONT height read as tenths of a point).
    virtual void SetFontCopy(HFONT hFont, BOOL bRedraw = TRUE);
    // lfHeight in tenths of a point.
    virtual void SetFontPointIndirect(const LOGFONTW* lpLogFont, BOOL bRedraw = TRUE);
    virtual void SetFontIndirect(const LOGFONTW* lpLogFont, BOOL bRedraw = TRUE);

    // Also makes the text opaque again.
    void SetBkColor(COLORREF crBk);

    virtual HBRUSH CtlColor(HDC hDC, UINT nCtlColor) override;

    HFONT GetOwnFont() const { return m_hFont; }

    BOOL m_bOpaque;
    COLORREF m_crText;
    COLORREF m_crBk;
    COLORREF m_crDisabledBk;

protected:
    void RebuildBrushes();

    HBRUSH m_hBkBrush;
    HBRUSH m_hDisabledBkBrush;
    HFONT m_hFont;
};
