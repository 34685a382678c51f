// A static text with its own text colour, background and font; transparent
// over a picture when m_bOpaque is cleared.
#pragma once

#include <windows.h>

#include "framework/Controls.h"
#include "framework/Gdi.h"

class CColorText_Static : public CStatic
{
public:
    CColorText_Static();
    virtual ~CColorText_Static();

    // Tenths of a point.
    virtual void SetFontPoint(int nPointSize, LPCWSTR lpszFaceName, BOOL bRedraw = TRUE);
    // A font of the same face, style and size as pFont.
    virtual void SetFontCopy(CFont* pFont, BOOL bRedraw = TRUE);
    // lfHeight in tenths of a point.
    virtual void SetFontPointIndirect(const LOGFONTW* lpLogFont, BOOL bRedraw = TRUE);
    virtual void SetFontIndirect(const LOGFONTW* lpLogFont, BOOL bRedraw = TRUE);

    // Also makes the text opaque again.
    void SetBkColor(COLORREF crBk);

    virtual HBRUSH CtlColor(CDC* pDC, UINT nCtlColor) override;

    CFont* GetOwnFont() const { return m_pFont; }

    BOOL m_bOpaque;
    COLORREF m_crText;
    COLORREF m_crBk;
    COLORREF m_crDisabledBk;

protected:
    void UseFont(CFont* pNew, BOOL bRedraw);
    void RebuildBrushes();

    CBrush m_brBk;
    CBrush m_brDisabledBk;
    CFont* m_pFont;
};
