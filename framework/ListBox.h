// The standard list box as a framework window. An owner-drawn list box
// (LBS_OWNERDRAWFIXED or LBS_OWNERDRAWVARIABLE) measures its items in
// MeasureItem and draws them in DrawItem, which the parent's WM_MEASUREITEM
// and WM_DRAWITEM reach through reflection (the parent must be a framework
// window).
#pragma once

#include <windows.h>

#include "framework/Wnd.h"

class CListBox : public CWnd
{
public:
    virtual BOOL Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID);

    int GetCount() const;
    // LB_ERR when nothing is selected.
    int GetCurSel() const;
    // -1 clears the selection; LB_ERR for an index outside the list.
    int SetCurSel(int nSelect);
    // Copies the item's text into a buffer of at least GetTextLen + 1
    // characters; LB_ERR for an index outside the list.
    int GetText(int nIndex, LPWSTR lpszBuffer) const;
    // An index outside the list gives an empty text.
    void GetText(int nIndex, CString& rString) const;
    int GetTextLen(int nIndex) const;
    // The new item's index, LB_ERR or LB_ERRSPACE.
    int AddString(LPCWSTR lpszItem);
    void ResetContent();
    // The item's rectangle in client coordinates; LB_ERR for an index outside the list.
    int GetItemRect(int nIndex, LPRECT lpRect) const;

    // Owner-drawn list boxes draw and measure here; the base does nothing.
    virtual void DrawItem(LPDRAWITEMSTRUCT lpDrawItemStruct);
    virtual void MeasureItem(LPMEASUREITEMSTRUCT lpMeasureItemStruct);

    // The parent's WM_DRAWITEM and WM_MEASUREITEM go to DrawItem and MeasureItem.
    BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;
};
