// The category list of the OS choice page: collapsible category headers and,
// under each expanded header, the catalogue entries of that category.
#pragma once

#include "catalog/CatalogRecords.h"
#include "ui/ScrollRowList.h"

// One row of the category list: a header (a category) or an entry under it.
struct OSCATLIST_ITEM
{
    int nIndex = -1;    // display position, -1 when not listed
    int nHeight = 0;    // 70 for a header, 93 for an entry
    int nReserved = 1;
    CString strText;
    union
    {
        COsCatInfo* pCategory;     // a header's category
        COnlinefileinfo* pEntry;   // an entry's catalogue record
    };
    RECT rcItem = {0, 0, 0, 0};    // where it was last painted, client coordinates
    int nReserved2 = 0;
    int bAdded = 0;
    int nReserved3 = 0;
    int bEntry = 1;
    int bCollapsed = 1;            // headers only
    int nId = -1;                  // entry: catalogue index; header: category index + 255

    OSCATLIST_ITEM() : pEntry(NULL) {}
};

inline BYTE RowCatBits(const OSCATLIST_ITEM& row)
{
    if (row.bEntry)
        return row.pEntry != NULL ? row.pEntry->m_byCatBits : 0;
    return row.pCategory != NULL ? row.pCategory->m_byCatBits : 0;
}

class CMyOsCatListbox : public CScrollRowList<OSCATLIST_ITEM>
{
public:
    static const UINT kControlId = 500;
    // The id a header gets from its category index.
    static const int kHeaderIdBase = 255;

    CMyOsCatListbox();
    ~CMyOsCatListbox() override;

    using CWnd::Create;
    BOOL Create(CWnd* pParentWnd, const RECT& rect);

    // Appends a collapsed header for the category; the page adds every header
    // before the first entry row.
    void AddCategory(COsCatInfo* pCategory, int nCategoryIndex);
    void RemoveAllItems();
    // Lists the rows again from the item array and repaints at once.
    void RebuildList();

    int GetHeaderCount() const { return m_nHeaders; }

protected:
    void DrawListItem(CDC* pDC, const CRect& rcItem, OSCATLIST_ITEM* pItem) override;
    void OnLButtonUp(UINT nFlags, CPoint point) override;

private:
    void DrawEntry(CDC* pDC, const CRect& rc, OSCATLIST_ITEM* pItem, bool selected, bool hot);
    void DrawHeader(CDC* pDC, const CRect& rc, OSCATLIST_ITEM* pItem);
    Gdiplus::Image* HeaderIcon(const CString& categoryName) const;

    int m_nHeaders;
    int m_nToggledId;  // the header toggled last, -1 none
    // An entry listed under two expanded headers gets a row of its own in
    // each place, so each place hovers and clicks on its own.
    std::vector<std::unique_ptr<OSCATLIST_ITEM>> m_extraPlaces;

    ListPicture m_iconDefault;
    ListPicture m_icons[3];
    ListPicture m_badgeCorner;
    ListPicture m_badgeUnavailable;
    ListPicture m_arrowCollapsed;
    ListPicture m_arrowExpanded;
    ListPicture m_markHover;
    ListPicture m_markSelected;
};
