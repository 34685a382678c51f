/*
 * Keeps a record for each cell beside the native list control, and draws and edits the cells from
 * it. Inserting an item allocates a CellArray, stores its address as the item's data and enters it
 * in m_ownedCells; Cells and Cell find it again and check both. A setter changes the record, then
 * RedrawCell leads through custom draw to DrawCell. Clicks toggle boxes or open an editor, whose
 * reports come back as messages to WindowProc. Deleting items or destroying the window frees the
 * records before the native items go.
 */
#include "ui/XListCtrl.h"

#include <wchar.h>

#include "core/Literal.h"

namespace
{

// Asks SetItemText for the list's own window colours. A colour made with RGB has a zero high byte,
// so it cannot equal this mark.
const COLORREF kDefaultColour = (COLORREF)-1;
const COLORREF kProgressFill = 0xE0E0E0;

// A progress format is used only when its one conversion takes the percent
// (an int); anything else would read past the arguments.
bool IsPercentFormat(const CString& format)
{
    // For "%d of 100%%" the first conversion is counted and the doubled percent sign skipped as
    // literal text, so the result is 1 and the format is accepted. Text without a conversion, or
    // with two, is refused.
    int conversions = 0;
    for (int i = 0; i < format.GetLength(); ++i)
    {
        if (format[i] != L'%')
            continue;
        ++i;
        if (i < format.GetLength() && format[i] == L'%')
            continue;
        // Flags, width and precision are passed over. A star is not, since it would take an
        // argument of its own, nor is a length prefix: both end in a refusal below.
        while (i < format.GetLength() && wcschr(L"-+ #0123456789", format[i]) != nullptr)
            ++i;
        if (i >= format.GetLength() || (format[i] != L'd' && format[i] != L'i'))
            return false;
        ++conversions;
    }
    return conversions == 1;
}

CString ProgressText(const XListCellData& cell)
{
    // At 50 percent a message of "Done %d%%" gives "Done 50%"; an empty or unfit message gives
    // plain "50%".
    CString text;
    if (!cell.strProgressMessage.IsEmpty() && IsPercentFormat(cell.strProgressMessage))
        text.Format(cell.strProgressMessage.GetString(), cell.nProgressPercent);
    else
        text.Format(LW(L"%d%%"), cell.nProgressPercent);
    return text;
}

}  // namespace

// An nImage of -1 means no image and an nCheckedState of -1 no check box, so a new cell draws as
// plain text. The colours are read from the system here, and a later LoadColours does not change
// them.
XListCellData::XListCellData()
    : bEnabled(TRUE),
      bBold(FALSE),
      bModified(FALSE),
      nImage(-1),
      bCombo(FALSE),
      psa(NULL),
      bSort(FALSE),
      nComboListHeight(10),
      nInitialComboSel(-1),
      bEdit(FALSE),
      crText(::GetSysColor(COLOR_WINDOWTEXT)),
      crBackground(::GetSysColor(COLOR_WINDOW)),
      bShowProgress(FALSE),
      nProgressPercent(0),
      bShowProgressMessage(TRUE),
      nCheckedState(-1),
      nItemData(0)
{
}

CXListCtrl::CXListCtrl()
    : m_hBoldBase(NULL),
      m_bListModified(FALSE),
      m_bUseEllipsis(TRUE),
      m_nPadding(kTextMargin),
      m_pCombo(NULL),
      m_bUpdatesLocked(FALSE),
      m_pEdit(NULL),
      m_nComboItem(-1),
      m_nComboSubItem(-1),
      m_nEditItem(-1),
      m_nEditSubItem(-1),
      m_bToolTips(FALSE),
      m_nToolId(-1)
{
    LoadColours();
}

CXListCtrl::~CXListCtrl()
{
    // Destroyed here, while this class's handlers still run: the base would
    // destroy it with only CWnd's, and the header member goes before the base.
    if (m_hWnd != NULL && ::IsWindow(m_hWnd) &&
        ::GetWindowThreadProcessId(m_hWnd, NULL) == ::GetCurrentThreadId())
        DestroyWindow();
    // Frees whatever records OnDestroy did not get to.
    for (const CellArray* cells : m_ownedCells)
        delete cells;
    m_ownedCells.clear();
}

void CXListCtrl::LoadColours()
{
    m_cr3DFace = ::GetSysColor(COLOR_3DFACE);
    m_cr3DHighLight = ::GetSysColor(COLOR_3DHIGHLIGHT);
    m_cr3DShadow = ::GetSysColor(COLOR_3DSHADOW);
    m_crActiveCaption = ::GetSysColor(COLOR_ACTIVECAPTION);
    m_crBtnFace = ::GetSysColor(COLOR_BTNFACE);
    m_crBtnShadow = ::GetSysColor(COLOR_BTNSHADOW);
    m_crBtnText = ::GetSysColor(COLOR_BTNTEXT);
    m_crGrayText = ::GetSysColor(COLOR_GRAYTEXT);
    m_crHighLight = ::GetSysColor(COLOR_HIGHLIGHT);
    m_crHighLightText = ::GetSysColor(COLOR_HIGHLIGHTTEXT);
    m_crInactiveCaption = ::GetSysColor(COLOR_INACTIVECAPTION);
    m_crInactiveCaptionText = ::GetSysColor(COLOR_INACTIVECAPTIONTEXT);
    m_crWindow = ::GetSysColor(COLOR_WINDOW);
    m_crWindowText = ::GetSysColor(COLOR_WINDOWTEXT);
}

// --- records -------------------------------------------------------------------

CXListCtrl::CellArray* CXListCtrl::Cells(int nItem) const
{
    if (m_hWnd == NULL || nItem < 0 || nItem >= GetItemCount())
        return NULL;
    // The qualified call reads the native item data, which is where the record's address is kept.
    auto* cells = reinterpret_cast<CellArray*>(CListCtrl::GetItemData(nItem));
    // The address is looked up in the set before it is used, so a zero or foreign value in the
    // item data is never dereferenced.
    if (cells == NULL || m_ownedCells.count(cells) == 0)
        return NULL;
    return cells;
}

XListCellData* CXListCtrl::Cell(int nItem, int nSubItem) const
{
    // One null result covers a missing window, an index out of range and an item without a record,
    // so callers test for nothing else. The pointer is good only while the item exists: do not
    // hold it across a call that may delete rows.
    CellArray* cells = Cells(nItem);
    // A column added after the item has no record for it.
    if (cells == NULL || nSubItem < 0 || nSubItem >= ColumnCount() ||
        nSubItem >= (int)cells->size())
        return NULL;
    return &(*cells)[(size_t)nSubItem];
}

int CXListCtrl::ColumnCount() const
{
    HWND hHeader = GetHeaderWnd();
    return hHeader != NULL ? (int)::SendMessageW(hHeader, HDM_GETITEMCOUNT, 0, 0) : 0;
}

void CXListCtrl::FreeCells(int nItem)
{
    CellArray* cells = Cells(nItem);
    if (cells == NULL)
        return;
    // Cleared before the delete, so the item never refers to freed memory. From here on Cells
    // returns NULL for it.
    CListCtrl::SetItemData(nItem, 0);
    m_ownedCells.erase(cells);
    delete cells;
}

// --- creation and the header ---------------------------------------------------------

void CXListCtrl::SubclassHeader()
{
    // Both PreSubclassWindow and OnCreate may get here; once the header is bound, a further call
    // does nothing.
    if (m_HeaderCtrl.m_hWnd != NULL)
        return;
    HWND hHeader = GetHeaderWnd();
    if (hHeader != NULL)
        m_HeaderCtrl.SubclassWindow(hHeader);
}

void CXListCtrl::PreSubclassWindow()
{
    CListCtrl::PreSubclassWindow();
    // A list made by Create has no header yet: OnCreate takes it.
    SubclassHeader();
}

int CXListCtrl::OnCreate(LPCREATESTRUCTW lpCreateStruct)
{
    // The base call comes first because the header can exist only after the control has handled
    // its own creation.
    int result = CListCtrl::OnCreate(lpCreateStruct);
    if (result != -1)
        SubclassHeader();
    return result;
}

void CXListCtrl::OnDestroy()
{
    // The editors close while the items and their records still exist. The records go before the
    // base call, since FreeCells reads their addresses out of the live control.
    DestroyCombo();
    DestroyEdit();
    const int count = GetItemCount();
    for (int i = 0; i < count; ++i)
        FreeCells(i);
    CListCtrl::OnDestroy();
}

// --- items and cells -----------------------------------------------------------------

int CXListCtrl::InsertItem(int nItem, LPCWSTR lpszItem)
{
    return InsertItemColored(nItem, lpszItem, m_crWindowText, m_crWindow);
}

int CXListCtrl::InsertItemColored(int nItem, LPCWSTR lpszItem, COLORREF crText,
                                  COLORREF crBackground)
{
    // An index equal to the count appends; a larger one is refused.
    if (m_hWnd == NULL || nItem < 0 || nItem > GetItemCount())
        return -1;
    const int columns = ColumnCount();
    // Without a column there would be no first cell to hold the colours, so nothing is inserted.
    if (columns <= 0)
        return -1;
    // The control may choose another place, as a sorted list does, so the index it returns is used
    // from here on.
    const int index = CListCtrl::InsertItem(nItem, lpszItem);
    if (index < 0)
        return -1;
    // One record for each column that exists now. Only the first takes the given colours; the
    // others keep the constructor's.
    auto* cells = new CellArray((size_t)columns);
    (*cells)[0].crText = crText;
    (*cells)[0].crBackground = crBackground;
    // Entered in the set before the item gets the address, because Cells refuses an address it
    // does not find there.
    m_ownedCells.insert(cells);
    CListCtrl::SetItemData(index, (DWORD_PTR)cells);
    return index;
}

BOOL CXListCtrl::SetItemText(int nItem, int nSubItem, LPCWSTR lpszText, COLORREF crText,
                             COLORREF crBackground)
{
    XListCellData* cell = Cell(nItem, nSubItem);
    if (cell == NULL)
        return FALSE;
    // A null text keeps the present text and changes the colours alone. If the text cannot be set,
    // the colours stay as they were too.
    if (lpszText != NULL && !CListCtrl::SetItemText(nItem, nSubItem, lpszText))
        return FALSE;
    cell->crText = crText == kDefaultColour ? m_crWindowText : crText;
    cell->crBackground = crBackground == kDefaultColour ? m_crWindow : crBackground;
    RedrawCell(nItem, nSubItem);
    return TRUE;
}

BOOL CXListCtrl::SetItemTextOnly(int nItem, int nSubItem, LPCWSTR lpszText)
{
    if (Cell(nItem, nSubItem) == NULL || !CListCtrl::SetItemText(nItem, nSubItem, lpszText))
        return FALSE;
    RedrawCell(nItem, nSubItem);
    return TRUE;
}

BOOL CXListCtrl::SetCheckbox(int nItem, int nSubItem, int nCheckedState)
{
    XListCellData* cell = Cell(nItem, nSubItem);
    // The state is -1 for no box, 0 for an empty one and 1 for a ticked one. Unlike a click, a
    // change made here does not set bModified.
    if (cell == NULL || nCheckedState < -1 || nCheckedState > 1)
        return FALSE;
    cell->nCheckedState = nCheckedState;
    RedrawCell(nItem, nSubItem);
    // Comes after the record is changed, because the header's state is worked out by counting the
    // records.
    UpdateHeaderCheckbox(nSubItem);
    return TRUE;
}

int CXListCtrl::GetCheckbox(int nItem, int nSubItem) const
{
    const XListCellData* cell = Cell(nItem, nSubItem);
    return cell != NULL ? cell->nCheckedState : -1;
}

int CXListCtrl::CountCheckedItems(int nSubItem) const
{
    int checked = 0;
    const int count = GetItemCount();
    for (int i = 0; i < count; ++i)
        checked += GetCheckbox(i, nSubItem) == 1 ? 1 : 0;
    return checked;
}

void CXListCtrl::UpdateHeaderCheckbox(int nSubItem)
{
    const int state = GetHeaderCheckedState(nSubItem);
    // Leaves out both -1, for a column that does not exist, and 0, for a header without a box, so
    // a box never appears where there was none.
    if (state <= CXHeaderCtrl::kNoCheckbox)
        return;
    const int count = GetItemCount();
    // A row with no box in this column counts as not checked, and so does an empty list. Of 5
    // rows, 4 ticked leave the header unchecked and 5 check it.
    const bool all = count > 0 && CountCheckedItems(nSubItem) == count;
    SetHeaderCheckedState(nSubItem, all ? CXHeaderCtrl::kChecked : CXHeaderCtrl::kUnchecked);
}

BOOL CXListCtrl::EnableItem(int nItem, BOOL bEnable)
{
    XListCellData* cell = Cell(nItem, 0);
    if (cell == NULL)
        return FALSE;
    // The first cell's flag stands for the whole row, and GetEnabled reads it from there. That is
    // why the full row is invalidated and not one cell.
    cell->bEnabled = bEnable ? TRUE : FALSE;
    CRect row;
    if (GetItemRect(nItem, &row, LVIR_BOUNDS))
        InvalidateRect(&row);
    UpdateWindow();
    return TRUE;
}

BOOL CXListCtrl::GetEnabled(int nItem) const
{
    const XListCellData* cell = Cell(nItem, 0);
    // A row without a record reads as disabled. Callers that need to tell the two apart test Cells
    // as well.
    return cell != NULL && cell->bEnabled;
}

BOOL CXListCtrl::SetProgress(int nItem, int nSubItem, BOOL bShowProgressText,
                             LPCWSTR lpszProgressText)
{
    XListCellData* cell = Cell(nItem, nSubItem);
    if (cell == NULL)
        return FALSE;
    // DrawCell looks at this flag before the check box, so a box in the same cell is hidden until
    // DeleteProgress clears the flag.
    cell->bShowProgress = TRUE;
    cell->nProgressPercent = 0;
    cell->bShowProgressMessage = bShowProgressText ? TRUE : FALSE;
    cell->strProgressMessage = lpszProgressText != NULL ? lpszProgressText : L"";
    RedrawCell(nItem, nSubItem);
    return TRUE;
}

BOOL CXListCtrl::UpdateProgress(int nItem, int nSubItem, int nPercent)
{
    XListCellData* cell = Cell(nItem, nSubItem);
    if (cell == NULL)
        return FALSE;
    // DrawProgressCell scales the bar by this number, so it has to stay within 0 to 100: 130 is
    // stored as 100 and -5 as 0.
    cell->nProgressPercent = nPercent < 0 ? 0 : nPercent > 100 ? 100 : nPercent;
    RedrawCell(nItem, nSubItem);
    return TRUE;
}

BOOL CXListCtrl::DeleteProgress(int nItem, int nSubItem)
{
    XListCellData* cell = Cell(nItem, nSubItem);
    if (cell == NULL)
        return FALSE;
    cell->bShowProgress = FALSE;
    cell->nProgressPercent = 0;
    RedrawCell(nItem, nSubItem);
    return TRUE;
}

BOOL CXListCtrl::SetBold(int nItem, int nSubItem, BOOL bBold)
{
    XListCellData* cell = Cell(nItem, nSubItem);
    if (cell == NULL)
        return FALSE;
    cell->bBold = bBold ? TRUE : FALSE;
    RedrawCell(nItem, nSubItem);
    return TRUE;
}

BOOL CXListCtrl::SetItemImage(int nItem, int nSubItem, int nImage)
{
    XListCellData* cell = Cell(nItem, nSubItem);
    if (cell == NULL)
        return FALSE;
    // The index is not checked against the image list here. DrawImageAndText leaves the image out
    // when the list has none by that number.
    cell->nImage = nImage;
    RedrawCell(nItem, nSubItem);
    return TRUE;
}

BOOL CXListCtrl::SetItemToolTipText(int nItem, int nSubItem, LPCWSTR lpszToolTipText)
{
    XListCellData* cell = Cell(nItem, nSubItem);
    if (cell == NULL)
        return FALSE;
    cell->strToolTip = lpszToolTipText != NULL ? lpszToolTipText : L"";
    return TRUE;
}

BOOL CXListCtrl::SetComboBox(int nItem, int nSubItem, BOOL bEnableCombo, CStringArray* psa,
                             int nComboListHeight, int nInitialComboSel, BOOL bSort)
{
    XListCellData* cell = Cell(nItem, nSubItem);
    // An array is required only for switching the combo on; switching it off may pass NULL.
    if (cell == NULL || (bEnableCombo && psa == NULL))
        return FALSE;
    cell->bCombo = bEnableCombo ? TRUE : FALSE;
    // Only the pointer is stored, not the strings, so the array has to stay alive as long as this
    // cell may open its combo.
    cell->psa = psa;
    cell->nComboListHeight = nComboListHeight;
    cell->nInitialComboSel = nInitialComboSel;
    cell->bSort = bSort ? TRUE : FALSE;
    return TRUE;
}

BOOL CXListCtrl::SetEdit(int nItem, int nSubItem)
{
    XListCellData* cell = Cell(nItem, nSubItem);
    if (cell == NULL)
        return FALSE;
    // If the cell has a combo as well, OnLButtonDown opens the combo and not the edit.
    cell->bEdit = TRUE;
    return TRUE;
}

BOOL CXListCtrl::GetModified(int nItem, int nSubItem) const
{
    const XListCellData* cell = Cell(nItem, nSubItem);
    return cell != NULL && cell->bModified;
}

// --- header ----------------------------------------------------------------------

int CXListCtrl::GetHeaderCheckedState(int nSubItem) const
{
    HWND hHeader = GetHeaderWnd();
    if (hHeader == NULL || nSubItem < 0 || nSubItem >= ColumnCount())
        return -1;
    HDITEMW hdi = {};
    hdi.mask = HDI_IMAGE;
    if (!::SendMessageW(hHeader, HDM_GETITEMW, (WPARAM)nSubItem, (LPARAM)&hdi))
        return -1;
    return hdi.iImage;
}

BOOL CXListCtrl::SetHeaderCheckedState(int nSubItem, int nCheckedState)
{
    HWND hHeader = GetHeaderWnd();
    // State 0 is accepted too and takes the box away from the header.
    if (hHeader == NULL || nSubItem < 0 || nSubItem >= ColumnCount() || nCheckedState < 0 ||
        nCheckedState > CXHeaderCtrl::kChecked)
        return FALSE;
    HDITEMW hdi = {};
    hdi.mask = HDI_IMAGE;
    hdi.iImage = nCheckedState;
    if (!::SendMessageW(hHeader, HDM_SETITEMW, (WPARAM)nSubItem, (LPARAM)&hdi))
        return FALSE;
    ::InvalidateRect(hHeader, NULL, FALSE);
    ::UpdateWindow(hHeader);
    return TRUE;
}

void CXListCtrl::SetColumnWidthPadded(int nCol, int nWidth)
{
    // The header draws its contents inside a margin on each side, so a width of 100 with a spacing
    // of 6 becomes 112.
    SetColumnWidth(nCol, nWidth + 2 * m_HeaderCtrl.GetSpacing());
}

void CXListCtrl::OnColumnClick(int nSubItem)
{
    const int state = GetHeaderCheckedState(nSubItem);
    if (state <= CXHeaderCtrl::kNoCheckbox)
        return;
    const int newState =
        state == CXHeaderCtrl::kChecked ? CXHeaderCtrl::kUnchecked : CXHeaderCtrl::kChecked;
    // Set directly and not worked out from the rows, so the header can turn checked although a
    // disabled row below keeps its empty box.
    SetHeaderCheckedState(nSubItem, newState);
    const int checked = newState == CXHeaderCtrl::kChecked ? 1 : 0;
    const int count = GetItemCount();
    for (int i = 0; i < count; ++i)
    {
        // Rows without a box here are passed over, so the click does not give them one.
        XListCellData* cell = Cell(i, nSubItem);
        // A disabled row is not the user's to change, here no more than by a click.
        if (cell == NULL || cell->nCheckedState < 0 || !GetEnabled(i))
            continue;
        cell->nCheckedState = checked;
        cell->bModified = TRUE;
        RedrawCell(i, nSubItem);
    }
    m_bListModified = TRUE;
}

// --- geometry ----------------------------------------------------------------------

BOOL CXListCtrl::GetCellRect(int nItem, int nSubItem, CRect& rect) const
{
    if (Cell(nItem, nSubItem) == NULL)
        return FALSE;
    if (!GetSubItemRect(nItem, nSubItem, LVIR_BOUNDS, rect))
        return FALSE;
    if (nSubItem == 0)
    {
        // The first column's bounds are the whole row: cut back to the column.
        RECT column;
        if (::SendMessageW(GetHeaderWnd(), HDM_GETITEMRECT, 0, (LPARAM)&column))
        {
            // The header's positions do not include horizontal scrolling, but the row's left edge
            // does. Scrolled by 30 the row starts at -30, so a column from 0 to 80 becomes -30 to
            // 50. Taking the column's own left edge also keeps this right when the user has
            // dragged it to another place.
            const int origin = rect.left;
            rect.left = origin + column.left;
            rect.right = origin + column.right;
        }
    }
    return TRUE;
}

void CXListCtrl::RedrawCell(int nItem, int nSubItem)
{
    CRect rect;
    if (!GetCellRect(nItem, nSubItem, rect))
        return;
    rect.InflateRect(2, 2);
    InvalidateRect(&rect);
    // Paints at once, without waiting for the message loop, so progress is seen while the caller
    // keeps the thread busy.
    UpdateWindow();
}

UINT CXListCtrl::ColumnAlignment(int nSubItem) const
{
    HDITEMW hdi = {};
    hdi.mask = HDI_FORMAT;
    if (!::SendMessageW(GetHeaderWnd(), HDM_GETITEMW, (WPARAM)nSubItem, (LPARAM)&hdi))
        return DT_LEFT;
    switch (hdi.fmt & HDF_JUSTIFYMASK)
    {
    case HDF_CENTER:
        return DT_CENTER;
    case HDF_RIGHT:
        return DT_RIGHT;
    default:
        return DT_LEFT;
    }
}

int CXListCtrl::FindEnabledItem(int nFrom, int nStep) const
{
    const int count = GetItemCount();
    // The starting row itself is not tested: from row 5 with a step of -1 the search tries 4, 3
    // and so on down to 0. The step must not be zero.
    for (int i = nFrom + nStep; i >= 0 && i < count; i += nStep)
        if (GetEnabled(i))
            return i;
    return -1;
}

// --- drawing -------------------------------------------------------------------------

CFont* CXListCtrl::BoldFont(CDC* pDC)
{
    HFONT hBase = (HFONT)::GetCurrentObject(pDC->GetSafeHdc(), OBJ_FONT);
    // The bold font is kept together with the handle of the font it was derived from, and made
    // again only when the DC carries a different one.
    if (m_font.GetSafeHandle() != NULL && hBase == m_hBoldBase)
        return &m_font;
    LOGFONTW lf = {};
    // On NULL the callers draw with the DC's present font, so the text still appears, only not
    // bold.
    if (hBase == NULL || ::GetObjectW(hBase, sizeof(lf), &lf) == 0)
        return NULL;
    lf.lfWeight = FW_BOLD;
    m_font.DeleteObject();
    if (!m_font.CreateFontIndirect(&lf))
        return NULL;
    m_hBoldBase = hBase;
    return &m_font;
}

void CXListCtrl::OnCustomDraw(NMLVCUSTOMDRAW* pCD, LRESULT* pResult)
{
    switch (pCD->nmcd.dwDrawStage)
    {
    // The control reports a later stage only when asked. The same answer asks for the items at the
    // first stage and for their cells at the second, so both stages must give it.
    case CDDS_PREPAINT:
    case CDDS_ITEMPREPAINT:
        *pResult = CDRF_NOTIFYSUBITEMDRAW;
        return;
    case CDDS_ITEMPREPAINT | CDDS_SUBITEM:
    {
        const int item = (int)pCD->nmcd.dwItemSpec;
        const int subItem = pCD->iSubItem;
        // A cell without a record, such as one in a column added later, is left to the control's
        // own drawing.
        if (Cell(item, subItem) == NULL)
        {
            *pResult = CDRF_DODEFAULT;
            return;
        }
        // The whole cell is drawn here, so the control is told to skip its own drawing, which
        // would cover this one.
        DrawCell(CDC::FromHandle(pCD->nmcd.hdc), item, subItem);
        *pResult = CDRF_SKIPDEFAULT;
        return;
    }
    default:
        *pResult = CDRF_DODEFAULT;
        return;
    }
}

void CXListCtrl::DrawCell(CDC* pDC, int nItem, int nSubItem)
{
    const XListCellData* cell = Cell(nItem, nSubItem);
    CRect rect;
    if (cell == NULL || !GetCellRect(nItem, nSubItem, rect))
        return;
    const BOOL enabled = GetEnabled(nItem);

    COLORREF crText = enabled ? cell->crText : m_crGrayText;
    COLORREF crBk = cell->crBackground;
    const bool selected = (GetItemState(nItem, LVIS_SELECTED) & LVIS_SELECTED) != 0;
    const bool fullRow = (GetExtendedStyle() & LVS_EX_FULLROWSELECT) != 0;
    // Without full-row selection only the first column shows it. With the focus, the highlight
    // colours replace the cell's own, even the grey of a disabled row. Without the focus, the row
    // gets the button face if LVS_SHOWSELALWAYS is set and otherwise looks unselected.
    if (selected && (fullRow || nSubItem == 0))
    {
        if (::GetFocus() == m_hWnd)
        {
            crText = m_crHighLightText;
            crBk = m_crHighLight;
        }
        else if (GetStyle() & LVS_SHOWSELALWAYS)
        {
            crText = m_crWindowText;
            crBk = m_crBtnFace;
        }
    }

    // The helpers below change the font, colours and text mode. Restoring hands the DC back to the
    // control as it was and also takes the bold font out of it.
    const int saved = pDC->SaveDC();
    const CString text = GetItemText(nItem, nSubItem);
    if (cell->bShowProgress)
        DrawProgressCell(pDC, rect, *cell);
    else if (cell->nCheckedState >= 0)
        DrawCheckboxCell(pDC, rect, *cell, text, crText, crBk, enabled);
    else
        DrawImageAndText(pDC, rect, nSubItem, *cell, text, crText, crBk);
    pDC->RestoreDC(saved);
}

void CXListCtrl::DrawCheckboxCell(CDC* pDC, const CRect& rect, const XListCellData& cell,
                                  const CString& text, COLORREF crText, COLORREF crBk,
                                  BOOL bEnabled)
{
    pDC->FillSolidRect(&rect, crBk);
    // The box is a square one pixel smaller than the row's height, 17 by 17 in an 18-pixel row,
    // set 9 pixels in from the left.
    const int side = rect.Height() - 1;
    CRect box(rect.left + 9, rect.top, rect.left + 9 + side, rect.top + side);
    // A box with no text beside it is centred. In a cell starting at 100 and 57 wide, a 17-pixel
    // box moves to 100 + (57 - 17) / 2 = 120.
    if (text.IsEmpty())
        box.OffsetRect(rect.left + (rect.Width() - side) / 2 - box.left, 0);
    DrawXListCheckbox(pDC, box, cell.nCheckedState == 1, bEnabled ? kXListTick : m_crGrayText);
    if (text.IsEmpty())
        return;
    CRect textRect(box.right + 4, rect.top, rect.right, rect.bottom);
    if (textRect.IsRectEmpty())
        return;
    if (cell.bBold)
        if (CFont* bold = BoldFont(pDC))
            pDC->SelectObject(bold);
    pDC->SetBkMode(TRANSPARENT);
    pDC->SetTextColor(crText);
    pDC->DrawText(text, &textRect,
                  DT_LEFT | DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX |
                      (m_bUseEllipsis ? DT_END_ELLIPSIS : 0));
}

void CXListCtrl::DrawProgressCell(CDC* pDC, const CRect& rect, const XListCellData& cell)
{
    CRect frame(rect.left + 1, rect.top, rect.right, rect.bottom - 1);
    pDC->FillSolidRect(&frame, kProgressFill);
    pDC->Draw3dRect(&frame, RGB(0, 0, 0), m_crBtnShadow);
    // At zero percent the frame stays empty and no text is drawn, even when text is switched on.
    if (cell.nProgressPercent <= 0)
        return;
    CRect inner = frame;
    inner.DeflateRect(1, 1);
    if (inner.IsRectEmpty())
        return;
    CRect bar = inner;
    // Multiplying before dividing keeps the fraction until the end: an inner width of 150 at 33
    // percent gives 4950 / 100, a bar of 49 pixels. At 100 percent the bar fills the frame.
    bar.right = inner.left + inner.Width() * cell.nProgressPercent / 100;
    pDC->FillSolidRect(&bar, m_crHighLight);
    if (!cell.bShowProgressMessage)
        return;

    const CString text = ProgressText(cell);
    const UINT format = DT_CENTER | DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX;
    pDC->SetBkMode(TRANSPARENT);
    CRect rest = inner;
    rest.left = bar.right;
    // The text is drawn twice at the same place, once clipped to the bar and once to the rest, so
    // a letter that crosses the bar's edge changes colour exactly there. The entries refer to bar
    // and rest, which must therefore outlive the loop.
    const struct
    {
        const CRect& clip;
        COLORREF colour;
    } parts[2] = {{bar, m_crHighLightText}, {rest, cell.crText}};
    for (const auto& part : parts)
    {
        if (part.clip.IsRectEmpty())
            continue;
        // Intersecting can only shrink the clip region, so it has to be restored or the second
        // part would have nothing left to draw in.
        const int saved = pDC->SaveDC();
        pDC->IntersectClipRect(&part.clip);
        pDC->SetTextColor(part.colour);
        CRect textRect = inner;
        pDC->DrawText(text, &textRect, format);
        pDC->RestoreDC(saved);
    }
}

void CXListCtrl::DrawImageAndText(CDC* pDC, CRect rect, int nSubItem, const XListCellData& cell,
                                  const CString& text, COLORREF crText, COLORREF crBk)
{
    pDC->FillSolidRect(&rect, crBk);
    if (cell.nImage >= 0)
    {
        HIMAGELIST hList = (HIMAGELIST)SendMessage(LVM_GETIMAGELIST, LVSIL_SMALL);
        IMAGEINFO info = {};
        if (hList != NULL && ::ImageList_GetImageInfo(hList, cell.nImage, &info))
        {
            const int width = info.rcImage.right - info.rcImage.left;
            const int height = info.rcImage.bottom - info.rcImage.top;
            const int x = rect.left + m_nPadding;
            const int y = rect.top + (rect.Height() - height) / 2;
            // Cuts the image at the cell's right edge: with 10 pixels left for a 16-pixel image 10
            // are drawn, and with none the image is skipped.
            const int shown = rect.right - x < width ? rect.right - x : width;
            if (shown > 0)
            {
                const int saved = pDC->SaveDC();
                pDC->IntersectClipRect(&rect);
                ::ImageList_DrawEx(hList, cell.nImage, pDC->GetSafeHdc(), x, y, shown, height,
                                   CLR_NONE, CLR_NONE, ILD_TRANSPARENT);
                pDC->RestoreDC(saved);
            }
            // Moves on by the full width even when the image was cut. The left edge then lies past
            // the right one, and the text is dropped by the empty test below.
            rect.left = x + width;
        }
    }
    if (text.IsEmpty())
        return;
    CRect textRect = rect;
    // Applied after the image as well, so one padding separates the image from the text.
    textRect.DeflateRect(m_nPadding, 0);
    if (textRect.IsRectEmpty())
        return;
    if (cell.bBold)
        if (CFont* bold = BoldFont(pDC))
            pDC->SelectObject(bold);
    pDC->SetBkMode(TRANSPARENT);
    pDC->SetTextColor(crText);
    pDC->DrawText(text, &textRect,
                  ColumnAlignment(nSubItem) | DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX |
                      (m_bUseEllipsis ? DT_END_ELLIPSIS : 0));
}

int CXListCtrl::HeaderBottom() const
{
    HWND hHeader = GetHeaderWnd();
    // Without a visible header the rows may begin at the top of the client area, hence 0.
    if (hHeader == NULL || !::IsWindowVisible(hHeader))
        return 0;
    CRect header;
    ::GetWindowRect(hHeader, &header);
    ScreenToClient(&header);
    return header.bottom;
}

BOOL CXListCtrl::OnEraseBkgnd(CDC* pDC)
{
    const int count = GetItemCount();
    // With no rows to spare from erasing, the base class clears the whole area.
    if (count == 0)
        return CListCtrl::OnEraseBkgnd(pDC);
    CRect clip;
    pDC->GetClipBox(&clip);
    const int top = GetTopIndex();
    // The page count holds only fully visible rows, so adding it reaches the partly visible one
    // after them: from row 10 with 5 to a page, rows 10 to 14 are whole and 15 is cut. The index
    // is then held to the last item.
    int last = top + GetCountPerPage();
    if (last >= count)
        last = count - 1;
    CRect first;
    CRect lastRow;
    if (!GetItemRect(top, &first, LVIR_BOUNDS) || !GetItemRect(last, &lastRow, LVIR_BOUNDS))
        return CListCtrl::OnEraseBkgnd(pDC);
    // Only around the rows, which draw every pixel of their own, and never
    // over the header.
    if (clip.top < HeaderBottom())
        clip.top = HeaderBottom();
    if (first.top > clip.top)
        pDC->FillSolidRect(clip.left, clip.top, clip.Width(), first.top - clip.top, m_crWindow);
    if (lastRow.bottom < clip.bottom)
        pDC->FillSolidRect(clip.left, lastRow.bottom, clip.Width(), clip.bottom - lastRow.bottom,
                           m_crWindow);
    // This strip is only as tall as the rows, because the two fills above and below them already
    // run the full width.
    if (first.right < clip.right)
        pDC->FillSolidRect(first.right, first.top, clip.right - first.right,
                           lastRow.bottom - first.top, m_crWindow);
    return TRUE;
}

void CXListCtrl::OnPaint()
{
    CListCtrl::OnPaint();
    if (GetItemCount() != 0)
        return;
    CRect rect;
    GetClientRect(&rect);
    rect.top = HeaderBottom() + 10;
    if (rect.IsRectEmpty())
        return;
    // A client DC, because the base class has already finished the paint cycle and a new paint DC
    // would have an empty clip region.
    CClientDC dc(this);
    dc.FillSolidRect(&rect, m_crWindow);
    const int saved = dc.SaveDC();
    dc.SetTextColor(m_crWindowText);
    dc.SetBkMode(TRANSPARENT);
    dc.SelectStockObject(ANSI_VAR_FONT);
    dc.DrawText(LW(L"There are no items to show in this view."), -1, &rect,
                DT_CENTER | DT_WORDBREAK | DT_NOPREFIX | DT_NOCLIP);
    dc.RestoreDC(saved);
}

// --- input -------------------------------------------------------------------------

void CXListCtrl::OnLButtonDown(UINT, CPoint point)
{
    LVHITTESTINFO hit = {};
    hit.pt = point;
    SubItemHitTest(&hit);
    const int item = hit.iItem;
    const int subItem = hit.iSubItem;
    XListCellData* cell = Cell(item, subItem);
    if (item < 0 || cell == NULL)
    {
        // A click outside the cells closes an open combo through the timer, after this message is
        // done.
        if (m_pCombo != NULL)
            SetTimer(kCloseComboTimer, kEditorDelayMs);
        Default();
        return;
    }
    if (!GetEnabled(item))
        return;  // neither selected nor toggled

    if (cell->nCheckedState >= 0)
    {
        cell->bModified = TRUE;
        cell->nCheckedState = cell->nCheckedState == 1 ? 0 : 1;
        m_bListModified = TRUE;
        RedrawCell(item, subItem);
        // The parent is told after the record has changed, so it can read the new state. Its
        // handler may delete rows, so the record pointer is not used again below and the header is
        // updated by column index.
        HWND hParent = ::GetParent(m_hWnd);
        if (hParent != NULL)
            ::SendMessageW(hParent, WM_XLISTCTRL_CHECKBOX_CLICKED, (WPARAM)item, (LPARAM)subItem);
        UpdateHeaderCheckbox(subItem);
        // The parent may have emptied the list meanwhile.
        if (::IsWindow(m_hWnd))
            Default();
        return;
    }
    // Copied now because the native handling sends notifications, and a handler may delete the row
    // and with it the record. The window and the cell are looked up again afterwards for the same
    // reason.
    const BOOL combo = cell->bCombo;
    const BOOL edit = cell->bEdit;
    Default();
    if (!::IsWindow(m_hWnd) || Cell(item, subItem) == NULL)
        return;
    if (combo)
        OpenComboEditor(item, subItem);
    else if (edit)
        OpenEditEditor(item, subItem);
}

void CXListCtrl::OnLButtonDblClk(UINT nFlags, CPoint point)
{
    // Else a box clicked twice in quick succession would toggle once, and a
    // double click would select a disabled row.
    OnLButtonDown(nFlags, point);
}

void CXListCtrl::OnRButtonDown(UINT, CPoint point)
{
    LVHITTESTINFO hit = {};
    hit.pt = point;
    SubItemHitTest(&hit);
    // A disabled row is not passed to the control, which would select it. A row without a record
    // also reads as disabled, so Cells is tested to let that one through.
    if (hit.iItem >= 0 && Cells(hit.iItem) != NULL && !GetEnabled(hit.iItem))
        return;
    Default();
}

void CXListCtrl::OnKeyDown(UINT nChar, UINT, UINT)
{
    // The native control moves the selection first. When it lands on a disabled row, the rest of
    // this method moves it on, using the row selected before as a way back.
    const int before = GetNextItem(-1, LVNI_SELECTED);
    Default();
    const int now = GetNextItem(-1, LVNI_SELECTED);
    if (now < 0 || Cells(now) == NULL || GetEnabled(now))
        return;

    int target;
    switch (nChar)
    {
    // Upward keys go on searching upward, then turn round. If Up lands on disabled row 4, rows 3
    // to 0 are tried first, then 5 and below.
    case VK_UP:
    case VK_PRIOR:
        target = FindEnabledItem(now, -1);
        if (target < 0)
            target = FindEnabledItem(now, 1);
        break;
    case VK_DOWN:
    case VK_NEXT:
        target = FindEnabledItem(now, 1);
        if (target < 0)
            target = FindEnabledItem(now, -1);
        break;
    default:
        // Keys without a clear direction, such as Home or a typed letter, return to the row
        // selected before, if it is enabled.
        target = before >= 0 && GetEnabled(before) ? before : -1;
        break;
    }
    // With no enabled row to go to, the disabled one does not keep the selection.
    SetItemState(now, 0, LVIS_SELECTED | LVIS_FOCUSED);
    if (target < 0)
        return;
    SetItemState(target, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    // The mark is the anchor for extending the selection with Shift, so it has to follow the row
    // just chosen.
    SetSelectionMark(target);
    EnsureVisible(target, FALSE);
}

// --- tooltips ----------------------------------------------------------------------

BOOL CXListCtrl::EnableToolTips(BOOL bEnable)
{
    const BOOL previous = m_bToolTips;
    m_bToolTips = bEnable ? TRUE : FALSE;
    // The tooltip window is made when tips are first enabled and then kept; disabling only
    // deactivates it.
    if (m_bToolTips && m_toolTip.m_hWnd == NULL && m_hWnd != NULL)
    {
        // Setting a maximum width is what lets a long tip wrap over several lines.
        if (m_toolTip.Create(this, TTS_ALWAYSTIP | TTS_NOPREFIX))
            m_toolTip.SetMaxTipWidth(400);
    }
    if (m_toolTip.m_hWnd != NULL)
        m_toolTip.Activate(m_bToolTips);
    return previous;
}

INT_PTR CXListCtrl::OnToolHitTest(CPoint point, TOOLINFOW* pTI) const
{
    LVHITTESTINFO hit = {};
    hit.pt = point;
    if (::SendMessageW(m_hWnd, LVM_SUBITEMHITTEST, 0, (LPARAM)&hit) < 0 ||
        Cell(hit.iItem, hit.iSubItem) == NULL)
        return -1;
    // Packs row and column into one number: row 2, column 3 gives 2 * 1000 + 3 + 1 = 2004. The
    // added 1 keeps the first cell from getting 0, which OnNotify takes as no tool. The packing
    // holds for column indexes up to 999.
    const INT_PTR id = (INT_PTR)hit.iItem * 1000 + hit.iSubItem + 1;
    if (pTI != NULL)
    {
        pTI->hwnd = m_hWnd;
        pTI->uId = (UINT_PTR)id;
        pTI->lpszText = LPSTR_TEXTCALLBACKW;
        ::GetClientRect(m_hWnd, &pTI->rect);
    }
    return id;
}

CString CXListCtrl::GetToolTipText(int nItem, int nSubItem) const
{
    const XListCellData* cell = Cell(nItem, nSubItem);
    return cell != NULL ? cell->strToolTip : CString();
}

void CXListCtrl::OnMouseMove(UINT nFlags, CPoint point)
{
    if (m_bToolTips && m_toolTip.m_hWnd != NULL)
    {
        TOOLINFOW ti = {};
        const INT_PTR id = OnToolHitTest(point, &ti);
        // Only one tool is registered at a time, for the cell under the mouse. Exchanging it when
        // the cell changes ends the old tip and makes the control ask for the new text.
        if (id != m_nToolId)
        {
            if (m_nToolId > 0)
                m_toolTip.DelTool(this, (UINT_PTR)m_nToolId);
            m_nToolId = id;
            if (id > 0)
                m_toolTip.AddTool(this, LPSTR_TEXTCALLBACKW, &ti.rect, (UINT_PTR)id);
        }
        // The tooltip learns of mouse movement only from the messages relayed to it.
        MSG msg = {m_hWnd, WM_MOUSEMOVE, (WPARAM)nFlags, MAKELPARAM(point.x, point.y), 0, {0, 0}};
        m_toolTip.RelayEvent(&msg);
    }
    CListCtrl::OnMouseMove(nFlags, point);
}

BOOL CXListCtrl::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult)
{
    NMHDR* pNm = (NMHDR*)lParam;
    if (pNm == NULL || (pNm->code != TTN_NEEDTEXTW && pNm->code != TTN_NEEDTEXTA))
        return CListCtrl::OnNotify(wParam, lParam, pResult);
    // The tool's id is the cell's, as OnToolHitTest gave it.
    const UINT_PTR id = pNm->idFrom;
    // An id equal to the window handle belongs to a tool for the window as a whole and not to a
    // cell.
    if (id == 0 || id == (UINT_PTR)m_hWnd)
        return FALSE;
    // Undoes the packing: 2004 gives 2003 / 1000 = row 2 and the remainder 3 as the column.
    const CString text = GetToolTipText((int)((id - 1) / 1000), (int)((id - 1) % 1000));
    if (pNm->code == TTN_NEEDTEXTW)
    {
        NMTTDISPINFOW* pInfo = (NMTTDISPINFOW*)lParam;
        // The structure's own buffer holds 80 characters, so a tip is cut after 79.
        lstrcpynW(pInfo->szText, text.GetString(), 80);
        pInfo->lpszText = pInfo->szText;
    }
    else
    {
        NMTTDISPINFOA* pInfo = (NMTTDISPINFOA*)lParam;
        // Emptied first in case the conversion fails. The last byte is set afterwards because a
        // conversion that runs out of room leaves the buffer without a terminator.
        pInfo->szText[0] = '\0';
        ::WideCharToMultiByte(CP_ACP, 0, text.GetString(), -1, pInfo->szText, 80, NULL, NULL);
        pInfo->szText[79] = '\0';
        pInfo->lpszText = pInfo->szText;
    }
    *pResult = 0;
    return TRUE;
}

// --- messages ----------------------------------------------------------------------

BOOL CXListCtrl::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult)
{
    // The list answers its own notifications here. Returning TRUE ends the handling, and anything
    // not listed goes on to the base class.
    if (message == WM_NOTIFY && lParam != 0)
    {
        NMHDR* pNm = (NMHDR*)lParam;
        switch (pNm->code)
        {
        case NM_CUSTOMDRAW:
            OnCustomDraw((NMLVCUSTOMDRAW*)lParam, pResult);
            return TRUE;
        case LVN_COLUMNCLICK:
            OnColumnClick(((NMLISTVIEW*)lParam)->iSubItem);
            *pResult = 0;
            return TRUE;
        case NM_CLICK:
            *pResult = 0;
            return TRUE;
        default:
            break;
        }
    }
    return CListCtrl::OnChildNotify(message, wParam, lParam, pResult);
}

void CXListCtrl::OnTimer(UINT_PTR nIDEvent)
{
    switch (nIDEvent)
    {
    // Each of these timers fires once: it is killed before its work starts, so it cannot fire
    // again if that work runs a message loop. This one releases the lock set with
    // LockWindowUpdate, which can hold just one window at a time.
    case kUnlockTimer:
        KillTimer(nIDEvent);
        ::LockWindowUpdate(NULL);
        return;
    case kCloseComboTimer:
        KillTimer(nIDEvent);
        DestroyCombo();
        return;
    // An accepted choice is stored before the combo is destroyed. A cancelled one takes
    // kCloseComboTimer, which skips the storing.
    case kStoreCloseTimer:
        KillTimer(nIDEvent);
        StoreComboChoice();
        DestroyCombo();
        return;
    case kStoreComboTimer:
        KillTimer(nIDEvent);
        StoreComboChoice();
        return;
    default:
        CListCtrl::OnTimer(nIDEvent);
        return;
    }
}

LRESULT CXListCtrl::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    // The test against zero keeps WM_NULL from being taken for an editor message if that
    // identifier is ever zero. The combo is still inside its own handler when it sends this, so
    // the work is left to a timer and the handler can return first.
    if (message == WM_XCOMBOLIST_COMPLETE && message != 0)
    {
        SetTimer(kStoreCloseTimer, kEditorDelayMs);
        return 0;
    }
    if (message == WM_XCOMBOLIST_VK_ESCAPE && message != 0)
    {
        SetTimer(kCloseComboTimer, kEditorDelayMs);
        return 0;
    }
    // Unlike the combo's reports, those of the edit are acted on at once, while the editor waits
    // in its SendMessage.
    if (message == WM_XEDIT_KILL_FOCUS && message != 0)
    {
        CommitEdit();
        return 0;
    }
    if (message == WM_XEDIT_VK_ESCAPE && message != 0)
    {
        CancelEdit();
        return 0;
    }
    switch (message)
    {
    case WM_SYSCOLORCHANGE:
        LoadColours();
        // Only top-level windows hear of it from the system.
        if (m_HeaderCtrl.m_hWnd != NULL)
            m_HeaderCtrl.SendMessage(WM_SYSCOLORCHANGE, wParam, lParam);
        break;
    case WM_SETFONT:
        // The bold font is recognised by a handle value, which the system may give to a new font
        // once the old one is deleted. Dropping it at each font change keeps a stale one from
        // being matched.
        m_font.DeleteObject();
        m_hBoldBase = NULL;
        break;
    // Pressing a scroll bar does not take the focus from the editor, which would otherwise stay
    // open while the rows move beneath it.
    case WM_NCLBUTTONDOWN:
        if (m_pEdit != NULL)
            CommitEdit();
        break;
    // The record goes before the control removes the item, since afterwards the same index names
    // the next row. Catching the message covers a deletion however it was requested.
    case LVM_DELETEITEM:
        FreeCells((int)wParam);
        break;
    case LVM_DELETEALLITEMS:
    {
        // All records are freed while their items can still be read; after the base call there
        // would be no item data left to find them by.
        const int count = GetItemCount();
        for (int i = 0; i < count; ++i)
            FreeCells(i);
        break;
    }
    default:
        break;
    }
    return CListCtrl::WindowProc(message, wParam, lParam);
}
