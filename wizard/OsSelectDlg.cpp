/*
 * Splits the application object's one catalogue array into an index range per tab and turns the
 * image picked in the visible list into the catalogue index to install. GetTabRange is the single
 * source of those ranges: FillOsLists builds the rows from it and OnNext checks the selection
 * against it. m_nCurrentTab names the list on show, and TabList and TabSelection turn such a
 * number into a list or its selection. OnInitDialog creates the lists empty, so FillOsLists needs
 * the page's window to exist, and it must run again after the catalogue changes because the rows
 * hold addresses into it.
 */
#include "wizard/OsSelectDlg.h"

#include <algorithm>

#include "core/Literal.h"
#include "core/QuorvanApp.h"
#include "ui/MyMessageBox.h"

namespace {

const RECT kNextRect = {760, 405, 880, 445};
const RECT kBackRect = {600, 405, 720, 445};
const RECT kListRect = {240, 35, 870, 385};
const RECT kCaptionRect = {240, 5, 360, 30};
// One pixel outside kListRect on each side. Rectangle leaves out the right and bottom edge, so the
// border falls on x 239 and 870 and y 34 and 385, just clear of the list's last pixels at 869 and
// 384.
const RECT kListFrameRect = {239, 34, 871, 386};
const COLORREF kCaptionColour = 0x212121;
const COLORREF kListFrameColour = 0xC8C8C8;

struct TabSpec {
    int tab;
    int left;
    const wchar_t* caption;
    const wchar_t* skin;
};

}  // namespace

COsSelectDlg::COsSelectDlg(CWnd* pParent) : CInstallPage(IDD, 3, pParent), m_nCurrentTab(2) {}

COsSelectDlg::~COsSelectDlg() {}

BOOL COsSelectDlg::OnInitDialog() {
    CInstallPage::OnInitDialog();

    // Left to right as they show; the first starts the radio group.
    const TabSpec tabs[] = {
        {2, 340, LW(L"原版系统"), LW(L"ossel_tab2")},
        {4, 440, LW(L"精简系统"), LW(L"ossel_tab4")},
        {1, 540, LW(L"系统分类"), LW(L"ossel_tab1")},
        {3, 640, LW(L"装机工具"), LW(L"ossel_tab3")},
    };
    for (const TabSpec& spec : tabs) {
        DWORD style = WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_AUTORADIOBUTTON;
        if (spec.tab == tabs[0].tab)
            style |= WS_GROUP;
        // Buttons are stored and numbered by category, not by position: tab 2 stands leftmost but
        // has index 1 and id 502 + 1 = 503, the kTab2Button that OnCommand switches on.
        CxSkinButton& button = m_btnTab[spec.tab - 1];
        button.Create(spec.caption, style, CRect(spec.left, 7, spec.left + 100, 35), this,
                      kTab1Button + spec.tab - 1);
        CString stem = spec.skin;
        button.SetSkin(stem + LW(L"_normal.png"), stem + LW(L"_checked.png"), stem + LW(L"_over.png"),
                       stem + LW(L"_disabled.png"));
    }
    m_btnTab[1].SendMessage(BM_SETCHECK, BST_CHECKED);

    CreatePageButton(m_btnNext, this, kNextButtonId, kNextRect, LW(L"下一步"), LW(L"page_next"));
    // Ends the tabs' radio group: checking a tab unchecks only the tabs.
    m_btnNext.ModifyStyle(0, WS_GROUP);
    CreatePageButton(m_btnBack, this, kBackButtonId, kBackRect, LW(L"上一步"), LW(L"page_back"));
    CreateHomeButton();
    CreateHiddenUpdateLink();

    m_catList.Create(this, kListRect);
    m_osList2.Create(this, kListRect, kTab2List);
    m_osList3.Create(this, kListRect, kTab3List);
    m_osList4.Create(this, kListRect, kTab4List);
    m_osList2.ShowWindow(SW_HIDE);
    m_osList3.ShowWindow(SW_HIDE);
    m_osList4.ShowWindow(SW_HIDE);

    DrawStepBar();

    CreateCaptionFont(m_captionFont);
    return TRUE;
}

BOOL COsSelectDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    if (HIWORD(wParam) == BN_CLICKED) {
        switch (LOWORD(wParam)) {
            case kNextButtonId:
                OnNext();
                return TRUE;
            case kBackButtonId:
                OnBack();
                return TRUE;
            case kTab1Button:
                OnTab1();
                return TRUE;
            case kTab2Button:
                OnTab2();
                return TRUE;
            case kTab3Button:
                OnTab3();
                return TRUE;
            case kTab4Button:
                OnTab4();
                return TRUE;
            default:
                break;
        }
    }
    return CInstallPage::OnCommand(wParam, lParam);
}

CWnd* COsSelectDlg::TabList(int tab) {
    switch (tab) {
        case 1:
            return &m_catList;
        case 2:
            return &m_osList2;
        case 3:
            return &m_osList3;
        case 4:
            return &m_osList4;
        default:
            return nullptr;
    }
}

int COsSelectDlg::TabSelection(int tab) const {
    switch (tab) {
        case 1:
            return m_catList.m_nSelected;
        case 2:
            return m_osList2.m_nSelected;
        case 3:
            return m_osList3.m_nSelected;
        case 4:
            return m_osList4.m_nSelected;
        default:
            return -1;
    }
}

// A tab runs from the previous tab's end to its own, both clamped to the entry count. With ends 3,
// 6 and 9 but only 5 entries, tab 2 gets 3 to 5, while tabs 3 and 4 get 5 to 5, which is empty. A
// tab number outside 1 to 4 gives 0 to 0.
void COsSelectDlg::GetTabRange(int tab, int* pFirst, int* pEnd) {
    const int size = static_cast<int>(theApp.m_osEntries.GetSize());
    const int bounds[5] = {0, theApp.m_nTabEnd1, theApp.m_nTabEnd2, theApp.m_nTabEnd3, size};
    int first = 0;
    int end = 0;
    if (tab >= 1 && tab <= kTabs) {
        // Ends from another catalogue than the entries must not reach past them.
        first = std::min(std::max(bounds[tab - 1], 0), size);
        end = std::min(std::max(bounds[tab], first), size);
    }
    *pFirst = first;
    *pEnd = end;
}

void COsSelectDlg::SelectCategoryTab(int tab) {
    CWnd* next = TabList(tab);
    if (tab == m_nCurrentTab || !next)
        return;
    if (CWnd* current = TabList(m_nCurrentTab))
        current->ShowWindow(SW_HIDE);
    next->ShowWindow(SW_SHOWNORMAL);
    next->SetFocus();
    m_nCurrentTab = tab;
}

void COsSelectDlg::FillFlatList(CMyOsListbox& list, int first, int end) {
    for (int i = first; i < end; ++i) {
        OSLIST_ITEM* row = new OSLIST_ITEM;
        row->nHeight = 70;
        row->bAdded = 1;
        // The row points into the catalogue array instead of holding a copy, so the array must not
        // be resized or refilled while the row is in use.
        row->pEntry = &theApp.m_osEntries[i];
        row->nCatIndex = i;
        list.AddItem(row);
    }
    // Next without a click takes the tab's first image; an empty tab has
    // nothing to offer (its first index would be the next tab's).
    list.m_nSelected = first < end ? first : -1;
    list.RebuildList();
}

void COsSelectDlg::FillOsLists() {
    m_catList.RemoveAllItems();
    m_osList2.RemoveAllItems();
    m_osList3.RemoveAllItems();
    m_osList4.RemoveAllItems();

    // Back to the default tab, whichever tab showed before this check.
    const int tab = theApp.m_bDefaultTab2 ? 2 : 1;
    // BM_SETCHECK does not clear the other radio buttons, so each tab is set explicitly.
    // SelectCategoryTab would not do here: it returns early when the tab is already current, and
    // it takes the focus.
    for (int t = 1; t <= kTabs; ++t) {
        m_btnTab[t - 1].SendMessage(BM_SETCHECK, t == tab ? BST_CHECKED : BST_UNCHECKED);
        if (CWnd* list = TabList(t))
            list->ShowWindow(t == tab ? SW_SHOWNORMAL : SW_HIDE);
    }
    m_nCurrentTab = tab;

    // Categories without entries are left out, but i still counts them, so the indexes handed over
    // can have gaps.
    for (int i = 0; i < theApp.m_osCategories.GetSize(); ++i) {
        if (theApp.m_osCategories[i].m_bHasEntries)
            m_catList.AddCategory(&theApp.m_osCategories[i], i);
    }
    int first = 0;
    int end = 0;
    GetTabRange(1, &first, &end);
    for (int i = first; i < end; ++i) {
        OSCATLIST_ITEM* row = new OSCATLIST_ITEM;
        row->nHeight = 93;
        row->bEntry = 1;
        row->bAdded = 1;
        row->pEntry = &theApp.m_osEntries[i];
        row->nId = i;
        m_catList.AddItem(row);
    }
    m_catList.m_nSelected = first < end ? first : -1;

    GetTabRange(2, &first, &end);
    FillFlatList(m_osList2, first, end);
    GetTabRange(3, &first, &end);
    FillFlatList(m_osList3, first, end);
    GetTabRange(4, &first, &end);
    FillFlatList(m_osList4, first, end);

    m_catList.RebuildList();
}

// GetTabRange keeps first at 0 or above, so a selection of -1 fails the range test, and in an
// empty tab first equals end, so nothing passes. With a range of 3 to 6, index 5 is accepted and 6
// refused.
void COsSelectDlg::OnNext() {
    const int tab = m_nCurrentTab;
    const int selected = TabSelection(tab);
    int first = 0;
    int end = 0;
    GetTabRange(tab, &first, &end);
    // Only an image of the shown tab may go to the download list: an empty
    // tab selects nothing, or would name an image of another tab.
    if (selected < first || selected >= end) {
        theApp.m_log.Log(1, LW(L"OS choice: tab %d has no image selected (%d, images %d to %d)"), tab, selected,
                         first, end - 1);
        ShowMyMessageBox(0x30, FALSE, LW(L"请先在列表中选择要安装的系统（当前一栏没有选中可安装的系统）。"), 0);
        return;
    }
    // The choice is stored before the messages go out, because the download list is built from it.
    // SendMessage returns only after the handler has run, so the page change is handled before the
    // download is asked for.
    theApp.m_nChosenTab = tab;
    theApp.m_nChosenOs = selected;
    HWND parent = ::GetParent(m_hWnd);
    ::SendMessageW(parent, UM_NAVIGATE, IDD, 1);
    ::SendMessageW(parent, UM_START_DOWNLOAD, 0, 0);
}

void COsSelectDlg::OnBack() {
    ::SendMessageW(::GetParent(m_hWnd), UM_NAVIGATE, IDD, 0);
}

void COsSelectDlg::DrawPageDecoration(CDC& dc) {
    dc.SetBkMode(TRANSPARENT);
    dc.SetTextColor(kCaptionColour);
    CFont* previousFont = dc.SelectObject(&m_captionFont);
    CRect caption(kCaptionRect);
    dc.DrawText(CString(LW(L"选择系统")), &caption, DT_WORDBREAK | DT_VCENTER);
    dc.SelectObject(previousFont);

    CPen pen(PS_SOLID, 1, kListFrameColour);
    CPen* previousPen = dc.SelectObject(&pen);
    // The hollow brush keeps Rectangle from painting over the inside. The old pen must go back
    // before the local one is destroyed, since GDI cannot delete a selected pen.
    CGdiObject* previousBrush = dc.SelectStockObject(NULL_BRUSH);
    dc.Rectangle(&kListFrameRect);
    dc.SelectObject(previousPen);
    if (previousBrush)
        dc.SelectObject(previousBrush);
}
