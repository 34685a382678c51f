// CXListCtrl as the drive-protection popup uses it: a report view with a
// check-box column whose header box checks the column, rows disabled while
// they are worked on, and a progress cell per row. Real clicks and keys,
// pixels read back from the screen.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "UiTestSupport.h"
#include "framework/Controls.h"
#include "ui/XCombo.h"
#include "ui/XEdit.h"
#include "ui/XListCtrl.h"

namespace
{

// COLORREF literals are laid out as 0x00BBGGRR, so 0x996633 means red 0x33, green 0x66 and blue
// 0x99, not a web-style RRGGBB value.
const COLORREF kBoxFrame = 0x996633;
const COLORREF kTick = 0x339933;
const COLORREF kProgressFill = 0xE0E0E0;

// Records the list's notices to its parent.
class ListHost : public uitest::TestHost
{
public:
    // One recorded message. The list sends the row in wParam and the column in lParam, and
    // WindowProc narrows both to int.
    struct Notice
    {
        UINT message;
        int item;
        int subItem;
    };
    // Kept in order of arrival and never cleared by the host itself, so a test that loops over
    // cases has to empty it before each case.
    std::vector<Notice> notices;

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        // The recorded messages are answered here with 0 and do not reach TestHost. Everything
        // else must be passed on, or the host would lose its normal window behaviour.
        if (message == WM_XLISTCTRL_CHECKBOX_CLICKED || message == WM_XLISTCTRL_COMBO_SELECTION ||
            message == WM_XLISTCTRL_EDIT_END)
        {
            notices.push_back({message, (int)wParam, (int)lParam});
            return 0;
        }
        return uitest::TestHost::WindowProc(message, wParam, lParam);
    }
};

// A block of the screen as the window shows it, read in one go.
class ScreenArea
{
public:
    // Takes a client rectangle of hWnd and copies what the screen shows there at this moment. The
    // object is a snapshot: changes painted later do not appear in it, so a test builds a new one
    // after each change.
    ScreenArea(HWND hWnd, const RECT& client) : m_rect(client)
    {
        // Lets pending messages run first, so that a paint the test has just caused is on the
        // screen before the copy.
        uitest::PumpFor(80);
        POINT origin = {client.left, client.top};
        ClientToScreen(hWnd, &origin);
        const int width = client.right - client.left;
        const int height = client.bottom - client.top;
        // A rectangle without width or height leaves the vector empty. Size() and the counts then
        // give 0, which the progress test relies on when the bar fills the whole cell.
        m_pixels.resize((size_t)(width > 0 && height > 0 ? width * height : 0));
        if (m_pixels.empty())
            return;
        HDC screen = GetDC(NULL);
        HDC memory = CreateCompatibleDC(screen);
        BITMAPINFO bi = {};
        bi.bmiHeader.biSize = sizeof(bi.bmiHeader);
        bi.bmiHeader.biWidth = width;
        // The negative height makes the bitmap top-down, so pixel i lies in row i / width and
        // column i % width, counted from the top left.
        bi.bmiHeader.biHeight = -height;
        bi.bmiHeader.biPlanes = 1;
        bi.bmiHeader.biBitCount = 32;
        void* bits = nullptr;
        HBITMAP dib = CreateDIBSection(screen, &bi, DIB_RGB_COLORS, &bits, NULL, 0);
        HGDIOBJ old = SelectObject(memory, dib);
        BitBlt(memory, 0, 0, width, height, screen, origin.x, origin.y, SRCCOPY);
        // GDI may batch drawing calls, and the bits are read directly below, so the BitBlt has to
        // be finished first.
        GdiFlush();
        const DWORD* source = static_cast<const DWORD*>(bits);
        for (size_t i = 0; i < m_pixels.size(); ++i)
        {
            const DWORD v = source[i];
            // The bitmap stores 0x00RRGGBB while COLORREF is 0x00BBGGRR, so red and blue change
            // places: a stored 0x00336699 becomes 0x996633, which is kBoxFrame.
            m_pixels[i] = RGB((v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF);
        }
        // A bitmap cannot be deleted while it is selected into a device context, so the old one
        // goes back in before DeleteObject.
        SelectObject(memory, old);
        DeleteObject(dib);
        DeleteDC(memory);
        ReleaseDC(NULL, screen);
    }

    // Pixels of the area that match (or, with !match, differ from) the colour.
    int Count(COLORREF colour, bool match = true, int tolerance = 6) const
    {
        // Each pixel falls on one side of the tolerance, so for the same colour the counts with
        // match true and match false add up to Size().
        int n = 0;
        for (COLORREF c : m_pixels)
            n += uitest::SameColour(c, colour, tolerance) == match ? 1 : 0;
        return n;
    }
    // Pixels nearer to the first colour than to the second: a text's own
    // pixels on its background, smoothed edges included.
    int CountNearer(COLORREF colour, COLORREF other) const
    {
        // Squared distance over the three channels. With red text (200, 0, 0) on cream (255, 255,
        // 200), a blended edge pixel (227, 127, 100) is 26858 from red and 27168 from cream, so it
        // counts as text. A tie does not count.
        auto distance = [](COLORREF a, COLORREF b) {
            const int r = (int)GetRValue(a) - (int)GetRValue(b);
            const int g = (int)GetGValue(a) - (int)GetGValue(b);
            const int bl = (int)GetBValue(a) - (int)GetBValue(b);
            return r * r + g * g + bl * bl;
        };
        int n = 0;
        for (COLORREF c : m_pixels)
            n += distance(c, colour) < distance(c, other) ? 1 : 0;
        return n;
    }
    // Text pixels: darker than any fill, frame or grid line the list draws.
    int CountDark() const
    {
        // All three channels must be below 0xA0, so a strong red or blue fails. The tick and box
        // frame colours do pass (kTick has 0x33, 0x99, 0x33), which is why the areas given to this
        // method contain no check box.
        int n = 0;
        for (COLORREF c : m_pixels)
            n += GetRValue(c) < 0xA0 && GetGValue(c) < 0xA0 && GetBValue(c) < 0xA0 ? 1 : 0;
        return n;
    }
    int Size() const { return (int)m_pixels.size(); }

private:
    RECT m_rect;
    std::vector<COLORREF> m_pixels;
};

// A macro rather than a function, so that a failure is reported at the line of the test that used
// it. The do/while (0) makes it a single statement that takes a semicolon, and std::dec undoes the
// hex output for whatever is streamed afterwards.
#define EXPECT_PIXEL(hwnd, x, y, colour)                                                \
    do                                                                                  \
    {                                                                                   \
        COLORREF seen_ = 0;                                                             \
        EXPECT_TRUE(uitest::WaitForPixel((hwnd), (x), (y), (colour), 1500, &seen_))     \
            << "at (" << (x) << ", " << (y) << ") saw 0x" << std::hex << seen_          \
            << ", expected 0x" << (colour) << std::dec;                                 \
    } while (0)

// Fixture with a host window and a two-column list in it. Helpers turn rows and columns into
// client coordinates, send real mouse input there and read the resulting state back, so the tests
// go through the same message path as a user. Column 0 carries the check boxes, and column 1 holds
// text, progress bars or editors.
class XListCtrlTest : public uitest::UiTest
{
protected:
    void SetUp() override
    {
        // The base class is set up before any window opens, and the mouse is parked so that a
        // pointer left over the list by an earlier test does not disturb the drawing.
        uitest::UiTest::SetUp();
        uitest::ParkMouse();
        ASSERT_TRUE(host.Open(360, 260));
        // The columns take 120 + 170 = 290 of the list's 320 pixels, so both are visible without
        // scrolling. LVS_SINGLESEL lets Selected() speak of one row, and LVS_SHOWSELALWAYS keeps
        // the selection drawn when the focus is elsewhere, which the colour test probes.
        ASSERT_TRUE(list.Create(WS_CHILD | WS_VISIBLE | WS_BORDER | LVS_REPORT | LVS_SINGLESEL |
                                    LVS_SHOWSELALWAYS,
                                CRect(20, 20, 340, 240), &host, 10150));
        // Full-row selection makes a click on column 1 select the row. The tests use that to
        // select without touching a box.
        list.SetExtendedStyle(LVS_EX_GRIDLINES | LVS_EX_FULLROWSELECT);
        ASSERT_EQ(0, list.InsertColumn(0, L"驱动器", LVCFMT_CENTER, 120));
        ASSERT_EQ(1, list.InsertColumn(1, L"状态", LVCFMT_LEFT, 170));
        // As the popup sets its header: the image bit on every column, a
        // box on the first.
        for (int column = 0; column < 2; ++column)
        {
            // The current format is read first, so that the new bit is added to it and the
            // column's alignment is kept.
            HDITEMW hdi = {};
            hdi.mask = HDI_FORMAT;
            ASSERT_TRUE(list.m_HeaderCtrl.GetItem(column, &hdi));
            hdi.fmt |= HDF_IMAGE;
            ASSERT_TRUE(list.m_HeaderCtrl.SetItem(column, &hdi));
        }
        // Only column 0 gets a header box. Column 1 stays at kNoCheckbox, which
        // ColumnWithoutHeaderBoxIgnoresHeaderClicks depends on.
        ASSERT_TRUE(list.SetHeaderCheckedState(0, CXHeaderCtrl::kUnchecked));
    }

    // Rows "C:", "D:" ... with a check box in column 0 in the given states.
    void AddRows(std::initializer_list<int> states)
    {
        // Numbering goes on from the rows already present: with one row in the list, AddRows({0,
        // 1}) adds row 1 as "D:" and row 2 as "E:". A state of -1 gives a row without a box. A
        // failed ASSERT in here leaves only this helper, and the test itself runs on.
        int n = list.GetItemCount();
        for (int state : states)
        {
            const std::wstring drive = std::wstring(1, (wchar_t)(L'C' + n)) + L":";
            ASSERT_EQ(n, list.InsertItem(n, drive.c_str()));
            ASSERT_TRUE(list.SetCheckbox(n, 0, state));
            ++n;
        }
    }

    // Gives the cell in the list's client coordinates. It uses EXPECT because ASSERT is only
    // allowed in functions that return void.
    CRect Cell(int item, int subItem)
    {
        CRect rect;
        EXPECT_TRUE(list.GetCellRect(item, subItem, rect)) << item << ", " << subItem;
        return rect;
    }

    // The first stroke of the tick in a cell's box (a cell with text: the
    // box sits 9 pixels in).
    POINT CellTick(int item)
    {
        // The first 9 leads from the cell's edge to the box, the second from the box's edge to the
        // pixel column probed. Ticked, this point shows the tick; unticked, it shows the inside of
        // the box.
        const CRect cell = Cell(item, 0);
        return {cell.left + 9 + 9, cell.top + 4};
    }
    POINT CellFrame(int item)
    {
        // The left edge of the same box, at half the cell's height, so the point is on the frame
        // whether or not the box is ticked.
        const CRect cell = Cell(item, 0);
        return {cell.left + 9, cell.top + cell.Height() / 2};
    }
    POINT HeaderTick(int column)
    {
        CRect rect;
        EXPECT_TRUE(list.m_HeaderCtrl.GetItemRect(column, &rect));
        // The header's box is centred vertically and starts GetSpacing() pixels into the column.
        // From its corner the probed point has the same offsets, 9 across and 4 down, as in a
        // cell.
        const int top = rect.top + (rect.Height() - CXHeaderCtrl::kBoxSize) / 2;
        return {rect.left + list.m_HeaderCtrl.GetSpacing() + 9, top + 4};
    }

    void ClickCell(int item, int subItem, int button = 1)
    {
        // In the 120-pixel column 0 the centre is 60 pixels in, so the click lands near 90, while
        // the box starts at 9. A toggle therefore shows that the whole cell reacts, not just the
        // box.
        const CPoint centre = Cell(item, subItem).CenterPoint();
        // Right of the box and the drive text: still the cell.
        ASSERT_TRUE(uitest::MoveMouseToClient(list.m_hWnd, centre.x + 30, centre.y));
        ASSERT_TRUE(uitest::Click(button));
        // The list lives on this thread, so its messages have to be pumped before the caller looks
        // at the result.
        uitest::PumpFor(150);
    }

    void ClickHeader(int column)
    {
        CRect rect;
        ASSERT_TRUE(list.m_HeaderCtrl.GetItemRect(column, &rect));
        // Success is judged by the state changing, so this helper suits only a column with a
        // header box. On a column without one it would run into the wait's limit and report a
        // failure.
        const int before = list.GetHeaderCheckedState(column);
        // 70 pixels in keeps the pointer away from the column's borders, where a press would begin
        // resizing instead of clicking.
        ASSERT_TRUE(uitest::MoveMouseToClient(list.m_HeaderCtrl.m_hWnd, rect.left + 70,
                                              rect.top + rect.Height() / 2));
        ASSERT_TRUE(uitest::Click());
        EXPECT_TRUE(uitest::WaitUntil([&] { return list.GetHeaderCheckedState(column) != before; }))
            << "the header click did not reach the list";
        uitest::PumpFor(100);
    }

    // The index of the selected row, or -1 when none is selected.
    int Selected() const { return list.GetNextItem(-1, LVNI_SELECTED); }

    // The state of each row's box in column 0, top to bottom: 1 ticked, 0 unticked, -1 for a row
    // without a box.
    std::vector<int> Checks()
    {
        std::vector<int> states;
        for (int i = 0; i < list.GetItemCount(); ++i)
            states.push_back(list.GetCheckbox(i, 0));
        return states;
    }

    // The system's window background, expected wherever a cell or the inside of a box has nothing
    // drawn on it.
    COLORREF Window() const { return GetSysColor(COLOR_WINDOW); }

    // Declared before the list, so that on destruction the list object goes first and its parent
    // object after it.
    ListHost host;
    CXListCtrl list;
};

TEST_F(XListCtrlTest, ClickOnAnEnabledRowTogglesItsBoxTellsTheParentAndSelects)
{
    AddRows({1, 0, 1});
    ClickCell(1, 0);
    EXPECT_EQ((std::vector<int>{1, 1, 1}), Checks());
    EXPECT_EQ(1, Selected());
    ASSERT_EQ(1u, host.notices.size());
    EXPECT_EQ(WM_XLISTCTRL_CHECKBOX_CLICKED, host.notices[0].message);
    EXPECT_EQ(1, host.notices[0].item);
    EXPECT_EQ(0, host.notices[0].subItem);
    // The modified flag is kept per cell, and the call without arguments answers for the whole
    // list. Filling the rows through AddRows does not leave row 0 marked.
    EXPECT_TRUE(list.GetModified(1, 0));
    EXPECT_FALSE(list.GetModified(0, 0));
    EXPECT_TRUE(list.GetModified());
    const POINT tick = CellTick(1);
    EXPECT_PIXEL(list.m_hWnd, tick.x, tick.y, kTick);
    const POINT frame = CellFrame(1);
    EXPECT_PIXEL(list.m_hWnd, frame.x, frame.y, kBoxFrame);
    uitest::SavePng(host.m_hWnd, L"checked");

    ClickCell(1, 0);
    EXPECT_EQ(0, list.GetCheckbox(1, 0));
    EXPECT_EQ(2u, host.notices.size());
    // The row is still selected, so the plain window colour here also shows that the highlight
    // does not run through the inside of the box.
    EXPECT_PIXEL(list.m_hWnd, tick.x, tick.y, Window());
}

TEST_F(XListCtrlTest, ClickOnADisabledRowNeitherSelectsNorToggles)
{
    AddRows({1, 0, 1});
    ASSERT_TRUE(list.EnableItem(1, FALSE));
    ClickCell(0, 1);  // the status cell: selects row 0 without toggling
    // With row 0 selected, the loop below can notice both a selection that moves to row 1 and one
    // that is merely cleared.
    ASSERT_EQ(0, Selected());
    ASSERT_EQ((std::vector<int>{1, 0, 1}), Checks());

    struct Case
    {
        int subItem;
        int button;
    };
    // Both cells of the disabled row are tried with both buttons, since the click on the box cell
    // and the click on the status cell have different effects on an enabled row.
    for (Case c : {Case{0, 1}, Case{1, 1}, Case{0, 3}, Case{1, 3}})
    {
        ClickCell(1, c.subItem, c.button);
        EXPECT_EQ(0, Selected()) << "cell " << c.subItem << ", button " << c.button;
        EXPECT_EQ((std::vector<int>{1, 0, 1}), Checks()) << "cell " << c.subItem;
    }
    EXPECT_TRUE(host.notices.empty());
    EXPECT_FALSE(list.GetModified());
    // Grey tick colour on a disabled row, green on an enabled one.
    ASSERT_TRUE(list.SetCheckbox(1, 0, 1));
    // SetCheckbox has just worked on the disabled row: disabling stops the user's clicks, not
    // changes made by the program.
    POINT tick = CellTick(1);
    EXPECT_PIXEL(list.m_hWnd, tick.x, tick.y, GetSysColor(COLOR_GRAYTEXT));
    tick = CellTick(2);
    EXPECT_PIXEL(list.m_hWnd, tick.x, tick.y, kTick);
    uitest::SavePng(host.m_hWnd);
}

TEST_F(XListCtrlTest, HeaderBoxChecksAndUnchecksTheColumn)
{
    AddRows({0, 1, 0, -1});
    ClickHeader(0);
    EXPECT_EQ(CXHeaderCtrl::kChecked, list.GetHeaderCheckedState(0));
    // The row without a box keeps none.
    EXPECT_EQ((std::vector<int>{1, 1, 1, -1}), Checks());
    // Row 1 was ticked beforehand and row 3 has no box, so the column counts 3 ticked boxes in 4
    // rows.
    EXPECT_EQ(3, list.CountCheckedItems(0));
    EXPECT_TRUE(list.GetModified(0, 0));
    EXPECT_FALSE(list.GetModified(3, 0));
    EXPECT_TRUE(list.GetModified());
    // The header click is not a box click: the parent hears nothing.
    EXPECT_TRUE(host.notices.empty());
    POINT tick = HeaderTick(0);
    EXPECT_PIXEL(list.m_HeaderCtrl.m_hWnd, tick.x, tick.y, kTick);
    for (int i = 0; i < 3; ++i)
    {
        const POINT cell = CellTick(i);
        EXPECT_PIXEL(list.m_hWnd, cell.x, cell.y, kTick);
    }
    uitest::SavePng(host.m_hWnd, L"checked");

    // The second click clears every box in the column, row 1's included. The states from before
    // the first click are not brought back.
    ClickHeader(0);
    EXPECT_EQ(CXHeaderCtrl::kUnchecked, list.GetHeaderCheckedState(0));
    EXPECT_EQ((std::vector<int>{0, 0, 0, -1}), Checks());
    EXPECT_PIXEL(list.m_HeaderCtrl.m_hWnd, tick.x, tick.y, Window());
    uitest::SavePng(host.m_hWnd, L"unchecked");
}

TEST_F(XListCtrlTest, HeaderBoxLeavesDisabledRowsAsTheyAre)
{
    AddRows({0, 0, 1});
    ASSERT_TRUE(list.EnableItem(1, FALSE));
    ClickHeader(0);
    // Row 1 is disabled and keeps its 0 while the header still becomes checked, so the next click
    // goes the other way and clears rows 0 and 2.
    EXPECT_EQ((std::vector<int>{1, 0, 1}), Checks());
    ClickHeader(0);
    EXPECT_EQ((std::vector<int>{0, 0, 0}), Checks());
    EXPECT_FALSE(list.GetModified(1, 0));
}

TEST_F(XListCtrlTest, ColumnWithoutHeaderBoxIgnoresHeaderClicks)
{
    AddRows({0, 1});
    CRect rect;
    ASSERT_TRUE(list.m_HeaderCtrl.GetItemRect(1, &rect));
    ASSERT_TRUE(uitest::MoveMouseToClient(list.m_HeaderCtrl.m_hWnd, rect.left + 40, rect.top + 5));
    ASSERT_TRUE(uitest::Click());
    // Nothing is expected to change, so there is no condition to wait for. A fixed time gives a
    // wrong reaction the chance to show; ClickHeader would fail here because it waits for a
    // change.
    uitest::PumpFor(300);
    EXPECT_EQ(CXHeaderCtrl::kNoCheckbox, list.GetHeaderCheckedState(1));
    EXPECT_EQ(CXHeaderCtrl::kUnchecked, list.GetHeaderCheckedState(0));
    EXPECT_EQ((std::vector<int>{0, 1}), Checks());
    EXPECT_FALSE(list.GetModified());
}

TEST_F(XListCtrlTest, CheckingTheLastBoxByHandChecksTheHeader)
{
    AddRows({1, 0, 1});
    // The states go from {1, 0, 1} to {1, 1, 1}, and the header box follows. Unticking any single
    // row, as done next with row 2, is enough to clear it again.
    ClickCell(1, 0);
    EXPECT_EQ(CXHeaderCtrl::kChecked, list.GetHeaderCheckedState(0));
    const POINT tick = HeaderTick(0);
    EXPECT_PIXEL(list.m_HeaderCtrl.m_hWnd, tick.x, tick.y, kTick);
    uitest::SavePng(host.m_hWnd);

    ClickCell(2, 0);
    EXPECT_EQ(CXHeaderCtrl::kUnchecked, list.GetHeaderCheckedState(0));
    EXPECT_PIXEL(list.m_HeaderCtrl.m_hWnd, tick.x, tick.y, Window());
    // The program's own changes follow the same rule.
    ASSERT_TRUE(list.SetCheckbox(2, 0, 1));
    EXPECT_EQ(CXHeaderCtrl::kChecked, list.GetHeaderCheckedState(0));
}

TEST_F(XListCtrlTest, QuickSecondClickCountsAsAClick)
{
    AddRows({0, 1});
    // A double click on a box toggles it twice, on a cell or in the header.
    const CPoint centre = Cell(0, 0).CenterPoint();
    ASSERT_TRUE(uitest::MoveMouseToClient(list.m_hWnd, centre.x + 30, centre.y));
    ASSERT_TRUE(uitest::Click(1, 2));
    // Windows delivers the second press of a quick pair as a double-click message, which a list
    // handling only plain presses would miss. The box ends at 0 either way if nothing toggles at
    // all, so the two notices are what prove both toggles.
    EXPECT_TRUE(uitest::WaitUntil([&] { return host.notices.size() == 2; }, 1500));
    EXPECT_EQ(0, list.GetCheckbox(0, 0));

    CRect rect;
    ASSERT_TRUE(list.m_HeaderCtrl.GetItemRect(0, &rect));
    ASSERT_TRUE(uitest::MoveMouseToClient(list.m_HeaderCtrl.m_hWnd, rect.left + 70, rect.top + 5));
    ASSERT_TRUE(uitest::Click(1, 2));
    uitest::PumpFor(400);
    EXPECT_EQ(CXHeaderCtrl::kUnchecked, list.GetHeaderCheckedState(0));
    // From {0, 1} the first click gives {1, 1} and the second {0, 0}. Row 1 ending at 0 shows that
    // the header acted twice and did not just ignore the pair.
    EXPECT_EQ((std::vector<int>{0, 0}), Checks());
    EXPECT_TRUE(list.GetModified(1, 0)) << "the header never toggled";

    // Nor does a double click select a disabled row.
    ASSERT_TRUE(list.EnableItem(1, FALSE));
    const CPoint second = Cell(1, 1).CenterPoint();
    ASSERT_TRUE(uitest::MoveMouseToClient(list.m_hWnd, second.x, second.y));
    ASSERT_TRUE(uitest::Click(1, 2));
    uitest::PumpFor(300);
    EXPECT_NE(1, Selected());
    EXPECT_EQ(0, list.GetCheckbox(1, 0));
}

TEST_F(XListCtrlTest, CellsDrawTheirColoursGreyWhenDisabledHighlightedWhenSelected)
{
    const COLORREF red = RGB(200, 0, 0);
    const COLORREF cream = RGB(255, 255, 200);
    const COLORREF blue = RGB(0, 0, 200);
    const COLORREF mint = RGB(200, 255, 200);
    // Inserted before AddRows, which therefore continues with rows 1 and 2. This row never gets a
    // check box, so its text area holds nothing but text.
    ASSERT_EQ(0, list.InsertItemColored(0, L"CCCC", red, cream));
    AddRows({0, 1});
    ASSERT_TRUE(list.SetItemText(1, 1, L"正在处理", blue, mint));
    ASSERT_TRUE(list.SetItemText(2, 1, L"状态"));

    struct Probe
    {
        int item;
        int subItem;
        COLORREF background;
        COLORREF text;
    };
    // Probes the background near the cell's top right corner, away from the text, then asks for
    // more than 15 pixels closer to the text colour than to the background. Counting by nearness
    // keeps the check independent of font smoothing.
    auto check = [&](std::initializer_list<Probe> probes, const wchar_t* state) {
        for (const Probe& p : probes)
        {
            SCOPED_TRACE(testing::Message() << "cell " << p.item << ", " << p.subItem);
            const CRect cell = Cell(p.item, p.subItem);
            EXPECT_PIXEL(list.m_hWnd, cell.right - 3, cell.top + 2, p.background);
            // The text's own pixels, left of the cell's empty right part.
            const CRect textArea(cell.left + 2, cell.top + 2, cell.left + 90, cell.bottom - 2);
            EXPECT_GT(ScreenArea(list.m_hWnd, textArea).CountNearer(p.text, p.background), 15)
                << "no text in 0x" << std::hex << p.text;
        }
        uitest::SavePng(host.m_hWnd, state);
    };
    check({{0, 0, cream, red}, {1, 1, mint, blue}, {2, 1, Window(), GetSysColor(COLOR_WINDOWTEXT)}},
          L"own");

    ASSERT_TRUE(list.EnableItem(1, FALSE));
    check({{1, 1, mint, GetSysColor(COLOR_GRAYTEXT)}}, L"disabled");
    // The mint background is itself nearer to the grey than to the blue, so a count of 0 means
    // that no text pixel kept the cell's own colour.
    EXPECT_EQ(0, ScreenArea(list.m_hWnd, Cell(1, 1)).CountNearer(blue, GetSysColor(COLOR_GRAYTEXT)));

    // Selected with the focus: the whole row in the highlight colours; with
    // the focus elsewhere the list still shows which row it is.
    ClickCell(2, 1);
    ASSERT_EQ(2, Selected());
    const COLORREF highlight = GetSysColor(COLOR_HIGHLIGHT);
    check({{2, 0, highlight, GetSysColor(COLOR_HIGHLIGHTTEXT)},
           {2, 1, highlight, GetSysColor(COLOR_HIGHLIGHTTEXT)}},
          L"selected");
    // A dialog gives the focus back to its control: another control takes it.
    CEdit other;
    ASSERT_TRUE(other.Create(WS_CHILD | WS_VISIBLE, CRect(0, 0, 12, 12), &host, 77));
    other.SetFocus();
    ASSERT_EQ(other.m_hWnd, ::GetFocus());
    check({{2, 1, GetSysColor(COLOR_BTNFACE), GetSysColor(COLOR_WINDOWTEXT)}}, L"unfocused");

    // Default colours again, the text kept.
    ASSERT_TRUE(list.SetItemText(1, 1, NULL));
    EXPECT_EQ(L"正在处理", std::wstring(list.GetItemText(1, 1).GetString()));
    const CRect cell = Cell(1, 1);
    EXPECT_PIXEL(list.m_hWnd, cell.right - 3, cell.top + 2, Window());
}

TEST_F(XListCtrlTest, ToolTipShowsTheCellsText)
{
    AddRows({0, 1});
    ASSERT_TRUE(list.SetItemToolTipText(1, 1, L"正在关闭保护"));
    list.EnableToolTips(TRUE);
    // Returns the text of the visible tooltip that belongs to the host, or an empty string if
    // there is none. Text beyond 99 characters would be cut by the buffer.
    auto shownTip = [&]() -> std::wstring {
        HWND tip = NULL;
        // Passing the previous window back in makes FindWindowExW go on after it, so the loop
        // walks through the top-level tooltips one by one and passes over those of other windows.
        while ((tip = FindWindowExW(NULL, tip, TOOLTIPS_CLASSW, NULL)) != NULL)
        {
            // A popup's owner is the list's top-level window.
            if (GetWindow(tip, GW_OWNER) != host.m_hWnd || !IsWindowVisible(tip))
                continue;
            wchar_t text[100] = L"";
            SendMessageW(tip, WM_GETTEXT, 100, (LPARAM)text);
            return text;
        }
        return L"";
    };
    const CPoint tipped = Cell(1, 1).CenterPoint();
    // Two moves inside the same cell ensure that the list gets a mouse move there even if the
    // pointer already stood at one of the points.
    ASSERT_TRUE(uitest::MoveMouseToClient(list.m_hWnd, tipped.x - 10, tipped.y));
    ASSERT_TRUE(uitest::MoveMouseToClient(list.m_hWnd, tipped.x, tipped.y));
    EXPECT_TRUE(uitest::WaitUntil([&] { return shownTip() == L"正在关闭保护"; }, 3000))
        << "shown a tip of " << shownTip().size() << " characters";
    uitest::SavePng(host.m_hWnd, L"tip");

    // A cell without a text shows no tip.
    const CPoint plain = Cell(0, 1).CenterPoint();
    ASSERT_TRUE(uitest::MoveMouseToClient(list.m_hWnd, plain.x, plain.y));
    ASSERT_TRUE(uitest::MoveMouseToClient(list.m_hWnd, plain.x + 5, plain.y));
    // The absence of a tip can only be seen by waiting longer than a tip usually takes to appear.
    uitest::PumpFor(1500);
    EXPECT_EQ(L"", shownTip());
}

// Images of one flat colour each, for the image lists.
void AddSolidImages(CImageList& images, int cx, int cy, std::initializer_list<COLORREF> colours)
{
    // Images get their indexes in the order of the colours, starting at 0. Callers rely on this
    // when they pick an image by number.
    ASSERT_TRUE(images.Create(cx, cy, ILC_COLOR24, 4, 4));
    for (COLORREF colour : colours)
    {
        CClientDC screen(NULL);
        CDC memory;
        ASSERT_TRUE(memory.CreateCompatibleDC(&screen));
        CBitmap bitmap;
        ASSERT_TRUE(bitmap.CreateCompatibleBitmap(&screen, cx, cy));
        CBitmap* old = memory.SelectObject(&bitmap);
        memory.FillSolidRect(0, 0, cx, cy, colour);
        // The bitmap has to leave the memory device context before it is added, because an image
        // list cannot take one that is still selected.
        memory.SelectObject(old);
        ASSERT_GE(images.Add(&bitmap, RGB(255, 0, 255)), 0);
    }
}

TEST_F(XListCtrlTest, HeaderAndCellsDrawFromTheirImageLists)
{
    // The order in the header's image list matters: index 0 for no box, 1 for unchecked, 2 for
    // checked. Image 0 gets a visible grey so that drawing it by mistake would show up against the
    // header's background.
    const COLORREF none = RGB(90, 90, 90);
    const COLORREF unchecked = RGB(0, 0, 220);
    const COLORREF checked = RGB(0, 200, 0);
    CImageList cellImages;
    AddSolidImages(cellImages, 10, 10, {RGB(220, 0, 0), RGB(220, 120, 0)});
    list.SetImageList(&cellImages, LVSIL_SMALL);
    // The list hands its small images to its header too: the header's own
    // list goes in after.
    EXPECT_EQ(CSize(10, 10), list.m_HeaderCtrl.GetImageSize());
    CImageList headerImages;
    AddSolidImages(headerImages, 12, 12, {none, unchecked, checked});
    list.m_HeaderCtrl.SetImageList(&headerImages);
    EXPECT_EQ(CSize(12, 12), list.m_HeaderCtrl.GetImageSize());
    AddRows({1});
    ASSERT_TRUE(list.SetItemText(0, 1, L"状态"));
    // Image 1 is the second colour added, the orange RGB(220, 120, 0) probed further down.
    ASSERT_TRUE(list.SetItemImage(0, 1, 1));

    CRect column;
    ASSERT_TRUE(list.m_HeaderCtrl.GetItemRect(0, &column));
    // The spacing leads to the image's left edge, and 6 more pixels reach the middle of its 12.
    const int x = column.left + list.m_HeaderCtrl.GetSpacing() + 6;
    const int y = column.top + column.Height() / 2;
    for (int state : {CXHeaderCtrl::kChecked, CXHeaderCtrl::kUnchecked})
    {
        ASSERT_TRUE(list.SetHeaderCheckedState(0, state));
        EXPECT_PIXEL(list.m_HeaderCtrl.m_hWnd, x, y, state == CXHeaderCtrl::kChecked ? checked : unchecked);
    }
    // Image 0 stands for no box: nothing drawn.
    ASSERT_TRUE(list.SetHeaderCheckedState(0, CXHeaderCtrl::kNoCheckbox));
    EXPECT_PIXEL(list.m_HeaderCtrl.m_hWnd, x, y, GetSysColor(COLOR_3DFACE));

    // The cell's image after the margin, vertically centred, then its text.
    const CRect cell = Cell(0, 1);
    // A 5-pixel margin plus half of the 10-pixel image. The image ends at 15, which is why the
    // text area below starts at 16.
    EXPECT_PIXEL(list.m_hWnd, cell.left + 5 + 5, cell.top + cell.Height() / 2, RGB(220, 120, 0));
    const CRect text(cell.left + 16, cell.top + 1, cell.left + 60, cell.bottom - 1);
    EXPECT_GT(ScreenArea(list.m_hWnd, text).CountDark(), 5);
    uitest::SavePng(host.m_hWnd);
    // Both image lists are locals that end with this function while the fixture's list lives on,
    // so they are detached before they go.
    list.m_HeaderCtrl.SetImageList(NULL);
    list.SetImageList(NULL, LVSIL_SMALL);
}

TEST_F(XListCtrlTest, ProgressCellFillsItsBarAndShowsThePercentOverZero)
{
    AddRows({1, 1});
    ASSERT_TRUE(list.SetProgress(0, 1));
    const CRect cell = Cell(0, 1);
    // Inside the 3D frame, which lies 1 pixel in from the left and bottom.
    const CRect inner(cell.left + 2, cell.top + 1, cell.right - 1, cell.bottom - 2);
    // The bar has the same colour as the background of a selected row, so row 0 must stay
    // unselected while pixels are counted. That is why this test never clicks.
    const COLORREF bar = GetSysColor(COLOR_HIGHLIGHT);

    // At 0 percent: the frame and the fill, no bar, no text.
    {
        ScreenArea area(list.m_hWnd, inner);
        EXPECT_EQ(area.Size(), area.Count(kProgressFill)) << "a bar or a text at 0 %";
        EXPECT_PIXEL(list.m_hWnd, cell.left + 1, cell.top + 3, RGB(0, 0, 0));
        EXPECT_PIXEL(list.m_hWnd, cell.right - 1, cell.top + 3, GetSysColor(COLOR_BTNSHADOW));
        uitest::SavePng(list.m_hWnd, L"0");
    }

    struct Case
    {
        int percent;
        int stored;
    };
    // Values outside the range are clamped: 140 is drawn as 100 and -5 as 0.
    for (Case c : {Case{50, 50}, Case{100, 100}, Case{140, 100}, Case{-5, 0}})
    {
        ASSERT_TRUE(list.UpdateProgress(0, 1, c.percent));
        // Integer division rounds the bar down: with 167 pixels inside the frame, 50 percent gives
        // 83.
        const int width = inner.Width() * c.stored / 100;
        ScreenArea area(list.m_hWnd, inner);
        // The part to the right of the bar. At 100 percent it has no width, so the area is empty
        // and its count is 0.
        ScreenArea rest(list.m_hWnd, CRect(inner.left + width, inner.top, inner.right, inner.bottom));
        if (c.stored == 0)
        {
            EXPECT_EQ(area.Size(), area.Count(kProgressFill)) << c.percent;
            continue;
        }
        // The bar's left end, and the text over it or over the rest.
        EXPECT_PIXEL(list.m_hWnd, inner.left + 1, inner.top + 1, bar);
        const int barPixels = area.Count(bar);
        // The percentage may be drawn over the bar and take pixels from it, so only 80 percent of
        // the bar's area has to show its colour. The next check sets the upper limit: no bar
        // colour beyond the computed width.
        EXPECT_GT(barPixels, width * inner.Height() * 8 / 10) << c.percent;
        EXPECT_LE(barPixels, width * inner.Height()) << c.percent;
        // Pixels that are not bar, less those that are plain fill beyond the bar, leave only the
        // text. At 100 percent that is everything that is not bar.
        EXPECT_GT(area.Count(bar, false) - rest.Count(kProgressFill), 0)
            << c.percent << ": no text drawn";
        uitest::SavePng(list.m_hWnd, std::to_wstring(c.percent));
    }

    // Removed: the cell shows its text again, on the cell's background.
    ASSERT_TRUE(list.DeleteProgress(0, 1));
    ScreenArea area(list.m_hWnd, inner);
    EXPECT_EQ(0, area.Count(kProgressFill));
    EXPECT_EQ(0, area.Count(bar));
}

TEST_F(XListCtrlTest, ProgressWithoutTextOrWithItsOwnFormat)
{
    AddRows({1, 1});
    const CRect cell = Cell(0, 1);
    const CRect inner(cell.left + 2, cell.top + 1, cell.right - 1, cell.bottom - 2);
    const COLORREF bar = GetSysColor(COLOR_HIGHLIGHT);
    const int width = inner.Width() * 30 / 100;
    // Starts where the 30 percent bar ends, so with the text off every pixel in it must be plain
    // fill, and anything else is text.
    const CRect rest(inner.left + width, inner.top, inner.right, inner.bottom);

    ASSERT_TRUE(list.SetProgress(0, 1, FALSE));
    ASSERT_TRUE(list.UpdateProgress(0, 1, 30));
    {
        ScreenArea area(rest.left > 0 ? list.m_hWnd : NULL, rest);
        EXPECT_EQ(area.Size(), area.Count(kProgressFill)) << "text drawn with the text off";
    }
    // A format that would read past its argument is not used as one.
    for (const wchar_t* format : {L"剩余 %d%%", L"%s", L"%d %d"})
    {
        ASSERT_TRUE(list.SetProgress(0, 1, TRUE, format));
        // SetProgress starts the cell at 0, where no text is drawn, so the value has to be set
        // again for each format before looking for text.
        ASSERT_TRUE(list.UpdateProgress(0, 1, 30));
        ScreenArea area(list.m_hWnd, rest);
        EXPECT_GT(area.Size() - area.Count(kProgressFill), 0) << "no text for " << format;
        uitest::SavePng(list.m_hWnd, format[0] == L'%' ? L"bad" : L"own");
    }
    EXPECT_EQ(0, ScreenArea(list.m_hWnd, rest).Count(bar));
}

TEST_F(XListCtrlTest, EmptyListShowsItsTextBelowTheHeader)
{
    CRect header;
    ::GetWindowRect(list.m_HeaderCtrl.m_hWnd, &header);
    // GetWindowRect gives screen coordinates, while the areas read below are in the list's client
    // coordinates.
    list.ScreenToClient(&header);
    CRect client;
    list.GetClientRect(&client);
    const CRect below(client.left, header.bottom + 10, client.right, header.bottom + 40);

    list.Invalidate();
    list.UpdateWindow();
    EXPECT_GT(ScreenArea(list.m_hWnd, below).CountDark(), 20);
    // Nothing of it in the 10 pixels under the header.
    const CRect gap(client.left, header.bottom, client.right, header.bottom + 10);
    EXPECT_EQ(0, ScreenArea(list.m_hWnd, gap).CountDark());
    uitest::SavePng(host.m_hWnd, L"empty");

    AddRows({0});
    list.Invalidate();
    list.UpdateWindow();
    const CRect row = Cell(0, 0);
    const CRect underRows(client.left, row.bottom + 10, client.right, client.bottom);
    EXPECT_EQ(0, ScreenArea(list.m_hWnd, underRows).CountDark());
    uitest::SavePng(host.m_hWnd, L"one row");

    ASSERT_TRUE(list.DeleteAllItems());
    // There is no Invalidate here, unlike above: UpdateWindow only paints what is already marked,
    // so deleting the rows must itself have caused the empty area to be redrawn.
    list.UpdateWindow();
    EXPECT_GT(ScreenArea(list.m_hWnd, below).CountDark(), 20);
}

TEST_F(XListCtrlTest, KeysSkipDisabledRows)
{
    // Rows 1, 2 and 5 are disabled.
    AddRows({0, 0, 0, 0, 0, 0});
    for (int i : {1, 2, 5})
        ASSERT_TRUE(list.EnableItem(i, FALSE));
    struct Case
    {
        int start;
        const char* key;
        int expected;
    };
    // Rows 0, 3 and 4 are enabled. Page down and End both aim at the disabled row 5 but end
    // differently: page down settles on the nearest enabled row, 4, while End returns to the
    // starting row, 3, although 4 is enabled.
    const Case cases[] = {
        {0, "Down", 3},      // over the two disabled rows
        {3, "Up", 0},        // back over them
        {4, "Down", 4},      // the last row is disabled: back up to the nearest
        {0, "Next", 4},      // a page down lands on it too
        {3, "End", 3},       // any other key: back where it was
        {4, "Home", 0},      // an enabled target is left alone
    };
    for (const Case& c : cases)
    {
        // Clicking column 1 selects the starting row without toggling its box, and gives the list
        // the focus so that the key reaches it.
        ClickCell(c.start, 1);
        ASSERT_EQ(c.start, Selected());
        ASSERT_TRUE(uitest::Key(c.key));
        EXPECT_TRUE(uitest::WaitUntil([&] { return Selected() == c.expected; }, 1500))
            << "from " << c.start << " with " << c.key << " ended on " << Selected();
        // The list moves from its focused row on the next key press, so the focus has to land on
        // the same row as the selection.
        EXPECT_TRUE(list.GetItemState(c.expected, LVIS_FOCUSED) & LVIS_FOCUSED) << c.key;
    }
    EXPECT_TRUE(host.notices.empty());
    uitest::SavePng(host.m_hWnd);
}

TEST_F(XListCtrlTest, DeletingAnItemLeavesTheOthersTheirRecords)
{
    AddRows({1, 0, 1});
    ASSERT_TRUE(list.SetProgress(1, 1, FALSE));
    ASSERT_TRUE(list.DeleteItem(0));
    ASSERT_EQ(2, list.GetItemCount());
    // Old rows 1 and 2 are now 0 and 1 and keep their own states. The progress cell set on old row
    // 1 is checked at row 0 for the same reason.
    EXPECT_EQ((std::vector<int>{0, 1}), Checks());
    const CRect cell = Cell(0, 1);
    EXPECT_PIXEL(list.m_hWnd, cell.CenterPoint().x, cell.CenterPoint().y, kProgressFill);
    ASSERT_TRUE(list.SetCheckbox(0, 0, 1));
    EXPECT_EQ(CXHeaderCtrl::kChecked, list.GetHeaderCheckedState(0));
    // An insertion at the top moves the records the other way. The new row starts without a box,
    // hence the -1, and the ticked boxes stay with their rows.
    ASSERT_EQ(0, list.InsertItem(0, L"Y:"));
    EXPECT_EQ((std::vector<int>{-1, 1, 1}), Checks());
}

TEST_F(XListCtrlTest, OutOfRangeCellsFailCleanly)
{
    AddRows({1, 0});
    // An item the base class inserted has no records; a column added after
    // the items has none for them either.
    LVITEMW foreign = {};
    foreign.mask = LVIF_TEXT | LVIF_PARAM;
    foreign.iItem = 2;
    foreign.pszText = const_cast<LPWSTR>(L"X:");
    foreign.lParam = 0x1234;
    // Calls the base class directly, so CXListCtrl does not set up anything for row 2. The row's
    // lParam is the test's own number, which the list must not mistake for data of its own.
    ASSERT_EQ(2, list.CListCtrl::InsertItem(&foreign));
    ASSERT_EQ(2, list.InsertColumn(2, L"新列", LVCFMT_LEFT, 40));

    // Hides the fixture's Cell() inside this test, so the name stands for a pair of indexes here.
    struct Cell
    {
        int item;
        int subItem;
    };
    // With 3 rows and 3 columns, {3, 0} and {0, 3} are just past the end. {2, 0} and {0, 2} exist
    // in the control but have no record, so a check against the counts alone would not catch them.
    for (Cell c : {Cell{-1, 0}, Cell{3, 0}, Cell{0, -1}, Cell{0, 3}, Cell{2, 0}, Cell{0, 2},
                   Cell{99999, 99999}})
    {
        SCOPED_TRACE(testing::Message() << "cell " << c.item << ", " << c.subItem);
        EXPECT_FALSE(list.SetItemText(c.item, c.subItem, L"x", RGB(1, 2, 3)));
        EXPECT_FALSE(list.SetItemTextOnly(c.item, c.subItem, L"x"));
        EXPECT_FALSE(list.SetCheckbox(c.item, c.subItem, 1));
        EXPECT_EQ(-1, list.GetCheckbox(c.item, c.subItem));
        EXPECT_FALSE(list.SetProgress(c.item, c.subItem));
        EXPECT_FALSE(list.UpdateProgress(c.item, c.subItem, 50));
        EXPECT_FALSE(list.DeleteProgress(c.item, c.subItem));
        EXPECT_FALSE(list.SetBold(c.item, c.subItem, TRUE));
        EXPECT_FALSE(list.SetEdit(c.item, c.subItem));
        EXPECT_FALSE(list.GetModified(c.item, c.subItem));
        // Returns nothing to check; the test only requires that it comes back for a cell it cannot
        // draw.
        list.RedrawCell(c.item, c.subItem);
    }
    for (int item : {-1, 2, 3})
    {
        EXPECT_FALSE(list.EnableItem(item, FALSE)) << item;
        EXPECT_FALSE(list.GetEnabled(item)) << item;
    }
    for (int column : {-1, 3})
    {
        EXPECT_EQ(-1, list.GetHeaderCheckedState(column)) << column;
        EXPECT_FALSE(list.SetHeaderCheckedState(column, 2)) << column;
        EXPECT_EQ(0, list.CountCheckedItems(column)) << column;
    }
    EXPECT_FALSE(list.SetHeaderCheckedState(0, 3));
    EXPECT_FALSE(list.SetCheckbox(0, 0, 2));
    // There are 3 rows, so position 3 would still append, and 4 is the first one refused.
    for (int at : {-1, 4})
        EXPECT_EQ(-1, list.InsertItem(at, L"Z:")) << at;
    // The foreign item's own data is left alone, and it still draws.
    EXPECT_EQ(0x1234u, list.GetItemData(2));
    // After all the refused calls the boxes are as AddRows left them, and the foreign row counts
    // as having none.
    EXPECT_EQ(1, list.CountCheckedItems(0));
    EXPECT_EQ((std::vector<int>{1, 0, -1}), Checks());
    list.Invalidate();
    list.UpdateWindow();
    uitest::SavePng(host.m_hWnd);
}


// The in-place editors, on cells flagged for them (no cell of the program is).
class XListEditorTest : public XListCtrlTest
{
protected:
    void SetUp() override
    {
        // The base fixture builds the list, so it has to run before any row is added.
        XListCtrlTest::SetUp();
        AddRows({0, 0});
        ASSERT_TRUE(list.SetItemText(0, 1, L"start"));
        for (const wchar_t* choice : {L"甲", L"乙", L"丙"})
            choices.Add(choice);
    }

    void OpenEditorOn(int item, int subItem)
    {
        // Uses a single plain click, as a user would, and then pumps messages so that the editor
        // exists by the time the caller asks for it.
        const CPoint centre = Cell(item, subItem).CenterPoint();
        ASSERT_TRUE(uitest::MoveMouseToClient(list.m_hWnd, centre.x, centre.y));
        ASSERT_TRUE(uitest::Click());
        uitest::PumpFor(150);
    }

    std::wstring Text(int item, int subItem) { return list.GetItemText(item, subItem).GetString(); }

    // Held by the fixture, so it exists for as long as the test that hands its address to
    // SetComboBox.
    CStringArray choices;
};

TEST_F(XListEditorTest, EditCommitsOnEnterAndCancelsOnEscape)
{
    ASSERT_TRUE(list.SetEdit(0, 1));
    struct Case
    {
        const char* keys;  // typed over the selected starting text
        const char* end;
        const wchar_t* stored;
        bool notice;
        bool modified;
    };
    // The cases build on one another: the first replaces "start" with "abc", which the other two
    // must leave in place. Enter on an emptied field still sends a notice but does not mark the
    // list as modified, and Escape does neither.
    const Case cases[] = {
        {"key a b c", "Return", L"abc", true, true},
        {"key BackSpace", "Return", L"abc", true, false},  // empty: the starting text stays
        {"key z z z", "Escape", L"abc", false, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.keys);
        host.notices.clear();
        // Cleared for each case, otherwise the flag set by the first one would still be there for
        // the others.
        list.SetModified(FALSE);
        OpenEditorOn(0, 1);
        CXEdit* edit = list.GetEditEditor();
        ASSERT_NE(nullptr, edit);
        CRect editRect;
        edit->GetWindowRect(&editRect);
        list.ScreenToClient(&editRect);
        // The editor must cover its cell exactly, compared in the list's client coordinates.
        EXPECT_EQ(Cell(0, 1), editRect);
        EXPECT_EQ(edit->m_hWnd, ::GetFocus());
        ASSERT_TRUE(uitest::XDoTool(c.keys));
        uitest::PumpFor(150);
        if (&c == &cases[0])
            uitest::SavePng(host.m_hWnd, L"typing");
        ASSERT_TRUE(uitest::Key(c.end));
        EXPECT_TRUE(uitest::WaitUntil([&] { return list.GetEditEditor() == nullptr; }));
        EXPECT_EQ(c.stored, Text(0, 1));
        EXPECT_EQ(c.notice ? 1u : 0u, host.notices.size());
        if (!host.notices.empty())
        {
            EXPECT_EQ(WM_XLISTCTRL_EDIT_END, host.notices[0].message);
            EXPECT_EQ(0, host.notices[0].item);
            EXPECT_EQ(1, host.notices[0].subItem);
        }
        EXPECT_EQ(c.modified, list.GetModified() != FALSE);
        // Closing the editor gives the focus back to the list, after Enter as well as after
        // Escape.
        EXPECT_EQ(list.m_hWnd, ::GetFocus());
    }
    // A cell without the flag opens nothing.
    OpenEditorOn(1, 1);
    EXPECT_EQ(nullptr, list.GetEditEditor());
}

TEST_F(XListEditorTest, ComboStoresTheChoiceOrGoesWithoutIt)
{
    ASSERT_TRUE(list.SetItemText(0, 1, L"乙"));
    ASSERT_TRUE(list.SetComboBox(0, 1, TRUE, &choices, 5, -1));
    struct Case
    {
        const char* key;
        const char* end;
        const wchar_t* stored;
        bool notice;
    };
    // Each case starts from the text the one before left: 乙 moves down to 丙, the cancelled step
    // keeps 丙, and the last one moves up to 乙 again.
    const Case cases[] = {
        {"Down", "Return", L"丙", true},
        {"Up", "Escape", L"丙", false},
        {"Up", "Return", L"乙", true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.key) + " " + c.end);
        host.notices.clear();
        const std::wstring before = Text(0, 1);
        OpenEditorOn(0, 1);
        CXCombo* combo = list.GetComboEditor();
        ASSERT_NE(nullptr, combo);
        // Opened on the cell's own text.
        int expected = 0;
        // Finds the position of the cell's text among the choices, 1 for 乙. Text that is not there
        // gives 3, which no selection among three entries can equal.
        while (expected < 3 && before != choices[expected].GetString())
            ++expected;
        EXPECT_EQ(expected, combo->GetCurSel());
        EXPECT_EQ(3, combo->GetCount());
        ASSERT_TRUE(uitest::Key(c.key));
        uitest::PumpFor(150);
        uitest::SavePng(host.m_hWnd, L"open");
        ASSERT_TRUE(uitest::Key(c.end));
        EXPECT_TRUE(uitest::WaitUntil([&] { return list.GetComboEditor() == nullptr; }));
        EXPECT_EQ(c.stored, Text(0, 1));
        // ASSERT, because the next lines read the first notice and must not run on an empty
        // vector.
        ASSERT_EQ(c.notice ? 1u : 0u, host.notices.size());
        if (c.notice)
        {
            EXPECT_EQ(WM_XLISTCTRL_COMBO_SELECTION, host.notices[0].message);
            EXPECT_EQ(0, host.notices[0].item);
            EXPECT_EQ(1, host.notices[0].subItem);
            EXPECT_TRUE(list.GetModified(0, 1));
        }
    }
}

TEST_F(XListEditorTest, ComboTakesItsInitialChoiceOnceAndClosesOnAClickBelowTheRows)
{
    ASSERT_TRUE(list.SetComboBox(0, 1, TRUE, &choices, 5, 2));
    // The first opening selects the given choice 2. By the second it is used up, and the cell's
    // text "start" is not among the choices, so nothing is selected.
    for (int expected : {2, -1})
    {
        OpenEditorOn(0, 1);
        ASSERT_NE(nullptr, list.GetComboEditor());
        EXPECT_EQ(expected, list.GetComboEditor()->GetCurSel());
        // Below the last row: the combo goes and the cell keeps its text.
        const CRect below = Cell(1, 1);
        // Row 1 is the last row, so a point 40 pixels under it lies in the empty part of the list
        // and the click hits no cell.
        ASSERT_TRUE(uitest::MoveMouseToClient(list.m_hWnd, below.left + 20, below.bottom + 40));
        ASSERT_TRUE(uitest::Click());
        EXPECT_TRUE(uitest::WaitUntil([&] { return list.GetComboEditor() == nullptr; }));
        EXPECT_EQ(L"start", Text(0, 1));
        EXPECT_TRUE(host.notices.empty());
        uitest::PumpFor(600);  // no double click with the next press
    }
}

}  // namespace
