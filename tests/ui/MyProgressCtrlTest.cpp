/*
 * Paints CMyProgressCtrl bars on a host window and checks them in two ways: by the percent and
 * rectangles the control passes to its text drawing, and by the colours of single pixels. Each
 * test gets a fresh host, puts a bar on it and drives it through a helper that sets a position and
 * repaints at once, so the checks read the paint of the position just set. Further tests vary the
 * parent's font to see when the percent text appears, and read the tooltip back from its own
 * control.
 */
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <stdlib.h>

#include "UiTestSupport.h"
#include "tests/ui/MsgBoxProgressSupport.h"
#include "ui/MyProgressCtrl.h"

using boxtest::Near;
using boxtest::PixelAt;

namespace
{

// Keeps what the bar handed to its text drawing, the figures of its last paint.
class RecordingProgress : public CMyProgressCtrl
{
public:
    // Copies the figures first and then lets the base draw, so a recorded bar still paints like an
    // ordinary one.
    void DrawValueText(Gdiplus::Graphics* pGraphics, int nPercent, const Gdiplus::RectF& rcText,
                       const Gdiplus::RectF& rcFill, const Gdiplus::RectF& rcTrack, BOOL bHorizontal) override
    {
        ++paints;
        percent = nPercent;
        fill = rcFill;
        track = rcTrack;
        horizontal = bHorizontal;
        CMyProgressCtrl::DrawValueText(pGraphics, nPercent, rcText, rcFill, rcTrack, bHorizontal);
    }
    int paints = 0;
    // No clamped position gives -1, so a bar that never painted cannot pass the case for 0.
    int percent = -1;
    Gdiplus::RectF fill, track;
    BOOL horizontal = FALSE;
};

const COLORREF kBar = RGB(0, 0, 255);
const COLORREF kTrack = RGB(0xAD, 0xD8, 0xE6);
// Each channel of kTrack times 0.7, the fraction dropped: 173 gives 121, 216 gives 151, 230 gives
// 161.
const COLORREF kDarkTrack = RGB(121, 151, 161);  // 70 % of the track colour

class ProgressTest : public uitest::UiTest
{
protected:
    // A failed ASSERT here makes gtest skip the test body, so no test runs without an open host.
    void SetUp() override
    {
        UiTest::SetUp();
        ASSERT_TRUE(m_host.Open(300, 200));
    }
    void TearDown() override
    {
        m_host.DestroyWindow();
        UiTest::TearDown();
    }

    // A bar at (10, 10) of the given client size.
    void Make(CMyProgressCtrl& bar, int width, int height, DWORD style = 0)
    {
        ASSERT_TRUE(bar.Create(WS_CHILD | WS_VISIBLE | style, CRect(10, 10, 10 + width, 10 + height), &m_host, 100));
    }
    // RedrawWindow with its default flags invalidates and updates before it returns, so there is a
    // new paint even when the clamped position stays the same, as from 100 to 150.
    static void ShowAt(CMyProgressCtrl& bar, int pos)
    {
        bar.SetPos(pos);
        bar.RedrawWindow();
    }

    uitest::TestHost m_host;
};

TEST_F(ProgressTest, PercentAndFilledPartFollowThePosition)
{
    struct Case
    {
        int pos;
        int percent;
    } cases[] = {{0, 0}, {1, 1}, {37, 37}, {100, 100}, {150, 100}, {-10, 0}};

    // A length of 211 less 1 and 10 leaves a track of 200, two pixels a percent: 37 fills 74. The
    // upright bar is 111 long, which leaves 100, one pixel a percent. It starts at x 240, clear of
    // the first bar's end at 221.
    RecordingProgress across;
    Make(across, 211, 24);
    RecordingProgress upright;
    ASSERT_TRUE(upright.Create(WS_CHILD | WS_VISIBLE | PBS_VERTICAL, CRect(240, 10, 264, 121), &m_host, 101));
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "position " << c.pos);
        ShowAt(across, c.pos);
        ShowAt(upright, c.pos);
        EXPECT_EQ(c.percent, across.GetPos()) << "stored clamped to 0..100";
        EXPECT_EQ(c.percent, (int)across.SendMessage(PBM_GETPOS)) << "and given to the control";

        EXPECT_EQ(c.percent, across.percent);
        EXPECT_TRUE(across.horizontal);
        // Track: the client less one pixel, and 10 pixels of length for the caps.
        EXPECT_FLOAT_EQ(200, across.track.Width);
        EXPECT_FLOAT_EQ(23, across.track.Height);
        EXPECT_FLOAT_EQ(0, across.fill.X);
        EXPECT_FLOAT_EQ(200.0f / 100 * c.percent, across.fill.Width);

        EXPECT_EQ(c.percent, upright.percent);
        EXPECT_FALSE(upright.horizontal);
        // The upright track runs from y 10 to 110. At 37 the fill is 37 high and starts at y 73,
        // so its lower edge stays at 110 whatever the percent.
        EXPECT_FLOAT_EQ(10, upright.track.Y);
        EXPECT_FLOAT_EQ(100, upright.track.Height);
        EXPECT_FLOAT_EQ((float)c.percent, upright.fill.Height);
        EXPECT_FLOAT_EQ(110.0f - c.percent, upright.fill.Y) << "filled from the bottom";
    }
}

TEST_F(ProgressTest, EmptyBarShowsTheDarkerLeftCapAndNoFill)
{
    CMyProgressCtrl bar;
    Make(bar, 211, 24);
    ShowAt(bar, 0);
    uitest::SavePng(bar);
    EXPECT_TRUE(Near(kDarkTrack, PixelAt(bar, 5, 12))) << std::hex << PixelAt(bar, 5, 12);
    EXPECT_TRUE(Near(kTrack, PixelAt(bar, 100, 12)));
    EXPECT_TRUE(Near(kTrack, PixelAt(bar, 195, 12)));
    for (int x = 0; x < 211; ++x)
        ASSERT_FALSE(Near(kBar, PixelAt(bar, x, 12), 60)) << "no fill at x " << x;
}

TEST_F(ProgressTest, FullBarCoversTheTrack)
{
    CMyProgressCtrl bar;
    Make(bar, 211, 24);
    ShowAt(bar, 100);
    uitest::SavePng(bar);
    // The track is 200 long, so x 203 probes the cap beyond the fill's rectangle.
    for (int x : {5, 20, 105, 190, 203})
        EXPECT_TRUE(Near(kBar, PixelAt(bar, x, 12))) << "x " << x << ": " << std::hex << PixelAt(bar, x, 12);
}

TEST_F(ProgressTest, PartlyFilledBarEndsWhereThePercentSays)
{
    CMyProgressCtrl bar;
    Make(bar, 211, 24);
    ShowAt(bar, 50);  // 100 of the track's 200 pixels, the cap after them
    EXPECT_TRUE(Near(kBar, PixelAt(bar, 100, 12)));
    EXPECT_TRUE(Near(kTrack, PixelAt(bar, 120, 12)));
    EXPECT_TRUE(Near(kBar, PixelAt(bar, 5, 12))) << "no darker cap once something is filled";
}

TEST_F(ProgressTest, VerticalBarFillsFromTheBottom)
{
    CMyProgressCtrl bar;
    Make(bar, 24, 111, PBS_VERTICAL);
    ShowAt(bar, 0);
    EXPECT_TRUE(Near(kDarkTrack, PixelAt(bar, 12, 105))) << "the bottom cap is the darker one";
    EXPECT_TRUE(Near(kTrack, PixelAt(bar, 12, 60)));
    // Half of the 100 pixel track covers y 60 to 110: the probes at 100 and 70 lie in it, the one
    // at 30 above it.
    ShowAt(bar, 50);
    uitest::SavePng(bar, L"50");
    EXPECT_TRUE(Near(kBar, PixelAt(bar, 12, 100)));
    EXPECT_TRUE(Near(kBar, PixelAt(bar, 12, 70)));
    EXPECT_TRUE(Near(kTrack, PixelAt(bar, 12, 30)));
}

// A parent that answers WM_GETFONT with the font it is given.
class FontParent : public CWnd
{
public:
    // Answered ahead of MFC's own handling, so the test chooses the reply; NULL is what a window
    // using the system font returns.
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_GETFONT)
            return (LRESULT)font;
        return CWnd::WindowProc(message, wParam, lParam);
    }
    HFONT font = NULL;
};

TEST_F(ProgressTest, PercentTextOnlyWithTheParentsFont)
{
    // Tahoma is not installed here: the text takes the face GDI substitutes.
    HFONT hFont = CreateFontW(-13, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, L"Tahoma");
    for (bool withFont : {false, true})
    {
        SCOPED_TRACE(withFont ? "parent with a font" : "parent without a font");
        FontParent parent;
        parent.font = withFont ? hFont : NULL;
        ASSERT_TRUE(parent.CreateEx(0, NULL, L"", WS_CHILD | WS_VISIBLE, 0, 0, 300, 200, m_host.m_hWnd, (HMENU)50));
        CMyProgressCtrl bar;
        ASSERT_TRUE(bar.Create(WS_CHILD | WS_VISIBLE, CRect(10, 10, 221, 34), &parent, 100));
        ShowAt(bar, 10);
        // At 10 percent the fill covers 20 of 200 pixels, so this area is plain track. The track's
        // red is 173 and the bar's blue 255, so neither counts as dark. The count varies with the
        // substituted face, hence a lower bound instead of an exact number.
        int dark = 0;
        for (int x = 80; x < 130; ++x)
            for (int y = 4; y < 20; ++y)
                if (GetRValue(PixelAt(bar, x, y)) < 90 && GetBValue(PixelAt(bar, x, y)) < 90)
                    ++dark;
        uitest::SavePng(bar, withFont ? L"text" : L"no-text");
        if (withFont)
            EXPECT_GT(dark, 10) << "the text colour in the middle";
        else
            EXPECT_EQ(0, dark);
        bar.DestroyWindow();
        parent.DestroyWindow();
    }
    DeleteObject(hFont);
}

TEST_F(ProgressTest, ToolTipMadeOnceWithOneTool)
{
    CMyProgressCtrl bar;
    Make(bar, 211, 24);
    bar.SetToolTipText(NULL);
    EXPECT_EQ(NULL, bar.m_toolTip.m_hWnd) << "a null text is ignored";
    bar.SetToolTipText(L"正在检测");
    bar.SetToolTipText(L"检测完成");
    ASSERT_NE((HWND)NULL, bar.m_toolTip.m_hWnd);
    EXPECT_EQ(1, bar.m_toolTip.GetToolCount());
    EXPECT_EQ(400, (int)bar.m_toolTip.SendMessage(TTM_GETMAXTIPWIDTH));
    wchar_t text[64] = {};
    // The tool is found by window and id together. The text is copied to the buffer behind
    // lpszText, and the 64 in wParam is that buffer's size in characters.
    TOOLINFOW info = {sizeof(info)};
    info.hwnd = bar.m_hWnd;
    info.uId = 1;
    info.lpszText = text;
    bar.m_toolTip.SendMessage(TTM_GETTEXTW, 64, (LPARAM)&info);
    EXPECT_STREQ(L"检测完成", text);
}

}  // namespace
