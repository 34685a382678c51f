// The single-stick list of USB disks on a simulated machine: an owner-drawn
// list box of the disks' paths that shows their captions and marks the chosen one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "UsbListTestSupport.h"
#include "ui/MyusbListbox.h"

using namespace usblisttest;

namespace
{

const int kRow = CMyusbListbox::kRowHeight;
// The page's list at 30,58,478,244; sorting is asked for and must be refused.
const RECT kListRect = {10, 10, 458, 196};
const DWORD kStyle = WS_CHILD | WS_VISIBLE | WS_VSCROLL | LBS_NOTIFY | LBS_NOINTEGRALHEIGHT | LBS_SORT;

class UsbDiskListTest : public UsbListMachineTest
{
protected:
    void SetUp() override
    {
        UsbListMachineTest::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(host.Open(640, 360));
        ASSERT_TRUE(list.Create(kStyle, kListRect, &host, 10508));
        list.m_pUsbDiskManager = &manager;
    }

    void TearDown() override
    {
        list.DestroyWindow();
        host.DestroyWindow();
        UsbListMachineTest::TearDown();
    }

    HWND List() const { return list.m_hWnd; }
    // Repaints as the page sees it after a click.
    void Repaint()
    {
        list.Invalidate(TRUE);
        list.UpdateWindow();
        uitest::PumpFor(30);
    }
    // The caption's place in row n: right of the mark, the row's middle band.
    RECT TextBox(int n) const { return {55, n * kRow + 6, 440, n * kRow + 24}; }
    int TextPixels(int n) const { return CountColour(List(), TextBox(n), kDiskText, 40); }

    uitest::TestHost host{RGB(250, 200, 40)};
    CMyusbListbox list;
};

TEST_F(UsbDiskListTest, RowsAreTheManagersDiskPathsWithFixedMediaOnlyWhenAsked)
{
    const DWORD style = (DWORD)GetWindowLongW(List(), GWL_STYLE);
    EXPECT_EQ(style & LBS_SORT, 0u);
    EXPECT_NE(style & LBS_OWNERDRAWVARIABLE, 0u);

    struct Case
    {
        BOOL includeFixed;
        std::vector<int> disks;
    };
    const Case cases[] = {{FALSE, {1, 2}}, {TRUE, {1, 2, 3}}, {FALSE, {1, 2}}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.includeFixed ? "with fixed" : "sticks only");
        list.FillFromUsbDisks(c.includeFixed);
        ASSERT_EQ(list.GetCount(), (int)c.disks.size());
        for (int n = 0; n < (int)c.disks.size(); ++n)
        {
            CString text;
            list.GetText(n, text);
            EXPECT_EQ(text.Compare(Path(c.disks[n])), 0) << n;
            EXPECT_EQ(Utf8(list.GetItemCaption(n)), Utf8(manager.GetDiskCaption(Path(c.disks[n])))) << n;
            RECT rc = {};
            ASSERT_NE(list.GetItemRect(n, &rc), LB_ERR);
            EXPECT_EQ(rc.bottom - rc.top, kRow) << n;
            EXPECT_EQ(rc.top, n * kRow) << n;
        }
    }
    EXPECT_EQ(Utf8(list.GetItemCaption(0)), "(E:F:) 磁盘1: SanDisk Cruzer Blade [17 GB]");
    for (int n : {-1, 2, 100})
        EXPECT_TRUE(list.GetItemCaption(n).IsEmpty()) << n;
}

TEST_F(UsbDiskListTest, ClickSelectsARowAndShowsItMarked)
{
    list.FillFromUsbDisks(TRUE);
    list.SetCurSel(0);  // as the page chooses the first disk
    Repaint();
    struct Probe
    {
        int selected;
        const wchar_t* png;
    };
    for (const Probe& p : {Probe{0, L"first"}, Probe{2, L"clicked-third"}, Probe{1, L"clicked-second"}})
    {
        SCOPED_TRACE(p.selected);
        if (p.selected != 0)
        {
            ASSERT_TRUE(uitest::MoveMouseToClient(List(), 300, p.selected * kRow + 15));
            ASSERT_TRUE(uitest::Click());
            ASSERT_TRUE(uitest::WaitUntil([&] { return list.GetCurSel() == p.selected; }));
        }
        for (int n = 0; n < 3; ++n)
        {
            const bool selected = n == p.selected;
            EXPECT_PIXEL(List(), 5, n * kRow + 3, selected ? kDiskSelected : kWhite);
            EXPECT_PIXEL(List(), 26, n * kRow + 14, selected ? kMarkOn : kMarkOff);
            EXPECT_GT(TextPixels(n), 10) << n;
        }
        // The caption lies on the selected fill, with no white box behind it.
        EXPECT_EQ(CountColour(List(), TextBox(p.selected), kWhite, 3), 0);
        // Below the rows the list box's own background.
        EXPECT_PIXEL(List(), 300, 3 * kRow + 20, kWhite);
        uitest::SavePng(List(), p.png);
    }
}

TEST_F(UsbDiskListTest, ARowWhoseDiskIsGoneDrawsNoCaption)
{
    list.FillFromUsbDisks(FALSE);
    const CString gone = Path(2);
    Unplug(2);
    manager.RefreshUsbDisks();
    // Not refilled yet: the row keeps its path but the manager has no caption for it.
    CString text;
    list.GetText(1, text);
    EXPECT_EQ(text.Compare(gone), 0);
    EXPECT_TRUE(list.GetItemCaption(1).IsEmpty());
    EXPECT_FALSE(list.GetItemCaption(0).IsEmpty());
    Repaint();
    EXPECT_GT(TextPixels(0), 10);
    EXPECT_EQ(TextPixels(1), 0);
    EXPECT_PIXEL(List(), 26, kRow + 14, kMarkOff);
    uitest::SavePng(List());

    list.FillFromUsbDisks(FALSE);
    EXPECT_EQ(list.GetCount(), 1);
}

}  // namespace
