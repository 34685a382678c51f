/*
 * Checks, by reading pixels off a host window, what a picture control draws from image bytes held
 * in memory. Each test begins with a host opened by SetUp, and SetPicture carries a picture from
 * the skin pack to the control. Drawing comes later than setting, so the tests wait for a colour
 * to appear at a point of the host instead of reading it at once. The cases cover replacing a
 * picture, bytes that do not decode, and bytes given before there is a window.
 */
#include "ui/PicStaticCtrl.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include "UiTestSupport.h"
#include "core/SkinPack.h"

namespace {

using namespace uitest;

class PicStaticCtrlTest : public UiTest
{
protected:
    void SetUp() override
    {
        UiTest::SetUp();
        ASSERT_TRUE(m_host.Open(200, 120));
    }
    void TearDown() override
    {
        m_host.DestroyWindow();
        UiTest::TearDown();
    }

    // The bytes of a picture of the pack, as pages pass them.
    bool SetPicture(CPicStaticCtrl& picture, const wchar_t* name)
    {
        int size = 0;
        BYTE* bytes = LoadSkinData(name, &size);
        if (bytes == NULL)
            return false;
        const BOOL ok = picture.SetImageData(bytes, size);
        // The buffer belongs to the caller and is gone before the control draws, so the control
        // has to hold a copy of its own.
        free(bytes);
        return ok != FALSE;
    }

    TestHost m_host;
};

TEST_F(PicStaticCtrlTest, PictureIsDrawnStretchedOverTheControlAndCanBeReplaced)
{
    CPicStaticCtrl picture;
    ASSERT_TRUE(picture.Create(L"", WS_VISIBLE, CRect(10, 10, 130, 70), &m_host));
    EXPECT_EQ((DWORD)SS_OWNERDRAW, picture.GetStyle() & SS_TYPEMASK);
    ASSERT_TRUE(SetPicture(picture, L"fx_normal.png"));
    // 40 x 20 stretched to 120 x 60: the picture reaches the control's corners.
    EXPECT_TRUE(WaitForPixel(m_host.m_hWnd, 70, 40, kFxNormal));
    // The control spans (10, 10) to (130, 70): this point is 2 pixels inside its top left corner,
    // the next one 3 inside the bottom right, and x = 135 is already page.
    EXPECT_TRUE(WaitForPixel(m_host.m_hWnd, 12, 12, kFxNormal));
    EXPECT_TRUE(WaitForPixel(m_host.m_hWnd, 127, 67, kFxNormal));
    EXPECT_TRUE(WaitForPixel(m_host.m_hWnd, 135, 40, m_host.Background()));
    SavePng(m_host.m_hWnd, L"normal");

    ASSERT_TRUE(SetPicture(picture, L"fx_down.png"));
    EXPECT_TRUE(WaitForPixel(m_host.m_hWnd, 70, 40, kFxDown));
    // Every draw decodes the held bytes again.
    picture.RedrawWindow();
    EXPECT_TRUE(WaitForPixel(m_host.m_hWnd, 70, 40, kFxDown));
    SavePng(m_host.m_hWnd, L"replaced");
}

TEST_F(PicStaticCtrlTest, BytesThatAreNotAPictureAreAcceptedAndDrawNothing)
{
    CPicStaticCtrl picture;
    ASSERT_TRUE(picture.Create(L"", WS_VISIBLE, CRect(10, 10, 130, 70), &m_host));
    const char text[] = "plain text, not a picture";
    // TRUE means that the bytes were taken, not that they decode; a bad picture shows up only as
    // the page's background.
    EXPECT_TRUE(picture.SetImageData(reinterpret_cast<const BYTE*>(text), sizeof(text)));
    picture.RedrawWindow();
    EXPECT_TRUE(WaitForPixel(m_host.m_hWnd, 70, 40, m_host.Background()));

    // Nothing at all, and a picture control that was never given bytes.
    EXPECT_TRUE(picture.SetImageData(NULL, 0));
    picture.RedrawWindow();
    CPicStaticCtrl empty;
    ASSERT_TRUE(empty.Create(L"", WS_VISIBLE, CRect(140, 10, 190, 60), &m_host));
    empty.RedrawWindow();
    EXPECT_TRUE(WaitForPixel(m_host.m_hWnd, 70, 40, m_host.Background()));
    EXPECT_TRUE(WaitForPixel(m_host.m_hWnd, 165, 35, m_host.Background()));
    SavePng(m_host.m_hWnd, L"not-a-picture");
}

TEST_F(PicStaticCtrlTest, BytesMayBeSetBeforeTheWindowExists)
{
    CPicStaticCtrl picture;
    ASSERT_TRUE(SetPicture(picture, L"fx_over.png"));
    ASSERT_TRUE(picture.Create(L"", WS_VISIBLE, CRect(10, 10, 130, 70), &m_host));
    picture.RedrawWindow();
    EXPECT_TRUE(WaitForPixel(m_host.m_hWnd, 70, 40, kFxOver));
}

}  // namespace
