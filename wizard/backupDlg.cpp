#include "wizard/backupDlg.h"

#include "core/Literal.h"
#include "wizard/UpdateLink.h"

CbackupDlg::CbackupDlg(CWnd* pParent) : CDialogEx(IDD, pParent) {}

CbackupDlg::~CbackupDlg() {}

BOOL CbackupDlg::OnInitDialog() {
    CDialogEx::OnInitDialog();
    CreateUpdateLink(m_updateLink, this);
    m_folderLink.Create(LW(L"备份位置"), WS_CHILD | WS_VISIBLE | SS_NOTIFY, CRect(310, 60, 810, 85), this,
                        10141);
    return TRUE;
}

void CbackupDlg::ShowUpdateLink() {
    ShowUpdateLinkOn(m_updateLink);
}
