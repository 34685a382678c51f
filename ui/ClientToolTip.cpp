/*
 * Sets up a tooltip covering its owner's client area, either with its text at once or idle until a
 * text arrives.
 */
#include "ui/ClientToolTip.h"

void AddClientToolTip(CToolTipCtrl& tip, CWnd* pOwner, LPCWSTR lpszText, UINT_PTR nToolId)
{
    if (!tip.Create(pOwner))
        return;
    CRect client;
    pOwner->GetClientRect(&client);
    tip.AddTool(pOwner, lpszText, &client, nToolId);
}

void CreateIdleToolTip(CToolTipCtrl& tip, CWnd* pOwner, int nMaxTipWidth)
{
    // Repeated calls do nothing once the tooltip exists; without an owner window, creation waits
    // for a later call.
    if (tip.m_hWnd != NULL || pOwner->m_hWnd == NULL)
        return;
    if (!tip.Create(pOwner))
        return;
    tip.Activate(FALSE);
    tip.SetMaxTipWidth(nMaxTipWidth);
}

void SetClientToolText(CToolTipCtrl& tip, CWnd* pOwner, LPCWSTR lpszText, UINT_PTR nToolId)
{
    if (tip.m_hWnd == NULL)
        return;
    // The tool is added once; later calls only replace its text, found by owner and id.
    if (tip.GetToolCount() == 0)
    {
        CRect client;
        pOwner->GetClientRect(&client);
        tip.AddTool(pOwner, lpszText, &client, nToolId);
    }
    tip.UpdateTipText(lpszText, pOwner, nToolId);
    tip.Activate(TRUE);
}

void RelayToToolTip(CToolTipCtrl& tip, MSG* pMsg)
{
    if (tip.m_hWnd != NULL && pMsg != NULL)
        tip.RelayEvent(pMsg);
}
