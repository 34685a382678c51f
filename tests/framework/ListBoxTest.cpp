// The list box wrapper: an owner-drawn variable list box taken over from a
// page's template, as the USB page's disk list is, measures and draws its own
// items; its texts read back safely for any index.
#include "framework/Dialog.h"
#include "framework/ListBox.h"

#include <gtest/gtest.h>

#include <vector>

#include "DialogTemplate.h"
#include "WindowTestSupport.h"

namespace {

const WORD kListId = 10508;

class PageSeeingDrawItems : public CDialog
{
public:
    int drawItems = 0;
    int measureItems = 0;
    void OnDrawItem(int, LPDRAWITEMSTRUCT) override { ++drawItems; }
    void OnMeasureItem(int, LPMEASUREITEMSTRUCT) override { ++measureItems; }
};

class RowsOfTheirOwnHeight : public CListBox
{
public:
    std::vector<UINT> measured;
    std::vector<UINT> drawn;
    void MeasureItem(LPMEASUREITEMSTRUCT lpMis) override
    {
        measured.push_back(lpMis->itemID);
        lpMis->itemHeight = 20 + 5 * lpMis->itemID;
    }
    void DrawItem(LPDRAWITEMSTRUCT lpDis) override
    {
        EXPECT_EQ(lpDis->CtlType, (UINT)ODT_LISTBOX);
        if (lpDis->itemID != (UINT)-1 && (lpDis->itemAction & ODA_DRAWENTIRE))
            drawn.push_back(lpDis->itemID);
    }
};

TEST(ListBoxTest, OwnerDrawnListFromATemplateMeasuresAndDrawsItsOwnItems)
{
    DialogTemplate tmpl(WS_POPUP | WS_VISIBLE, 200, 120);
    tmpl.Add(0x0083, kListId,
             LBS_OWNERDRAWVARIABLE | LBS_HASSTRINGS | LBS_NOTIFY | LBS_NOINTEGRALHEIGHT | WS_VSCROLL, 5, 5, 150, 100);
    PageSeeingDrawItems page;
    ASSERT_TRUE(page.CreateIndirect(tmpl.Get()));
    RowsOfTheirOwnHeight list;
    ASSERT_TRUE(list.SubclassDlgItem(kListId, &page));

    EXPECT_EQ(list.GetCurSel(), LB_ERR);
    for (const wchar_t* text : {L"first", L"second", L"third"})
    {
        const int added = list.AddString(text);
        EXPECT_EQ(added, (int)list.measured.size() - 1);
    }
    EXPECT_EQ(list.measured, (std::vector<UINT>{0, 1, 2}));
    EXPECT_EQ(list.GetCount(), 3);
    RECT rc = {};
    ASSERT_NE(list.GetItemRect(2, &rc), LB_ERR);
    EXPECT_EQ(rc.top, 20 + 25);
    EXPECT_EQ(rc.bottom - rc.top, 30);
    EXPECT_EQ(list.SetCurSel(1), 1);
    EXPECT_EQ(list.GetCurSel(), 1);

    list.UpdateWindow();
    list.drawn.clear();
    list.Invalidate();
    list.UpdateWindow();
    EXPECT_EQ(list.drawn, (std::vector<UINT>{0, 1, 2}));
    EXPECT_EQ(page.drawItems, 0);
    EXPECT_EQ(page.measureItems, 0);

    struct Case
    {
        int index;
        const wchar_t* text;
    };
    for (const Case& c : {Case{0, L"first"}, Case{2, L"third"}, Case{3, L""}, Case{-1, L""}})
    {
        CString text(L"left over");
        list.GetText(c.index, text);
        EXPECT_STREQ(text.GetString(), c.text) << c.index;
    }
    EXPECT_EQ(list.GetTextLen(1), 6);
    EXPECT_EQ(list.SetCurSel(7), LB_ERR);

    list.ResetContent();
    EXPECT_EQ(list.GetCount(), 0);
    EXPECT_EQ(list.GetCurSel(), LB_ERR);
    page.DestroyWindow();
    DrainQueue();
}

}  // namespace
