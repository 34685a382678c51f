// The batch page's list of USB sticks: a self-drawn, self-scrolling window of
// check-box rows, each with the stick's caption and the last status its batch
// worker reported. The batch pipeline copies the ticked rows into work
// records, whose workers report through the page back into the rows.
//
// Rows are changed on the UI thread only; workers write only their work
// records. Each text of a row or a record sits behind its own slim
// reader/writer lock (shared to read, exclusive to write), and no two of
// these locks are ever held at once.
#pragma once

#include "framework/Array.h"
#include "ui/ScrollRowList.h"

class CUsbDiskManager;

// One row of the batch list.
struct USBBATCHLIST_ITEM
{
    USBBATCHLIST_ITEM() = default;
    USBBATCHLIST_ITEM(const USBBATCHLIST_ITEM&) = delete;
    USBBATCHLIST_ITEM& operator=(const USBBATCHLIST_ITEM&) = delete;

    int nIndex = -1;             // display position; every row is listed, in creation order
    int nHeight = 45;
    int nReserved = 1;
    CString strDriveKey;         // the disk's interface path, the manager's key
    void* pData = NULL;          // passed in the check notice; nothing sets it
    RECT rcItem = {0, 0, 0, 0};  // where it was last painted, client coordinates
    int bChecked = 0;
    int bAdded = 0;
    int nReserved3 = 0;
    CString strStatus;           // guarded by srwStatus
    CString strCaption;          // guarded by srwCaption
    int nStatusCode = 0;         // guarded by srwStatus; non-zero draws the status red
    mutable SRWLOCK srwStatus = SRWLOCK_INIT;
    mutable SRWLOCK srwCaption = SRWLOCK_INIT;

    void GetStatus(CString& text, int& code) const;
    CString GetStatusText() const;
    // The list's own way to copy a worker's report into the row.
    void SetStatus(const CString& text, int code);
    void SetCaption(const CString& text);
    CString GetCaption() const;
};

// One work record of a batch job: the row it came from and what its worker
// reports. Records live by value in the batch list's array; workers hold
// pointers to them for the job's duration.
struct CMyBATWORKINGITEM
{
    CMyBATWORKINGITEM() = default;
    // A copy takes the values, each under the source's lock, and locks of its own.
    CMyBATWORKINGITEM(const CMyBATWORKINGITEM& other);
    CMyBATWORKINGITEM& operator=(const CMyBATWORKINGITEM& other);

    int nRowIndex = -1;      // the row's index in the list's item array
    CString strDriveKey;     // copied from the row
    int nReserved = 1;
    CString strStatus;       // guarded by srwStatus
    CString strTargetRoot;   // root of the partition made on the stick; guarded by srwTargetRoot
    int nStatusCode = 0;     // guarded by srwStatus: 0 progress or success, 1 failure, 2 stick too small
    mutable SRWLOCK srwStatus = SRWLOCK_INIT;
    mutable SRWLOCK srwTargetRoot = SRWLOCK_INIT;

    // The workers' way to report.
    void SetStatus(const CString& text, int code);
    void GetStatus(CString& text, int& code) const;
    void SetTargetRoot(const CString& root);
    CString GetTargetRoot() const;
};

// The check notice (WM_NOTIFY, wParam and idFrom the list's id, code 1),
// sent when a click toggles a row. The status text is valid during the send only.
struct NMUSBBATCHLIST
{
    NMHDR hdr;
    int nIndex;          // the row's display index
    LPCWSTR pszStatus;   // the row's status text
    void* pData;         // the row's pointer field
    int bChecked;        // the row's new checked flag
};

class CMyBatUsbListbox : public CScrollRowList<USBBATCHLIST_ITEM>
{
public:
    static constexpr UINT kControlId = 10907;
    static constexpr UINT kCheckChanged = 1;  // the notice's code
    static constexpr int kRowHeight = 45;

    CMyBatUsbListbox();
    ~CMyBatUsbListbox() override;

    using CWnd::Create;
    BOOL Create(CWnd* pParentWnd, const RECT& rect);

    // Removes every row, then lists the disks of GetListedUsbDisks.
    void RefreshFromUsbDisks(BOOL bIncludeFixed);
    // Lists every row in creation order and repaints at once.
    void RebuildList();

    // Ticks or unticks every row, without a notice.
    void SetAllChecked(BOOL bChecked);
    // Both are TRUE for an empty list.
    BOOL IsAllChecked() const;
    BOOL IsNoneChecked() const;

    // The work records. With FALSE an existing array is returned as it is
    // (the workers' statuses in it); otherwise, or while it is empty, it is
    // made again: one fresh record per ticked row, in creation order. Never
    // rebuild it while workers hold pointers into it.
    CArray<CMyBATWORKINGITEM>& GetCheckedItems(BOOL bRebuild);

    // UM_BATCH_ITEM_STATUS on the UI thread: copies the record's status into
    // its row; mode 1 also rescans the volumes and reads the caption again,
    // 2 reads the caption again, 3 cuts the caption after its first ')'.
    // A record whose row is no longer listed is ignored.
    void UpdateItemStatus(CMyBATWORKINGITEM* pItem, int nMode);

    // Set by the page while a batch job runs: clicks do not toggle rows.
    BOOL m_bLocked;
    // Set by the page before the first fill.
    CUsbDiskManager* m_pUsbDiskManager;

protected:
    void DrawListItem(CDC* pDC, const CRect& rcItem, USBBATCHLIST_ITEM* pItem) override;
    void OnPaint() override;
    void OnLButtonUp(UINT nFlags, CPoint point) override;

    enum
    {
        kCaptionFont,
        kCaptionFont2,
        kStatusFont,
        kSmallFont,
    };

private:
    void NotifyCheckChanged(USBBATCHLIST_ITEM* pItem);

    CArray<CMyBATWORKINGITEM> m_arrWorking;
    ListPicture m_boxOff;
    ListPicture m_boxOn;
    ListPicture m_empty;
};
