// The category list of the OS page: headers that expand to their entries.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "OsListTestSupport.h"
#include "ui/MyOsCatListbox.h"

using namespace oslisttest;

namespace
{

// Row heights in pixels. With the client height of 350 they give every scroll limit below: total
// height less 350, or 0 when all rows fit.
const int kHeader = 70;
const int kEntry = 93;
const RECT kListRect = {0, 0, 630, 350};

// Puts one category list on a host and works it with real mouse input. The tests add headers and
// entries, call RebuildList to form the display list, then compare display order, scroll position
// and pixels.
class OsCatListboxTest : public uitest::UiTest
{
protected:
    // The lists load their pictures when constructed, before SetUp.
    static void SetUpTestSuite() { ASSERT_TRUE(uitest::StartUiSupport()); }

    void SetUp() override
    {
        uitest::UiTest::SetUp();
        uitest::MoveMouseToScreen(5, 5);
        ASSERT_TRUE(host.Open(640, 360));
        ASSERT_TRUE(list.Create(&host, kListRect));
    }

    // Headers first, then the entries, as the OS page fills the list.
    void AddHeaders(const std::vector<COsCatInfo*>& categories)
    {
        // Headers added as 0, 1, 2 show up as ids 255, 256, 257 in DisplayIds, apart from the
        // small ids the tests give to entries.
        int n = 0;
        for (COsCatInfo* c : categories)
            list.AddCategory(c, n++);
    }
    // The row is allocated here and handed to the list; the tests do not delete it. The catIndex
    // given becomes the id that DisplayIds and m_nSelected report.
    void AddEntry(COnlinefileinfo* entry, int catIndex)
    {
        OSCATLIST_ITEM* row = new OSCATLIST_ITEM;
        row->nHeight = kEntry;
        row->pEntry = entry;
        row->nId = catIndex;
        row->bAdded = 1;
        list.AddItem(row);
    }
    // Ids of the display list, in order.
    std::vector<int> DisplayIds() const
    {
        // An entry under two open headers appears here twice, once for each place.
        std::vector<int> ids;
        for (int n = 0; n < list.GetDisplayCount(); ++n)
            ids.push_back(list.GetDisplayItem(n)->nId);
        return ids;
    }
    // Refers to the row's live rectangle in client coordinates, which changes when the list
    // scrolls; copy it to keep a position across a click.
    const RECT& PlaceOf(int displayPos) const { return list.GetDisplayItem(displayPos)->rcItem; }
    // The pause lets the list handle the click's messages before the caller reads its state. The
    // point has to lie inside the visible client area.
    void ClickAt(int x, int y)
    {
        ASSERT_TRUE(uitest::MoveMouseToClient(list.m_hWnd, x, y));
        ASSERT_TRUE(uitest::Click());
        uitest::PumpFor(150);
    }
    void ClickDisplayRow(int displayPos) { ClickAt(300, PlaceOf(displayPos).top + 20); }
    // Smaller than the list's 630 once a scroll bar shows, so pictures at the right edge are
    // probed relative to this.
    int Right() const { return ClientWidth(list.m_hWnd); }

    uitest::TestHost host{RGB(250, 200, 40)};
    // Declared before the list, so the records are destroyed after the list that points into them.
    Catalogue cat;
    CMyOsCatListbox list;
};

TEST_F(OsCatListboxTest, HeadersListCollapsedThenExpandToTheirEntries)
{
    COsCatInfo* win11 = cat.Category(L"Win11");
    COsCatInfo* win10 = cat.Category(L"Win10");
    COsCatInfo* other = cat.Category(L"Featured");  // no category bit: lists every entry
    AddHeaders({win11, win10, other});
    ASSERT_EQ(0xC0, win11->m_byCatBits);
    ASSERT_EQ(0xA0, win10->m_byCatBits);
    // An entry needs all the bits of a header to be listed there: 0xC0 and 0xA0 share 0x80, yet A
    // is not under Win10. D has Win11's 0x40 but lacks 0x80, so it is left out even of the header
    // that lists every entry.
    AddEntry(cat.Entry(L"A", 0xC0), 0);
    AddEntry(cat.Entry(L"B", 0xA0), 1);
    AddEntry(cat.Entry(L"C", 0xC0), 2);
    AddEntry(cat.Entry(L"D", 0x40), 3);  // bit 7 clear: under no header
    list.RebuildList();
    EXPECT_EQ(3, list.GetHeaderCount());
    EXPECT_EQ((std::vector<int>{255, 256, 257}), DisplayIds());
    EXPECT_EQ(3 * kHeader, list.GetTotalHeight());
    // The scroll range counts pixels from 0 and includes its end, so a height of 210 gives 209.
    EXPECT_EQ(3 * kHeader - 1, ScrollInfo(list.m_hWnd).nMax);
    uitest::SavePng(list.m_hWnd, L"collapsed");

    ClickDisplayRow(0);
    EXPECT_EQ(0, list.GetItem(0)->bCollapsed);
    EXPECT_EQ((std::vector<int>{255, 0, 2, 256, 257}), DisplayIds());
    EXPECT_EQ(3 * kHeader + 2 * kEntry, list.GetTotalHeight());
    EXPECT_EQ(3 * kHeader + 2 * kEntry - 1, ScrollInfo(list.m_hWnd).nMax);
    // Opening the second header scrolls it up as far as the limit (489 - 350).
    ClickDisplayRow(3);
    EXPECT_EQ((std::vector<int>{255, 0, 2, 256, 1, 257}), DisplayIds());
    EXPECT_EQ(139, ScrollPos(list.m_hWnd));
    // Three line steps bring the position from 139 back to 0, which puts header 255 under the
    // click at y 10.
    for (int n = 0; n < 3; ++n)
        list.SendMessage(WM_VSCROLL, SB_LINEUP, 0);
    ASSERT_EQ(0, ScrollPos(list.m_hWnd));
    ClickAt(300, 10);  // header 255 again: collapses
    EXPECT_EQ((std::vector<int>{255, 256, 1, 257}), DisplayIds());
    // Rows no longer listed keep their old position.
    EXPECT_EQ(1, list.GetItem(3)->nIndex);   // A
    EXPECT_EQ(2, list.GetItem(4)->nIndex);   // B, listed now
    EXPECT_EQ(2, list.GetItem(5)->nIndex);   // C
    EXPECT_EQ(-1, list.GetItem(6)->nIndex);  // D, never listed
    uitest::SavePng(list.m_hWnd, L"one-open");
}

TEST_F(OsCatListboxTest, ExpandingScrollsTheHeaderToTheTopOrTheLimit)
{
    struct Case
    {
        int header;
        int wheelSteps;   // scrolled down this many wheel steps before the click
        int expectedPos;
        int expectedTop;  // where the header is painted afterwards
    };
    // Six headers (420) and one entry under each: opened, 513 high, limit 163.
    const Case cases[] = {
        {2, 0, 140, 0},     // moves to the top
        {5, 1, 163, 187},   // as far as the limit allows
        {0, 1, 0, 0},       // the first header, scrolled off a little: back at the top
    };
    // Header 5 starts at y 350, just below the client, so it needs a wheel step before it can be
    // clicked. It asks for position 350 and gets the limit 163, which leaves it at 350 - 163 =
    // 187.
    for (const Case& c : cases)
    {
        list.RemoveAllItems();
        std::vector<COsCatInfo*> headers;
        for (int n = 0; n < 6; ++n)
            headers.push_back(cat.Category(L"Featured"));
        AddHeaders(headers);
        AddEntry(cat.Entry(L"E", 0x80), 0);
        list.RebuildList();
        ASSERT_EQ(0, ScrollPos(list.m_hWnd));
        for (int n = 0; n < c.wheelSteps; ++n)
            Wheel(list.m_hWnd, -120);
        // A copy, since the click scrolls the row. A header partly scrolled off has a negative
        // top, so the click is then measured from the client's edge.
        const RECT before = list.GetItem(c.header)->rcItem;
        ClickAt(300, std::max<int>(before.top, 0) + 10);
        EXPECT_EQ(6 * kHeader + kEntry, list.GetTotalHeight()) << "header " << c.header;
        EXPECT_EQ(c.expectedPos, ScrollPos(list.m_hWnd)) << "header " << c.header;
        EXPECT_EQ(c.expectedTop, list.GetItem(c.header)->rcItem.top) << "header " << c.header;
        uitest::SavePng(list.m_hWnd, L"header" + std::to_wstring(c.header));
    }
}

TEST_F(OsCatListboxTest, HeaderWithBadgeTwoNeverExpandsAndShowsItsBadge)
{
    COsCatInfo* open = cat.Category(L"Win10", 1);
    COsCatInfo* closed = cat.Category(L"Win7", 2);
    AddHeaders({open, closed});
    AddEntry(cat.Entry(L"W7", 0x88), 0);
    AddEntry(cat.Entry(L"W10", 0xA0), 1);
    list.RebuildList();
    const int right = Right();

    // The second round shows that a repeated click does not open the header either.
    for (int round = 0; round < 2; ++round)
    {
        ClickAt(300, kHeader + 20);
        EXPECT_EQ(1, list.GetItem(1)->bCollapsed);
        EXPECT_EQ((std::vector<int>{255, 256}), DisplayIds());
    }
    // Takes the mouse off the list, 630 by 350, but keeps it on the host, so that no hover fill
    // disturbs the white probes.
    ASSERT_TRUE(uitest::MoveMouseToClient(host.m_hWnd, 635, 355));
    ASSERT_TRUE(uitest::WaitUntil([&] { return list.GetHotRow() == -1; }));
    EXPECT_PIXEL(list.m_hWnd, right - 40, kHeader + 40, kBadgeUnavailable);
    EXPECT_PIXEL(list.m_hWnd, right - 40, 40, kArrowCollapsed);
    EXPECT_PIXEL(list.m_hWnd, 5, 5, kBadgeCorner);
    EXPECT_PIXEL(list.m_hWnd, 5, kHeader + 5, kWhite);
    EXPECT_PIXEL(list.m_hWnd, 60, 50, kIconWin10);
    EXPECT_PIXEL(list.m_hWnd, 60, kHeader + 50, kIconWin7);
    uitest::SavePng(list.m_hWnd, L"badges");

    ClickAt(300, 20);
    EXPECT_EQ((std::vector<int>{255, 1, 256}), DisplayIds());
    EXPECT_PIXEL(list.m_hWnd, right - 40, 40, kArrowExpanded);
    uitest::SavePng(list.m_hWnd, L"open");
}

TEST_F(OsCatListboxTest, EntryClickSelectsItAndHoverMarksIt)
{
    AddHeaders({cat.Category(L"Win11")});
    // Ids 10 and 11 differ from the display positions 1 and 2, which tells the two numberings
    // apart: m_nSelected holds an id, GetHotRow a position.
    AddEntry(cat.Entry(L"A", 0xC0), 10);
    AddEntry(cat.Entry(L"B", 0xC0), 11);
    list.RebuildList();
    ClickAt(300, 20);
    ASSERT_EQ((std::vector<int>{255, 10, 11}), DisplayIds());
    const int right = Right();
    const int entryB = kHeader + kEntry;

    ClickAt(300, entryB + 20);
    EXPECT_EQ(11, list.m_nSelected);
    EXPECT_TRUE(uitest::WaitForPixel(list.m_hWnd, 10, entryB + 50, kSelected));
    EXPECT_PIXEL(list.m_hWnd, right - 175, entryB + 27, kMarkSelected);

    ASSERT_TRUE(uitest::MoveMouseToClient(list.m_hWnd, 300, kHeader + 20));
    ASSERT_TRUE(uitest::WaitUntil([&] { return list.GetHotRow() == 1; }));
    EXPECT_TRUE(uitest::WaitForPixel(list.m_hWnd, 10, kHeader + 50, kHot));
    EXPECT_PIXEL(list.m_hWnd, right - 175, kHeader + 27, kMarkHover);
    EXPECT_PIXEL(list.m_hWnd, 10, entryB + 50, kSelected);
    EXPECT_PIXEL(list.m_hWnd, 10, 60, kWhite);
    uitest::SavePng(list.m_hWnd);
}

TEST_F(OsCatListboxTest, EntryUnderTwoOpenHeadersWorksInBothPlaces)
{
    AddHeaders({cat.Category(L"Win11"), cat.Category(L"Win10")});
    // 0xE0 contains both 0xC0 and 0xA0, so both headers list the entry. All four rows together are
    // 326 high, which fits without scrolling.
    AddEntry(cat.Entry(L"Both", 0xE0), 4);
    list.RebuildList();
    ClickAt(300, 20);             // Win11 opens: 255, 4, 256
    ClickAt(300, kHeader + kEntry + 20);  // Win10 opens: 255, 4, 256, 4
    ASSERT_EQ((std::vector<int>{255, 4, 256, 4}), DisplayIds());
    EXPECT_EQ(kHeader, PlaceOf(1).top);
    EXPECT_EQ(2 * kHeader + kEntry, PlaceOf(3).top);

    // The earlier place hovers and clicks as itself.
    ASSERT_TRUE(uitest::MoveMouseToClient(list.m_hWnd, 300, kHeader + 20));
    ASSERT_TRUE(uitest::WaitUntil([&] { return list.GetHotRow() == 1; }));
    EXPECT_TRUE(uitest::WaitForPixel(list.m_hWnd, 10, kHeader + 50, kHot));
    // Hover goes by display position, so the second place stays white. Selection goes by id, so
    // the click below colours both places.
    EXPECT_PIXEL(list.m_hWnd, 10, 2 * kHeader + kEntry + 50, kWhite);
    ASSERT_TRUE(uitest::Click());
    ASSERT_TRUE(uitest::WaitUntil([&] { return list.m_nSelected == 4; }));
    EXPECT_TRUE(uitest::WaitForPixel(list.m_hWnd, 10, 2 * kHeader + kEntry + 50, kSelected));
    uitest::SavePng(list.m_hWnd);
}

TEST_F(OsCatListboxTest, WithoutHeadersItIsAFlatList)
{
    AddEntry(cat.Entry(L"A", 0x80), 0);
    AddEntry(cat.Entry(L"B", 0x40), 1);
    // With no header to match, bit 7 alone decides: 0x80 and 0x90 are listed, 0x40 is not.
    AddEntry(cat.Entry(L"C", 0x90), 2);
    list.RebuildList();
    EXPECT_EQ((std::vector<int>{0, 2}), DisplayIds());
    EXPECT_EQ(-1, list.GetItem(1)->nIndex);
    EXPECT_EQ(2 * kEntry, list.GetTotalHeight());
}

}  // namespace
