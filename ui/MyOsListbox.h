// A flat list of catalogue entries: one per OS tab of the OS choice page.
#pragma once

#include "catalog/CatalogRecords.h"
#include "ui/ScrollRowList.h"

// One row of a flat image list.
struct OSLIST_ITEM
{
    int nIndex = -1;    // display position, -1 when not listed
    int nHeight = 0;    // 70 on the OS choice page, 66 on the USB page
    int nReserved = 1;
    CString strText;
    COnlinefileinfo* pEntry = NULL;
    RECT rcItem = {0, 0, 0, 0};  // where it was last painted, client coordinates
    int nReserved2 = 0;
    int bAdded = 0;
    int nReserved3 = 0;
    int nCatIndex = -1;          // the entry's index in the catalogue's entry array
};

// The USB page's image rows have the same layout.
typedef OSLIST_ITEM USBOSLIST_ITEM;

inline BYTE RowCatBits(const OSLIST_ITEM& row)
{
    return row.pEntry != NULL ? row.pEntry->m_byCatBits : 0;
}

class CMyOsListbox : public CScrollRowList<OSLIST_ITEM>
{
public:
    CMyOsListbox();
    ~CMyOsListbox() override;

    using CWnd::Create;
    BOOL Create(CWnd* pParentWnd, const RECT& rect, UINT nID);

    // Lists every row whose record has bit 7 and repaints at once.
    void RebuildList();

protected:
    // For lists of the same design that load pictures of their own.
    struct NoPictures {};
    explicit CMyOsListbox(NoPictures);

    void DrawListItem(CDC* pDC, const CRect& rcItem, OSLIST_ITEM* pItem) override;
    void OnLButtonUp(UINT nFlags, CPoint point) override;

    enum
    {
        kTitleFont,
        kTitleFont2,
        kLineFont,
        kDetailFont,
    };

private:
    void CreateFonts();
    Gdiplus::Image* EntryIcon(const CString& sectionName) const;

    ListPicture m_iconDefault;
    ListPicture m_icons[3];
    ListPicture m_badgeCorner;
    ListPicture m_badgeUnavailable;
    ListPicture m_markHover;
    ListPicture m_markSelected;
};
