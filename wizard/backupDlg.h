// Backup choice page: which user folders are copied before the restart.
// For now an empty page from its template; its own work fills it in.
#pragma once

#include <windows.h>

#include "framework/Dialog.h"
#include "ui/HyperLink.h"

class CbackupDlg : public CDialogEx {
public:
    enum { IDD = 134 };

    explicit CbackupDlg(CWnd* pParent = nullptr);
    ~CbackupDlg() override;

    void ShowUpdateLink();

    CHyperLink m_updateLink;
    // Shows where the backups go (set by the main window from the data folder).
    CHyperLink m_folderLink;

protected:
    BOOL OnInitDialog() override;
    // A page never closes itself: only the main window ends.
    void OnOK() override {}
    void OnCancel() override {}
};
