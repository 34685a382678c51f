// The backup choice and OS choice pages: in a test host that records what
// they send their parent, and in the real main window, driven by real clicks.
#include <windows.h>

#include <gtest/gtest.h>

#include <vector>

#include "MainWindowTestSupport.h"
#include "UiTestSupport.h"
#include "core/QuorvanApp.h"
#include "framework/ChildPage.h"
#include "wizard/OsDownloadDlg.h"
#include "wizard/OsSelectDlg.h"
#include "wizard/backupDlg.h"

namespace {

const COLORREF kGreen = RGB(0x17, 0xAD, 0x65);
const COLORREF kWhite = RGB(255, 255, 255);
// Inside a folder box's tick square, clear of the tick: green when checked.
const POINT kTickSquare = {82, 18};

// The host as the pages' parent: every wizard message they send or post.
class PageHost : public uitest::TestHost {
public:
    // White like the main window under its pages: the skinned buttons copy
    // what lies under them before the page first paints.
    PageHost() : uitest::TestHost(RGB(255, 255, 255)) {}

    struct Message {
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
    };
    std::vector<Message> messages;

    int Count(UINT message) const {
        int n = 0;
        for (const Message& m : messages)
            n += m.message == message;
        return n;
    }

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == UM_NAVIGATE || message == UM_START_DOWNLOAD || message == UM_GO_HOME) {
            messages.push_back({message, wParam, lParam});
            return 0;
        }
        return uitest::TestHost::WindowProc(message, wParam, lParam);
    }
};

// A catalogue of `counts[t]` images on tab t + 1, two categories for tab 1.
void LoadCatalogue(const int (&counts)[4]) {
    theApp.m_osCategories.RemoveAll();
    theApp.m_osEntries.RemoveAll();
    const wchar_t* names[2] = {L"Win10", L"Win7"};
    for (const wchar_t* name : names) {
        COsCatInfo category;
        category.InitByName(name, 0);
        category.m_strText1 = name;
        category.m_strText2 = L"分类说明";
        category.m_bHasEntries = TRUE;
        theApp.m_osCategories.Add(category);
    }
    int index = 0;
    for (int tab = 0; tab < 4; ++tab) {
        for (int i = 0; i < counts[tab]; ++i, ++index) {
            COnlinefileinfo entry;
            entry.m_strId.Format(L"os%d", index);
            entry.m_strTitle.Format(L"第 %d 栏 系统 %d", tab + 1, i + 1);
            entry.m_strDetail1 = L"说明文字";
            entry.m_nBadge = 0;
            entry.m_byCatBits = theApp.m_osCategories[i % 2].m_byCatBits;
            theApp.m_osEntries.Add(entry);
        }
        if (tab == 0)
            theApp.m_nTabEnd1 = index;
        else if (tab == 1)
            theApp.m_nTabEnd2 = index;
        else if (tab == 2)
            theApp.m_nTabEnd3 = index;
    }
}

bool ClickAt(HWND hWnd, int x, int y) {
    return uitest::MoveMouseToClient(hWnd, x, y) && uitest::Click();
}

bool Visible(CWnd& wnd) {
    return wnd.m_hWnd && (::GetWindowLongW(wnd.m_hWnd, GWL_STYLE) & WS_VISIBLE);
}

bool Checked(CWnd& button) {
    return button.SendMessage(BM_GETCHECK) == BST_CHECKED;
}

class WizardPagesTest : public uitest::UiTest {
protected:
    void SetUp() override {
        uitest::UiTest::SetUp();
        mwtest::UseProgramSkin();
        ASSERT_TRUE(m_host.Open(920, 460));
        // A whole page fits the screen only a little further left.
        ::SetWindowPos(m_host.m_hWnd, nullptr, 340, uitest::TestHost::kTop, 0, 0,
                       SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        uitest::PumpFor(100);
        theApp.m_pMainWnd = &m_host;
        theApp.m_nChosenOs = 77;
        theApp.m_nChosenTab = 77;
        theApp.m_bDefaultTab2 = TRUE;
    }
    void TearDown() override {
        // The lists point into the catalogue: the pages go first.
        m_backup.reset();
        m_osSelect.reset();
        theApp.m_pMainWnd = nullptr;
        if (m_host.m_hWnd)
            m_host.DestroyWindow();
        theApp.m_osEntries.RemoveAll();
        theApp.m_osCategories.RemoveAll();
        uitest::ParkMouse();
        uitest::UiTest::TearDown();
    }
    void Open(CDialog& page, UINT id) {
        ASSERT_TRUE(AfxCreateChildPage(page, id, &m_host));
        AfxPlaceChildPage(page, CRect(0, 0, 920, 460));
        page.ShowWindow(SW_SHOW);
        uitest::PumpFor(200);
    }
    CbackupDlg& OpenBackup() {
        m_backup.reset(new CbackupDlg());
        Open(*m_backup, CbackupDlg::IDD);
        return *m_backup;
    }
    COsSelectDlg& OpenOsSelect(const int (&counts)[4]) {
        m_osSelect.reset(new COsSelectDlg());
        Open(*m_osSelect, COsSelectDlg::IDD);
        LoadCatalogue(counts);
        m_osSelect->FillOsLists();
        uitest::PumpFor(100);
        return *m_osSelect;
    }
    void Command(CDialog& page, UINT id) {
        page.SendMessage(WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                         reinterpret_cast<LPARAM>(::GetDlgItem(page.m_hWnd, id)));
    }

    PageHost m_host;
    std::unique_ptr<CbackupDlg> m_backup;
    std::unique_ptr<COsSelectDlg> m_osSelect;
};

TEST_F(WizardPagesTest, AllBoxTicksAndUnticksTheThreeFolderBoxesWhichThenTickOneByOne) {
    CbackupDlg& page = OpenBackup();
    CxSkinButton* folders[] = {&page.m_chkDesktop, &page.m_chkDocuments, &page.m_chkFavorites};
    for (CxSkinButton* box : folders)
        EXPECT_FALSE(Checked(*box));

    ASSERT_TRUE(ClickAt(page.m_hWnd, 275, 70));
    ASSERT_TRUE(uitest::WaitUntil([&] { return Checked(page.m_chkAll); }));
    uitest::PumpFor(150);
    for (CxSkinButton* box : folders) {
        EXPECT_TRUE(Checked(*box));
        EXPECT_TRUE(uitest::WaitForPixel(box->m_hWnd, kTickSquare.x, kTickSquare.y, kGreen));
    }
    uitest::SavePng(page.m_hWnd, L"all");

    ASSERT_TRUE(ClickAt(page.m_hWnd, 275, 70));
    ASSERT_TRUE(uitest::WaitUntil([&] { return !Checked(page.m_chkAll); }));
    uitest::PumpFor(150);
    for (CxSkinButton* box : folders) {
        EXPECT_FALSE(Checked(*box));
        EXPECT_TRUE(uitest::WaitForPixel(box->m_hWnd, kTickSquare.x, kTickSquare.y, kWhite));
    }

    // Afterwards each box still goes its own way.
    ASSERT_TRUE(ClickAt(page.m_hWnd, 720, 200));
    ASSERT_TRUE(uitest::WaitUntil([&] { return Checked(page.m_chkFavorites); }));
    uitest::PumpFor(150);
    EXPECT_FALSE(Checked(page.m_chkDesktop));
    EXPECT_FALSE(Checked(page.m_chkDocuments));
    EXPECT_FALSE(Checked(page.m_chkAll));
    EXPECT_TRUE(uitest::WaitForPixel(page.m_chkFavorites.m_hWnd, kTickSquare.x, kTickSquare.y, kGreen));
    EXPECT_TRUE(uitest::WaitForPixel(page.m_chkDesktop.m_hWnd, kTickSquare.x, kTickSquare.y, kWhite));
    uitest::SavePng(page.m_hWnd, L"favorites");
}

TEST_F(WizardPagesTest, PageButtonsSendTheirWizardMessagesToTheParent) {
    struct Case {
        bool osPage;
        UINT button;
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
    } cases[] = {
        {false, CInstallPage::kNextButtonId, UM_NAVIGATE, CbackupDlg::IDD, 1},
        {false, CInstallPage::kBackButtonId, UM_NAVIGATE, CbackupDlg::IDD, 0},
        {false, CInstallPage::kHomeButtonId, UM_GO_HOME, 0, 0},
        {true, CInstallPage::kBackButtonId, UM_NAVIGATE, COsSelectDlg::IDD, 0},
        {true, CInstallPage::kHomeButtonId, UM_GO_HOME, 0, 0},
    };
    CbackupDlg& backup = OpenBackup();
    COsSelectDlg& osSelect = OpenOsSelect({2, 2, 2, 2});
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "button " << c.button << (c.osPage ? " of the OS page" : " of the backup page"));
        m_host.messages.clear();
        Command(c.osPage ? static_cast<CDialog&>(osSelect) : static_cast<CDialog&>(backup), c.button);
        uitest::PumpFor(50);
        ASSERT_EQ(m_host.messages.size(), 1u);
        EXPECT_EQ(m_host.messages[0].message, c.message);
        EXPECT_EQ(m_host.messages[0].wParam, c.wParam);
        EXPECT_EQ(m_host.messages[0].lParam, c.lParam);
    }
    EXPECT_EQ(theApp.m_nChosenOs, 77);
}

TEST_F(WizardPagesTest, NextWithoutAClickChoosesTheFirstImageOfTheShownTab) {
    struct Case {
        const char* name;
        int counts[4];
        BOOL defaultTab2;
        int tab;  // 0: the tab the fill shows
        int chosenTab;
        int chosenOs;
    } cases[] = {
        {"default tab 2", {3, 4, 2, 5}, TRUE, 0, 2, 3},
        {"default tab 1", {3, 4, 2, 5}, FALSE, 0, 1, 0},
        {"tab 3 clicked", {3, 4, 2, 5}, TRUE, 3, 3, 7},
        {"tab 4 clicked", {3, 4, 2, 5}, TRUE, 4, 4, 9},
        {"tab 2 starting at image 0", {0, 4, 2, 5}, TRUE, 0, 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        theApp.m_bDefaultTab2 = c.defaultTab2;
        theApp.m_nChosenOs = theApp.m_nChosenTab = 77;
        m_osSelect.reset();
        COsSelectDlg& page = OpenOsSelect(c.counts);
        if (c.tab)
            Command(page, COsSelectDlg::kTab1Button + c.tab - 1);
        m_host.messages.clear();
        Command(page, CInstallPage::kNextButtonId);
        EXPECT_EQ(theApp.m_nChosenTab, c.chosenTab);
        EXPECT_EQ(theApp.m_nChosenOs, c.chosenOs);
        // The download page shows before its list builder starts.
        ASSERT_EQ(m_host.messages.size(), 2u);
        EXPECT_EQ(m_host.messages[0].message, static_cast<UINT>(UM_NAVIGATE));
        EXPECT_EQ(m_host.messages[0].wParam, static_cast<WPARAM>(COsSelectDlg::IDD));
        EXPECT_EQ(m_host.messages[0].lParam, 1);
        EXPECT_EQ(m_host.messages[1].message, static_cast<UINT>(UM_START_DOWNLOAD));
    }
}

TEST_F(WizardPagesTest, NextRefusesWithANoticeWhenTheShownTabHoldsNoImageOfItsOwn) {
    struct Case {
        const char* name;
        int counts[4];
        BOOL defaultTab2;
        int tab;
        int forcedSelection;  // -2: as the fill left it
    } cases[] = {
        // Two equal tab ends: the first index is the next tab's first image.
        {"empty tab 2 shown by default", {3, 0, 2, 5}, TRUE, 0, -2},
        {"empty tab 3", {3, 4, 0, 5}, TRUE, 3, -2},
        {"empty tab 4 at the end", {3, 4, 2, 0}, TRUE, 4, -2},
        {"empty tab 1", {0, 4, 2, 5}, FALSE, 0, -2},
        {"empty catalogue", {0, 0, 0, 0}, TRUE, 0, -2},
        {"nothing selected", {3, 4, 2, 5}, TRUE, 0, -1},
        {"an image of another tab selected", {3, 4, 2, 5}, TRUE, 3, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        theApp.m_bDefaultTab2 = c.defaultTab2;
        m_osSelect.reset();
        COsSelectDlg& page = OpenOsSelect(c.counts);
        if (c.tab)
            Command(page, COsSelectDlg::kTab1Button + c.tab - 1);
        if (c.forcedSelection != -2) {
            CScrollRowList<OSLIST_ITEM>* lists[] = {nullptr, &page.m_osList2, &page.m_osList3, &page.m_osList4};
            ASSERT_NE(lists[page.m_nCurrentTab - 1], nullptr);
            lists[page.m_nCurrentTab - 1]->m_nSelected = c.forcedSelection;
        }
        m_host.messages.clear();
        mwtest::BoxAnswerer answerer(GetCurrentThreadId());
        Command(page, CInstallPage::kNextButtonId);
        EXPECT_EQ(answerer.Count(), 1);
        EXPECT_TRUE(m_host.messages.empty());
        EXPECT_EQ(theApp.m_nChosenOs, 77);
        EXPECT_EQ(theApp.m_nChosenTab, 77);
    }
}

TEST_F(WizardPagesTest, RefillGoesBackToTheDefaultTabWhicheverTabShowedBefore) {
    struct Case {
        BOOL defaultTab2;
        int expectedTab;
    } cases[] = {{TRUE, 2}, {FALSE, 1}};
    const int counts[4] = {3, 4, 2, 5};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "default tab " << c.expectedTab);
        theApp.m_bDefaultTab2 = c.defaultTab2;
        m_osSelect.reset();
        COsSelectDlg& page = OpenOsSelect(counts);
        CWnd* lists[] = {&page.m_catList, &page.m_osList2, &page.m_osList3, &page.m_osList4};
        // The user moves to tab 4 and picks its second image; then a re-run.
        ASSERT_TRUE(ClickAt(page.m_hWnd, 490, 21));
        ASSERT_TRUE(uitest::WaitUntil([&] { return page.m_nCurrentTab == 4; }));
        page.m_osList4.m_nSelected = 10;
        LoadCatalogue(counts);
        page.FillOsLists();
        uitest::PumpFor(150);
        EXPECT_EQ(page.m_nCurrentTab, c.expectedTab);
        for (int t = 1; t <= 4; ++t) {
            EXPECT_EQ(Visible(*lists[t - 1]), t == c.expectedTab) << "list of tab " << t;
            EXPECT_EQ(Checked(page.m_btnTab[t - 1]), t == c.expectedTab) << "button of tab " << t;
        }
        EXPECT_EQ(page.m_osList4.m_nSelected, 9) << "the choice before the re-run is dropped";
    }
}

TEST_F(WizardPagesTest, ClickedTabsSwitchTheListsAndARowAndNextChooseItsImage) {
    COsSelectDlg& page = OpenOsSelect({3, 4, 2, 5});
    CWnd* lists[] = {&page.m_catList, &page.m_osList2, &page.m_osList3, &page.m_osList4};
    auto shows = [&](int tab) {
        for (int t = 1; t <= 4; ++t) {
            if (Visible(*lists[t - 1]) != (t == tab))
                return false;
        }
        return page.m_nCurrentTab == tab;
    };
    EXPECT_TRUE(shows(2));
    uitest::SavePng(page.m_hWnd, L"tab2");

    // The tab that already shows changes nothing.
    ASSERT_TRUE(ClickAt(page.m_hWnd, 390, 21));
    uitest::PumpFor(200);
    EXPECT_TRUE(shows(2));
    EXPECT_TRUE(Checked(page.m_btnTab[1]));

    const struct {
        int tab;
        int x;
    } clicks[] = {{4, 490}, {1, 590}, {3, 690}};
    for (const auto& click : clicks) {
        SCOPED_TRACE(testing::Message() << "tab " << click.tab);
        ASSERT_TRUE(ClickAt(page.m_hWnd, click.x, 21));
        EXPECT_TRUE(uitest::WaitUntil([&] { return shows(click.tab); }));
        uitest::PumpFor(100);
        for (int t = 1; t <= 4; ++t)
            EXPECT_EQ(Checked(page.m_btnTab[t - 1]), t == click.tab) << "button of tab " << t;
    }

    // Tab 1: open the first category, then its second image (catalogue index 2,
    // the categories alternating).
    ASSERT_TRUE(ClickAt(page.m_hWnd, 590, 21));
    ASSERT_TRUE(uitest::WaitUntil([&] { return shows(1); }));
    ASSERT_TRUE(ClickAt(page.m_catList.m_hWnd, 300, 35));
    ASSERT_TRUE(uitest::WaitUntil([&] { return page.m_catList.GetDisplayCount() > 2; }));
    uitest::SavePng(page.m_hWnd, L"tab1-open");
    ASSERT_TRUE(ClickAt(page.m_catList.m_hWnd, 300, 70 + 93 + 46));
    ASSERT_TRUE(uitest::WaitUntil([&] { return page.m_catList.m_nSelected == 2; }));

    // Tab 4: its third row, then Next.
    ASSERT_TRUE(ClickAt(page.m_hWnd, 490, 21));
    ASSERT_TRUE(uitest::WaitUntil([&] { return shows(4); }));
    ASSERT_TRUE(ClickAt(page.m_osList4.m_hWnd, 300, 2 * 70 + 35));
    ASSERT_TRUE(uitest::WaitUntil([&] { return page.m_osList4.m_nSelected == 11; }));
    uitest::PumpFor(150);
    uitest::SavePng(page.m_hWnd, L"tab4-row3");
    m_host.messages.clear();
    ASSERT_TRUE(ClickAt(page.m_hWnd, 820, 425));
    ASSERT_TRUE(uitest::WaitUntil([&] { return m_host.Count(UM_START_DOWNLOAD) == 1; }));
    EXPECT_EQ(theApp.m_nChosenTab, 4);
    EXPECT_EQ(theApp.m_nChosenOs, 11);
    EXPECT_EQ(m_host.Count(UM_NAVIGATE), 1);
}

// The real main window: backup boxes, then the OS page, a tab, a row and Next.
class WizardPagesInMainWindowTest : public mwtest::MainWindowTest {
protected:
    void TearDown() override {
        mwtest::MainWindowTest::TearDown();
        theApp.m_osEntries.RemoveAll();
        theApp.m_osCategories.RemoveAll();
        uitest::ParkMouse();
    }
};

TEST_F(WizardPagesInMainWindowTest, BackupBoxesReadBackAndTheChosenImageReachesTheDownloadPage) {
    theApp.m_bDefaultTab2 = TRUE;
    CQuorvanDlg& dlg = OpenWindow();
    LoadCatalogue({3, 4, 2, 5});
    dlg.SendMessage(UM_CATALOG_READY);
    Command(CQuorvanDlg::kInstallTile);
    dlg.SendMessage(UM_NAVIGATE, 130, 1);
    uitest::PumpFor(200);
    CbackupDlg& backup = *dlg.m_pBackupDlg;
    ASSERT_EQ(dlg.m_pCurrentPage, &backup);

    ASSERT_TRUE(ClickAt(backup.m_hWnd, 380, 200));
    ASSERT_TRUE(ClickAt(backup.m_hWnd, 740, 200));
    ASSERT_TRUE(uitest::WaitUntil([&] { return Checked(backup.m_chkFavorites); }));
    uitest::PumpFor(200);
    uitest::SavePng(dlg.m_hWnd, L"backup");
    const struct {
        WPARAM box;
        LRESULT checked;
    } options[] = {{0, BST_CHECKED}, {1, BST_UNCHECKED}, {2, BST_CHECKED}, {3, 0}};
    for (const auto& option : options)
        EXPECT_EQ(dlg.SendMessage(UM_BACKUP_OPTION, option.box), option.checked) << "box " << option.box;

    ASSERT_TRUE(ClickAt(backup.m_hWnd, 820, 400));
    COsSelectDlg& osSelect = *dlg.m_pOsSelectDlg;
    ASSERT_TRUE(uitest::WaitUntil([&] { return dlg.m_pCurrentPage == &osSelect; }));
    uitest::PumpFor(200);
    uitest::SavePng(dlg.m_hWnd, L"os");

    ASSERT_TRUE(ClickAt(osSelect.m_hWnd, 690, 21));
    ASSERT_TRUE(uitest::WaitUntil([&] { return osSelect.m_nCurrentTab == 3; }));
    ASSERT_TRUE(ClickAt(osSelect.m_osList3.m_hWnd, 300, 70 + 35));
    ASSERT_TRUE(uitest::WaitUntil([&] { return osSelect.m_osList3.m_nSelected == 8; }));
    uitest::PumpFor(200);
    uitest::SavePng(dlg.m_hWnd, L"os-tab3-row2");

    ASSERT_TRUE(ClickAt(osSelect.m_hWnd, 820, 425));
    ASSERT_TRUE(uitest::WaitUntil([&] { return dlg.m_pCurrentPage == dlg.m_pOsDownloadDlg; }));
    EXPECT_EQ(theApp.m_nChosenTab, 3);
    EXPECT_EQ(theApp.m_nChosenOs, 8);
    EXPECT_TRUE(Visible(*dlg.m_pOsDownloadDlg));
    EXPECT_FALSE(Visible(osSelect));
}

TEST_F(WizardPagesInMainWindowTest, EachCatalogueReadyMessageReopensTheDefaultTab) {
    theApp.m_bDefaultTab2 = TRUE;
    CQuorvanDlg& dlg = OpenWindow();
    LoadCatalogue({3, 4, 2, 5});
    dlg.SendMessage(UM_CATALOG_READY);
    Command(CQuorvanDlg::kInstallTile);
    dlg.SendMessage(UM_NAVIGATE, 130, 1);
    dlg.SendMessage(UM_NAVIGATE, 134, 1);
    uitest::PumpFor(200);
    COsSelectDlg& page = *dlg.m_pOsSelectDlg;
    ASSERT_EQ(dlg.m_pCurrentPage, &page);
    ASSERT_TRUE(ClickAt(page.m_hWnd, 490, 21));
    ASSERT_TRUE(uitest::WaitUntil([&] { return page.m_nCurrentTab == 4; }));

    // What a later check that found the catalogue sends.
    LoadCatalogue({3, 4, 2, 5});
    dlg.SendMessage(UM_CATALOG_READY);
    uitest::PumpFor(200);
    EXPECT_EQ(page.m_nCurrentTab, 2);
    EXPECT_TRUE(Visible(page.m_osList2));
    EXPECT_FALSE(Visible(page.m_osList4));
    EXPECT_TRUE(Checked(page.m_btnTab[1]));
    EXPECT_FALSE(Checked(page.m_btnTab[3]));
    uitest::SavePng(dlg.m_hWnd, L"after-rerun");
}

}  // namespace
