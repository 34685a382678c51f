// OS choice page: the category tabs with their OS lists.
// For now an empty page from its template; its own work fills it in.
#pragma once

#include <windows.h>

#include "framework/Dialog.h"
#include "ui/HyperLink.h"

class COsSelectDlg : public CDialogEx {
public:
    enum { IDD = 135 };

    explicit COsSelectDlg(CWnd* pParent = nullptr);
    ~COsSelectDlg() override;

    void ShowUpdateLink();
    // Fills the lists from the catalogue (from UM_CATALOG_READY).
    void FillOsLists();

    CHyperLink m_updateLink;

protected:
    BOOL OnInitDialog() override;
    // A page never closes itself: only the main window ends.
    void OnOK() override {}
    void OnCancel() override {}
};
