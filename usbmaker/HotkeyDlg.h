// Help on the keys that open a machine's boot menu: three picture pages
// behind three tabs, opened modally from the USB page.
#pragma once

#include <windows.h>

#include "framework/Dialog.h"
#include "ui/PicStaticCtrl.h"
#include "ui/xSkinButton.h"

class Chotkey : public CDialogEx {
public:
    enum {
        IDD = 149,
        kCloseButton = 10107,
        kPage1Button = 10104,
        kPage2Button = 10105,
        kPage3Button = 10106,
        kPages = 3,
    };

    explicit Chotkey(CWnd* pParent = nullptr);
    ~Chotkey() override;

    // Shows page n (1 to 3); the shown page stays as it is.
    void ShowPage(int n);

    CxSkinButton m_btnClose;
    CxSkinButton m_btnPage[kPages];
    CPicStaticCtrl m_picBackground;
    CPicStaticCtrl m_picPage[kPages];
    int m_nPage;

protected:
    BOOL OnInitDialog() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
};
