// Picture page: one full-page picture from the skin pack.
#pragma once

#include <windows.h>

#include "framework/Dialog.h"
#include "ui/PicStaticCtrl.h"

class CManualDlg : public CDialogEx {
public:
    enum { IDD = 133 };

    explicit CManualDlg(CWnd* pParent = nullptr);
    ~CManualDlg() override;

    CPicStaticCtrl m_picture;

protected:
    BOOL OnInitDialog() override;
    // A page never closes itself: only the main window ends.
    void OnOK() override {}
    void OnCancel() override {}
};
