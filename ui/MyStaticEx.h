// A transparent text of the link family whose colour follows the hover. It
// keeps a copy of the parent's pixels under it and paints that as its
// background, so a colour change needs no repaint of the parent. It opens
// nothing when clicked.
#pragma once

#include <windows.h>

#include "framework/CommonControls.h"
#include "framework/Controls.h"
#include "framework/Gdi.h"

class CMyStaticEx : public CStatic
{
public:
    CMyStaticEx();
    virtual ~CMyStaticEx();

    virtual void PreSubclassWindow() override;
    virtual BOOL DestroyWindow() override;
    virtual BOOL PreTranslateMessage(MSG* pMsg) override;
    virtual BOOL Create(LPCWSTR lpszText, DWORD dwStyle, const RECT& rect, CWnd* pParentWnd,
                        UINT nID = 0xffff) override;

    virtual void SetFontPoint(int nPointSize, LPCWSTR lpszFaceName, BOOL bRedraw = TRUE);
    virtual void SetFontCopy(CFont* pFont, BOOL bRedraw = TRUE);
    virtual void SetFontPointIndirect(const LOGFONTW* lpLogFont, BOOL bRedraw = TRUE);
    virtual void SetFontIndirect(const LOGFONTW* lpLogFont, BOOL bRedraw = TRUE);

    virtual HBRUSH CtlColor(CDC* pDC, UINT nCtlColor) override;

    CFont* GetOwnFont() const { return m_pFont; }
    BOOL IsHovering() const { return m_bHover; }

    enum { HoverTimerId = 100, HoverPollMs = 100, ToolId = 1 };

    COLORREF m_crLink;
    COLORREF m_crHover;
    CString m_strLink;
    CString m_strTipText;
    CToolTipCtrl m_ToolTip;

protected:
    virtual BOOL OnSetCursor(CWnd* pWnd, UINT nHitTest, UINT message) override;
    virtual void OnMouseMove(UINT nFlags, CPoint point) override;
    virtual void OnTimer(UINT_PTR nIDEvent) override;
    virtual BOOL OnEraseBkgnd(CDC* pDC) override;

    void UseFont(CFont* pNew, BOOL bRedraw);
    const CString& ToolText() const;

    BOOL m_bHover;
    CFont* m_pFont;
    HCURSOR m_hLinkCursor;
    CBitmap m_bmpParentBackground;
};
