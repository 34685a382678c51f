// OS choice page, the third install step: the catalogue's images on four
// category tabs, each with its own list. Next stores the chosen tab and
// image in the application object and starts the download page.
#pragma once

#include <windows.h>

#include "ui/MyOsCatListbox.h"
#include "ui/MyOsListbox.h"
#include "wizard/InstallPage.h"

class COsSelectDlg : public CInstallPage {
public:
    enum { IDD = 135 };
    enum {
        kCategoryList = 500,
        kTab2List = 501,
        kTab1Button = 502,
        kTab2Button = 503,
        kTab3Button = 504,
        kTab4Button = 505,
        kTab3List = 506,
        kTab4List = 507,
        kTabs = 4,
    };

    explicit COsSelectDlg(CWnd* pParent = nullptr);
    ~COsSelectDlg() override;

    // Refills the four lists from the catalogue and goes back to the default
    // tab (from UM_CATALOG_READY, after every check that found the catalogue).
    void FillOsLists();
    // Shows the list of tab 1 to 4 in place of the current one.
    void SelectCategoryTab(int tab);

    // The first and one-past-last catalogue index of a tab's images.
    static void GetTabRange(int tab, int* pFirst, int* pEnd);

    CxSkinButton m_btnNext;
    CxSkinButton m_btnBack;
    CxSkinButton m_btnTab[kTabs];  // tab 1 to 4
    CMyOsCatListbox m_catList;     // tab 1
    CMyOsListbox m_osList2;
    CMyOsListbox m_osList3;
    CMyOsListbox m_osList4;
    // The tab whose list shows, 1 to 4.
    int m_nCurrentTab;

protected:
    BOOL OnInitDialog() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    void DrawPageDecoration(CDC& dc) override;

    void OnNext();
    void OnBack();
    void OnTab1() { SelectCategoryTab(1); }
    void OnTab2() { SelectCategoryTab(2); }
    void OnTab3() { SelectCategoryTab(3); }
    void OnTab4() { SelectCategoryTab(4); }

private:
    CWnd* TabList(int tab);
    // The selection of a tab's list: a catalogue index, -1 for none.
    int TabSelection(int tab) const;
    void FillFlatList(CMyOsListbox& list, int first, int end);

    CFont m_captionFont;
};
