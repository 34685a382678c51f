// The program's only top-level window.
#pragma once

#include "framework/Dialog.h"

class CQuorvanDlg : public CDialogEx {
public:
    enum { IDD = 102 };

    explicit CQuorvanDlg(CWnd* pParent = nullptr);
    ~CQuorvanDlg() override;

    BOOL PreTranslateMessage(MSG* pMsg) override;

protected:
    BOOL OnInitDialog() override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    LRESULT OnInstanceProbe();
    void OnLButtonDown(UINT nFlags, CPoint point) override;

    HICON m_hIcon;
};

// Every dialog of the program swallows Esc and Enter, so nothing closes on them.
BOOL SwallowDialogKeys(const MSG* pMsg);
