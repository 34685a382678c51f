// Image backup/restore page.
// For now an empty page from its template; its own work fills it in.
#pragma once

#include <windows.h>

#include "framework/Dialog.h"

class CGhostDlg : public CDialogEx {
public:
    enum { IDD = 132 };

    explicit CGhostDlg(CWnd* pParent = nullptr);
    ~CGhostDlg() override;

    // The default backup target (from UM_GHOST_DEFAULT_PATH).
    void SetDefaultTarget();
    void StopJob();

    bool m_bBusy;  // a backup or restore runs

protected:
    BOOL OnInitDialog() override;
    // A page never closes itself: only the main window ends.
    void OnOK() override {}
    void OnCancel() override {}
};
