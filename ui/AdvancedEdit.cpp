/*
 * Keeps an edit's colours and font as members and applies them to the window. The font setters
 * each build a new CFont and pass it to UseFont, which hands it to the control before replacing
 * the owned one. The colour setters only store and repaint; CtlColor applies the values when the
 * edit is drawn.
 */
#include "ui/AdvancedEdit.h"

#include "ui/ControlFonts.h"

CAdvancedEdit::CAdvancedEdit()
    : m_crBkBrush(RGB(255, 255, 255)), m_crTextBk(TransparentTextBk), m_crText(RGB(0, 0, 0)), m_pFont(NULL)
{
}

CAdvancedEdit::~CAdvancedEdit()
{
    if (m_hWnd != NULL)
        DestroyWindow();
    // The window goes first, so it no longer holds the font being released.
    ReplaceOwnFont(m_pFont, NULL);
}

void CAdvancedEdit::UseFont(CFont* pNew, BOOL bRedraw)
{
    // The edit lets go of the old font before it is deleted.
    if (m_hWnd != NULL)
        SetFont(pNew != NULL ? (HFONT)*pNew : NULL, bRedraw);
    ReplaceOwnFont(m_pFont, pNew);
}

void CAdvancedEdit::SetFontPoint(int nPointSize, LPCWSTR lpszFaceName, BOOL bRedraw)
{
    UseFont(MakePointFont(nPointSize, lpszFaceName), bRedraw);
}

void CAdvancedEdit::SetFontCopy(CFont* pFont, BOOL bRedraw)
{
    LOGFONTW lf = {};
    // A source font that cannot be read passes NULL on.
    SetFontPointIndirect(GetPointLogFont(pFont, &lf) ? &lf : NULL, bRedraw);
}

void CAdvancedEdit::SetFontPointIndirect(const LOGFONTW* lpLogFont, BOOL bRedraw)
{
    UseFont(MakePointFontIndirect(lpLogFont), bRedraw);
}

void CAdvancedEdit::SetFontIndirect(const LOGFONTW* lpLogFont, BOOL bRedraw)
{
    UseFont(MakeFontIndirect(lpLogFont), bRedraw);
}

BOOL CAdvancedEdit::SetTextColor(COLORREF crText)
{
    m_crText = crText;
    if (m_hWnd != NULL)
        RedrawWindow(NULL, NULL, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
    return TRUE;
}

BOOL CAdvancedEdit::SetBkColor(COLORREF crBk)
{
    m_crBkBrush = crBk;
    if (m_hWnd != NULL)
        RedrawWindow(NULL, NULL, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
    return TRUE;
}

HBRUSH CAdvancedEdit::CtlColor(CDC* pDC, UINT)
{
    // The marker is the value 1, so RGB(1, 0, 0) cannot serve as a text background.
    if (m_crTextBk == TransparentTextBk)
    {
        pDC->SetBkMode(TRANSPARENT);
    }
    else
    {
        pDC->SetBkMode(OPAQUE);
        pDC->SetBkColor(m_crTextBk);
    }
    pDC->SetTextColor(m_crText);
    // The old brush is freed before each rebuild, and the member keeps the returned handle valid
    // while the edit paints.
    m_brBk.DeleteObject();
    m_brBk.CreateSolidBrush(m_crBkBrush);
    return (HBRUSH)m_brBk;
}
