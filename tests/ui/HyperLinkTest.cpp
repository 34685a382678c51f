/*
 * Checks a CHyperLink on a host page through what a user meets: its pixels, the hover colour and
 * cursor, clicks and the tooltip. SetUp gives the link its tip, address and font, creates the
 * window and paints it once, so each test starts from a drawn link. Pixel tests take a snapshot,
 * change something, let the messages run and take another. Click tests first put a
 * RecordingMachine in place of the platform, so that launches end up in its log and not in a
 * browser.
 */
#include "ui/HyperLink.h"

#include <gtest/gtest.h>

#include "LinkLaunchSupport.h"
#include "TextControlsSupport.h"

using textctl::Pixels;

namespace
{
const COLORREF kLink = RGB(0x00, 0x00, 0xEE);
const COLORREF kHover = RGB(0xFF, 0x00, 0x00);
const UINT kLinkId = 10113;

class HyperLinkWindow : public textctl::TextControlTest
{
protected:
    void SetUp() override
    {
        TextControlTest::SetUp();
        ASSERT_TRUE(host.Open(320, 120));
        // The first argument is the tooltip's text; the text drawn on the page is the one passed
        // to Create below.
        link.SetLink(L"Open the page", L"https://example.test/page", 1);
        link.SetFontIndirect(&BoldFont());
        link.m_bOpaque = FALSE;
        ASSERT_TRUE(link.Create(L"A rather long link text", WS_CHILD | WS_VISIBLE | SS_LEFT, CRect(20, 30, 300, 60),
                                &host, kLinkId));
        textctl::PaintNow(host);
    }
    void TearDown() override
    {
        link.DestroyWindow();
        host.DestroyWindow();
        TextControlTest::TearDown();
    }
    static const LOGFONTW& BoldFont()
    {
        // Static, so the reference stays good for the whole run and the structure is filled just
        // once, on the first call.
        static LOGFONTW lf = [] {
            LOGFONTW f = {};
            f.lfHeight = -20;
            f.lfWeight = FW_BOLD;
            lstrcpyW(f.lfFaceName, L"Tahoma");
            return f;
        }();
        return lf;
    }

    uitest::TestHost host{textctl::kPage};
    CHyperLink link;
};
}  // namespace

TEST_F(HyperLinkWindow, TransparentLinkGivenAShorterTextLeavesNoOldPixels)
{
    CRect area(20, 30, 300, 60);
    Pixels before(host);
    RECT oldText = before.Bounds(area, kLink);
    // The old text has to be wide enough for the shorter one to end at least 80 pixels further
    // left, as checked below.
    ASSERT_GT(oldText.right - oldText.left, 150);
    uitest::SavePng(host, L"long-text");

    link.SetWindowText(L"Short");
    // Only what the change itself invalidated is painted again.
    uitest::PumpFor(100);
    Pixels after(host);
    uitest::SavePng(host, L"short-text");
    RECT newText = after.Bounds(area, kLink);
    // Without this, a link that drew nothing at all could pass the two checks that follow.
    ASSERT_FALSE(IsRectEmpty(&newText));
    EXPECT_LT(newText.right, oldText.right - 80);
    // Right of the new text, where the old one was, only the page shows.
    RECT rest = {newText.right + 2, area.top, area.right, area.bottom};
    EXPECT_EQ(after.CountOther(rest, host.Background()), 0);
}

TEST_F(HyperLinkWindow, ColoursFollowHoverAndTheOpaqueBackground)
{
    CRect area(20, 30, 300, 60);
    Pixels normal(host);
    EXPECT_GT(normal.Count(area, kLink), 20);
    EXPECT_EQ(normal.Count(area, kHover), 0);
    // The link covers x 20 to 299 and y 30 to 59, so this point lies just inside its lower right
    // corner, clear of the text, and shows the background alone.
    EXPECT_EQ(normal.At(298, 58), host.Background());
    uitest::SavePng(host, L"normal");

    // Starting from the page makes the next move a real entry into the link, wherever the pointer
    // was left before.
    ASSERT_TRUE(uitest::MoveMouseToClient(host, 5, 5));
    ASSERT_TRUE(uitest::MoveMouseToClient(link, 20, 12));
    ASSERT_TRUE(uitest::WaitUntil([&] { return link.IsHovering() == TRUE; }, 3000));
    uitest::PumpFor(100);
    Pixels hovered(host);
    EXPECT_GT(hovered.Count(area, kHover), 20);
    EXPECT_EQ(hovered.Count(area, kLink), 0);
    EXPECT_EQ(GetCursor(), LoadCursorW(NULL, IDC_HAND));
    uitest::SavePng(host, L"hover");

    ASSERT_TRUE(uitest::MoveMouseToClient(host, 5, 5));
    ASSERT_TRUE(uitest::WaitUntil([&] { return link.IsHovering() == FALSE; }, 3000));
    uitest::PumpFor(100);
    EXPECT_EQ(Pixels(host).Count(area, kHover), 0);

    const COLORREF kBk = RGB(0xF0, 0xE0, 0x90);
    // No repaint is asked for here: the colour has to reach the screen through the messages pumped
    // below, and setting it must also turn m_bOpaque on.
    link.SetBkColor(kBk);
    EXPECT_TRUE(link.m_bOpaque);
    uitest::PumpFor(100);
    EXPECT_EQ(Pixels(host).At(298, 58), kBk);
    link.EnableWindow(FALSE);
    textctl::PaintNow(host);
    Pixels disabled(host);
    // The same point as before: the disabled grey takes the place of the colour set with
    // SetBkColor.
    EXPECT_EQ(disabled.At(298, 58), RGB(0xC8, 0xC8, 0xC8));
    uitest::SavePng(host, L"disabled");
}

TEST_F(HyperLinkWindow, ARealClickOpensTheLinkAndNeverReachesThePage)
{
    // SetUp creates the link without this style, so the control must add it itself. A static
    // control without SS_NOTIFY tells its parent nothing about clicks.
    EXPECT_TRUE(link.GetStyle() & SS_NOTIFY);
    textctl::RecordingMachine machine;
    ASSERT_TRUE(uitest::MoveMouseToClient(link, 20, 12));
    ASSERT_TRUE(uitest::Click());
    ASSERT_TRUE(uitest::WaitUntil([&] { return !machine.Launches().empty(); }, 3000));
    std::vector<textctl::Launch> launches = machine.Launches();
    ASSERT_EQ(launches.size(), 1u);
    EXPECT_EQ(launches[0].details["file"].asString(), "https://example.test/page");
    EXPECT_FALSE(link.IsHovering());
    // The page has a button of the same id whose handler must not run.
    EXPECT_TRUE(host.commands.empty());
    // Takes the pointer off the link before TearDown destroys it.
    ASSERT_TRUE(uitest::MoveMouseToClient(host, 5, 5));
}

TEST_F(HyperLinkWindow, AnEmptyLinkOpensNothingWhenClicked)
{
    textctl::RecordingMachine machine;
    link.SetLink(L"", L"", 1);
    // This is the notice a static control sends its parent on a click. SendMessage returns only
    // once it has been handled, so the results can be checked at once.
    host.SendMessage(WM_COMMAND, MAKEWPARAM(kLinkId, STN_CLICKED), (LPARAM)link.m_hWnd);
    EXPECT_TRUE(machine.Launches().empty());
    EXPECT_TRUE(host.commands.empty());
}

TEST_F(HyperLinkWindow, TheTooltipCarriesTheTipTextAndFollowsSetLink)
{
    ASSERT_NE(link.m_ToolTip.m_hWnd, (HWND)NULL);
    EXPECT_EQ(link.m_ToolTip.GetToolCount(), 1);
    auto toolText = [&] {
        wchar_t text[128] = {};
        TOOLINFOW ti = {};
        ti.cbSize = sizeof(ti);
        // The window and the id together name the tool; with a pair that doesn't match, the buffer
        // would stay empty.
        ti.hwnd = link;
        ti.uId = CHyperLink::ToolId;
        ti.lpszText = text;
        link.m_ToolTip.SendMessage(TTM_GETTEXTW, 128, (LPARAM)&ti);
        return std::wstring(text);
    };
    EXPECT_EQ(toolText(), L"Open the page");
    // Called now with the window already there, so the tip must change in the existing tool and
    // not only in the stored text.
    link.SetLink(L"Another tip", L"https://example.test/other", 1);
    EXPECT_EQ(toolText(), L"Another tip");
}
