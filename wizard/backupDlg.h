// Backup choice page, the second install step: which user folders (Desktop,
// Documents, Favorites) the reboot preparation copies into the backup
// folder, and where that folder is. The main window reads the boxes through
// UM_BACKUP_OPTION and sets the folder link.
#pragma once

#include <windows.h>

#include "wizard/InstallPage.h"

class CbackupDlg : public CInstallPage {
public:
    enum { IDD = 134 };
    enum {
        kDesktopBox = 1020,
        kDocumentsBox = 1021,
        kFavoritesBox = 1022,
        kAllBox = 1023,
        kFolderLinkId = 10141,
    };

    explicit CbackupDlg(CWnd* pParent = nullptr);
    ~CbackupDlg() override;

    CxSkinButton m_btnNext;
    CxSkinButton m_btnBack;
    CxSkinButton m_chkDesktop;
    CxSkinButton m_chkDocuments;
    CxSkinButton m_chkFavorites;
    CxSkinButton m_chkAll;
    // Shows where the backups go (set by the main window from the data folder).
    CHyperLink m_folderLink;

protected:
    BOOL OnInitDialog() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    void DrawPageDecoration(CDC& dc) override;

    void OnNext();
    void OnBack();
    // The all box sets the three folder boxes to its own state.
    void OnSelectAll();

private:
    CFont m_captionFont;
};
