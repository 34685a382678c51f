// An edit control with its own text colour, background and font.
#pragma once

#include <windows.h>

#include "framework/Controls.h"
#include "framework/Gdi.h"

class CAdvancedEdit : public CEdit
{
public:
    // m_crTextBk's value meaning "no text background box".
    enum { TransparentTextBk = 1 };

    CAdvancedEdit();
    virtual ~CAdvancedEdit();

    // As the statics' setters; each also hands the font to the edit.
    virtual void SetFontPoint(int nPointSize, LPCWSTR lpszFaceName, BOOL bRedraw = TRUE);
    virtual void SetFontCopy(CFont* pFont, BOOL bRedraw = TRUE);
    virtual void SetFontPointIndirect(const LOGFONTW* lpLogFont, BOOL bRedraw = TRUE);
    virtual void SetFontIndirect(const LOGFONTW* lpLogFont, BOOL bRedraw = TRUE);
    // Each stores the colour and redraws at once.
    virtual BOOL SetTextColor(COLORREF crText);
    virtual BOOL SetBkColor(COLORREF crBk);

    virtual HBRUSH CtlColor(CDC* pDC, UINT nCtlColor) override;

    CFont* GetOwnFont() const { return m_pFont; }

    COLORREF m_crBkBrush;
    COLORREF m_crTextBk;
    COLORREF m_crText;

protected:
    void UseFont(CFont* pNew, BOOL bRedraw);

    CBrush m_brBk;
    CFont* m_pFont;
};
