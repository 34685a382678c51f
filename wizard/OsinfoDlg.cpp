/*
 * Checks the PC on a worker thread, shows the outcome line by line and opens Next only when both
 * the catalogue and the data folder are good. CheckThread runs RunEnvironmentCheck, which opens a
 * line with BeginLine, gathers its fact and closes it with EndLine; text and buttons are changed
 * through OnPage, on the page's own thread. The first run waits for facts that start-up puts in
 * the application object, while later runs gather them afresh and write them back there.
 * m_bRunning keeps OnRecheck from starting a second run, and RequestStop sets an event that the
 * worker looks at between groups of lines and during its waits.
 */
#include "wizard/OsinfoDlg.h"

#include <memory>

#include "catalog/StoragePaths.h"
#include "core/QuorvanApp.h"
#include "core/SysInfo.h"
#include "core/SysInfoWmi.h"
#include "core/TextHelpers.h"
#include "disk/DiskInfoManager.h"
#include "disk/DiskTexts.h"
#include "disk/VolumeFacts.h"

namespace {

const RECT kProgressRect = {320, 35, 880, 50};
const RECT kBigAnimationRect = {230, 30, 290, 90};
const RECT kRecheckRect = {800, 80, 880, 106};
const RECT kNextRect = {760, 380, 880, 420};
const RECT kStatusRect = {320, 75, 670, 95};
const RECT kNoticeRect = {240, 150, 590, 170};
const RECT kDataFolderLinkRect = {380, 355, 480, 375};

// How long a worker waits for the page's thread to take one of its updates.
const DWORD kPageCallWaitMs = 10000;
const int kBusUsb = 7;

// A negative height asks for that character height in pixels, without the font's internal leading.
// The face name is cut to fit LF_FACESIZE, terminator included.
LOGFONTW PixelFont(int height, const wchar_t* face) {
    LOGFONTW font = {};
    font.lfHeight = height;
    font.lfWeight = FW_NORMAL;
    font.lfCharSet = DEFAULT_CHARSET;
    lstrcpynW(font.lfFaceName, face, LF_FACESIZE);
    return font;
}

CRect LineRect(int left, int right, int line) {
    return CRect(left, 180 + 25 * line, right, 200 + 25 * line);
}

}  // namespace

// The stop event is manual-reset: once set it stays set, so a poll in Stopping does not use it up
// for the checks that follow. If it could not be created the page still works, but a run cannot be
// stopped early. The order of the labels fixes the line numbers that RunEnvironmentCheck reports
// to.
COsinfoDlg::COsinfoDlg(CWnd* pParent)
    : CInstallPage(IDD, 1, pParent),
      m_hCheckThread(nullptr),
      m_hStopEvent(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
      m_bFirstRun(TRUE),
      m_bRechecked(FALSE),
      m_bRunning(0),
      m_lineFont(PixelFont(-15, LW(L"Microsoft YaHei"))),
      m_statusFont(PixelFont(-12, LW(L"Microsoft YaHei"))) {
    const wchar_t* labels[kLines] = {
        LW(L"当前系统:"), LW(L"系统盘符:"), LW(L"分区形式:"), LW(L"主板型号:"), LW(L"CPU 型号:"),
        LW(L"电脑内存:"), LW(L"硬盘型号:"), LW(L"下载目录:"), LW(L"网络状态:"),
    };
    for (int i = 0; i < kLines; ++i) {
        tagCheckLine& line = m_lines[i];
        line.strLabel = labels[i];
        line.bFailed = FALSE;
        line.crText = kLineColour;
        line.rcLine = LineRect(240, 755, i);
        line.nValueId = kFirstValueId + i;
        line.pFont = &m_lineFont;
    }
}

// The worker uses both this object and the event, so it must have ended before the page is
// destroyed.
COsinfoDlg::~COsinfoDlg() {
    if (m_hStopEvent)
        CloseHandle(m_hStopEvent);
}

BOOL COsinfoDlg::OnInitDialog() {
    CInstallPage::OnInitDialog();

    m_progress.Create(WS_CHILD | WS_VISIBLE, kProgressRect, this, kProgressId);
    m_progress.m_clrBar = 0xFF17AD65;
    m_progress.m_clrBackground = 0xFFFFFFFF;
    m_progress.m_clrTrack = 0xFFDDEFE6;
    m_progress.m_bBackgroundPicture = FALSE;
    m_progress.SetToolTipText(LW(L"检测进度"));

    m_bigAnimation.Create(LW(L""), WS_CHILD | WS_VISIBLE | SS_OWNERDRAW, kBigAnimationRect, this);
    m_bigAnimation.LoadImages(LW(L"osinfo_scan.gif"), LW(L"osinfo_scan_pass.png"), LW(L"osinfo_scan_fail.png"));

    CreatePageButton(m_btnRecheck, this, kRecheckId, kRecheckRect, LW(L"重新检测"), LW(L"osinfo_recheck"));
    CreatePageButton(m_btnNext, this, kNextButtonId, kNextRect, LW(L"下一步"), LW(L"page_next"));
    m_btnNext.EnableWindow(FALSE);
    CreateHomeButton();

    struct TextSpec {
        CColorText_Static* pText;
        RECT rect;
        UINT id;
        DWORD visible;
    } texts[] = {
        {&m_status, kStatusRect, kStatusId, WS_VISIBLE},
        {&m_notice, kNoticeRect, kNoticeId, 0},
    };
    for (const TextSpec& spec : texts) {
        spec.pText->Create(LW(L""), WS_CHILD | SS_LEFT | SS_CENTERIMAGE | spec.visible, spec.rect, this, spec.id);
        spec.pText->m_crText = kStatusColour;
        spec.pText->SetFontIndirect(&m_statusFont, FALSE);
    }
    m_status.SetWindowText(LW(L"点击“重新检测”开始检测电脑环境"));

    for (int i = 0; i < kLines; ++i) {
        tagCheckLine& line = m_lines[i];
        line.label.Create(line.strLabel, WS_CHILD | WS_VISIBLE | SS_LEFT | SS_CENTERIMAGE,
                          LineRect(240, 340, i), this, kFirstLabelId + i);
        line.label.m_crText = kLineColour;
        line.label.SetFontIndirect(line.pFont, FALSE);
    }
    for (int i = 0; i < kLines; ++i) {
        tagCheckLine& line = m_lines[i];
        line.strValue = i == kDataFolderLine ? LW(L"等待检测") : LW(L"等待检测…");
        // The data folder's value is a link control, so this line's plain value control is never
        // created. ShowValue makes the same distinction, and the two must agree.
        if (i == kDataFolderLine) {
            m_linkDataDir.Create(line.strValue, WS_CHILD | WS_VISIBLE | SS_NOTIFY | SS_LEFT | SS_CENTERIMAGE,
                                 kDataFolderLinkRect, this, line.nValueId);
            m_linkDataDir.SetBkColor(RGB(255, 255, 255));
            m_linkDataDir.m_crLink = kLineColour;
            m_linkDataDir.m_crHover = kFrameColour;
            m_linkDataDir.SetFontIndirect(line.pFont, FALSE);
            continue;
        }
        line.value.Create(line.strValue, WS_CHILD | WS_VISIBLE | SS_LEFT | SS_CENTERIMAGE | SS_ENDELLIPSIS,
                          LineRect(380, 755, i), this, line.nValueId);
        line.value.m_crText = line.crText;
        line.value.SetFontIndirect(line.pFont, FALSE);
    }
    for (int i = 0; i < kLines; ++i) {
        CGIFControl& animation = m_lineAnimations[i];
        animation.Create(LW(L""), WS_CHILD | SS_OWNERDRAW, CRect(330, 183 + 25 * i, 346, 199 + 25 * i), this);
        animation.LoadImages(LW(L"common_busy.gif"), LW(L"common_busy_pass.png"), LW(L"common_busy_fail.png"));
        animation.ShowWindow(SW_HIDE);
    }
    CreateHiddenUpdateLink();
    DrawStepBar();
    return TRUE;
}

void COsinfoDlg::DrawPageDecoration(CDC& dc) {
    CPen dots(PS_DOT, 1, RGB(0xC0, 0xC0, 0xC0));
    CPen* previous = dc.SelectObject(&dots);
    dc.SetBkColor(RGB(255, 255, 255));
    dc.MoveTo(202, 130);
    dc.LineTo(918, 130);
    dc.SelectObject(previous);
}

BOOL COsinfoDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    if (HIWORD(wParam) == BN_CLICKED) {
        switch (LOWORD(wParam)) {
            case kRecheckId:
                OnRecheck();
                return TRUE;
            case kNextButtonId:
                OnNext();
                return TRUE;
            default:
                break;
        }
    }
    return CInstallPage::OnCommand(wParam, lParam);
}

void COsinfoDlg::OnRecheck() {
    // The button hides while a run is under way; a click that still arrives
    // (a queued one) must not start a second run beside it.
    if (InterlockedCompareExchange(&m_bRunning, 1, 0) != 0)
        return;
    // Called after the run is claimed, so a refused click does not trigger it, and before the
    // worker exists.
    if (m_beforeRecheck)
        m_beforeRecheck();
    HANDLE thread = CreateThread(nullptr, 0, CheckThread, this, 0, nullptr);
    if (!thread) {
        theApp.m_log.Log(1, LW(L"Environment check: CreateThread failed: error %lu"), GetLastError());
        // Gives the claim back; otherwise no later click could start a run.
        InterlockedExchange(&m_bRunning, 0);
        return;
    }
    // The earlier run has ended: only the newest thread is waited for at exit.
    if (m_hCheckThread)
        CloseHandle(m_hCheckThread);
    m_hCheckThread = thread;
}

// A repeated check may have moved the data folder, so the main window is told and the settings are
// saved only now, when the user moves on, and before the page changes. m_bRechecked is cleared
// first, so pressing Next again without a new check just navigates.
void COsinfoDlg::OnNext() {
    HWND main = MainWindow();
    if (m_bRechecked) {
        m_bRechecked = FALSE;
        if (main)
            ::SendMessageW(main, UM_DATA_FOLDER, 0, 0);
        theApp.SaveSettings();
    }
    if (main)
        ::SendMessageW(main, UM_NAVIGATE, IDD, 1);
}

// Only signals and returns at once. The worker stops at its next Stopping or WaitOrStop, so a
// query or download in progress still runs to its end, and the caller has to wait for the thread
// itself.
void COsinfoDlg::RequestStop() {
    if (m_hStopEvent)
        SetEvent(m_hStopEvent);
}

DWORD WINAPI COsinfoDlg::CheckThread(LPVOID param) {
    COsinfoDlg* page = static_cast<COsinfoDlg*>(param);
    // OnRecheck has already set the flag; setting it here also covers a thread started in another
    // way.
    InterlockedExchange(&page->m_bRunning, 1);
    page->RunEnvironmentCheck();
    InterlockedExchange(&page->m_bRunning, 0);
    return 0;
}

// --- the worker's means -------------------------------------------------------

void COsinfoDlg::OnPage(const std::function<void()>& fn) {
    // The handle is read once, so the test and the call use the same value even if the window goes
    // away between them.
    HWND page = m_hWnd;
    if (page)
        AfxRunOnWindowThread(page, fn, kPageCallWaitMs);
}

BOOL COsinfoDlg::Stopping() const {
    return m_hStopEvent && WaitForSingleObject(m_hStopEvent, 0) == WAIT_OBJECT_0;
}

// TRUE only when the event itself came. When both are signalled the lower index wins, so the event
// counts and the stop is noticed at the next Stopping. A failed wait gives FALSE as well, which
// ends the run just as a stop does.
BOOL COsinfoDlg::WaitOrStop(HANDLE event) {
    HANDLE waits[2] = {event, m_hStopEvent};
    return WaitForMultipleObjects(m_hStopEvent ? 2 : 1, waits, FALSE, INFINITE) == WAIT_OBJECT_0;
}

HWND COsinfoDlg::MainWindow() const {
    HWND page = m_hWnd;
    return page ? ::GetParent(page) : nullptr;
}

void COsinfoDlg::PostToMain(UINT message, WPARAM wParam, LPARAM lParam) {
    HWND main = MainWindow();
    if (main)
        ::PostMessageW(main, message, wParam, lParam);
}

// Touches controls directly, so the worker calls it only inside OnPage. The colour is a plain
// field of the control, and Invalidate makes the line repaint with it even when the text is
// unchanged.
void COsinfoDlg::ShowValue(int line, const CString& value, BOOL failed) {
    tagCheckLine& record = m_lines[line];
    record.strValue = value;
    record.bFailed = failed;
    record.crText = failed ? kFailColour : kLineColour;
    if (line == kDataFolderLine) {
        m_linkDataDir.m_crLink = record.crText;
        m_linkDataDir.SetWindowText(value);
        m_linkDataDir.Invalidate();
        return;
    }
    record.value.m_crText = record.crText;
    record.value.SetWindowText(value);
    record.value.Invalidate();
}

void COsinfoDlg::BeginLine(int line) {
    OnPage([this, line] { m_lineAnimations[line].ShowWindow(SW_SHOW); });
    m_lineAnimations[line].Play();
}

void COsinfoDlg::EndLine(int line, const CString& value, BOOL passed) {
    // 11 per line, the last line fills the bar.
    const int progress = line == kLines - 1 ? 100 : 11 * (line + 1);
    OnPage([this, line, value, passed, progress] {
        ShowValue(line, value, !passed);
        m_progress.SetPos(progress);
    });
    m_lineAnimations[line].Stop(passed ? 1 : 2);
}

// --- the check ------------------------------------------------------------------

void COsinfoDlg::RunEnvironmentCheck() {
    CQuorvanApp& app = theApp;
    // Read once, so the whole run follows one path. On the first run the system row, system name
    // and data folder come from start-up; on later runs they are worked out again below.
    const BOOL firstRun = m_bFirstRun;

    OnPage([this] {
        m_btnHome.ShowWindow(SW_HIDE);
        m_btnNext.EnableWindow(FALSE);
        m_status.SetWindowText(LW(L"正在检测电脑环境，请稍候…"));
        m_notice.ShowWindow(SW_HIDE);
        m_btnRecheck.ShowWindow(SW_HIDE);
        m_progress.SetPos(0);
        for (int i = 0; i < kLines; ++i) {
            ShowValue(i, i == kDataFolderLine ? LW(L"正在查找下载目录…") : LW(L"正在检测…"), FALSE);
            m_lineAnimations[i].ShowWindow(SW_HIDE);
        }
    });
    if (!firstRun)
        m_bRechecked = TRUE;
    m_bigAnimation.Play();
    BeginLine(0);
    std::unique_ptr<CSysInfoWmi> wmi(new CSysInfoWmi());
    wmi->Connect();

    // Line 0: the running system.
    CString summary;
    wmi->QuerySystemSummary(summary);
    EndLine(0, summary, TRUE);

    // Line 1: the system drive and its partition.
    BeginLine(1);
    CString drive = CString(LW(L"系统安装在 ")) + app.m_strSystemDrive;
    BYTE secureBoot = 0;
    DetectFirmware(secureBoot);
    if (firstRun) {
        // Start-up places the data folder and finds the system row: the main
        // window may show the folder, and this run use the row, only after it.
        if (!WaitOrStop(app.m_hSystemInfoReady))
            return;
        PostToMain(UM_DATA_FOLDER);
    } else {
        app.m_pDiskManager->Refresh();
    }

    // A reference to the manager's own table, taken after the refresh. rowCount and the row
    // numbers hold only as long as the table is not refreshed again.
    const CArray<total_partition_info>& rows = app.m_pDiskManager->m_arrTotalPartition;
    const int rowCount = static_cast<int>(rows.GetSize());
    int encrypted = 0;
    BOOL gpt = FALSE;
    BOOL systemRowKnown = FALSE;
    if (rowCount > 0) {
        if (!firstRun) {
            for (int i = 0; i < rowCount; ++i) {
                if (rows[i].drive_letter == app.m_strSystemDrive) {
                    app.m_nSystemRow = i;
                    break;
                }
            }
        }
        // A row number kept from before the refresh may lie past the new table.
        systemRowKnown = app.m_nSystemRow >= 0 && app.m_nSystemRow < rowCount;
        if (systemRowKnown)
            EndLine(1, drive + LW(L"，分区 ") + rows[app.m_nSystemRow].partition_key, TRUE);
        else
            EndLine(1, drive + LW(L"，未找到系统分区"), FALSE);

        // USB disks and partitions without a drive letter do not count. Only a return value of 1
        // marks a volume as encrypted, and the total decides at the end whether the drive popup is
        // asked for.
        for (int i = 0; i < rowCount; ++i) {
            if (rows[i].bus_type == kBusUsb || rows[i].drive_letter == NoDriveLetterText())
                continue;
            int raw = 0;
            if (GetVolumeEncryption(rows[i].drive_letter, raw) == 1)
                ++encrypted;
        }

        BeginLine(2);
        CString style;
        wmi->MapWmiValueToName(style);
        if (systemRowKnown) {
            // 1 is GPT, as in Windows' PARTITION_STYLE. With no known system row the flag stays
            // FALSE, and that value also goes into the built-in lists.
            gpt = rows[app.m_nSystemRow].partition_style == 1;
            style += gpt ? LW(L"，GPT 分区表") : LW(L"，MBR 分区表");
        }
        EndLine(2, style, TRUE);
    } else {
        // Both lines are closed on this path too, so their animations stop and the bar reaches 11
        // * 3 = 33, as it does when disks are found.
        EndLine(1, LW(L"未检测到硬盘"), FALSE);
        BeginLine(2);
        CString style;
        wmi->MapWmiValueToName(style);
        EndLine(2, style + LW(L"，未检测到硬盘"), FALSE);
    }

    // The first run leaves these as start-up set them. They must be refreshed before the memory
    // line, which passes m_bIniBootSystem on, and before the built-in lists, which depend on the
    // system name. The flag covers the three named systems, which boot through boot.ini.
    if (!firstRun) {
        app.m_strSystemOs = DetectInstalledWindows(app.m_strSystemDrive);
        app.m_bIniBootSystem = app.m_strSystemOs == LW(L"Windows XP") || app.m_strSystemOs == LW(L"Windows 2003") ||
                               app.m_strSystemOs == LW(L"Windows 2000");
        app.m_bSystemDiskGpt = gpt;
    }
    if (Stopping())
        return;

    // Lines 3 to 5: mainboard, processor, memory.
    BeginLine(3);
    CString board;
    wmi->QueryProperty(LW(L"Win32_BaseBoard"), LW(L"Product"), board);
    EndLine(3, board, TRUE);
    BeginLine(4);
    CString processor;
    wmi->QueryProperty(LW(L"Win32_Processor"), LW(L"Name"), processor);
    EndLine(4, processor, TRUE);
    BeginLine(5);
    ULONGLONG memory = 0;
    GetInstalledMemoryBytes(memory, app.m_bIniBootSystem);
    EndLine(5, FormatByteSizeShort(memory), TRUE);
    // Releases the WMI object before the catalogue step, which can wait for a long time. On the
    // early returns above, the unique_ptr does it.
    wmi.reset();

    // Line 6: the system disk.
    BeginLine(6);
    // With an empty table rowCount is 0 and the test cannot hold, so rows is never indexed there.
    systemRowKnown = app.m_nSystemRow >= 0 && app.m_nSystemRow < rowCount;
    EndLine(6, systemRowKnown ? rows[app.m_nSystemRow].model : CString(LW(L"未知硬盘")), TRUE);

    // Line 7: the data folder.
    BeginLine(7);
    if (!firstRun) {
        app.m_strDataDir = app.m_pDiskManager->ChooseDataFolder(app.m_strDataSubDir,
                                                                 systemRowKnown ? app.m_nSystemRow : -1, 0, 8192.0);
    }
    // On the first run this comes from start-up, so it may be read only after the wait for
    // m_hSystemInfoReady. With 0 a repeated check falls back to the program's own folder; other
    // values besides 1 and 2 keep the chosen folder but still fail the line.
    const int placement = app.m_nDataDirPlacement;
    // Only a folder beside the system, not on it, lets the install go on.
    const BOOL suitable = placement == 1 || placement == 2;
    if (placement != 0) {
        if (!firstRun)
            SetStoragePaths(app.m_strDataDir, app.m_strNameStem + LW(L"Verified.ini"),
                            app.m_strNameStem + LW(L"Digests"), app.m_strIniKey, app.m_strModuleDir);
    } else {
        if (!firstRun) {
            app.m_strDataDir = app.m_strModuleDir;
            SetStoragePaths(app.m_strDataDir, app.m_strNameStem + LW(L"Local.ini"),
                            app.m_strNameStem + LW(L"LocalDigests"), app.m_strIniKey, LW(L"C:\\QuorvanData"));
        }
    }
    // Copied only after the branches above, which may have replaced the folder, so the link, the
    // line and the log file all name the same one.
    const CString dataDir = app.m_strDataDir;
    OnPage([this, dataDir] { m_linkDataDir.SetLink(LW(L"打开下载目录"), dataDir, 0); });
    EndLine(7, dataDir, suitable);
    if (Stopping())
        return;

    // Line 8: the catalogue. The start-up catalogue thread fills the same
    // containers: the built-in lists are rebuilt only once it is done.
    BeginLine(8);
    // Later runs need no wait: m_bFirstRun is cleared only at the end of a run that got past this
    // point.
    if (firstRun && !WaitOrStop(app.m_hCatalogReady))
        return;
    CString recommendation = app.BuildBuiltinLists(app.m_strSystemOs, memory, gpt);
    app.DownloadCatalog();
    const BOOL loaded = app.m_bCatalogLoaded;
    EndLine(8, loaded ? LW(L"网络正常，系统列表已载入") : LW(L"无法连接服务器，系统列表载入失败"), loaded);
    if (Stopping())
        return;

    HWND main = MainWindow();
    if (loaded && suitable) {
        OnPage([this, recommendation] {
            m_notice.SetWindowText(CString(LW(L"检测通过。")) + recommendation);
            m_notice.ShowWindow(SW_SHOW);
            m_btnNext.EnableWindow(TRUE);
        });
        // Sent, not posted: the worker goes on only after the main window has handled the message,
        // and with it the refill of the choice page's lists.
        if (main)
            ::SendMessageW(main, UM_CATALOG_READY, 0, 0);
    } else {
        OnPage([this] {
            m_notice.SetWindowText(LW(L"检测未通过：需联网，且需 8 GB 以上空闲的非系统分区"));
            m_notice.ShowWindow(SW_SHOW);
        });
    }

    if (loaded && main) {
        tagReportEventItem* item = new tagReportEventItem{LW(L"envcheck")};
        // The receiver frees the record; when the post fails nobody will.
        if (!::PostMessageW(main, UM_REPORT_EVENT, 0, reinterpret_cast<LPARAM>(item)))
            delete item;
        Sleep(50);
    }

    // The log moves into the data folder only once that folder is accepted. The file is named
    // before output is switched to it.
    if (suitable) {
        app.m_log.SetLogFile(dataDir + LW(L"\\Quorvan.log"), true);
        app.m_log.SetOutputs(MyLog::OutputFile);
        PostToMain(UM_INSTALL_COPY);
    }

    // With encrypted volumes the event is left unset here, so anything waiting on it goes on
    // waiting after the popup is asked for; without them it is released at once.
    if (encrypted > 0)
        PostToMain(UM_SHOW_DRIVE_POPUP);
    else
        SetEvent(app.m_hEncryptionCheckDone);

    m_bigAnimation.Stop(0);
    OnPage([this] { m_status.SetWindowText(LW(L"检测完成")); });
    PostToMain(UM_CHECK_UPDATE);
    OnPage([this] { m_btnRecheck.ShowWindow(SW_SHOW); });
    // Cleared before CheckThread resets m_bRunning, so the next run, which OnRecheck cannot start
    // until then, is sure to see FALSE. A run that was stopped returns earlier and leaves it as it
    // was.
    m_bFirstRun = FALSE;
    OnPage([this] { m_btnHome.ShowWindow(SW_SHOW); });
}
