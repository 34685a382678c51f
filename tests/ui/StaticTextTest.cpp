/*
 * Checks two text controls, one with its own colours and one that acts as a link, by counting and
 * reading pixels of the page under them. The first test creates a control for each mix of opacity
 * and enabled state; the others share a fixture that opens a page with one link control and paints
 * it before the test begins. Each look at the page takes a new Pixels after a paint or a pump.
 * Hover is tested with the real pointer, and a click by sending the page its notification.
 */
#include "ui/ColorText_Static.h"
#include "ui/MyStaticEx.h"

#include <gtest/gtest.h>

#include "LinkLaunchSupport.h"
#include "TextControlsSupport.h"

using textctl::Pixels;

namespace
{
const COLORREF kText = RGB(0x20, 0x20, 0xA0);
const COLORREF kBk = RGB(0xF5, 0xF2, 0xEE);
const COLORREF kDisabledBk = RGB(0xC8, 0xC8, 0xC8);

LOGFONTW BoldFont(int height)
{
    LOGFONTW f = {};
    // Callers pass a negative height, which asks for the height of the characters; a positive one
    // would mean the whole cell, leading included, and give smaller letters.
    f.lfHeight = height;
    f.lfWeight = FW_BOLD;
    lstrcpyW(f.lfFaceName, L"Tahoma");
    return f;
}

class ColorTextStatic : public textctl::TextControlTest
{
};
}  // namespace

TEST_F(ColorTextStatic, BackgroundAndTextFollowOpacityAndEnabledState)
{
    struct Case
    {
        const char* name;
        bool transparent;
        bool disabled;
        COLORREF background;  // CLR_INVALID: the page's own
    } cases[] = {
        {"opaque", false, false, kBk},
        {"opaque disabled", false, true, kDisabledBk},
        {"transparent", true, false, CLR_INVALID},
        {"transparent disabled", true, true, CLR_INVALID},
    };
    uitest::TestHost host{textctl::kPage};
    ASSERT_TRUE(host.Open(320, 120));
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CColorText_Static text;
        text.m_crText = kText;
        text.SetBkColor(kBk);
        LOGFONTW lf = BoldFont(-18);
        text.SetFontIndirect(&lf, FALSE);
        if (c.transparent)
            text.m_bOpaque = FALSE;
        // Colours, opacity and font were all set before this point, so the control has to keep
        // them until it has a window.
        ASSERT_TRUE(text.Create(L"Coloured text", WS_CHILD | WS_VISIBLE | SS_LEFT, CRect(20, 30, 300, 70), &host));
        text.EnableWindow(!c.disabled);
        textctl::PaintNow(host);
        Pixels pixels(host);
        COLORREF background = c.background == CLR_INVALID ? host.Background() : c.background;
        // 2 pixels inside the lower right corner of the control, far from the left-aligned text,
        // so only the fill is read.
        EXPECT_EQ(pixels.At(298, 68), background);
        CRect area(20, 30, 300, 70);
        // A disabled static greys its text whatever the colour asked for.
        if (!c.disabled)
        {
            EXPECT_GT(pixels.Count(area, kText), 20);
            // Between the letters the fill shows, never a box of another colour.
            RECT box = pixels.Bounds(area, kText);
            // At least a third of the text's bounding box must be fill: a box of 120 x 15 needs
            // more than 600 of its 1800 pixels.
            EXPECT_GT(pixels.Count(box, background), (box.right - box.left) * (box.bottom - box.top) / 3);
        }
        uitest::SavePng(host, std::wstring(c.transparent ? L"transparent" : L"opaque") +
                                  (c.disabled ? L"-disabled" : L""));
        text.DestroyWindow();
    }
    host.DestroyWindow();
}

class MyStaticExWindow : public textctl::TextControlTest
{
protected:
    void SetUp() override
    {
        TextControlTest::SetUp();
        // Tall enough that the pointer leaves the text without leaving the
        // page: Wine tracks no pointer outside its own windows.
        ASSERT_TRUE(host.Open(320, 200));
        LOGFONTW lf = BoldFont(-20);
        text.SetFontIndirect(&lf, FALSE);
        ASSERT_TRUE(text.Create(L"Turn protection off", WS_CHILD | WS_VISIBLE | SS_LEFT, CRect(20, 30, 300, 60),
                                &host, 1201));
        textctl::PaintNow(host);
    }
    void TearDown() override
    {
        text.DestroyWindow();
        host.DestroyWindow();
        TextControlTest::TearDown();
    }

    uitest::TestHost host{textctl::kPage};
    CMyStaticEx text;
};

TEST_F(MyStaticExWindow, RepaintsThePixelsItFoundUnderItself)
{
    // Create was not given SS_NOTIFY, so the control adds it. Without it a static is transparent
    // to the mouse and sends no STN_CLICKED.
    EXPECT_TRUE(text.GetStyle() & SS_NOTIFY);
    Pixels first(host);
    EXPECT_EQ(first.At(298, 58), host.Background());
    EXPECT_GT(first.Count(CRect(20, 30, 300, 60), text.m_crLink), 20);

    // The page repaints in another colour: the control keeps what it saw
    // under itself the first time.
    COLORREF original = host.Background();
    host.SetBackground(RGB(0x90, 0x10, 0x10));
    uitest::PumpFor(50);
    Pixels again(host);
    // This point is outside the control and proves that the page was repainted, so the old colour
    // in the next check really comes from the control's copy.
    EXPECT_EQ(again.At(10, 10), RGB(0x90, 0x10, 0x10));
    EXPECT_EQ(again.At(298, 58), original);
    EXPECT_GT(again.Count(CRect(20, 30, 300, 60), text.m_crLink), 20);
    uitest::SavePng(host, L"page-repainted");
}

TEST_F(MyStaticExWindow, HoverColourFollowsThePointerByPolling)
{
    CRect area(20, 30, 300, 60);
    ASSERT_TRUE(uitest::MoveMouseToClient(host, 5, 5));
    ASSERT_TRUE(uitest::MoveMouseToClient(text, 20, 12));
    ASSERT_TRUE(uitest::WaitUntil([&] { return text.IsHovering() == TRUE; }, 3000));
    uitest::PumpFor(50);
    Pixels hovered(host);
    EXPECT_GT(hovered.Count(area, text.m_crHover), 20);
    EXPECT_EQ(hovered.Count(area, text.m_crLink), 0);
    EXPECT_EQ(hovered.At(298, 58), host.Background());
    uitest::SavePng(host, L"hover");

    // y = 92 in the control is y = 122 on the page: below the text, which ends at 60, but inside
    // the page's 200.
    ASSERT_TRUE(uitest::MoveMouseToClient(text, 20, 12 + 80));
    DWORD left = GetTickCount();
    ASSERT_TRUE(uitest::WaitUntil([&] { return text.IsHovering() == FALSE; }, 3000));
    // Leaving must be noticed within a quarter of a second. The unsigned difference stays right
    // even if the tick count wraps in between.
    EXPECT_LE(GetTickCount() - left, 250u);
    uitest::PumpFor(50);
    Pixels normal(host);
    EXPECT_EQ(normal.Count(area, text.m_crHover), 0);
    EXPECT_GT(normal.Count(area, text.m_crLink), 20);
    uitest::SavePng(host, L"normal");
}

TEST_F(MyStaticExWindow, AClickOpensNothing)
{
    textctl::RecordingMachine machine;
    text.m_strLink = L"https://example.test/";
    // Built as a static would send it: id in the low word, notification code in the high word, the
    // control's handle in lParam.
    host.SendMessage(WM_COMMAND, MAKEWPARAM(1201, STN_CLICKED), (LPARAM)text.m_hWnd);
    EXPECT_TRUE(machine.Launches().empty());
    // The page did receive the click, so the empty launch list is not due to a lost message.
    EXPECT_EQ(host.commands.size(), 1u);
}
