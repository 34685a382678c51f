/*
 * Carries the install job from the last page to the restart on one worker thread, while the page's
 * own thread only draws. The order is what keeps a failure harmless: user files are copied before
 * the boot setup changes, and the task is written only once the boot entries are in. A failure at
 * either of those two steps goes through one rollback and ends the job without the restart
 * message. Progress reaches the page through SetStatus, and the main window is asked by sent
 * messages which folders to copy and, at the end, to restart.
 */
#include "wizard/RebootDlg.h"

#include <shlobj.h>

#include "catalog/CatalogFileName.h"
#include "core/FileHelpers.h"
#include "core/HexRc4.h"
#include "core/Literal.h"
#include "core/QuorvanApp.h"
#include "disk/BootEntries.h"
#include "disk/DiskInfoManager.h"
#include "framework/File.h"
#include "ui/MyMessageBox.h"

namespace {

// Both rectangles are centred on x = 540: (500 + 580) / 2 and (340 + 740) / 2. Moving one alone
// puts the text off the picture's axis.
const RECT kAnimationRect = {500, 180, 580, 260};
const RECT kStatusRect = {340, 300, 740, 320};
const COLORREF kStatusColour = 0x333333;
// How long the worker waits for the page's thread to show a text.
const DWORD kPageCallWaitMs = 10000;

// subFolder is appended directly to the backup folder, so it has to begin with a backslash.
struct BackupKind {
    int csidl;
    const wchar_t* subFolder;
    const wchar_t* label;
};

// The full path with a trailing backslash, for telling whether a path lies below it.
CString FolderPrefix(const CString& folder) {
    // An empty folder stays empty, which LiesBelow takes as "nothing lies below it".
    if (folder.IsEmpty())
        return CString();
    wchar_t full[MAX_PATH * 2];
    DWORD n = GetFullPathNameW(folder, MAX_PATH * 2, full, nullptr);
    // GetFullPathNameW returns 0 on failure and the needed size when the buffer is too small; in
    // both cases the folder is used as given.
    CString prefix = n > 0 && n < MAX_PATH * 2 ? CString(full) : folder;
    if (prefix.Right(1) != LW(L"\\"))
        prefix += LW(L"\\");
    return prefix;
}

bool LiesBelow(const CString& path, const CString& prefix) {
    return !prefix.IsEmpty() && path.GetLength() >= prefix.GetLength() &&
           path.Left(prefix.GetLength()).CompareNoCase(prefix) == 0;
}

}  // namespace

CRebootDlg::CRebootDlg(CWnd* pParent) : CInstallPage(IDD, 5, pParent), m_hPrepareThread(nullptr) {}

CRebootDlg::~CRebootDlg() {}

const wchar_t* CRebootDlg::MarkerFileName() { return LW(L"\\QuorvanPE.tag"); }

const wchar_t* CRebootDlg::TaskSectionName() { return LW(L"QuorvanTask"); }

// The order is tied to the values array in WriteTaskIni, entry by entry. Slim must stay last,
// because it is left out by writing one key fewer. count may be null.
const wchar_t* const* CRebootDlg::TaskKeys(int* count) {
    static const wchar_t* const keys[] = {LW(L"Mode"), LW(L"Section"), LW(L"Image"),
                                          LW(L"Action"), LW(L"Type"),    LW(L"Slim")};
    if (count)
        *count = 6;
    return keys;
}

BOOL CRebootDlg::OnInitDialog() {
    CInstallPage::OnInitDialog();
    m_animation.Create(LW(L""), WS_CHILD | WS_VISIBLE | SS_OWNERDRAW, kAnimationRect, this);
    m_animation.LoadImages(LW(L"reboot_busy.gif"), LW(L"reboot_busy_done.png"), LW(L"reboot_busy_fail.png"));

    LOGFONTW font = {};
    font.lfHeight = -14;
    font.lfWeight = FW_NORMAL;
    font.lfCharSet = DEFAULT_CHARSET;
    lstrcpynW(font.lfFaceName, LW(L"Microsoft YaHei"), LF_FACESIZE);
    m_status.Create(LW(L"正在准备安装环境，请稍候…"), WS_CHILD | WS_VISIBLE | SS_CENTER | SS_CENTERIMAGE, kStatusRect,
                    this, kStatusId);
    m_status.m_crText = kStatusColour;
    m_status.SetBkColor(RGB(255, 255, 255));
    m_status.SetFontIndirect(&font, FALSE);

    DrawStepBar();
    return TRUE;
}

// param is the page itself, which has to outlive the thread. The exit code is 0 on failure too, so
// it tells nothing about the outcome.
DWORD WINAPI CRebootDlg::PrepareThread(LPVOID param) {
    static_cast<CRebootDlg*>(param)->PrepareRebootJob();
    return 0;
}

void CRebootDlg::SetStatus(const CString& text) {
    if (!m_hWnd || !m_status.m_hWnd)
        return;
    // The lambda holds its own copy of the text and tests the control again, since the window may
    // have gone by the time the page's thread runs it.
    AfxRunOnWindowThread(
        m_hWnd,
        [this, text]() {
            if (m_status.m_hWnd)
                m_status.SetWindowText(text);
        },
        kPageCallWaitMs);
}

void CRebootDlg::PrepareRebootJob() {
    CQuorvanApp& app = theApp;
    HWND mainWindow = ::GetParent(m_hWnd);
    m_animation.Play();
    app.PostReportEvent(LW(L"reboot"));

    const BackupKind kinds[] = {
        {CSIDL_DESKTOPDIRECTORY, LW(L"\\Desktop"), LW(L"桌面")},
        {CSIDL_PERSONAL, LW(L"\\Documents"), LW(L"我的文档")},
        {CSIDL_FAVORITES, LW(L"\\Favorites"), LW(L"收藏夹")},
    };
    // The index doubles as the option number sent to the main window, so the order of kinds must
    // match its numbering. A zero answer skips that folder.
    for (int i = 0; i < 3; ++i) {
        if (!mainWindow || !::SendMessageW(mainWindow, UM_BACKUP_OPTION, i, 0))
            continue;
        // Without a backup folder the copies would land at the root of the current drive.
        if (app.m_strBackupDir.IsEmpty()) {
            app.m_log.Log(1, LW(L"重启准备：没有备份文件夹，不备份"));
            break;
        }
        wchar_t folder[MAX_PATH] = {};
        if (FAILED(SHGetFolderPathW(nullptr, kinds[i].csidl, nullptr, SHGFP_TYPE_CURRENT, folder)) || !folder[0])
            continue;
        BackupUserFolder(folder, app.m_strBackupDir + kinds[i].subFolder, kinds[i].label);
    }

    SetStatus(LW(L"正在写入启动项…"));
    app.SaveChosenEntry();
    BOOL bootReady = FALSE;
    // If the index is out of range or there is no disk manager, bootReady stays FALSE and the job
    // ends below before any marker or task is written.
    if (app.m_nPeIndex >= 0 && app.m_nPeIndex < app.m_localPeEntries.GetSize() && app.m_pDiskManager) {
        SetBootImagePath(app.m_localPeEntries[app.m_nPeIndex].GetLocalPath());
        bootReady = app.m_pDiskManager->InstallBootEntries(0);
    } else {
        app.m_log.Log(1, LW(L"重启准备：PE 序号 %d 不在本地 PE 列表中"), app.m_nPeIndex);
    }
    if (!bootReady) {
        FailPreparation(LW(L"启动项写入失败，电脑不会重启。"));
        return;
    }

    SetStatus(LW(L"正在写入安装任务…"));
    const CString marker = app.m_strSystemDrive + MarkerFileName();
    {
        CFile file;
        if (file.Open(marker, CFile::modeCreate | CFile::modeWrite))
            file.Close();
        else
            app.m_log.Log(1, LW(L"重启准备：标记文件 %s 无法创建"), marker.GetString());
    }
    if (!WriteTaskIni()) {
        FailPreparation(LW(L"安装任务写入失败，电脑不会重启。"));
        return;
    }

    // The zero timeout only asks whether the check still runs, so the waiting text shows just when
    // there is a wait. A null handle means there is nothing to wait for.
    if (app.m_hEncryptionCheckDone && WaitForSingleObject(app.m_hEncryptionCheckDone, 0) == WAIT_TIMEOUT) {
        SetStatus(LW(L"正在等待磁盘加密检测完成…"));
        WaitForSingleObject(app.m_hEncryptionCheckDone, INFINITE);
    }

    SetStatus(LW(L"准备完成，电脑即将重启…"));
    m_animation.Stop(0);
    if (mainWindow)
        ::SendMessageW(mainWindow, UM_REBOOT_EXIT, 0, 0);
}

int CRebootDlg::BackupUserFolder(const CString& source, const CString& target, const CString& label) {
    SetStatus(CString(LW(L"正在备份")) + label + LW(L"…"));
    CArray<_File_PATH_INFO> listed;
    ListFolderFiles(source, listed);

    // Documents redirected to the data partition may hold the data folder,
    // and with it the downloads and this very backup.
    const CString excluded[] = {FolderPrefix(theApp.m_strDataDir), FolderPrefix(theApp.m_strBackupDir)};
    CArray<CString> files;
    for (INT_PTR i = 0; i < listed.GetSize(); ++i) {
        // The folder part is made absolute so that it compares with the excluded prefixes, which
        // went through the same function.
        const CString full = FolderPrefix(GetFolderPart(listed[i].strPath)) + GetFileNamePart(listed[i].strPath);
        if (LiesBelow(full, excluded[0]) || LiesBelow(full, excluded[1]))
            continue;
        // The path is kept as listed, not in its full form, because the root is cut off below in
        // the listed spelling.
        files.Add(listed[i].strPath);
    }

    const INT_PTR count = files.GetSize();
    int copied = 0;
    CString root = source;
    // With the root lacking its backslash, C:\U\Desktop\x\b.txt under C:\U\Desktop leaves
    // \x\b.txt, which joins directly to the target.
    if (root.Right(1) == LW(L"\\"))
        root = root.Left(root.GetLength() - 1);
    for (INT_PTR i = 0; i < count; ++i) {
        const CString& path = files[i];
        // The listing joins each name to the source as given: only that leading part is replaced.
        CString relative = path.GetLength() > root.GetLength() && path.Left(root.GetLength()).CompareNoCase(root) == 0
                               ? path.Mid(root.GetLength())
                               : CString(LW(L"\\")) + GetFileNamePart(path);
        if (relative.Left(1) != LW(L"\\"))
            relative = CString(LW(L"\\")) + relative;
        CString progress;
        progress.Format(LW(L"%d/%d"), static_cast<int>(i + 1), static_cast<int>(count));
        SetStatus(CString(LW(L"正在备份")) + label + LW(L"：") + progress);
        // A file that fails is logged and the rest still go on; only results above zero are
        // counted.
        if (CopyFileMakeDir(path, target + relative, FALSE) > 0)
            ++copied;
        else
            theApp.m_log.Log(1, LW(L"备份：%s 无法复制到 %s"), path.GetString(), (target + relative).GetString());
    }
    return copied;
}

BOOL CRebootDlg::WriteTaskIni() {
    CQuorvanApp& app = theApp;
    if (app.m_nChosenOs < 0 || app.m_nChosenOs >= app.m_osEntries.GetSize()) {
        app.m_log.Log(1, LW(L"重启准备：所选系统序号 %d 无效"), app.m_nChosenOs);
        return FALSE;
    }
    const COnlinefileinfo& image = app.m_osEntries[app.m_nChosenOs];
    // The PE environment joins this name to its image folder: only a plain file name may pass.
    if (const wchar_t* problem = CatalogFileNameProblem(image.m_strFileName, CString())) {
        app.m_log.Log(1, LW(L"重启准备：镜像文件名不能写入安装任务（%s）"), problem);
        return FALSE;
    }
    const CString path = app.m_strDataDir + LW(L"\\") + app.m_strTaskFileName;
    // A task left from an earlier run must not lend this one its keys.
    SetFileAttributesW(path, FILE_ATTRIBUTE_NORMAL);
    DeleteFileW(path);

    int keyCount = 0;
    const wchar_t* const* keys = TaskKeys(&keyCount);
    CString type;
    type.Format(LW(L"%d"), image.m_nType);
    const CString values[] = {LW(L"Install"), app.m_strTaskSection, image.m_strFileName, LW(L"Deploy"), type,
                              LW(L"1")};
    // Tab 4 writes all six keys; other tabs write five, leaving Slim absent instead of zero.
    const int written = app.m_nChosenTab == 4 ? keyCount : keyCount - 1;
    for (int i = 0; i < written; ++i) {
        const CString encoded = EncryptStringHex(values[i], app.m_strIniKey);
        if (encoded.IsEmpty() || !WritePrivateProfileStringW(TaskSectionName(), keys[i], encoded, path)) {
            app.m_log.Log(1, LW(L"重启准备：安装任务 %s 的 %s 无法写入（错误 %lu）"), path.GetString(), keys[i],
                          GetLastError());
            // A half-written task is removed, so a FALSE from here leaves no partial set of keys.
            DeleteFileW(path);
            return FALSE;
        }
    }
    SetFileAttributesW(path, FILE_ATTRIBUTE_HIDDEN);
    return TRUE;
}

// The message box comes last, so taking things back does not depend on anyone answering it.
void CRebootDlg::FailPreparation(const CString& why) {
    theApp.m_log.Log(1, LW(L"重启准备失败：%s"), why.GetString());
    if (theApp.m_pDiskManager)
        theApp.m_pDiskManager->RemoveInstalledBootEntries();
    // The marker alone would send the PE environment looking for a task.
    const CString marker = theApp.m_strSystemDrive + MarkerFileName();
    SetFileAttributesW(marker, FILE_ATTRIBUTE_NORMAL);
    DeleteFileW(marker);
    m_animation.Stop(2);
    SetStatus(why);
    ShowMyMessageBox(0x10, FALSE, why, 0);
}
