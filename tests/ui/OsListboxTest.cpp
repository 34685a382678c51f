// The flat image lists: the OS page's tab lists and the USB page's list.
#include <gtest/gtest.h>

#include "OsListTestSupport.h"
#include "ui/MyOsListbox.h"
#include "ui/MyUsbOsListbox.h"

using namespace oslisttest;

namespace
{

const int kRow = 70;
const int kUsbRow = 66;
// Exactly five rows of 70, so five rows do not scroll and a sixth gives a limit of 70.
const RECT kListRect = {0, 0, 630, 350};

// Counts the list's paints, to tell a repaint from none.
class CountingOsListbox : public CMyOsListbox
{
public:
    int paints = 0;

protected:
    // The base has to run as well: it does the drawing, and a window whose update region is never
    // validated keeps getting WM_PAINT.
    void OnPaint() override
    {
        ++paints;
        CMyOsListbox::OnPaint();
    }
};

// Gives each test an empty list on an open host. Fill sets its rows and rebuilds it, and the tests
// then scroll, hover or click and compare positions, fields and pixels.
class OsListboxTest : public uitest::UiTest
{
protected:
    // The lists load their pictures when constructed, before SetUp.
    static void SetUpTestSuite() { ASSERT_TRUE(uitest::StartUiSupport()); }

    void SetUp() override
    {
        uitest::UiTest::SetUp();
        uitest::MoveMouseToScreen(5, 5);
        ASSERT_TRUE(host.Open(640, 360));
        ASSERT_TRUE(list.Create(&host, kListRect, 501));
    }

    // One row per bits value, catalogue index = position, as a tab is filled.
    void Fill(std::initializer_list<BYTE> bits, std::initializer_list<int> badges = {})
    {
        // Clearing first lets a test fill the list again, or empty it with no bits at all.
        list.RemoveAllItems();
        int n = 0;
        auto badge = badges.begin();
        for (BYTE b : bits)
        {
            // The badge list may be shorter than the bits; rows past its end get 0.
            const int entryBadge = badge != badges.end() ? *badge++ : 0;
            OSLIST_ITEM* row = new OSLIST_ITEM;
            row->nHeight = kRow;
            // Even rows take one section name and odd rows the other, so neighbouring rows show
            // different icons.
            row->pEntry = cat.Entry(n % 2 ? L"Win10_Pro" : L"Orig_Win11", b, entryBadge);
            // Starts at 100 so that a catalogue index, as kept in m_nSelected, cannot be mistaken
            // for a display position.
            row->nCatIndex = 100 + n;
            row->bAdded = 1;
            list.AddItem(row);
            ++n;
        }
        list.RebuildList();
    }

    int Right() const { return ClientWidth(list.m_hWnd); }
    // Client y of a row's top at the current scroll position: at 100, row 3 starts at 210 - 100 =
    // 110. Here n is a display position, so it matches the order of Fill only while every row has
    // bit 7.
    int RowTop(int n) const { return n * kRow - ScrollPos(list.m_hWnd); }

    uitest::TestHost host{RGB(250, 200, 40)};
    Catalogue cat;
    CountingOsListbox list;
};

TEST_F(OsListboxTest, RebuildListsRowsWithBitSevenInCreationOrder)
{
    // 0x00 and 0x7F lack bit 7 and drop out, so positions 1 and 3 are missing from the catalogue
    // indexes below; the other bits make no difference.
    Fill({0x80, 0x00, 0xC0, 0x7F, 0x80, 0x81, 0x80});
    ASSERT_EQ(5, list.GetDisplayCount());
    const int expectedCatIndex[5] = {100, 102, 104, 105, 106};
    for (int n = 0; n < 5; ++n)
    {
        EXPECT_EQ(expectedCatIndex[n], list.GetDisplayItem(n)->nCatIndex) << n;
        EXPECT_EQ(n, list.GetDisplayItem(n)->nIndex) << n;
    }
    EXPECT_EQ(-1, list.GetItem(1)->nIndex);
    EXPECT_EQ(-1, list.GetItem(3)->nIndex);
    EXPECT_EQ(5 * kRow, list.GetTotalHeight());
    // The furthest position Windows allows is nMax - nPage + 1, here 349 - 350 + 1 = 0.
    const SCROLLINFO si = ScrollInfo(list.m_hWnd);
    EXPECT_EQ(0, si.nMin);
    EXPECT_EQ(5 * kRow - 1, si.nMax);
    EXPECT_EQ(350u, si.nPage);
    // Five rows fill the client exactly: nothing to scroll, no scroll bar.
    EXPECT_EQ(630, Right());
    list.SendMessage(WM_VSCROLL, SB_LINEDOWN, 0);
    EXPECT_EQ(0, ScrollPos(list.m_hWnd));
    // The rows were painted at once, one under the other over the client width.
    for (int n = 0; n < 5; ++n)
    {
        const RECT& rc = list.GetDisplayItem(n)->rcItem;
        EXPECT_EQ(n * kRow, rc.top) << n;
        EXPECT_EQ(kRow, rc.bottom - rc.top) << n;
        EXPECT_EQ(Right(), rc.right) << n;
    }
    uitest::SavePng(list.m_hWnd);
}

TEST_F(OsListboxTest, EmptiedListIsWhiteAndDoesNotScroll)
{
    Fill({0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80});
    Wheel(list.m_hWnd, -120);
    ASSERT_EQ(40, ScrollPos(list.m_hWnd));

    // Emptied while scrolled to 40, so a range or position left over from the eight rows would
    // show in the checks below.
    Fill({});
    EXPECT_EQ(0, list.GetDisplayCount());
    EXPECT_EQ(0, list.GetTotalHeight());
    // The previous contents' range is gone with them.
    EXPECT_EQ(0, ScrollInfo(list.m_hWnd).nMax);
    EXPECT_EQ(0, ScrollPos(list.m_hWnd));
    Wheel(list.m_hWnd, -120);
    EXPECT_EQ(0, ScrollPos(list.m_hWnd));
    const int right = Right();
    // Besides corners and middle, (100, 69) lies on the last line of the former first row, where
    // its separator was drawn.
    for (POINT pt : {POINT{2, 2}, POINT{right / 2, 175}, POINT{right - 2, 347}, POINT{100, 69}})
        EXPECT_PIXEL(list.m_hWnd, pt.x, pt.y, kWhite);
    uitest::SavePng(list.m_hWnd);
}

TEST_F(OsListboxTest, WheelMovesFortyPixelsPerMessage)
{
    Fill({0x80, 0x80, 0x80, 0x80, 0x80, 0x80});  // 420 high: limit 70
    struct Step
    {
        short delta;
        int expected;
    };
    // Each step starts where the one before ended, so the order counts. The size of the delta is
    // ignored: -240 moves 40, not 80. From 40 the next step would reach 80 and stops at the limit
    // 70; from 30 an upward step stops at 0.
    const Step steps[] = {{-240, 40}, {-1200, 70}, {-120, 70}, {240, 30}, {120, 0}, {480, 0}};
    for (const Step& step : steps)
    {
        Wheel(list.m_hWnd, step.delta);
        EXPECT_EQ(step.expected, ScrollPos(list.m_hWnd)) << "delta " << step.delta;
    }
}

TEST_F(OsListboxTest, ScrollStepsStopAtTheEndsWithoutRepainting)
{
    Fill({0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80});  // 560 high: limit 210
    const int limit = 560 - 350;
    struct Step
    {
        UINT code;
        int expected;
        bool repaints;
    };
    // Line and page steps both move 50. From 200 a step down ends at 210, and the steps back give
    // 160, 110, 60, 10 and then 0. Only a step that starts at the end it moves towards leaves the
    // list unpainted.
    const Step steps[] = {
        {SB_LINEDOWN, 50, true},  {SB_BOTTOM, 50, true},     // other codes only repaint
        {SB_PAGEDOWN, 100, true}, {SB_PAGEDOWN, 150, true},
        {SB_LINEDOWN, 200, true}, {SB_LINEDOWN, limit, true}, {SB_LINEDOWN, limit, false},
        {SB_PAGEDOWN, limit, false}, {SB_LINEUP, limit - 50, true}, {SB_PAGEUP, limit - 100, true},
        {SB_PAGEUP, limit - 150, true}, {SB_PAGEUP, limit - 200, true}, {SB_LINEUP, 0, true},
        {SB_LINEUP, 0, false},    {SB_PAGEUP, 0, false},
    };
    for (const Step& step : steps)
    {
        // Taken anew for each step. The short pumping below gives a pending WM_PAINT time to
        // arrive before the counts are compared.
        const int before = list.paints;
        list.SendMessage(WM_VSCROLL, step.code, 0);
        uitest::PumpFor(30);
        EXPECT_EQ(step.expected, ScrollPos(list.m_hWnd)) << "code " << step.code;
        EXPECT_EQ(step.repaints, list.paints > before) << "code " << step.code << " at " << step.expected;
    }
}

TEST_F(OsListboxTest, ScrolledRowsArePaintedWhereTheyShow)
{
    Fill({0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80});
    // Setting the field alone draws nothing; the scrolling below repaints the list with it. 103 is
    // the catalogue index of row 3.
    list.m_nSelected = 103;
    list.SendMessage(WM_VSCROLL, SB_PAGEDOWN, 0);
    list.SendMessage(WM_VSCROLL, SB_PAGEDOWN, 0);
    ASSERT_EQ(100, ScrollPos(list.m_hWnd));
    EXPECT_EQ(3 * kRow - 100, list.GetDisplayItem(3)->rcItem.top);
    // At position 100 the rows 2, 3 and 4 start at 40, 110 and 180, so only the probe at y 172
    // falls in the selected row.
    EXPECT_PIXEL(list.m_hWnd, 85, RowTop(3) + 62, kSelected);
    EXPECT_PIXEL(list.m_hWnd, 85, RowTop(2) + 62, kWhite);
    EXPECT_PIXEL(list.m_hWnd, 85, RowTop(4) + 62, kWhite);
    uitest::SavePng(list.m_hWnd);
}

TEST_F(OsListboxTest, RowsShowIconsBadgesMarksAndFills)
{
    // Row 0: corner badge; row 1: unavailable; row 2: selected; row 3: plain.
    Fill({0x80, 0x80, 0x80, 0x80}, {1, 2, 0, 0});
    list.m_nSelected = 102;
    // The choice was set directly in the field, so the list is told to repaint, and UpdateWindow
    // does it before the probes.
    list.Invalidate();
    list.UpdateWindow();
    const int right = Right();
    EXPECT_PIXEL(list.m_hWnd, 5, RowTop(0) + 5, kBadgeCorner);
    EXPECT_PIXEL(list.m_hWnd, 60, RowTop(0) + 50, kIconWin11);  // section "Orig_Win11"
    EXPECT_PIXEL(list.m_hWnd, 60, RowTop(1) + 50, kIconWin10);  // section "Win10_Pro"
    EXPECT_PIXEL(list.m_hWnd, 85, RowTop(0) + 62, kWhite);
    EXPECT_PIXEL(list.m_hWnd, 85, RowTop(1) + 62, kUnavailable);
    EXPECT_PIXEL(list.m_hWnd, right - 70, RowTop(1) + 40, kBadgeUnavailable);
    EXPECT_PIXEL(list.m_hWnd, 85, RowTop(2) + 62, kSelected);
    EXPECT_PIXEL(list.m_hWnd, right - 55, RowTop(2) + 42, kMarkSelected);
    EXPECT_PIXEL(list.m_hWnd, right - 55, RowTop(3) + 42, kWhite);
    // The dotted separator at each row's last line.
    int dots = 0;
    // Counts separator pixels along 40 pixels of row 0's last line. More than 5 rules out a
    // missing line, fewer than 40 a solid one.
    for (int x = 0; x < 40; ++x)
        dots += uitest::SameColour(uitest::ScreenPixel(list.m_hWnd, x, RowTop(1) - 1), kSeparator);
    EXPECT_GT(dots, 5);
    EXPECT_LT(dots, 40);
    uitest::SavePng(list.m_hWnd);
}

TEST_F(OsListboxTest, HoverHighlightsAnAvailableRowOnly)
{
    Fill({0x80, 0x80, 0x80}, {0, 2, 0});
    const int right = Right();
    ASSERT_TRUE(uitest::MoveMouseToClient(list.m_hWnd, 300, RowTop(0) + 30));
    // Waits for the list to take in the mouse move before its pixels are read.
    ASSERT_TRUE(uitest::WaitUntil([&] { return list.GetHotRow() == 0; }));
    EXPECT_TRUE(uitest::WaitForPixel(list.m_hWnd, 85, RowTop(0) + 62, kHot));
    EXPECT_PIXEL(list.m_hWnd, right - 55, RowTop(0) + 42, kMarkHover);
    uitest::SavePng(list.m_hWnd, L"hot");

    // The unavailable row is hot too, but stays grey and shows no mark.
    ASSERT_TRUE(uitest::MoveMouseToClient(list.m_hWnd, 300, RowTop(1) + 30));
    ASSERT_TRUE(uitest::WaitUntil([&] { return list.GetHotRow() == 1; }));
    // The row just left has to lose its hover fill, so this waits for white instead of reading
    // once.
    EXPECT_TRUE(uitest::WaitForPixel(list.m_hWnd, 85, RowTop(0) + 62, kWhite));
    EXPECT_PIXEL(list.m_hWnd, 85, RowTop(1) + 62, kUnavailable);
    EXPECT_PIXEL(list.m_hWnd, right - 45, RowTop(1) + 42, kUnavailable);
    uitest::SavePng(list.m_hWnd, L"unavailable-hot");

    // Below the last row the hot row stays; leaving the window clears it.
    ASSERT_TRUE(uitest::MoveMouseToClient(list.m_hWnd, 300, 300));
    uitest::PumpFor(100);
    EXPECT_EQ(1, list.GetHotRow());
    // This point is outside the list's 630 by 350 but still on the host.
    ASSERT_TRUE(uitest::MoveMouseToClient(host.m_hWnd, 635, 355));
    ASSERT_TRUE(uitest::WaitUntil([&] { return list.GetHotRow() == -1; }));
}

TEST_F(OsListboxTest, ClickSelectsAvailableRowsOnly)
{
    Fill({0x80, 0x80, 0x80}, {0, 2, 0});
    struct Case
    {
        int y;
        int expected;
    };
    // Unavailable row 1 keeps the earlier choice; below the last row too.
    const Case cases[] = {{RowTop(2) + 30, 102}, {RowTop(1) + 30, 102}, {300, 102}, {RowTop(0) + 30, 100}};
    for (const Case& c : cases)
    {
        ASSERT_TRUE(uitest::MoveMouseToClient(list.m_hWnd, 300, c.y));
        ASSERT_TRUE(uitest::Click());
        uitest::PumpFor(150);
        EXPECT_EQ(c.expected, list.m_nSelected) << "click at y " << c.y;
    }
    EXPECT_EQ(list.m_hWnd, ::GetFocus());
    // The mouse still rests on row 0 after the last click, so the selected fill takes precedence
    // over the hover fill.
    EXPECT_TRUE(uitest::WaitForPixel(list.m_hWnd, 85, RowTop(0) + 62, kSelected));
    EXPECT_PIXEL(list.m_hWnd, 85, RowTop(2) + 62, kWhite);
    uitest::SavePng(list.m_hWnd);
}

TEST_F(OsListboxTest, DoubleClickActsAsTwoClicks)
{
    Fill({0x80, 0x80, 0x80});
    ASSERT_TRUE(uitest::MoveMouseToClient(list.m_hWnd, 300, RowTop(1) + 30));
    ASSERT_TRUE(uitest::Click(1, 2));
    uitest::PumpFor(150);
    // The second click leaves the row chosen instead of clearing it, so the result equals that of
    // a single click.
    EXPECT_EQ(101, list.m_nSelected);
}

// Gives each test a USB list already filled with three rows. Their catalogue indexes 7 to 9 differ
// from the positions 0 to 2, so a choice stored by position would be noticed.
class UsbOsListboxTest : public uitest::UiTest
{
protected:
    // The lists load their pictures when constructed, before SetUp.
    static void SetUpTestSuite() { ASSERT_TRUE(uitest::StartUiSupport()); }

    void SetUp() override
    {
        uitest::UiTest::SetUp();
        uitest::MoveMouseToScreen(5, 5);
        ASSERT_TRUE(host.Open(640, 360));
        ASSERT_TRUE(list.Create(&host, kListRect, 10718));
        for (int n = 0; n < 3; ++n)
        {
            USBOSLIST_ITEM* row = new USBOSLIST_ITEM;
            row->nHeight = kUsbRow;
            // The USB list does not read the badge: row 1 is as selectable as the others.
            row->pEntry = cat.Entry(L"Win10_Pro", 0x80, n == 1 ? 2 : 0);
            row->nCatIndex = 7 + n;
            row->bAdded = 1;
            list.AddItem(row);
        }
        list.RebuildList();
    }

    uitest::TestHost host{RGB(250, 200, 40)};
    Catalogue cat;
    CMyUsbOsListbox list;
};

TEST_F(UsbOsListboxTest, ClickMovesTheRadioMark)
{
    // -1 stands for no choice, which is why each radio mark below starts off.
    EXPECT_EQ(-1, list.m_nSelected);
    EXPECT_EQ(3 * kUsbRow, list.GetTotalHeight());
    for (int n = 0; n < 3; ++n)
    {
        EXPECT_PIXEL(list.m_hWnd, 34, n * kUsbRow + 33, kRadioOff);
        EXPECT_PIXEL(list.m_hWnd, 10, n * kUsbRow + 55, kWhite);
    }
    ASSERT_TRUE(uitest::MoveMouseToClient(list.m_hWnd, 300, kUsbRow + 20));
    ASSERT_TRUE(uitest::Click());
    // 8 is the catalogue index of row 1, the one with badge 2, which the flat OS list would refuse
    // to select.
    ASSERT_TRUE(uitest::WaitUntil([&] { return list.m_nSelected == 8; }));
    EXPECT_TRUE(uitest::WaitForPixel(list.m_hWnd, 34, kUsbRow + 33, kRadioOn));
    EXPECT_PIXEL(list.m_hWnd, 10, kUsbRow + 55, kSelected);
    // The other two marks stay off: one choice is held at a time, in m_nSelected.
    EXPECT_PIXEL(list.m_hWnd, 34, 33, kRadioOff);
    EXPECT_PIXEL(list.m_hWnd, 34, 2 * kUsbRow + 33, kRadioOff);
    uitest::SavePng(list.m_hWnd);
}

}  // namespace
