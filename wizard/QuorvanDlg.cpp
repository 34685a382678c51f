/*
 * Runs the main window of the installer: it paints its own frame and home view and hosts eight
 * child pages, showing at most one at a time below the header. The constructor allocates the page
 * objects; CreatePages makes their windows later, from a timer after the first paint or from
 * whichever handler needs them first. Clicks pass through OnCommand to SwitchPage, while pages and
 * workers reach the window through the UM_ messages handed out by WindowProc. Usage reports run on
 * threads serialised by m_reportLock. The destructor signals the workers, waits a bounded time,
 * and frees only what has stopped.
 */
#include "wizard/QuorvanDlg.h"

#include <dbt.h>
#include <shlobj.h>
#include <urlmon.h>

#include "core/FileHelpers.h"
#include "core/Platform.h"
#include "core/QuorvanApp.h"
#include "core/ShellHelpers.h"
#include "core/SkinPack.h"
#include "core/Versions.h"
#include "framework/ChildPage.h"
#include "framework/DeviceNotify.h"
#include "framework/Gdi.h"
#include "ui/MyMessageBox.h"
#include "usbmaker/UsbMaker.h"
#include "wizard/AdInfo.h"
#include "wizard/GhostDlg.h"
#include "wizard/ManualDlg.h"
#include "wizard/OsDownloadDlg.h"
#include "wizard/OsSelectDlg.h"
#include "wizard/OsinfoDlg.h"
#include "wizard/RebootDlg.h"
#include "wizard/ReportAddress.h"
#include "wizard/UpdateTarget.h"
#include "wizard/backupDlg.h"

namespace {

const int kWindowWidth = 920;
const int kWindowHeight = 580;
// Pages start at y = 120, directly below the header picture, which CreateControls makes with the
// same height.
const int kHeaderHeight = 120;

const UINT kHeaderId = 10100;
const UINT kCloseId = 10101;
const UINT kMinimizeId = 10102;
const UINT kTitleLinkId = 10103;
const UINT kHomeLinkId = 10108;
const UINT kBrowserId = 1026;

// OnInitDialog registers for both interface classes. Volume changes are broadcast to top-level
// windows anyway, but interface arrivals and removals reach only windows that registered for them.
const GUID kUsbDeviceInterface = {
    0xA5DCBF10, 0x6530, 0x11D2, {0x90, 0x1F, 0x00, 0xC0, 0x4F, 0xB9, 0x51, 0xED}};
const GUID kDiskInterface = {0x53F56307, 0xB6BF, 0x11D0, {0x94, 0xF2, 0x00, 0xA0, 0xC9, 0x1E, 0xFB, 0x8B}};

// A COLORREF holds blue, green and red from high to low byte, so 0x65AD17 is red 0x17, green 0xAD
// and blue 0x65, the reverse of web notation.
const COLORREF kFrameGreen = 0x65AD17;
const COLORREF kDotGrey = 0x808080;

// The right double-click square that toggles debug mode.
const RECT kDebugSquare = {850, 40, 910, 100};

// How long a report thread waits for the UI thread to take its navigation.
const DWORD kNavigateTimeoutMs = 10000;
// How long closing waits for the report threads and the page workers.
const DWORD kReportWaitMs = 3000;
// This limit applies to each page worker in turn. The destructor waits for up to four of them, so
// closing can take about 20 seconds on top of the report wait.
const DWORD kWorkerWaitMs = 5000;

// CreateControls and PrefetchHomeViewPictures both take the name from here, so the picture decoded
// ahead is the one that is shown.
const wchar_t* HeaderPicture() {
    return LW(L"main_header.png");
}

// The member pointer lets one static table serve the window object's button fields. The row with a
// null button carries no usable rectangle, id or skin, so loops must test button before they use
// the rest.
struct ButtonLayout {
    CxSkinButton CQuorvanDlg::*button;  // null: the home picture goes here
    const wchar_t* caption;
    RECT rect;
    UINT id;
    DWORD style;
    const wchar_t* skin;  // picture name stem: <skin>_normal.png and so on
    bool shown;           // false: not offered yet, kept out of sight
};

// The title-bar buttons and the home view's tiles, in the order they are made.
const std::vector<ButtonLayout>& Buttons() {
    // The row order is the creation order and so decides where the home picture falls among the
    // buttons. The rows marked false reach past the 920 pixel window: the ghost tile, for
    // instance, starts at x = 926.
    static const std::vector<ButtonLayout> buttons = {
        {&CQuorvanDlg::m_btnMinimize, LW(L"最小化"), {860, 0, 890, 26}, kMinimizeId, 0, LW(L"title_min"), true},
        {&CQuorvanDlg::m_btnClose, LW(L"关闭"), {890, 0, 920, 26}, kCloseId, 0, LW(L"title_close"), true},
        {&CQuorvanDlg::m_btnTitleLink, LW(L"官方网站"), {782, 0, 860, 26}, kTitleLinkId, 0, LW(L"title_link"),
         true},
        {nullptr, nullptr, {}, 0, 0, nullptr, true},
        {&CQuorvanDlg::m_btnInstall, LW(L"一键装机"), {350, 220, 532, 402}, CQuorvanDlg::kInstallTile, 0,
         LW(L"home_install"), true},
        {&CQuorvanDlg::m_btnUsb, LW(L"U盘启动盘"), {600, 220, 782, 402}, CQuorvanDlg::kUsbTile, 0,
         LW(L"home_usb"), true},
        {&CQuorvanDlg::m_btnHomeLink, LW(L"使用帮助"), {800, 220, 980, 270}, kHomeLinkId, 0, LW(L"home_link"),
         false},
        {&CQuorvanDlg::m_btnGhost, LW(L"镜像备份还原"), {926, 220, 1052, 296}, CQuorvanDlg::kGhostTile, 0x9,
         LW(L"home_ghost"), false},
        {&CQuorvanDlg::m_btnManual, LW(L"图文教程"), {1052, 220, 1178, 296}, CQuorvanDlg::kManualTile, 0x9,
         LW(L"home_manual"), false},
    };
    return buttons;
}

// Set once the home view has painted: the hidden pages follow.
const UINT_PTR kCreatePagesTimer = 0x5150;

// Process-wide: the check thread and the USB loader start once per process.
BOOL g_bCheckStarted = FALSE;
// Like g_bCheckStarted, this is set before the thread is created and is not reset here, so later
// clicks on the tile only switch the page.
BOOL g_bUsbLoaderStarted = FALSE;

// Carries one report to its thread. Once the thread runs, ReportEventThread frees this struct and
// SendEventReport frees the item; if the thread cannot start, OnReportEvent frees both.
struct ReportThreadArg {
    CQuorvanDlg* pDlg;
    tagReportEventItem* pItem;
};

// Returns null after logging when the thread cannot be created. Callers store that result as it
// is, and DeleteWhenStopped reads a null handle as no worker to wait for.
HANDLE StartThread(LPTHREAD_START_ROUTINE proc, LPVOID param) {
    HANDLE thread = CreateThread(nullptr, 0, proc, param, 0, nullptr);
    if (!thread)
        theApp.m_log.Log(1, LW(L"CreateThread failed: error %lu"), GetLastError());
    return thread;
}

// Navigation sounds off for the process: the report browser must stay silent.
void DisableNavigationSounds() {
    // The function is looked up at run time, so when the library or the export is missing the
    // setting is skipped and start-up goes on.
    typedef HRESULT(WINAPI * SetFeatureFn)(INTERNETFEATURELIST, DWORD, BOOL);
    HMODULE urlmon = LoadLibraryW(LW(L"urlmon.dll"));
    SetFeatureFn setFeature = urlmon ? reinterpret_cast<SetFeatureFn>(reinterpret_cast<void*>(
                                           GetProcAddress(urlmon, LA("CoInternetSetFeatureEnabled"))))
                                     : nullptr;
    if (setFeature)
        setFeature(FEATURE_DISABLE_NAVIGATION_SOUNDS, SET_FEATURE_ON_PROCESS, TRUE);
}

// Waits for a thread, bounded, taking sent messages meanwhile: a report
// thread may be waiting for this thread to navigate.
BOOL WaitForThread(HANDLE hThread, DWORD timeoutMs) {
    // Unsigned subtraction keeps the elapsed time right when the tick counter wraps: from
    // 0xFFFFFF00 to 0x00000100 it gives 0x200, that is 512 ms.
    const DWORD start = GetTickCount();
    for (;;) {
        DWORD elapsed = GetTickCount() - start;
        // With the time used up, one last poll still tells a finished thread from a running one. A
        // timeout of 0 therefore works as a plain query, which WaitForReportThreads relies on once
        // its budget is spent.
        if (elapsed >= timeoutMs)
            return WaitForSingleObject(hThread, 0) == WAIT_OBJECT_0;
        // With a single handle, WAIT_OBJECT_0 means the thread ended and WAIT_OBJECT_0 + 1 means a
        // sent message is waiting. Other results are a timeout or an error, and end in the poll
        // below.
        DWORD result = MsgWaitForMultipleObjects(1, &hThread, FALSE, timeoutMs - elapsed, QS_SENDMESSAGE);
        if (result == WAIT_OBJECT_0)
            return TRUE;
        if (result != WAIT_OBJECT_0 + 1)
            return WaitForSingleObject(hThread, 0) == WAIT_OBJECT_0;
        MSG msg;
        // Peeking delivers the pending sent messages as a side effect. The filter and PM_NOREMOVE
        // leave posted input in the queue, so no click is handled in the middle of the teardown.
        // Without this call a report thread waiting for this thread and this thread waiting for it
        // would block each other until a timeout.
        PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
    }
}

// A page whose worker is still running is left alive rather than pulled
// away under it.
template <class Page>
void DeleteWhenStopped(Page*& page, HANDLE worker) {
    if (worker && !WaitForThread(worker, kWorkerWaitMs)) {
        theApp.m_log.Log(1, LW(L"Main window: a page worker did not end in %lu ms"), kWorkerWaitMs);
        // The main window's pointer is cleared on both paths, so nothing reaches the page through
        // it afterwards.
        page = nullptr;
        return;
    }
    delete page;
    page = nullptr;
}

}  // namespace

// The stop event is manual-reset and starts unsignalled: once set it stays set and releases each
// report thread that waits on it, now or later. A null m_pCurrentPage stands for the home view,
// which has no page of its own.
CQuorvanDlg::CQuorvanDlg(CWnd* pParent)
    : CDialogEx(IDD, pParent),
      m_pCurrentPage(nullptr),
      m_pWizardPage(nullptr),
      m_pAdInfo(nullptr),
      m_bCatalogShown(FALSE),
      m_hIcon(nullptr),
      m_nTopPage(kHomeView),
      m_hReportThread(nullptr),
      m_bReportsClosing(0),
      m_hReportStop(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
      m_bPagesCreated(false),
      m_bPagesPosted(false) {
    m_hIcon = LoadIconW(AfxGetResourceHandle(), MAKEINTRESOURCEW(128));
    // The page objects exist from here on, but their windows do not. Members such as m_bBusy can
    // be read at once, while anything that touches a window needs CreatePages first or a test of
    // m_hWnd.
    m_pOsinfoDlg = new COsinfoDlg();
    m_pUsbMaker = new CUsbMaker();
    m_pGhostDlg = new CGhostDlg();
    m_pManualDlg = new CManualDlg();
    m_pBackupDlg = new CbackupDlg();
    m_pOsSelectDlg = new COsSelectDlg();
    m_pOsDownloadDlg = new COsDownloadDlg();
    m_pRebootDlg = new CRebootDlg();
    m_pOsinfoDlg->m_beforeRecheck = [this] {
        if (m_pOsDownloadDlg->IsDownloading())
            m_pOsDownloadDlg->StopDownload();
    };
    // A re-run of the check rebuilds on its thread the arrays the OS lists
    // point into: the lists are emptied on this thread first.
    m_pOsinfoDlg->m_onCatalogRebuild = [this] { ReleaseOsLists(); };
    InitializeCriticalSection(&m_reportLock);
}

CQuorvanDlg::~CQuorvanDlg() {
    // Nothing a worker still uses is freed before it has stopped: the report
    // threads drop what they still hold, the check thread ends its wait.
    InterlockedExchange(&m_bReportsClosing, 1);
    // The flag is raised before the event. A thread woken by the event gives up the lock, and the
    // next one to take it must already see the flag, or it would send its report during the
    // shutdown.
    if (m_hReportStop)
        SetEvent(m_hReportStop);
    BOOL reportsDone = WaitForReportThreads(kReportWaitMs);

    // The stop request has to come before the wait below, otherwise a check that still waits for a
    // start-up event would use up the whole time limit.
    m_pOsinfoDlg->RequestStop();
    DeleteWhenStopped(m_pOsinfoDlg, m_pOsinfoDlg->m_hCheckThread);
    delete m_pBackupDlg;
    delete m_pOsSelectDlg;
    DeleteWhenStopped(m_pOsDownloadDlg, m_pOsDownloadDlg->m_hPrepareThread);
    DeleteWhenStopped(m_pRebootDlg, m_pRebootDlg->m_hPrepareThread);
    DeleteWhenStopped(m_pUsbMaker, m_pUsbMaker->m_hLoadThread);
    delete m_pGhostDlg;
    delete m_pManualDlg;
    DeleteDrivePopup();

    for (HANDLE thread : m_reportThreads)
        CloseHandle(thread);
    m_reportThreads.clear();
    // This is only a copy of the newest handle in m_reportThreads, closed in the loop above, so it
    // is cleared and not closed a second time.
    m_hReportThread = nullptr;
    // A report thread that is somehow still running keeps its lock and event.
    if (reportsDone) {
        DeleteCriticalSection(&m_reportLock);
        if (m_hReportStop)
            CloseHandle(m_hReportStop);
    }
}

void CQuorvanDlg::DoDataExchange(CDataExchange* pDX) {
    CDialogEx::DoDataExchange(pDX);
    DDX_Control(pDX, kBrowserId, m_webBrowser);
}

BOOL CQuorvanDlg::OnInitDialog() {
    // The base call comes first because m_webBrowser gets its control through DoDataExchange, and
    // the window test further down depends on that.
    CDialogEx::OnInitDialog();
    if (m_hIcon) {
        SendMessage(WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_hIcon));
        SendMessage(WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(m_hIcon));
    }
    ModifyStyle(0, WS_MINIMIZEBOX | WS_SYSMENU);
    SetWindowText(theApp.m_strAppName);

    AfxRegisterDeviceInterfaceNotification(m_hWnd, kUsbDeviceInterface);
    AfxRegisterDeviceInterfaceNotification(m_hWnd, kDiskInterface);

    // The size is forced to fixed pixels, since the button table, the header and the lines drawn
    // in OnPaint all use coordinates within 920 by 580.
    MoveWindow(0, 0, kWindowWidth, kWindowHeight, FALSE);
    CreateControls();

    // The report browser needs a real window to navigate but is not meant to be seen: x = 1000
    // lies beyond the right edge at 920. Disabling it keeps keyboard and mouse input away, and
    // silent mode suppresses its dialogs.
    if (m_webBrowser.m_hWnd) {
        m_webBrowser.MoveWindow(1000, 0, 1010, 10, FALSE);
        m_webBrowser.EnableWindow(FALSE);
        m_webBrowser.SetSilent(TRUE);
    }
    DisableNavigationSounds();

    m_nTopPage = kHomeView;
    return TRUE;
}

void CQuorvanDlg::CreateControls() {
    m_picHeader.Create(LW(L""), WS_CHILD | WS_VISIBLE, CRect(0, 0, 920, 120), this, kHeaderId);
    SetSkinPicture(m_picHeader, HeaderPicture());
    // Mouse input over a disabled child goes to its parent. A press on the header therefore
    // reaches OnLButtonDown and drags the window, and the debug square, which lies within the
    // header, gets its double-click.
    m_picHeader.EnableWindow(FALSE);

    for (const ButtonLayout& item : Buttons()) {
        if (!item.button) {
            m_picHome.Create(LW(L""), WS_CHILD | WS_VISIBLE, CRect(80, 220, 262, 402), this);
            SetSkinPicture(m_picHome, LW(L"home_picture.png"));
            m_picHome.EnableWindow(FALSE);
            continue;
        }
        CxSkinButton& button = this->*item.button;
        button.Create(item.caption, WS_CHILD | WS_VISIBLE | item.style, item.rect, this, item.id);
        CString stem = item.skin;
        button.SetSkin(stem + LW(L"_normal.png"), stem + LW(L"_down.png"), stem + LW(L"_over.png"),
                       stem + LW(L"_disabled.png"));
    }
    // These buttons are hidden rather than left out, so their windows exist and OnHomeButtons can
    // enable or disable the ghost tile whether or not it is in sight.
    for (const ButtonLayout& item : Buttons()) {
        if (item.button && !item.shown)
            (this->*item.button).ShowWindow(SW_HIDE);
    }
}

void CQuorvanDlg::PrefetchHomeViewPictures() {
    // The header is decoded from its bytes at every draw: decoding it here
    // only takes the process's first large decode off the UI thread.
    const CString prime[] = {HeaderPicture()};
    // Only the normal state of the buttons visible at the start is fetched, which makes five
    // pictures: minimise, close, title link, install and USB.
    std::vector<CString> keep;
    for (const ButtonLayout& item : Buttons()) {
        if (item.button && item.shown)
            keep.push_back(CString(item.skin) + LW(L"_normal.png"));
    }
    PrefetchSkinImages(prime, 1, keep.data(), static_cast<int>(keep.size()));
}

void CQuorvanDlg::CreatePages() {
    // Handlers call this freely because a message may arrive before the timer does; after the
    // first successful pass it returns at once. Without a window it returns with the flag still
    // unset, so a later call can do the work.
    if (m_bPagesCreated || !m_hWnd)
        return;
    // Set first: making the pages sends this window messages of its own.
    m_bPagesCreated = true;
    struct PageTemplate {
        CDialog* pPage;
        UINT id;
    } byTemplate[] = {
        {m_pOsinfoDlg, COsinfoDlg::IDD},     {m_pBackupDlg, CbackupDlg::IDD},
        {m_pOsSelectDlg, COsSelectDlg::IDD}, {m_pOsDownloadDlg, COsDownloadDlg::IDD},
        {m_pRebootDlg, CRebootDlg::IDD},     {m_pUsbMaker, CUsbMaker::IDD},
        {m_pGhostDlg, CGhostDlg::IDD},       {m_pManualDlg, CManualDlg::IDD},
    };
    // A page that fails is logged and the rest are still made. Its m_hWnd stays null, which is why
    // the code that shows or places pages tests that handle.
    for (const PageTemplate& item : byTemplate) {
        if (!AfxCreateChildPage(*item.pPage, item.id, this))
            theApp.m_log.Log(1, LW(L"Main window: page %u could not be created"), item.id);
    }
    CRect client;
    GetClientRect(&client);
    CRect area(client.left, client.top + kHeaderHeight, client.right, client.bottom);
    CDialog* byMember[] = {m_pOsinfoDlg, m_pBackupDlg, m_pOsSelectDlg, m_pOsDownloadDlg,
                           m_pRebootDlg, m_pUsbMaker,  m_pGhostDlg,    m_pManualDlg};
    for (CDialog* page : byMember) {
        if (page->m_hWnd)
            AfxPlaceChildPage(*page, area);
    }
}

BOOL CQuorvanDlg::OnEraseBkgnd(CDC*) {
    return TRUE;  // OnPaint covers every pixel
}

void CQuorvanDlg::OnPaint() {
    CPaintDC dc(this);
    if (IsIconic()) {
        CRect client;
        GetClientRect(&client);
        // Adding one before halving rounds an odd remainder up: with a client width of 37 and an
        // icon of 32, x is (37 - 32 + 1) / 2 = 3.
        int x = (client.Width() - GetSystemMetrics(SM_CXICON) + 1) / 2;
        int y = (client.Height() - GetSystemMetrics(SM_CYICON) + 1) / 2;
        ::DrawIcon(dc, x, y, m_hIcon);
        return;
    }
    CRect window;
    GetWindowRect(&window);
    const int width = window.Width();
    const int height = window.Height();

    // The whole picture is built in memory and copied in one step. OnEraseBkgnd clears nothing, so
    // every pixel has to come from this bitmap, starting with the white fill.
    CDC memory;
    memory.CreateCompatibleDC(&dc);
    CBitmap bitmap;
    bitmap.CreateCompatibleBitmap(&dc, width, height);
    CBitmap* previousBitmap = memory.SelectObject(&bitmap);

    memory.FillSolidRect(0, 0, width, height, RGB(255, 255, 255));
    CPen frame(PS_SOLID, 1, kFrameGreen);
    CPen* previousPen = memory.SelectObject(&frame);
    memory.MoveTo(0, 0);
    memory.LineTo(0, height - 1);
    memory.LineTo(width - 1, height - 1);
    // LineTo leaves out its end point, so the line runs to y = -1 to include the pixel at y = 0.
    // The frame covers the left, bottom and right edges; the header takes the top.
    memory.LineTo(width - 1, -1);

    CPen dots(PS_DOT, 1, kDotGrey);
    memory.SelectObject(&dots);
    // Rectangle also fills its inside with the current brush; the null brush leaves just the
    // dotted outline.
    CGdiObject* previousBrush = memory.SelectStockObject(NULL_BRUSH);
    memory.Rectangle(185, 456, 865, 516);

    if (m_nTopPage == kHomeView) {
        CFont font;
        font.CreateFontW(-16, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                         CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, LW(L"Microsoft YaHei"));
        CFont* previousFont = memory.SelectObject(&font);
        memory.SetBkMode(TRANSPARENT);
        memory.SetTextColor(RGB(0x66, 0x66, 0x66));
        CRect first(200, 460, 850, 480);
        CRect second(200, 490, 850, 510);
        memory.DrawText(CString(LW(L"温馨提示：重装前请备份系统盘上的重要资料，系统盘的文件将被清除。")),
                        &first, DT_WORDBREAK | DT_VCENTER);
        memory.DrawText(CString(LW(L"安装过程需要联网下载系统镜像，请保持网络畅通，不要关闭电源。")), &second,
                        DT_WORDBREAK | DT_VCENTER);
        // The font is destroyed at the end of this block, and GDI cannot delete an object that is
        // still selected into a device context.
        memory.SelectObject(previousFont);
    }

    dc.BitBlt(0, 0, width, height, &memory, 0, 0, SRCCOPY);
    // The original objects go back in before the pens and the bitmap are destroyed at the end of
    // the function. previousPen was saved before the first pen was selected, so one call undoes
    // both selections.
    memory.SelectObject(previousBrush);
    memory.SelectObject(previousPen);
    memory.SelectObject(previousBitmap);
    RepaintChildrenIn(dc.m_ps.rcPaint);
    // Two flags are needed: m_bPagesPosted stops a repaint from setting the timer again before it
    // has fired, and m_bPagesCreated covers pages that a handler already made.
    if (!m_bPagesCreated && !m_bPagesPosted) {
        // A timer, not a posted message: it comes only after the buttons'
        // own first paint, posted messages come before any paint.
        m_bPagesPosted = true;
        SetTimer(kCreatePagesTimer, 0, nullptr);
        theApp.ReleaseStartupThreads();
    }
}

void CQuorvanDlg::RepaintChildrenIn(const RECT& painted) {
    // The window does not clip its children, so the copy above covered
    // whatever of them lay in the painted area; they draw themselves again,
    // at once: one by one through the message loop they show much later.
    for (HWND child = ::GetWindow(m_hWnd, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT)) {
        if (!::IsWindowVisible(child))
            continue;
        CRect r;
        ::GetWindowRect(child, &r);
        // The child's rectangle arrives in screen coordinates while the painted area is in client
        // coordinates, so it is converted before the two are compared.
        ScreenToClient(&r);
        RECT overlap;
        // IntersectRect returns zero for an empty overlap, so children outside the painted area
        // are left alone. A paint of x 0 to 300, for example, does not redraw the install tile,
        // which starts at x = 350.
        if (::IntersectRect(&overlap, &r, &painted))
            ::RedrawWindow(child, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    }
}

// Answers whether the current view may be left, and acts on it: leaving home hides its tiles, and
// leaving the install tile stops a running download once the user agrees. Call it only when a
// switch is about to follow. FALSE means that nothing was changed.
BOOL CQuorvanDlg::MayLeaveTopPage() {
    switch (m_nTopPage) {
        case kHomeView:
            m_btnInstall.ShowWindow(SW_HIDE);
            m_btnUsb.ShowWindow(SW_HIDE);
            m_picHome.ShowWindow(SW_HIDE);
            return TRUE;
        case kInstallTile:
            if (m_pOsDownloadDlg->IsDownloading()) {
                if (ShowMyMessageBox(0x24, FALSE, LW(L"正在下载系统镜像，确定要停止下载吗？"), 0) != IDYES)
                    return FALSE;
                m_pOsDownloadDlg->StopDownload();
            }
            return TRUE;
        case kUsbTile:
            // A running USB or image job cannot be given up by switching pages, unlike a download.
            // The user is told to wait, and only closing the program offers to stop the job.
            if (m_pUsbMaker->m_bBusy) {
                ShowMyMessageBox(0x40, TRUE, LW(L"正在制作U盘启动盘，请等待完成后再切换。"), 3);
                return FALSE;
            }
            return TRUE;
        case kGhostTile:
            if (m_pGhostDlg->m_bBusy) {
                ShowMyMessageBox(0x40, TRUE, LW(L"正在备份或还原镜像，请等待完成后再切换。"), 3);
                return FALSE;
            }
            return TRUE;
        default:
            return TRUE;
    }
}

void CQuorvanDlg::SwitchPage(int id) {
    // m_nTopPage names the tile, not the page on show. During the download step it is still
    // kInstallTile, so a second click on that tile leaves the wizard where it is.
    if (id == m_nTopPage)
        return;
    CreatePages();
    if (!MayLeaveTopPage())
        return;
    // This comes after MayLeaveTopPage, so a refused switch leaves the old page on screen.
    if (m_pCurrentPage && m_pCurrentPage->m_hWnd)
        m_pCurrentPage->ShowWindow(SW_HIDE);
    switch (id) {
        case kHomeView:
            m_btnInstall.ShowWindow(SW_SHOW);
            m_btnUsb.ShowWindow(SW_SHOW);
            m_picHome.ShowWindow(SW_SHOW);
            m_pCurrentPage = nullptr;
            break;
        case kInstallTile:
            // The wizard always starts again at the environment check.
            m_pCurrentPage = m_pOsinfoDlg;
            break;
        case kUsbTile:
            m_pCurrentPage = m_pUsbMaker;
            break;
        case kGhostTile:
            m_pCurrentPage = m_pGhostDlg;
            break;
        case kManualTile:
            m_pCurrentPage = m_pManualDlg;
            break;
        default:
            return;
    }
    if (m_pCurrentPage && m_pCurrentPage->m_hWnd) {
        m_pCurrentPage->ShowWindow(SW_SHOW);
        m_pCurrentPage->SetFocus();
    }
    // Changed only now because MayLeaveTopPage judges by the old value. The repaint requested
    // below then reads the new one to decide whether the home text is drawn.
    m_nTopPage = id;
    // The home text lines show on the home view only.
    Invalidate(FALSE);
}

void CQuorvanDlg::OnInstallTile() {
    CreatePages();
    SwitchPage(kInstallTile);
    // The thread starts after the switch, by which time CreatePages has run and the page has had
    // its chance to get the window the check reports into.
    if (!g_bCheckStarted) {
        g_bCheckStarted = TRUE;
        m_pOsinfoDlg->m_hCheckThread = StartThread(COsinfoDlg::CheckThread, m_pOsinfoDlg);
    }
}

void CQuorvanDlg::OnUsbTile() {
    CreatePages();
    SwitchPage(kUsbTile);
    if (!g_bUsbLoaderStarted) {
        g_bUsbLoaderStarted = TRUE;
        m_pUsbMaker->m_hLoadThread = StartThread(CUsbMaker::LoadPageThread, m_pUsbMaker);
    }
}

BOOL CQuorvanDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    // Other notifications from the same buttons, and ids not listed here, go on to the base class.
    if (HIWORD(wParam) == BN_CLICKED) {
        switch (LOWORD(wParam)) {
            case kInstallTile:
                OnInstallTile();
                return TRUE;
            case kUsbTile:
                OnUsbTile();
                return TRUE;
            case kGhostTile:
                SwitchPage(kGhostTile);
                return TRUE;
            case kManualTile:
                SwitchPage(kManualTile);
                return TRUE;
            case kCloseId:
                OnCloseButton();
                return TRUE;
            case kMinimizeId:
                ShowWindow(SW_MINIMIZE);
                return TRUE;
            case kTitleLinkId:
                OpenLinkOrBrowser(theApp.m_strTitleLinkUrl);
                return TRUE;
            case kHomeLinkId:
                OpenLinkOrBrowser(theApp.m_strHomeLinkUrl);
                return TRUE;
            default:
                break;
        }
    }
    return CDialogEx::OnCommand(wParam, lParam);
}

LRESULT CQuorvanDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INSTANCE_PROBE)
        return OnInstanceProbe();
    switch (message) {
        case WM_TIMER:
            if (wParam == kCreatePagesTimer) {
                // A window timer repeats until it is killed, so stopping it here makes it fire
                // once.
                KillTimer(kCreatePagesTimer);
                CreatePages();
                return 0;
            }
            break;
        case UM_NAVIGATE:
            return OnWizardNavigate(wParam, lParam);
        case UM_GO_HOME:
            SwitchPage(kHomeView);
            return 0;
        case UM_BACKUP_OPTION:
            return OnBackupOption(wParam);
        case UM_HOME_BUTTONS:
            return OnHomeButtons(wParam, lParam);
        case UM_INSTALL_COPY:
            return OnInstallCopy();
        case UM_CHECK_UPDATE:
            return OnCheckUpdate();
        case UM_USB_INIT:
            return OnUsbPageReady();
        case UM_CATALOG_READY:
            return OnCatalogReady();
        case UM_DATA_FOLDER:
            return OnDataFolder();
        case UM_GHOST_DEFAULT_PATH:
            CreatePages();
            m_pGhostDlg->SetDefaultTarget();
            return 0;
        case UM_START_DOWNLOAD:
            return OnStartDownload();
        case UM_START_DEPLOY:
            return OnStartDeploy();
        case UM_REBOOT_EXIT:
            return OnRebootExit();
        case UM_SHOW_DRIVE_POPUP:
            return OnShowDrivePopup();
        case UM_REPORT_EVENT:
            return OnReportEvent(lParam);
        default:
            break;
    }
    return CDialogEx::WindowProc(message, wParam, lParam);
}

LRESULT CQuorvanDlg::OnWizardNavigate(WPARAM wParam, LPARAM lParam) {
    CreatePages();
    // The order of this array is the order of the wizard steps, and ids below must match it entry
    // by entry, because the index found in one is used in the other.
    CDialog* const pages[] = {m_pOsinfoDlg, m_pBackupDlg, m_pOsSelectDlg, m_pOsDownloadDlg, m_pRebootDlg};
    const WPARAM ids[] = {COsinfoDlg::IDD, CbackupDlg::IDD, COsSelectDlg::IDD, COsDownloadDlg::IDD,
                          CRebootDlg::IDD};
    const int count = static_cast<int>(sizeof(ids) / sizeof(ids[0]));
    int index = -1;
    for (int i = 0; i < count; ++i) {
        if (ids[i] == wParam)
            index = i;
    }
    if (index < 0)
        return 0;
    // The sender gives its own dialog id, and a nonzero lParam means forward. From COsSelectDlg at
    // index 2 that leads to 3, the download page, and backwards to 1, the backup page. Stepping
    // before the first page or past the last gives -1 or 5 and is ignored.
    int target = lParam ? index + 1 : index - 1;
    if (target < 0 || target >= count)
        return 0;
    m_pWizardPage = pages[target];
    if (m_pWizardPage == m_pCurrentPage)
        return 0;
    if (m_pCurrentPage && m_pCurrentPage->m_hWnd)
        m_pCurrentPage->ShowWindow(SW_HIDE);
    if (m_pWizardPage->m_hWnd) {
        m_pWizardPage->ShowWindow(SW_SHOW);
        m_pWizardPage->SetFocus();
    }
    // m_nTopPage is left alone, since the wizard moves within the install tile. MayLeaveTopPage is
    // not asked either: a step here does not count as leaving the tile.
    m_pCurrentPage = m_pWizardPage;
    return 0;
}

LRESULT CQuorvanDlg::OnBackupOption(WPARAM wParam) {
    CreatePages();
    // wParam is unsigned, so this one test also rejects a negative number passed by mistake.
    // Options 0 to 2 map to the control ids 1020 to 1022, and a missing page or box reads as 0,
    // the same as unchecked.
    if (wParam > 2 || !m_pBackupDlg->m_hWnd)
        return 0;
    HWND box = ::GetDlgItem(m_pBackupDlg->m_hWnd, 1020 + static_cast<int>(wParam));
    return box ? ::SendMessageW(box, BM_GETCHECK, 0, 0) : 0;
}

LRESULT CQuorvanDlg::OnHomeButtons(WPARAM wParam, LPARAM lParam) {
    // wParam picks the button, 2 for USB and 3 for ghost. For USB an lParam of 0 or 1 disables or
    // enables it and 2 presses it; the press is posted, so the sender gets its answer before the
    // page switch runs.
    if (wParam == 2) {
        if (lParam == 0 || lParam == 1)
            m_btnUsb.EnableWindow(lParam == 1);
        else if (lParam == 2)
            m_btnUsb.PostMessage(BM_CLICK);
    } else if (wParam == 3) {
        m_btnGhost.EnableWindow(lParam != 0);
    }
    return 0;
}

LRESULT CQuorvanDlg::OnInstallCopy() {
    CString copy = theApp.m_strDataDir + LW(L"\\") + theApp.m_strModuleName;
    wchar_t desktop[MAX_PATH] = {};
    // The attribute query serves as an existence test. A copy already in the data folder is left
    // as it is, and then only the shortcut may still be made.
    if (GetFileAttributesW(copy) == INVALID_FILE_ATTRIBUTES) {
        CopyFileMakeDir(theApp.m_strModulePath, copy, TRUE);
        if (theApp.m_bCreateShortcut &&
            SUCCEEDED(SHGetFolderPathW(nullptr, CSIDL_DESKTOPDIRECTORY, nullptr, 0, desktop)))
            CreateShortcut(copy, desktop);
    } else if (theApp.m_bCreateShortcut && !theApp.m_bShortcutCreated) {
        if (SUCCEEDED(SHGetFolderPathW(nullptr, CSIDL_DESKTOPDIRECTORY, nullptr, 0, desktop)))
            CreateShortcut(copy, desktop);
        // The flag limits this branch to one attempt, whether or not the desktop folder could be
        // found.
        theApp.m_bShortcutCreated = TRUE;
    }
    return 0;
}

LRESULT CQuorvanDlg::OnCheckUpdate() {
    CreatePages();
    // A result of 1 is read as the first version being newer than the second. A newer latest
    // version merely adds links to four wizard pages.
    if (CompareVersions(theApp.m_strLatestVersion, theApp.m_strVersion) == 1) {
        m_pOsinfoDlg->ShowUpdateLink();
        m_pBackupDlg->ShowUpdateLink();
        m_pOsSelectDlg->ShowUpdateLink();
        m_pOsDownloadDlg->ShowUpdateLink();
    }
    // This is the stricter test: when the minimum version is above the running one, the download
    // is stopped, the update target is opened and the window ends.
    if (CompareVersions(theApp.m_strMinVersion, theApp.m_strVersion) != 1)
        return 0;
    if (m_pOsDownloadDlg->IsDownloading())
        m_pOsDownloadDlg->StopDownload();
    ShowMyMessageBox(0x20, TRUE, LW(L"当前版本已停止使用，将为您打开新版本，程序随后关闭。"), 10);
    OpenUpdateTarget();
    EndDialog(IDCANCEL);
    return 0;
}

void CQuorvanDlg::OpenUpdateTarget() {
    CString target;
    // The configured updater path is not passed on as it stands. Only the target handed back by
    // ResolveUpdateTarget reaches the shell, and a refusal is logged and opens nothing.
    if (!ResolveUpdateTarget(theApp.m_strUpdaterPath, theApp.m_strModuleDir, &target)) {
        theApp.m_log.Log(1, LW(L"Update: refused to open \"%s\": neither a web address nor a file in %s"),
                         theApp.m_strUpdaterPath.GetString(), theApp.m_strModuleDir.GetString());
        return;
    }
    Platform().ShellExecuteW(nullptr, nullptr, target, nullptr, theApp.m_strModuleDir, SW_SHOWDEFAULT);
}

LRESULT CQuorvanDlg::OnUsbPageReady() {
    CreatePages();
    // The flag also opens the gate in OnDeviceChange. The list is filled once here and afterwards
    // refreshed by device events, so repeated messages do nothing.
    if (!theApp.m_bDeviceWatch) {
        theApp.m_bDeviceWatch = TRUE;
        m_pUsbMaker->RefreshDiskList();
    }
    return 0;
}

LRESULT CQuorvanDlg::OnCatalogReady() {
    CreatePages();
    m_pOsSelectDlg->FillOsLists();
    m_pUsbMaker->FillImageLists();
    m_bCatalogShown = TRUE;
    return 0;
}

void CQuorvanDlg::ReleaseOsLists() {
    COsSelectDlg& page = *m_pOsSelectDlg;
    page.m_catList.RemoveAllItems();
    // The selection is an index into the items just removed, so it goes back to -1, meaning none.
    page.m_catList.m_nSelected = -1;
    CMyOsListbox* flat[] = {&page.m_osList2, &page.m_osList3, &page.m_osList4};
    for (CMyOsListbox* list : flat) {
        list->RemoveAllItems();
        list->m_nSelected = -1;
    }
    // The items are dropped even when the page has no window yet; only rebuilding what is on
    // screen needs one.
    if (page.m_catList.m_hWnd) {
        page.m_catList.RebuildList();
        for (CMyOsListbox* list : flat)
            list->RebuildList();
    }
}

LRESULT CQuorvanDlg::OnDataFolder() {
    CreatePages();
    UpdateBackupFolderLink();
    m_pOsDownloadDlg->UpdateFolderLink();
    return 0;
}

void CQuorvanDlg::UpdateBackupFolderLink() {
    theApp.m_strBackupDir = theApp.m_strDataDir + LW(L"\\Backup");
    if (GetFileAttributesW(theApp.m_strBackupDir) == INVALID_FILE_ATTRIBUTES)
        CreateFolderTree(theApp.m_strBackupDir);
    CHyperLink& link = m_pBackupDlg->m_folderLink;
    // The path is set and the folder made before this test, so backups have their place even when
    // the link was never created. With the data folder D:\Data, that place is D:\Data\Backup.
    if (!link.m_hWnd)
        return;
    link.SetWindowText(CString(LW(L"备份位置：")) + theApp.m_strBackupDir);
    link.SetLink(LW(L"打开备份文件夹"), theApp.m_strBackupDir, 0);
}

LRESULT CQuorvanDlg::OnStartDownload() {
    CreatePages();
    m_pOsDownloadDlg->m_hPrepareThread = StartThread(COsDownloadDlg::PrepareThread, m_pOsDownloadDlg);
    return 0;
}

LRESULT CQuorvanDlg::OnStartDeploy() {
    CreatePages();
    // One preparation at a time: two would write the same boot stores.
    HANDLE& worker = m_pRebootDlg->m_hPrepareThread;
    if (worker) {
        // A wait of zero only asks whether the thread has ended. While it still runs, the new
        // request is logged and dropped, not queued.
        if (WaitForSingleObject(worker, 0) != WAIT_OBJECT_0) {
            theApp.m_log.Log(1, LW(L"Main window: the reboot preparation already runs"));
            return 0;
        }
        // The handle of a finished thread stays open until it is closed, so that is done before
        // the field takes the next one. The destructor waits on this same field.
        CloseHandle(worker);
        worker = nullptr;
    }
    worker = StartThread(CRebootDlg::PrepareThread, m_pRebootDlg);
    return 0;
}

LRESULT CQuorvanDlg::OnRebootExit() {
    // Set before the close is posted, so the wish to reboot is already recorded when the window
    // ends. OnClose asks no question on this path.
    theApp.m_bRebootOnExit = 1;
    PostMessage(WM_CLOSE);
    return 0;
}

LRESULT CQuorvanDlg::OnInstanceProbe() {
    SetForegroundWindow();
    // The message number itself is the answer, which lets the sender tell this window from one
    // that does not know the message and would normally return 0.
    return WM_INSTANCE_PROBE;
}

void CQuorvanDlg::DeleteDrivePopup() {
    if (!m_pAdInfo)
        return;
    if (m_pAdInfo->StopWorkers(kWorkerWaitMs)) {
        delete m_pAdInfo;
    } else {
        // Its worker is still inside a tool run: the window goes, the object
        // stays for the worker rather than being freed under it.
        theApp.m_log.Log(1, LW(L"Main window: the drive popup's worker did not end in %lu ms"), kWorkerWaitMs);
        if (m_pAdInfo->m_hWnd)
            m_pAdInfo->DestroyWindow();
    }
    m_pAdInfo = nullptr;
}

LRESULT CQuorvanDlg::OnShowDrivePopup() {
    // An earlier popup is dealt with first, so m_pAdInfo refers to one popup at most.
    DeleteDrivePopup();
    m_pAdInfo = new CAdInfo();
    if (!m_pAdInfo->Create(CAdInfo::IDD, nullptr)) {
        // Nobody could ever answer it: the reboot must not wait for it.
        theApp.m_log.Log(1, LW(L"Main window: the drive popup could not be created"));
        delete m_pAdInfo;
        m_pAdInfo = nullptr;
        SetEvent(theApp.m_hEncryptionCheckDone);
        return 0;
    }
    // Just outside the main window's right edge, bottom-aligned with it.
    CRect window;
    GetWindowRect(&window);
    m_pAdInfo->SetWindowPos(nullptr, window.right, window.bottom - CAdInfo::kHeight, CAdInfo::kWidth,
                            CAdInfo::kHeight, SWP_NOZORDER);
    m_pAdInfo->ShowWindow(SW_SHOW);
    return 0;
}

BOOL CQuorvanDlg::OnDeviceChange(UINT nEventType, DWORD_PTR dwData) {
    // Nothing is refreshed until OnUsbPageReady has switched the watch on, nor while
    // m_bDeviceWatchBusy is set.
    if (!theApp.m_bDeviceWatch || theApp.m_bDeviceWatchBusy)
        return FALSE;
    // Some device events carry no data, so dwData is tested before it is read as a header. One
    // stick can raise both interface and volume events, and each of them refreshes the list.
    if ((nEventType == DBT_DEVICEARRIVAL || nEventType == DBT_DEVICEREMOVECOMPLETE) && dwData) {
        const DEV_BROADCAST_HDR* header = reinterpret_cast<const DEV_BROADCAST_HDR*>(dwData);
        if (header->dbch_devicetype == DBT_DEVTYP_VOLUME ||
            header->dbch_devicetype == DBT_DEVTYP_DEVICEINTERFACE) {
            CreatePages();
            m_pUsbMaker->RefreshDiskList();
        }
    }
    return TRUE;
}

void CQuorvanDlg::OnLButtonDown(UINT nFlags, CPoint point) {
    CDialogEx::OnLButtonDown(nFlags, point);
    // A press anywhere on the window's own surface drags it: it has no caption.
    PostMessage(WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(point.x, point.y));
}

void CQuorvanDlg::OnRButtonDblClk(UINT nFlags, CPoint point) {
    // PtInRect leaves out the right and bottom edges, so the square takes x from 850 to 909 and y
    // from 40 to 99.
    if (PtInRect(&kDebugSquare, point)) {
        theApp.m_bDebug = !theApp.m_bDebug;
        ShowMyMessageBox(0x40, FALSE, theApp.m_bDebug ? LW(L"已进入调试模式。") : LW(L"已退出调试模式。"), 0);
    }
    CDialogEx::OnRButtonDblClk(nFlags, point);
}

void CQuorvanDlg::StopRunningJobs() {
    if (m_pOsDownloadDlg->IsDownloading())
        m_pOsDownloadDlg->StopDownload();
    if (m_pUsbMaker->m_bBusy)
        m_pUsbMaker->StopImageDownloads();
    if (m_pGhostDlg->m_bBusy)
        m_pGhostDlg->StopJob();
    // Called without a busy test, unlike the jobs above: a check that waits for a start-up event
    // shows in none of their flags.
    m_pOsinfoDlg->RequestStop();
}

void CQuorvanDlg::OnClose() {
    // The system menu or UM_REBOOT_EXIT: no question.
    StopRunningJobs();
    EndDialog(IDCANCEL);
}

void CQuorvanDlg::OnCloseButton() {
    theApp.PostReportEvent(LW(L"close"));
    const wchar_t* question = nullptr;
    // Looking at the current tile is enough, because MayLeaveTopPage does not let the user leave a
    // tile while its job goes on: a download is stopped first, and the other jobs refuse the
    // switch.
    switch (m_nTopPage) {
        case kInstallTile:
            if (m_pOsDownloadDlg->IsDownloading())
                question = LW(L"正在下载系统镜像，确定要停止下载并退出吗？");
            break;
        case kUsbTile:
            if (m_pUsbMaker->m_bBusy)
                question = LW(L"正在制作U盘启动盘，确定要停止并退出吗？");
            break;
        case kGhostTile:
            if (m_pGhostDlg->m_bBusy)
                question = LW(L"正在备份或还原镜像，确定要停止并退出吗？");
            break;
        default:
            break;
    }
    if (!question) {
        if (ShowMyMessageBox(0x24, FALSE, LW(L"确定要退出吗？"), 0) == IDYES)
            EndDialog(IDCANCEL);
        return;
    }
    if (ShowMyMessageBox(0x24, FALSE, question, 0) != IDYES)
        return;
    // A question was set for three tiles only, so the final branch can only be the ghost page.
    if (m_nTopPage == kInstallTile)
        m_pOsDownloadDlg->StopDownload();
    else if (m_nTopPage == kUsbTile)
        m_pUsbMaker->StopImageDownloads();
    else
        m_pGhostDlg->StopJob();
    EndDialog(IDCANCEL);
}

// --- usage reports -----------------------------------------------------------

LRESULT CQuorvanDlg::OnReportEvent(LPARAM lParam) {
    // The message hands over ownership of the item: from here on this handler or the report thread
    // must free it.
    tagReportEventItem* item = reinterpret_cast<tagReportEventItem*>(lParam);
    if (!item)
        return 0;
    // Finished report threads need no waiting for at the end.
    for (size_t i = 0; i < m_reportThreads.size();) {
        // After an erase the index stays put because the next handle moves into its place. With
        // three handles and the one at 1 finished, the old 2 becomes 1 and is tested next.
        if (WaitForSingleObject(m_reportThreads[i], 0) == WAIT_OBJECT_0) {
            CloseHandle(m_reportThreads[i]);
            m_reportThreads.erase(m_reportThreads.begin() + static_cast<long>(i));
        } else {
            ++i;
        }
    }
    ReportThreadArg* arg = new ReportThreadArg{this, item};
    HANDLE thread = StartThread(ReportEventThread, arg);
    if (!thread) {
        // No thread exists to free these, so both are released here and the report is dropped.
        delete item;
        delete arg;
        return 0;
    }
    m_hReportThread = thread;
    m_reportThreads.push_back(thread);
    return 0;
}

DWORD WINAPI CQuorvanDlg::ReportEventThread(LPVOID param) {
    ReportThreadArg* arg = static_cast<ReportThreadArg*>(param);
    arg->pDlg->SendEventReport(arg->pItem);
    delete arg;
    return 0;
}

void CQuorvanDlg::SendEventReport(tagReportEventItem* item) {
    // The lock is held through the navigation and the pause after it, so further report threads
    // queue here.
    EnterCriticalSection(&m_reportLock);
    // Tested only once the lock is held, because closing may have begun while this thread was
    // queueing.
    if (m_bReportsClosing) {
        delete item;
        LeaveCriticalSection(&m_reportLock);
        return;
    }
    CString address = BuildReportAddress(ConfiguredReportEndpoint(), theApp.m_strReportId,
                                         theApp.m_strReportTag, theApp.m_strVersion, item->strText);
    delete item;
    // The browser belongs to the UI thread: it navigates there, while this
    // thread keeps the lock, so reports still go out one at a time.
    HWND hWnd = m_hWnd;
    if (hWnd) {
        AfxRunOnWindowThread(
            hWnd,
            [this, &address]() {
                // The flag is tested again here since closing may start between the first test and
                // the moment the UI thread takes this call.
                if (!m_bReportsClosing && m_webBrowser.m_hWnd)
                    m_webBrowser.Navigate(address);
            },
            kNavigateTimeoutMs);
    }
    // Gives the browser a second before the next report may navigate and replace this one. On
    // closing the event is set and the wait ends at once.
    WaitForSingleObject(m_hReportStop, 1000);
    LeaveCriticalSection(&m_reportLock);
}

BOOL CQuorvanDlg::WaitForReportThreads(DWORD timeoutMs) {
    const DWORD start = GetTickCount();
    BOOL all = TRUE;
    for (HANDLE thread : m_reportThreads) {
        // The time limit is shared by all the threads. Of 3000 ms, a first thread that takes 2000
        // leaves 1000 for the second; once nothing is left, the remaining ones are only polled.
        DWORD elapsed = GetTickCount() - start;
        if (!WaitForThread(thread, elapsed < timeoutMs ? timeoutMs - elapsed : 0))
            all = FALSE;
    }
    if (!all)
        theApp.m_log.Log(1, LW(L"Main window: a usage report was still running at exit"));
    // The destructor frees the lock and the stop event only on TRUE, because a thread still
    // running would go on using both.
    return all;
}
