/*
 * Checks how a combo look-alike button draws itself, in two ways. The first test calls DrawItem by
 * hand into a memory canvas, which lets it force states and hover without a pointer. The second
 * puts the button on a real window and moves the mouse, following the frame colour from normal to
 * hover and back, then to disabled. Both rely on Configure for the colours and on TestCombo for
 * access to the hover state.
 */
#include "ui/FakeCombo.h"

#include <gtest/gtest.h>

#include <memory>

#include "TextControlsSupport.h"

using textctl::MemoryCanvas;
using textctl::Pixels;

namespace
{
const COLORREF kText = RGB(0x66, 0x66, 0x66);
const COLORREF kBk = RGB(0xFF, 0xFF, 0xFF);
const COLORREF kFrame = RGB(0xE6, 0xE6, 0xE6);
const COLORREF kHoverFrame = RGB(0x17, 0xAD, 0x65);
const COLORREF kDisabledText = RGB(0x90, 0x90, 0x90);
const COLORREF kDisabledBk = RGB(0xC8, 0xC8, 0xC8);
const COLORREF kArrow = RGB(0xD0, 0x20, 0x80);

// Opens the protected hover flag to the tests and counts calls of OnMouseLeave; the base handler
// still runs, so behaviour stays the same.
class TestCombo : public CFakeCombo
{
public:
    void SetHovering(BOOL hover) { m_bHover = hover; }
    int mouseLeaves = 0;

protected:
    void OnMouseLeave() override
    {
        ++mouseLeaves;
        CFakeCombo::OnMouseLeave();
    }
};

// As the USB page sets its selectors up.
void Configure(CFakeCombo& combo, bool frames)
{
    combo.SetColors(kText, kBk, kText, kBk);
    combo.SetDisabledColors(kDisabledText, kDisabledBk);
    // Without this step the border colours stay unset, which is what the "no frame colours" case
    // draws with.
    if (frames)
    {
        combo.SetBorderColor(kFrame);
        combo.SetHoverBorderColor(kHoverFrame);
    }
    combo.SetFontHeight(-13, L"Tahoma", TRUE, FALSE);
}

// A flat picture standing in for the arrow.
std::unique_ptr<Gdiplus::Bitmap> MakeArrow()
{
    std::unique_ptr<Gdiplus::Bitmap> bitmap(new Gdiplus::Bitmap(8, 8, PixelFormat32bppARGB));
    Gdiplus::Graphics graphics(bitmap.get());
    // Alpha 255 puts down exactly kArrow, so the test can look for that colour pixel by pixel.
    Gdiplus::SolidBrush brush(Gdiplus::Color(255, GetRValue(kArrow), GetGValue(kArrow), GetBValue(kArrow)));
    graphics.FillRectangle(&brush, 0, 0, 8, 8);
    return bitmap;
}

class FakeComboDraw : public textctl::TextControlTest
{
};
class FakeComboWindow : public textctl::TextControlTest
{
};
}  // namespace

TEST_F(FakeComboDraw, FrameFillPictureAndTextFollowTheState)
{
    struct Case
    {
        const char* name;
        bool frames;
        UINT state;
        BOOL hovering;
        COLORREF corner;  // (0,0): the frame, or the fill without one
        COLORREF inside;  // (1,1)
        COLORREF text;
    } cases[] = {
        {"normal", true, 0, FALSE, kFrame, kBk, kText},
        {"hover", true, 0, TRUE, kHoverFrame, kBk, kText},
        {"no frame colours", false, 0, TRUE, kBk, kBk, kText},
        {"disabled: no frame", true, ODS_DISABLED, FALSE, kDisabledBk, kDisabledBk, kDisabledText},
        {"disabled and pressed", true, ODS_DISABLED | ODS_SELECTED, FALSE, kFrame, kBk, kDisabledText},
    };
    // The combos keep a raw pointer to this bitmap, so it is made outside the loop and outlives
    // each of them.
    std::unique_ptr<Gdiplus::Bitmap> arrow = MakeArrow();
    uitest::TestHost host{textctl::kPage};
    ASSERT_TRUE(host.Open(300, 160));
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        TestCombo combo;
        Configure(combo, c.frames);
        combo.m_pImage = arrow.get();
        // Created without WS_VISIBLE: what is examined comes from the direct DrawItem call below.
        ASSERT_TRUE(combo.Create(L"FAT32", WS_CHILD | BS_PUSHBUTTON, CRect(0, 0, 160, 32), &host, 1002));
        combo.SetHovering(c.hovering);
        MemoryCanvas canvas(160, 32);
        DRAWITEMSTRUCT dis = {};
        dis.CtlType = ODT_BUTTON;
        dis.hwndItem = combo;
        dis.hDC = canvas.Dc();
        dis.rcItem = canvas.Rect();
        dis.itemState = c.state;
        combo.DrawItem(&dis);
        Pixels pixels = canvas.Read();
        EXPECT_EQ(pixels.At(0, 0), c.corner);
        EXPECT_EQ(pixels.At(159, 31), c.corner);
        EXPECT_EQ(pixels.At(1, 1), c.inside);

        // The picture: a square of side (inner height - 10) at x = inner width - inner height, y = 5.
        int inner = c.frames && !(c.state == ODS_DISABLED) ? 30 : 32;
        int innerWidth = c.frames && !(c.state == ODS_DISABLED) ? 158 : 160;
        RECT square = {innerWidth - inner, 5, innerWidth - inner + inner - 10, 5 + inner - 10};
        // (GDI+ blends the scaled picture's outermost pixels with what lies under them.)
        RECT core = square;
        InflateRect(&core, -2, -2);
        EXPECT_EQ(pixels.CountOther(core, kArrow), 0);
        RECT drawn = pixels.Bounds(RECT{0, 0, 160, 32}, kArrow);
        RECT outside;
        // The union equals the square just when the drawn part doesn't stick out of it. An empty
        // drawn rectangle would pass too, but the core check above has ruled that out.
        UnionRect(&outside, &drawn, &square);
        EXPECT_TRUE(EqualRect(&outside, &square)) << drawn.left << "," << drawn.top << " " << drawn.right << ","
                                                  << drawn.bottom;

        // The text: left-aligned 5 pixels in, centred vertically.
        RECT box = pixels.Bounds(RECT{0, 0, square.left, 32}, c.text);
        ASSERT_FALSE(IsRectEmpty(&box));
        EXPECT_GE(box.left, 5);
        EXPECT_LE(box.left, 9);
        // Compares the margin above the text with the one below: a box from 10 to 21 has 10 above
        // and 11 below, well within 4.
        EXPECT_NEAR(box.top, 32 - box.bottom, 4);
        combo.DestroyWindow();
    }
    host.DestroyWindow();
}

TEST_F(FakeComboWindow, HoverFrameDropsWithinAPollWhenThePointerLeaves)
{
    uitest::TestHost host{textctl::kPage};
    ASSERT_TRUE(host.Open(300, 160));
    TestCombo combo;
    Configure(combo, true);
    ASSERT_TRUE(combo.Create(L"NTFS", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, CRect(40, 40, 200, 72), &host, 1002));
    textctl::PaintNow(host);
    // Create was given BS_PUSHBUTTON, so the control has changed its own type. Button types are
    // values in the masked bits, not separate flags, hence the mask.
    EXPECT_EQ(combo.GetStyle() & BS_TYPEMASK, (DWORD)BS_OWNERDRAW);
    Pixels normal(host);
    EXPECT_EQ(normal.At(40, 40), kFrame);
    uitest::SavePng(host, L"normal");

    // Starts off the combo so that the next move is a real entry into it.
    ASSERT_TRUE(uitest::MoveMouseToClient(host, 5, 5));
    ASSERT_TRUE(uitest::MoveMouseToClient(combo, 50, 16));
    ASSERT_TRUE(uitest::WaitUntil([&] { return combo.IsHovering() == TRUE; }, 3000));
    // The hover flag can turn before the new frame is on screen; this gives the repaint time to
    // run.
    uitest::PumpFor(50);
    Pixels hovered(host);
    EXPECT_EQ(hovered.At(40, 40), kHoverFrame);
    EXPECT_EQ(hovered.At(199, 71), kHoverFrame);
    uitest::SavePng(host, L"hover");

    // Straight onto the page: the combo gets no further mouse message at all.
    ASSERT_TRUE(uitest::MoveMouseToClient(combo, 50, 16 + 60));
    DWORD left = GetTickCount();
    // The wait is far longer than the limit checked next, so a slow drop shows up as a measured
    // time.
    ASSERT_TRUE(uitest::WaitUntil([&] { return combo.IsHovering() == FALSE; }, 3000));
    DWORD took = GetTickCount() - left;
    EXPECT_LE(took, 250u) << "the poll runs every 100 ms";
    uitest::PumpFor(30);
    EXPECT_EQ(Pixels(host).At(40, 40), kFrame);
    // No leave handler ran, so the hover state was dropped by another route, the poll.
    EXPECT_EQ(combo.mouseLeaves, 0);

    combo.EnableWindow(FALSE);
    textctl::PaintNow(host);
    Pixels disabled(host);
    // The corner shows the fill because the disabled state draws no frame.
    EXPECT_EQ(disabled.At(40, 40), kDisabledBk);
    uitest::SavePng(host, L"disabled");
    combo.DestroyWindow();
    host.DestroyWindow();
}
