// The look that the five install pages share: a dark side panel with the
// five-step side bar, a white page with a one-pixel green frame, the home
// button and the hidden update link. A page derives from CInstallPage with
// its step number, calls the Create... helpers and DrawStepBar from its
// OnInitDialog, and draws its own captions and frames in DrawPageDecoration.
#pragma once

#include <windows.h>

#include "framework/Dialog.h"
#include "framework/Gdi.h"
#include "ui/HyperLink.h"
#include "ui/PicStaticCtrl.h"
#include "ui/xSkinButton.h"

class CInstallPage : public CDialogEx {
public:
    enum {
        kSteps = 5,
        kPanelWidth = 200,
        kNextButtonId = 10109,
        kBackButtonId = 10112,
        kUpdateLinkId = 10113,
        kHomeButtonId = 11109,
    };
    static const COLORREF kPanelColour = 0x4C3E32;
    static const COLORREF kFrameColour = 0x65AD17;

    CInstallPage(UINT nIDTemplate, int nStep, CWnd* pParent = nullptr);
    ~CInstallPage() override;

    // The version check found a newer version: the link to it shows.
    void ShowUpdateLink();

    // This page's place in the wizard, 1 to 5.
    int m_nStep;
    CPicStaticCtrl m_picStepCaption[kSteps];
    CPicStaticCtrl m_picStepDot[kSteps];
    CPicStaticCtrl m_picStepLink[kSteps - 1];
    CxSkinButton m_btnHome;
    CHyperLink m_updateLink;

    // Skin picture names of the side bar, for step `i` (1 to 5) on the page
    // of step `n`: the caption and dot of a reached step differ from those
    // ahead, the connector below a passed step from the others.
    static CString StepCaptionPicture(int i, int n);
    static CString StepDotPicture(int i, int n);
    static CString StepLinkPicture(int i, int n);

    // A page button with the four pictures <skinStem>_normal.png, _down,
    // _over and _disabled.
    static void CreatePageButton(CxSkinButton& button, CWnd* pPage, UINT id, const RECT& rect,
                                 const wchar_t* caption, const wchar_t* skinStem);

protected:
    // The side bar's pictures for m_nStep, in the dark panel.
    void DrawStepBar();
    // The home button (11109) at the page's top right.
    void CreateHomeButton();
    // The update link (10113), hidden until the version check shows it.
    void CreateHiddenUpdateLink();
    // The 18-pixel font of a page's caption.
    static void CreateCaptionFont(CFont& font);
    // Home: the main window shows its home view.
    void OnHomeButton();

    // The page's own drawing over the shared background; nothing by default.
    virtual void DrawPageDecoration(CDC& dc);

    void OnPaint() override;
    BOOL OnEraseBkgnd(CDC* pDC) override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    // A page never closes itself: only the main window ends.
    void OnOK() override {}
    void OnCancel() override {}
};

// The shared background over a page's client rectangle: white, the dark
// side panel, and the green frame on the left, bottom and right edges.
void DrawInstallPageBackground(CDC& dc, const CRect& client);
