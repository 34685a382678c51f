// The design the program's self-drawn list windows share: fixed-height rows
// kept as heap records in an owning array, a display list of the rows shown,
// pixel scrolling (50 pixels per line or page step, 40 per wheel message),
// hover tracking and painting through one memory DC. A list draws its rows in
// DrawListItem and handles its own clicks; pages preset and read m_nSelected.
//
// ITEM is a row record with at least nIndex (display position, -1 when not
// listed), nHeight and rcItem (where it was last painted, client coordinates),
// and a free function RowCatBits(const ITEM&) giving its record's category
// bits for the flat rule (bit 7 = listed).
#pragma once

#include <windows.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "framework/Gdi.h"
#include "framework/Wnd.h"
#include "ui/MyMemDC.h"

namespace Gdiplus
{
class Image;
}

// The list windows' class: double clicks only, no cursor, brush or icon.
LPCWSTR ScrollRowListClass();
// Draws a skin picture stretched to the box; an absent picture draws nothing.
void DrawListPicture(CDC* pDC, Gdiplus::Image* pImage, int x, int y, int cx, int cy);
// One line of text from (x, y), clipped by the row.
void DrawListText(CDC* pDC, const CString& text, CFont& font, COLORREF colour, int x, int y,
                  const CRect& rcRow);
// Word-wrapped text in a box.
void DrawListTextBox(CDC* pDC, const CString& text, CFont& font, COLORREF colour,
                     const CRect& rcBox);
// Fonts of the lists: weight 400 in the lists' face.
void CreateListFont(CFont& font, int height);

// A skin picture of a list, decoded when it is first drawn: the lists are
// made with the main window but show only once the catalogue is in, and
// decoding their pictures up front held the home view up.
class ListPicture
{
public:
    ListPicture() = default;
    explicit ListPicture(const CString& name) : m_strName(name) {}
    ListPicture(ListPicture&& other) noexcept;
    ListPicture& operator=(ListPicture&& other) noexcept;
    ListPicture(const ListPicture&) = delete;
    ListPicture& operator=(const ListPicture&) = delete;
    ~ListPicture();

    // The decoded picture, or null when the pack has none of that name.
    Gdiplus::Image* get() const;

private:
    CString m_strName;
    mutable Gdiplus::Image* m_pImage = NULL;
    mutable bool m_bTried = false;
};
ListPicture LoadListPicture(LPCWSTR name);

// Fills shared by the lists.
const COLORREF kListSelectedFill = 0xFFE3C5;
const COLORREF kListHotFill = 0xFFE3D2;
const COLORREF kListUnavailableFill = 0xF5F2EE;
const COLORREF kListFirstLine = 0x000000;
const COLORREF kListSecondLine = 0x343434;

template <class ITEM>
class CScrollRowList : public CWnd
{
public:
    CScrollRowList();
    ~CScrollRowList() override = default;

    // The id or catalogue index of the selected entry, -1 for none.
    int m_nSelected;

    // Appends a row and takes it over; it is listed by the next RebuildList.
    void AddItem(ITEM* pItem);
    // Frees every row; the display list empties with them.
    void RemoveAllItems();

    int GetItemCount() const { return (int)m_items.size(); }
    ITEM* GetItem(int n) const { return n >= 0 && n < GetItemCount() ? m_items[n].get() : NULL; }
    // Rows in display order.
    int GetDisplayCount() const { return m_nCount; }
    ITEM* GetDisplayItem(int n) const { return n >= 0 && n < m_nCount ? m_display[n] : NULL; }
    int GetTotalHeight() const { return m_nTotalHeight; }
    int GetHotRow() const { return m_nHotRow; }

protected:
    virtual void DrawListItem(CDC* pDC, const CRect& rcItem, ITEM* pItem) = 0;

    BOOL CreateList(CWnd* pParentWnd, const RECT& rect, UINT nID);
    // The flat rule: every row whose record has bit 7, in creation order.
    void RebuildFlat();
    // Empties the display list and its counters (rows keep their old index).
    void ClearDisplay();
    // Gives the row the next display position and counts its height.
    void ListRow(ITEM* pItem);
    void UpdateScrollRange();
    // The furthest scroll position the scroll bar allows, never below 0.
    int GetScrollLimit() const;
    // Display position of the first row painted over the point, -1 none.
    int HitTest(CPoint point) const;
    void InvalidateRow(int nRow);
    // The row skips drawing when it lies wholly outside the DC's clip box.
    static bool RowOutsideClip(CDC* pDC, const CRect& rcItem);
    void DrawSeparator(CDC* pDC, const CRect& rcItem);
    // Draws the listed rows down the client from the scroll position and
    // records where each went.
    void PaintRows(CDC* pDC, const CRect& rcClient);

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    void OnPaint() override;
    BOOL OnEraseBkgnd(CDC* pDC) override;
    void OnSize(UINT nType, int cx, int cy) override;
    void OnSetFocus(CWnd* pOldWnd) override;
    void OnKillFocus(CWnd* pNewWnd) override;
    void OnDestroy() override;
    BOOL OnMouseWheel(UINT nFlags, short zDelta, CPoint pt) override;
    void OnMouseMove(UINT nFlags, CPoint point) override;
    void OnMouseLeave() override;
    void OnVScroll(UINT nSBCode);

    std::vector<std::unique_ptr<ITEM>> m_items;  // creation order, owning
    std::vector<ITEM*> m_display;                // display order; also maps a position to its row
    int m_nCount;
    int m_nTotalHeight;
    int m_nClientWidth;
    int m_nClientHeight;
    UINT m_nCtrlId;
    int m_nHotRow;
    BOOL m_bTracking;
    BOOL m_bFocus;
    CFont m_fonts[4];  // the first is deleted with the window
    CPen m_penSeparator;
};

template <class ITEM>
CScrollRowList<ITEM>::CScrollRowList()
    : m_nSelected(-1), m_nCount(0), m_nTotalHeight(0), m_nClientWidth(0), m_nClientHeight(0),
      m_nCtrlId(0), m_nHotRow(-1), m_bTracking(FALSE), m_bFocus(FALSE)
{
    m_penSeparator.CreatePen(PS_DOT, 1, 0xFF0000);
}

template <class ITEM>
BOOL CScrollRowList<ITEM>::CreateList(CWnd* pParentWnd, const RECT& rect, UINT nID)
{
    LPCWSTR cls = ScrollRowListClass();
    if (cls == NULL || pParentWnd == NULL)
        return FALSE;
    if (!CWnd::Create(cls, L"", WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_TABSTOP, rect, pParentWnd,
                      nID))
        return FALSE;
    m_nCtrlId = nID;
    m_nClientWidth = rect.right - rect.left;
    m_nClientHeight = rect.bottom - rect.top;
    m_nTotalHeight = 0;
    SCROLLINFO si = {sizeof(si), SIF_RANGE | SIF_PAGE, 0, 0, 0, 0, 0};
    ::SetScrollInfo(m_hWnd, SB_VERT, &si, TRUE);
    return TRUE;
}

template <class ITEM>
void CScrollRowList<ITEM>::AddItem(ITEM* pItem)
{
    if (pItem != NULL)
        m_items.emplace_back(pItem);
}

template <class ITEM>
void CScrollRowList<ITEM>::RemoveAllItems()
{
    ClearDisplay();
    m_items.clear();
    // The hot position named a row that is gone.
    m_nHotRow = -1;
}

template <class ITEM>
void CScrollRowList<ITEM>::ClearDisplay()
{
    m_display.clear();
    m_nCount = 0;
    m_nTotalHeight = 0;
}

template <class ITEM>
void CScrollRowList<ITEM>::ListRow(ITEM* pItem)
{
    pItem->nIndex = m_nCount++;
    m_display.push_back(pItem);
    m_nTotalHeight += pItem->nHeight;
    UpdateScrollRange();
}

template <class ITEM>
void CScrollRowList<ITEM>::UpdateScrollRange()
{
    if (m_hWnd == NULL)
        return;
    // The range counts pixels 0 .. total - 1: rows that exactly fill the
    // client need no scroll bar (a range up to total would scroll one pixel).
    const int last = m_nTotalHeight > 0 ? m_nTotalHeight - 1 : 0;
    SCROLLINFO si = {sizeof(si), SIF_RANGE | SIF_PAGE, 0, last, (UINT)m_nClientHeight, 0, 0};
    ::SetScrollInfo(m_hWnd, SB_VERT, &si, TRUE);
}

template <class ITEM>
void CScrollRowList<ITEM>::RebuildFlat()
{
    ClearDisplay();
    for (auto& row : m_items)
    {
        if ((RowCatBits(*row) & 0x80) == 0)
            row->nIndex = -1;
        else
            ListRow(row.get());
    }
    // Also when nothing was listed: an emptied list must not keep the
    // previous contents' scroll range.
    UpdateScrollRange();
    if (m_hWnd != NULL)
    {
        Invalidate(TRUE);
        UpdateWindow();
    }
}

template <class ITEM>
int CScrollRowList<ITEM>::GetScrollLimit() const
{
    SCROLLINFO si = {sizeof(si), SIF_RANGE | SIF_PAGE, 0, 0, 0, 0, 0};
    if (m_hWnd == NULL || !::GetScrollInfo(m_hWnd, SB_VERT, &si))
        return 0;
    int limit = si.nMax - std::max((int)si.nPage - 1, 0);
    return std::max(limit, 0);
}

template <class ITEM>
int CScrollRowList<ITEM>::HitTest(CPoint point) const
{
    for (int n = 0; n < m_nCount; ++n)
    {
        if (::PtInRect(&m_display[n]->rcItem, point))
            return n;
    }
    return -1;
}

template <class ITEM>
void CScrollRowList<ITEM>::InvalidateRow(int nRow)
{
    if (nRow >= 0 && nRow < m_nCount)
        InvalidateRect(&m_display[nRow]->rcItem, TRUE);
}

template <class ITEM>
bool CScrollRowList<ITEM>::RowOutsideClip(CDC* pDC, const CRect& rcItem)
{
    CRect clip;
    pDC->GetClipBox(&clip);
    return rcItem.bottom <= clip.top || rcItem.top >= clip.bottom;
}

template <class ITEM>
void CScrollRowList<ITEM>::DrawSeparator(CDC* pDC, const CRect& rcItem)
{
    CPen* old = pDC->SelectObject(&m_penSeparator);
    pDC->MoveTo(rcItem.left, rcItem.bottom - 1);
    pDC->LineTo(rcItem.right, rcItem.bottom - 1);
    if (old != NULL)
        pDC->SelectObject(old);
}

template <class ITEM>
LRESULT CScrollRowList<ITEM>::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_VSCROLL && lParam == 0)
    {
        OnVScroll(LOWORD(wParam));
        return 0;
    }
    return CWnd::WindowProc(message, wParam, lParam);
}

template <class ITEM>
void CScrollRowList<ITEM>::PaintRows(CDC* pDC, const CRect& rcClient)
{
    CRect rc = rcClient;
    rc.OffsetRect(0, -::GetScrollPos(m_hWnd, SB_VERT));
    int top = rc.top;
    for (int n = 0; n < m_nCount; ++n)
    {
        ITEM* row = m_display[n];
        CRect rcRow(rc.left, top, rc.right, top + row->nHeight);
        DrawListItem(pDC, rcRow, row);
        row->rcItem = rcRow;
        top = rcRow.bottom;
    }
}

template <class ITEM>
void CScrollRowList<ITEM>::OnPaint()
{
    CPaintDC dc(this);
    CMyMemDC memDC(&dc);
    CRect rc;
    GetClientRect(&rc);
    PaintRows(&memDC, rc);
}

template <class ITEM>
BOOL CScrollRowList<ITEM>::OnEraseBkgnd(CDC*)
{
    return TRUE;
}

template <class ITEM>
void CScrollRowList<ITEM>::OnVScroll(UINT nSBCode)
{
    int pos = ::GetScrollPos(m_hWnd, SB_VERT);
    const int limit = GetScrollLimit();
    SCROLLINFO si = {sizeof(si), SIF_TRACKPOS, 0, 0, 0, 0, 0};
    switch (nSBCode)
    {
    case SB_LINEDOWN:
    case SB_PAGEDOWN:
        if (pos >= limit)
            return;
        pos = std::min(pos + 50, limit);
        ::SetScrollPos(m_hWnd, SB_VERT, pos, TRUE);
        break;
    case SB_LINEUP:
    case SB_PAGEUP:
        if (pos <= 0)
            return;
        pos = std::max(pos - 50, 0);
        ::SetScrollPos(m_hWnd, SB_VERT, pos, TRUE);
        break;
    case SB_THUMBPOSITION:
    case SB_THUMBTRACK:
        // The 32-bit tracking position, not the message's 16-bit copy.
        if (::GetScrollInfo(m_hWnd, SB_VERT, &si))
            ::SetScrollPos(m_hWnd, SB_VERT, si.nTrackPos, nSBCode == SB_THUMBPOSITION);
        break;
    default:
        break;
    }
    Invalidate(TRUE);
    UpdateWindow();
    Default();
}

template <class ITEM>
BOOL CScrollRowList<ITEM>::OnMouseWheel(UINT, short zDelta, CPoint)
{
    const int limit = GetScrollLimit();
    if (limit == 0 || zDelta == 0)
        return TRUE;
    const int pos = ::GetScrollPos(m_hWnd, SB_VERT);
    // One step per message, however far the wheel turned.
    const int next = zDelta < 0 ? std::min(pos + 40, limit) : std::max(pos - 40, 0);
    ::SetScrollPos(m_hWnd, SB_VERT, next, TRUE);
    Invalidate(TRUE);
    UpdateWindow();
    return TRUE;
}

template <class ITEM>
void CScrollRowList<ITEM>::OnSize(UINT nType, int cx, int cy)
{
    CWnd::OnSize(nType, cx, cy);
    m_nClientWidth = cx;
    m_nClientHeight = cy;
    m_nTotalHeight = 0;
    m_nCount = (int)m_display.size();
    for (int n = 0; n < m_nCount; ++n)
    {
        m_display[n]->nIndex = n;
        m_nTotalHeight += m_display[n]->nHeight;
    }
    UpdateScrollRange();
    Invalidate(FALSE);
}

template <class ITEM>
void CScrollRowList<ITEM>::OnSetFocus(CWnd* pOldWnd)
{
    CWnd::OnSetFocus(pOldWnd);
    m_bFocus = TRUE;
}

template <class ITEM>
void CScrollRowList<ITEM>::OnKillFocus(CWnd* pNewWnd)
{
    CWnd::OnKillFocus(pNewWnd);
    m_bFocus = FALSE;
}

template <class ITEM>
void CScrollRowList<ITEM>::OnDestroy()
{
    CWnd::OnDestroy();
    m_fonts[0].DeleteObject();
}

template <class ITEM>
void CScrollRowList<ITEM>::OnMouseMove(UINT nFlags, CPoint point)
{
    const int row = HitTest(point);
    if (row != -1 && row != m_nHotRow)
    {
        InvalidateRow(m_nHotRow);
        m_nHotRow = row;
        InvalidateRow(row);
    }
    if (!m_bTracking)
    {
        TRACKMOUSEEVENT tme = {sizeof(tme), TME_LEAVE, m_hWnd, 0};
        m_bTracking = ::TrackMouseEvent(&tme);
    }
    CWnd::OnMouseMove(nFlags, point);
}

template <class ITEM>
void CScrollRowList<ITEM>::OnMouseLeave()
{
    m_bTracking = FALSE;
    if (m_nHotRow != -1)
    {
        InvalidateRow(m_nHotRow);
        m_nHotRow = -1;
    }
}
