// An edit control with its own text colour, background and font.
#pragma once

#include <windows.h>

#include "framework/Wnd.h"

class CAdvancedEdit : public CWnd
{
public:
    // m_crTextBk's value meaning "no text background box".
    enum { TransparentTextBk = 1 };

    CAdvancedEdit();
    virtual ~CAdvancedEdit();

    BOOL Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID);

    virtual void SetFontPoint(int nPointSize, LPCWSTR lpszFaceName, BOOL bRedraw = TRUE);
    virtual void SetFontCopy(HFONT hFont, BOOL bRedraw = TRUE);
    virtual void SetFontPointIndirect(const LOGFONTW* lpLogFont, BOOL bRedraw = TRUE);
    virtual void SetFontIndirect(const LOGFONTW* lpLogFont, BOOL bRedraw = TRUE);
    virtual BOOL SetTextColor(COLORREF crText);
    virtual BOOL SetBkColor(COLORREF crBk);

    virtual HBRUSH CtlColor(HDC hDC, UINT nCtlColor) override;

    HFONT GetOwnFont() const { return m_hFont; }

    COLORREF m_crBkBrush;
    COLORREF m_crTextBk;
    COLORREF m_crText;

protected:
    void UseFont(HFONT hNew, BOOL bRedraw);

    HBRUSH m_hBrush;
    HFONT m_hFont;
};
