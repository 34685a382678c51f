// The USB page's list of USB disks for the single-stick road: an owner-drawn
// system list box whose rows hold the disks' interface paths and show their
// captions; the chosen disk is the list box's selection.
#pragma once

#include "framework/ListBox.h"
#include "ui/ScrollRowList.h"

class CStringArray;
class CUsbDiskManager;

// The disks both USB lists offer, in the manager's order: disks of size 0
// are left out, and disks that report fixed media unless bIncludeFixed.
void GetListedUsbDisks(CUsbDiskManager& manager, BOOL bIncludeFixed, CStringArray& paths);

class CMyusbListbox : public CListBox
{
public:
    CMyusbListbox();
    ~CMyusbListbox() override;

    // Set by the page before the first fill.
    CUsbDiskManager* m_pUsbDiskManager;

    // One row per disk of GetListedUsbDisks.
    void FillFromUsbDisks(BOOL bIncludeFixed);
    // The disk's caption for the row's path; empty for a row outside the list
    // or a disk the manager no longer knows.
    CString GetItemCaption(int nIndex);

    BOOL PreCreateWindow(CREATESTRUCTW& cs) override;
    void DrawItem(LPDRAWITEMSTRUCT lpDrawItemStruct) override;
    void MeasureItem(LPMEASUREITEMSTRUCT lpMeasureItemStruct) override;

    static constexpr int kRowHeight = 30;

protected:
    void OnLButtonUp(UINT nFlags, CPoint point) override;

private:
    CString m_strLastCaption;  // the caption of the row drawn last
    ListPicture m_markOff;
    ListPicture m_markOn;
};
