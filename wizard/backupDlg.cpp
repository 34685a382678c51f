/*
 * Builds and runs the page on which the user picks folders to back up. Initialisation creates the
 * buttons, check boxes, folder link and caption font; after that, clicks arrive in OnCommand,
 * which either asks the parent window to change page or copies the state of the all box to the
 * folder boxes. The choices are held only in the check boxes themselves, and the caption and frame
 * are drawn separately in DrawPageDecoration.
 */
#include "wizard/backupDlg.h"

#include "core/Literal.h"
#include "core/QuorvanApp.h"

namespace {

const RECT kNextRect = {760, 380, 880, 420};
const RECT kBackRect = {600, 380, 720, 420};
const RECT kAllRect = {250, 55, 300, 85};
const RECT kFolderLinkRect = {310, 60, 810, 85};
const RECT kCaptionRect = {233, 20, 353, 45};
// The folder boxes created in OnInitDialog span x 330 to 790 and y 160 to 240, inside this frame,
// so a change of layout has to move both.
const RECT kFrameRect = {240, 90, 880, 352};
const COLORREF kCaptionColour = 0x212121;
const COLORREF kFrameColour = 0x808080;

struct BoxSpec {
    UINT id;
    RECT rect;
    const wchar_t* caption;
    const wchar_t* skin;
};

void CreateCheckBox(CxSkinButton& box, CWnd* pPage, const BoxSpec& spec) {
    box.Create(spec.caption, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX, spec.rect, pPage, spec.id);
    // A check box shows its checked picture where a push button shows "down".
    CString stem = spec.skin;
    box.SetSkin(stem + LW(L"_normal.png"), stem + LW(L"_checked.png"), stem + LW(L"_over.png"),
                stem + LW(L"_disabled.png"));
}

}  // namespace

CbackupDlg::CbackupDlg(CWnd* pParent) : CInstallPage(IDD, 2, pParent) {}

CbackupDlg::~CbackupDlg() {}

BOOL CbackupDlg::OnInitDialog() {
    CInstallPage::OnInitDialog();
    CreatePageButton(m_btnNext, this, kNextButtonId, kNextRect, LW(L"下一步"), LW(L"page_next"));
    CreatePageButton(m_btnBack, this, kBackButtonId, kBackRect, LW(L"上一步"), LW(L"page_back"));
    CreateHomeButton();

    CreateCheckBox(m_chkAll, this, {kAllBox, kAllRect, LW(L"全选"), LW(L"backup_all")});
    m_folderLink.Create(LW(L"备份位置：正在检测"), WS_CHILD | WS_VISIBLE | SS_NOTIFY, kFolderLinkRect, this,
                        kFolderLinkId);
    LOGFONTW font = {};
    // A negative height asks for the height of the characters, not of the whole line cell.
    font.lfHeight = -15;
    font.lfWeight = FW_NORMAL;
    font.lfUnderline = TRUE;
    font.lfCharSet = DEFAULT_CHARSET;
    lstrcpynW(font.lfFaceName, LW(L"Microsoft YaHei"), LF_FACESIZE);
    m_folderLink.SetFontIndirect(&font, FALSE);
    m_folderLink.SetBkColor(RGB(255, 255, 255));

    const BoxSpec folders[] = {
        {kDesktopBox, {330, 160, 430, 240}, LW(L"桌面"), LW(L"backup_desktop")},
        {kDocumentsBox, {510, 160, 610, 240}, LW(L"我的文档"), LW(L"backup_documents")},
        {kFavoritesBox, {690, 160, 790, 240}, LW(L"收藏夹"), LW(L"backup_favorites")},
    };
    // Must keep the order of the folders array, because the loop pairs the two by index.
    CxSkinButton* boxes[] = {&m_chkDesktop, &m_chkDocuments, &m_chkFavorites};
    for (int i = 0; i < 3; ++i)
        CreateCheckBox(*boxes[i], this, folders[i]);

    CreateHiddenUpdateLink();
    DrawStepBar();

    // DrawPageDecoration selects this font, so it has to exist before the page is painted.
    CreateCaptionFont(m_captionFont);
    return TRUE;
}

BOOL CbackupDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    if (HIWORD(wParam) == BN_CLICKED) {
        switch (LOWORD(wParam)) {
            case kNextButtonId:
                OnNext();
                return TRUE;
            case kBackButtonId:
                OnBack();
                return TRUE;
            case kAllBox:
                OnSelectAll();
                return TRUE;
            default:
                break;
        }
    }
    // Other notifications, clicks on the three folder boxes included, go to the base class.
    return CInstallPage::OnCommand(wParam, lParam);
}

void CbackupDlg::OnNext() {
    ::SendMessageW(::GetParent(m_hWnd), UM_NAVIGATE, IDD, 1);
}

void CbackupDlg::OnBack() {
    ::SendMessageW(::GetParent(m_hWnd), UM_NAVIGATE, IDD, 0);
}

void CbackupDlg::OnSelectAll() {
    // BS_AUTOCHECKBOX switches the box before its click is reported, so this reads the new state:
    // a click on an empty all box gives BST_CHECKED here.
    const WPARAM state = m_chkAll.SendMessage(BM_GETCHECK) == BST_CHECKED ? BST_CHECKED : BST_UNCHECKED;
    CxSkinButton* boxes[] = {&m_chkDesktop, &m_chkDocuments, &m_chkFavorites};
    // BM_SETCHECK sends no BN_CLICKED, so setting the boxes does not lead back into OnCommand.
    for (CxSkinButton* box : boxes)
        box->SendMessage(BM_SETCHECK, state);
}

void CbackupDlg::DrawPageDecoration(CDC& dc) {
    dc.SetBkMode(TRANSPARENT);
    dc.SetTextColor(kCaptionColour);
    CFont* previousFont = dc.SelectObject(&m_captionFont);
    CRect caption(kCaptionRect);
    dc.DrawText(CString(LW(L"备份资料")), &caption, DT_WORDBREAK | DT_VCENTER);
    dc.SelectObject(previousFont);

    CPen pen(PS_SOLID, 1, kFrameColour);
    CPen* previousPen = dc.SelectObject(&pen);
    // With the null brush RoundRect draws only the outline; a filled shape would paint over what
    // is already inside the frame.
    CGdiObject* previousBrush = dc.SelectStockObject(NULL_BRUSH);
    dc.RoundRect(kFrameRect.left, kFrameRect.top, kFrameRect.right, kFrameRect.bottom, 8, 8);
    // The local pen is destroyed on return and must not still be selected into the device context
    // then.
    dc.SelectObject(previousPen);
    if (previousBrush)
        dc.SelectObject(previousBrush);
}
