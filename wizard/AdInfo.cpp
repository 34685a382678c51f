/*
 * Shows a small window that lists the drives whose encryption protection is on and turns it off on
 * the ticked ones. OnInitDialog builds the controls and starts a scan thread that fills the list;
 * the button starts a second thread that runs the tool and polls each volume. Both threads change
 * the list only by passing closures through OnWindow to the window's thread. A scan that finds
 * nothing, a finished run and the close link each set theApp.m_hEncryptionCheckDone and then post
 * WM_CLOSE. The threads work on the object itself, so StopWorkers has to see both end before it is
 * destroyed.
 */
#include "wizard/AdInfo.h"

#include <objbase.h>

#include <vector>

#include "core/ProcessRunner.h"
#include "core/QuorvanApp.h"
#include "core/SysInfo.h"
#include "core/TextHelpers.h"
#include "disk/DiskInfoManager.h"

namespace {

// Each rectangle is left, top, right, bottom in client coordinates: the button is 204 - 80 = 124
// wide and 278 - 240 = 38 high.
const RECT kNoticeRect = {10, 10, 340, 110};
const RECT kListRect = {25, 120, 325, 220};
const RECT kButtonRect = {80, 240, 204, 278};
const RECT kCloseLinkRect = {210, 260, 270, 280};

// A COLORREF holds blue, green, red from the high byte down, so 0x0000FF is pure red and 0xEE0000
// is a blue.
const COLORREF kNoticeColour = 0x0000FF;
const COLORREF kLinkColour = 0x0000FF;
const COLORREF kLinkHoverColour = 0xEE0000;
const COLORREF kBackground = RGB(255, 255, 255);

// Raw protection values of the shell's property.
const int kProtectionOn = 1;
const int kProtectionOff = 2;

// The pause between two polling rounds; it is spent waiting on the stop event, so a stop cuts it
// short.
const DWORD kPollMs = 1000;
// How long a worker waits for the window's thread to take one list change.
const DWORD kWindowCallMs = 5000;

// The volume-encryption tool's report line with the share still encrypted,
// "Percentage Encrypted: 42.5%": the first group is its whole part.
const wchar_t* StatusPattern() {
    // The fraction may follow a point or a comma and is dropped, so "42.5%" and "42,5%" both give
    // 42.
    return LW(L"Percentage Encrypted:\\s*(\\d{1,3})(?:[.,]\\d+)?\\s*%");
}

// Keeps the calling thread in the multithreaded COM apartment for the object's lifetime. Each
// worker declares it first, so COM is released after the worker's other locals are gone.
class ComThread {
public:
    ComThread() : m_ok(SUCCEEDED(::CoInitializeEx(nullptr, COINIT_MULTITHREADED))) {}
    ~ComThread() {
        // CoUninitialize may only balance a CoInitializeEx that succeeded, hence the remembered
        // result.
        if (m_ok)
            ::CoUninitialize();
    }

private:
    bool m_ok;
};

// The 32-bit program on a 64-bit system must reach the real system folder
// for the tool: file-system redirection is switched off for this thread, and
// back on when it ends. Both switches fail harmlessly where there is none.
class RedirectionOff {
public:
    RedirectionOff() : m_old(nullptr), m_off(FALSE) {
        typedef BOOL(WINAPI * DisableFn)(PVOID*);
        // Looked up at run time, so a system whose kernel32 lacks the function still loads the
        // program; m_off then stays FALSE and the destructor does nothing.
        HMODULE kernel = ::LoadLibraryW(LW(L"kernel32.dll"));
        if (!kernel)
            return;
        DisableFn disable = reinterpret_cast<DisableFn>(
            reinterpret_cast<void*>(::GetProcAddress(kernel, LA("Wow64DisableWow64FsRedirection"))));
        if (disable)
            m_off = disable(&m_old);
        ::FreeLibrary(kernel);
    }
    // Redirection is a per-thread state, so this has to run on the thread that ran the
    // constructor, as it does for a local object.
    ~RedirectionOff() {
        if (!m_off)
            return;
        typedef BOOL(WINAPI * RevertFn)(PVOID);
        HMODULE kernel = ::LoadLibraryW(LW(L"kernel32.dll"));
        if (!kernel)
            return;
        RevertFn revert = reinterpret_cast<RevertFn>(
            reinterpret_cast<void*>(::GetProcAddress(kernel, LA("Wow64RevertWow64FsRedirection"))));
        if (revert)
            revert(m_old);
        ::FreeLibrary(kernel);
    }

private:
    // The value the disable call handed out; the revert call needs it back unchanged.
    PVOID m_old;
    BOOL m_off;
};

// Returns a handle the caller owns, or null after logging the error. The destructor closes it once
// the thread has ended.
HANDLE StartWorker(LPTHREAD_START_ROUTINE proc, LPVOID param) {
    HANDLE thread = ::CreateThread(nullptr, 0, proc, param, 0, nullptr);
    if (!thread)
        theApp.m_log.Log(1, LW(L"Drive popup: CreateThread failed: error %lu"), ::GetLastError());
    return thread;
}

// With the tool at C:\Windows\System32\manage-bde.exe, "-off" and "D:" this gives
// "C:\Windows\System32\manage-bde.exe" -off D: with only the tool in quotes. The drive can go
// unquoted because IsPlainDriveText admits no blanks.
CString QuotedCommand(const CString& tool, const wchar_t* verb, const CString& drive) {
    CString command;
    command.Format(LW(L"\"%s\" %s %s"), tool.GetString(), verb, drive.GetString());
    return command;
}

}  // namespace

// The stop event is manual-reset: once set it stays set for both workers, so a stopped popup
// cannot be started again. Both thread handles stay null until their thread is started, which
// StopWorkers and the destructor take as nothing to wait for.
CAdInfo::CAdInfo()
    : CDialogEx(IDD, nullptr),
      m_hScanThread(nullptr),
      m_hUnprotectThread(nullptr),
      m_hWndForWorkers(nullptr),
      m_hStopEvent(::CreateEventW(nullptr, TRUE, FALSE, nullptr)),
      m_noticeFont(),
      m_linkFont() {
    m_brBackground.CreateSolidBrush(kBackground);
    for (LOGFONTW* font : {&m_noticeFont, &m_linkFont}) {
        font->lfWeight = FW_NORMAL;
        font->lfCharSet = DEFAULT_CHARSET;
        lstrcpynW(font->lfFaceName, LW(L"Microsoft YaHei"), LF_FACESIZE);
    }
    // A negative height asks for the height of the characters themselves, without the font's
    // internal leading.
    m_noticeFont.lfHeight = -12;
    m_linkFont.lfHeight = -13;
}

// The workers are stopped while the window still exists, because one of them may be in the middle
// of a call to it. The stop event goes last, as Stopping and StopWorkers both use it.
CAdInfo::~CAdInfo() {
    StopWorkers(5000);
    for (HANDLE* thread : {&m_hScanThread, &m_hUnprotectThread}) {
        if (*thread && ::WaitForSingleObject(*thread, 0) == WAIT_OBJECT_0) {
            ::CloseHandle(*thread);
            *thread = nullptr;
        }
    }
    if (m_hWnd)
        DestroyWindow();
    if (m_hStopEvent)
        ::CloseHandle(m_hStopEvent);
}

BOOL CAdInfo::OnInitDialog() {
    CDialogEx::OnInitDialog();
    // Set before the scan thread starts, so the workers read a value that no longer changes.
    m_hWndForWorkers = m_hWnd;

    m_notice.Create(LW(L"检测到以下分区开启了磁盘加密保护。重装系统前需要先关闭加密，否则安装程序无法读取这些"
                       L"分区。请勾选要关闭加密的分区，点击“关闭加密”，并等待全部完成后再重启电脑。"),
                    WS_CHILD | WS_VISIBLE | SS_LEFT, kNoticeRect, this, kNoticeId);
    m_notice.m_crText = kNoticeColour;
    m_notice.SetBkColor(kBackground);
    m_notice.SetFontIndirect(&m_noticeFont, FALSE);

    m_list.Create(WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP | LVS_REPORT | LVS_SINGLESEL, kListRect, this,
                  kListId);
    m_list.SetExtendedStyle(LVS_EX_GRIDLINES | LVS_EX_FULLROWSELECT);
    InitListColumns();

    m_btnUnprotect.Create(LW(L"关闭加密"), WS_CHILD | WS_VISIBLE | WS_TABSTOP, kButtonRect, this, kUnprotectId);
    m_btnUnprotect.SetSkin(LW(L"adinfo_unprotect_normal.png"), LW(L"adinfo_unprotect_down.png"),
                           LW(L"adinfo_unprotect_over.png"), LW(L"adinfo_unprotect_disabled.png"));

    // SS_NOTIFY makes the static control send STN_CLICKED, which OnCommand needs to see the click.
    m_closeLink.Create(LW(L"暂不处理"), WS_CHILD | WS_VISIBLE | SS_NOTIFY | SS_CENTER | SS_CENTERIMAGE,
                       kCloseLinkRect, this, kCloseLinkId);
    m_closeLink.m_crLink = kLinkColour;
    m_closeLink.m_crHover = kLinkHoverColour;
    m_closeLink.SetFontIndirect(&m_linkFont, FALSE);

    // Started last: the rows it inserts need the list and its columns to exist.
    m_hScanThread = StartWorker(ScanThread, this);
    return TRUE;
}

void CAdInfo::InitListColumns() {
    CRect window;
    m_list.GetWindowRect(&window);
    // Room for the borders and a vertical scroll bar is left out, so a full list needs no
    // horizontal bar. For the 300-wide list and a 17-wide scroll bar, 281 is usable, the drive
    // column gets 281 * 15 / 40 = 105 and the status column 281 - 105 - 2 = 174.
    const int usable = window.Width() - 2 - ::GetSystemMetrics(SM_CXVSCROLL);
    const int driveWidth = usable * 15 / 40;
    m_list.InsertColumn(0, LW(L"分区"), LVCFMT_CENTER, driveWidth);
    m_list.InsertColumn(1, LW(L"状态"), LVCFMT_LEFT, usable - driveWidth - 2);

    // The drive column's header carries the box that ticks every row.
    CHeaderCtrl* header = m_list.GetHeaderCtrl();
    for (int column = 0; header && column < 2; ++column) {
        HDITEMW item = {};
        item.mask = HDI_FORMAT | HDI_IMAGE;
        // The current format is read first so that adding HDF_IMAGE keeps the column's alignment
        // bits.
        header->GetItem(column, &item);
        item.fmt |= HDF_IMAGE;
        item.iImage = column == 0 ? 1 : 0;
        header->SetItem(column, &item);
    }
}

BOOL CAdInfo::OnCommand(WPARAM wParam, LPARAM lParam) {
    switch (LOWORD(wParam)) {
        case kUnprotectId:
            if (HIWORD(wParam) == BN_CLICKED) {
                OnUnprotect();
                return TRUE;
            }
            break;
        case kCloseLinkId:
            if (HIWORD(wParam) == STN_CLICKED) {
                OnClosePopup();
                return TRUE;
            }
            break;
        default:
            break;
    }
    return CDialogEx::OnCommand(wParam, lParam);
}

void CAdInfo::OnUnprotect() {
    // One run per popup: the button stays disabled from here on.
    if (m_hUnprotectThread)
        return;
    m_btnUnprotect.EnableWindow(FALSE);
    m_hUnprotectThread = StartWorker(UnprotectThread, this);
}

// Releases whoever waits on the event first, even while a run is still polling. The close is
// posted, so this handler returns before the window goes.
void CAdInfo::OnClosePopup() {
    SetEvent(theApp.m_hEncryptionCheckDone);
    PostMessage(WM_CLOSE);
}

void CAdInfo::OnLButtonDown(UINT nFlags, CPoint point) {
    // No caption: a press anywhere on the popup drags it.
    SendMessage(WM_SYSCOMMAND, 0xF012, 0);
    CDialogEx::OnLButtonDown(nFlags, point);
}

BOOL CAdInfo::OnEraseBkgnd(CDC* pDC) {
    CRect client;
    GetClientRect(&client);
    pDC->FillSolidRect(&client, kBackground);
    return TRUE;
}

// The background colour fills behind the text and the brush fills the rest. The brush stays owned
// by m_brBackground, so the receiver must not delete it.
HBRUSH CAdInfo::OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor) {
    if (nCtlColor == CTLCOLOR_DLG || nCtlColor == CTLCOLOR_STATIC) {
        pDC->SetBkColor(kBackground);
        return static_cast<HBRUSH>(m_brBackground.GetSafeHandle());
    }
    return CDialogEx::OnCtlColor(pDC, pWnd, nCtlColor);
}

// --- the workers ----------------------------------------------------------------

DWORD WINAPI CAdInfo::ScanThread(LPVOID param) {
    static_cast<CAdInfo*>(param)->ScanProtectedDrives();
    return 0;
}

DWORD WINAPI CAdInfo::UnprotectThread(LPVOID param) {
    static_cast<CAdInfo*>(param)->UnprotectDrives();
    return 0;
}

// A zero wait only tests the event, and since it is manual-reset the test does not use the stop
// up.
BOOL CAdInfo::Stopping() const {
    return m_hStopEvent && ::WaitForSingleObject(m_hStopEvent, 0) == WAIT_OBJECT_0;
}

// The stop is tested before the window's thread is asked for anything. A call already under way
// when the stop comes is served by the message wait in StopWorkers.
BOOL CAdInfo::OnWindow(const std::function<void()>& fn) {
    HWND hWnd = m_hWndForWorkers;
    if (Stopping() || !hWnd)
        return FALSE;
    return AfxRunOnWindowThread(hWnd, fn, kWindowCallMs);
}

void CAdInfo::ScanProtectedDrives() {
    ComThread com;
    std::vector<CString> lettered;
    if (CDiskInfoManager* inventory = theApp.m_pDiskManager) {
        for (int i = 0; i < inventory->m_arrTotalPartition.GetSize(); ++i)
            lettered.push_back(inventory->m_arrTotalPartition[i].drive_letter);
    }
    std::vector<CString> protectedDrives;
    for (const CString& drive : lettered) {
        if (Stopping())
            return;
        if (drive == NoDriveLetterText())
            continue;
        // Only a plain drive text ever reaches the tool's command line.
        if (!IsPlainDriveText(drive)) {
            theApp.m_log.Log(1, LW(L"Drive popup: \"%s\" is no drive text, left out"), drive.GetString());
            continue;
        }
        int raw = 0;
        // Both conditions are needed: the query has to return 1 and the status has to be exactly
        // "on". A volume in any other state is not listed.
        if (GetVolumeEncryption(drive, raw) == 1 && raw == kProtectionOn)
            protectedDrives.push_back(drive);
    }

    // All rows go in with one call and with drawing locked, so the list is painted once instead of
    // once per row.
    OnWindow([this, &protectedDrives] {
        if (!m_list.m_hWnd)
            return;
        ::LockWindowUpdate(m_list.m_hWnd);
        for (const CString& drive : protectedDrives) {
            int item = m_list.InsertItem(m_list.GetItemCount(), drive);
            if (item >= 0)
                m_list.SetCheckbox(item, 0, 1);
        }
        ::LockWindowUpdate(nullptr);
        m_list.Invalidate();
        m_list.UpdateWindow();
    });

    // With rows in the list the popup stays open, and the event is left to the button's run or the
    // close link.
    if (protectedDrives.empty() && !Stopping()) {
        SetEvent(theApp.m_hEncryptionCheckDone);
        ::PostMessageW(m_hWndForWorkers, WM_CLOSE, 0, 0);
    }
}

// Works in two passes: the first starts decryption on every ticked row, the second polls them all
// together, so the volumes decrypt side by side and not one after another.
void CAdInfo::UnprotectDrives() {
    ComThread com;
    RedirectionOff redirection;
    const CString tool = ToolPath();

    struct Row {
        int item;
        CString drive;
        bool working;
    };
    std::vector<Row> rows;
    // Stays 0 when OnWindow refuses, and then no row is handled.
    int count = 0;
    OnWindow([this, &count] { count = m_list.m_hWnd ? m_list.GetItemCount() : 0; });
    for (int i = 0; i < count && !Stopping(); ++i) {
        CString drive;
        bool ticked = false;
        // The row is disabled before its box is read, so the user cannot change a tick that has
        // already been acted on. If the closure does not run, ticked stays false and the row is
        // skipped.
        OnWindow([this, i, &drive, &ticked] {
            m_list.EnableItem(i, FALSE);
            if (m_list.GetCheckbox(i, 0) != 1)
                return;
            drive = m_list.GetItemText(i, 0);
            // The text comes back from a control and is about to enter a command line, so it is
            // checked again here.
            ticked = IsPlainDriveText(drive) != FALSE;
            if (ticked)
                m_list.SetProgress(i, 1, TRUE, LW(L""));
            else
                m_list.SetCheckbox(i, 0, 0);
        });
        if (!ticked)
            continue;
        // A tool that does not start is not reported: the volume is polled
        // like the others and the close link still frees the reboot.
        RunProcessNoWait(QuotedCommand(tool, LW(L"-off"), drive), LW(L""));
        rows.push_back({i, drive, true});
    }

    for (;;) {
        int working = 0;
        for (Row& row : rows) {
            // The stop is tested for each row, so a stop does not have to wait for the tool to run
            // on the remaining ones.
            if (!row.working || Stopping())
                continue;
            int raw = 0;
            GetVolumeEncryption(row.drive, raw);
            // This status alone decides that a row is finished; the tool's percentage only moves
            // the bar. A row showing 100 therefore keeps being polled until the status changes.
            if (raw == kProtectionOff) {
                row.working = false;
                const int item = row.item;
                OnWindow([this, item] {
                    m_list.SetCheckbox(item, 0, 0);
                    m_list.DeleteProgress(item, 1);
                    m_list.SetItemText(item, 1, LW(L"已关闭加密"), ::GetSysColor(COLOR_WINDOWTEXT),
                                       ::GetSysColor(COLOR_WINDOW));
                });
                continue;
            }
            ++working;
            CString output;
            RunProcessCapture(QuotedCommand(tool, LW(L"-status"), row.drive), output);
            int encrypted = 0;
            // A report without a readable share leaves the bar where it was until the next round.
            if (ReadEncryptedPercent(output, encrypted)) {
                const int item = row.item;
                // The bar shows the part already decrypted: 42 percent still encrypted becomes 58.
                OnWindow([this, item, encrypted] { m_list.UpdateProgress(item, 1, 100 - encrypted); });
            }
        }
        // A round that finds no working row ends the loop without the pause. With no box ticked
        // that is the first round, so the popup closes at once.
        if (working == 0 || Stopping())
            break;
        ::WaitForSingleObject(m_hStopEvent, kPollMs);
    }

    // A popup being replaced or deleted leaves the event to whoever comes next.
    if (Stopping())
        return;
    SetEvent(theApp.m_hEncryptionCheckDone);
    ::PostMessageW(m_hWndForWorkers, WM_CLOSE, 0, 0);
}

// Both threads share one time budget: if the scan thread takes 3000 of 5000 ms, 2000 are left for
// the other. The unsigned subtraction of tick counts stays right when the counter wraps.
BOOL CAdInfo::StopWorkers(DWORD timeoutMs) {
    if (m_hStopEvent)
        ::SetEvent(m_hStopEvent);
    const DWORD start = ::GetTickCount();
    BOOL all = TRUE;
    for (HANDLE thread : {m_hScanThread, m_hUnprotectThread}) {
        if (!thread)
            continue;
        for (;;) {
            const DWORD elapsed = ::GetTickCount() - start;
            // With the budget spent, a thread is still tested once, so one that has ended
            // meanwhile is not counted as running.
            if (elapsed >= timeoutMs) {
                if (::WaitForSingleObject(thread, 0) != WAIT_OBJECT_0)
                    all = FALSE;
                break;
            }
            // The worker may be waiting for this thread to take a list change.
            const DWORD result = ::MsgWaitForMultipleObjects(1, &thread, FALSE, timeoutMs - elapsed, QS_SENDMESSAGE);
            if (result == WAIT_OBJECT_0)
                break;
            // WAIT_OBJECT_0 + 1 means a sent message is waiting; any other result here is a
            // timeout or a failed wait.
            if (result != WAIT_OBJECT_0 + 1) {
                if (::WaitForSingleObject(thread, 0) != WAIT_OBJECT_0)
                    all = FALSE;
                break;
            }
            // Peeking delivers the pending sent messages as a side effect, which is what frees a
            // worker blocked on this thread. Posted messages stay queued and msg itself is not
            // used.
            MSG msg;
            ::PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
        }
    }
    if (!all)
        theApp.m_log.Log(1, LW(L"Drive popup: a worker did not end in %lu ms"), timeoutMs);
    return all;
}

// --- fixed texts and checks --------------------------------------------------------

BOOL CAdInfo::IsPlainDriveText(const CString& drive) {
    // "D:" passes, while "D:\" and an empty text fail on length. The letter is compared with plain
    // ranges because iswalpha would also accept letters outside A to Z.
    if (drive.GetLength() != 2 || drive[1] != L':')
        return FALSE;
    const wchar_t letter = drive[0];
    return (letter >= L'A' && letter <= L'Z') || (letter >= L'a' && letter <= L'z');
}

// percent is written only on success, so the caller's value survives a FALSE.
BOOL CAdInfo::ReadEncryptedPercent(const CString& statusOutput, int& percent) {
    CStringArray groups;
    if (!RegexCaptureAll(StatusPattern(), statusOutput, groups) || groups.GetSize() < 2)
        return FALSE;
    // The pattern allows three digits, so a number such as 250 can match and has to be refused by
    // range.
    const int value = _wtoi(groups[1]);
    if (value < 0 || value > 100)
        return FALSE;
    percent = value;
    return TRUE;
}

const wchar_t* CAdInfo::ToolRelativePath() {
    return LW(L"System32\\manage-bde.exe");
}

// "C:\Windows" and "C:\Windows\" both give C:\Windows\System32\manage-bde.exe.
CString CAdInfo::ToolPath() {
    CString path = theApp.m_strWindowsDir;
    if (!path.IsEmpty() && path[path.GetLength() - 1] != L'\\')
        path += L'\\';
    return path + ToolRelativePath();
}
