// The lists with the program's own skin pack: every picture they ask for is
// in it and draws (the other tests use flat fixture pictures of the same names).
#include <gtest/gtest.h>

#include <memory>

#include "OsListTestSupport.h"
#include "ui/MyOsCatListbox.h"
#include "ui/MyOsListbox.h"
#include "ui/MyUsbOsListbox.h"

using namespace oslisttest;

namespace
{

// Checks only that something other than the row's fill shows at each picture's place, because the
// program's own pictures are not flat colours. The list objects are made with the fixture, but
// their windows are created in the tests, once SetUp has made the pack current.
class OsListSkinTest : public ProgramSkinListTest
{
protected:
    OsListSkinTest() : ProgramSkinListTest(640, 360) {}

    Catalogue cat;
    std::unique_ptr<CMyOsCatListbox> catList{new CMyOsCatListbox};
    std::unique_ptr<CMyOsListbox> osList{new CMyOsListbox};
    std::unique_ptr<CMyUsbOsListbox> usbList{new CMyUsbOsListbox};
};

TEST_F(OsListSkinTest, CategoryListDrawsEveryPicture)
{
    ASSERT_TRUE(catList->Create(&host, CRect(0, 0, 630, 350)));
    catList->AddCategory(cat.Category(L"Win11", 1), 0);
    catList->AddCategory(cat.Category(L"Win7", 2), 1);
    catList->AddCategory(cat.Category(L"Featured"), 2);
    catList->AddCategory(cat.Category(L"Win10"), 3);
    OSCATLIST_ITEM* row = new OSCATLIST_ITEM;
    row->nHeight = 93;
    row->pEntry = cat.Entry(L"Orig_Win11", 0xC0);
    row->nId = 0;
    catList->AddItem(row);
    // Opened by its field instead of a click, so this has to come before RebuildList, which forms
    // the display list from it. The selected 0 is the entry's nId.
    catList->GetItem(0)->bCollapsed = 0;
    catList->m_nSelected = 0;
    catList->RebuildList();
    const HWND h = catList->m_hWnd;
    // The rows add up to 4 * 70 + 93 = 373, more than the 350 of the client, so the width is read
    // from the window. The last header still shows from y 303 to 350.
    const int right = ClientWidth(h);
    // Rows: Win11 (open) 0, its entry 70, Win7 163, Featured 233, Win10 303.
    ExpectPicture(h, 5, 5, kWhite, "corner badge");
    for (int top : {0, 163, 233, 303})
        ExpectPicture(h, 52, top + 32, kWhite, "header icon");
    ExpectPicture(h, right - 40, 42, kWhite, "expanded arrow");
    ExpectPicture(h, right - 40, 163 + 34, kWhite, "unavailable badge");
    ExpectPicture(h, right - 40, 233 + 42, kWhite, "collapsed arrow");
    ExpectPicture(h, right - 195, 70 + 18, kSelected, "selected mark");
    uitest::SavePng(h);
}

TEST_F(OsListSkinTest, ImageListsDrawEveryPicture)
{
    // Three rows of 70 and two of 66 fill the lists' heights of 210 and 132 exactly, so nothing
    // scrolls and the row tops can be written as plain numbers.
    ASSERT_TRUE(osList->Create(&host, CRect(0, 0, 630, 210), 501));
    ASSERT_TRUE(usbList->Create(&host, CRect(0, 215, 630, 347), 10718));
    // One row for each look: corner badge, unavailable, and a plain row that is selected below.
    const int badges[3] = {1, 2, 0};
    for (int n = 0; n < 3; ++n)
    {
        OSLIST_ITEM* row = new OSLIST_ITEM;
        row->nHeight = 70;
        row->pEntry = cat.Entry(n == 2 ? L"Lite_Win7" : L"Orig_Win10", 0x80, badges[n]);
        row->nCatIndex = n;
        osList->AddItem(row);
    }
    for (int n = 0; n < 2; ++n)
    {
        USBOSLIST_ITEM* row = new USBOSLIST_ITEM;
        row->nHeight = 66;
        row->pEntry = cat.Entry(L"Orig_Win10", 0x80);
        row->nCatIndex = n;
        usbList->AddItem(row);
    }
    osList->m_nSelected = 2;
    usbList->m_nSelected = 1;
    osList->RebuildList();
    usbList->RebuildList();
    const HWND h = osList->m_hWnd;
    const int right = ClientWidth(h);
    ExpectPicture(h, 5, 5, kWhite, "corner badge");
    for (int top : {0, 70, 140})
        ExpectPicture(h, 44, top + 26, top == 70 ? kUnavailable : top == 140 ? kSelected : kWhite,
                      "entry icon");
    ExpectPicture(h, right - 70, 70 + 34, kUnavailable, "unavailable badge");
    ExpectPicture(h, right - 75, 140 + 33, kSelected, "selected mark");
    // Hover mark: on the plain row under the mouse.
    ASSERT_TRUE(uitest::MoveMouseToClient(h, 300, 20));
    ASSERT_TRUE(uitest::WaitUntil([&] { return osList->GetHotRow() == 0; }));
    ExpectPicture(h, right - 75, 33, kHot, "hover mark");
    const HWND u = usbList->m_hWnd;
    ExpectPicture(u, 34, 25, kWhite, "radio mark");
    ExpectPicture(u, 34, 66 + 33, kSelected, "chosen radio mark");
    uitest::SavePng(host.m_hWnd);
}

}  // namespace
