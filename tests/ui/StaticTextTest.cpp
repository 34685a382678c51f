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
    f.lfHeight = height;
    f.lfWeight = FW_BOLD;
    lstrcpyW(f.lfFaceName, L"Tahoma");
    return f;
}
}  // namespace

TEST(ColorTextStatic, BackgroundAndTextFollowOpacityAndEnabledState)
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
    DrainQueue();
    textctl::HostWindow host;
    ASSERT_TRUE(host.CreateAt(100, 100, 320, 120));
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
        ASSERT_TRUE(text.Create(L"Coloured text", WS_CHILD | WS_VISIBLE | SS_LEFT, CRect(20, 30, 300, 70), &host));
        text.EnableWindow(!c.disabled);
        textctl::PaintNow(host);
        Pixels pixels(host);
        COLORREF background = c.background == CLR_INVALID ? host.m_crBack : c.background;
        EXPECT_EQ(pixels.At(298, 68), background);
        CRect area(20, 30, 300, 70);
        // A disabled static greys its text whatever the colour asked for.
        if (!c.disabled)
        {
            EXPECT_GT(pixels.Count(area, kText), 20);
            // Between the letters the fill shows, never a box of another colour.
            RECT box = pixels.Bounds(area, kText);
            EXPECT_GT(pixels.Count(box, background), (box.right - box.left) * (box.bottom - box.top) / 3);
        }
        pixels.SavePng(std::wstring(L"color-static-") + (c.transparent ? L"transparent" : L"opaque") +
                       (c.disabled ? L"-disabled" : L""));
        text.DestroyWindow();
    }
    host.DestroyWindow();
}

class MyStaticExWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        DrainQueue();
        // Tall enough that the pointer leaves the text without leaving the
        // page: Wine tracks no pointer outside its own windows.
        ASSERT_TRUE(host.CreateAt(100, 100, 320, 200));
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
        DrainQueue();
    }

    textctl::HostWindow host;
    CMyStaticEx text;
};

TEST_F(MyStaticExWindow, RepaintsThePixelsItFoundUnderItself)
{
    EXPECT_TRUE(text.GetStyle() & SS_NOTIFY);
    Pixels first(host);
    EXPECT_EQ(first.At(298, 58), host.m_crBack);
    EXPECT_GT(first.Count(CRect(20, 30, 300, 60), text.m_crLink), 20);

    // The page changes under it without repainting: the control keeps what it saw.
    COLORREF original = host.m_crBack;
    host.m_crBack = RGB(0x90, 0x10, 0x10);
    text.RedrawWindow(NULL, NULL, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
    textctl::PumpFor(50);
    Pixels again(host);
    EXPECT_EQ(again.At(298, 58), original);
    EXPECT_EQ(again.At(10, 10), original);
}

TEST_F(MyStaticExWindow, HoverColourFollowsThePointerByPolling)
{
    CRect area(20, 30, 300, 60);
    ASSERT_TRUE(textctl::MovePointerTo(5, 5));
    POINT over = textctl::ScreenPointOf(text, 20, 12);
    ASSERT_TRUE(textctl::MovePointerTo(over.x, over.y));
    ASSERT_TRUE(PumpUntil([&] { return text.IsHovering() == TRUE; }, 3000));
    textctl::PumpFor(50);
    Pixels hovered(host);
    EXPECT_GT(hovered.Count(area, text.m_crHover), 20);
    EXPECT_EQ(hovered.Count(area, text.m_crLink), 0);
    EXPECT_EQ(hovered.At(298, 58), host.m_crBack);
    hovered.SavePng(L"static-ex-hover");

    ASSERT_TRUE(textctl::MovePointerTo(over.x, over.y + 80));
    DWORD left = GetTickCount();
    ASSERT_TRUE(PumpUntil([&] { return text.IsHovering() == FALSE; }, 3000));
    EXPECT_LE(GetTickCount() - left, 250u);
    textctl::PumpFor(50);
    Pixels normal(host);
    EXPECT_EQ(normal.Count(area, text.m_crHover), 0);
    EXPECT_GT(normal.Count(area, text.m_crLink), 20);
    normal.SavePng(L"static-ex-normal");
}

TEST_F(MyStaticExWindow, AClickOpensNothing)
{
    textctl::RecordingMachine machine;
    text.SetLink(L"tip", L"https://example.test/");
    host.SendMessage(WM_COMMAND, MAKEWPARAM(1201, STN_CLICKED), (LPARAM)text.m_hWnd);
    EXPECT_TRUE(machine.Launches().empty());
    EXPECT_EQ(host.commands.size(), 1u);
}
