#include "wizard/RebootDlg.h"

CRebootDlg::CRebootDlg(CWnd* pParent) : CDialogEx(IDD, pParent), m_hPrepareThread(nullptr) {}

CRebootDlg::~CRebootDlg() {}

BOOL CRebootDlg::OnInitDialog() {
    CDialogEx::OnInitDialog();
    return TRUE;
}

DWORD WINAPI CRebootDlg::PrepareThread(LPVOID) {
    return 0;
}
