/*
 * Works out which files the chosen system needs, downloads those that are not ready and leads on
 * to deployment. BuildDownloadList, run by PrepareThread, adds tasks to m_download and begins the
 * run; m_download then reports back through the On... callbacks, which update the status lines,
 * progress bar and buttons. Ended tasks come in through PostTaskEnded as UM_TASK_ENDED, which
 * WindowProc hands back to m_download on the page's thread. Callers may be workers, so these
 * updates go through OnPage. When everything is present, Next is enabled and, if the auto-continue
 * box is checked, pressed by a posted command.
 */
#include "wizard/OsDownloadDlg.h"

#include "core/QuorvanApp.h"
#include "core/TextHelpers.h"
#include "ui/MyMessageBox.h"

namespace {

const RECT kNextRect = {740, 380, 860, 420};
const RECT kBackRect = {800, 130, 880, 156};
const RECT kPauseResumeRect = {840, 185, 863, 208};
const RECT kBannerRect = {240, 50, 880, 128};
const RECT kAutoContinueRect = {525, 390, 685, 420};
const RECT kFileLineRect = {260, 180, 760, 205};
const RECT kFolderLineRect = {311, 250, 386, 270};
const RECT kProgressRect = {260, 218, 860, 233};
const RECT kCaptionRect = {233, 10, 353, 35};
const RECT kStatusFrameRect = {240, 165, 880, 285};

// A COLORREF keeps red in its low byte and blue in its third: 0xF68B04 is red 4, green 139, blue
// 246.
const COLORREF kFileLineColour = 0x333333;
const COLORREF kFolderLineColour = 0xF68B04;
const COLORREF kLineColour = 0x676767;
const COLORREF kCaptionColour = 0x212121;
const COLORREF kLinkHoverColour = 0x65AD17;

// How long a worker waits for the page's thread to take one of its updates.
const DWORD kPageCallWaitMs = 5000;

// A negative lfHeight asks for the height of the characters rather than of the whole cell.
LOGFONTW PixelFont(int height) {
    LOGFONTW font = {};
    font.lfHeight = height;
    font.lfWeight = FW_NORMAL;
    font.lfCharSet = DEFAULT_CHARSET;
    lstrcpynW(font.lfFaceName, LW(L"Microsoft YaHei"), LF_FACESIZE);
    return font;
}

// Lines 1 and 3 to 10 share the row at y 250: labels at odd, values at even lines.
CRect StatusLineRect(int n) {
    const int k = 61 * n;
    if (n == 1)
        return CRect(194 + k, 250, 249 + k, 270);
    const int left = 207 + k - (n % 2 == 0 ? 5 : 0);
    const int right = n % 2 == 1 ? k + 262 : k + 268;
    return CRect(left, 250, right, 270);
}


}  // namespace

// m_download gets the page as its host before the page has a window, so PostTaskEnded and OnPage
// test m_hWnd first.
COsDownloadDlg::COsDownloadDlg(CWnd* pParent, DWORD pollMs)
    : CInstallPage(IDD, 4, pParent),
      m_hPrepareThread(nullptr),
      m_download(*this, pollMs),
      m_fileFont(PixelFont(-15)),
      m_lineFont(PixelFont(-12)) {}

COsDownloadDlg::~COsDownloadDlg() {
    // The sequence is shut down while the engine is still initialised; only then is the engine's
    // own uninit called, if it has one. The engine pointer is cleared, not deleted.
    m_download.Shutdown();
    if (m_download.m_pEngine) {
        if (m_download.m_pEngine->m_pfnUninit)
            m_download.m_pEngine->m_pfnUninit();
        m_download.m_pEngine = nullptr;
    }
}

BOOL COsDownloadDlg::OnInitDialog() {
    CInstallPage::OnInitDialog();
    // Before the pause button, which shares its id: a look-up by id finds the link.
    CreateHiddenUpdateLink();

    m_picBanner.Create(LW(L""), WS_CHILD | WS_VISIBLE, kBannerRect, this);
    SetSkinPicture(m_picBanner, LW(L"download_banner.png"));

    CreatePageButton(m_btnNext, this, kNextButtonId, kNextRect, LW(L"下一步"), LW(L"page_next"));
    m_btnNext.EnableWindow(FALSE);
    CreatePageButton(m_btnBack, this, kBackButtonId, kBackRect, LW(L"上一步"), LW(L"download_back"));
    CreateHomeButton();

    m_btnPauseResume.Create(LW(L""), WS_CHILD | WS_VISIBLE | WS_TABSTOP, kPauseResumeRect, this, kPauseResumeId);
    SetPauseLook(0);

    m_btnAutoContinue.Create(LW(L"下载完成后自动进入下一步"), WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX,
                             kAutoContinueRect, this, kAutoContinueId);
    m_btnAutoContinue.SetSkin(LW(L"download_auto_normal.png"), LW(L"download_auto_checked.png"),
                              LW(L"download_auto_over.png"), LW(L"download_auto_disabled.png"));
    m_btnAutoContinue.SendMessage(BM_SETCHECK, BST_CHECKED);

    m_progress.Create(WS_CHILD | WS_VISIBLE, kProgressRect, this, kProgressId);
    m_progress.m_clrBar = 0xFF17AD65;
    m_progress.m_clrBackground = 0xFFFFFFFF;
    m_progress.m_clrTrack = 0xFFDDEFE6;
    m_progress.m_bBackgroundPicture = FALSE;
    m_progress.SetToolTipText(LW(L"下载进度"));

    // Indexed by line number, so its eleven entries must keep step with kLines and the k...Line
    // constants. A null entry is a value line that starts as "--", except the file line, which
    // gets its own text, and the folder line, which becomes a link.
    const wchar_t* labels[] = {nullptr, LW(L"保存位置:"), nullptr, LW(L"速度:"), nullptr, LW(L"剩余:"),
                               nullptr, LW(L"大小:"), nullptr, LW(L"状态:"), nullptr};
    for (int i = 0; i < kLines; ++i) {
        const UINT id = kFirstLineId + i;
        if (i == kFolderLine) {
            m_linkDataDir.Create(theApp.m_strDataDir, WS_CHILD | WS_VISIBLE | SS_NOTIFY | SS_LEFT | SS_CENTERIMAGE,
                                 kFolderLineRect, this, id);
            m_linkDataDir.SetBkColor(RGB(255, 255, 255));
            m_linkDataDir.m_crLink = kFolderLineColour;
            m_linkDataDir.m_crHover = kLinkHoverColour;
            m_linkDataDir.SetFontIndirect(&m_lineFont, FALSE);
            continue;
        }
        CColorText_Static& line = m_lines[i];
        const bool fileLine = i == kFileLine;
        const CString text = fileLine ? CString(LW(L"正在搜集信息...")) : CString(labels[i] ? labels[i] : LW(L"--"));
        line.Create(text, WS_CHILD | WS_VISIBLE | SS_LEFT | SS_CENTERIMAGE | SS_ENDELLIPSIS,
                    fileLine ? CRect(kFileLineRect) : StatusLineRect(i), this, id);
        line.m_crText = fileLine ? kFileLineColour : kLineColour;
        line.SetFontIndirect(fileLine ? &m_fileFont : &m_lineFont, FALSE);
    }
    if (!theApp.m_strDataDir.IsEmpty())
        UpdateFolderLink();

    DrawStepBar();
    CreateCaptionFont(m_captionFont);
    return TRUE;
}

void COsDownloadDlg::DrawPageDecoration(CDC& dc) {
    CFont* previousFont = dc.SelectObject(&m_captionFont);
    dc.SetBkMode(TRANSPARENT);
    dc.SetTextColor(kCaptionColour);
    CRect caption(kCaptionRect);
    dc.DrawText(LW(L"下载系统"), caption, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
    dc.SelectObject(previousFont);

    // The status area in the page's own green frame.
    CPen pen(PS_SOLID, 1, CInstallPage::kFrameColour);
    CPen* previousPen = dc.SelectObject(&pen);
    const RECT& r = kStatusFrameRect;
    dc.MoveTo(r.left, r.top);
    dc.LineTo(r.right - 1, r.top);
    // The frame's right and bottom are exclusive, so the lines run at x = 879 and y = 284.
    dc.LineTo(r.right - 1, r.bottom - 1);
    dc.LineTo(r.left, r.bottom - 1);
    dc.LineTo(r.left, r.top);
    dc.SelectObject(previousPen);
}

// Next arrives here both from a real click and from the command that OnAllPresent posts. Anything
// not handled goes to the base class, which serves the home button.
BOOL COsDownloadDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    if (HIWORD(wParam) == BN_CLICKED) {
        switch (LOWORD(wParam)) {
            case kNextButtonId:
                OnNext();
                return TRUE;
            case kBackButtonId:
                OnBack();
                return TRUE;
            case kPauseResumeId:
                // The hidden update link shares the id: only the button pauses.
                if (reinterpret_cast<HWND>(lParam) == m_btnPauseResume.m_hWnd) {
                    OnPauseResume();
                    return TRUE;
                }
                break;
            default:
                break;
        }
    }
    return CInstallPage::OnCommand(wParam, lParam);
}

LRESULT COsDownloadDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == UM_TASK_ENDED) {
        m_download.OnTaskEnded(wParam, lParam);
        return 0;
    }
    return CInstallPage::WindowProc(message, wParam, lParam);
}

// --- page updates from the workers ---------------------------------------------

void COsDownloadDlg::OnPage(const std::function<void()>& fn) {
    // Read once, so the test and the call use the same handle. Without a window the update is
    // dropped.
    HWND page = m_hWnd;
    if (page)
        AfxRunOnWindowThread(page, fn, kPageCallWaitMs);
}

void COsDownloadDlg::SetLine(int line, const CString& text) {
    // The text is captured by value, so the function holds no reference to the caller's variables.
    // A line out of range or not yet created is ignored.
    OnPage([this, line, text] {
        if (line == kFolderLine)
            m_linkDataDir.SetWindowText(text);
        else if (line >= 0 && line < kLines && m_lines[line].m_hWnd)
            m_lines[line].SetWindowText(text);
    });
}

CString COsDownloadDlg::LineText(int line) const {
    CString text;
    const CWnd& wnd = line == kFolderLine ? static_cast<const CWnd&>(m_linkDataDir) : m_lines[line];
    if (wnd.m_hWnd) {
        // Text beyond 1023 characters is cut off, leaving room for the terminator.
        wchar_t buffer[1024] = {};
        ::GetWindowTextW(wnd.m_hWnd, buffer, 1024);
        text = buffer;
    }
    return text;
}

void COsDownloadDlg::SetProgress(int percent) {
    OnPage([this, percent] {
        if (m_progress.m_hWnd)
            m_progress.SetPos(percent);
    });
}

// Back and pause go together: they are hidden while the list is built and again from
// OnDownloadComplete until OnChecksDone.
void COsDownloadDlg::ShowRunButtons(BOOL show) {
    OnPage([this, show] {
        m_btnBack.ShowWindow(show ? SW_SHOW : SW_HIDE);
        m_btnPauseResume.ShowWindow(show ? SW_SHOW : SW_HIDE);
    });
}

// look must be 0 to 2, as it indexes both tables: 0 is pause at the start of a run, 1 is resume
// while paused, 2 is pause after resuming.
void COsDownloadDlg::SetPauseLook(int look) {
    const wchar_t* const stems[] = {LW(L"download_pause"), LW(L"download_resume"), LW(L"download_pause_again")};
    const wchar_t* const tips[] = {LW(L"暂停下载"), LW(L"继续下载"), LW(L"暂停下载")};
    const CString stem = stems[look];
    const CString tip = tips[look];
    OnPage([this, stem, tip] {
        m_btnPauseResume.SetSkin(stem + LW(L"_normal.png"), stem + LW(L"_down.png"), stem + LW(L"_over.png"),
                                 stem + LW(L"_disabled.png"));
        m_btnPauseResume.SetToolTipText(tip);
        m_btnPauseResume.Invalidate();
    });
}

// TRUE resets the page for a new run and also shows the pause button, so a caller that wants it
// hidden must hide it afterwards. FALSE shows the finished state and leaves the buttons alone.
void COsDownloadDlg::SetStepLineState(BOOL starting) {
    if (starting) {
        SetLine(kFileLine, LW(L"正在准备下载..."));
        SetProgress(0);
        SetPauseLook(0);
        OnPage([this] { m_btnPauseResume.ShowWindow(SW_SHOW); });
    } else {
        SetLine(kFileLine, LW(L"所需文件已全部就绪"));
        SetProgress(100);
    }
    SetLine(kSpeedLine, LW(L"--"));
    SetLine(kRemainingLine, LW(L"--"));
    SetLine(kSizeLine, LW(L"--"));
    SetLine(kStateLine, starting ? LW(L"准备中") : LW(L"已完成"));
}

// The file line keeps its text here; OnFileStarting replaces it when another file begins.
void COsDownloadDlg::ResetStatusLines() {
    SetProgress(0);
    SetLine(kSpeedLine, LW(L"--"));
    SetLine(kRemainingLine, LW(L"--"));
    SetLine(kSizeLine, LW(L"--"));
    SetLine(kStateLine, LW(L"等待中"));
}

// --- the list ------------------------------------------------------------------

DWORD WINAPI COsDownloadDlg::PrepareThread(LPVOID param) {
    // The page is passed as a raw pointer, so it must outlive the thread.
    COsDownloadDlg* page = static_cast<COsDownloadDlg*>(param);
    if (page)
        page->BuildDownloadList();
    return 0;
}

void COsDownloadDlg::ListIfNeeded(COnlinefileinfo& file, const wchar_t* what) {
    SetLine(kFileLine, CString(LW(L"正在检查")) + what + LW(L"：") + file.m_strTitle);
    if (m_download.NeedsDownload(file)) {
        // The callers pass entries held by theApp, so this is the address of the entry itself, not
        // of a copy.
        m_download.AddTask(&file);
        return;
    }
    CString report;
    report.Format(LW(L"download_present_%s"), file.m_strId.GetString());
    Report(report);
}

void COsDownloadDlg::BuildDownloadList() {
    // A new choice starts over: whatever the last run left goes first.
    m_download.StopDownload();
    SetStepLineState(TRUE);
    // Must follow SetStepLineState(TRUE), which shows the pause button; the other way round it
    // would stay visible during the checks.
    ShowRunButtons(FALSE);
    OnPage([this] { m_btnNext.EnableWindow(FALSE); });
    m_download.ClearTasks();
    Report(LW(L"download_list"));
    SetLine(kStateLine, LW(L"检查中"));

    const int chosen = theApp.m_nChosenOs;
    const bool chosenValid = chosen >= 0 && chosen < theApp.m_osEntries.GetSize();
    if (chosenValid)
        ListIfNeeded(theApp.m_osEntries[chosen], LW(L"系统镜像"));
    if (theApp.m_nPeIndex >= 0 && theApp.m_nPeIndex < theApp.m_localPeEntries.GetSize())
        ListIfNeeded(theApp.m_localPeEntries[theApp.m_nPeIndex], LW(L"PE 文件"));
    // Tab 1 adds the image's companion and fixed entry 2. On another tab, an image with
    // m_bUseMirrorsB adds its companion and fixed entry 3, and other images add neither. A
    // companion index outside m_extraPackages means there is none, and a fixed entry with an empty
    // id is skipped.
    if (chosenValid) {
        COnlinefileinfo& image = theApp.m_osEntries[chosen];
        const int companion = image.m_nCompanion;
        const bool companionValid = companion >= 0 && companion < theApp.m_extraPackages.GetSize();
        if (theApp.m_nChosenTab == 1) {
            if (companionValid)
                ListIfNeeded(theApp.m_extraPackages[companion], LW(L"配套文件"));
            if (!theApp.m_fixedEntry2.m_strId.IsEmpty())
                ListIfNeeded(theApp.m_fixedEntry2, LW(L"配套文件"));
        } else if (image.m_bUseMirrorsB) {
            if (companionValid)
                ListIfNeeded(theApp.m_extraPackages[companion], LW(L"配套文件"));
            if (!theApp.m_fixedEntry3.m_strId.IsEmpty())
                ListIfNeeded(theApp.m_fixedEntry3, LW(L"配套文件"));
        }
    }
    if (!theApp.m_fixedEntry4.m_strId.IsEmpty())
        ListIfNeeded(theApp.m_fixedEntry4, LW(L"配套文件"));

    // A missing engine is reported but does not end the method: the same value still goes to
    // PostFirstEvent.
    const LPARAM first = m_download.BeginRun();
    if (first == kTaskEngineUnavailable)
        Report(LW(L"download_engine_failed"));
    // Shown before the first event is posted, so that when OnAllPresent or OnRunStopped hides the
    // pause button, this call does not bring it back.
    ShowRunButtons(TRUE);
    m_download.PostFirstEvent(first);
}

// --- sequence callbacks --------------------------------------------------------------

void COsDownloadDlg::PostTaskEnded(WPARAM wParam, LPARAM lParam) {
    if (m_hWnd)
        ::PostMessageW(m_hWnd, UM_TASK_ENDED, wParam, lParam);
}

void COsDownloadDlg::OnFileStarting(const COnlinefileinfo& file) {
    SetLine(kFileLine, CString(LW(L"正在下载：")) + file.m_strTitle);
}

void COsDownloadDlg::OnFileDone() {
    ResetStatusLines();
}

void COsDownloadDlg::OnAllPresent() {
    SetStepLineState(FALSE);
    // The command is posted, so the function returns at once. Asking the question directly would
    // keep a waiting worker here until it was answered or kPageCallWaitMs ran out.
    OnPage([this] {
        m_btnNext.EnableWindow(TRUE);
        m_btnPauseResume.ShowWindow(SW_HIDE);
        // Pressed on the page's own thread: the question is modal over the main window.
        if (m_btnAutoContinue.SendMessage(BM_GETCHECK) == BST_CHECKED)
            ::PostMessageW(m_hWnd, WM_COMMAND, MAKEWPARAM(kNextButtonId, BN_CLICKED),
                           reinterpret_cast<LPARAM>(m_btnNext.m_hWnd));
    });
}

void COsDownloadDlg::OnRunStopped(LPARAM reason) {
    OnPage([this] { m_btnPauseResume.ShowWindow(SW_HIDE); });
    CString text;
    // The cast matches %ld, because LPARAM is wider than long in a 64-bit build. Reason 5 shows as
    // "失败 5".
    text.Format(LW(L"失败 %ld"), static_cast<long>(reason));
    SetLine(kStateLine, text);
}

void COsDownloadDlg::OnTotalSize(LONGLONG total) {
    CString text;
    // The cast comes before the divisions to keep the fraction: 1572864 bytes show as "1.50 MB".
    text.Format(LW(L"%.2f MB"), static_cast<double>(total) / 1024 / 1024);
    SetLine(kSizeLine, text);
    SetLine(kStateLine, LW(L"下载中"));
}

void COsDownloadDlg::OnProgress(int percent, LONG speed, LONGLONG remainingSeconds) {
    SetProgress(percent);
    // A negative speed is shown as zero, since converting it to unsigned would give a huge number.
    // Without a positive speed, or with a negative remaining time, the time is shown as unknown.
    SetLine(kSpeedLine, FormatByteSize(speed > 0 ? static_cast<ULONGLONG>(speed) : 0) + LW(L"/s"));
    if (speed <= 0 || remainingSeconds < 0)
        SetLine(kRemainingLine, LW(L"未知"));
    else
        SetLine(kRemainingLine, FormatDuration(static_cast<ULONGLONG>(remainingSeconds)));
}

void COsDownloadDlg::OnTaskStopped() {
    SetLine(kStateLine, LW(L"已停止"));
}

void COsDownloadDlg::OnDownloadComplete() {
    SetProgress(100);
    SetLine(kStateLine, LW(L"已下载"));
    ShowRunButtons(FALSE);
}

void COsDownloadDlg::OnChecksDone() {
    ShowRunButtons(TRUE);
}

// The transfer values are blanked because nothing is downloading now; the progress bar is reused
// for the check through OnVerifyProgress.
void COsDownloadDlg::OnVerifying(const COnlinefileinfo& file) {
    SetLine(kSpeedLine, LW(L"--"));
    SetLine(kRemainingLine, LW(L"--"));
    SetLine(kSizeLine, LW(L"--"));
    SetLine(kFileLine, CString(LW(L"正在校验：")) + file.m_strTitle + LW(L" 的完整性"));
    SetLine(kStateLine, LW(L"校验中"));
}

void COsDownloadDlg::OnVerifyProgress(int percent) {
    SetProgress(percent);
}

void COsDownloadDlg::Report(const CString& text) {
    theApp.PostReportEvent(text);
}

// --- commands ------------------------------------------------------------------

void COsDownloadDlg::OnPauseResume() {
    // The result is the state after the press: 2 is paused and offers resume, 1 is running again
    // and offers pause. Other values leave the page as it is.
    const int state = m_download.PauseResume();
    if (state == 2) {
        SetLine(kStateLine, LW(L"已暂停"));
        SetPauseLook(1);
    } else if (state == 1) {
        SetLine(kStateLine, LW(L"下载中"));
        SetPauseLook(2);
    }
}

void COsDownloadDlg::OnBack() {
    if (m_download.State() == 1) {
        if (ShowMyMessageBox(0x24, FALSE, LW(L"正在下载，确定要停止下载并返回上一步吗？"), 0) != IDYES)
            return;
        // The page's own StopDownload, so the status line and the pause button are reset too.
        StopDownload();
    }
    if (m_hWnd)
        ::SendMessageW(::GetParent(m_hWnd), UM_NAVIGATE, IDD, 0);
}

void COsDownloadDlg::OnNext() {
    if (ShowMyMessageBox(0x24, TRUE, LW(L"所需文件已准备就绪，是否立即进入下一步？"), 10) != IDYES)
        return;
    // Tested after the question, since the window may have gone while the box was open.
    if (!m_hWnd)
        return;
    // Both messages are sent, not posted: the parent finishes handling the page change before it
    // receives the start of the deployment.
    HWND main = ::GetParent(m_hWnd);
    ::SendMessageW(main, UM_NAVIGATE, IDD, 1);
    ::SendMessageW(main, UM_START_DEPLOY, 0, 0);
}

int COsDownloadDlg::StopDownload() {
    // Read before the stop, which can change the state. If the sequence was already idle, the
    // status line keeps its text, such as the finished state.
    const bool wasRunning = m_download.State() != 0;
    const int result = m_download.StopDownload();
    if (wasRunning && m_hWnd && m_btnPauseResume.m_hWnd) {
        SetPauseLook(0);
        SetLine(kStateLine, LW(L"已停止"));
    }
    return result;
}

// Sets both the visible text and the link's target, so it has to run again for a changed data
// folder to show.
void COsDownloadDlg::UpdateFolderLink() {
    if (!m_linkDataDir.m_hWnd)
        return;
    m_linkDataDir.SetWindowText(theApp.m_strDataDir);
    m_linkDataDir.SetLink(LW(L"打开下载目录"), theApp.m_strDataDir, 0);
}
