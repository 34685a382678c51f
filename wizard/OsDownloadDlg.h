// Download page, the fourth install step: lists the files the install needs
// that have no good local copy (the chosen image, the PE package and their
// companions), fetches them one after the other through the download engine
// and checks each. When every file is present Next opens, and with the
// auto-continue box ticked the page presses it itself.
#pragma once

#include <windows.h>

#include <functional>

#include "catalog/DownloadSequence.h"
#include "ui/ColorText_Static.h"
#include "ui/HyperLink.h"
#include "ui/MyProgressCtrl.h"
#include "wizard/InstallPage.h"

class COsDownloadDlg : public CInstallPage, public CDownloadSequenceHost {
public:
    enum { IDD = 136 };
    enum {
        kLines = 11,
        kFirstLineId = 10150,
        kPauseResumeId = 10113,
        kAutoContinueId = 1020,
        kProgressId = 1024,
        // Status lines with a fixed role.
        kFileLine = 0,
        kFolderLine = 2,
        kSpeedLine = 4,
        kRemainingLine = 6,
        kSizeLine = 8,
        kStateLine = 10,
    };

    // pollMs: the download monitor's interval (tests shorten it).
    explicit COsDownloadDlg(CWnd* pParent = nullptr, DWORD pollMs = 1000);
    ~COsDownloadDlg() override;

    // The download list builder; started by the main window on UM_START_DOWNLOAD.
    static DWORD WINAPI PrepareThread(LPVOID param);
    // Builds the list from the current choice and starts the run (prepare thread).
    void BuildDownloadList();
    // Stops and deletes the running or paused task; 0 when nothing ran.
    int StopDownload();
    // Shows the data folder (from UM_DATA_FOLDER).
    void UpdateFolderLink();
    // A run is under way, running or paused: leaving or closing stops it.
    BOOL IsDownloading() const { return m_download.State() != 0; }
    // 0 idle, 1 running, 2 paused.
    int State() const { return m_download.State(); }

    // The record has no good local copy and must be fetched.
    BOOL NeedsDownload(COnlinefileinfo& file) { return m_download.NeedsDownload(file); }

    // The line's current text.
    CString LineText(int line) const;

    HANDLE m_hPrepareThread;
    CxSkinButton m_btnNext;
    CxSkinButton m_btnBack;
    CxSkinButton m_btnPauseResume;
    CxSkinButton m_btnAutoContinue;
    CPicStaticCtrl m_picBanner;
    CMyProgressCtrl m_progress;
    CHyperLink m_linkDataDir;  // line 2
    CColorText_Static m_lines[kLines];  // every line but 2
    CDownloadSequence m_download;

    // CDownloadSequenceHost
    void PostTaskEnded(WPARAM wParam, LPARAM lParam) override;
    void OnFileStarting(const COnlinefileinfo& file) override;
    void OnFileDone() override;
    void OnAllPresent() override;
    void OnRunStopped(LPARAM reason) override;
    void OnTotalSize(LONGLONG total) override;
    void OnProgress(int percent, LONG speed, LONGLONG remainingSeconds) override;
    void OnTaskStopped() override;
    void OnDownloadComplete() override;
    void OnChecksDone() override;
    void OnVerifying(const COnlinefileinfo& file) override;
    void OnVerifyProgress(int percent) override;
    void Report(const CString& text) override;

protected:
    BOOL OnInitDialog() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    void DrawPageDecoration(CDC& dc) override;

    void OnNext();
    void OnBack();
    void OnPauseResume();

private:
    // Runs fn on the page's thread; nothing when the page is gone.
    void OnPage(const std::function<void()>& fn);
    void SetLine(int line, const CString& text);
    void SetProgress(int percent);
    void ShowRunButtons(BOOL show);
    // starting: the running look; else the finished look.
    void SetStepLineState(BOOL starting);
    void ResetStatusLines();
    // The pause/resume button's look: 0 running (first), 1 paused, 2 running again.
    void SetPauseLook(int look);
    // Appends the record when it has no good local copy, else reports it present.
    void ListIfNeeded(COnlinefileinfo& file, const wchar_t* what);

    LOGFONTW m_fileFont;
    LOGFONTW m_lineFont;
    CFont m_captionFont;
};
