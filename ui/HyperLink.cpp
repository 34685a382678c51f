#include "ui/HyperLink.h"

#include <commctrl.h>
#include <shellapi.h>
#include <wchar.h>

#include <vector>

#include "core/Literal.h"
#include "core/Platform.h"
#include "core/QuorvanApp.h"
#include "core/ShellHelpers.h"
#include "ui/ControlFonts.h"

namespace
{
bool IsWebAddress(const CString& link)
{
    const wchar_t* http = LW(L"http://");
    const wchar_t* https = LW(L"https://");
    return _wcsnicmp(link, http, wcslen(http)) == 0 || _wcsnicmp(link, https, wcslen(https)) == 0;
}

// A quote would end the quoted argument early and a line break would start
// another command: such a link could pass options or commands of its own.
bool BreaksQuoting(const CString& link)
{
    return wcspbrk(link, L"\"\r\n") != NULL;
}

CString Quoted(const CString& text)
{
    CString quoted = L"\"";
    quoted += text;
    quoted += L"\"";
    return quoted;
}
}  // namespace

CHyperLink::CHyperLink()
    : m_crLink(RGB(0x00, 0x00, 0xEE)),
      m_crHover(RGB(0xFF, 0x00, 0x00)),
      m_nOpenMode(0),
      m_bOpaque(TRUE),
      m_crBk(::GetSysColor(COLOR_BTNFACE)),
      m_crDisabledBk(RGB(0xC8, 0xC8, 0xC8)),
      m_bHover(FALSE),
      m_hFont(NULL),
      m_hLinkCursor(::LoadCursorW(NULL, IDC_HAND)),
      m_hToolTip(NULL),
      m_hBkBrush(NULL),
      m_hDisabledBkBrush(NULL)
{
    RebuildBrushes();
}

CHyperLink::~CHyperLink()
{
    if (m_hWnd != NULL)
        DestroyWindow();
    if (m_hToolTip != NULL && ::IsWindow(m_hToolTip))
        ::DestroyWindow(m_hToolTip);
    ReplaceOwnFont(m_hFont, NULL);
    ::DeleteObject(m_hBkBrush);
    ::DeleteObject(m_hDisabledBkBrush);
}

void CHyperLink::RebuildBrushes()
{
    if (m_hBkBrush != NULL)
        ::DeleteObject(m_hBkBrush);
    if (m_hDisabledBkBrush != NULL)
        ::DeleteObject(m_hDisabledBkBrush);
    m_hBkBrush = ::CreateSolidBrush(m_crBk);
    m_hDisabledBkBrush = ::CreateSolidBrush(m_crDisabledBk);
}

BOOL CHyperLink::Create(LPCWSTR lpszText, DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID)
{
    if (!CWnd::Create(L"STATIC", lpszText, dwStyle, rect, pParentWnd, nID))
        return FALSE;
    m_hToolTip = ::CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, NULL, WS_POPUP | TTS_ALWAYSTIP, CW_USEDEFAULT,
                                   CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, m_hWnd, NULL,
                                   ::GetModuleHandleW(NULL), NULL);
    if (m_hToolTip != NULL)
    {
        TOOLINFOW ti = {};
        ti.cbSize = sizeof(ti);
        ti.hwnd = m_hWnd;
        ti.uId = ToolId;
        ::GetClientRect(m_hWnd, &ti.rect);
        const CString& text = m_strTipText.IsEmpty() ? m_strLink : m_strTipText;
        ti.lpszText = const_cast<LPWSTR>((LPCWSTR)text);
        ::SendMessageW(m_hToolTip, TTM_ADDTOOLW, 0, (LPARAM)&ti);
    }
    return TRUE;
}

void CHyperLink::UpdateToolText()
{
    if (m_hToolTip == NULL || m_hWnd == NULL)
        return;
    TOOLINFOW ti = {};
    ti.cbSize = sizeof(ti);
    ti.hwnd = m_hWnd;
    ti.uId = ToolId;
    const CString& text = m_strTipText.IsEmpty() ? m_strLink : m_strTipText;
    ti.lpszText = const_cast<LPWSTR>((LPCWSTR)text);
    ::SendMessageW(m_hToolTip, TTM_UPDATETIPTEXTW, 0, (LPARAM)&ti);
}

void CHyperLink::SetLink(LPCWSTR lpszTipText, LPCWSTR lpszLink, int nOpenMode)
{
    m_strTipText = lpszTipText != NULL ? lpszTipText : L"";
    m_strLink = lpszLink != NULL ? lpszLink : L"";
    m_nOpenMode = nOpenMode;
    UpdateToolText();
}

void CHyperLink::SetBkColor(COLORREF crBk)
{
    m_crBk = crBk;
    m_bOpaque = TRUE;
    RebuildBrushes();
    Redraw();
}

void CHyperLink::InvalidateParentUnder()
{
    if (m_hWnd == NULL || m_bOpaque)
        return;
    HWND hParent = ::GetParent(m_hWnd);
    if (hParent == NULL)
        return;
    RECT rect;
    ::GetWindowRect(m_hWnd, &rect);
    ::MapWindowPoints(NULL, hParent, (LPPOINT)&rect, 2);
    ::InvalidateRect(hParent, &rect, TRUE);
}

void CHyperLink::Redraw()
{
    if (m_hWnd == NULL)
        return;
    InvalidateParentUnder();
    Invalidate();
}

void CHyperLink::SetFontPoint(int nPointSize, LPCWSTR lpszFaceName, BOOL bRedraw)
{
    ReplaceOwnFont(m_hFont, CreatePointFontHandle(nPointSize, lpszFaceName));
    if (bRedraw)
        Redraw();
}

void CHyperLink::SetFontCopy(HFONT hFont, BOOL bRedraw)
{
    LOGFONTW lf = {};
    bool readable = hFont != NULL && ::GetObjectW(hFont, sizeof(lf), &lf) != 0;
    SetFontPointIndirect(readable ? &lf : NULL, bRedraw);
}

void CHyperLink::SetFontPointIndirect(const LOGFONTW* lpLogFont, BOOL)
{
    ReplaceOwnFont(m_hFont, CreatePointFontIndirectHandle(lpLogFont));
}

void CHyperLink::SetFontIndirect(const LOGFONTW* lpLogFont, BOOL bRedraw)
{
    ReplaceOwnFont(m_hFont, CreateFontIndirectHandle(lpLogFont));
    if (bRedraw)
        Redraw();
}

void CHyperLink::PreSubclassWindow()
{
    CWnd::PreSubclassWindow();
    // Without it the static lets clicks through to the parent.
    ModifyStyle(0, SS_NOTIFY);
}

BOOL CHyperLink::DestroyWindow()
{
    if (m_hWnd != NULL)
        KillTimer(HoverTimerId);
    return CWnd::DestroyWindow();
}

BOOL CHyperLink::PreTranslateMessage(MSG* pMsg)
{
    if (m_hToolTip != NULL && pMsg != NULL && pMsg->message >= WM_MOUSEFIRST && pMsg->message <= WM_MOUSELAST)
        ::SendMessageW(m_hToolTip, TTM_RELAYEVENT, 0, (LPARAM)pMsg);
    return CWnd::PreTranslateMessage(pMsg);
}

LRESULT CHyperLink::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    // The static paints only the new text: a shorter one would leave the
    // end of the old one on the parent.
    if (message == WM_SETTEXT)
        InvalidateParentUnder();
    return CWnd::DefWindowProc(message, wParam, lParam);
}

HBRUSH CHyperLink::CtlColor(HDC hDC, UINT)
{
    ::SetTextColor(hDC, m_bHover ? m_crHover : m_crLink);
    if (m_hFont != NULL)
        ::SelectObject(hDC, m_hFont);
    ::SetBkMode(hDC, TRANSPARENT);
    if (!m_bOpaque)
        return (HBRUSH)::GetStockObject(NULL_BRUSH);
    return IsWindowEnabled() ? m_hBkBrush : m_hDisabledBkBrush;
}

BOOL CHyperLink::OnSetCursor(CWnd*, UINT, UINT)
{
    if (m_hLinkCursor != NULL)
        ::SetCursor(m_hLinkCursor);
    return TRUE;
}

void CHyperLink::OnMouseMove(UINT nFlags, CPoint point)
{
    if (!m_bHover)
    {
        TRACKMOUSEEVENT tme = {};
        tme.cbSize = sizeof(tme);
        tme.dwFlags = TME_LEAVE;
        tme.hwndTrack = m_hWnd;
        if (::TrackMouseEvent(&tme))
        {
            m_bHover = TRUE;
            Redraw();
        }
    }
    CWnd::OnMouseMove(nFlags, point);
}

void CHyperLink::OnMouseLeave()
{
    m_bHover = FALSE;
    Redraw();
    CWnd::OnMouseLeave();
}

BOOL CHyperLink::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult)
{
    // The click is the link's own: the parent's handler of the same id never sees it.
    if (message == WM_COMMAND && HIWORD(wParam) == STN_CLICKED)
    {
        m_bHover = FALSE;
        if (!m_strLink.IsEmpty())
            OpenLink(m_strLink);
        *pResult = 0;
        return TRUE;
    }
    return CWnd::OnChildNotify(message, wParam, lParam, pResult);
}

HINSTANCE CHyperLink::OpenLink(LPCWSTR lpszLink)
{
    CString link = lpszLink != NULL ? lpszLink : L"";
    IPlatform& platform = Platform();
    HINSTANCE result;
    if (m_nOpenMode == 0)
    {
        if (link.IsEmpty() || BreaksQuoting(link))
        {
            theApp.m_log.Log(1, LW(L"CHyperLink: folder path refused (quote or line break): %s"), (LPCWSTR)link);
            return (HINSTANCE)SE_ERR_ACCESSDENIED;
        }
        result = platform.ShellExecuteW(NULL, NULL, LW(L"explorer.exe"), Quoted(link), NULL, SW_SHOW);
    }
    else
    {
        // Links come from the downloaded catalogue: only web pages are opened.
        if (!IsWebAddress(link))
        {
            theApp.m_log.Log(1, LW(L"CHyperLink: not a web address, refused: %s"), (LPCWSTR)link);
            return (HINSTANCE)SE_ERR_ACCESSDENIED;
        }
        result = platform.ShellExecuteW(NULL, LW(L"open"), link, NULL, NULL, SW_SHOW);
    }
    if ((INT_PTR)result > 32 || !IsWebAddress(link))
        return result;

    // The shell could not: start the program registered for web pages.
    CString pageType;
    if (ReadClassesRootDefault(LW(L".htm"), pageType) != ERROR_SUCCESS || pageType.IsEmpty())
        return result;
    CString command;
    if (ReadClassesRootDefault(pageType + LW(L"\\shell\\open\\command"), command) != ERROR_SUCCESS ||
        command.IsEmpty())
        return result;
    if (BreaksQuoting(link))
    {
        theApp.m_log.Log(1, LW(L"CHyperLink: link not passed to the browser (quote or line break): %s"),
                         (LPCWSTR)link);
        return result;
    }
    int cut = command.Find(LW(L"\"%1\""));
    if (cut < 0)
        cut = command.Find(LW(L"%1"));
    if (cut >= 0)
        command = command.Left(cut);
    command.TrimRight();
    command += L" ";
    command += Quoted(link);

    int bytes = ::WideCharToMultiByte(CP_ACP, 0, command, -1, NULL, 0, NULL, NULL);
    if (bytes <= 0)
        return result;
    std::vector<char> ansi((size_t)bytes);
    ::WideCharToMultiByte(CP_ACP, 0, command, -1, ansi.data(), bytes, NULL, NULL);
    return (HINSTANCE)(INT_PTR)platform.WinExec(ansi.data(), SW_SHOW);
}
