/*
 * Fills a list box with disk paths and draws each row as a mark and a caption. FillFromUsbDisks
 * takes the filtered paths from GetListedUsbDisks; at draw time GetItemCaption reads the row's
 * path back and asks the manager for its caption, so m_pUsbDiskManager must outlive the drawing.
 */
#include "ui/MyusbListbox.h"

#include "core/Literal.h"
#include "disk/UsbDiskManager.h"
#include "framework/StringArray.h"

namespace
{
const COLORREF kTextColour = 0x676767;
const COLORREF kSelectedFill = 0xF5F2EE;
}  // namespace

CMyusbListbox::CMyusbListbox() : m_pUsbDiskManager(NULL)
{
    m_markOff = LoadListPicture(LW(L"usbdisk_mark_off.png"));
    m_markOn = LoadListPicture(LW(L"usbdisk_mark_on.png"));
}

CMyusbListbox::~CMyusbListbox()
{
    // The window goes first, so no draw request reaches a half-destroyed object.
    DestroyWindow();
}

BOOL CMyusbListbox::PreCreateWindow(CREATESTRUCTW& cs)
{
    // Sorting would break the manager's order, and the fixed-height style gives way to the
    // variable one set below.
    cs.style &= ~(DWORD)(LBS_SORT | LBS_OWNERDRAWFIXED);
    // The rows are read back as texts (the disks' paths), so the list keeps them.
    cs.style |= LBS_OWNERDRAWVARIABLE | LBS_HASSTRINGS;
    return CListBox::PreCreateWindow(cs);
}

void GetListedUsbDisks(CUsbDiskManager& manager, BOOL bIncludeFixed, CStringArray& paths)
{
    CStringArray all;
    manager.GetDiskPaths(all);
    paths.RemoveAll();
    // With disks of size 0, 8 GB removable and 500 GB fixed, the result is the second alone, or
    // the second and third when bIncludeFixed is set.
    for (INT_PTR i = 0; i < all.GetSize(); ++i)
    {
        const CString& path = all[i];
        if (manager.GetDiskSize(path) == 0)
            continue;
        if (!bIncludeFixed && manager.IsDiskFixed(path))
            continue;
        paths.Add(path);
    }
}

void CMyusbListbox::FillFromUsbDisks(BOOL bIncludeFixed)
{
    // Cleared before the manager is checked, so a list without one ends up empty instead of
    // keeping old rows.
    ResetContent();
    if (m_pUsbDiskManager == NULL)
        return;
    CStringArray paths;
    GetListedUsbDisks(*m_pUsbDiskManager, bIncludeFixed, paths);
    for (INT_PTR i = 0; i < paths.GetSize(); ++i)
        AddString(paths[i]);
}

CString CMyusbListbox::GetItemCaption(int nIndex)
{
    if (m_pUsbDiskManager == NULL || nIndex < 0 || nIndex >= GetCount())
        return CString();
    CString path;
    GetText(nIndex, path);
    if (path.IsEmpty())
        return CString();
    return m_pUsbDiskManager->GetDiskCaption(path);
}

void CMyusbListbox::MeasureItem(LPMEASUREITEMSTRUCT lpMeasureItemStruct)
{
    // With the variable-height style the list box asks this for each row as it is added.
    lpMeasureItemStruct->itemHeight = kRowHeight;
}

// The item number is -1 when an empty list box has the focus to show, so there is no row to draw.
void CMyusbListbox::DrawItem(LPDRAWITEMSTRUCT lpDis)
{
    // Selection and focus changes draw nothing: a click repaints the list.
    if (lpDis->itemID == (UINT)-1 || (int)lpDis->itemID >= GetCount() ||
        (lpDis->itemAction & ODA_DRAWENTIRE) == 0)
        return;
    CDC* pDC = CDC::FromHandle(lpDis->hDC);
    const bool selected = (lpDis->itemState & ODS_SELECTED) != 0;
    CRect rc(lpDis->rcItem);

    const COLORREF oldText = pDC->SetTextColor(kTextColour);
    const int oldMode = pDC->SetBkMode(TRANSPARENT);
    pDC->FillSolidRect(&rc, selected ? kSelectedFill : pDC->GetBkColor());

    CFont font;
    // The size is in tenths of a point, so 100 means 10 points, scaled for this DC.
    font.CreatePointFont(100, LW(L"Microsoft YaHei"), pDC);
    CFont* oldFont = font.GetSafeHandle() != NULL ? pDC->SelectObject(&font) : NULL;
    m_strLastCaption = GetItemCaption((int)lpDis->itemID);
    CRect rcText = rc;
    // Leaves room for the mark, which covers 20 to 33 pixels from the row's left edge.
    rcText.left += 55;
    // Model names come from the device: an '&' in one is shown, not taken as a prefix.
    pDC->DrawText(m_strLastCaption, &rcText, DT_LEFT | DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
    // The local font must be out of the DC before it is destroyed at the end of this method.
    if (oldFont != NULL)
        pDC->SelectObject(oldFont);
    pDC->SetBkMode(oldMode);
    pDC->SetTextColor(oldText);

    DrawListPicture(pDC, selected ? m_markOn.get() : m_markOff.get(), rc.left + 20, rc.top + 8, 13, 13);
}

void CMyusbListbox::OnLButtonUp(UINT nFlags, CPoint point)
{
    // DrawItem ignores draws for a selection change alone, so the whole list is invalidated to
    // move the mark and the fill to the new row.
    Invalidate(TRUE);
    CListBox::OnLButtonUp(nFlags, point);
}
