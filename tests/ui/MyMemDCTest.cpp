#include "ui/MyMemDC.h"

#include <gtest/gtest.h>

namespace {

// A target like a paint DC: a bitmap, black, clipped to a rectangle.
class MemDCTarget
{
public:
    MemDCTarget()
    {
        screen.Attach(GetDC(NULL));
        dc.CreateCompatibleDC(&screen);
        bits.CreateCompatibleBitmap(&screen, 60, 60);
        old = dc.SelectObject(&bits);
        dc.FillSolidRect(0, 0, 60, 60, RGB(0, 0, 0));
        dc.IntersectClipRect(10, 20, 40, 50);
    }
    ~MemDCTarget()
    {
        dc.SelectObject(old);
        ReleaseDC(NULL, screen.Detach());
    }

    CDC screen;
    CDC dc;
    CBitmap bits;
    CBitmap* old = nullptr;
};

TEST(MyMemDCTest, DrawingInTargetCoordinatesReachesTheTargetInsideItsClipBox)
{
    MemDCTarget target;
    {
        CMyMemDC mem(&target.dc);
        CRect clip;
        mem.GetClipBox(&clip);
        EXPECT_EQ(CRect(10, 20, 40, 50), clip);
        // Nothing reaches the target before the buffer goes.
        mem.FillSolidRect(12, 22, 3, 3, RGB(255, 0, 0));
        EXPECT_EQ(RGB(0, 0, 0), target.dc.GetPixel(12, 22));
        EXPECT_EQ(RGB(255, 0, 0), mem.GetPixel(12, 22));
    }
    EXPECT_EQ(RGB(255, 0, 0), target.dc.GetPixel(12, 22));
    EXPECT_EQ(RGB(255, 0, 0), target.dc.GetPixel(14, 24));
    // The rest of the clip box starts white; outside it nothing changes.
    EXPECT_EQ(RGB(255, 255, 255), target.dc.GetPixel(10, 20));
    EXPECT_EQ(RGB(255, 255, 255), target.dc.GetPixel(39, 49));
    EXPECT_EQ(RGB(255, 255, 255), target.dc.GetPixel(20, 30));
    SelectClipRgn(target.dc.m_hDC, NULL);
    EXPECT_EQ(RGB(0, 0, 0), target.dc.GetPixel(5, 5));
    EXPECT_EQ(RGB(0, 0, 0), target.dc.GetPixel(45, 30));
}

TEST(MyMemDCTest, HeaderFormLeavesTheBufferUnfilled)
{
    MemDCTarget target;
    {
        // The header paints its whole clip box itself.
        CMyMemDC mem(&target.dc, NULL);
        mem.FillSolidRect(15, 25, 2, 2, RGB(0, 255, 0));
    }
    SelectClipRgn(target.dc.m_hDC, NULL);
    EXPECT_EQ(RGB(0, 255, 0), target.dc.GetPixel(15, 25));
    EXPECT_NE(RGB(255, 255, 255), target.dc.GetPixel(30, 40));
    EXPECT_EQ(RGB(0, 0, 0), target.dc.GetPixel(5, 5));
}

}  // namespace
