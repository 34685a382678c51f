#include "wizard/OsDownloadDlg.h"

#include "wizard/UpdateLink.h"

COsDownloadDlg::COsDownloadDlg(CWnd* pParent)
    : CDialogEx(IDD, pParent), m_nState(0), m_hPrepareThread(nullptr) {}

COsDownloadDlg::~COsDownloadDlg() {}

BOOL COsDownloadDlg::OnInitDialog() {
    CDialogEx::OnInitDialog();
    CreateUpdateLink(m_updateLink, this);
    return TRUE;
}

void COsDownloadDlg::ShowUpdateLink() {
    ShowUpdateLinkOn(m_updateLink);
}

DWORD WINAPI COsDownloadDlg::PrepareThread(LPVOID) {
    return 0;
}

int COsDownloadDlg::StopDownload() {
    m_nState = 0;
    return 0;
}

void COsDownloadDlg::UpdateFolderLink() {}
