#include "framework/HeaderCtrl.h"

BOOL CHeaderCtrl::Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID)
{
    return CWnd::Create(WC_HEADERW, NULL, dwStyle, rect, pParentWnd, nID);
}

int CHeaderCtrl::GetItemCount() const
{
    return (int)::SendMessageW(m_hWnd, HDM_GETITEMCOUNT, 0, 0);
}

BOOL CHeaderCtrl::GetItem(int nPos, HDITEMW* pHeaderItem) const
{
    return (BOOL)::SendMessageW(m_hWnd, HDM_GETITEMW, (WPARAM)nPos, (LPARAM)pHeaderItem);
}

BOOL CHeaderCtrl::SetItem(int nPos, HDITEMW* pHeaderItem)
{
    return (BOOL)::SendMessageW(m_hWnd, HDM_SETITEMW, (WPARAM)nPos, (LPARAM)pHeaderItem);
}

BOOL CHeaderCtrl::GetItemRect(int nIndex, LPRECT lpRect) const
{
    return (BOOL)::SendMessageW(m_hWnd, HDM_GETITEMRECT, (WPARAM)nIndex, (LPARAM)lpRect);
}

BOOL CHeaderCtrl::GetOrderArray(LPINT piArray, int iCount) const
{
    if (piArray == NULL || iCount != GetItemCount())
        return FALSE;
    return (BOOL)::SendMessageW(m_hWnd, HDM_GETORDERARRAY, (WPARAM)iCount, (LPARAM)piArray);
}

CImageList* CHeaderCtrl::SetImageList(CImageList* pImageList)
{
    CImageList* previous = m_pImageList;
    ::SendMessageW(m_hWnd, HDM_SETIMAGELIST, 0,
                   (LPARAM)(pImageList != NULL ? pImageList->GetSafeHandle() : NULL));
    m_pImageList = pImageList;
    return previous;
}

void CHeaderCtrl::DrawItem(LPDRAWITEMSTRUCT)
{
}

BOOL CHeaderCtrl::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult)
{
    if (message == WM_DRAWITEM)
    {
        DrawItem((LPDRAWITEMSTRUCT)lParam);
        *pResult = TRUE;
        return TRUE;
    }
    return CWnd::OnChildNotify(message, wParam, lParam, pResult);
}
