// Picture page.
// For now an empty page from its template; its own work fills it in.
#pragma once

#include <windows.h>

#include "framework/Dialog.h"

class CManualDlg : public CDialogEx {
public:
    enum { IDD = 133 };

    explicit CManualDlg(CWnd* pParent = nullptr);
    ~CManualDlg() override;

protected:
    BOOL OnInitDialog() override;
    // A page never closes itself: only the main window ends.
    void OnOK() override {}
    void OnCancel() override {}
};
