/*
 * Builds the help dialog in code and switches its picture pages. OnInitDialog creates the
 * background, the close button, the tabs and the pages, of which the first is visible. A click
 * arrives in OnCommand, which closes the dialog or turns the tab's id into a page number for
 * ShowPage. The tabs light and clear themselves as radio buttons, so only the pictures are
 * switched here.
 */
#include "usbmaker/HotkeyDlg.h"

#include "core/Literal.h"

namespace {

// The stem "hotkey_tab1" gives "hotkey_tab1_normal.png" and so on. The pressed suffix is passed in
// because the tabs use a "_checked" picture for the down slot, which also shows a checked button.
void SetButtonSkin(CxSkinButton& button, const CString& stem, const wchar_t* pressed) {
    button.SetSkin(stem + LW(L"_normal.png"), stem + pressed, stem + LW(L"_over.png"),
                   stem + LW(L"_disabled.png"));
}

}  // namespace

Chotkey::Chotkey(CWnd* pParent) : CDialogEx(IDD, pParent), m_nPage(1) {
    // Esc and Enter close the help as any dialog's keys do.
    m_bPassEscEnter = TRUE;
}

Chotkey::~Chotkey() {}

BOOL Chotkey::OnInitDialog() {
    CDialogEx::OnInitDialog();
    SetWindowPos(nullptr, 0, 0, 720, 400, SWP_NOMOVE | SWP_NOZORDER);

    // Lowest of the children and clipped by the rest, so it never paints over them.
    m_picBackground.Create(LW(L""), WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, CRect(0, 0, 720, 400), this);
    SetSkinPicture(m_picBackground, LW(L"hotkey_background.png"));

    m_btnClose.Create(LW(L""), WS_CHILD | WS_VISIBLE, CRect(687, 0, 720, 30), this, kCloseButton);
    SetButtonSkin(m_btnClose, LW(L"hotkey_close"), LW(L"_down.png"));

    const wchar_t* captions[kPages] = {LW(L"组装台式机"), LW(L"品牌笔记本"), LW(L"品牌台式机")};
    for (int i = 0; i < kPages; ++i) {
        DWORD style = WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_AUTORADIOBUTTON;
        // Only the first tab starts a group, so the three exclude one another.
        if (i == 0)
            style |= WS_GROUP;
        m_btnPage[i].Create(captions[i], style, CRect(134 * i, 60, 134 * (i + 1), 100), this,
                            kPage1Button + i);
        CString stem;
        stem.Format(LW(L"hotkey_tab%d"), i + 1);
        SetButtonSkin(m_btnPage[i], stem, LW(L"_checked.png"));
    }
    // This only lights the tab; page 1 is already the current one, from the constructor.
    m_btnPage[0].SendMessage(BM_SETCHECK, BST_CHECKED);

    for (int i = 0; i < kPages; ++i) {
        m_picPage[i].Create(LW(L""), WS_CHILD | (i == 0 ? WS_VISIBLE : 0), CRect(14, 113, 706, 386), this);
        CString name;
        name.Format(LW(L"hotkey_page%d.png"), i + 1);
        SetSkinPicture(m_picPage[i], name);
    }
    // The background is drawn first; the pictures and buttons lie over it.
    m_picBackground.SetWindowPos(&CWnd::wndBottom, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    return TRUE;
}

void Chotkey::ShowPage(int n) {
    if (n < 1 || n > kPages || n == m_nPage)
        return;
    m_picPage[m_nPage - 1].ShowWindow(SW_HIDE);
    m_picPage[n - 1].ShowWindow(SW_SHOW);
    m_nPage = n;
}

BOOL Chotkey::OnCommand(WPARAM wParam, LPARAM lParam) {
    if (HIWORD(wParam) == BN_CLICKED) {
        const UINT id = LOWORD(wParam);
        if (id == kCloseButton) {
            EndDialog(IDOK);
            return TRUE;
        }
        if (id >= kPage1Button && id < kPage1Button + kPages) {
            // Ids follow the page order: 10105 - 10104 + 1 gives page 2.
            ShowPage(static_cast<int>(id - kPage1Button) + 1);
            return TRUE;
        }
    }
    return CDialogEx::OnCommand(wParam, lParam);
}
