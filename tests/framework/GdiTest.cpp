#include "framework/Gdi.h"

#include <gtest/gtest.h>

namespace {

bool IsLiveHandle(HGDIOBJ hObject)
{
    return GetObjectType(hObject) != 0;
}

TEST(GdiTest, OwnedObjectsDeleteTheirHandleAndDetachedOnesDoNot)
{
    HGDIOBJ owned = NULL;
    HGDIOBJ detached = NULL;
    {
        CBrush brush(RGB(1, 2, 3));
        owned = brush.GetSafeHandle();
        ASSERT_TRUE(IsLiveHandle(owned));
        CPen pen;
        ASSERT_TRUE(pen.CreatePen(PS_SOLID, 1, RGB(4, 5, 6)));
        detached = pen.Detach();
        EXPECT_EQ(nullptr, pen.GetSafeHandle());
        // An object that holds a handle takes no second one.
        EXPECT_FALSE(brush.CreateSolidBrush(RGB(7, 8, 9)));
    }
    EXPECT_FALSE(IsLiveHandle(owned));
    EXPECT_TRUE(IsLiveHandle(detached));
    DeleteObject(detached);
}

TEST(GdiTest, SelectObjectReturnsThePreviousObjectAsAWrapperThatNeverDeletesIt)
{
    CDC dc;
    ASSERT_TRUE(dc.CreateCompatibleDC(NULL));
    HGDIOBJ originalFont = GetCurrentObject(dc.m_hDC, OBJ_FONT);
    HGDIOBJ originalBitmap = GetCurrentObject(dc.m_hDC, OBJ_BITMAP);

    CFont font;
    ASSERT_TRUE(font.CreatePointFont(100, L"Tahoma"));
    CFont* previousFont = dc.SelectObject(&font);
    ASSERT_NE(nullptr, previousFont);
    EXPECT_EQ(originalFont, previousFont->GetSafeHandle());
    EXPECT_EQ(font.GetSafeHandle(), dc.GetCurrentFont()->GetSafeHandle());

    CBitmap bitmap;
    ASSERT_TRUE(bitmap.CreateCompatibleBitmap(&dc, 4, 3));
    CBitmap* previousBitmap = dc.SelectObject(&bitmap);
    ASSERT_NE(nullptr, previousBitmap);
    EXPECT_EQ(originalBitmap, previousBitmap->GetSafeHandle());
    // One wrapper per handle and class on a thread.
    EXPECT_EQ(previousFont, CFont::FromHandle((HFONT)originalFont));

    dc.SelectObject(previousFont);
    dc.SelectObject(previousBitmap);
    AfxDeleteGdiTempMaps();
    EXPECT_TRUE(IsLiveHandle(font.GetSafeHandle()));
    EXPECT_TRUE(IsLiveHandle(bitmap.GetSafeHandle()));
    EXPECT_EQ(originalFont, GetCurrentObject(dc.m_hDC, OBJ_FONT));

    BITMAP info = {};
    ASSERT_EQ((int)sizeof(info), bitmap.GetBitmap(&info));
    EXPECT_EQ(4, info.bmWidth);
    EXPECT_EQ(3, info.bmHeight);

    // A failed selection gives no wrapper.
    CBrush empty;
    EXPECT_EQ(nullptr, dc.SelectObject(&empty));
}

TEST(GdiTest, TemporaryDcWrapperLeavesTheDcAlive)
{
    HDC hDC = CreateCompatibleDC(NULL);
    CDC* pDC = CDC::FromHandle(hDC);
    ASSERT_NE(nullptr, pDC);
    EXPECT_EQ(pDC, CDC::FromHandle(hDC));
    EXPECT_EQ(hDC, pDC->GetSafeHdc());
    AfxDeleteGdiTempMaps();
    EXPECT_NE(0, GetDeviceCaps(hDC, BITSPIXEL));
    EXPECT_TRUE(DeleteDC(hDC));
    EXPECT_EQ(nullptr, CDC::FromHandle(NULL));
}

TEST(GdiTest, PointFontsAreTenthsOfAPointThroughTheDcsVerticalResolution)
{
    CDC screen;
    ASSERT_TRUE(screen.Attach(GetDC(NULL)));
    const int dpi = screen.GetDeviceCaps(LOGPIXELSY);
    const int sizes[] = {90, 100, 120, 240};
    for (int tenths : sizes)
    {
        SCOPED_TRACE(tenths);
        CFont font;
        ASSERT_TRUE(font.CreatePointFont(tenths, L"Tahoma", &screen));
        LOGFONTW lf = {};
        ASSERT_EQ((int)sizeof(lf), font.GetLogFont(&lf));
        EXPECT_EQ(-MulDiv(dpi, tenths, 720), lf.lfHeight);
        EXPECT_STREQ(L"Tahoma", lf.lfFaceName);

        // The indirect form reads lfHeight as tenths and keeps the rest.
        LOGFONTW request = {};
        request.lfHeight = tenths;
        request.lfWeight = FW_BOLD;
        lstrcpyW(request.lfFaceName, L"Tahoma");
        CFont bold;
        ASSERT_TRUE(bold.CreatePointFontIndirect(&request));
        ASSERT_EQ((int)sizeof(lf), bold.GetLogFont(&lf));
        EXPECT_EQ(-MulDiv(dpi, tenths, 720), lf.lfHeight);
        EXPECT_EQ(FW_BOLD, lf.lfWeight);
    }
    ReleaseDC(NULL, screen.Detach());

    CFont none;
    EXPECT_FALSE(none.CreatePointFontIndirect(NULL));
}

TEST(GdiTest, MemoryDcDrawsAndCopiesPixels)
{
    CDC screen;
    ASSERT_TRUE(screen.Attach(GetDC(NULL)));
    CDC source;
    ASSERT_TRUE(source.CreateCompatibleDC(&screen));
    CBitmap sourceBits;
    ASSERT_TRUE(sourceBits.CreateCompatibleBitmap(&screen, 20, 10));
    CBitmap* old = source.SelectObject(&sourceBits);
    source.FillSolidRect(0, 0, 20, 10, RGB(10, 200, 30));
    source.Draw3dRect(CRect(0, 0, 20, 10), RGB(255, 0, 0), RGB(0, 0, 255));
    EXPECT_EQ(RGB(255, 0, 0), source.GetPixel(0, 0));
    EXPECT_EQ(RGB(255, 0, 0), source.GetPixel(0, 8));
    EXPECT_EQ(RGB(0, 0, 255), source.GetPixel(19, 9));
    EXPECT_EQ(RGB(0, 0, 255), source.GetPixel(19, 0));
    EXPECT_EQ(RGB(10, 200, 30), source.GetPixel(5, 5));

    CDC target;
    ASSERT_TRUE(target.CreateCompatibleDC(&screen));
    CBitmap targetBits;
    ASSERT_TRUE(targetBits.CreateCompatibleBitmap(&screen, 40, 20));
    CBitmap* oldTarget = target.SelectObject(&targetBits);
    target.FillSolidRect(CRect(0, 0, 40, 20), RGB(255, 255, 255));
    ASSERT_TRUE(target.BitBlt(10, 5, 20, 10, &source, 0, 0, SRCCOPY));
    EXPECT_EQ(RGB(255, 255, 255), target.GetPixel(9, 5));
    EXPECT_EQ(RGB(255, 0, 0), target.GetPixel(10, 5));
    EXPECT_EQ(RGB(10, 200, 30), target.GetPixel(15, 10));
    ASSERT_TRUE(target.StretchBlt(0, 0, 40, 20, &source, 5, 5, 1, 1, SRCCOPY));
    EXPECT_EQ(RGB(10, 200, 30), target.GetPixel(39, 19));

    // The window origin moves what callers draw.
    target.SetWindowOrg(100, 100);
    target.FillSolidRect(100, 100, 1, 1, RGB(1, 2, 3));
    target.SetWindowOrg(0, 0);
    EXPECT_EQ(RGB(1, 2, 3), target.GetPixel(0, 0));
    CRect clip;
    EXPECT_NE(ERROR, target.GetClipBox(&clip));
    EXPECT_EQ(CRect(0, 0, 40, 20), clip);

    target.SelectObject(oldTarget);
    source.SelectObject(old);
    ReleaseDC(NULL, screen.Detach());
}

}  // namespace
