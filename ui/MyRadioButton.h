// A standard radio button with its own font and text colour on a flat background.
#pragma once

#include <windows.h>

#include "framework/Wnd.h"

class CMyRadioButton : public CWnd
{
public:
    CMyRadioButton();
    virtual ~CMyRadioButton();

    BOOL Create(LPCWSTR lpszCaption, DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID);

    virtual void SetFontPoint(int nPoints, LPCWSTR lpszFaceName, BOOL bBold = FALSE, BOOL bItalic = FALSE);
    virtual void SetFontHeight(int nHeight, LPCWSTR lpszFaceName, BOOL bBold = FALSE, BOOL bItalic = FALSE);
    void SetFontIndirect(const LOGFONTW* lpLogFont);

    virtual BOOL PreTranslateMessage(MSG* pMsg) override;
    virtual HBRUSH CtlColor(HDC hDC, UINT nCtlColor) override;

    HFONT GetOwnFont() const { return m_hFont; }
    HWND GetToolTipWindow() const { return m_hToolTip; }

    // Set by the pages right after construction; the background brush is
    // made from m_crBk at the first paint and kept.
    COLORREF m_crText;
    COLORREF m_crBk;

protected:
    void UseFont(HFONT hNew);

    HFONT m_hFont;
    HBRUSH m_hBkBrush;
    HWND m_hToolTip;
};
