/*
 * Shows a combo's lines in a topmost popup that takes no activation, and reports the choice back
 * by posting messages to the combo. CDropWnd holds the lines and the geometry; the list reads them
 * through its back pointer and keeps the selection and top line; the scroll bar shows that top
 * line and sends WM_VSCROLL. Open must succeed before the rest is useful. From then on the mouse
 * capture comes and goes: the list releases it over the bar, and a timer in CDropWnd has the list
 * take it back.
 */
#include "ui/DropWnd.h"

#include "core/Literal.h"
#include "framework/WinApp.h"

namespace {

CPoint PointFromLParam(LPARAM lParam)
{
    // The cast through short keeps the sign, since captured mouse messages can lie left of or
    // above the client area: 0xFFFB becomes -5, not 65531.
    return CPoint((int)(short)LOWORD(lParam), (int)(short)HIWORD(lParam));
}

CRect WorkAreaOf(const RECT& rect)
{
    CRect area;
    HMONITOR monitor = ::MonitorFromRect(&rect, MONITOR_DEFAULTTONEAREST);
    MONITORINFO info = {sizeof(info)};
    if (monitor != NULL && ::GetMonitorInfoW(monitor, &info))
        area = info.rcWork;
    else
        ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
    return area;
}

}  // namespace

// --- the list ----------------------------------------------------------------

void CDropListBox::SetCurSel(int nLine)
{
    // -1 means no selection; anything else outside the lines is ignored. Disabled lines are not
    // refused here, so callers test for them first.
    if (nLine < -1 || nLine >= m_pDropWnd->GetLineCount())
        return;
    if (nLine == m_nSel)
        return;
    m_nSel = nLine;
    if (m_hWnd != NULL)
        Invalidate(FALSE);
}

void CDropListBox::SetTopIndex(int nLine)
{
    // With 20 lines and 8 visible the last top line is 12. The lower bound is applied second, so a
    // negative limit still ends at 0.
    const int last = m_pDropWnd->GetLineCount() - m_pDropWnd->GetVisibleLines();
    if (nLine > last)
        nLine = last;
    if (nLine < 0)
        nLine = 0;
    if (nLine == m_nTop)
        return;
    m_nTop = nLine;
    if (m_hWnd != NULL)
        Invalidate(FALSE);
    m_pDropWnd->m_scrollbar.Sync(m_nTop, m_pDropWnd->GetLineCount(), m_pDropWnd->GetVisibleLines());
}

int CDropListBox::LineFromPoint(CPoint point) const
{
    CRect client;
    GetClientRect(&client);
    if (!client.PtInRect(point) || m_pDropWnd->GetLineHeight() <= 0)
        return -1;
    const int line = m_nTop + point.y / m_pDropWnd->GetLineHeight();
    return line < m_pDropWnd->GetLineCount() ? line : -1;
}

BOOL CDropListBox::IsOverScrollBar(CPoint screenPoint) const
{
    const CDropScrollBar& bar = m_pDropWnd->m_scrollbar;
    if (bar.m_hWnd == NULL || !bar.IsWindowVisible())
        return FALSE;
    CRect rect;
    bar.GetWindowRect(&rect);
    return rect.PtInRect(screenPoint);
}

void CDropListBox::Paint(CDC* pDC)
{
    CRect client;
    GetClientRect(&client);
    CDC mem;
    CBitmap bitmap;
    const bool buffered = mem.CreateCompatibleDC(pDC) &&
                          bitmap.CreateCompatibleBitmap(pDC, client.Width(), client.Height());
    CDC* dc = buffered ? &mem : pDC;
    CBitmap* pOldBitmap = buffered ? mem.SelectObject(&bitmap) : NULL;

    dc->FillSolidRect(&client, ::GetSysColor(COLOR_WINDOW));
    CFont* pOldFont = dc->SelectObject(&m_pDropWnd->Font());
    dc->SetBkMode(TRANSPARENT);
    const int height = m_pDropWnd->GetLineHeight();
    for (int line = m_nTop, y = 0; line < m_pDropWnd->GetLineCount() && y < client.bottom;
         ++line, y += height)
    {
        const ComboItem& item = m_pDropWnd->Line(line);
        CRect row(client.left, y, client.right, y + height);
        // Open may preselect a disabled line; it is drawn grey without the highlight.
        const bool selected = line == m_nSel && !item.bDisabled;
        if (selected)
            dc->FillSolidRect(&row, ::GetSysColor(COLOR_HIGHLIGHT));
        dc->SetTextColor(::GetSysColor(item.bDisabled ? COLOR_GRAYTEXT
                                       : selected     ? COLOR_HIGHLIGHTTEXT
                                                      : COLOR_WINDOWTEXT));
        CRect text = row;
        text.DeflateRect(3, 0);
        dc->DrawText(item.strText, &text, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
    }
    if (pOldFont != NULL)
        dc->SelectObject(pOldFont);
    if (buffered)
    {
        pDC->BitBlt(0, 0, client.Width(), client.Height(), &mem, 0, 0, SRCCOPY);
        // The bitmap must leave the DC before its destructor runs, as GDI does not delete a
        // selected bitmap.
        mem.SelectObject(pOldBitmap);
    }
}

LRESULT CDropListBox::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message)
    {
    case WM_PAINT:
    {
        CPaintDC dc(this);
        Paint(&dc);
        return 0;
    }
    case WM_ERASEBKGND:
        // Paint fills the whole client area, so erasing first would only add flicker.
        return TRUE;
    case WM_MOUSEACTIVATE:
        return MA_NOACTIVATE;
    case WM_MOUSEMOVE:
    {
        CPoint point = PointFromLParam(lParam);
        CPoint screen = point;
        ClientToScreen(&screen);
        // While captured, moves over the scroll bar arrive here too, in the list's coordinates, so
        // the test is made in screen coordinates.
        if (GetCapture() == this && IsOverScrollBar(screen))
        {
            // The scroll bar needs the pointer for itself meanwhile.
            m_bLettingGo = TRUE;
            // WM_CAPTURECHANGED arrives during this call, so the flag must be set around it or the
            // handler below would close the drop-down.
            ReleaseCapture();
            m_bLettingGo = FALSE;
            m_pDropWnd->PostMessage(CAdvComboBox::WM_DROP_CAPTURE_RELEASED);
            return 0;
        }
        const int line = LineFromPoint(point);
        if (line >= 0 && !m_pDropWnd->Line(line).bDisabled)
            SetCurSel(line);
        return 0;
    }
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    {
        CPoint screen = PointFromLParam(lParam);
        ClientToScreen(&screen);
        CRect drop;
        m_pDropWnd->GetWindowRect(&drop);
        // The capture can bring clicks from outside here as well. The post lets this handler
        // finish before the combo acts on it.
        if (!drop.PtInRect(screen))
            m_pDropWnd->Combo()->PostMessage(CAdvComboBox::WM_DESTROY_DROPLIST);
        return 0;
    }
    case WM_LBUTTONUP:
    {
        const int line = LineFromPoint(PointFromLParam(lParam));
        // The message carries the combo's item index, not the line; the two differ when nIndex
        // skips items.
        if (line >= 0 && !m_pDropWnd->Line(line).bDisabled)
            m_pDropWnd->Combo()->PostMessage(CAdvComboBox::WM_SELECTED_ITEM,
                                             (WPARAM)m_pDropWnd->ItemOfLine(line));
        return 0;
    }
    // lParam is the window gaining the capture, or NULL when it is simply released; both close the
    // drop-down unless m_bLettingGo is set.
    case WM_CAPTURECHANGED:
        // Taken by anything else (a menu, another window): the drop-down goes.
        if (!m_bLettingGo && (HWND)lParam != m_hWnd)
            m_pDropWnd->Combo()->PostMessage(CAdvComboBox::WM_DESTROY_DROPLIST);
        return 0;
    case CAdvComboBox::WM_DROP_CAPTURE_BACK:
        SetCapture();
        return 0;
    default:
        break;
    }
    return CWnd::WindowProc(message, wParam, lParam);
}

// --- the scroll bar ----------------------------------------------------------

BOOL CDropScrollBar::Create(const RECT& rect, CWnd* pParentWnd, UINT nID)
{
    return CWnd::CreateEx(0, LW(L"SCROLLBAR"), L"", WS_CHILD | SBS_VERT, rect, pParentWnd, nID);
}

void CDropScrollBar::Sync(int nTop, int nCount, int nPage)
{
    // No bar is created when all lines fit, so SetTopIndex can call this regardless.
    if (m_hWnd == NULL)
        return;
    SCROLLINFO info = {sizeof(info)};
    info.fMask = SIF_ALL;
    info.nMin = 0;
    // With a page set, the furthest position is nMax - nPage + 1: 20 lines and a page of 8 give 19
    // - 8 + 1 = 12, the same limit as in SetTopIndex.
    info.nMax = nCount > 0 ? nCount - 1 : 0;
    info.nPage = (UINT)nPage;
    info.nPos = nTop;
    ::SetScrollInfo(m_hWnd, SB_CTL, &info, TRUE);
}

LRESULT CDropScrollBar::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_MOUSEACTIVATE)
        return MA_NOACTIVATE;
    return CWnd::WindowProc(message, wParam, lParam);
}

// --- the drop-down window ----------------------------------------------------

CDropWnd::CDropWnd(CAdvComboBox* pCombo)
    : m_pCombo(pCombo), m_listbox(this), m_nLineHeight(16), m_nVisible(1)
{
    m_font.CreateFontW(12, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                       CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE,
                       LW(L"MS Sans Serif"));
}

CDropWnd::~CDropWnd()
{
    // Losing the capture to our own destruction closes nothing more.
    m_listbox.m_bLettingGo = TRUE;
    if (m_hWnd != NULL)
        DestroyWindow();
}

int CDropWnd::ItemOfLine(int nLine) const
{
    if (nLine < 0 || nLine >= (int)m_nIndex.size())
        return -1;
    return m_nIndex[(size_t)nLine];
}

int CDropWnd::LineOfItem(int nItem) const
{
    for (size_t i = 0; i < m_nIndex.size(); ++i)
        if (m_nIndex[i] == nItem)
            return (int)i;
    return -1;
}

BOOL CDropWnd::Open(const RECT& rcCombo, const std::vector<ComboItem>& lines,
                    const std::vector<int>& nIndex, int nSelLine, int nTopLine, int nVisible)
{
    if (m_hWnd != NULL || lines.empty())
        return FALSE;
    m_list = lines;
    m_nIndex = nIndex;
    // Keeps one index per line; missing ones become -1 and surplus ones are dropped.
    m_nIndex.resize(m_list.size(), -1);

    // Line height from the drop-down's font.
    HDC screen = ::GetDC(NULL);
    if (screen != NULL)
    {
        HGDIOBJ old = ::SelectObject(screen, m_font.GetSafeHandle() != NULL
                                                 ? m_font.GetSafeHandle()
                                                 : ::GetStockObject(DEFAULT_GUI_FONT));
        TEXTMETRICW tm = {};
        // A text height of 13 gives lines of 15. If no metrics can be read, the previous height
        // stays.
        if (::GetTextMetricsW(screen, &tm))
            m_nLineHeight = tm.tmHeight + 2;
        ::SelectObject(screen, old);
        ::ReleaseDC(NULL, screen);
    }
    if (nVisible < 1)
        nVisible = 1;
    m_nVisible = (int)m_list.size() < nVisible ? (int)m_list.size() : nVisible;
    const bool scrolls = (int)m_list.size() > m_nVisible;

    // Under the combo, inside the work area; above it when there is no room below.
    const CRect combo(rcCombo);
    const CRect area = WorkAreaOf(rcCombo);
    const int border = 1;
    int height = m_nVisible * m_nLineHeight + 2 * border;
    CRect rect(combo.left, combo.bottom, combo.right, combo.bottom + height);
    // Example in a work area of 0 to 600: for a combo from 500 to 524, 8 lines of 15 need 122, so
    // the bottom would be 646 and the popup goes to 378 to 500 instead. With no room above either,
    // it is cut at the work area's bottom.
    if (rect.bottom > area.bottom && combo.top - height >= area.top)
        rect.OffsetRect(0, combo.top - height - rect.top);
    else if (rect.bottom > area.bottom)
        rect.bottom = area.bottom;
    if (rect.right > area.right)
        rect.OffsetRect(area.right - rect.right, 0);
    // Checked last, so the left edge stays visible when the popup is wider than the work area.
    if (rect.left < area.left)
        rect.OffsetRect(area.left - rect.left, 0);

    // Created hidden; it is shown only once the list, the bar and the scroll position are in
    // place.
    if (!CWnd::CreateEx(WS_EX_TOOLWINDOW | WS_EX_TOPMOST, NULL, L"", WS_POPUP | WS_BORDER,
                        rect.left, rect.top, rect.Width(), rect.Height(), NULL, NULL))
        return FALSE;

    CRect client;
    GetClientRect(&client);
    const int barWidth = scrolls ? ::GetSystemMetrics(SM_CXVSCROLL) : 0;
    CRect listRect(client.left, client.top, client.right - barWidth, client.bottom);
    if (!m_listbox.CreateEx(0, NULL, L"", WS_CHILD | WS_VISIBLE, listRect, this, IDC_DROPLIST))
    {
        DestroyWindow();
        return FALSE;
    }
    if (scrolls)
    {
        CRect barRect(listRect.right, client.top, client.right, client.bottom);
        if (m_scrollbar.Create(barRect, this, IDC_SCROLLBAR))
            m_scrollbar.ShowWindow(SW_SHOWNA);
    }
    m_listbox.m_nSel = nSelLine >= 0 && nSelLine < (int)m_list.size() ? nSelLine : -1;
    // No clamped value equals -1, so SetTopIndex takes the next call as a change and syncs the
    // bar.
    m_listbox.m_nTop = -1;
    if (m_listbox.m_nSel >= 0 && (nTopLine > m_listbox.m_nSel || nTopLine + m_nVisible <= m_listbox.m_nSel))
        nTopLine = m_listbox.m_nSel - m_nVisible + 1;
    m_listbox.SetTopIndex(nTopLine);
    m_scrollbar.Sync(m_listbox.m_nTop, (int)m_list.size(), m_nVisible);

    SetWindowPos(&wndTopMost, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_SHOWWINDOW);
    m_listbox.SetCapture();
    return TRUE;
}

void CDropWnd::MoveSelection(int nLines)
{
    const int count = GetLineCount();
    if (count == 0 || nLines == 0)
        return;
    const int step = nLines < 0 ? -1 : 1;
    int line = m_listbox.GetCurSel();
    int target = line;
    int moved = 0;
    for (int probe = line + step; probe >= 0 && probe < count; probe += step)
    {
        if (m_list[(size_t)probe].bDisabled)
            continue;
        target = probe;
        if (++moved == (nLines < 0 ? -nLines : nLines))
            break;
    }
    if (target == line)
        return;
    m_listbox.SetCurSel(target);
    if (target < m_listbox.GetTopIndex())
        SetTopIndex(target);
    else if (target >= m_listbox.GetTopIndex() + m_nVisible)
        SetTopIndex(target - m_nVisible + 1);
}

void CDropWnd::SetTopIndex(int nLine)
{
    m_listbox.SetTopIndex(nLine);
}

void CDropWnd::OnScroll(UINT nCode)
{
    int top = m_listbox.GetTopIndex();
    switch (nCode)
    {
    case SB_LINEUP: --top; break;
    case SB_LINEDOWN: ++top; break;
    case SB_PAGEUP: top -= m_nVisible; break;
    case SB_PAGEDOWN: top += m_nVisible; break;
    case SB_TOP: top = 0; break;
    case SB_BOTTOM: top = GetLineCount(); break;
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION:
    {
        SCROLLINFO info = {sizeof(info)};
        info.fMask = SIF_TRACKPOS;
        // Read from the bar because wParam carries just 16 bits of the position.
        if (::GetScrollInfo(m_scrollbar.m_hWnd, SB_CTL, &info))
            top = info.nTrackPos;
        break;
    }
    default: return;
    }
    m_listbox.SetTopIndex(top);
}

LRESULT CDropWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message)
    {
    case WM_MOUSEACTIVATE:
        return MA_NOACTIVATE;
    case WM_VSCROLL:
        if ((HWND)lParam == m_scrollbar.m_hWnd)
        {
            OnScroll(LOWORD(wParam));
            return 0;
        }
        break;
    case CAdvComboBox::WM_DROP_CAPTURE_RELEASED:
        // After the release the list no longer sees the pointer on the bar, so its leaving has to
        // be polled.
        SetTimer(kCapturePollTimer, kCapturePollMs);
        return 0;
    case WM_TIMER:
        if (wParam == kCapturePollTimer)
        {
            // The list takes the pointer back once it is off the scroll bar,
            // with no button held for a scroll in progress.
            CPoint cursor;
            ::GetCursorPos(&cursor);
            CRect bar;
            m_scrollbar.GetWindowRect(&bar);
            const bool held = (::GetAsyncKeyState(VK_LBUTTON) & 0x8000) != 0;
            // Taking the capture during a thumb drag would break the drag off, so a held button
            // keeps the timer running.
            if (!bar.PtInRect(cursor) && !held)
            {
                // Stopped first, so the capture is handed back once per release.
                KillTimer(kCapturePollTimer);
                m_listbox.SendMessage(CAdvComboBox::WM_DROP_CAPTURE_BACK);
            }
            return 0;
        }
        break;
    default:
        break;
    }
    return CWnd::WindowProc(message, wParam, lParam);
}
