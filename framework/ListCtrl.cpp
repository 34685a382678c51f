#include "framework/ListCtrl.h"

#include <vector>

CListCtrl::CListCtrl() : m_pImageLists{NULL, NULL, NULL}
{
}

BOOL CListCtrl::Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID)
{
    return CWnd::Create(WC_LISTVIEWW, NULL, dwStyle, rect, pParentWnd, nID);
}

int CListCtrl::GetItemCount() const
{
    return (int)::SendMessageW(m_hWnd, LVM_GETITEMCOUNT, 0, 0);
}

int CListCtrl::InsertItem(const LVITEMW* pItem)
{
    return (int)::SendMessageW(m_hWnd, LVM_INSERTITEMW, 0, (LPARAM)pItem);
}

int CListCtrl::InsertItem(int nItem, LPCWSTR lpszItem)
{
    LVITEMW item = {};
    item.mask = LVIF_TEXT;
    item.iItem = nItem;
    item.pszText = const_cast<LPWSTR>(lpszItem != NULL ? lpszItem : L"");
    return InsertItem(&item);
}

BOOL CListCtrl::DeleteItem(int nItem)
{
    return (BOOL)::SendMessageW(m_hWnd, LVM_DELETEITEM, (WPARAM)nItem, 0);
}

BOOL CListCtrl::DeleteAllItems()
{
    return (BOOL)::SendMessageW(m_hWnd, LVM_DELETEALLITEMS, 0, 0);
}

BOOL CListCtrl::GetItem(LVITEMW* pItem) const
{
    return (BOOL)::SendMessageW(m_hWnd, LVM_GETITEMW, 0, (LPARAM)pItem);
}

BOOL CListCtrl::SetItem(const LVITEMW* pItem)
{
    return (BOOL)::SendMessageW(m_hWnd, LVM_SETITEMW, 0, (LPARAM)pItem);
}

CString CListCtrl::GetItemText(int nItem, int nSubItem) const
{
    // The control copies at most the buffer's size: grow until the text fits.
    std::vector<wchar_t> buffer(256);
    for (;;)
    {
        LVITEMW item = {};
        item.iSubItem = nSubItem;
        item.pszText = buffer.data();
        item.cchTextMax = (int)buffer.size();
        buffer[0] = L'\0';
        int length = (int)::SendMessageW(m_hWnd, LVM_GETITEMTEXTW, (WPARAM)nItem, (LPARAM)&item);
        if (length < (int)buffer.size() - 1 || buffer.size() >= 65536)
            return CString(buffer.data());
        buffer.resize(buffer.size() * 4);
    }
}

BOOL CListCtrl::SetItemText(int nItem, int nSubItem, LPCWSTR lpszText)
{
    LVITEMW item = {};
    item.iSubItem = nSubItem;
    item.pszText = const_cast<LPWSTR>(lpszText != NULL ? lpszText : L"");
    return (BOOL)::SendMessageW(m_hWnd, LVM_SETITEMTEXTW, (WPARAM)nItem, (LPARAM)&item);
}

DWORD_PTR CListCtrl::GetItemData(int nItem) const
{
    LVITEMW item = {};
    item.mask = LVIF_PARAM;
    item.iItem = nItem;
    if (!GetItem(&item))
        return 0;
    return (DWORD_PTR)item.lParam;
}

BOOL CListCtrl::SetItemData(int nItem, DWORD_PTR dwData)
{
    LVITEMW item = {};
    item.mask = LVIF_PARAM;
    item.iItem = nItem;
    item.lParam = (LPARAM)dwData;
    return SetItem(&item);
}

UINT CListCtrl::GetItemState(int nItem, UINT nMask) const
{
    return (UINT)::SendMessageW(m_hWnd, LVM_GETITEMSTATE, (WPARAM)nItem, (LPARAM)nMask);
}

BOOL CListCtrl::SetItemState(int nItem, UINT nState, UINT nMask)
{
    LVITEMW item = {};
    item.state = nState;
    item.stateMask = nMask;
    return (BOOL)::SendMessageW(m_hWnd, LVM_SETITEMSTATE, (WPARAM)nItem, (LPARAM)&item);
}

int CListCtrl::GetNextItem(int nItem, int nFlags) const
{
    return (int)::SendMessageW(m_hWnd, LVM_GETNEXTITEM, (WPARAM)nItem, MAKELPARAM(nFlags, 0));
}

int CListCtrl::GetSelectionMark() const
{
    return (int)::SendMessageW(m_hWnd, LVM_GETSELECTIONMARK, 0, 0);
}

int CListCtrl::SetSelectionMark(int iIndex)
{
    return (int)::SendMessageW(m_hWnd, LVM_SETSELECTIONMARK, 0, (LPARAM)iIndex);
}

BOOL CListCtrl::EnsureVisible(int nItem, BOOL bPartialOK)
{
    return (BOOL)::SendMessageW(m_hWnd, LVM_ENSUREVISIBLE, (WPARAM)nItem, (LPARAM)bPartialOK);
}

BOOL CListCtrl::GetItemRect(int nItem, LPRECT lpRect, UINT nCode) const
{
    if (lpRect == NULL)
        return FALSE;
    lpRect->left = (LONG)nCode;
    return (BOOL)::SendMessageW(m_hWnd, LVM_GETITEMRECT, (WPARAM)nItem, (LPARAM)lpRect);
}

BOOL CListCtrl::GetSubItemRect(int iItem, int iSubItem, int nArea, CRect& ref) const
{
    ref.top = iSubItem;
    ref.left = nArea;
    return (BOOL)::SendMessageW(m_hWnd, LVM_GETSUBITEMRECT, (WPARAM)iItem, (LPARAM)(RECT*)&ref);
}

int CListCtrl::SubItemHitTest(LPLVHITTESTINFO pInfo)
{
    return (int)::SendMessageW(m_hWnd, LVM_SUBITEMHITTEST, 0, (LPARAM)pInfo);
}

int CListCtrl::HitTest(CPoint pt, UINT* pFlags) const
{
    LVHITTESTINFO info = {};
    info.pt = pt;
    int item = (int)::SendMessageW(m_hWnd, LVM_HITTEST, 0, (LPARAM)&info);
    if (pFlags != NULL)
        *pFlags = info.flags;
    return item;
}

int CListCtrl::GetTopIndex() const
{
    return (int)::SendMessageW(m_hWnd, LVM_GETTOPINDEX, 0, 0);
}

int CListCtrl::GetCountPerPage() const
{
    return (int)::SendMessageW(m_hWnd, LVM_GETCOUNTPERPAGE, 0, 0);
}

BOOL CListCtrl::RedrawItems(int nFirst, int nLast)
{
    return (BOOL)::SendMessageW(m_hWnd, LVM_REDRAWITEMS, (WPARAM)nFirst, (LPARAM)nLast);
}

BOOL CListCtrl::Update(int nItem)
{
    return (BOOL)::SendMessageW(m_hWnd, LVM_UPDATE, (WPARAM)nItem, 0);
}

BOOL CListCtrl::Scroll(CSize size)
{
    return (BOOL)::SendMessageW(m_hWnd, LVM_SCROLL, (WPARAM)size.cx, (LPARAM)size.cy);
}

int CListCtrl::InsertColumn(int nCol, const LVCOLUMNW* pColumn)
{
    return (int)::SendMessageW(m_hWnd, LVM_INSERTCOLUMNW, (WPARAM)nCol, (LPARAM)pColumn);
}

int CListCtrl::InsertColumn(int nCol, LPCWSTR lpszColumnHeading, int nFormat, int nWidth,
                            int nSubItem)
{
    LVCOLUMNW column = {};
    column.mask = LVCF_TEXT | LVCF_FMT;
    column.pszText = const_cast<LPWSTR>(lpszColumnHeading != NULL ? lpszColumnHeading : L"");
    column.fmt = nFormat;
    if (nWidth != -1)
    {
        column.mask |= LVCF_WIDTH;
        column.cx = nWidth;
    }
    if (nSubItem != -1)
    {
        column.mask |= LVCF_SUBITEM;
        column.iSubItem = nSubItem;
    }
    return InsertColumn(nCol, &column);
}

BOOL CListCtrl::GetColumn(int nCol, LVCOLUMNW* pColumn) const
{
    return (BOOL)::SendMessageW(m_hWnd, LVM_GETCOLUMNW, (WPARAM)nCol, (LPARAM)pColumn);
}

int CListCtrl::GetColumnWidth(int nCol) const
{
    return (int)::SendMessageW(m_hWnd, LVM_GETCOLUMNWIDTH, (WPARAM)nCol, 0);
}

BOOL CListCtrl::SetColumnWidth(int nCol, int cx)
{
    return (BOOL)::SendMessageW(m_hWnd, LVM_SETCOLUMNWIDTH, (WPARAM)nCol, MAKELPARAM(cx, 0));
}

BOOL CListCtrl::GetColumnOrderArray(LPINT piArray, int iCount) const
{
    if (piArray == NULL)
        return FALSE;
    if (iCount == -1)
    {
        iCount = (int)::SendMessageW(GetHeaderWnd(), HDM_GETITEMCOUNT, 0, 0);
    }
    return (BOOL)::SendMessageW(m_hWnd, LVM_GETCOLUMNORDERARRAY, (WPARAM)iCount, (LPARAM)piArray);
}

HWND CListCtrl::GetHeaderWnd() const
{
    return (HWND)::SendMessageW(m_hWnd, LVM_GETHEADER, 0, 0);
}

CHeaderCtrl* CListCtrl::GetHeaderCtrl() const
{
    HWND hHeader = GetHeaderWnd();
    return dynamic_cast<CHeaderCtrl*>(CWnd::FromHandlePermanent(hHeader));
}

DWORD CListCtrl::GetExtendedStyle() const
{
    return (DWORD)::SendMessageW(m_hWnd, LVM_GETEXTENDEDLISTVIEWSTYLE, 0, 0);
}

DWORD CListCtrl::SetExtendedStyle(DWORD dwNewStyle)
{
    return (DWORD)::SendMessageW(m_hWnd, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, (LPARAM)dwNewStyle);
}

CImageList* CListCtrl::SetImageList(CImageList* pImageList, int nImageListType)
{
    if (nImageListType < LVSIL_NORMAL || nImageListType > LVSIL_STATE)
        return NULL;
    CImageList* previous = m_pImageLists[nImageListType];
    ::SendMessageW(m_hWnd, LVM_SETIMAGELIST, (WPARAM)nImageListType,
                   (LPARAM)(pImageList != NULL ? pImageList->GetSafeHandle() : NULL));
    m_pImageLists[nImageListType] = pImageList;
    return previous;
}

CImageList* CListCtrl::GetImageList(int nImageListType) const
{
    if (nImageListType < LVSIL_NORMAL || nImageListType > LVSIL_STATE)
        return NULL;
    return m_pImageLists[nImageListType];
}

COLORREF CListCtrl::GetBkColor() const
{
    return (COLORREF)::SendMessageW(m_hWnd, LVM_GETBKCOLOR, 0, 0);
}

BOOL CListCtrl::SetBkColor(COLORREF cr)
{
    return (BOOL)::SendMessageW(m_hWnd, LVM_SETBKCOLOR, 0, (LPARAM)cr);
}
