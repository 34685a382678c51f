#include "ui/XCombo.h"

CXCombo::CXCombo(CWnd* pOwnerList)
{
    m_pOwnerList = pOwnerList;
}

BOOL CXCombo::Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID)
{
    return CreateCombo(WS_EX_CONTROLPARENT, dwStyle, rect, pParentWnd, nID);
}

void CXCombo::OnChoiceEnded(BOOL bAccepted)
{
    CAdvComboBox::OnChoiceEnded(bAccepted);
    Report(bAccepted ? WM_XCOMBOLIST_COMPLETE : WM_XCOMBOLIST_VK_ESCAPE);
}

void CXCombo::OnFocusLeft(HWND hNewFocus)
{
    CAdvComboBox::OnFocusLeft(hNewFocus);
    Report(WM_XCOMBOLIST_COMPLETE);
}

void CXCombo::Report(UINT message)
{
    // Once: the focus leaves again when the owner destroys the editor after
    // Escape, and that must not turn the cancel into a commit.
    if (m_bReported || m_pOwnerList == NULL || m_pOwnerList->m_hWnd == NULL)
        return;
    m_bReported = TRUE;
    m_pOwnerList->SendMessage(message);
}
