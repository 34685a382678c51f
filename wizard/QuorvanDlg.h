// The program's only top-level window.
#pragma once

#include "framework/Dialog.h"
#include "ui/WebBrowser2.h"

class CQuorvanDlg : public CDialogEx {
public:
    enum { IDD = 102 };

    explicit CQuorvanDlg(CWnd* pParent = nullptr);
    ~CQuorvanDlg() override;

    BOOL PreTranslateMessage(MSG* pMsg) override;

    // The template's hidden web browser (control 1026) for the usage reports.
    CWebBrowser2 m_webBrowser;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    LRESULT OnInstanceProbe();
    void OnLButtonDown(UINT nFlags, CPoint point) override;

    HICON m_hIcon;
};

// Every dialog of the program swallows Esc and Enter, so nothing closes on them.
BOOL SwallowDialogKeys(const MSG* pMsg);
