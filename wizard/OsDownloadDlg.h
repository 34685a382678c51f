// Download page: fetches and verifies the chosen image and the PE files.
// For now an empty page from its template; its own work fills it in.
#pragma once

#include <windows.h>

#include "framework/Dialog.h"
#include "ui/HyperLink.h"

class COsDownloadDlg : public CDialogEx {
public:
    enum { IDD = 136 };

    explicit COsDownloadDlg(CWnd* pParent = nullptr);
    ~COsDownloadDlg() override;

    void ShowUpdateLink();
    // The download list builder; started by the main window on UM_START_DOWNLOAD.
    static DWORD WINAPI PrepareThread(LPVOID param);
    // Stops and deletes the running task; 0 when nothing ran.
    int StopDownload();
    // Shows the data folder (from UM_DATA_FOLDER).
    void UpdateFolderLink();
    BOOL IsDownloading() const { return m_nState == 1; }

    int m_nState;  // 0 idle, 1 downloading, 2 paused
    HANDLE m_hPrepareThread;
    CHyperLink m_updateLink;

protected:
    BOOL OnInitDialog() override;
    // A page never closes itself: only the main window ends.
    void OnOK() override {}
    void OnCancel() override {}
};
