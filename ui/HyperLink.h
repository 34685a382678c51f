// A link text: link colour, hover colour, hand cursor and a tooltip; a click
// opens the link. Transparent links (m_bOpaque cleared) over pictures have
// the parent repaint under them whenever they change.
#pragma once

#include <windows.h>

#include "framework/Wnd.h"

class CHyperLink : public CWnd
{
public:
    CHyperLink();
    virtual ~CHyperLink();

    // nOpenMode 0: the link is a folder, shown by the file manager; any other
    // mode: a web address for the browser.
    void SetLink(LPCWSTR lpszTipText, LPCWSTR lpszLink, int nOpenMode);
    void SetBkColor(COLORREF crBk);

    // Opens lpszLink as the open mode says; the shell's result (above 32 on
    // success), or SE_ERR_ACCESSDENIED for a link that is refused.
    HINSTANCE OpenLink(LPCWSTR lpszLink);

    virtual void PreSubclassWindow() override;
    virtual BOOL DestroyWindow() override;
    virtual BOOL PreTranslateMessage(MSG* pMsg) override;
    virtual LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    virtual BOOL Create(LPCWSTR lpszText, DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID = 0xffff);

    virtual void SetFontPoint(int nPointSize, LPCWSTR lpszFaceName, BOOL bRedraw = TRUE);
    virtual void SetFontCopy(HFONT hFont, BOOL bRedraw = TRUE);
    // Never redraws.
    virtual void SetFontPointIndirect(const LOGFONTW* lpLogFont, BOOL bRedraw = TRUE);
    virtual void SetFontIndirect(const LOGFONTW* lpLogFont, BOOL bRedraw = TRUE);

    virtual HBRUSH CtlColor(HDC hDC, UINT nCtlColor) override;

    HFONT GetOwnFont() const { return m_hFont; }
    BOOL IsHovering() const { return m_bHover; }
    HWND GetToolTipWindow() const { return m_hToolTip; }

    enum { HoverTimerId = 100, ToolId = 1 };

    COLORREF m_crLink;
    COLORREF m_crHover;
    CString m_strLink;
    CString m_strTipText;
    int m_nOpenMode;
    BOOL m_bOpaque;
    COLORREF m_crBk;
    COLORREF m_crDisabledBk;

protected:
    virtual BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;
    virtual BOOL OnSetCursor(CWnd* pWnd, UINT nHitTest, UINT message) override;
    virtual void OnMouseMove(UINT nFlags, CPoint point) override;
    virtual void OnMouseLeave() override;

    // Transparent: the parent first repaints (erasing) the area under the link.
    void InvalidateParentUnder();
    void Redraw();
    void RebuildBrushes();
    void UpdateToolText();

    BOOL m_bHover;
    HFONT m_hFont;
    HCURSOR m_hLinkCursor;
    HWND m_hToolTip;
    HBRUSH m_hBkBrush;
    HBRUSH m_hDisabledBkBrush;
};
