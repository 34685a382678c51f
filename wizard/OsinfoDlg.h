// Environment check page: the first step of the install wizard.
// For now an empty page from its template; its own work fills it in.
#pragma once

#include <windows.h>

#include "framework/Dialog.h"
#include "ui/HyperLink.h"

class COsinfoDlg : public CDialogEx {
public:
    enum { IDD = 130 };

    explicit COsinfoDlg(CWnd* pParent = nullptr);
    ~COsinfoDlg() override;

    // The check thread; started by the main window the first time the
    // install tile is clicked, with the page as argument.
    static DWORD WINAPI CheckThread(LPVOID param);
    // Ends a wait of the check thread: the program is closing.
    void RequestStop();
    void ShowUpdateLink();

    HANDLE m_hCheckThread;
    HANDLE m_hStopEvent;
    CHyperLink m_updateLink;

protected:
    BOOL OnInitDialog() override;
    // A page never closes itself: only the main window ends.
    void OnOK() override {}
    void OnCancel() override {}
};
