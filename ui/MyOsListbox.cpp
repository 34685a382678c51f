/*
 * Paints one flat list of catalogue entries and lets the user pick one. RebuildList chooses the
 * displayed rows, DrawListItem paints them with an icon taken from the entry's id text, and
 * OnLButtonUp stores the pick in m_nSelected as a catalogue index. Entries with badge 2 are shown
 * as unavailable and cannot be picked by a click.
 */
#include "ui/MyOsListbox.h"

#include <objidl.h>
#include <gdiplus.h>

#include "core/Literal.h"

CMyOsListbox::CMyOsListbox()
{
    CreateFonts();
    m_iconDefault = LoadListPicture(LW(L"oslist_icon_default.png"));
    m_icons[0] = LoadListPicture(LW(L"oslist_icon_win11.png"));
    m_icons[1] = LoadListPicture(LW(L"oslist_icon_win10.png"));
    m_icons[2] = LoadListPicture(LW(L"oslist_icon_win7.png"));
    m_badgeCorner = LoadListPicture(LW(L"oslist_badge_corner.png"));
    m_badgeUnavailable = LoadListPicture(LW(L"oslist_badge_unavailable.png"));
    m_markHover = LoadListPicture(LW(L"oslist_mark_hover.png"));
    m_markSelected = LoadListPicture(LW(L"oslist_mark_selected.png"));
}

// Makes the fonts but leaves every picture empty, so EntryIcon returns null here; a derived list
// brings its own pictures and drawing.
CMyOsListbox::CMyOsListbox(NoPictures)
{
    CreateFonts();
}

CMyOsListbox::~CMyOsListbox()
{
    // The window goes first, so no message reaches rows being freed.
    DestroyWindow();
}

void CMyOsListbox::CreateFonts()
{
    CreateListFont(m_fonts[kTitleFont], -16);
    CreateListFont(m_fonts[kTitleFont2], -16);
    CreateListFont(m_fonts[kLineFont], -13);
    CreateListFont(m_fonts[kDetailFont], -12);
}

BOOL CMyOsListbox::Create(CWnd* pParentWnd, const RECT& rect, UINT nID)
{
    return CreateList(pParentWnd, rect, nID);
}

void CMyOsListbox::RebuildList()
{
    RebuildFlat();
}

Gdiplus::Image* CMyOsListbox::EntryIcon(const CString& sectionName) const
{
    // Matching ignores case by upper-casing a copy. The fragments are tried in order and the
    // default icon serves when none occurs: "MyWin10x" gives m_icons[1].
    CString upper = sectionName;
    upper.MakeUpper();
    const wchar_t* fragments[3] = {LW(L"WIN11"), LW(L"WIN10"), LW(L"WIN7")};
    for (int n = 0; n < 3; ++n)
    {
        if (wcsstr(upper, fragments[n]) != NULL)
            return m_icons[n].get();
    }
    return m_iconDefault.get();
}

void CMyOsListbox::DrawListItem(CDC* pDC, const CRect& rc, OSLIST_ITEM* pItem)
{
    if (RowOutsideClip(pDC, rc))
        return;
    const COnlinefileinfo* entry = pItem->pEntry;
    const bool unavailable = entry->m_nBadge == 2;
    // The selection is a catalogue index and the hot row a display position, so the two numbers
    // must not be mixed: the selection keeps its meaning when rows change places.
    const bool selected = m_nSelected != -1 && m_nSelected == pItem->nCatIndex;
    const bool hot = m_nHotRow != -1 && m_nHotRow == pItem->nIndex;
    pDC->SetBkMode(TRANSPARENT);
    // The unavailable fill wins over selection and hover, so such a row looks the same under the
    // mouse.
    if (unavailable)
        pDC->FillSolidRect(&rc, kListUnavailableFill);
    else if (selected)
        pDC->FillSolidRect(&rc, kListSelectedFill);
    else if (hot)
        pDC->FillSolidRect(&rc, kListHotFill);

    const int x = rc.left;
    const int y = rc.top;
    DrawListText(pDC, entry->m_strTitle, m_fonts[kTitleFont], kListFirstLine, x + 105, y + 5, rc);
    CString line = CString(LW(L"适用：")) + entry->m_strDetail3 + LW(L"    特点：") + entry->m_strDetail2;
    DrawListText(pDC, line, m_fonts[kLineFont], kListSecondLine, x + 105, y + 35, rc);
    DrawSeparator(pDC, rc);
    DrawListPicture(pDC, EntryIcon(entry->m_strId), x + 30, y + 10, 45, 45);
    if (selected)
        DrawListPicture(pDC, m_markSelected.get(), rc.right - 80, y + 25, 50, 35);
    else if (hot && !unavailable)
        DrawListPicture(pDC, m_markHover.get(), rc.right - 80, y + 25, 50, 35);
    // Badge 2 is drawn in the area the hover mark would use, which is why the hover mark is left
    // out for unavailable rows.
    if (entry->m_nBadge == 1)
        DrawListPicture(pDC, m_badgeCorner.get(), x, y, 49, 43);
    else if (unavailable)
        DrawListPicture(pDC, m_badgeUnavailable.get(), rc.right - 80, y + 30, 20, 20);
}

void CMyOsListbox::OnLButtonUp(UINT nFlags, CPoint point)
{
    SetFocus();
    const int n = HitTest(point);
    if (n != -1)
    {
        const OSLIST_ITEM* row = m_display[n];
        // Clicking an unavailable entry leaves the earlier selection in place instead of clearing
        // it.
        if (row->pEntry->m_nBadge != 2)
            m_nSelected = row->nCatIndex;
        Invalidate(FALSE);
    }
    CWnd::OnLButtonUp(nFlags, point);
}
