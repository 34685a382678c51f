/*
 * Runs the backup and restore page: the user picks a target or an image, and a button turns that
 * choice into a task file, boot entries and a reboot request. OnBackup and OnRestore set m_nMode,
 * switch to the busy view and start the prepare thread, which hands missing support files to
 * m_download. The download's callbacks report progress, and OnAllPresent starts the finish thread
 * that runs WriteGhostTask. The mode and paths are set on the page's thread before the work starts
 * and are only read by the worker. Status texts and failures come back through OnPage, and FailJob
 * returns the page to the idle view.
 */
#include "wizard/GhostDlg.h"

#include <shlobj.h>
#include <wctype.h>

#include "core/HexRc4.h"
#include "core/Literal.h"
#include "core/QuorvanApp.h"
#include "core/SkinPack.h"
#include "disk/BootEntries.h"
#include "disk/DiskInfoManager.h"
#include "framework/FileDialog.h"
#include "ui/MyMemDC.h"
#include "ui/MyMessageBox.h"

namespace {

// The animation and status rectangles lie inside the panel's: they belong to the busy view, in
// which the panel and its controls are hidden.
const RECT kPanelRect = {50, 80, 850, 380};
const RECT kFormatLabelRect = {80, 210, 200, 230};
const RECT kFormat1Rect = {208, 210, 258, 230};
const RECT kFormat2Rect = {270, 210, 320, 230};
const RECT kImageLabelRect = {480, 210, 760, 230};
const RECT kTargetEditRect = {130, 246, 360, 266};
const RECT kChooseTargetRect = {400, 246, 425, 267};
const RECT kImageEditRect = {530, 246, 760, 266};
const RECT kChooseImageRect = {800, 246, 825, 267};
const RECT kBackupRect = {125, 340, 275, 380};
const RECT kRestoreRect = {526, 340, 676, 380};
const RECT kAnimationRect = {420, 180, 500, 260};
const RECT kStatusRect = {260, 300, 660, 320};

// A COLORREF is blue, green, red from the high byte down, so 0x65AD17 is red 0x17, green 0xAD,
// blue 0x65: a green.
const COLORREF kFrameColour = 0x65AD17;
const COLORREF kLabelColour = 0x005505;
const COLORREF kStatusColour = 0x333333;
const COLORREF kPathColour = 0x515151;
const COLORREF kHintColour = 0xA0A0A0;
// The panel picture's own background, under the labels and radios.
const COLORREF kPanelColour = RGB(0xF6, 0xFA, 0xF3);

// How long a worker waits for the page's thread to take one of its updates.
const DWORD kPageCallWaitMs = 5000;
// How long the destructor waits for the page's own threads.
const DWORD kThreadWaitMs = 15000;

LOGFONTW PixelFont(int height) {
    LOGFONTW font = {};
    font.lfHeight = height;
    font.lfWeight = FW_NORMAL;
    font.lfCharSet = DEFAULT_CHARSET;
    lstrcpynW(font.lfFaceName, LW(L"Microsoft YaHei"), LF_FACESIZE);
    return font;
}

// The buffer from LoadSkinData belongs to the caller and is released with free. When the picture
// cannot be loaded the control simply stays without one.
void LoadPicture(CPicStaticCtrl& picture, const wchar_t* name) {
    int size = 0;
    BYTE* bytes = LoadSkinData(name, &size);
    if (bytes) {
        picture.SetImageData(bytes, size);
        free(bytes);
    }
}

// The stem names four pictures: "ghost_backup" gives ghost_backup_normal.png, _down, _over and
// _disabled.
void CreateSkinButton(CxSkinButton& button, CWnd* page, UINT id, const RECT& rect, const wchar_t* caption,
                      const wchar_t* stem) {
    button.Create(caption, WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_CLIPSIBLINGS, rect, page, id);
    const CString s = stem;
    button.SetSkin(s + LW(L"_normal.png"), s + LW(L"_down.png"), s + LW(L"_over.png"), s + LW(L"_disabled.png"));
}

// Case is ignored because SetDefaultTarget upper-cases the path, while a path from the file dialog
// keeps the case it was given.
bool EndsWithNoCase(const CString& text, const CString& end) {
    return text.GetLength() >= end.GetLength() && text.Right(end.GetLength()).CompareNoCase(end) == 0;
}

// The backup folder in the data folder, made when missing.
CString BackupFolder() {
    return theApp.m_strDataDir + LW(L"\\SystemBackup");
}

// Carries no extension: both SetDefaultTarget and OnChooseTarget add the one of the current
// format.
CString SuggestedName() {
    return theApp.m_strBackupPrefix + LW(L"_") + theApp.m_strSystemOs +
           (theApp.m_bWow64 ? LW(L"_x64") : LW(L"_x86"));
}

// The handle is taken by reference and set to null, so a second call does nothing.
void WaitAndClose(HANDLE& thread) {
    if (!thread)
        return;
    if (WaitForSingleObject(thread, kThreadWaitMs) != WAIT_OBJECT_0)
        theApp.m_log.Log(1, LW(L"镜像页：工作线程在 %lu 毫秒内没有结束"), kThreadWaitMs);
    CloseHandle(thread);
    thread = nullptr;
}

// CREATE_ALWAYS empties a file that already exists, so a marker left by an earlier run is no
// error.
BOOL CreateEmptyFile(const CString& path) {
    HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        theApp.m_log.Log(1, LW(L"镜像页：标记文件 %s 无法创建（错误 %lu）"), path.GetString(), GetLastError());
        return FALSE;
    }
    CloseHandle(file);
    return TRUE;
}

}  // namespace

// The start values have to match what OnInitDialog builds: format 1 is the radio button it checks,
// and the idle view is the one whose controls it creates visible. Mode 1 is backup and 2 is
// restore.
CGhostDlg::CGhostDlg(CWnd* pParent, DWORD pollMs)
    : CDialogEx(IDD, pParent),
      m_download(*this, pollMs),
      m_hPrepareThread(nullptr),
      m_hFinishThread(nullptr),
      m_nView(kIdleView),
      m_bBusy(false),
      m_nFormat(1),
      m_nMode(1),
      m_labelFont(PixelFont(-14)),
      m_statusFont(PixelFont(-15)) {}

CGhostDlg::~CGhostDlg() {
    // The download is shut down first because its OnAllPresent callback can start the finish
    // thread, whose handle is waited for last.
    m_download.Shutdown();
    WaitAndClose(m_hPrepareThread);
    WaitAndClose(m_hFinishThread);
}

// Both extensions are four characters long. SetImageFormat and WriteGhostTask cut exactly four
// characters off the target, so a longer or shorter one would break them.
const wchar_t* CGhostDlg::FormatExtension(int format) {
    return format == 2 ? LW(L".ESD") : LW(L".WIM");
}

// The leading backslash lets the name be appended straight to a drive text: "C:" gives
// C:\QuorvanPE.tag.
const wchar_t* CGhostDlg::MarkerFileName() { return LW(L"\\QuorvanPE.tag"); }

const wchar_t* CGhostDlg::BackupMarkerSuffix() { return LW(L".qvbak"); }

const wchar_t* CGhostDlg::TaskSectionName() { return LW(L"QuorvanTask"); }

BOOL CGhostDlg::OnInitDialog() {
    CDialogEx::OnInitDialog();

    // Disabled, so the picture takes neither clicks nor the focus.
    m_picPanel.Create(LW(L""), WS_CHILD | WS_VISIBLE | WS_DISABLED | WS_CLIPSIBLINGS, kPanelRect, this);
    LoadPicture(m_picPanel, LW(L"ghost_panel.png"));

    m_labelFormat.Create(LW(L"备份格式："), WS_CHILD | WS_VISIBLE | SS_LEFT | SS_CENTERIMAGE | WS_CLIPSIBLINGS,
                         kFormatLabelRect, this);
    m_labelImage.Create(LW(L"选择要还原的镜像文件："), WS_CHILD | WS_VISIBLE | SS_LEFT | SS_CENTERIMAGE | WS_CLIPSIBLINGS,
                        kImageLabelRect, this);
    for (CColorText_Static* label : {&m_labelFormat, &m_labelImage}) {
        label->m_crText = kLabelColour;
        label->SetBkColor(kPanelColour);
        label->SetFontIndirect(&m_labelFont, FALSE);
    }

    CMyRadioButton* radios[] = {&m_radioFormat1, &m_radioFormat2};
    const RECT radioRects[] = {kFormat1Rect, kFormat2Rect};
    const UINT radioIds[] = {kFormat1Id, kFormat2Id};
    const wchar_t* captions[] = {LW(L"WIM"), LW(L"ESD")};
    // Only the first radio button starts a group, which puts both in the same one, so checking
    // either clears the other.
    for (int i = 0; i < 2; ++i) {
        radios[i]->m_crText = kLabelColour;
        radios[i]->m_crBk = kPanelColour;
        radios[i]->Create(captions[i],
                          WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_CLIPSIBLINGS | BS_AUTORADIOBUTTON |
                              (i == 0 ? WS_GROUP : 0),
                          radioRects[i], this, radioIds[i]);
        radios[i]->SetFontIndirect(&m_labelFont);
    }
    m_radioFormat1.SetCheck(BST_CHECKED);

    // Read-only, so a path can change only through the dialogs and the format buttons, where its
    // drive and extension are looked after.
    const DWORD editStyle = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | ES_READONLY | ES_AUTOHSCROLL | ES_UPPERCASE;
    m_editTarget.Create(editStyle, kTargetEditRect, this, kTargetEditId);
    m_editImage.Create(editStyle, kImageEditRect, this, kImageEditId);
    for (CAdvancedEdit* edit : {&m_editTarget, &m_editImage}) {
        edit->SetBkColor(RGB(255, 255, 255));
        edit->SetFontIndirect(&m_labelFont, FALSE);
    }
    // SetDefaultTarget may have run before this window existed; its path is shown then, otherwise
    // a hint in the hint colour.
    m_editTarget.SetTextColor(m_strTarget.IsEmpty() ? kHintColour : kPathColour);
    m_editTarget.SetWindowText(m_strTarget.IsEmpty() ? CString(LW(L"请选择备份位置")) : m_strTarget);
    m_editImage.SetTextColor(kHintColour);
    m_editImage.SetWindowText(LW(L"请选择镜像文件"));

    CreateSkinButton(m_btnChooseTarget, this, kChooseTargetId, kChooseTargetRect, LW(L""), LW(L"ghost_browse"));
    CreateSkinButton(m_btnChooseImage, this, kChooseImageId, kChooseImageRect, LW(L""), LW(L"ghost_browse"));
    m_btnChooseTarget.SetToolTipText(LW(L"选择备份位置"));
    m_btnChooseImage.SetToolTipText(LW(L"选择镜像文件"));
    CreateSkinButton(m_btnBackup, this, kBackupId, kBackupRect, LW(L"一键备份"), LW(L"ghost_backup"));
    CreateSkinButton(m_btnRestore, this, kRestoreId, kRestoreRect, LW(L"一键还原"), LW(L"ghost_restore"));

    // The animation and the status are created without WS_VISIBLE; SetViewState shows them when a
    // job starts.
    m_animation.Create(LW(L""), WS_CHILD | SS_OWNERDRAW | WS_CLIPSIBLINGS, kAnimationRect, this);
    m_animation.LoadImages(LW(L"ghost_busy.gif"), LW(L""), LW(L""));
    m_status.Create(LW(L""), WS_CHILD | SS_CENTER | SS_CENTERIMAGE | WS_CLIPSIBLINGS, kStatusRect, this, kStatusId);
    m_status.m_crText = kStatusColour;
    m_status.SetBkColor(RGB(255, 255, 255));
    m_status.SetFontIndirect(&m_statusFont, FALSE);

    // The panel lies under every control over it.
    m_picPanel.SetWindowPos(&CWnd::wndBottom, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    return TRUE;
}

BOOL CGhostDlg::OnEraseBkgnd(CDC*) {
    return TRUE;  // OnPaint covers every pixel
}

// Draws into a memory DC so that the white fill and the frame reach the screen together, without
// flicker.
void CGhostDlg::OnPaint() {
    CPaintDC dc(this);
    CRect client;
    GetClientRect(&client);
    CMyMemDC memory(&dc);
    memory.FillSolidRect(client.left, client.top, client.Width(), client.Height(), RGB(255, 255, 255));
    CPen frame(PS_SOLID, 1, kFrameColour);
    CPen* previous = memory.SelectObject(&frame);
    memory.MoveTo(client.left, client.top);
    memory.LineTo(client.left, client.bottom - 1);
    memory.LineTo(client.right - 1, client.bottom - 1);
    // LineTo leaves out its end point, so ending at top - 1 is what paints the pixel at the top.
    // The frame has a left, a bottom and a right side but no top one.
    memory.LineTo(client.right - 1, client.top - 1);
    // The old pen goes back first because the frame pen is destroyed before the memory DC, and a
    // pen must not be deleted while selected.
    memory.SelectObject(previous);
}

BOOL CGhostDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    if (HIWORD(wParam) == BN_CLICKED) {
        switch (LOWORD(wParam)) {
            case kFormat1Id:
                OnFormat1();
                return TRUE;
            case kFormat2Id:
                OnFormat2();
                return TRUE;
            case kBackupId:
                OnBackup();
                return TRUE;
            case kRestoreId:
                OnRestore();
                return TRUE;
            case kChooseTargetId:
                OnChooseTarget();
                return TRUE;
            case kChooseImageId:
                OnChooseImage();
                return TRUE;
            default:
                break;
        }
    }
    return CDialogEx::OnCommand(wParam, lParam);
}

LRESULT CGhostDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    // PostTaskEnded posts this message, so HandleTaskEnded runs on the page's thread whichever
    // thread reported the end.
    if (message == UM_TASK_ENDED) {
        m_download.HandleTaskEnded(wParam, lParam);
        return 0;
    }
    return CDialogEx::WindowProc(message, wParam, lParam);
}

// --- choices -------------------------------------------------------------------

void CGhostDlg::SetDefaultTarget() {
    // Whether the folder exists is tested again after creating it, instead of trusting the call's
    // result. If it is still missing, the data folder itself takes the backup.
    CString folder = BackupFolder();
    if (GetFileAttributesW(folder) == INVALID_FILE_ATTRIBUTES) {
        SHCreateDirectoryExW(nullptr, folder, nullptr);
        if (GetFileAttributesW(folder) == INVALID_FILE_ATTRIBUTES)
            folder = theApp.m_strDataDir;
    }
    // A data folder D:\Data in format 1 gives D:\DATA\SYSTEMBACKUP\, the suggested name and .WIM,
    // all in upper case.
    m_strTarget = folder + LW(L"\\") + SuggestedName() + FormatExtension(m_nFormat);
    m_strTarget.MakeUpper();
    // The page may not be created yet; OnInitDialog then shows the path from m_strTarget.
    if (m_editTarget.m_hWnd) {
        m_editTarget.SetTextColor(kPathColour);
        m_editTarget.SetWindowText(m_strTarget);
    }
}

void CGhostDlg::SetImageFormat(int format) {
    if (format != 1 && format != 2)
        return;
    // The old extension has to be cut before m_nFormat changes, since m_nFormat says which one to
    // look for. Going from 1 to 2, D:\A.WIM becomes D:\A and then D:\A.ESD.
    if (EndsWithNoCase(m_strTarget, FormatExtension(m_nFormat)))
        m_strTarget = m_strTarget.Left(m_strTarget.GetLength() - 4);
    m_nFormat = format;
    // No target yet: nothing to give an extension to.
    if (m_strTarget.IsEmpty())
        return;
    m_strTarget += FormatExtension(m_nFormat);
    if (m_editTarget.m_hWnd)
        m_editTarget.SetWindowText(m_strTarget);
}

void CGhostDlg::OnFormat1() {
    if (m_nFormat != 1)
        SetImageFormat(1);
}

void CGhostDlg::OnFormat2() {
    if (m_nFormat != 2)
        SetImageFormat(2);
}

// Tells the user the reason itself, so callers only return on FALSE. An empty path fails the first
// test, which is why OnBackup needs no separate check for it.
BOOL CGhostDlg::AcceptPath(const CString& path) {
    // The task carries the path without its first two characters, the drive:
    // only a lettered path survives that (a network path would lose its "\\").
    const bool lettered = path.GetLength() >= 3 && iswalpha(path[0]) && path[0] < 0x80 && path[1] == L':' &&
                          path[2] == L'\\';
    // D:\A.WIM passes; D:A.WIM and \\server\share do not. The limit of 0x80 is there because
    // iswalpha also accepts letters that cannot name a drive.
    if (!lettered) {
        ShowMyMessageBox(0x10, TRUE, LW(L"请选择本机硬盘分区上的位置（如 D:\\），不支持网络路径。"), 10);
        return FALSE;
    }
    // Only the letter and colon are compared, ignoring case, so c:\x is refused when the system
    // drive is C:.
    if (path.Left(2).CompareNoCase(theApp.m_strSystemDrive.Left(2)) == 0) {
        ShowMyMessageBox(0x10, TRUE, LW(L"不能选择系统盘，请选择其他分区。"), 10);
        return FALSE;
    }
    return TRUE;
}

void CGhostDlg::OnChooseTarget() {
    const CString folder = BackupFolder();
    const CString name = SuggestedName();
    const wchar_t* filter = m_nFormat == 2 ? LW(L"ESD 镜像 (*.esd)|*.esd||") : LW(L"WIM 镜像 (*.wim)|*.wim||");
    CFileDialog dialog(FALSE, m_nFormat == 2 ? LW(L"esd") : LW(L"wim"), name, OFN_HIDEREADONLY, filter, this);
    dialog.m_ofn.lpstrTitle = LW(L"选择备份位置");
    // m_ofn only keeps a pointer, so the local folder string has to live until DoModal returns.
    dialog.m_ofn.lpstrInitialDir = folder;
    if (dialog.DoModal() != IDOK)
        return;
    const CString path = dialog.GetPathName();
    if (path.IsEmpty() || !AcceptPath(path))
        return;
    m_strTarget = path;
    // A name typed with another ending gets the format's added: D:\A.bak becomes D:\A.bak.WIM. The
    // target thus keeps ending in the current format's extension, as the cut in WriteGhostTask
    // requires.
    if (!EndsWithNoCase(m_strTarget, FormatExtension(m_nFormat)))
        m_strTarget += FormatExtension(m_nFormat);
    m_editTarget.SetTextColor(kPathColour);
    m_editTarget.SetWindowText(m_strTarget);
}

void CGhostDlg::OnChooseImage() {
    const CString folder = BackupFolder();
    CFileDialog dialog(TRUE, nullptr, nullptr, OFN_HIDEREADONLY,
                       LW(L"系统镜像 (*.wim;*.esd)|*.wim;*.esd|所有文件 (*.*)|*.*||"), this);
    dialog.m_ofn.lpstrTitle = LW(L"选择要还原的镜像文件");
    dialog.m_ofn.lpstrInitialDir = folder;
    if (dialog.DoModal() != IDOK)
        return;
    const CString path = dialog.GetPathName();
    if (path.IsEmpty())
        return;
    if (m_strImage.IsEmpty())
        m_editImage.SetTextColor(kPathColour);
    if (!AcceptPath(path))
        return;
    // Stored only after AcceptPath has agreed, so OnRestore just has to test for an empty path.
    m_strImage = path;
    m_editImage.SetWindowText(m_strImage);
}

void CGhostDlg::OnBackup() {
    // The default target may lie on the system drive too (a data folder there).
    if (!AcceptPath(m_strTarget))
        return;
    // Set before the worker starts, because WriteGhostTask reads it later on another thread. The
    // busy view hides both job buttons, so the page offers no second job meanwhile.
    m_nMode = 1;
    SetViewState(kBusyView);
    StartPrepare();
}

void CGhostDlg::OnRestore() {
    if (m_strImage.IsEmpty()) {
        ShowMyMessageBox(0x10, TRUE, LW(L"请先选择要还原的镜像文件。"), 10);
        return;
    }
    m_nMode = 2;
    SetViewState(kBusyView);
    StartPrepare();
}

void CGhostDlg::StartPrepare() {
    // This is the handle of an earlier job's thread; closing it frees the handle and would not
    // stop a thread.
    if (m_hPrepareThread) {
        CloseHandle(m_hPrepareThread);
        m_hPrepareThread = nullptr;
    }
    // Runs on the page's thread, so a failed start can call FailJob directly, without OnPage.
    m_hPrepareThread = CreateThread(nullptr, 0, PrepareThread, this, 0, nullptr);
    if (!m_hPrepareThread)
        FailJob(LW(L"无法启动准备工作，请重试。"));
}

// --- views -------------------------------------------------------------------

void CGhostDlg::ShowIdleControls(int show) {
    // Lists every control of the idle view; one missing here would stay visible over the
    // animation.
    CWnd* controls[] = {&m_picPanel,     &m_btnChooseTarget, &m_btnChooseImage, &m_btnBackup,
                        &m_btnRestore,   &m_radioFormat1,    &m_radioFormat2,   &m_editTarget,
                        &m_editImage,    &m_labelFormat,     &m_labelImage};
    for (CWnd* control : controls)
        if (control->m_hWnd)
            control->ShowWindow(show);
}

// Ignores an unknown view and the one already shown. The old view's controls are hidden before the
// new ones appear, and m_bBusy changes along with them.
void CGhostDlg::SetViewState(int view) {
    if (view == m_nView || (view != kIdleView && view != kBusyView))
        return;
    if (m_nView == kIdleView) {
        ShowIdleControls(SW_HIDE);
    } else {
        m_status.ShowWindow(SW_HIDE);
        m_animation.ShowWindow(SW_HIDE);
        // The animation is stopped as well as hidden, and Play starts it again with the next job.
        m_animation.Stop(0);
    }
    m_nView = view;
    if (view == kIdleView) {
        ShowIdleControls(SW_SHOW);
        m_bBusy = false;
    } else {
        m_bBusy = true;
        m_status.ShowWindow(SW_SHOW);
        m_animation.ShowWindow(SW_SHOW);
        m_animation.Play();
    }
    Invalidate();
}

void CGhostDlg::StopJob() {
    if (m_download.State() == 1)
        m_download.StopDownload();
}

// Touches windows, so it has to run on the page's thread; the workers and the download callbacks
// wrap it in OnPage. The controls come back only after the message box call has returned.
void CGhostDlg::FailJob(const CString& notice) {
    ShowMyMessageBox(0x10, TRUE, notice, 10);
    SetViewState(kIdleView);
}

// --- the status text ------------------------------------------------------------

void CGhostDlg::OnPage(const std::function<void()>& fn) {
    // The handle is read once, so the value tested is the value used. Without a window the update
    // is dropped.
    HWND page = m_hWnd;
    if (page)
        AfxRunOnWindowThread(page, fn, kPageCallWaitMs);
}

void CGhostDlg::SetStatus(const CString& text) {
    // The text is captured by value, so the closure holds its own string and does not depend on
    // the caller's.
    OnPage([this, text] {
        if (m_status.m_hWnd)
            m_status.SetWindowText(text);
    });
}

CString CGhostDlg::StatusText() const {
    CString text;
    if (m_status.m_hWnd) {
        // Holds 511 characters and the final zero; a longer status text is cut.
        wchar_t buffer[512] = {};
        ::GetWindowTextW(m_status.m_hWnd, buffer, 512);
        text = buffer;
    }
    return text;
}

// --- the download part ----------------------------------------------------------

DWORD WINAPI CGhostDlg::PrepareThread(LPVOID param) {
    static_cast<CGhostDlg*>(param)->PrepareSupportFiles();
    return 0;
}

void CGhostDlg::PrepareSupportFiles() {
    CQuorvanApp& app = theApp;
    SetStatus(LW(L"正在检查所需文件…"));
    // Tasks from an earlier job are dropped first, so the list holds only what this check finds
    // missing.
    m_download.ClearTasks();
    auto listIfNeeded = [this](COnlinefileinfo& file) {
        // Set before NeedsDownload, so that progress reported during the check names the file
        // being checked.
        m_strVerifyTitle = file.m_strTitle;
        SetStatus(CString(LW(L"正在检查 ")) + file.m_strTitle + LW(L" …"));
        if (NeedsDownload(file))
            m_download.AddTask(&file);
    };
    // An index outside the list is only skipped here; WriteGhostTask tests it again and ends the
    // job with a message.
    if (app.m_nPeIndex >= 0 && app.m_nPeIndex < app.m_localPeEntries.GetSize())
        listIfNeeded(app.m_localPeEntries[app.m_nPeIndex]);
    if (!app.m_fixedEntry1.m_strId.IsEmpty())
        listIfNeeded(app.m_fixedEntry1);
    // Called even when nothing was added to the list, so a job with all files present goes through
    // the same download object as any other.
    m_download.PostFirstEvent(m_download.BeginRun());
}

// Posted and not sent, so the reporting thread does not wait for the page.
void CGhostDlg::PostTaskEnded(WPARAM wParam, LPARAM lParam) {
    if (m_hWnd)
        ::PostMessageW(m_hWnd, UM_TASK_ENDED, wParam, lParam);
}

void CGhostDlg::OnFileStarting(const COnlinefileinfo& file) {
    // Kept because OnProgress, OnDownloadComplete and OnRunStopped are not told which file they
    // concern.
    m_strCurrentId = file.m_strId;
    SetStatus(CString(LW(L"正在下载 ")) + file.m_strId + LW(L" …"));
}

void CGhostDlg::OnProgress(int percent, LONG, LONGLONG) {
    CString done;
    done.Format(LW(L"%d%%"), percent);
    SetStatus(CString(LW(L"正在下载 ")) + m_strCurrentId + LW(L"：") + done);
}

void CGhostDlg::OnDownloadComplete() {
    SetStatus(m_strCurrentId + LW(L" 下载完成，正在校验…"));
}

void CGhostDlg::OnVerifying(const COnlinefileinfo& file) {
    m_strVerifyTitle = file.m_strTitle;
    SetStatus(CString(LW(L"正在校验 ")) + file.m_strTitle + LW(L" …"));
}

void CGhostDlg::OnVerifyProgress(int percent) {
    // At 100 or more the text changes to say that the check has ended, without saying whether the
    // file passed.
    if (percent >= 100) {
        SetStatus(m_strVerifyTitle + LW(L" 校验结束"));
        return;
    }
    CString done;
    done.Format(LW(L"%d%%"), percent);
    SetStatus(CString(LW(L"正在校验 ")) + m_strVerifyTitle + LW(L"：") + done);
}

// The task is written on a thread of its own, so the caller is not held up by the boot entries and
// file writes. The caller may be a worker, so a failed start is reported through OnPage.
void CGhostDlg::OnAllPresent() {
    SetStatus(LW(L"所需文件已就绪，正在准备…"));
    if (m_hFinishThread) {
        CloseHandle(m_hFinishThread);
        m_hFinishThread = nullptr;
    }
    m_hFinishThread = CreateThread(nullptr, 0, FinishThread, this, 0, nullptr);
    if (!m_hFinishThread)
        OnPage([this] { FailJob(LW(L"无法启动准备工作，请重试。")); });
}

// An unavailable download engine gets a text with the reason code; every other reason is shown as
// a failed download of the file last started.
void CGhostDlg::OnRunStopped(LPARAM reason) {
    CString notice;
    if (reason == kTaskEngineUnavailable)
        notice.Format(LW(L"下载组件无法启动（错误 %d），请稍后重试。"), static_cast<int>(reason));
    else
        notice = m_strCurrentId + LW(L" 下载失败，请检查网络后重试。");
    OnPage([this, notice] { FailJob(notice); });
}

// --- the task ---------------------------------------------------------------------

DWORD WINAPI CGhostDlg::FinishThread(LPVOID param) {
    static_cast<CGhostDlg*>(param)->WriteGhostTask();
    return 0;
}

// The order matters: the boot entries, the marker and the task file are all in place before the
// main window is asked to reboot, since nothing can be added after that.
void CGhostDlg::WriteGhostTask() {
    CQuorvanApp& app = theApp;
    if (app.m_nPeIndex < 0 || app.m_nPeIndex >= app.m_localPeEntries.GetSize()) {
        app.m_log.Log(1, LW(L"镜像页：PE 序号 %d 不在本地 PE 列表中"), app.m_nPeIndex);
        OnPage([this] { FailJob(LW(L"找不到 PE 启动文件，无法继续。")); });
        return;
    }
    SetStatus(LW(L"正在写入启动项…"));
    // Names the boot image before InstallBootEntries is called, which is not passed the path
    // itself.
    SetBootImagePath(app.m_localPeEntries[app.m_nPeIndex].GetLocalPath());
    if (app.m_pDiskManager)
        app.m_pDiskManager->InstallBootEntries(0);

    SetStatus(LW(L"正在写入备份还原任务…"));
    CreateEmptyFile(app.m_strSystemDrive + MarkerFileName());

    // A full path is needed: given a bare file name, WritePrivateProfileStringW would write into
    // the Windows folder.
    const CString iniPath = app.m_strDataDir + LW(L"\\") + app.m_strTaskFileName;
    // A task left by an earlier run must not lend this one its keys: a
    // restore key beside a backup would overwrite the system.
    SetFileAttributesW(iniPath, FILE_ATTRIBUTE_NORMAL);
    DeleteFileW(iniPath);
    struct Entry {
        const wchar_t* key;
        CString value;
    };
    CArray<Entry> entries;
    CString pathValue;
    if (m_nMode == 2) {
        entries.Add(Entry{LW(L"Restore"), LW(L"1")});
        entries.Add(Entry{LW(L"Target"), LW(L"System")});
        // Mid(2) drops the letter and colon: D:\Img\A.wim is written as \Img\A.wim. AcceptPath has
        // made sure that those two characters are a drive.
        pathValue = m_strImage.Mid(2);
    } else {
        entries.Add(Entry{LW(L"Backup"), LW(L"1")});
        pathValue = m_strTarget.Mid(2);
        // Puts an empty marker beside the coming image: D:\B\A.WIM gives D:\B\A.qvbak.
        CreateEmptyFile(m_strTarget.Left(m_strTarget.GetLength() - 4) + BackupMarkerSuffix());
    }
    entries.Add(Entry{LW(L"Section"), app.m_strTaskSection});
    entries.Add(Entry{LW(L"Path"), pathValue});
    entries.Add(Entry{LW(L"Action"), LW(L"Image")});
    // Only the values are encrypted; section and key names stay readable. A key that cannot be
    // written is logged and the loop goes on with the rest.
    for (INT_PTR i = 0; i < entries.GetSize(); ++i) {
        const CString encoded = EncryptStringHex(entries[i].value, app.m_strIniKey);
        if (!WritePrivateProfileStringW(TaskSectionName(), entries[i].key, encoded, iniPath))
            app.m_log.Log(1, LW(L"镜像页：任务 %s 的 %s 无法写入（错误 %lu）"), iniPath.GetString(), entries[i].key,
                          GetLastError());
    }
    // Hidden only after all keys are written; the next job sets the file back to normal before
    // deleting it.
    SetFileAttributesW(iniPath, FILE_ATTRIBUTE_HIDDEN);

    SetStatus(LW(L"准备完成，电脑即将重启…"));
    m_animation.Stop(0);
    // The reboot is asked of the page's parent window. It is sent and not posted, so this thread
    // waits until the main window has handled it.
    HWND mainWindow = m_hWnd ? ::GetParent(m_hWnd) : nullptr;
    if (mainWindow)
        ::SendMessageW(mainWindow, UM_REBOOT_EXIT, 0, 0);
}
