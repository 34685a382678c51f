/*
 * Builds an edit and a radio button on a test host window, paints them and reads the pixels back
 * to check their colours. Each control gets its colours and font before PaintNow, since Pixels
 * takes its picture of the host at the moment it is made. The radio button is then handed a mouse
 * message directly to see what it does with its tooltip.
 */
#include "ui/AdvancedEdit.h"
#include "ui/MyRadioButton.h"

#include <gtest/gtest.h>

#include "TextControlsSupport.h"

using textctl::Pixels;

namespace
{
const COLORREF kText = RGB(0x20, 0x20, 0xA0);
const COLORREF kBk = RGB(0xF0, 0xF0, 0xD0);
const COLORREF kTextBox = RGB(0xFF, 0x40, 0x40);

class AdvancedEdit : public textctl::TextControlTest
{
};
class MyRadioButton : public textctl::TextControlTest
{
};
}  // namespace

TEST_F(AdvancedEdit, TextColourAndBackgroundWithOrWithoutATextBox)
{
    struct Case
    {
        const char* name;
        COLORREF textBk;
        bool box;
    } cases[] = {
        {"transparent text background", CAdvancedEdit::TransparentTextBk, false},
        {"opaque text background", kTextBox, true},
    };
    uitest::TestHost host{textctl::kPage};
    ASSERT_TRUE(host.Open(320, 120));
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CAdvancedEdit edit;
        ASSERT_TRUE(edit.Create(WS_CHILD | WS_VISIBLE | ES_LEFT | ES_AUTOHSCROLL, CRect(20, 30, 300, 70), &host, 1301));
        edit.SetFontPoint(140, L"Tahoma");
        edit.SetWindowText(L"C:\\Backup");
        edit.m_crTextBk = c.textBk;
        EXPECT_TRUE(edit.SetTextColor(kText));
        EXPECT_TRUE(edit.SetBkColor(kBk));
        textctl::PaintNow(host);
        Pixels pixels(host);
        CRect area(20, 30, 300, 70);
        // Four pixels in from the right and bottom edges, well past the short left-aligned text,
        // so this reads the control's own background and not the text box.
        EXPECT_EQ(pixels.At(296, 66), kBk);
        EXPECT_GT(pixels.Count(area, kText), 10);
        if (c.box)
            EXPECT_GT(pixels.Count(area, kTextBox), 50);
        else
            EXPECT_EQ(pixels.Count(area, kTextBox), 0);
        uitest::SavePng(host, c.box ? L"text-box" : L"no-text-box");
        edit.DestroyWindow();
    }
    host.DestroyWindow();
}

TEST_F(MyRadioButton, DrawsItsTextColourOnItsBackground)
{
    uitest::TestHost host{textctl::kPage};
    ASSERT_TRUE(host.Open(320, 120));
    CMyRadioButton radio;
    radio.m_crText = kText;
    radio.m_crBk = RGB(0xFF, 0xFF, 0xFF);
    ASSERT_TRUE(radio.Create(L"Keep my files", WS_CHILD | WS_VISIBLE | BS_AUTORADIOBUTTON, CRect(20, 30, 300, 60),
                             &host, 1401));
    radio.SetFontHeight(-18, L"Tahoma", TRUE, FALSE);
    ASSERT_NE(radio.GetOwnFont(), nullptr);
    // Equal handles mean the setter also passed the font on to the window, not just kept it.
    EXPECT_EQ(radio.GetFont(), (HFONT)*radio.GetOwnFont());
    textctl::PaintNow(host);
    Pixels pixels(host);
    CRect area(20, 30, 300, 60);
    EXPECT_EQ(pixels.At(296, 57), RGB(0xFF, 0xFF, 0xFF));
    EXPECT_GT(pixels.Count(area, kText), 20);
    uitest::SavePng(host);

    // The tooltip comes with the first message through the loop, switched off.
    MSG msg = {radio.m_hWnd, WM_MOUSEMOVE, 0, MAKELPARAM(5, 5)};
    radio.PreTranslateMessage(&msg);
    EXPECT_NE(radio.m_ToolTip.m_hWnd, (HWND)NULL);
    // The call returns the width that was set before it, so 400 is the control's own setting and
    // 100 a throwaway argument.
    EXPECT_EQ(radio.m_ToolTip.SetMaxTipWidth(100), 400);
    radio.DestroyWindow();
    host.DestroyWindow();
}
