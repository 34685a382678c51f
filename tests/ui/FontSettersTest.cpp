/*
 * Runs the font setters of seven text controls and compares the LOGFONT each control ends up with
 * against the expected height, weight and face. Typed tests repeat one body per control type; the
 * fixture opens a host and creates the control before each run. Text controls and buttons form
 * separate suites because their setters take different arguments. A last test looks at which link
 * setters ask for a repaint.
 */
#include "ui/AdvancedEdit.h"
#include "ui/ColorButton.h"
#include "ui/ColorText_Static.h"
#include "ui/FakeCombo.h"
#include "ui/HyperLink.h"
#include "ui/MyRadioButton.h"
#include "ui/MyStaticEx.h"

#include <gtest/gtest.h>

#include <functional>
#include <type_traits>

#include "TextControlsSupport.h"

namespace
{
int ScreenDpiY()
{
    HDC hDC = GetDC(NULL);
    int dpi = GetDeviceCaps(hDC, LOGPIXELSY);
    ReleaseDC(NULL, hDC);
    return dpi;
}

// Tenths of a point as the character height in pixels (negative).
int PixelsOfTenths(int tenths)
{
    // 720 is 72 points to the inch times ten. At 96 dpi, 120 tenths give 96 * 120 / 720 = 16, so
    // -16; MulDiv rounds to the nearest pixel.
    return -MulDiv(ScreenDpiY(), tenths, 720);
}

// The height is passed on untouched, so the same helper serves for pixels (-15) and for tenths of
// a point (90), depending on the setter it goes to.
LOGFONTW Face(int height, int weight = 0)
{
    LOGFONTW lf = {};
    lf.lfHeight = height;
    lf.lfWeight = weight;
    lstrcpyW(lf.lfFaceName, L"Tahoma");
    return lf;
}

// The control's own font as a LOGFONT; lfFaceName "<none>" without one.
template <class T>
LOGFONTW OwnFont(const T& control)
{
    LOGFONTW lf = {};
    // GetLogFont overwrites this marker, so a missing font fails the face comparison instead of
    // reading as an empty name.
    lstrcpyW(lf.lfFaceName, L"<none>");
    if (control.GetOwnFont() != nullptr)
        control.GetOwnFont()->GetLogFont(&lf);
    return lf;
}

BOOL CreateOn(CWnd& host, CStatic& control)
{
    return control.Create(L"Text", WS_CHILD | WS_VISIBLE | SS_LEFT, CRect(10, 10, 200, 40), &host);
}
BOOL CreateOn(CWnd& host, CEdit& control)
{
    return control.Create(WS_CHILD | WS_VISIBLE | ES_LEFT, CRect(10, 10, 200, 40), &host, 1501);
}
BOOL CreateOn(CWnd& host, CButton& control)
{
    return control.Create(L"Text", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, CRect(10, 10, 200, 40), &host, 1502);
}

// The edit and the radio button hand their font to the window itself.
HFONT WindowFontOf(CWnd& control)
{
    return control.GetFont();
}

template <class T>
class TextFontSetters : public textctl::TextControlTest
{
protected:
    void SetUp() override
    {
        TextControlTest::SetUp();
        ASSERT_TRUE(host.Open(240, 60));
        ASSERT_TRUE(CreateOn(host, control));
    }
    // Undoes SetUp backwards: the child control goes before its host, and the base comes last.
    void TearDown() override
    {
        control.DestroyWindow();
        host.DestroyWindow();
        TextControlTest::TearDown();
    }

    // The edit shows its own font; the statics select theirs at each paint.
    void ExpectWindowFont()
    {
        // This is an ordinary if, so the body is compiled for every T and may use just what all
        // the controls share.
        if (std::is_same<T, CAdvancedEdit>::value)
        {
            EXPECT_EQ(WindowFontOf(control), control.GetOwnFont() != nullptr ? (HFONT)*control.GetOwnFont() : NULL);
        }
    }

    uitest::TestHost host{textctl::kPage};
    T control;
};

// Inherits the host and control handling unchanged; a second template is needed to bind the tests
// to another type list.
template <class T>
class ButtonFontSetters : public TextFontSetters<T>
{
};

using TextControls = ::testing::Types<CColorText_Static, CHyperLink, CMyStaticEx, CAdvancedEdit>;
TYPED_TEST_SUITE(TextFontSetters, TextControls);
using ButtonControls = ::testing::Types<CColorButton, CFakeCombo, CMyRadioButton>;
TYPED_TEST_SUITE(ButtonFontSetters, ButtonControls);

class HyperLinkFont : public textctl::TextControlTest
{
};
}  // namespace

TYPED_TEST(TextFontSetters, EachSetterMakesTheFontItsWay)
{
    // The fixture is a template base, so its members are found only through this->.
    this->control.SetFontPoint(120, L"Tahoma");
    LOGFONTW lf = OwnFont(this->control);
    EXPECT_EQ(lf.lfHeight, PixelsOfTenths(120));
    EXPECT_STREQ(lf.lfFaceName, L"Tahoma");
    this->ExpectWindowFont();

    LOGFONTW points = Face(90);
    // Here the 90 in lfHeight is read as tenths of a point: 9 points, or -12 at 96 dpi.
    this->control.SetFontPointIndirect(&points);
    EXPECT_EQ(OwnFont(this->control).lfHeight, PixelsOfTenths(90));

    LOGFONTW pixels = Face(-15, FW_BOLD);
    this->control.SetFontIndirect(&pixels);
    lf = OwnFont(this->control);
    EXPECT_EQ(lf.lfHeight, -15);
    EXPECT_EQ(lf.lfWeight, FW_BOLD);
    this->ExpectWindowFont();

    // A copy comes out the size of its source, not a tenth of it.
    CFont source;
    LOGFONTW sourceFace = Face(-20, FW_BOLD);
    ASSERT_TRUE(source.CreateFontIndirect(&sourceFace));
    this->control.SetFontCopy(&source);
    lf = OwnFont(this->control);
    // One pixel of slack allows for rounding between pixels and points.
    EXPECT_NEAR(lf.lfHeight, -20, 1);
    EXPECT_EQ(lf.lfWeight, FW_BOLD);
    EXPECT_STREQ(lf.lfFaceName, L"Tahoma");
    this->ExpectWindowFont();
}

TYPED_TEST(TextFontSetters, AFontThatCannotBeMadeLeavesNoOwnFont)
{
    CFont empty;  // no font behind it
    struct Case
    {
        const char* name;
        std::function<void(TypeParam&)> set;
    } cases[] = {
        {"no LOGFONT", [](TypeParam& c) { c.SetFontIndirect(nullptr); }},
        {"no LOGFONT in points", [](TypeParam& c) { c.SetFontPointIndirect(nullptr); }},
        {"copy of no font", [](TypeParam& c) { c.SetFontCopy(nullptr); }},
        {"copy of an empty font object", [&](TypeParam& c) { c.SetFontCopy(&empty); }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Each case starts with a working font, so the null afterwards shows that the failed
        // setter dropped the old one.
        this->control.SetFontPoint(110, L"Tahoma");
        ASSERT_NE(this->control.GetOwnFont(), nullptr);
        c.set(this->control);
        EXPECT_EQ(this->control.GetOwnFont(), nullptr);
        // For the edit this also requires the window to report no font, not the handle of the
        // dropped one.
        this->ExpectWindowFont();
        // It still paints, with the parent's or the system font.
        textctl::PaintNow(this->host);
    }
}

TYPED_TEST(ButtonFontSetters, PointsAndHeightsWithBoldAndItalic)
{
    struct Case
    {
        const char* name;
        bool byPoints;
        // Whole points or a LOGFONT height, as byPoints says: 9 points must match 90 tenths, while
        // -13 goes through as it is.
        int size;
        BOOL bold;
        BOOL italic;
        LONG height;
        // Without bold the weight is expected to be 0, not FW_NORMAL.
        LONG weight;
    } cases[] = {
        {"points", true, 9, FALSE, FALSE, PixelsOfTenths(90), 0},
        {"points, bold italic", true, 12, TRUE, TRUE, PixelsOfTenths(120), FW_BOLD},
        {"height", false, -13, FALSE, FALSE, -13, 0},
        {"height, bold", false, -13, TRUE, FALSE, -13, FW_BOLD},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        if (c.byPoints)
            this->control.SetFontPoint(c.size, L"Tahoma", c.bold, c.italic);
        else
            this->control.SetFontHeight(c.size, L"Tahoma", c.bold, c.italic);
        LOGFONTW lf = OwnFont(this->control);
        EXPECT_EQ(lf.lfHeight, c.height);
        EXPECT_EQ(lf.lfWeight, c.weight);
        EXPECT_EQ(lf.lfItalic != 0, c.italic != FALSE);
        EXPECT_STREQ(lf.lfFaceName, L"Tahoma");
        if (std::is_same<TypeParam, CMyRadioButton>::value)
        {
            EXPECT_EQ(WindowFontOf(this->control), (HFONT)*this->control.GetOwnFont());
        }
        textctl::PaintNow(this->host);
    }
}

TEST_F(HyperLinkFont, OnlyThePointIndirectSetterLeavesTheLinkUnpainted)
{
    uitest::TestHost host{textctl::kPage};
    ASSERT_TRUE(host.Open(240, 60));
    CHyperLink link;
    ASSERT_TRUE(CreateOn(host, link));
    // Clears the pending update region, so whatever is found below comes from the setters.
    textctl::PaintNow(host);
    LOGFONTW lf = Face(100);
    link.SetFontPointIndirect(&lf, TRUE);
    // Must come before the next setter: no messages are handled in between, so a region once
    // invalidated would still be there. The FALSE keeps the query from erasing the background.
    EXPECT_FALSE(GetUpdateRect(link, NULL, FALSE));
    link.SetFontIndirect(&lf, TRUE);
    EXPECT_TRUE(GetUpdateRect(link, NULL, FALSE));
    link.DestroyWindow();
    host.DestroyWindow();
}
