/*
 * Checks how a coloured push button paints itself, at two levels. The ColorButtonDraw tests hand
 * DrawItem a filled-in DRAWITEMSTRUCT and read the pixels back from a memory canvas, so item state
 * and hover can be mixed at will. The ColorButtonWindow tests put a visible button on a host page,
 * move the pointer or disable the button, and read the page's own pixels. Both set the button up
 * through Configure, whose six colours all differ, so a single pixel tells which state was drawn.
 */
#include "ui/ColorButton.h"

#include <gtest/gtest.h>

#include "TextControlsSupport.h"

using textctl::MemoryCanvas;
using textctl::Pixels;

namespace
{
const COLORREF kText = RGB(0xFF, 0xFF, 0xFF);
const COLORREF kBk = RGB(0x17, 0xAD, 0x65);
const COLORREF kHoverText = RGB(0x10, 0x10, 0x10);
// Differs from kBk in the green byte alone (0xC8 against 0xAD), so only an exact comparison tells
// hover from normal.
const COLORREF kHoverBk = RGB(0x17, 0xC8, 0x65);
const COLORREF kDisabledText = RGB(0x80, 0x20, 0x20);
const COLORREF kDisabledBk = RGB(0xC8, 0xC8, 0xC8);

// Lets a test put the button in its hover state without a pointer.
class TestButton : public CColorButton
{
public:
    // Sets the flag and nothing more: no repaint is asked for, so the caller draws afterwards.
    void SetHovering(BOOL hover) { m_bHover = hover; }
};

void Configure(CColorButton& button)
{
    button.SetColors(kText, kBk, kHoverText, kHoverBk);
    button.SetDisabledColors(kDisabledText, kDisabledBk);
    button.SetFontHeight(-20, L"Tahoma", TRUE, FALSE);
}

class ColorButtonWindow : public textctl::TextControlTest
{
protected:
    void SetUp() override
    {
        // A failed ASSERT in here makes gtest skip the test body, but TearDown still runs.
        TextControlTest::SetUp();
        ASSERT_TRUE(host.Open(300, 160));
        Configure(button);
        // The button covers x 40 to 199 and y 40 to 89 of the page, so (42, 42) is fill near its
        // corner and (10, 10) is bare page.
        ASSERT_TRUE(button.Create(L"OK", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, CRect(40, 40, 200, 90), &host, 1001));
        textctl::PaintNow(host);
    }
    void TearDown() override
    {
        // Undoes SetUp in reverse: the child, then its parent, then the base fixture.
        button.DestroyWindow();
        host.DestroyWindow();
        TextControlTest::TearDown();
    }

    // Declared before the button, so it is destructed after it.
    uitest::TestHost host{textctl::kPage};
    TestButton button;
};

class ColorButtonDraw : public textctl::TextControlTest
{
};
}  // namespace

TEST_F(ColorButtonDraw, FillAndTextFollowTheItemState)
{
    // Fill and text are chosen apart. With ODS_DISABLED the text is kDisabledText in each case,
    // but the fill is kDisabledBk only without ODS_SELECTED; with both bits it is kBk, or kHoverBk
    // when hovered.
    struct Case
    {
        const char* name;
        UINT state;
        BOOL hovering;
        BOOL hoverEnabled;
        COLORREF fill;
        COLORREF text;
    } cases[] = {
        {"normal", 0, FALSE, TRUE, kBk, kText},
        {"hover", 0, TRUE, TRUE, kHoverBk, kHoverText},
        {"hover switched off", 0, TRUE, FALSE, kBk, kText},
        {"pressed", ODS_SELECTED, FALSE, TRUE, kBk, kText},
        {"disabled", ODS_DISABLED, FALSE, TRUE, kDisabledBk, kDisabledText},
        {"disabled while hovered", ODS_DISABLED, TRUE, TRUE, kDisabledBk, kDisabledText},
        // A disabled button that is still pressed keeps its own fill.
        {"disabled and pressed", ODS_DISABLED | ODS_SELECTED, FALSE, TRUE, kBk, kDisabledText},
        {"disabled, pressed, hovered", ODS_DISABLED | ODS_SELECTED, TRUE, TRUE, kHoverBk, kDisabledText},
    };
    uitest::TestHost host{textctl::kPage};
    ASSERT_TRUE(host.Open(300, 160));
    TestButton button;
    Configure(button);
    ASSERT_TRUE(button.Create(L"Go", WS_CHILD | BS_PUSHBUTTON, CRect(0, 0, 120, 40), &host, 1001));
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        button.SetHovering(c.hovering);
        button.m_bHoverEnabled = c.hoverEnabled;
        // A new canvas per case, as large as the button, so (119, 39) is its last pixel and
        // nothing of an earlier case shows.
        MemoryCanvas canvas(120, 40);
        DRAWITEMSTRUCT dis = {};
        dis.CtlType = ODT_BUTTON;
        dis.hwndItem = button;
        dis.hDC = canvas.Dc();
        dis.rcItem = canvas.Rect();
        dis.itemState = c.state;
        button.DrawItem(&dis);
        Pixels pixels = canvas.Read();
        EXPECT_EQ(pixels.At(0, 0), c.fill);
        EXPECT_EQ(pixels.At(119, 39), c.fill);
        RECT all = canvas.Rect();
        EXPECT_GT(pixels.Count(all, c.text), 10);
        // Centred: the text's box has as much fill on its left as on its right.
        RECT box = pixels.Bounds(all, c.text);
        // Compares the margins: a box from 46 to 72 leaves 46 on the left and 48 on the right,
        // within the 3 allowed.
        EXPECT_NEAR(box.left, 120 - box.right, 3);
        EXPECT_NEAR(box.top, 40 - box.bottom, 3);
    }
    button.DestroyWindow();
    host.DestroyWindow();
}

TEST_F(ColorButtonDraw, EmptyTextDrawsOnlyTheFill)
{
    uitest::TestHost host{textctl::kPage};
    ASSERT_TRUE(host.Open(300, 160));
    TestButton button;
    Configure(button);
    ASSERT_TRUE(button.Create(L"", WS_CHILD | BS_PUSHBUTTON, CRect(0, 0, 80, 30), &host, 1001));
    MemoryCanvas canvas(80, 30);
    DRAWITEMSTRUCT dis = {};
    dis.CtlType = ODT_BUTTON;
    dis.hwndItem = button;
    dis.hDC = canvas.Dc();
    dis.rcItem = canvas.Rect();
    // itemState is still 0 from the initialiser, so this draws the normal state and kBk is the
    // fill to expect.
    button.DrawItem(&dis);
    EXPECT_EQ(canvas.Read().CountOther(canvas.Rect(), kBk), 0);
    button.DestroyWindow();
    host.DestroyWindow();
}

TEST_F(ColorButtonWindow, BecomesOwnerDrawnAndReachesItsDrawingThroughThePage)
{
    // The button was created as BS_PUSHBUTTON, so the style must have been changed on the way.
    // Windows sends an owner-drawn button's WM_DRAWITEM to the parent, so the colours below also
    // need the host to hand it on.
    EXPECT_EQ(button.GetStyle() & BS_TYPEMASK, (DWORD)BS_OWNERDRAW);
    Pixels pixels(host);
    EXPECT_EQ(pixels.At(42, 42), kBk);
    EXPECT_EQ(pixels.At(10, 10), host.Background());
    EXPECT_GT(pixels.Count(CRect(40, 40, 200, 90), kText), 10);
    uitest::SavePng(host, L"normal");
}

TEST_F(ColorButtonWindow, RealPointerShowsTheHoverColoursAndLeavingRestoresThem)
{
    // Starts off the button, so that the next move really enters it.
    ASSERT_TRUE(uitest::MoveMouseToClient(host, 5, 5));
    uitest::PumpFor(100);
    ASSERT_TRUE(uitest::MoveMouseToClient(button, 60, 20));
    ASSERT_TRUE(uitest::WaitUntil([&] { return button.IsHovering() == TRUE; }, 3000));
    uitest::PumpFor(100);
    Pixels hovered(host);
    EXPECT_EQ(hovered.At(42, 42), kHoverBk);
    EXPECT_GT(hovered.Count(CRect(40, 40, 200, 90), kHoverText), 10);
    uitest::SavePng(host, L"hover");

    ASSERT_TRUE(uitest::MoveMouseToClient(host, 5, 5));
    ASSERT_TRUE(uitest::WaitUntil([&] { return button.IsHovering() == FALSE; }, 3000));
    uitest::PumpFor(100);
    EXPECT_EQ(Pixels(host).At(42, 42), kBk);
}

TEST_F(ColorButtonWindow, DisabledButtonShowsTheDisabledColours)
{
    button.EnableWindow(FALSE);
    textctl::PaintNow(host);
    Pixels pixels(host);
    EXPECT_EQ(pixels.At(42, 42), kDisabledBk);
    EXPECT_GT(pixels.Count(CRect(40, 40, 200, 90), kDisabledText), 10);
    uitest::SavePng(host, L"disabled");
}
