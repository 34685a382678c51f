// CAdvComboBox: the program's own combo box window (class "SuperComboBox").
// It keeps its items itself, answers the standard CB_* messages a caller
// uses, draws its face and button, and shows its choices in a popup
// drop-down (CDropWnd). A CBS_DROPDOWN style gives it an edit part
// (CAdvComboEdit) with optional auto-append and auto-suggest. The parent
// hears of it through WM_COMMAND with the CBN_* codes.
#pragma once

#include <windows.h>

#include <memory>
#include <vector>

#include "framework/Gdi.h"
#include "framework/String.h"
#include "framework/Wnd.h"

class CAdvComboEdit;
class CDropWnd;

struct ComboItem
{
    CString strText;
    DWORD_PTR dwItemData = 0;
    BOOL bDisabled = FALSE;  // skipped by the keys and not chosen from the list
    BOOL bChecked = FALSE;
};

class CAdvComboBox : public CWnd
{
public:
    // The window class of the family.
    static LPCWSTR ClassName();

    // Registers the window class the first time one is made.
    CAdvComboBox();
    ~CAdvComboBox() override;

    // A string resource of the id, when there is one, fills the list with
    // its newline-separated parts.
    virtual BOOL Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID);

    int AddString(LPCWSTR lpszString);
    int GetCount() const;
    int GetCurSel() const;
    // -1 clears the choice; CB_ERR for an index out of range.
    int SetCurSel(int nSelect);
    // The first item after nStartAfter (-1: from the top) whose text begins
    // with the text, without case; it becomes the choice. CB_ERR: none.
    int SelectString(int nStartAfter, LPCWSTR lpszString);
    void ResetContent();
    int GetLBText(int nIndex, LPWSTR lpszText) const;
    void GetLBText(int nIndex, CString& rString) const;
    int GetLBTextLen(int nIndex) const;
    int GetTopIndex() const;
    int SetTopIndex(int nIndex);
    DWORD_PTR GetItemData(int nIndex) const;
    int SetItemData(int nIndex, DWORD_PTR dwItemData);
    BOOL SetItemDisabled(int nIndex, BOOL bDisabled);
    BOOL IsItemDisabled(int nIndex) const;

    // Lines the drop-down shows at most before it scrolls (5 by default).
    void SetDefaultVisibleItems(int nItems);
    int GetDefaultVisibleItems() const { return m_nDefaultDropItems; }
    // Editable combos only: complete the typed text from the first item that
    // begins with it / open the drop-down with the matching items only.
    void SetAutoAppend(BOOL bAutoAppend) { m_bAutoAppend = bAutoAppend; }
    void SetAutoSuggest(BOOL bAutoSuggest) { m_bAutoSuggest = bAutoSuggest; }

    BOOL GetDroppedState() const { return m_bDropListVisible; }
    void ShowDropDown(BOOL bShowIt = TRUE);
    // The drop-down's window, while it is shown.
    CDropWnd* GetDropWnd() const { return m_pDropWnd.get(); }

    // Enter and Escape for the combo and its edit part are taken here,
    // before a dialog swallows them.
    BOOL PreTranslateMessage(MSG* pMsg) override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    // Messages of the family: the drop-down's parts post them to the combo
    // (so that the drop-down is never destroyed inside its own handler) and
    // to each other.
    enum
    {
        WM_SELECTED_ITEM = WM_USER + 1,         // to the combo; wParam: the chosen item
        WM_DESTROY_DROPLIST = WM_USER + 2,      // to the combo: close the drop-down
        WM_DROP_CAPTURE_RELEASED = WM_USER + 3, // to the drop-down: the list let the pointer go
        WM_DROP_CAPTURE_BACK = WM_USER + 4,     // to the list: take the pointer again
        WM_ON_DROPDOWN_BUTTON = WM_USER + 101,  // to the combo: open or close the drop-down
    };
    enum
    {
        IDC_COMBOEDIT = 108,
        kHotTimerId = 1,
        kHotPollMs = 50,
    };

protected:
    // Creation with an extended style, for the derived editors.
    BOOL CreateCombo(DWORD dwExStyle, DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID);

    // The user ended the choice: bAccepted (Enter, a line clicked) or
    // cancelled (Escape). The base tells the parent (CBN_SELENDOK /
    // CBN_SELENDCANCEL).
    virtual void OnChoiceEnded(BOOL bAccepted);
    // The combo (or its edit part) lost the focus to hNewFocus, which is no
    // part of the combo or its drop-down. The base tells the parent.
    virtual void OnFocusLeft(HWND hNewFocus);

    // Parts the keyboard, the wheel and the drop-down share.
    void SelectPrevItem();
    void SelectNextItem();
    // Makes nIndex the choice; when it changed, the parent hears
    // CBN_SELENDOK then CBN_SELCHANGE.
    void ChooseItem(int nIndex);
    void SendParentNotify(UINT nCode);
    BOOL IsComboPart(HWND hWnd) const;
    BOOL HasEditPart() const { return m_pEdit != nullptr; }
    void OnEditTextChanged();
    // Keys of the combo and its edit part; TRUE when the key was used.
    BOOL HandleKey(UINT nChar);
    void HandleWheel(short zDelta);
    void SetEditText(const CString& text);
    void UpdateEditRect();

    void Paint(CDC* pDC);
    CRect ButtonRect() const;
    void DropDown();
    void CloseDropDown(BOOL bNotify = TRUE);

    std::vector<ComboItem> m_list;
    int m_nCurSel;
    CString m_strEdit;
    std::unique_ptr<CAdvComboEdit> m_pEdit;
    std::unique_ptr<CDropWnd> m_pDropWnd;
    CFont m_font;  // copied from the parent's font on creation
    CRect m_rcDropWnd;
    BOOL m_bAutoAppend;
    BOOL m_bAutoSuggest;
    BOOL m_bDropListVisible;
    BOOL m_bButtonHot;
    BOOL m_bButtonDown;
    int m_nWheelDelta;
    int m_nDefaultDropItems;
    int m_nTopIndex;
    BOOL m_bSettingEditText;
    int m_nLastEditLength;
    CWnd* m_pOwnerList;  // set by the list's editors, NULL otherwise
    friend class CDropWnd;
    friend class CAdvComboEdit;
};
