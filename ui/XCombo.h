// CXCombo: the list control's in-place combo editor. It reports once to its
// owner list (its parent still hears the CBN_* codes):
// WM_XCOMBOLIST_COMPLETE when a choice is made (Enter, a click on a line) or
// the focus leaves for anything but its drop-down, WM_XCOMBOLIST_VK_ESCAPE
// when cancelled (Escape). The owner may destroy the editor while it handles
// either message.
#pragma once

#include "ui/AdvComboBox.h"
#include "ui/XListMessages.h"

class CXListCtrl;

class CXCombo : public CAdvComboBox
{
public:
    // pOwnerList: the list (a CXListCtrl) or any window that answers the
    // editor messages.
    explicit CXCombo(CWnd* pOwnerList);

    // Made with WS_EX_CONTROLPARENT, as a child of pParentWnd.
    BOOL Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID) override;

    CWnd* GetOwnerList() const { return m_pOwnerList; }
    BOOL HasReported() const { return m_bReported; }

protected:
    void OnChoiceEnded(BOOL bAccepted) override;
    void OnFocusLeft(HWND hNewFocus) override;
    // Sends the message unless one was sent before; touches nothing after.
    void Report(UINT message);

    BOOL m_bReported = FALSE;
};
