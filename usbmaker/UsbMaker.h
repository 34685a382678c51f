// USB boot-disk maker page.
// For now an empty page from its template; its own work fills it in.
#pragma once

#include <windows.h>

#include "framework/Dialog.h"

class CUsbMaker : public CDialogEx {
public:
    enum { IDD = 131 };

    explicit CUsbMaker(CWnd* pParent = nullptr);
    ~CUsbMaker() override;

    // The page's loader; started by the main window the first time the USB
    // tile is clicked, with the page as argument.
    static DWORD WINAPI LoadPageThread(LPVOID param);
    // Reads the USB disks again (device notices); returns at once while busy.
    void RefreshDiskList();
    // Fills the image lists from the catalogue (from UM_CATALOG_READY).
    void FillImageLists();
    void StopImageDownloads();

    BOOL m_bBusy;  // a job started from the page runs
    HANDLE m_hLoadThread;

protected:
    BOOL OnInitDialog() override;
    // A page never closes itself: only the main window ends.
    void OnOK() override {}
    void OnCancel() override {}
};
