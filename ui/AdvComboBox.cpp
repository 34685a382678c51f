#include "ui/AdvComboBox.h"

#include <vsstyle.h>

#include <algorithm>

#include "core/Literal.h"
#include "framework/WinApp.h"
#include "ui/AdvComboEdit.h"
#include "ui/DropWnd.h"
#include "ui/VisualStylesHelper.h"

namespace {

CPoint PointFromLParam(LPARAM lParam)
{
    return CPoint((int)(short)LOWORD(lParam), (int)(short)HIWORD(lParam));
}

bool StartsWithNoCase(const CString& text, const CString& prefix)
{
    if (prefix.GetLength() > text.GetLength())
        return false;
    return ::CompareStringW(LOCALE_USER_DEFAULT, NORM_IGNORECASE, text, prefix.GetLength(), prefix,
                            prefix.GetLength()) == CSTR_EQUAL;
}

void RegisterComboClass()
{
    static const bool registered = [] {
        WNDCLASSW wc = {};
        HINSTANCE instance = AfxGetInstanceHandle();
        if (::GetClassInfoW(instance, CAdvComboBox::ClassName(), &wc))
            return true;
        wc.style = CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS;
        wc.lpfnWndProc = ::DefWindowProcW;
        wc.hInstance = instance;
        wc.hCursor = ::LoadCursorW(NULL, IDC_ARROW);
        wc.hbrBackground = (HBRUSH)5;
        wc.lpszClassName = CAdvComboBox::ClassName();
        return ::RegisterClassW(&wc) != 0;
    }();
    (void)registered;
}

}  // namespace

LPCWSTR CAdvComboBox::ClassName()
{
    return LW(L"SuperComboBox");
}

CAdvComboBox::CAdvComboBox()
    : m_nCurSel(-1),
      m_bAutoAppend(TRUE),
      m_bAutoSuggest(FALSE),
      m_bDropListVisible(FALSE),
      m_bButtonHot(FALSE),
      m_bButtonDown(FALSE),
      m_nWheelDelta(0),
      m_nDefaultDropItems(5),
      m_nTopIndex(0),
      m_bSettingEditText(FALSE),
      m_nLastEditLength(0),
      m_pOwnerList(NULL)
{
    RegisterComboClass();
}

CAdvComboBox::~CAdvComboBox()
{
    m_pDropWnd.reset();
    m_pEdit.reset();
}

BOOL CAdvComboBox::Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID)
{
    return CreateCombo(0, dwStyle, rect, pParentWnd, nID);
}

BOOL CAdvComboBox::CreateCombo(DWORD dwExStyle, DWORD dwStyle, const RECT& rect, CWnd* pParentWnd,
                               UINT nID)
{
    if (!CWnd::CreateEx(dwExStyle, ClassName(), L"", dwStyle | WS_CHILD, rect, pParentWnd, nID))
        return FALSE;
    // A string resource of the control's id lists the items, one per line.
    LPCWSTR resource = NULL;
    const int length = ::LoadStringW(AfxGetInstanceHandle(), nID, (LPWSTR)&resource, 0);
    if (length > 0 && resource != NULL)
    {
        CString all(resource, length);
        int start = 0;
        while (start <= all.GetLength())
        {
            int end = all.Find(L'\n', start);
            if (end < 0)
                end = all.GetLength();
            CString part = all.Mid(start, end - start);
            part.TrimRight(L"\r");
            if (!part.IsEmpty())
                AddString(part);
            start = end + 1;
        }
    }
    return TRUE;
}

// --- items -------------------------------------------------------------------

int CAdvComboBox::AddString(LPCWSTR lpszString)
{
    if (lpszString == NULL)
        return CB_ERR;
    ComboItem item;
    item.strText = lpszString;
    m_list.push_back(item);
    return (int)m_list.size() - 1;
}

int CAdvComboBox::GetCount() const
{
    return (int)m_list.size();
}

int CAdvComboBox::GetCurSel() const
{
    return m_nCurSel;
}

int CAdvComboBox::SetCurSel(int nSelect)
{
    const bool valid = nSelect >= 0 && nSelect < GetCount();
    m_nCurSel = valid ? nSelect : -1;
    SetEditText(valid ? m_list[(size_t)nSelect].strText : CString());
    if (m_hWnd != NULL)
        Invalidate(FALSE);
    return valid ? nSelect : CB_ERR;
}

int CAdvComboBox::SelectString(int nStartAfter, LPCWSTR lpszString)
{
    if (lpszString == NULL || m_list.empty())
        return CB_ERR;
    const CString prefix(lpszString);
    const int count = GetCount();
    int first = nStartAfter < -1 || nStartAfter >= count ? 0 : nStartAfter + 1;
    // From the item after nStartAfter round to it again, as a combo box searches.
    for (int step = 0; step < count; ++step)
    {
        const int i = (first + step) % count;
        if (StartsWithNoCase(m_list[(size_t)i].strText, prefix))
            return SetCurSel(i);
    }
    return CB_ERR;
}

void CAdvComboBox::ResetContent()
{
    CloseDropDown();
    m_list.clear();
    m_nCurSel = -1;
    m_nTopIndex = 0;
    SetEditText(CString());
    if (m_hWnd != NULL)
        Invalidate(FALSE);
}

int CAdvComboBox::GetLBText(int nIndex, LPWSTR lpszText) const
{
    if (nIndex < 0 || nIndex >= GetCount() || lpszText == NULL)
        return CB_ERR;
    const CString& text = m_list[(size_t)nIndex].strText;
    memcpy(lpszText, (LPCWSTR)text, ((size_t)text.GetLength() + 1) * sizeof(wchar_t));
    return text.GetLength();
}

void CAdvComboBox::GetLBText(int nIndex, CString& rString) const
{
    rString = nIndex >= 0 && nIndex < GetCount() ? m_list[(size_t)nIndex].strText : CString();
}

int CAdvComboBox::GetLBTextLen(int nIndex) const
{
    if (nIndex < 0 || nIndex >= GetCount())
        return CB_ERR;
    return m_list[(size_t)nIndex].strText.GetLength();
}

int CAdvComboBox::GetTopIndex() const
{
    if (m_pDropWnd && m_pDropWnd->m_hWnd != NULL)
        return m_pDropWnd->ItemOfLine(m_pDropWnd->GetTopIndex());
    return m_nTopIndex;
}

int CAdvComboBox::SetTopIndex(int nIndex)
{
    if (nIndex < 0 || nIndex >= GetCount())
        return CB_ERR;
    m_nTopIndex = nIndex;
    if (m_pDropWnd && m_pDropWnd->m_hWnd != NULL)
    {
        const int line = m_pDropWnd->LineOfItem(nIndex);
        if (line >= 0)
            m_pDropWnd->SetTopIndex(line);
    }
    return 0;
}

DWORD_PTR CAdvComboBox::GetItemData(int nIndex) const
{
    if (nIndex < 0 || nIndex >= GetCount())
        return (DWORD_PTR)CB_ERR;
    return m_list[(size_t)nIndex].dwItemData;
}

int CAdvComboBox::SetItemData(int nIndex, DWORD_PTR dwItemData)
{
    if (nIndex < 0 || nIndex >= GetCount())
        return CB_ERR;
    m_list[(size_t)nIndex].dwItemData = dwItemData;
    return 0;
}

BOOL CAdvComboBox::SetItemDisabled(int nIndex, BOOL bDisabled)
{
    if (nIndex < 0 || nIndex >= GetCount())
        return FALSE;
    m_list[(size_t)nIndex].bDisabled = bDisabled;
    return TRUE;
}

BOOL CAdvComboBox::IsItemDisabled(int nIndex) const
{
    return nIndex >= 0 && nIndex < GetCount() && m_list[(size_t)nIndex].bDisabled;
}

void CAdvComboBox::SetDefaultVisibleItems(int nItems)
{
    m_nDefaultDropItems = nItems > 0 ? nItems : 5;
}

// --- choosing ------------------------------------------------------------------

void CAdvComboBox::SendParentNotify(UINT nCode)
{
    HWND parent = m_hWnd != NULL ? ::GetParent(m_hWnd) : NULL;
    if (parent != NULL)
        ::SendMessageW(parent, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(), nCode), (LPARAM)m_hWnd);
}

void CAdvComboBox::ChooseItem(int nIndex)
{
    if (nIndex < 0 || nIndex >= GetCount() || nIndex == m_nCurSel)
        return;
    m_nCurSel = nIndex;
    SetEditText(m_list[(size_t)nIndex].strText);
    if (m_hWnd != NULL)
        Invalidate(FALSE);
    SendParentNotify(CBN_SELENDOK);
    SendParentNotify(CBN_SELCHANGE);
}

void CAdvComboBox::SelectPrevItem()
{
    for (int i = (m_nCurSel < 0 ? GetCount() : m_nCurSel) - 1; i >= 0; --i)
        if (!m_list[(size_t)i].bDisabled)
        {
            ChooseItem(i);
            return;
        }
}

void CAdvComboBox::SelectNextItem()
{
    for (int i = m_nCurSel + 1; i < GetCount(); ++i)
        if (!m_list[(size_t)i].bDisabled)
        {
            ChooseItem(i);
            return;
        }
}

void CAdvComboBox::OnChoiceEnded(BOOL bAccepted)
{
    if (!bAccepted)
        SendParentNotify(CBN_SELENDCANCEL);
}

void CAdvComboBox::OnFocusLeft(HWND)
{
    CloseDropDown();
    if (m_hWnd != NULL)
        Invalidate(FALSE);
    SendParentNotify(CBN_KILLFOCUS);
}

BOOL CAdvComboBox::IsComboPart(HWND hWnd) const
{
    if (hWnd == NULL)
        return FALSE;
    if (hWnd == m_hWnd || (m_pEdit && hWnd == m_pEdit->m_hWnd))
        return TRUE;
    if (m_pDropWnd && m_pDropWnd->m_hWnd != NULL &&
        (hWnd == m_pDropWnd->m_hWnd || ::IsChild(m_pDropWnd->m_hWnd, hWnd)))
        return TRUE;
    return FALSE;
}

BOOL CAdvComboBox::HandleKey(UINT nChar)
{
    const bool dropped = m_pDropWnd && m_pDropWnd->m_hWnd != NULL;
    const int page = m_nDefaultDropItems > 1 ? m_nDefaultDropItems - 1 : 1;
    switch (nChar)
    {
    case VK_UP:
    case VK_DOWN:
        if (dropped)
            m_pDropWnd->MoveSelection(nChar == VK_UP ? -1 : 1);
        else if (nChar == VK_UP)
            SelectPrevItem();
        else
            SelectNextItem();
        return TRUE;
    case VK_PRIOR:
    case VK_NEXT:
        if (dropped)
        {
            m_pDropWnd->MoveSelection(nChar == VK_PRIOR ? -page : page);
        }
        else
        {
            // As many enabled items as a page of the drop-down, or as far as they go.
            const int step = nChar == VK_PRIOR ? -1 : 1;
            int target = m_nCurSel, moved = 0;
            for (int i = (m_nCurSel < 0 && step < 0 ? GetCount() : m_nCurSel) + step;
                 i >= 0 && i < GetCount() && moved < page; i += step)
                if (!m_list[(size_t)i].bDisabled)
                {
                    target = i;
                    ++moved;
                }
            ChooseItem(target);
        }
        return TRUE;
    case VK_RETURN:
        if (dropped)
        {
            const int item = m_pDropWnd->ItemOfLine(m_pDropWnd->ListBox().GetCurSel());
            CloseDropDown();
            ChooseItem(item);
        }
        OnChoiceEnded(TRUE);
        return TRUE;
    case VK_ESCAPE:
        CloseDropDown();
        OnChoiceEnded(FALSE);
        return TRUE;
    case VK_F4:
        if (dropped)
            CloseDropDown();
        else
            DropDown();
        return TRUE;
    default:
        return FALSE;
    }
}

void CAdvComboBox::HandleWheel(short zDelta)
{
    m_nWheelDelta += zDelta;
    const bool dropped = m_pDropWnd && m_pDropWnd->m_hWnd != NULL;
    if (m_nWheelDelta >= WHEEL_DELTA)
    {
        m_nWheelDelta = 0;
        if (dropped)
            m_pDropWnd->SetTopIndex(m_pDropWnd->GetTopIndex() - 3);
        else
            SelectPrevItem();
    }
    else if (m_nWheelDelta <= -WHEEL_DELTA)
    {
        m_nWheelDelta = 0;
        if (dropped)
            m_pDropWnd->SetTopIndex(m_pDropWnd->GetTopIndex() + 3);
        else
            SelectNextItem();
    }
}

// --- the edit part -------------------------------------------------------------

void CAdvComboBox::SetEditText(const CString& text)
{
    m_strEdit = text;
    if (m_pEdit && m_pEdit->m_hWnd != NULL)
    {
        m_bSettingEditText = TRUE;
        m_pEdit->SetWindowText(text);
        m_pEdit->SetSel(0, -1);
        m_bSettingEditText = FALSE;
    }
    m_nLastEditLength = text.GetLength();
}

void CAdvComboBox::OnEditTextChanged()
{
    if (m_bSettingEditText || !m_pEdit)
        return;
    CString typed;
    m_pEdit->GetWindowText(typed);
    const bool grew = typed.GetLength() > m_nLastEditLength;
    m_nLastEditLength = typed.GetLength();
    m_strEdit = typed;

    int match = -1;
    if (!typed.IsEmpty())
        for (int i = 0; i < GetCount(); ++i)
            if (StartsWithNoCase(m_list[(size_t)i].strText, typed))
            {
                match = i;
                break;
            }
    // Completed only while typing forward, so that Backspace can undo it.
    if (m_bAutoAppend && grew && match >= 0)
    {
        const CString& full = m_list[(size_t)match].strText;
        m_bSettingEditText = TRUE;
        m_pEdit->SetWindowText(full);
        m_pEdit->SetSel(typed.GetLength(), full.GetLength());
        m_bSettingEditText = FALSE;
        m_strEdit = full;
        m_nLastEditLength = full.GetLength();
    }
    m_nCurSel = -1;
    for (int i = 0; i < GetCount(); ++i)
        if (m_list[(size_t)i].strText.CompareNoCase(m_strEdit) == 0)
        {
            m_nCurSel = i;
            break;
        }
    SendParentNotify(CBN_EDITCHANGE);

    if (m_bAutoSuggest)
    {
        CloseDropDown();
        if (!typed.IsEmpty())
            DropDown();
    }
}

void CAdvComboBox::UpdateEditRect()
{
    if (!m_pEdit || m_pEdit->m_hWnd == NULL)
        return;
    CRect client;
    GetClientRect(&client);
    CRect button = ButtonRect();
    CRect edit(client.left + 3, client.top + 2, button.left - 1, client.bottom - 2);
    m_pEdit->MoveWindow(&edit);
}

// --- the drop-down ---------------------------------------------------------------

void CAdvComboBox::ShowDropDown(BOOL bShowIt)
{
    if (bShowIt)
        DropDown();
    else
        CloseDropDown();
}

void CAdvComboBox::DropDown()
{
    if (m_hWnd == NULL || (m_pDropWnd && m_pDropWnd->m_hWnd != NULL))
        return;
    std::vector<ComboItem> lines;
    std::vector<int> index;
    // Auto-suggest shows only the items that begin with the typed text.
    const bool filter = m_bAutoSuggest && m_pEdit && !m_strEdit.IsEmpty();
    for (int i = 0; i < GetCount(); ++i)
        if (!filter || StartsWithNoCase(m_list[(size_t)i].strText, m_strEdit))
        {
            lines.push_back(m_list[(size_t)i]);
            index.push_back(i);
        }
    if (lines.empty())
        return;
    int selLine = -1, topLine = 0;
    for (size_t i = 0; i < index.size(); ++i)
    {
        if (index[i] == m_nCurSel)
            selLine = (int)i;
        if (index[i] == m_nTopIndex)
            topLine = (int)i;
    }
    CRect combo;
    GetWindowRect(&combo);
    SendParentNotify(CBN_DROPDOWN);
    m_pDropWnd.reset(new CDropWnd(this));
    if (!m_pDropWnd->Open(combo, lines, index, selLine, topLine, m_nDefaultDropItems))
    {
        m_pDropWnd.reset();
        return;
    }
    m_pDropWnd->GetWindowRect(&m_rcDropWnd);
    m_bDropListVisible = TRUE;
    Invalidate(FALSE);
}

void CAdvComboBox::CloseDropDown(BOOL bNotify)
{
    if (!m_pDropWnd)
        return;
    if (m_pDropWnd->m_hWnd != NULL)
        m_nTopIndex = m_pDropWnd->ItemOfLine(m_pDropWnd->GetTopIndex());
    if (m_nTopIndex < 0)
        m_nTopIndex = 0;
    m_pDropWnd.reset();
    m_bDropListVisible = FALSE;
    m_bButtonDown = FALSE;
    if (m_hWnd != NULL)
    {
        Invalidate(FALSE);
        if (bNotify)
            SendParentNotify(CBN_CLOSEUP);
    }
}

// --- painting ----------------------------------------------------------------------

CRect CAdvComboBox::ButtonRect() const
{
    CRect client;
    GetClientRect(&client);
    const int width = ::GetSystemMetrics(SM_CXVSCROLL);
    return CRect(client.right - 1 - width, client.top + 1, client.right - 1, client.bottom - 1);
}

void CAdvComboBox::Paint(CDC* pDC)
{
    CRect client;
    GetClientRect(&client);
    const BOOL enabled = IsWindowEnabled();
    const bool focused = ::GetFocus() == m_hWnd;

    pDC->FillSolidRect(&client, ::GetSysColor(enabled ? COLOR_WINDOW : COLOR_BTNFACE));
    CBrush frame(::GetSysColor(COLOR_BTNSHADOW));
    pDC->FrameRect(&client, &frame);

    CRect button = ButtonRect();
    bool themed = false;
    if (VisualStylesHelper::UseVisualStyles())
    {
        HTHEME theme = VisualStylesHelper::OpenThemeData(m_hWnd, LW(L"COMBOBOX"));
        if (theme != NULL)
        {
            const int state = !enabled                       ? CBXS_DISABLED
                              : m_bButtonDown || m_bDropListVisible ? CBXS_PRESSED
                              : m_bButtonHot                 ? CBXS_HOT
                                                             : CBXS_NORMAL;
            themed = SUCCEEDED(VisualStylesHelper::DrawThemeBackground(
                theme, pDC->GetSafeHdc(), CP_DROPDOWNBUTTON, state, &button, NULL));
            VisualStylesHelper::CloseThemeData(theme);
        }
    }
    if (!themed)
    {
        UINT state = DFCS_SCROLLCOMBOBOX;
        if (!enabled)
            state |= DFCS_INACTIVE;
        else if (m_bButtonDown || m_bDropListVisible)
            state |= DFCS_PUSHED | DFCS_FLAT;
        else if (m_bButtonHot)
            state |= DFCS_HOT;
        ::DrawFrameControl(pDC->GetSafeHdc(), &button, DFC_SCROLL, state);
    }

    if (m_pEdit)
        return;  // the edit part shows the text
    CRect text(client.left + 2, client.top + 2, button.left - 1, client.bottom - 2);
    CFont* pOldFont = m_font.GetSafeHandle() != NULL ? pDC->SelectObject(&m_font) : NULL;
    pDC->SetBkMode(TRANSPARENT);
    COLORREF colour = ::GetSysColor(enabled ? COLOR_WINDOWTEXT : COLOR_GRAYTEXT);
    if (enabled && focused && !m_bDropListVisible)
    {
        pDC->FillSolidRect(&text, ::GetSysColor(COLOR_HIGHLIGHT));
        colour = ::GetSysColor(COLOR_HIGHLIGHTTEXT);
    }
    pDC->SetTextColor(colour);
    if (m_nCurSel >= 0)
    {
        CRect inner = text;
        inner.DeflateRect(2, 0);
        pDC->DrawText(m_list[(size_t)m_nCurSel].strText, &inner,
                      DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
    }
    if (pOldFont != NULL)
        pDC->SelectObject(pOldFont);
}

// --- messages ----------------------------------------------------------------------

BOOL CAdvComboBox::PreTranslateMessage(MSG* pMsg)
{
    if (pMsg->message == WM_KEYDOWN && (pMsg->wParam == VK_RETURN || pMsg->wParam == VK_ESCAPE) &&
        (pMsg->hwnd == m_hWnd || (m_pEdit && pMsg->hwnd == m_pEdit->m_hWnd)))
    {
        HandleKey((UINT)pMsg->wParam);
        return TRUE;
    }
    return CWnd::PreTranslateMessage(pMsg);
}

LRESULT CAdvComboBox::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message)
    {
    case WM_CREATE:
    {
        LRESULT result = CWnd::WindowProc(message, wParam, lParam);
        if (result == -1)
            return -1;
        // The parent's font, copied: the parent may replace or delete its own.
        LOGFONTW lf = {};
        HWND parent = ::GetParent(m_hWnd);
        HFONT parentFont = parent != NULL ? (HFONT)::SendMessageW(parent, WM_GETFONT, 0, 0) : NULL;
        if (parentFont == NULL || ::GetObjectW(parentFont, sizeof(lf), &lf) == 0)
            ::GetObjectW(::GetStockObject(DEFAULT_GUI_FONT), sizeof(lf), &lf);
        m_font.CreateFontIndirect(&lf);
        if ((GetStyle() & 3) == CBS_DROPDOWN)
        {
            m_pEdit.reset(new CAdvComboEdit(this));
            CRect none(0, 0, 0, 0);
            if (m_pEdit->Create(WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL, none, this, IDC_COMBOEDIT))
            {
                m_pEdit->SetFont(m_font);
                UpdateEditRect();
            }
            else
            {
                m_pEdit.reset();
            }
        }
        return result;
    }
    case WM_DESTROY:
        CloseDropDown(FALSE);
        break;
    case WM_SIZE:
        UpdateEditRect();
        break;
    case WM_SETFONT:
    {
        LOGFONTW lf = {};
        if (wParam != 0 && ::GetObjectW((HFONT)wParam, sizeof(lf), &lf) != 0)
        {
            m_font.DeleteObject();
            m_font.CreateFontIndirect(&lf);
            if (m_pEdit && m_pEdit->m_hWnd != NULL)
                m_pEdit->SetFont(m_font);
        }
        if (LOWORD(lParam))
            Invalidate(FALSE);
        return 0;
    }
    case WM_GETFONT:
        return (LRESULT)m_font.GetSafeHandle();
    case WM_PAINT:
    {
        CPaintDC dc(this);
        Paint(&dc);
        return 0;
    }
    case WM_ERASEBKGND:
        return TRUE;
    case WM_ENABLE:
        Invalidate(FALSE);
        if (m_pEdit && m_pEdit->m_hWnd != NULL)
            m_pEdit->EnableWindow((BOOL)wParam);
        return 0;
    case WM_GETDLGCODE:
        return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    {
        if (m_pEdit && m_pEdit->m_hWnd != NULL)
            m_pEdit->SetFocus();
        else
            SetFocus();
        const CPoint point = PointFromLParam(lParam);
        if (!m_pEdit || ButtonRect().PtInRect(point))
        {
            m_bButtonDown = TRUE;
            SendMessage(WM_ON_DROPDOWN_BUTTON);
        }
        return 0;
    }
    case WM_LBUTTONUP:
        if (m_bButtonDown)
        {
            m_bButtonDown = FALSE;
            Invalidate(FALSE);
        }
        return 0;
    case WM_MOUSEMOVE:
    {
        const BOOL hot = ButtonRect().PtInRect(PointFromLParam(lParam));
        if (hot != m_bButtonHot)
        {
            m_bButtonHot = hot;
            Invalidate(FALSE);
        }
        if (hot)
            SetTimer(kHotTimerId, kHotPollMs);
        return 0;
    }
    case WM_TIMER:
        if (wParam == kHotTimerId)
        {
            CPoint cursor;
            ::GetCursorPos(&cursor);
            ScreenToClient(&cursor);
            if (!ButtonRect().PtInRect(cursor))
            {
                KillTimer(kHotTimerId);
                m_bButtonHot = FALSE;
                Invalidate(FALSE);
            }
            return 0;
        }
        break;
    case WM_MOUSEWHEEL:
        HandleWheel(GET_WHEEL_DELTA_WPARAM(wParam));
        return 0;
    case WM_KEYDOWN:
        if (HandleKey((UINT)wParam))
            return 0;
        break;
    case WM_SETFOCUS:
        if (m_pEdit && m_pEdit->m_hWnd != NULL)
            m_pEdit->SetFocus();
        Invalidate(FALSE);
        SendParentNotify(CBN_SETFOCUS);
        return 0;
    case WM_KILLFOCUS:
    {
        HWND hNew = (HWND)wParam;
        Invalidate(FALSE);
        if (!IsComboPart(hNew))
            OnFocusLeft(hNew);
        return 0;
    }
    case WM_COMMAND:
        if (m_pEdit && (HWND)lParam == m_pEdit->m_hWnd && HIWORD(wParam) == EN_CHANGE)
        {
            OnEditTextChanged();
            return 0;
        }
        break;
    case WM_ON_DROPDOWN_BUTTON:
        if (m_pDropWnd && m_pDropWnd->m_hWnd != NULL)
            CloseDropDown();
        else
            DropDown();
        return 0;
    case WM_SELECTED_ITEM:
    {
        const int item = (int)wParam;
        CloseDropDown();
        ChooseItem(item);
        OnChoiceEnded(TRUE);
        return 0;
    }
    case WM_DESTROY_DROPLIST:
        CloseDropDown();
        return 0;
    case CB_ADDSTRING:
        return AddString((LPCWSTR)lParam);
    case CB_SETCURSEL:
        return SetCurSel((int)wParam);
    case CB_GETCURSEL:
        return GetCurSel();
    case CB_SELECTSTRING:
        return SelectString((int)wParam, (LPCWSTR)lParam);
    case CB_GETCOUNT:
        return GetCount();
    case CB_RESETCONTENT:
        ResetContent();
        return CB_OKAY;
    case CB_GETLBTEXT:
        return GetLBText((int)wParam, (LPWSTR)lParam);
    case CB_GETLBTEXTLEN:
        return GetLBTextLen((int)wParam);
    case CB_GETTOPINDEX:
        return GetTopIndex();
    case CB_SETTOPINDEX:
        return SetTopIndex((int)wParam);
    case WM_SETTEXT:
        SetEditText(lParam != 0 ? CString((LPCWSTR)lParam) : CString());
        Invalidate(FALSE);
        return TRUE;
    case WM_GETTEXTLENGTH:
        return m_strEdit.GetLength();
    case WM_GETTEXT:
    {
        if (wParam == 0 || lParam == 0)
            return 0;
        const int count = std::min((int)wParam - 1, m_strEdit.GetLength());
        memcpy((void*)lParam, (LPCWSTR)m_strEdit, (size_t)count * sizeof(wchar_t));
        ((wchar_t*)lParam)[count] = L'\0';
        return count;
    }
    default:
        break;
    }
    return CWnd::WindowProc(message, wParam, lParam);
}
