/*
 * Gives a radio button its own font, colours and tooltip. The three font setters all go through
 * UseFont, which takes over the new font, and CtlColor supplies the colours when the button is
 * painted.
 */
#include "ui/MyRadioButton.h"

#include "ui/ControlFonts.h"

CMyRadioButton::CMyRadioButton()
    : m_crText(::GetSysColor(COLOR_WINDOWTEXT)), m_crBk(::GetSysColor(COLOR_BTNFACE)), m_pFont(NULL)
{
}

CMyRadioButton::~CMyRadioButton()
{
    // The window goes before the font it may still be using.
    if (m_hWnd != NULL)
        DestroyWindow();
    ReplaceOwnFont(m_pFont, NULL);
}

// Takes ownership of pNew; NULL puts the button back on the system font.
void CMyRadioButton::UseFont(CFont* pNew)
{
    // The button lets go of the old font before it is deleted.
    if (m_hWnd != NULL)
        SetFont(pNew != NULL ? (HFONT)*pNew : NULL, TRUE);
    ReplaceOwnFont(m_pFont, pNew);
}

void CMyRadioButton::SetFontPoint(int nPoints, LPCWSTR lpszFaceName, BOOL bBold, BOOL bItalic)
{
    UseFont(MakeStyledPointFont(nPoints, lpszFaceName, bBold, bItalic));
}

void CMyRadioButton::SetFontHeight(int nHeight, LPCWSTR lpszFaceName, BOOL bBold, BOOL bItalic)
{
    UseFont(MakeStyledHeightFont(nHeight, lpszFaceName, bBold, bItalic));
}

void CMyRadioButton::SetFontIndirect(const LOGFONTW* lpLogFont)
{
    UseFont(MakeFontIndirect(lpLogFont));
}

BOOL CMyRadioButton::PreTranslateMessage(MSG* pMsg)
{
    if (m_ToolTip.m_hWnd == NULL && m_hWnd != NULL && m_ToolTip.Create(this))
    {
        // The tip starts inactive and stays so until someone activates it.
        m_ToolTip.Activate(FALSE);
        m_ToolTip.SetMaxTipWidth(400);
    }
    if (m_ToolTip.m_hWnd != NULL && pMsg != NULL)
        m_ToolTip.RelayEvent(pMsg);
    return CButton::PreTranslateMessage(pMsg);
}

HBRUSH CMyRadioButton::CtlColor(CDC* pDC, UINT)
{
    pDC->SetBkMode(TRANSPARENT);
    pDC->SetTextColor(m_crText);
    // The brush is a member because Windows uses the returned handle after this call ends.
    if (m_brBk.GetSafeHandle() == NULL)
        m_brBk.CreateSolidBrush(m_crBk);
    return (HBRUSH)m_brBk;
}
