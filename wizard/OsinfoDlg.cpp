#include "wizard/OsinfoDlg.h"

#include "core/QuorvanApp.h"
#include "wizard/UpdateLink.h"

COsinfoDlg::COsinfoDlg(CWnd* pParent)
    : CDialogEx(IDD, pParent),
      m_hCheckThread(nullptr),
      m_hStopEvent(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

COsinfoDlg::~COsinfoDlg() {
    if (m_hStopEvent)
        CloseHandle(m_hStopEvent);
}

BOOL COsinfoDlg::OnInitDialog() {
    CDialogEx::OnInitDialog();
    CreateUpdateLink(m_updateLink, this);
    return TRUE;
}

void COsinfoDlg::ShowUpdateLink() {
    ShowUpdateLinkOn(m_updateLink);
}

void COsinfoDlg::RequestStop() {
    if (m_hStopEvent)
        SetEvent(m_hStopEvent);
}

DWORD WINAPI COsinfoDlg::CheckThread(LPVOID param) {
    COsinfoDlg* page = static_cast<COsinfoDlg*>(param);
    // The check itself is not here yet; like every run it ends with the
    // version check, once the catalogue is in.
    HANDLE waits[2] = {theApp.m_hCatalogReady, page->m_hStopEvent};
    if (WaitForMultipleObjects(2, waits, FALSE, INFINITE) != WAIT_OBJECT_0)
        return 0;
    HWND main = page->m_hWnd ? ::GetParent(page->m_hWnd) : nullptr;
    if (main)
        ::PostMessageW(main, UM_CHECK_UPDATE, 0, 0);
    return 0;
}
