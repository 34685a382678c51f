// CListCtrl: the common-controls list view as a framework window. Its
// notifications (NM_CUSTOMDRAW, LVN_*) reach it by reflection from a framework
// parent: a derived class takes them in OnChildNotify.
#pragma once

#include <windows.h>

#include <commctrl.h>

#include "framework/HeaderCtrl.h"
#include "framework/ImageList.h"
#include "framework/String.h"
#include "framework/Wnd.h"

class CListCtrl : public CWnd
{
public:
    CListCtrl();

    virtual BOOL Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID);

    // --- items ---------------------------------------------------------------
    int GetItemCount() const;
    // The new item's index, or -1.
    int InsertItem(const LVITEMW* pItem);
    int InsertItem(int nItem, LPCWSTR lpszItem);
    BOOL DeleteItem(int nItem);
    BOOL DeleteAllItems();
    BOOL GetItem(LVITEMW* pItem) const;
    BOOL SetItem(const LVITEMW* pItem);
    CString GetItemText(int nItem, int nSubItem) const;
    BOOL SetItemText(int nItem, int nSubItem, LPCWSTR lpszText);
    DWORD_PTR GetItemData(int nItem) const;
    BOOL SetItemData(int nItem, DWORD_PTR dwData);
    UINT GetItemState(int nItem, UINT nMask) const;
    BOOL SetItemState(int nItem, UINT nState, UINT nMask);
    // LVNI_* flags; -1 when no item matches.
    int GetNextItem(int nItem, int nFlags) const;
    int GetSelectionMark() const;
    int SetSelectionMark(int iIndex);
    BOOL EnsureVisible(int nItem, BOOL bPartialOK);
    // nCode is LVIR_BOUNDS, LVIR_ICON, LVIR_LABEL or LVIR_SELECTBOUNDS.
    BOOL GetItemRect(int nItem, LPRECT lpRect, UINT nCode) const;
    BOOL GetSubItemRect(int iItem, int iSubItem, int nArea, CRect& ref) const;
    // Fills in iItem, iSubItem and flags of pInfo; returns the item or -1.
    int SubItemHitTest(LPLVHITTESTINFO pInfo);
    int HitTest(CPoint pt, UINT* pFlags = NULL) const;
    int GetTopIndex() const;
    int GetCountPerPage() const;
    BOOL RedrawItems(int nFirst, int nLast);
    BOOL Update(int nItem);
    BOOL Scroll(CSize size);

    // --- columns -------------------------------------------------------------
    int InsertColumn(int nCol, const LVCOLUMNW* pColumn);
    // nSubItem -1: the column's own index.
    int InsertColumn(int nCol, LPCWSTR lpszColumnHeading, int nFormat = LVCFMT_LEFT,
                     int nWidth = -1, int nSubItem = -1);
    BOOL GetColumn(int nCol, LVCOLUMNW* pColumn) const;
    int GetColumnWidth(int nCol) const;
    BOOL SetColumnWidth(int nCol, int cx);
    BOOL GetColumnOrderArray(LPINT piArray, int iCount = -1) const;
    // The list's header object, once one is bound to the header window
    // (a derived list subclasses it); NULL before.
    CHeaderCtrl* GetHeaderCtrl() const;
    HWND GetHeaderWnd() const;

    // --- looks ---------------------------------------------------------------
    DWORD GetExtendedStyle() const;
    DWORD SetExtendedStyle(DWORD dwNewStyle);
    // The list set through this object for LVSIL_NORMAL, LVSIL_SMALL or
    // LVSIL_STATE (NULL when none was); returns the one set before.
    CImageList* SetImageList(CImageList* pImageList, int nImageListType);
    CImageList* GetImageList(int nImageListType) const;
    COLORREF GetBkColor() const;
    BOOL SetBkColor(COLORREF cr);

private:
    CImageList* m_pImageLists[3];
};
