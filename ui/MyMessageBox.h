// The program's own modal message box: a green title band, an icon and the
// text on white, and OK or Yes/No as coloured buttons. It can count down on
// its first button and answer with it when the count runs out, so that an
// unattended run never waits on a question.
#pragma once

#include <windows.h>

#include "framework/Dialog.h"
#include "framework/String.h"
#include "framework/Gdi.h"
#include "ui/ColorButton.h"

namespace Gdiplus
{
class Image;
}

class CMyMessageBox : public CDialogEx
{
public:
    enum
    {
        IDD = 148,
        IDC_FIRST_BUTTON = 103,   // OK, or yes
        IDC_SECOND_BUTTON = 104,  // no
        kCountdownTimer = 2201,
    };

    CMyMessageBox(const CString& text, UINT style, BOOL countdown, int seconds, CWnd* pParent = NULL);
    ~CMyMessageBox() override;

    BOOL OnInitDialog() override;
    // Yes in a Yes/No box, else OK.
    void OnOK() override;
    // No, in every kind of box (so Esc on an OK box answers no as well).
    void OnCancel() override;

    // Text width and height with the body font, and the box size they give.
    void MeasureLayout();

    // Colours (COLORREF).
    COLORREF m_crTitleBack;
    COLORREF m_crBodyBack;
    COLORREF m_crBodyText;
    COLORREF m_crTitleText;
    COLORREF m_crButtonText;
    COLORREF m_crButtonBack;
    COLORREF m_crButtonHoverText;
    COLORREF m_crButtonHoverBack;

    CString m_strFontFace;
    int m_nTitleFontSize;  // points
    int m_nBodyFontSize;
    CFont m_fontTitle;
    CFont m_fontBody;

    UINT m_nStyle;
    CString m_strTitle;
    Gdiplus::Image* m_pIcon;
    CString m_strText;

    CColorButton m_btnFirst;
    CColorButton m_btnSecond;
    CString m_strFirstCaption;  // put back when the countdown stops

    BOOL m_bCountdown;
    int m_nSeconds;
    UINT_PTR m_nTimer;

    int m_nResult;

    // Layout, in pixels.
    int m_nMinWidth;
    int m_nTitleHeight;
    int m_nSideMargin;
    int m_nTopMargin;
    int m_nIconWidth;
    int m_nIconHeight;   // also the least text height
    int m_nTextGap;      // between the text and the buttons
    int m_nBottomMargin;
    int m_nButtonWidth;
    int m_nButtonHeight;
    int m_nTextWidth;
    int m_nTextHeight;
    int m_nWidth;
    int m_nHeight;

protected:
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    void OnPaint() override;
    void OnTimer(UINT_PTR nIDEvent) override;
    void OnLButtonDown(UINT nFlags, CPoint point) override;

    void OnOkButton();
    void OnNoButton();

private:
    void CreateButtons();
    void StopCountdown();
};

// Runs a message box over the main window and returns its answer: 1 (OK),
// 6 (yes) or 7 (no, also Esc in every box). style: MB_ICON* for the title
// and icon, plus MB_YESNO for the Yes/No pair. With countdown, the box
// answers with its first button after `seconds` seconds unless the user
// clicks its body first.
int ShowMyMessageBox(UINT style, BOOL countdown, CString text, int seconds);
