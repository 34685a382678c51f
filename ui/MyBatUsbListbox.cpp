/*
 * Shows USB sticks as tickable rows, hands the ticked ones to batch workers and brings their
 * reports back. RefreshFromUsbDisks makes the rows from the disk manager, RebuildList places them
 * for display and OnPaint draws them through a memory DC. GetCheckedItems copies ticked rows into
 * work records that keep the row index and drive key; UpdateItemStatus needs both to find the row
 * again. Texts pass between records and rows through local copies, so one lock is released before
 * the next is taken. Without m_pUsbDiskManager a refresh leaves the list empty.
 */
#include "ui/MyBatUsbListbox.h"

#include <memory>

#include "core/Literal.h"
#include "disk/UsbDiskManager.h"
#include "framework/StringArray.h"
#include "ui/MyusbListbox.h"

// With 4-byte pointers the NMHDR takes 12 bytes and the four fields after it 4 each, 12 + 16 = 28;
// a 64-bit build has other sizes and is not checked.
static_assert(sizeof(void*) != 4 || sizeof(NMUSBBATCHLIST) == 28, "the check notice is 28 bytes");

namespace
{
const COLORREF kBorder = 0x65AD17;
const COLORREF kCaptionColour = 0x000000;
const COLORREF kStatusGood = 0x65AD17;
const COLORREF kStatusFailed = 0x0000FF;

// Holds the lock for the scope it is declared in. Slim locks are not recursive, so a holder must
// not call a method that takes the same lock again.
class SharedLock
{
public:
    explicit SharedLock(SRWLOCK& lock) : m_lock(lock) { AcquireSRWLockShared(&m_lock); }
    ~SharedLock() { ReleaseSRWLockShared(&m_lock); }
    SharedLock(const SharedLock&) = delete;
    SharedLock& operator=(const SharedLock&) = delete;

private:
    SRWLOCK& m_lock;
};

class ExclusiveLock
{
public:
    explicit ExclusiveLock(SRWLOCK& lock) : m_lock(lock) { AcquireSRWLockExclusive(&m_lock); }
    ~ExclusiveLock() { ReleaseSRWLockExclusive(&m_lock); }
    ExclusiveLock(const ExclusiveLock&) = delete;
    ExclusiveLock& operator=(const ExclusiveLock&) = delete;

private:
    SRWLOCK& m_lock;
};
}  // namespace

// --- USBBATCHLIST_ITEM --------------------------------------------------------

void USBBATCHLIST_ITEM::GetStatus(CString& text, int& code) const
{
    // Text and code are read under one hold, so a caller never gets the text of one report with
    // the code of another.
    SharedLock lock(srwStatus);
    text = strStatus;
    code = nStatusCode;
}

CString USBBATCHLIST_ITEM::GetStatusText() const
{
    SharedLock lock(srwStatus);
    return strStatus;
}

void USBBATCHLIST_ITEM::SetStatus(const CString& text, int code)
{
    ExclusiveLock lock(srwStatus);
    strStatus = text;
    nStatusCode = code;
}

void USBBATCHLIST_ITEM::SetCaption(const CString& text)
{
    ExclusiveLock lock(srwCaption);
    strCaption = text;
}

CString USBBATCHLIST_ITEM::GetCaption() const
{
    SharedLock lock(srwCaption);
    return strCaption;
}

// --- CMyBATWORKINGITEM --------------------------------------------------------

CMyBATWORKINGITEM::CMyBATWORKINGITEM(const CMyBATWORKINGITEM& other)
{
    *this = other;
}

CMyBATWORKINGITEM& CMyBATWORKINGITEM::operator=(const CMyBATWORKINGITEM& other)
{
    if (this == &other)
        return *this;
    // The source is read into locals and its locks are released before this record's are taken.
    // Holding both could deadlock two threads assigning a = b and b = a. The status pair and the
    // root are read under separate locks and may stem from different moments.
    CString status;
    int code = 0;
    other.GetStatus(status, code);
    const CString root = other.GetTargetRoot();
    nRowIndex = other.nRowIndex;
    strDriveKey = other.strDriveKey;
    nReserved = other.nReserved;
    SetStatus(status, code);
    SetTargetRoot(root);
    return *this;
}

void CMyBATWORKINGITEM::SetStatus(const CString& text, int code)
{
    ExclusiveLock lock(srwStatus);
    strStatus = text;
    nStatusCode = code;
}

void CMyBATWORKINGITEM::GetStatus(CString& text, int& code) const
{
    SharedLock lock(srwStatus);
    text = strStatus;
    code = nStatusCode;
}

void CMyBATWORKINGITEM::SetTargetRoot(const CString& root)
{
    ExclusiveLock lock(srwTargetRoot);
    strTargetRoot = root;
}

CString CMyBATWORKINGITEM::GetTargetRoot() const
{
    SharedLock lock(srwTargetRoot);
    return strTargetRoot;
}

// --- CMyBatUsbListbox ---------------------------------------------------------

CMyBatUsbListbox::CMyBatUsbListbox() : m_bLocked(FALSE), m_pUsbDiskManager(NULL)
{
    CreateListFont(m_fonts[kCaptionFont], -13);
    CreateListFont(m_fonts[kCaptionFont2], -13);
    CreateListFont(m_fonts[kStatusFont], -12);
    CreateListFont(m_fonts[kSmallFont], -11);
    // Frees whatever pen the member already holds before another is created in it. PS_DOT needs
    // the width of 1 to come out dotted.
    m_penSeparator.DeleteObject();
    m_penSeparator.CreatePen(PS_DOT, 1, kBorder);
    m_boxOff = LoadListPicture(LW(L"usbbat_box_off.png"));
    m_boxOn = LoadListPicture(LW(L"usbbat_box_on.png"));
    m_empty = LoadListPicture(LW(L"usbbat_empty.png"));
}

CMyBatUsbListbox::~CMyBatUsbListbox()
{
    // The window goes first, so no message reaches rows being freed.
    DestroyWindow();
}

BOOL CMyBatUsbListbox::Create(CWnd* pParentWnd, const RECT& rect)
{
    return CreateList(pParentWnd, rect, kControlId);
}

void CMyBatUsbListbox::RefreshFromUsbDisks(BOOL bIncludeFixed)
{
    RemoveAllItems();
    if (m_pUsbDiskManager != NULL)
    {
        CStringArray paths;
        GetListedUsbDisks(*m_pUsbDiskManager, bIncludeFixed, paths);
        for (INT_PTR i = 0; i < paths.GetSize(); ++i)
        {
            const CString& path = paths[i];
            USBBATCHLIST_ITEM* row = new USBBATCHLIST_ITEM;
            row->nHeight = kRowHeight;
            row->strDriveKey = path;
            // Written without the caption lock, since no other code has the row before AddItem.
            row->strCaption = m_pUsbDiskManager->GetDiskCaption(path);
            row->bAdded = 1;
            AddItem(row);
        }
    }
    // Runs once after the loop, and also without a manager, so an emptied list is repainted too.
    RebuildList();
}

void CMyBatUsbListbox::RebuildList()
{
    ClearDisplay();
    for (auto& row : m_items)
        ListRow(row.get());
    // Also when nothing was listed: an emptied list must not keep the
    // previous contents' scroll range.
    UpdateScrollRange();
    if (m_hWnd != NULL)
    {
        Invalidate(TRUE);
        UpdateWindow();
    }
}

void CMyBatUsbListbox::SetAllChecked(BOOL bChecked)
{
    for (auto& row : m_items)
        row->bChecked = bChecked ? 1 : 0;
    if (m_hWnd != NULL)
        Invalidate(TRUE);
}

BOOL CMyBatUsbListbox::IsAllChecked() const
{
    for (const auto& row : m_items)
        if (!row->bChecked)
            return FALSE;
    return TRUE;
}

BOOL CMyBatUsbListbox::IsNoneChecked() const
{
    for (const auto& row : m_items)
        if (row->bChecked)
            return FALSE;
    return TRUE;
}

CArray<CMyBATWORKINGITEM>& CMyBatUsbListbox::GetCheckedItems(BOOL bRebuild)
{
    if (!bRebuild && !m_arrWorking.IsEmpty())
        return m_arrWorking;
    m_arrWorking.RemoveAll();
    for (int n = 0; n < GetItemCount(); ++n)
    {
        const USBBATCHLIST_ITEM* row = m_items[n].get();
        if (!row->bChecked)
            continue;
        CMyBATWORKINGITEM record;
        // With rows 0 and 2 of three ticked, the records get nRowIndex 0 and 2: the row's place in
        // m_items, not the record's place in this array.
        record.nRowIndex = n;
        record.strDriveKey = row->strDriveKey;
        m_arrWorking.Add(record);
    }
    return m_arrWorking;
}

void CMyBatUsbListbox::UpdateItemStatus(CMyBATWORKINGITEM* pItem, int nMode)
{
    if (pItem == NULL)
        return;
    // nRowIndex was taken from m_items but serves here as a display index; the two agree because
    // RebuildList lists every row in creation order. Filtering or sorting the display would break
    // this lookup.
    USBBATCHLIST_ITEM* row = GetDisplayItem(pItem->nRowIndex);
    // A refilled list may hold another stick at the record's place: the
    // report is not that stick's.
    if (row == NULL || row->strDriveKey.Compare(pItem->strDriveKey) != 0)
        return;

    CString status;
    int code = 0;
    pItem->GetStatus(status, code);
    row->SetStatus(status, code);

    // The rescan comes first so that the caption read below can reflect the new volumes.
    if (nMode == 1 && m_pUsbDiskManager != NULL)
        m_pUsbDiskManager->RefreshVolumes();
    if ((nMode == 1 || nMode == 2) && m_pUsbDiskManager != NULL)
    {
        // A disk the manager no longer knows has an empty caption: the row keeps its own.
        const CString caption = m_pUsbDiskManager->GetDiskCaption(row->strDriveKey);
        if (!caption.IsEmpty())
            row->SetCaption(caption);
    }
    else if (nMode == 3)
    {
        // A stick that is gone keeps only its letters, which end at the first ')'.
        const CString caption = row->GetCaption();
        // For a caption "(E:) Stick" close is 3 and Left(4) leaves "(E:)"; a caption that already
        // ends there, or has no ')', is left alone.
        const int close = caption.Find(L')');
        if (!caption.IsEmpty() && close != -1 && close < caption.GetLength() - 1)
            row->SetCaption(caption.Left(close + 1));
    }
    if (m_hWnd != NULL)
        InvalidateRect(&row->rcItem, FALSE);
}

void CMyBatUsbListbox::OnPaint()
{
    CPaintDC dc(this);
    // Declared after dc and so destroyed before it: the buffer is copied out while the paint DC is
    // still valid.
    CMyMemDC memDC(&dc);
    CRect client;
    GetClientRect(&client);
    CBrush border;
    border.CreateSolidBrush(kBorder);
    memDC.FrameRect(&client, &border);
    if (m_nCount == 0)
        DrawListPicture(&memDC, m_empty.get(), client.left + 1, client.top + 34, 448, 200);
    PaintRows(&memDC, client);
}

void CMyBatUsbListbox::DrawListItem(CDC* pDC, const CRect& rc, USBBATCHLIST_ITEM* pItem)
{
    if (RowOutsideClip(pDC, rc))
        return;
    // The hot row is tracked but not drawn: no fill at all.
    pDC->SetBkMode(TRANSPARENT);
    const int x = rc.left;
    const int y = rc.top;
    // GetCaption returns a copy, so its lock is not held while drawing. For a row whose top is 90
    // the caption is placed at y 95, the status at 115, and the box spans 101 to 119.
    DrawListText(pDC, pItem->GetCaption(), m_fonts[kCaptionFont], kCaptionColour, x + 50, y + 5, rc);
    CString status;
    int code = 0;
    pItem->GetStatus(status, code);
    DrawListText(pDC, status, m_fonts[kStatusFont], code == 0 ? kStatusGood : kStatusFailed, x + 80, y + 25, rc);
    DrawSeparator(pDC, rc);
    DrawListPicture(pDC, pItem->bChecked ? m_boxOn.get() : m_boxOff.get(), x + 10, y + 11, 18, 18);
}

void CMyBatUsbListbox::OnLButtonUp(UINT nFlags, CPoint point)
{
    SetFocus();
    if (!m_bLocked)
    {
        const int n = HitTest(point);
        if (n != -1)
        {
            USBBATCHLIST_ITEM* row = m_display[n];
            // Changed before the notice goes out, so a parent that asks for the checked items
            // while handling it sees the new state.
            row->bChecked = row->bChecked ? 0 : 1;
            // The parent may refill the list while it handles the notice:
            // the row is not touched after it.
            const CRect rcRow(row->rcItem);
            NotifyCheckChanged(row);
            InvalidateRect(&rcRow, FALSE);
        }
    }
    CWnd::OnLButtonUp(nFlags, point);
}

void CMyBatUsbListbox::NotifyCheckChanged(USBBATCHLIST_ITEM* pItem)
{
    CWnd* parent = GetParent();
    if (parent == NULL)
        return;
    const CString status = pItem->GetStatusText();
    // SendMessageW returns after the parent has handled the notice, so this block and the status
    // copy above outlive their use.
    std::unique_ptr<NMUSBBATCHLIST> notice(new NMUSBBATCHLIST());
    notice->hdr.hwndFrom = m_hWnd;
    notice->hdr.idFrom = m_nCtrlId;
    notice->hdr.code = kCheckChanged;
    notice->nIndex = pItem->nIndex;
    notice->pszStatus = status.GetString();
    notice->pData = pItem->pData;
    notice->bChecked = pItem->bChecked;
    ::SendMessageW(parent->m_hWnd, WM_NOTIFY, (WPARAM)m_nCtrlId, (LPARAM)notice.get());
}
