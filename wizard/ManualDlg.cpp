#include "wizard/ManualDlg.h"

CManualDlg::CManualDlg(CWnd* pParent) : CDialogEx(IDD, pParent) {}

CManualDlg::~CManualDlg() {}

BOOL CManualDlg::OnInitDialog() {
    CDialogEx::OnInitDialog();
    return TRUE;
}
