/*
 * Shows OS categories as headers that fold open over their catalogue entries, or a flat list while
 * there are no headers. Rows are collected in m_items, and RebuildList works out the displayed
 * order from them, giving an entry a copied row when it also belongs under a second open header. A
 * click in OnLButtonUp either selects an entry through m_nSelected or folds a header and rebuilds
 * the list; painting then follows that state. The display holds plain pointers, so it has to be
 * emptied before the copies are freed.
 */
#include "ui/MyOsCatListbox.h"

#include <objidl.h>
#include <gdiplus.h>

#include "core/Literal.h"
#include "core/SkinPack.h"

namespace
{
enum
{
    kEntryTitleFont,
    kHeaderTitleFont,
    kEntryLineFont,
    kDetailFont,
};
}  // namespace

CMyOsCatListbox::CMyOsCatListbox() : m_nHeaders(0), m_nToggledId(-1)
{
    CreateListFont(m_fonts[kEntryTitleFont], -14);
    CreateListFont(m_fonts[kHeaderTitleFont], -14);
    CreateListFont(m_fonts[kEntryLineFont], -12);
    CreateListFont(m_fonts[kDetailFont], -12);
    m_iconDefault = LoadListPicture(LW(L"oslist_icon_default.png"));
    m_icons[0] = LoadListPicture(LW(L"oslist_icon_win11.png"));
    m_icons[1] = LoadListPicture(LW(L"oslist_icon_win10.png"));
    m_icons[2] = LoadListPicture(LW(L"oslist_icon_win7.png"));
    m_badgeCorner = LoadListPicture(LW(L"oslist_badge_corner.png"));
    m_badgeUnavailable = LoadListPicture(LW(L"oslist_badge_unavailable.png"));
    m_arrowCollapsed = LoadListPicture(LW(L"oslist_arrow_collapsed.png"));
    m_arrowExpanded = LoadListPicture(LW(L"oslist_arrow_expanded.png"));
    m_markHover = LoadListPicture(LW(L"oslist_mark_hover.png"));
    m_markSelected = LoadListPicture(LW(L"oslist_mark_selected.png"));
}

CMyOsCatListbox::~CMyOsCatListbox()
{
    // The window goes first, so no message reaches rows being freed.
    DestroyWindow();
}

BOOL CMyOsCatListbox::Create(CWnd* pParentWnd, const RECT& rect)
{
    return CreateList(pParentWnd, rect, kControlId);
}

// The list takes over the new row, but the category is only pointed to: the row never frees it, so
// it must stay alive as long as the row does.
void CMyOsCatListbox::AddCategory(COsCatInfo* pCategory, int nCategoryIndex)
{
    OSCATLIST_ITEM* row = new OSCATLIST_ITEM;
    row->nHeight = 70;
    row->bAdded = 1;
    row->bEntry = 0;
    row->bCollapsed = 1;
    row->pCategory = pCategory;
    // Category 2 gets id 257; RebuildList later finds the toggled header again by this number.
    row->nId = nCategoryIndex + kHeaderIdBase;
    AddItem(row);
    ++m_nHeaders;
}

void CMyOsCatListbox::RemoveAllItems()
{
    // The base list is emptied before the copies go, because displayed rows may be among them.
    // With m_nHeaders back at 0, RebuildList lists flat until a header is added.
    CScrollRowList<OSCATLIST_ITEM>::RemoveAllItems();
    m_extraPlaces.clear();
    m_nHeaders = 0;
    m_nToggledId = -1;
}

void CMyOsCatListbox::RebuildList()
{
    if (m_nHeaders == 0)
    {
        m_extraPlaces.clear();
        RebuildFlat();
        return;
    }
    // This comes before the copies are freed, since the display may still point at them.
    ClearDisplay();
    m_extraPlaces.clear();

    // Runs parallel to m_items: placed[n] is set once the row itself is displayed, so a further
    // place needs a copy.
    std::vector<bool> placed(m_items.size(), false);
    int target = 0;
    for (auto& header : m_items)
    {
        if (header->bEntry || header->pCategory == NULL)
            continue;
        // Read before ListRow adds this header, so target is the header's top edge: with two
        // collapsed headers of 70 above it, 140.
        if (header->nId == m_nToggledId)
            target = m_nTotalHeight;
        ListRow(header.get());
        if (header->bCollapsed)
            continue;
        const BYTE bits = header->pCategory->m_byCatBits;
        for (size_t n = 0; n < m_items.size(); ++n)
        {
            OSCATLIST_ITEM* row = m_items[n].get();
            // The entry must carry every bit of the category, not just one: for bits 0x03, an
            // entry with 0x07 is listed and one with 0x01 is not. Rows without a record are
            // skipped, which lets DrawEntry use pEntry untested.
            if (!row->bEntry || row->pEntry == NULL || (row->pEntry->m_byCatBits & bits) != bits)
                continue;
            if (placed[n])
            {
                // Each copy is allocated separately, so its address in the display stays valid
                // when the vector grows. It keeps the original's id.
                m_extraPlaces.emplace_back(new OSCATLIST_ITEM(*row));
                row = m_extraPlaces.back().get();
            }
            placed[n] = true;
            ListRow(row);
        }
    }
    // The range must be current before the position is set: a target of 140 with a scroll limit of
    // 100 ends at 100.
    UpdateScrollRange();
    // The toggled header moves to the top, as far as the list allows.
    if (target > 0 && m_hWnd != NULL)
        ::SetScrollPos(m_hWnd, SB_VERT, std::min(target, GetScrollLimit()), TRUE);
    if (m_hWnd != NULL)
    {
        Invalidate(TRUE);
        UpdateWindow();
    }
}

Gdiplus::Image* CMyOsCatListbox::HeaderIcon(const CString& categoryName) const
{
    // Upper-casing a copy makes the match ignore case. The first fragment found wins, so a name
    // with both WIN10 and WIN7 gets the WIN10 icon. The picture still belongs to the list.
    CString upper = categoryName;
    upper.MakeUpper();
    const wchar_t* fragments[3] = {LW(L"WIN11"), LW(L"WIN10"), LW(L"WIN7")};
    for (int n = 0; n < 3; ++n)
    {
        if (wcsstr(upper, fragments[n]) != NULL)
            return m_icons[n].get();
    }
    return m_iconDefault.get();
}

void CMyOsCatListbox::DrawListItem(CDC* pDC, const CRect& rcItem, OSCATLIST_ITEM* pItem)
{
    if (RowOutsideClip(pDC, rcItem))
        return;
    pDC->SetBkMode(TRANSPARENT);
    // Selection goes by id, so an entry's copies under several headers light up together; hovering
    // goes by display position and marks one place only. Selection wins when both apply.
    const bool selected = m_nSelected != -1 && m_nSelected == pItem->nId;
    const bool hot = m_nHotRow != -1 && m_nHotRow == pItem->nIndex;
    if (selected)
        pDC->FillSolidRect(&rcItem, kListSelectedFill);
    else if (hot)
        pDC->FillSolidRect(&rcItem, kListHotFill);

    if (pItem->bEntry)
        DrawEntry(pDC, rcItem, pItem, selected, hot);
    else
        DrawHeader(pDC, rcItem, pItem);
}

void CMyOsCatListbox::DrawEntry(CDC* pDC, const CRect& rc, OSCATLIST_ITEM* pItem, bool selected,
                                bool hot)
{
    const COnlinefileinfo* entry = pItem->pEntry;
    const int x = rc.left;
    const int y = rc.top;
    DrawListText(pDC, entry->m_strTitle, m_fonts[kEntryTitleFont], kListFirstLine, x + 30, y + 5, rc);
    CString line = CString(LW(L"适用：")) + entry->m_strDetail3 + LW(L"    特点：") + entry->m_strDetail2;
    DrawListText(pDC, line, m_fonts[kEntryLineFont], kListSecondLine, x + 30, y + 33, rc);
    DrawListTextBox(pDC, entry->m_strDetail1, m_fonts[kDetailFont], kListFirstLine,
                    CRect(x + 30, y + 55, x + 580, y + 90));
    DrawSeparator(pDC, rc);
    if (selected)
        DrawListPicture(pDC, m_markSelected.get(), rc.right - 200, y + 10, 50, 35);
    else if (hot)
        DrawListPicture(pDC, m_markHover.get(), rc.right - 200, y + 10, 50, 35);
}

void CMyOsCatListbox::DrawHeader(CDC* pDC, const CRect& rc, OSCATLIST_ITEM* pItem)
{
    const COsCatInfo* category = pItem->pCategory;
    const int x = rc.left;
    const int y = rc.top;
    DrawListText(pDC, category->m_strText1, m_fonts[kHeaderTitleFont], kListFirstLine, x + 90, y + 5, rc);
    DrawListTextBox(pDC, category->m_strText2, m_fonts[kDetailFont], kListFirstLine,
                    CRect(x + 90, y + 40, x + 610, y + 70));
    DrawSeparator(pDC, rc);
    if (category->m_nBadge == 1)
        DrawListPicture(pDC, m_badgeCorner.get(), x, y, 49, 43);
    DrawListPicture(pDC, HeaderIcon(category->m_strName), x + 30, y + 10, 45, 45);
    // Badge 2 replaces the arrow, matching OnLButtonUp, which refuses to fold such a header. Badge
    // 1 only adds the corner picture and keeps the arrow.
    Gdiplus::Image* side = category->m_nBadge == 2 ? m_badgeUnavailable.get()
                           : pItem->bCollapsed     ? m_arrowCollapsed.get()
                                                   : m_arrowExpanded.get();
    DrawListPicture(pDC, side, rc.right - 50, y + 30, 20, 20);
}

void CMyOsCatListbox::OnLButtonUp(UINT nFlags, CPoint point)
{
    SetFocus();
    const int n = HitTest(point);
    if (n != -1)
    {
        OSCATLIST_ITEM* row = m_display[n];
        if (row->bEntry)
        {
            m_nSelected = row->nId;
        }
        else if (row->pCategory->m_nBadge != 2)
        {
            // The header row belongs to m_items, so it survives RebuildList, which frees only
            // copies. m_nToggledId must be set first, as the rebuild scrolls to that header.
            row->bCollapsed = !row->bCollapsed;
            m_nToggledId = row->nId;
            RebuildList();
        }
        Invalidate(FALSE);
    }
    CWnd::OnLButtonUp(nFlags, point);
}
