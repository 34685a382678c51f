// A push button drawn as a flat colour that changes on hover, with its text
// centred in the colour of the state.
#pragma once

#include <windows.h>

#include "framework/Controls.h"
#include "framework/Gdi.h"
#include "ui/FlatBrush.h"

class CColorButton : public CButton
{
public:
    CColorButton();
    virtual ~CColorButton();

    void SetColors(COLORREF crText, COLORREF crBk, COLORREF crHoverText, COLORREF crHoverBk);
    void SetDisabledColors(COLORREF crText, COLORREF crBk);

    // Whole points; bold is weight 700.
    virtual void SetFontPoint(int nPoints, LPCWSTR lpszFaceName, BOOL bBold = FALSE, BOOL bItalic = FALSE);
    // A LOGFONT height (negative: character height in pixels).
    virtual void SetFontHeight(int nHeight, LPCWSTR lpszFaceName, BOOL bBold = FALSE, BOOL bItalic = FALSE);

    virtual void PreSubclassWindow() override;
    virtual void DrawItem(LPDRAWITEMSTRUCT lpDrawItemStruct) override;

    CFont* GetOwnFont() const { return m_pFont; }
    BOOL IsHovering() const { return m_bHover; }

    COLORREF m_crText;
    COLORREF m_crBk;
    COLORREF m_crHoverText;
    COLORREF m_crHoverBk;
    COLORREF m_crDisabledText;
    COLORREF m_crDisabledBk;
    BOOL m_bHoverEnabled;

protected:
    virtual void OnMouseMove(UINT nFlags, CPoint point) override;
    virtual void OnMouseLeave() override;

    CFlatBrush m_brBk;
    CFlatBrush m_brHoverBk;
    CFlatBrush m_brDisabledBk;
    CFont* m_pFont;
    BOOL m_bHover;
};
