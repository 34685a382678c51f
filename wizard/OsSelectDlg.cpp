#include "wizard/OsSelectDlg.h"

#include "wizard/UpdateLink.h"

COsSelectDlg::COsSelectDlg(CWnd* pParent) : CDialogEx(IDD, pParent) {}

COsSelectDlg::~COsSelectDlg() {}

BOOL COsSelectDlg::OnInitDialog() {
    CDialogEx::OnInitDialog();
    CreateUpdateLink(m_updateLink, this);
    return TRUE;
}

void COsSelectDlg::ShowUpdateLink() {
    ShowUpdateLinkOn(m_updateLink);
}

void COsSelectDlg::FillOsLists() {}
