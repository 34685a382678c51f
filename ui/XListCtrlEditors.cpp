// The in-place editors of CXListCtrl: a combo or an edit box over a cell
// whose record asks for one.
#include "ui/XListCtrl.h"

#include <algorithm>
#include <vector>

#include "ui/XCombo.h"
#include "ui/XEdit.h"

// Opens the combo over one cell, replacing one that is already open. The old combo goes before the
// rectangle is asked for, so a cell without a rectangle leaves no combo open.
void CXListCtrl::OpenComboEditor(int nItem, int nSubItem)
{
    XListCellData* cell = Cell(nItem, nSubItem);
    if (cell == NULL || !cell->bCombo || cell->psa == NULL)
        return;
    DestroyCombo();
    CRect rect;
    if (!GetCellRect(nItem, nSubItem, rect))
        return;
    rect.left += 1;
    rect.bottom -= 1;

    std::vector<CString> choices;
    for (INT_PTR i = 0; i < cell->psa->GetSize(); ++i)
        choices.push_back(cell->psa->GetAt(i));
    // Sorted here, not by the combo, so that an index into choices is also the index in the combo.
    // nInitialComboSel therefore counts in the sorted order when bSort is set.
    if (cell->bSort)
        std::sort(choices.begin(), choices.end(),
                  [](const CString& a, const CString& b) { return a.CompareNoCase(b) < 0; });

    // The combo settles before the list shows it: no half-drawn editor.
    m_bUpdatesLocked = ::LockWindowUpdate(m_hWnd);
    m_pCombo = new CXCombo(this);
    if (!m_pCombo->Create(WS_CHILD | WS_VISIBLE | CBS_DROPDOWNLIST, rect, this,
                          kComboId))
    {
        delete m_pCombo;
        m_pCombo = NULL;
        // A lock left behind by a failed creation would keep the list from drawing.
        UnlockUpdates();
        return;
    }
    m_nComboItem = nItem;
    m_nComboSubItem = nSubItem;
    for (const CString& choice : choices)
        m_pCombo->AddString(choice);
    m_pCombo->SetDefaultVisibleItems(cell->nComboListHeight);

    int selection = -1;
    // The preset selection works once: it is reset to -1, and the next opening looks for the
    // cell's text instead, ignoring case. With choices "Red" and "Blue" and the text "blue" the
    // result is 1; without a match it stays -1 and nothing is selected.
    if (cell->nInitialComboSel >= 0)
    {
        selection = cell->nInitialComboSel;
        cell->nInitialComboSel = -1;
    }
    else
    {
        const CString text = GetItemText(nItem, nSubItem);
        for (size_t i = 0; i < choices.size() && selection < 0; ++i)
            if (choices[i].CompareNoCase(text) == 0)
                selection = (int)i;
    }
    m_pCombo->SetCurSel(selection);
    m_pCombo->SetFocus();
    // On success the drawing lock is still held when this returns. UnlockUpdates lets it go, and
    // DestroyCombo calls that too if the combo closes first.
    SetTimer(kUnlockTimer, kEditorDelayMs);
}

// Copies the chosen text into the cell and leaves the combo open. With no selection the cell stays
// as it was and the parent hears nothing.
void CXListCtrl::StoreComboChoice()
{
    if (m_pCombo == NULL)
        return;
    XListCellData* cell = Cell(m_nComboItem, m_nComboSubItem);
    const int selection = m_pCombo->GetCurSel();
    if (cell == NULL || selection < 0)
        return;
    CString text;
    m_pCombo->GetLBText(selection, text);
    CListCtrl::SetItemText(m_nComboItem, m_nComboSubItem, text);
    cell->bModified = TRUE;
    m_bListModified = TRUE;
    RedrawCell(m_nComboItem, m_nComboSubItem);
    HWND hParent = ::GetParent(m_hWnd);
    // Sent last, so the parent finds the new text and the modified flags in place when it handles
    // the message.
    if (hParent != NULL)
        ::SendMessageW(hParent, WM_XLISTCTRL_COMBO_SELECTION, (WPARAM)m_nComboItem,
                       (LPARAM)m_nComboSubItem);
}

void CXListCtrl::DestroyCombo()
{
    if (m_pCombo == NULL)
        return;
    // Unhooked first: whatever the combo says while it goes reaches no one.
    CXCombo* combo = m_pCombo;
    m_pCombo = NULL;
    // Asked before the window is destroyed, since afterwards the focus has already moved.
    const bool hadFocus = combo->m_hWnd != NULL && (::GetFocus() == combo->m_hWnd ||
                                                    ::IsChild(combo->m_hWnd, ::GetFocus()));
    combo->DestroyWindow();
    delete combo;
    m_nComboItem = m_nComboSubItem = -1;
    UnlockUpdates();
    if (hadFocus && m_hWnd != NULL)
        ::SetFocus(m_hWnd);
}

void CXListCtrl::UnlockUpdates()
{
    // The flag keeps the result of LockWindowUpdate, so only a lock this list obtained is
    // released, and a second call does nothing.
    if (!m_bUpdatesLocked)
        return;
    m_bUpdatesLocked = FALSE;
    ::LockWindowUpdate(NULL);
}

void CXListCtrl::OpenEditEditor(int nItem, int nSubItem)
{
    XListCellData* cell = Cell(nItem, nSubItem);
    if (cell == NULL || !cell->bEdit)
        return;
    DestroyEdit();
    // Scrolling the row into view moves the cell, so this comes before its rectangle is read.
    EnsureVisible(nItem, FALSE);
    CRect rect;
    if (!GetCellRect(nItem, nSubItem, rect))
        return;
    CRect client;
    GetClientRect(&client);
    // Finds the sideways scroll that shows the cell, its left edge winning when it is too wide. In
    // a client area 300 wide, a cell from 250 to 350 gives 50; one from 100 to 500 first gives
    // 200, which would push its left edge to -100, so 100 is taken.
    int dx = 0;
    if (rect.right > client.right)
        dx = rect.right - client.right;
    if (rect.left - dx < client.left)
        dx = rect.left - client.left;
    if (dx != 0)
    {
        Scroll(CSize(dx, 0));
        GetCellRect(nItem, nSubItem, rect);
    }

    const UINT alignment = ColumnAlignment(nSubItem);
    const DWORD style = alignment == DT_CENTER ? ES_CENTER : alignment == DT_RIGHT ? ES_RIGHT : ES_LEFT;
    m_strInitialString = GetItemText(nItem, nSubItem);
    m_nEditItem = nItem;
    m_nEditSubItem = nSubItem;
    m_pEdit = new CXEdit(this, m_strInitialString);
    if (!m_pEdit->Create(WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL | style, rect, this, kEditId))
    {
        delete m_pEdit;
        m_pEdit = NULL;
        m_nEditItem = m_nEditSubItem = -1;
    }
}

void CXListCtrl::CommitEdit()
{
    if (m_pEdit == NULL)
        return;
    CString text;
    m_pEdit->GetWindowText(text);
    if (text.IsEmpty())
        text = m_strInitialString;
    // Copied out because DestroyEdit resets both members to -1. It also clears m_pEdit before the
    // window goes, so a second commit caused by the loss of focus returns at the top.
    const int item = m_nEditItem;
    const int subItem = m_nEditSubItem;
    DestroyEdit();
    XListCellData* cell = Cell(item, subItem);
    if (cell == NULL)
        return;
    if (text != m_strInitialString)
    {
        cell->bModified = TRUE;
        m_bListModified = TRUE;
    }
    CListCtrl::SetItemText(item, subItem, text);
    RedrawCell(item, subItem);
    HWND hParent = ::GetParent(m_hWnd);
    if (hParent != NULL)
        ::SendMessageW(hParent, WM_XLISTCTRL_EDIT_END, (WPARAM)item, (LPARAM)subItem);
}

// Puts the text from the opening back without setting a modified flag or telling the parent.
void CXListCtrl::CancelEdit()
{
    if (m_pEdit == NULL)
        return;
    const int item = m_nEditItem;
    const int subItem = m_nEditSubItem;
    DestroyEdit();
    if (Cell(item, subItem) != NULL)
    {
        CListCtrl::SetItemText(item, subItem, m_strInitialString);
        RedrawCell(item, subItem);
    }
}

void CXListCtrl::DestroyEdit()
{
    if (m_pEdit == NULL)
        return;
    CXEdit* edit = m_pEdit;
    m_pEdit = NULL;
    const bool hadFocus = edit->m_hWnd != NULL && ::GetFocus() == edit->m_hWnd;
    if (::GetCapture() == edit->m_hWnd && edit->m_hWnd != NULL)
        ::ReleaseCapture();
    edit->DestroyWindow();
    delete edit;
    m_nEditItem = m_nEditSubItem = -1;
    if (hadFocus && m_hWnd != NULL)
        ::SetFocus(m_hWnd);
}
