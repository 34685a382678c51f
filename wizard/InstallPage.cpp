/*
 * Paints the shared background of an install page and creates its side bar, buttons and update
 * link. A derived page passes its step number to the constructor, and that number picks the
 * reached or ahead picture for each step. A paint goes into a memory DC, the shared background
 * first and the page's own decoration over it. The home button does not switch views itself but
 * posts a message to the parent window.
 */
#include "wizard/InstallPage.h"

#include <stdlib.h>

#include "core/QuorvanApp.h"
#include "core/SkinPack.h"
#include "ui/MyMemDC.h"
#include "wizard/UpdateLink.h"

namespace {

const RECT kHomeButtonRect = {760, 0, 890, 30};

// The side bar: step i's dot sits at (30, y - 20) with y = 100 + 70 (i - 1),
// its caption to the right, and the connector to the next step below it.
int StepBaseline(int i) {
    // Step 1 gives 100, step 4 gives 310 and step 5 gives 380.
    return 100 + 70 * (i - 1);
}

}  // namespace

void DrawInstallPageBackground(CDC& dc, const CRect& client) {
    dc.FillSolidRect(client.left, client.top, client.Width(), client.Height(), RGB(255, 255, 255));
    dc.FillSolidRect(client.left, client.top, CInstallPage::kPanelWidth, client.Height(),
                     CInstallPage::kPanelColour);
    CPen frame(PS_SOLID, 1, CInstallPage::kFrameColour);
    CPen* previous = dc.SelectObject(&frame);
    dc.MoveTo(client.left, client.top);
    dc.LineTo(client.left, client.bottom - 1);
    dc.LineTo(client.right - 1, client.bottom - 1);
    // LineTo leaves out its end point, so the line runs to top - 1 to include the corner pixel in
    // row top.
    dc.LineTo(client.right - 1, client.top - 1);
    // The old pen goes back before frame is destroyed, since GDI does not delete a pen that is
    // still selected.
    dc.SelectObject(previous);
}

CInstallPage::CInstallPage(UINT nIDTemplate, int nStep, CWnd* pParent)
    : CDialogEx(nIDTemplate, pParent), m_nStep(nStep) {}

CInstallPage::~CInstallPage() {}

CString CInstallPage::StepCaptionPicture(int i, int n) {
    CString name;
    name.Format(i <= n ? LW(L"step_caption%d_reached.png") : LW(L"step_caption%d_ahead.png"), i);
    return name;
}

CString CInstallPage::StepDotPicture(int i, int n) {
    return i <= n ? LW(L"step_dot_reached.png") : LW(L"step_dot_ahead.png");
}

CString CInstallPage::StepLinkPicture(int i, int n) {
    // Strictly less: on the page of step 4, connectors 1 to 3 are passed, while dot 4 already
    // counts as reached.
    return i < n ? LW(L"step_link_passed.png") : LW(L"step_link_ahead.png");
}

void CInstallPage::CreatePageButton(CxSkinButton& button, CWnd* pPage, UINT id, const RECT& rect,
                                    const wchar_t* caption, const wchar_t* skinStem) {
    button.Create(caption, WS_CHILD | WS_VISIBLE | WS_TABSTOP, rect, pPage, id);
    CString stem = skinStem;
    button.SetSkin(stem + LW(L"_normal.png"), stem + LW(L"_down.png"), stem + LW(L"_over.png"),
                   stem + LW(L"_disabled.png"));
}

// Controls are created on the first call; a later call finds their windows and only changes the
// pictures.
void CInstallPage::DrawStepBar() {
    for (int i = 1; i <= kSteps; ++i) {
        const int y = StepBaseline(i);
        CPicStaticCtrl& caption = m_picStepCaption[i - 1];
        if (!caption.m_hWnd)
            caption.Create(LW(L""), WS_CHILD | WS_VISIBLE, CRect(65, y - 30, 185, y), this);
        SetSkinPicture(caption, StepCaptionPicture(i, m_nStep));
        CPicStaticCtrl& dot = m_picStepDot[i - 1];
        if (!dot.m_hWnd)
            dot.Create(LW(L""), WS_CHILD | WS_VISIBLE, CRect(30, y - 20, 39, y - 11), this);
        SetSkinPicture(dot, StepDotPicture(i, m_nStep));
        // The last step has no connector, and m_picStepLink holds kSteps - 1 entries, so i = 5
        // would index past its end.
        if (i < kSteps) {
            CPicStaticCtrl& link = m_picStepLink[i - 1];
            if (!link.m_hWnd)
                link.Create(LW(L""), WS_CHILD | WS_VISIBLE, CRect(30, y, 39, y + 45), this);
            SetSkinPicture(link, StepLinkPicture(i, m_nStep));
        }
    }
}

void CInstallPage::CreateHomeButton() {
    CreatePageButton(m_btnHome, this, kHomeButtonId, kHomeButtonRect, LW(L"返回首页"), LW(L"page_home"));
}

void CInstallPage::CreateHiddenUpdateLink() {
    CreateUpdateLink(m_updateLink, this);
    m_updateLink.SetBkColor(RGB(255, 255, 255));
}

void CInstallPage::CreateCaptionFont(CFont& font) {
    LOGFONTW caption = {};
    caption.lfHeight = -18;
    caption.lfWeight = FW_NORMAL;
    caption.lfCharSet = DEFAULT_CHARSET;
    lstrcpynW(caption.lfFaceName, LW(L"Microsoft YaHei"), LF_FACESIZE);
    font.CreateFontIndirect(&caption);
}

void CInstallPage::ShowUpdateLink() {
    ShowUpdateLinkOn(m_updateLink);
}

// Posted, so the click handler returns before the parent changes the view.
void CInstallPage::OnHomeButton() {
    if (m_hWnd)
        ::PostMessageW(::GetParent(m_hWnd), UM_GO_HOME, 0, 0);
}

void CInstallPage::DrawPageDecoration(CDC&) {}

BOOL CInstallPage::OnEraseBkgnd(CDC*) {
    return TRUE;  // OnPaint covers every pixel
}

void CInstallPage::OnPaint() {
    CPaintDC dc(this);
    CRect client;
    GetClientRect(&client);
    // Declared after dc and so destroyed before it, while the paint DC still exists.
    CMyMemDC memory(&dc);
    DrawInstallPageBackground(memory, client);
    DrawPageDecoration(memory);
}

BOOL CInstallPage::OnCommand(WPARAM wParam, LPARAM lParam) {
    if (LOWORD(wParam) == kHomeButtonId && HIWORD(wParam) == BN_CLICKED) {
        OnHomeButton();
        return TRUE;
    }
    return CDialogEx::OnCommand(wParam, lParam);
}
