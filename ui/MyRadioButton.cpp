#include "ui/MyRadioButton.h"

#include <commctrl.h>

#include "ui/ControlFonts.h"

CMyRadioButton::CMyRadioButton()
    : m_crText(::GetSysColor(COLOR_WINDOWTEXT)),
      m_crBk(::GetSysColor(COLOR_BTNFACE)),
      m_hFont(NULL),
      m_hBkBrush(NULL),
      m_hToolTip(NULL)
{
}

CMyRadioButton::~CMyRadioButton()
{
    if (m_hWnd != NULL)
        DestroyWindow();
    if (m_hToolTip != NULL && ::IsWindow(m_hToolTip))
        ::DestroyWindow(m_hToolTip);
    ReplaceOwnFont(m_hFont, NULL);
    if (m_hBkBrush != NULL)
        ::DeleteObject(m_hBkBrush);
}

BOOL CMyRadioButton::Create(LPCWSTR lpszCaption, DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID)
{
    return CWnd::Create(L"BUTTON", lpszCaption, dwStyle, rect, pParentWnd, nID);
}

void CMyRadioButton::UseFont(HFONT hNew)
{
    if (m_hWnd != NULL)
        SendMessage(WM_SETFONT, (WPARAM)hNew, TRUE);
    ReplaceOwnFont(m_hFont, hNew);
}

void CMyRadioButton::SetFontPoint(int nPoints, LPCWSTR lpszFaceName, BOOL bBold, BOOL bItalic)
{
    UseFont(CreateStyledPointFont(nPoints, lpszFaceName, bBold, bItalic));
}

void CMyRadioButton::SetFontHeight(int nHeight, LPCWSTR lpszFaceName, BOOL bBold, BOOL bItalic)
{
    UseFont(CreateStyledHeightFont(nHeight, lpszFaceName, bBold, bItalic));
}

void CMyRadioButton::SetFontIndirect(const LOGFONTW* lpLogFont)
{
    UseFont(CreateFontIndirectHandle(lpLogFont));
}

BOOL CMyRadioButton::PreTranslateMessage(MSG* pMsg)
{
    if (m_hToolTip == NULL && m_hWnd != NULL)
    {
        m_hToolTip = ::CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, NULL, WS_POPUP | TTS_ALWAYSTIP, CW_USEDEFAULT,
                                       CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, m_hWnd, NULL,
                                       ::GetModuleHandleW(NULL), NULL);
        if (m_hToolTip != NULL)
        {
            ::SendMessageW(m_hToolTip, TTM_ACTIVATE, FALSE, 0);
            ::SendMessageW(m_hToolTip, TTM_SETMAXTIPWIDTH, 0, 400);
        }
    }
    if (m_hToolTip != NULL && pMsg != NULL && pMsg->message >= WM_MOUSEFIRST && pMsg->message <= WM_MOUSELAST)
        ::SendMessageW(m_hToolTip, TTM_RELAYEVENT, 0, (LPARAM)pMsg);
    return CWnd::PreTranslateMessage(pMsg);
}

HBRUSH CMyRadioButton::CtlColor(HDC hDC, UINT)
{
    ::SetBkMode(hDC, TRANSPARENT);
    ::SetTextColor(hDC, m_crText);
    if (m_hBkBrush == NULL)
        m_hBkBrush = ::CreateSolidBrush(m_crBk);
    return m_hBkBrush;
}
