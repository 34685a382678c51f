// CXListCtrl: the report-view list of the drive-protection popup. Every cell
// keeps a record (XListCellData) and is drawn by the list itself through
// custom draw: a check box, a progress bar, or an image and a text, in the
// cell's own colours. A row whose first cell is disabled is drawn grey and
// cannot be selected or toggled by the user. Its header (CXHeaderCtrl) can
// carry a check box that checks or unchecks a whole column.
//
// The list's notifications reach it by reflection, so its parent must be a
// framework window. Use it from the thread that owns its window only: a
// worker goes through AfxRunOnWindowThread.
//
// Every operation on a cell checks the item and subitem and fails (0, FALSE
// or -1) when either is out of range or the item has no cell records (an
// item not inserted through this class).
#pragma once

#include <windows.h>

#include <commctrl.h>

#include <unordered_set>
#include <vector>

#include "framework/CommonControls.h"
#include "framework/Gdi.h"
#include "framework/ListCtrl.h"
#include "framework/String.h"
#include "framework/StringArray.h"
#include "ui/XHeaderCtrl.h"
#include "ui/XListMessages.h"

class CXCombo;
class CXEdit;

// One cell's record, with its values after construction.
struct XListCellData
{
    XListCellData();

    BOOL bEnabled;               // TRUE; only the first cell's flag counts: the whole row
    BOOL bBold;                  // FALSE; a bold copy of the list's font
    BOOL bModified;              // FALSE; set when the user changes the cell
    int nImage;                  // -1; index into the list's small image list
    CString strToolTip;          // empty: no tooltip
    BOOL bCombo;                 // FALSE; a click opens the combo editor
    CStringArray* psa;           // NULL; the combo's choices (the caller's)
    BOOL bSort;                  // FALSE; the combo sorts its choices
    int nComboListHeight;        // 10 lines
    int nInitialComboSel;        // -1; used once, then forgotten
    BOOL bEdit;                  // FALSE; a click opens the edit editor
    COLORREF crText;             // the system window-text colour
    COLORREF crBackground;       // the system window colour
    BOOL bShowProgress;          // FALSE
    int nProgressPercent;        // 0 (0 to 100)
    CString strProgressMessage;  // empty: "%d%%"
    BOOL bShowProgressMessage;   // TRUE
    int nCheckedState;           // -1 no check box, 0 unchecked, 1 checked
    int nItemData;               // 0; free for the caller
};

class CXListCtrl : public CListCtrl
{
public:
    // Timers of the in-place editors.
    enum
    {
        kUnlockTimer = 1,       // the combo has settled: window updates unlocked
        kCloseComboTimer = 2,   // the combo goes without storing
        kStoreCloseTimer = 3,   // the combo's choice is stored, then it goes
        kStoreComboTimer = 4,   // the combo's choice is stored, it stays
        kEditorDelayMs = 50,
        kEditId = 99,
        kComboId = 98,
    };
    // The text margin of every cell, on both sides.
    static const int kTextMargin = 5;

    CXListCtrl();
    ~CXListCtrl() override;

    CXHeaderCtrl m_HeaderCtrl;

    // --- items and cells ---------------------------------------------------
    // The new item's index, or -1 (nItem must be 0 to the item count).
    int InsertItem(int nItem, LPCWSTR lpszItem);
    int InsertItemColored(int nItem, LPCWSTR lpszItem, COLORREF crText, COLORREF crBackground);
    // The text when lpszText is not NULL; the cell's colours, where
    // (COLORREF)-1 stands for the default ones.
    BOOL SetItemText(int nItem, int nSubItem, LPCWSTR lpszText,
                     COLORREF crText = (COLORREF)-1, COLORREF crBackground = (COLORREF)-1);
    BOOL SetItemTextOnly(int nItem, int nSubItem, LPCWSTR lpszText);

    // nCheckedState -1 (no box), 0 or 1. A column whose header has a box gets
    // it checked when every item of the column is checked, else unchecked.
    BOOL SetCheckbox(int nItem, int nSubItem, int nCheckedState);
    // -1 for no box or a bad index.
    int GetCheckbox(int nItem, int nSubItem) const;
    int CountCheckedItems(int nSubItem) const;

    BOOL EnableItem(int nItem, BOOL bEnable);
    BOOL GetEnabled(int nItem) const;

    // The cell shows a progress bar at 0 percent; its text is the percent in
    // lpszProgressText's format (NULL or empty: "%d%%"), when bShowProgressText.
    BOOL SetProgress(int nItem, int nSubItem, BOOL bShowProgressText = TRUE,
                     LPCWSTR lpszProgressText = NULL);
    // nPercent is held to 0 ... 100.
    BOOL UpdateProgress(int nItem, int nSubItem, int nPercent);
    BOOL DeleteProgress(int nItem, int nSubItem);

    BOOL SetBold(int nItem, int nSubItem, BOOL bBold);
    BOOL SetItemImage(int nItem, int nSubItem, int nImage);
    BOOL SetItemToolTipText(int nItem, int nSubItem, LPCWSTR lpszToolTipText);
    // A click on the cell opens the combo editor with psa's choices (the
    // caller keeps psa alive while the cell may be clicked).
    BOOL SetComboBox(int nItem, int nSubItem, BOOL bEnableCombo, CStringArray* psa,
                     int nComboListHeight, int nInitialComboSel, BOOL bSort = FALSE);
    // A click on the cell opens the edit editor.
    BOOL SetEdit(int nItem, int nSubItem);
    BOOL GetModified(int nItem, int nSubItem) const;
    // Whether the user changed any cell.
    BOOL GetModified() const { return m_bListModified; }
    void SetModified(BOOL bModified) { m_bListModified = bModified; }

    // --- header ------------------------------------------------------------
    // The header item's image index: 0 no box, 1 unchecked, 2 checked; -1
    // for a bad column.
    int GetHeaderCheckedState(int nSubItem) const;
    BOOL SetHeaderCheckedState(int nSubItem, int nCheckedState);
    // The width plus the header's margin on both sides.
    virtual void SetColumnWidthPadded(int nCol, int nWidth);

    // Redraws the cell at once (its rectangle grown by 2 pixels).
    void RedrawCell(int nItem, int nSubItem);
    // The cell's rectangle as the list draws it; FALSE for a bad index.
    BOOL GetCellRect(int nItem, int nSubItem, CRect& rect) const;

    // --- tooltips ----------------------------------------------------------
    // The list shows each cell's tooltip text while the pointer rests on it.
    BOOL EnableToolTips(BOOL bEnable = TRUE);
    // The tool under the point is the cell: id item * 1000 + subitem + 1,
    // over the client rectangle; -1 when the point is on no cell.
    virtual INT_PTR OnToolHitTest(CPoint point, TOOLINFOW* pTI) const;
    virtual CString GetToolTipText(int nItem, int nSubItem) const;

    // --- in-place editors --------------------------------------------------
    CXCombo* GetComboEditor() const { return m_pCombo; }
    CXEdit* GetEditEditor() const { return m_pEdit; }

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;
    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;

protected:
    void PreSubclassWindow() override;
    int OnCreate(LPCREATESTRUCTW lpCreateStruct) override;
    void OnDestroy() override;
    void OnPaint() override;
    BOOL OnEraseBkgnd(CDC* pDC) override;
    void OnKeyDown(UINT nChar, UINT nRepCnt, UINT nFlags) override;
    void OnLButtonDown(UINT nFlags, CPoint point) override;
    // The second press of a quick pair: a click like the first.
    void OnLButtonDblClk(UINT nFlags, CPoint point) override;
    void OnRButtonDown(UINT nFlags, CPoint point) override;
    void OnMouseMove(UINT nFlags, CPoint point) override;
    void OnTimer(UINT_PTR nIDEvent) override;

    typedef std::vector<XListCellData> CellArray;
    CellArray* Cells(int nItem) const;
    XListCellData* Cell(int nItem, int nSubItem) const;
    int ColumnCount() const;
    void FreeCells(int nItem);
    void SubclassHeader();
    void LoadColours();
    // Header box of the column, when it has one: checked when every item is.
    void UpdateHeaderCheckbox(int nSubItem);
    void OnColumnClick(int nSubItem);
    int FindEnabledItem(int nFrom, int nStep) const;
    // In client coordinates; 0 without a visible header.
    int HeaderBottom() const;

    void OnCustomDraw(NMLVCUSTOMDRAW* pCD, LRESULT* pResult);
    void DrawCell(CDC* pDC, int nItem, int nSubItem);
    void DrawCheckboxCell(CDC* pDC, const CRect& rect, const XListCellData& cell,
                          const CString& text, COLORREF crText, COLORREF crBk, BOOL bEnabled);
    void DrawProgressCell(CDC* pDC, const CRect& rect, const XListCellData& cell);
    void DrawImageAndText(CDC* pDC, CRect rect, int nSubItem, const XListCellData& cell,
                          const CString& text, COLORREF crText, COLORREF crBk);
    UINT ColumnAlignment(int nSubItem) const;
    CFont* BoldFont(CDC* pDC);

    // Editors (XListCtrlEditors.cpp).
    void OpenComboEditor(int nItem, int nSubItem);
    void OpenEditEditor(int nItem, int nSubItem);
    void StoreComboChoice();
    void DestroyCombo();
    void CommitEdit();
    void CancelEdit();
    void DestroyEdit();
    void UnlockUpdates();

    // The arrays this list made: only these are read from an item's data.
    std::unordered_set<const CellArray*> m_ownedCells;

    CFont m_font;  // the bold copy
    HFONT m_hBoldBase;
    BOOL m_bListModified;
    BOOL m_bUseEllipsis;
    int m_nPadding;

    CXCombo* m_pCombo;
    BOOL m_bUpdatesLocked;
    CXEdit* m_pEdit;
    int m_nComboItem;
    int m_nComboSubItem;
    int m_nEditItem;
    int m_nEditSubItem;
    CString m_strInitialString;

    CToolTipCtrl m_toolTip;
    BOOL m_bToolTips;
    INT_PTR m_nToolId;

    COLORREF m_cr3DFace;
    COLORREF m_cr3DHighLight;
    COLORREF m_cr3DShadow;
    COLORREF m_crActiveCaption;
    COLORREF m_crBtnFace;
    COLORREF m_crBtnShadow;
    COLORREF m_crBtnText;
    COLORREF m_crGrayText;
    COLORREF m_crHighLight;
    COLORREF m_crHighLightText;
    COLORREF m_crInactiveCaption;
    COLORREF m_crInactiveCaptionText;
    COLORREF m_crWindow;
    COLORREF m_crWindowText;
};
