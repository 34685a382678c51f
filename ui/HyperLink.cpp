#include "ui/HyperLink.h"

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

// The link as a log shows it: a line break of its own would forge a line.
CString ForLog(const CString& link)
{
    CString shown = link;
    shown.Replace(L'\r', L' ');
    shown.Replace(L'\n', L' ');
    return shown;
}

// One quoted argument. Backslashes before the closing quote are doubled, or
// the last of them would escape the quote (a folder path ending in "\").
CString Quoted(const CString& text)
{
    CString quoted = L"\"";
    quoted += text;
    for (int i = text.GetLength() - 1; i >= 0 && text[i] == L'\\'; --i)
        quoted += L'\\';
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
      m_pFont(NULL),
      m_hLinkCursor(::LoadCursorW(NULL, IDC_HAND))
{
    RebuildBrushes();
}

CHyperLink::~CHyperLink()
{
    // The window goes first: it must not paint with a font that is gone.
    if (m_hWnd != NULL)
        DestroyWindow();
    ReplaceOwnFont(m_pFont, NULL);
}

void CHyperLink::RebuildBrushes()
{
    m_brBk.DeleteObject();
    m_brBk.CreateSolidBrush(m_crBk);
    m_brDisabledBk.DeleteObject();
    m_brDisabledBk.CreateSolidBrush(m_crDisabledBk);
}

BOOL CHyperLink::Create(LPCWSTR lpszText, DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID)
{
    if (!CStatic::Create(lpszText, dwStyle, rect, pParentWnd, nID))
        return FALSE;
    if (m_ToolTip.Create(this))
    {
        CRect client;
        GetClientRect(&client);
        m_ToolTip.AddTool(this, ToolText(), &client, ToolId);
    }
    return TRUE;
}

const CString& CHyperLink::ToolText() const
{
    return m_strTipText.IsEmpty() ? m_strLink : m_strTipText;
}

void CHyperLink::SetLink(LPCWSTR lpszTipText, LPCWSTR lpszLink, int nOpenMode)
{
    m_strTipText = lpszTipText != NULL ? lpszTipText : L"";
    m_strLink = lpszLink != NULL ? lpszLink : L"";
    m_nOpenMode = nOpenMode;
    if (m_hWnd != NULL && m_ToolTip.m_hWnd != NULL)
        m_ToolTip.UpdateTipText(ToolText(), this, ToolId);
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
    ReplaceOwnFont(m_pFont, MakePointFont(nPointSize, lpszFaceName));
    if (bRedraw)
        Redraw();
}

void CHyperLink::SetFontCopy(CFont* pFont, BOOL bRedraw)
{
    LOGFONTW lf = {};
    SetFontPointIndirect(GetPointLogFont(pFont, &lf) ? &lf : NULL, bRedraw);
}

void CHyperLink::SetFontPointIndirect(const LOGFONTW* lpLogFont, BOOL)
{
    ReplaceOwnFont(m_pFont, MakePointFontIndirect(lpLogFont));
}

void CHyperLink::SetFontIndirect(const LOGFONTW* lpLogFont, BOOL bRedraw)
{
    ReplaceOwnFont(m_pFont, MakeFontIndirect(lpLogFont));
    if (bRedraw)
        Redraw();
}

void CHyperLink::PreSubclassWindow()
{
    CStatic::PreSubclassWindow();
    // Without it the static lets clicks through to the parent.
    ModifyStyle(0, SS_NOTIFY);
}

BOOL CHyperLink::DestroyWindow()
{
    if (m_hWnd != NULL)
        KillTimer(HoverTimerId);
    return CStatic::DestroyWindow();
}

BOOL CHyperLink::PreTranslateMessage(MSG* pMsg)
{
    if (m_ToolTip.m_hWnd != NULL && pMsg != NULL)
        m_ToolTip.RelayEvent(pMsg);
    return CStatic::PreTranslateMessage(pMsg);
}

LRESULT CHyperLink::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    // The static paints only the new text: a shorter one would leave the
    // end of the old one on the parent.
    if (message == WM_SETTEXT)
        InvalidateParentUnder();
    return CStatic::DefWindowProc(message, wParam, lParam);
}

HBRUSH CHyperLink::CtlColor(CDC* pDC, UINT)
{
    pDC->SetTextColor(m_bHover ? m_crHover : m_crLink);
    if (m_pFont != NULL)
        pDC->SelectObject(m_pFont);
    pDC->SetBkMode(TRANSPARENT);
    if (!m_bOpaque)
        return (HBRUSH)::GetStockObject(NULL_BRUSH);
    return IsWindowEnabled() ? (HBRUSH)m_brBk : (HBRUSH)m_brDisabledBk;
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
    CStatic::OnMouseMove(nFlags, point);
}

void CHyperLink::OnMouseLeave()
{
    m_bHover = FALSE;
    Redraw();
    CStatic::OnMouseLeave();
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
    return CStatic::OnChildNotify(message, wParam, lParam, pResult);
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
            theApp.m_log.Log(1, LW(L"CHyperLink: folder path refused (quote or line break): %s"),
                             (LPCWSTR)ForLog(link));
            return (HINSTANCE)SE_ERR_ACCESSDENIED;
        }
        result = platform.ShellExecuteW(NULL, NULL, LW(L"explorer.exe"), Quoted(link), NULL, SW_SHOW);
    }
    else
    {
        // Links come from the downloaded catalogue: only web pages are opened.
        if (!IsWebAddress(link))
        {
            theApp.m_log.Log(1, LW(L"CHyperLink: not a web address, refused: %s"), (LPCWSTR)ForLog(link));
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
                         (LPCWSTR)ForLog(link));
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
