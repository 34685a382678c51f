// Image backup/restore page: the user picks an image format and a target file
// to back the system up to, or an image file to restore, and presses backup
// or restore. The page fetches the PE package and its support file when
// their local copies do not verify, installs the boot entries, writes the
// markers and the hidden task INI that the PE environment carries out after
// the restart, and asks the main window to end with a restart.
#pragma once

#include <windows.h>

#include <functional>

#include "catalog/DownloadSequence.h"
#include "framework/Dialog.h"
#include "framework/Gdi.h"
#include "ui/AdvancedEdit.h"
#include "ui/ColorText_Static.h"
#include "ui/GIFControl.h"
#include "ui/MyRadioButton.h"
#include "ui/PicStaticCtrl.h"
#include "ui/xSkinButton.h"

class CGhostDlg : public CDialogEx, public CDownloadSequenceHost {
public:
    enum { IDD = 132 };
    enum {
        kBackupId = 10701,
        kRestoreId = 10702,
        kChooseTargetId = 10703,
        kChooseImageId = 10704,
        kFormat1Id = 10705,
        kFormat2Id = 10706,
        kTargetEditId = 10707,
        kImageEditId = 10708,
        kStatusId = 10709,
    };
    enum { kIdleView = 1, kBusyView = 2 };
    // A finished support file smaller than this is cut off, whatever its record says.
    static const ULONGLONG kMinimumSupportBytes = 5242880;

    // pollMs: the download monitor's interval (tests shorten it).
    explicit CGhostDlg(CWnd* pParent = nullptr, DWORD pollMs = 1000);
    ~CGhostDlg() override;

    // The default backup target in the data folder (from UM_GHOST_DEFAULT_PATH).
    void SetDefaultTarget();
    // Format 1 or 2: the target's extension follows it.
    void SetImageFormat(int format);
    void SetViewState(int view);
    // Closing: the running download is stopped and deleted.
    void StopJob();

    // The extension of a format, with its dot (four characters).
    static const wchar_t* FormatExtension(int format);
    // Names the PE environment reads; it must use the same ones.
    static const wchar_t* MarkerFileName();
    static const wchar_t* BackupMarkerSuffix();
    static const wchar_t* TaskSectionName();

    // Prepare thread: which support files need fetching, then the run.
    static DWORD WINAPI PrepareThread(LPVOID param);
    void PrepareSupportFiles();
    // Finish thread: boot entries, markers, task INI and the restart.
    static DWORD WINAPI FinishThread(LPVOID param);
    void WriteGhostTask();
    BOOL NeedsDownload(COnlinefileinfo& file) { return m_download.NeedsDownload(file); }

    CString StatusText() const;

    CPicStaticCtrl m_picPanel;
    CxSkinButton m_btnChooseTarget;
    CxSkinButton m_btnChooseImage;
    CxSkinButton m_btnBackup;
    CxSkinButton m_btnRestore;
    CColorText_Static m_labelFormat;
    CColorText_Static m_labelImage;
    CAdvancedEdit m_editTarget;
    CAdvancedEdit m_editImage;
    CMyRadioButton m_radioFormat1;
    CMyRadioButton m_radioFormat2;
    CGIFControl m_animation;
    CColorText_Static m_status;

    CString m_strTarget;
    CString m_strImage;
    CDownloadSequence m_download;
    HANDLE m_hPrepareThread;
    HANDLE m_hFinishThread;
    int m_nView;
    bool m_bBusy;  // the busy view shows: a job runs (read by the main window)
    int m_nFormat;
    int m_nMode;   // 1 backup, 2 restore

    // 0 idle, 1 downloading.
    int State() const { return m_download.State(); }

    // CDownloadSequenceHost
    void PostTaskEnded(WPARAM wParam, LPARAM lParam) override;
    void OnFileStarting(const COnlinefileinfo& file) override;
    void OnAllPresent() override;
    void OnRunStopped(LPARAM reason) override;
    void OnProgress(int percent, LONG speed, LONGLONG remainingSeconds) override;
    void OnDownloadComplete() override;
    void OnVerifying(const COnlinefileinfo& file) override;
    void OnVerifyProgress(int percent) override;
    BOOL IsRequired(const COnlinefileinfo& file) override { return file.m_bPeRequired; }
    BOOL UsesListB(const COnlinefileinfo&) override { return FALSE; }
    ULONGLONG MinimumBytes(const COnlinefileinfo&) override { return kMinimumSupportBytes; }
    // Only a stall ends a task here, once it reaches the zero-speed limit; slowness does not.
    CDownloadWatchdog Watchdog() override {
        CDownloadWatchdog watchdog = CDownloadWatchdog::FromSettings();
        watchdog.rule = CDownloadWatchdog::kZeroReached;
        return watchdog;
    }

protected:
    BOOL OnInitDialog() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    void OnPaint() override;
    BOOL OnEraseBkgnd(CDC* pDC) override;
    // A page never closes itself: only the main window ends.
    void OnOK() override {}
    void OnCancel() override {}

    void OnFormat1();
    void OnFormat2();
    void OnBackup();
    void OnRestore();
    void OnChooseTarget();
    void OnChooseImage();

private:
    // A path the task can carry: a drive letter, a colon and a backslash, off
    // the system drive. Otherwise shows why and returns FALSE.
    BOOL AcceptPath(const CString& path);
    void StartPrepare();
    // The status text, set on the page's own thread.
    void SetStatus(const CString& text);
    void OnPage(const std::function<void()>& fn);
    // Ends a job that cannot go on: the notice, then the idle view.
    void FailJob(const CString& notice);
    void ShowIdleControls(int show);

    CString m_strCurrentId;
    CString m_strVerifyTitle;
    LOGFONTW m_labelFont;
    LOGFONTW m_statusFont;
};
