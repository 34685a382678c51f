// A link text: link colour, hover colour, hand cursor and a tooltip; a click
// opens the link. Transparent links (m_bOpaque cleared) over pictures have
// the parent repaint under them whenever they change.
#pragma once

#include <windows.h>

#include "framework/CommonControls.h"
#include "framework/Controls.h"
#include "framework/Gdi.h"

class CHyperLink : public CStatic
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
    // The static, then its tooltip: one tool over the client area.
    virtual BOOL Create(LPCWSTR lpszText, DWORD dwStyle, const RECT& rect, CWnd* pParentWnd,
                        UINT nID = 0xffff) override;

    virtual void SetFontPoint(int nPointSize, LPCWSTR lpszFaceName, BOOL bRedraw = TRUE);
    virtual void SetFontCopy(CFont* pFont, BOOL bRedraw = TRUE);
    // Never redraws.
    virtual void SetFontPointIndirect(const LOGFONTW* lpLogFont, BOOL bRedraw = TRUE);
    virtual void SetFontIndirect(const LOGFONTW* lpLogFont, BOOL bRedraw = TRUE);

    virtual HBRUSH CtlColor(CDC* pDC, UINT nCtlColor) override;

    CFont* GetOwnFont() const { return m_pFont; }
    BOOL IsHovering() const { return m_bHover; }

    enum { HoverTimerId = 100, ToolId = 1 };

    COLORREF m_crLink;
    COLORREF m_crHover;
    CString m_strLink;
    CString m_strTipText;
    int m_nOpenMode;
    BOOL m_bOpaque;
    COLORREF m_crBk;
    COLORREF m_crDisabledBk;
    CToolTipCtrl m_ToolTip;

protected:
    virtual BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;
    virtual BOOL OnSetCursor(CWnd* pWnd, UINT nHitTest, UINT message) override;
    virtual void OnMouseMove(UINT nFlags, CPoint point) override;
    virtual void OnMouseLeave() override;

    // Transparent: the parent first repaints (erasing) the area under the link.
    void InvalidateParentUnder();
    void Redraw();
    void RebuildBrushes();
    const CString& ToolText() const;

    BOOL m_bHover;
    CFont* m_pFont;
    HCURSOR m_hLinkCursor;
    CBrush m_brBk;
    CBrush m_brDisabledBk;
};
