// A push button drawn as a flat colour that changes on hover, with its text
// centred in the colour of the state.
#pragma once

#include <windows.h>

#include "framework/Controls.h"
#include "framework/Gdi.h"
#include "ui/FlatButtonColors.h"

class CColorButton : public CButton, private CFlatButtonColors
{
public:
    CColorButton();
    virtual ~CColorButton();

    using CFlatButtonColors::SetColors;
    using CFlatButtonColors::SetDisabledColors;

    // Whole points; bold is weight 700.
    virtual void SetFontPoint(int nPoints, LPCWSTR lpszFaceName, BOOL bBold = FALSE, BOOL bItalic = FALSE);
    // A LOGFONT height (negative: character height in pixels).
    virtual void SetFontHeight(int nHeight, LPCWSTR lpszFaceName, BOOL bBold = FALSE, BOOL bItalic = FALSE);

    virtual void PreSubclassWindow() override;
    virtual void DrawItem(LPDRAWITEMSTRUCT lpDrawItemStruct) override;

    CFont* GetOwnFont() const { return m_pFont; }
    BOOL IsHovering() const { return m_bHover; }

    using CFlatButtonColors::m_crText;
    using CFlatButtonColors::m_crBk;
    using CFlatButtonColors::m_crHoverText;
    using CFlatButtonColors::m_crHoverBk;
    using CFlatButtonColors::m_crDisabledText;
    using CFlatButtonColors::m_crDisabledBk;
    using CFlatButtonColors::m_bHoverEnabled;

protected:
    virtual void OnMouseMove(UINT nFlags, CPoint point) override;
    virtual void OnMouseLeave() override;

    using CFlatButtonColors::m_brBk;
    using CFlatButtonColors::m_brHoverBk;
    using CFlatButtonColors::m_brDisabledBk;
    CFont* m_pFont;
    BOOL m_bHover;
};
