#include "wizard/GhostDlg.h"

CGhostDlg::CGhostDlg(CWnd* pParent) : CDialogEx(IDD, pParent), m_bBusy(false) {}

CGhostDlg::~CGhostDlg() {}

BOOL CGhostDlg::OnInitDialog() {
    CDialogEx::OnInitDialog();
    return TRUE;
}

void CGhostDlg::SetDefaultTarget() {}

void CGhostDlg::StopJob() {
    m_bBusy = false;
}
