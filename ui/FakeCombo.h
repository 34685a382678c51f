// A push button drawn like a closed combo box: a frame, a flat fill, a
// left-aligned text and a picture at its right end. Hover is found by polling
// the cursor, so the frame drops even when no WM_MOUSELEAVE arrives.
#pragma once

#include <windows.h>

#include <memory>

#include "framework/Controls.h"
#include "framework/Gdi.h"
#include "ui/FlatButtonColors.h"

class CFakeCombo : public CButton, private CFlatButtonColors
{
public:
    CFakeCombo();
    virtual ~CFakeCombo();

    void SetColors(COLORREF crText, COLORREF crBk, COLORREF crHoverText, COLORREF crHoverBk);
    using CFlatButtonColors::SetDisabledColors;
    void SetBorderColor(COLORREF cr);
    void SetHoverBorderColor(COLORREF cr);

    virtual void SetFontPoint(int nPoints, LPCWSTR lpszFaceName, BOOL bBold = FALSE, BOOL bItalic = FALSE);
    virtual void SetFontHeight(int nHeight, LPCWSTR lpszFaceName, BOOL bBold = FALSE, BOOL bItalic = FALSE);

    virtual void PreSubclassWindow() override;
    virtual void DrawItem(LPDRAWITEMSTRUCT lpDrawItemStruct) override;

    CFont* GetOwnFont() const { return m_pFont; }
    BOOL IsHovering() const { return m_bHover; }

    enum { HoverTimerId = 100, HoverPollMs = 100 };

    using CFlatButtonColors::m_crText;
    using CFlatButtonColors::m_crBk;
    using CFlatButtonColors::m_crHoverText;
    using CFlatButtonColors::m_crHoverBk;
    using CFlatButtonColors::m_crDisabledText;
    using CFlatButtonColors::m_crDisabledBk;
    COLORREF m_crBorder;
    COLORREF m_crHoverBorder;
    using CFlatButtonColors::m_bHoverEnabled;
    // The right-end picture. The page that assigns it keeps it and deletes it
    // after the control (one picture may serve several selectors).
    Gdiplus::Image* m_pImage;

protected:
    virtual void OnMouseMove(UINT nFlags, CPoint point) override;
    virtual void OnTimer(UINT_PTR nIDEvent) override;

    using CFlatButtonColors::m_brBk;
    using CFlatButtonColors::m_brHoverBk;
    using CFlatButtonColors::m_brDisabledBk;
    std::unique_ptr<CFlatBrush> m_pBorderBrush;
    std::unique_ptr<CFlatBrush> m_pHoverBorderBrush;
    CFont* m_pFont;
    BOOL m_bHover;
};
