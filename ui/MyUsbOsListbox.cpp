/*
 * Paints each row as fill, texts, separator and radio mark, and lets a click choose a row.
 * OnLButtonUp stores the row's nCatIndex in m_nSelected and invalidates; the repaint compares
 * every visible row with it.
 */
#include "ui/MyUsbOsListbox.h"

#include "core/Literal.h"

CMyUsbOsListbox::CMyUsbOsListbox() : CMyOsListbox(NoPictures())
{
    m_radioOff = LoadListPicture(LW(L"usbos_radio_off.png"));
    m_radioOn = LoadListPicture(LW(L"usbos_radio_on.png"));
}

void CMyUsbOsListbox::DrawListItem(CDC* pDC, const CRect& rc, OSLIST_ITEM* pItem)
{
    // Returning early is harmless to hit testing, because PaintRows records the row's rectangle
    // after this call either way.
    if (RowOutsideClip(pDC, rc))
        return;
    const COnlinefileinfo* entry = pItem->pEntry;
    // Selection goes by nCatIndex, hover by display position. The -1 test keeps a row whose own
    // index is -1 from looking selected.
    const bool selected = m_nSelected != -1 && m_nSelected == pItem->nCatIndex;
    const bool hot = m_nHotRow != -1 && m_nHotRow == pItem->nIndex;
    pDC->SetBkMode(TRANSPARENT);
    if (selected)
        pDC->FillSolidRect(&rc, kListSelectedFill);
    else if (hot)
        pDC->FillSolidRect(&rc, kListHotFill);

    const int x = rc.left;
    const int y = rc.top;
    DrawListText(pDC, entry->m_strTitle, m_fonts[kTitleFont], kListFirstLine, x + 80, y + 5, rc);
    CString line = entry->m_strDetail3 + LW(L"  |  ") + entry->m_strDetail2;
    DrawListText(pDC, line, m_fonts[kLineFont], kListSecondLine, x + 80, y + 28, rc);
    DrawListTextBox(pDC, entry->m_strDetail1, m_fonts[kDetailFont], kListFirstLine,
                    CRect(x + 80, y + 48, x + 655, y + 66));
    DrawSeparator(pDC, rc);
    DrawListPicture(pDC, selected ? m_radioOn.get() : m_radioOff.get(), x + 25, y + 24, 18, 18);
}

void CMyUsbOsListbox::OnLButtonUp(UINT nFlags, CPoint point)
{
    SetFocus();
    const int n = HitTest(point);
    // A click below the last row keeps the current selection.
    if (n != -1)
    {
        m_nSelected = m_display[n]->nCatIndex;
        Invalidate(TRUE);
    }
    CWnd::OnLButtonUp(nFlags, point);
}
