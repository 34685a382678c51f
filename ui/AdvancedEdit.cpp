#include "ui/AdvancedEdit.h"

#include "ui/ControlFonts.h"

CAdvancedEdit::CAdvancedEdit()
    : m_crBkBrush(RGB(255, 255, 255)), m_crTextBk(TransparentTextBk), m_crText(RGB(0, 0, 0)), m_hBrush(NULL),
      m_hFont(NULL)
{
}

CAdvancedEdit::~CAdvancedEdit()
{
    if (m_hWnd != NULL)
        DestroyWindow();
    ReplaceOwnFont(m_hFont, NULL);
    if (m_hBrush != NULL)
        ::DeleteObject(m_hBrush);
}

BOOL CAdvancedEdit::Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID)
{
    return CWnd::Create(L"EDIT", NULL, dwStyle, rect, pParentWnd, nID);
}

void CAdvancedEdit::UseFont(HFONT hNew, BOOL bRedraw)
{
    // The edit lets go of the old font before it is deleted.
    if (m_hWnd != NULL)
        SendMessage(WM_SETFONT, (WPARAM)hNew, bRedraw);
    ReplaceOwnFont(m_hFont, hNew);
}

void CAdvancedEdit::SetFontPoint(int nPointSize, LPCWSTR lpszFaceName, BOOL bRedraw)
{
    UseFont(CreatePointFontHandle(nPointSize, lpszFaceName), bRedraw);
}

void CAdvancedEdit::SetFontCopy(HFONT hFont, BOOL bRedraw)
{
    LOGFONTW lf = {};
    bool readable = hFont != NULL && ::GetObjectW(hFont, sizeof(lf), &lf) != 0;
    SetFontPointIndirect(readable ? &lf : NULL, bRedraw);
}

void CAdvancedEdit::SetFontPointIndirect(const LOGFONTW* lpLogFont, BOOL bRedraw)
{
    UseFont(CreatePointFontIndirectHandle(lpLogFont), bRedraw);
}

void CAdvancedEdit::SetFontIndirect(const LOGFONTW* lpLogFont, BOOL bRedraw)
{
    UseFont(CreateFontIndirectHandle(lpLogFont), bRedraw);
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

HBRUSH CAdvancedEdit::CtlColor(HDC hDC, UINT)
{
    if (m_crTextBk == TransparentTextBk)
    {
        ::SetBkMode(hDC, TRANSPARENT);
    }
    else
    {
        ::SetBkMode(hDC, OPAQUE);
        ::SetBkColor(hDC, m_crTextBk);
    }
    ::SetTextColor(hDC, m_crText);
    if (m_hBrush != NULL)
        ::DeleteObject(m_hBrush);
    m_hBrush = ::CreateSolidBrush(m_crBkBrush);
    return m_hBrush;
}
