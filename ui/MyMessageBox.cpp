/*
 * Shows a modal message box that paints its own title band, text and icon and is sized to fit the
 * text. The constructor prepares fonts, title and icon; OnInitDialog, once a window exists,
 * measures the text, sizes the box and then places the buttons, which need the measured size. The
 * buttons and the last countdown tick end in OnOK or OnCancel, which stop the timer and pass the
 * result to EndDialog. m_nTimer is non-zero while the count runs, and the tick and click handlers
 * test it.
 */
#include "ui/MyMessageBox.h"

#include <objidl.h>
#include <gdiplus.h>

#include <algorithm>

#include "core/Literal.h"
#include "core/SkinPack.h"
#include "framework/WinApp.h"

namespace
{

// The box's window: a popup with a thin border and no caption. Its size is
// replaced once the text is measured, so the template carries none.
alignas(4) const WORD kBoxTemplate[] = {
    LOWORD(WS_POPUP | WS_BORDER), HIWORD(WS_POPUP | WS_BORDER),  // style
    0, 0,                                                        // extended style
    0,                                                           // no controls
    0, 0, 10, 10,                                                // x, y, cx, cy
    0, 0, 0,                                                     // no menu, class or title
};

// Title and icon picture by the icon field; the warning value 0x30 holds both
// lower bits, so it is tested first.
void TitleAndIconName(UINT style, CString& title, CString& icon)
{
    if ((style & MB_ICONMASK) == MB_ICONWARNING)
    {
        title = LW(L"警告");
        icon = LW(L"msgbox_warning.png");
    }
    else if (style & MB_ICONERROR)
    {
        title = LW(L"错误");
        icon = LW(L"msgbox_error.png");
    }
    else if (style & MB_ICONQUESTION)
    {
        title = LW(L"询问");
        icon = LW(L"msgbox_question.png");
    }
    else
    {
        // Reached by the information value 0x40 and by a style without icon bits.
        title = LW(L"提示");
        icon = LW(L"msgbox_information.png");
    }
}

// Lines of the body text; a CR before the line feed belongs to the break.
CString LineAt(const CString& text, int start, int end)
{
    // For "a\r\nb" the feed is at 2 and end drops to 1, giving "a". The first test keeps an empty
    // line from reading the character before its start.
    if (end > start && text[end - 1] == L'\r')
        --end;
    return text.Mid(start, end - start);
}

}  // namespace

CMyMessageBox::CMyMessageBox(const CString& text, UINT style, BOOL countdown, int seconds,
                             CWnd* pParent)
    : CDialogEx(IDD, pParent),
      m_crTitleBack(0x65AD17),
      m_crBodyBack(0xFFFFFF),
      m_crBodyText(0),
      m_crTitleText(0xFFFFFF),
      m_crButtonText(0xFFFFFF),
      m_crButtonBack(0x65AD17),
      m_crButtonHoverText(0xFFFFFF),
      m_crButtonHoverBack(0x65C817),
      m_strFontFace(LW(L"Microsoft YaHei")),
      m_nTitleFontSize(10),
      m_nBodyFontSize(10),
      m_nStyle(style),
      m_pIcon(nullptr),
      m_strText(text),
      m_bCountdown(countdown),
      m_nSeconds(seconds),
      m_nTimer(0),
      m_nResult(0),
      m_nMinWidth(350),
      m_nTitleHeight(40),
      m_nSideMargin(20),
      m_nTopMargin(20),
      m_nIconWidth(46),
      m_nIconHeight(45),
      m_nTextGap(25),
      m_nBottomMargin(20),
      m_nButtonWidth(100),
      m_nButtonHeight(35),
      m_nTextWidth(0),
      m_nTextHeight(0),
      m_nWidth(350),
      m_nHeight(200)
{
    // Esc must answer no, and Enter press the focused button.
    m_bPassEscEnter = TRUE;
    InitModalIndirect(reinterpret_cast<LPCDLGTEMPLATEW>(kBoxTemplate), pParent);
    // CreatePointFont counts in tenths of a point, so 10 * 10 asks for 10 points.
    m_fontTitle.CreatePointFont(m_nTitleFontSize * 10, m_strFontFace);
    m_fontBody.CreatePointFont(m_nBodyFontSize * 10, m_strFontFace);
    CString iconName;
    TitleAndIconName(style, m_strTitle, iconName);
    // The box owns this image and deletes it in its destructor.
    m_pIcon = LoadSkinImage(iconName);
}

CMyMessageBox::~CMyMessageBox()
{
    if (m_hWnd != NULL)
        DestroyWindow();
    delete m_pIcon;
}

void CMyMessageBox::MeasureLayout()
{
    int widest = 0;
    int sum = 0;
    CClientDC dc(this);
    CFont* pOld = m_fontBody.m_hObject != NULL ? dc.SelectObject(&m_fontBody) : NULL;
    int start = 0;
    for (;;)
    {
        int end = m_strText.Find(L'\n', start);
        const bool last = end < 0;
        if (last)
            end = m_strText.GetLength();
        CString line = LineAt(m_strText, start, end);
        const CSize size = dc.GetTextExtent(line);
        widest = std::max(widest, (int)size.cx);
        sum += size.cy;
        if (last)
            break;
        start = end + 1;
    }
    if (pOld != NULL)
        dc.SelectObject(pOld);

    m_nTextWidth = widest;
    m_nTextHeight = std::max(m_nIconHeight, sum + 5);
    m_nWidth = std::max(m_nMinWidth, m_nTextWidth + 3 * m_nSideMargin + m_nIconWidth);
    m_nHeight = m_nButtonHeight + m_nBottomMargin + m_nTextGap + m_nTopMargin + m_nTitleHeight +
                m_nTextHeight;
}

BOOL CMyMessageBox::OnInitDialog()
{
    CDialogEx::OnInitDialog();
    MeasureLayout();
    SetWindowPos(NULL, 0, 0, m_nWidth, m_nHeight, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    CenterWindow();
    CreateButtons();
    m_btnFirst.SetFocus();
    // A count of zero or less would never step down from one: such a box
    // simply waits, rather than showing a count below zero.
    if (m_bCountdown && m_nSeconds > 0)
        m_nTimer = SetTimer(kCountdownTimer, 1000);
    // FALSE keeps the focus set above; TRUE would let the dialog manager choose the control.
    return FALSE;
}

void CMyMessageBox::CreateButtons()
{
    // In a box 350 by 185 the buttons run from y 130 to 165. Around the middle at 175 a pair takes
    // x 65 to 165 and 185 to 285; a single one takes 125 to 225.
    const int top = m_nHeight - m_nButtonHeight - m_nBottomMargin;
    const int bottom = m_nHeight - m_nBottomMargin;
    const int middle = m_nWidth / 2;
    // OnOK makes the same test to choose its result, so the two must change together.
    if (m_nStyle & MB_YESNO)
    {
        // Kept apart from the button's text, because OnTimer shows it with the count added and a
        // click on the box restores it.
        m_strFirstCaption = LW(L"是");
        CRect first(middle - m_nButtonWidth - 10, top, middle - 10, bottom);
        CRect second(middle + 10, top, middle + 10 + m_nButtonWidth, bottom);
        m_btnFirst.Create(m_strFirstCaption, WS_CHILD | WS_VISIBLE, first, this, IDC_FIRST_BUTTON);
        m_btnSecond.Create(LW(L"否"), WS_CHILD | WS_VISIBLE | BS_DEFPUSHBUTTON, second, this,
                           IDC_SECOND_BUTTON);
    }
    else
    {
        m_strFirstCaption = LW(L"确定");
        CRect first(middle - m_nButtonWidth / 2, top, middle + m_nButtonWidth / 2, bottom);
        m_btnFirst.Create(m_strFirstCaption, WS_CHILD | WS_VISIBLE | BS_DEFPUSHBUTTON, first, this,
                          IDC_FIRST_BUTTON);
    }
    for (CColorButton* button : {&m_btnFirst, &m_btnSecond})
    {
        if (button->m_hWnd == NULL)
            continue;
        button->SetFontPoint(m_nBodyFontSize, m_strFontFace, FALSE, FALSE);
        button->SetColors(m_crButtonText, m_crButtonBack, m_crButtonHoverText, m_crButtonHoverBack);
    }
}

BOOL CMyMessageBox::OnCommand(WPARAM wParam, LPARAM lParam)
{
    if (HIWORD(wParam) == BN_CLICKED)
    {
        switch (LOWORD(wParam))
        {
        case IDC_FIRST_BUTTON:
            OnOkButton();
            return TRUE;
        case IDC_SECOND_BUTTON:
            OnNoButton();
            return TRUE;
        default:
            break;
        }
    }
    return CDialogEx::OnCommand(wParam, lParam);
}

void CMyMessageBox::OnOkButton()
{
    OnOK();
}

void CMyMessageBox::OnNoButton()
{
    OnCancel();
}

void CMyMessageBox::OnOK()
{
    StopCountdown();
    m_nResult = (m_nStyle & MB_YESNO) ? IDYES : IDOK;
    EndDialog(m_nResult);
}

void CMyMessageBox::OnCancel()
{
    StopCountdown();
    // A box with one button also answers IDNO when it is cancelled.
    m_nResult = IDNO;
    EndDialog(m_nResult);
}

// Clearing m_nTimer marks the count as stopped, which makes a second call do nothing: the last
// tick stops it here and again through OnOK.
void CMyMessageBox::StopCountdown()
{
    if (m_nTimer != 0)
    {
        KillTimer(kCountdownTimer);
        m_nTimer = 0;
    }
}

void CMyMessageBox::OnTimer(UINT_PTR nIDEvent)
{
    if (nIDEvent != kCountdownTimer)
    {
        CDialogEx::OnTimer(nIDEvent);
        return;
    }
    if (m_nTimer == 0)
        return;  // a tick already queued when the count was stopped
    // Starting from 3, the first two ticks show (2) and (1) and the third closes the box as if the
    // first button were pressed, so a yes/no box answers IDYES.
    const int before = m_nSeconds--;
    if (before == 1)
    {
        StopCountdown();
        OnOK();
        return;
    }
    CString caption;
    caption.Format(LW(L"%s(%d)"), (LPCWSTR)m_strFirstCaption, m_nSeconds);
    m_btnFirst.SetWindowText(caption);
}

void CMyMessageBox::OnLButtonDown(UINT nFlags, CPoint point)
{
    // A press on the box itself ends the countdown for good; nothing starts it again.
    if (m_bCountdown && m_nTimer != 0 && m_nSeconds > 0)
    {
        m_btnFirst.SetWindowText(m_strFirstCaption);
        StopCountdown();
    }
    // Sent, not posted: the move loop must still find this press's release
    // in the queue.
    CPoint screen = point;
    // WM_NCLBUTTONDOWN carries screen coordinates. Reported as a caption press, it lets the user
    // drag a window that has no caption.
    ClientToScreen(&screen);
    SendMessage(WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(screen.x, screen.y));
    CDialogEx::OnLButtonDown(nFlags, point);
}

void CMyMessageBox::OnPaint()
{
    CPaintDC dc(this);
    CRect client;
    GetClientRect(&client);

    CRect band(client.left, client.top, client.right, client.top + m_nTitleHeight);
    dc.FillSolidRect(&band, m_crTitleBack);
    dc.FillSolidRect(client.left, band.bottom, client.Width(), client.bottom - band.bottom, m_crBodyBack);

    dc.SetBkMode(TRANSPARENT);
    CFont* pOld = dc.SelectObject(&m_fontTitle);
    dc.SetTextColor(m_crTitleText);
    dc.DrawText(CString(LW(L"  ")) + m_strTitle, &band, DT_LEFT | DT_SINGLELINE | DT_VCENTER);

    // An empty body leaves the white area as it is.
    if (!m_strText.IsEmpty())
    {
        dc.SelectObject(&m_fontBody);
        dc.SetTextColor(m_crBodyText);
        const int left = m_nIconWidth + 2 * m_nSideMargin;
        const int top = m_nTitleHeight + m_nTopMargin + 5;
        // Matches MeasureLayout: in a box 506 wide the text runs from 86 to 486, exactly the 400
        // measured for the widest line, so that line needs no break.
        CRect text(left, top, m_nWidth - m_nSideMargin, top + m_nTextHeight);
        dc.DrawText(m_strText, &text, DT_WORDBREAK | DT_VCENTER | DT_END_ELLIPSIS);
    }
    if (pOld != NULL)
        dc.SelectObject(pOld);

    if (m_pIcon != nullptr)
    {
        // Destroyed at the end of this block, before dc releases the handle it draws on.
        Gdiplus::Graphics graphics(dc.m_hDC);
        graphics.DrawImage(m_pIcon, m_nSideMargin, m_nTitleHeight + m_nTopMargin, m_nIconWidth,
                           m_nIconHeight);
    }
}

// Blocks until the box closes and returns the IDOK, IDYES or IDNO set by OnOK or OnCancel. Without
// an application object the box is given no parent.
int ShowMyMessageBox(UINT style, BOOL countdown, CString text, int seconds)
{
    CWinApp* app = AfxGetApp();
    CMyMessageBox box(text, style, countdown, seconds, app != nullptr ? app->m_pMainWnd : NULL);
    return (int)box.DoModal();
}
