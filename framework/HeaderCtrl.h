// CHeaderCtrl: the common-controls header as a framework window, usually the
// header of a report-view list control (bound by SubclassWindow).
#pragma once

#include <windows.h>

#include <commctrl.h>

#include "framework/ImageList.h"
#include "framework/Wnd.h"

class CHeaderCtrl : public CWnd
{
public:
    CHeaderCtrl() : m_pImageList(NULL) {}

    virtual BOOL Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID);

    int GetItemCount() const;
    BOOL GetItem(int nPos, HDITEMW* pHeaderItem) const;
    BOOL SetItem(int nPos, HDITEMW* pHeaderItem);
    BOOL GetItemRect(int nIndex, LPRECT lpRect) const;
    // The column indexes in display order; FALSE when iCount is not the item count.
    BOOL GetOrderArray(LPINT piArray, int iCount) const;
    // The list last set through this object (NULL when none was); a list
    // view hands its small image list to its header as well, which this
    // does not see. Returns the one set before.
    CImageList* SetImageList(CImageList* pImageList);
    CImageList* GetImageList() const { return m_pImageList; }

    // Columns with HDF_OWNERDRAW draw here; the base draws nothing.
    virtual void DrawItem(LPDRAWITEMSTRUCT lpDrawItemStruct);

    // The parent's WM_DRAWITEM for an owner-drawn column goes to DrawItem.
    BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;

private:
    CImageList* m_pImageList;
};
