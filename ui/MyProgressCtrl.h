// A progress bar drawn with GDI+ as a rounded capsule: the track, the filled
// part and the percentage in the middle, with an optional tooltip.
#pragma once

#include <windows.h>
#include <objidl.h>
#include <gdiplus.h>

#include "framework/CommonControls.h"
#include "framework/Gdi.h"
#include "framework/String.h"

class CMyProgressCtrl : public CProgressCtrl
{
public:
    CMyProgressCtrl();
    ~CMyProgressCtrl() override;

    // Clamped to [lower, upper]; the bar draws from the stored position, and
    // the message makes it repaint (workers call this too: the message is
    // handled on the bar's own thread).
    void SetPos(int nPos)
    {
        if (nPos < m_nLower)
            nPos = m_nLower;
        if (nPos > m_nUpper)
            nPos = m_nUpper;
        m_nPos = nPos;
        SendMessage(PBM_SETPOS, (WPARAM)nPos, 0);
    }
    int GetPos() const { return m_nPos; }

    void InitToolTip();
    void SetToolTipText(LPCWSTR lpszText);

    BOOL PreTranslateMessage(MSG* pMsg) override;
    // Clears the picture with the background colour.
    virtual void DrawBackground(Gdiplus::Graphics* pGraphics);
    // The percentage, centred in rcText, in the parent's font; nothing when
    // the parent has no font.
    virtual void DrawValueText(Gdiplus::Graphics* pGraphics, int nPercent, const Gdiplus::RectF& rcText,
                               const Gdiplus::RectF& rcFill, const Gdiplus::RectF& rcTrack,
                               BOOL bHorizontal);

    Gdiplus::ARGB m_clrBar;
    Gdiplus::ARGB m_clrTrack;
    Gdiplus::ARGB m_clrOutline;
    Gdiplus::ARGB m_clrBackground;
    Gdiplus::ARGB m_clrText;
    BOOL m_bBackgroundPicture;
    BOOL m_bText;
    BOOL m_bOutline;
    int m_nLower;
    int m_nUpper;
    int m_nRange;
    int m_nStep;
    int m_nPos;
    CBitmap m_bmpBackground;  // empty: no page sets one
    CDC m_dcBackground;
    CToolTipCtrl m_toolTip;

protected:
    void OnPaint() override;
    BOOL OnEraseBkgnd(CDC* pDC) override;
    HBRUSH CtlColor(CDC* pDC, UINT nCtlColor) override;
    void OnNcPaint() override;

    void DrawBar(Gdiplus::Graphics* pGraphics);
    // A capsule over rc with 10-pixel caps; with bDarkCap the second cap
    // (left, or bottom) is filled with the colour's darker shade as well.
    void DrawRoundedBar(Gdiplus::Graphics* pGraphics, const Gdiplus::RectF& rc, Gdiplus::ARGB clrFill,
                        Gdiplus::ARGB clrOutline, BOOL bHorizontal, BOOL bDarkCap);
};
