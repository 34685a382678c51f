// Reboot preparation page: the last step of the install wizard.
// For now an empty page from its template; its own work fills it in.
#pragma once

#include <windows.h>

#include "framework/Dialog.h"

class CRebootDlg : public CDialogEx {
public:
    enum { IDD = 137 };

    explicit CRebootDlg(CWnd* pParent = nullptr);
    ~CRebootDlg() override;

    // The preparation worker; started by the main window on UM_START_DEPLOY.
    static DWORD WINAPI PrepareThread(LPVOID param);

    HANDLE m_hPrepareThread;

protected:
    BOOL OnInitDialog() override;
    // A page never closes itself: only the main window ends.
    void OnOK() override {}
    void OnCancel() override {}
};
