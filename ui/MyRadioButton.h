// A standard radio button with its own font and text colour on a flat background.
#pragma once

#include <windows.h>

#include "framework/CommonControls.h"
#include "framework/Controls.h"
#include "framework/Gdi.h"

class CMyRadioButton : public CButton
{
public:
    CMyRadioButton();
    virtual ~CMyRadioButton();

    // Each also hands the font to the button, redrawing it.
    virtual void SetFontPoint(int nPoints, LPCWSTR lpszFaceName, BOOL bBold = FALSE, BOOL bItalic = FALSE);
    virtual void SetFontHeight(int nHeight, LPCWSTR lpszFaceName, BOOL bBold = FALSE, BOOL bItalic = FALSE);
    void SetFontIndirect(const LOGFONTW* lpLogFont);

    virtual BOOL PreTranslateMessage(MSG* pMsg) override;
    virtual HBRUSH CtlColor(CDC* pDC, UINT nCtlColor) override;

    CFont* GetOwnFont() const { return m_pFont; }

    // Set by the pages right after construction; the background brush is
    // made from m_crBk at the first paint and kept.
    COLORREF m_crText;
    COLORREF m_crBk;
    CToolTipCtrl m_ToolTip;

protected:
    void UseFont(CFont* pNew);

    CFont* m_pFont;
    CBrush m_brBk;
};
