#include "framework/ListBox.h"

#include <algorithm>
#include <vector>

BOOL CListBox::Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID)
{
    return CWnd::Create(L"LISTBOX", NULL, dwStyle, rect, pParentWnd, nID);
}

int CListBox::GetCount() const
{
    return (int)::SendMessageW(m_hWnd, LB_GETCOUNT, 0, 0);
}

int CListBox::GetCurSel() const
{
    return (int)::SendMessageW(m_hWnd, LB_GETCURSEL, 0, 0);
}

int CListBox::SetCurSel(int nSelect)
{
    return (int)::SendMessageW(m_hWnd, LB_SETCURSEL, (WPARAM)nSelect, 0);
}

int CListBox::GetText(int nIndex, LPWSTR lpszBuffer) const
{
    return (int)::SendMessageW(m_hWnd, LB_GETTEXT, (WPARAM)nIndex, (LPARAM)lpszBuffer);
}

void CListBox::GetText(int nIndex, CString& rString) const
{
    rString.Empty();
    const int length = GetTextLen(nIndex);
    if (length == LB_ERR || length < 0)
        return;
    std::vector<wchar_t> buffer((size_t)length + 1, L'\0');
    const int copied = GetText(nIndex, buffer.data());
    if (copied == LB_ERR || copied < 0)
        return;
    // The text may have changed between the two calls: never read past the buffer.
    buffer[std::min((size_t)copied, buffer.size() - 1)] = L'\0';
    rString = buffer.data();
}

int CListBox::GetTextLen(int nIndex) const
{
    return (int)::SendMessageW(m_hWnd, LB_GETTEXTLEN, (WPARAM)nIndex, 0);
}

int CListBox::AddString(LPCWSTR lpszItem)
{
    return (int)::SendMessageW(m_hWnd, LB_ADDSTRING, 0, (LPARAM)(lpszItem != NULL ? lpszItem : L""));
}

void CListBox::ResetContent()
{
    ::SendMessageW(m_hWnd, LB_RESETCONTENT, 0, 0);
}

int CListBox::GetItemRect(int nIndex, LPRECT lpRect) const
{
    return (int)::SendMessageW(m_hWnd, LB_GETITEMRECT, (WPARAM)nIndex, (LPARAM)lpRect);
}

void CListBox::DrawItem(LPDRAWITEMSTRUCT)
{
}

void CListBox::MeasureItem(LPMEASUREITEMSTRUCT)
{
}

BOOL CListBox::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult)
{
    if (message == WM_DRAWITEM && lParam != 0)
    {
        DrawItem((LPDRAWITEMSTRUCT)lParam);
        *pResult = TRUE;
        return TRUE;
    }
    if (message == WM_MEASUREITEM && lParam != 0)
    {
        MeasureItem((LPMEASUREITEMSTRUCT)lParam);
        *pResult = TRUE;
        return TRUE;
    }
    return CWnd::OnChildNotify(message, wParam, lParam, pResult);
}
