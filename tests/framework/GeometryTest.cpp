#include "framework/Geometry.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <ostream>

void PrintTo(const CRect& r, std::ostream* os) {
    *os << "{" << r.left << ", " << r.top << ", " << r.right << ", " << r.bottom << "}";
}
void PrintTo(const CPoint& p, std::ostream* os) { *os << "(" << p.x << ", " << p.y << ")"; }
void PrintTo(const CSize& s, std::ostream* os) { *os << s.cx << " x " << s.cy; }

// The rectangle's own answers must agree with the system's functions, which
// the dialogs mix with them freely.
TEST(Rect, EmptinessAndHitTestingAgreeWithTheSystem) {
    const CRect rects[] = {
        CRect(10, 20, 110, 70), CRect(0, 0, 0, 0), CRect(5, 5, 5, 9),
        CRect(9, 9, 3, 12),     CRect(-4, -4, 4, 4),
    };
    const POINT points[] = {{10, 20}, {109, 69}, {110, 20}, {10, 70}, {9, 20},
                            {0, 0},   {5, 5},    {-4, 3},   {4, 0},   {60, 45}};
    for (const CRect& r : rects) {
        EXPECT_EQ(!!r.IsRectEmpty(), !!::IsRectEmpty(r));
        for (const POINT& p : points)
            EXPECT_EQ(!!r.PtInRect(p), !!::PtInRect(r, p))
                << ::testing::PrintToString(r) << " @ " << p.x << "," << p.y;
    }
}

TEST(Rect, EditsMatchTheSystemFunctions) {
    struct Case {
        void (*ours)(CRect&);
        void (*system)(RECT*);
    } cases[] = {
        {[](CRect& r) { r.OffsetRect(7, -3); }, [](RECT* r) { ::OffsetRect(r, 7, -3); }},
        {[](CRect& r) { r.OffsetRect(CPoint(-2, 4)); }, [](RECT* r) { ::OffsetRect(r, -2, 4); }},
        {[](CRect& r) { r.OffsetRect(CSize(1, 1)); }, [](RECT* r) { ::OffsetRect(r, 1, 1); }},
        {[](CRect& r) { r.InflateRect(3, 2); }, [](RECT* r) { ::InflateRect(r, 3, 2); }},
        {[](CRect& r) { r.DeflateRect(3, 2); }, [](RECT* r) { ::InflateRect(r, -3, -2); }},
        {[](CRect& r) { r.SetRectEmpty(); }, [](RECT* r) { ::SetRectEmpty(r); }},
        {[](CRect& r) { r.SetRect(1, 2, 3, 4); }, [](RECT* r) { ::SetRect(r, 1, 2, 3, 4); }},
    };
    for (const Case& c : cases) {
        CRect ours(10, 20, 110, 70);
        RECT system = {10, 20, 110, 70};
        c.ours(ours);
        c.system(&system);
        EXPECT_TRUE(ours == system);
    }
}

TEST(Rect, MeasuresAndCornersOfAControlRectangle) {
    CRect r(CPoint(12, 8), CSize(100, 24));
    EXPECT_EQ(r, CRect(12, 8, 112, 32));
    EXPECT_EQ(r.Width(), 100);
    EXPECT_EQ(r.Height(), 24);
    EXPECT_EQ(r.Size(), CSize(100, 24));
    EXPECT_EQ(r.TopLeft(), CPoint(12, 8));
    EXPECT_EQ(r.BottomRight(), CPoint(112, 32));
    EXPECT_EQ(r.CenterPoint(), CPoint(62, 20));
    EXPECT_EQ(CRect(CPoint(1, 2), CPoint(3, 4)), CRect(1, 2, 3, 4));

    // Edges move by their own amounts.
    r.InflateRect(1, 2, 3, 4);
    EXPECT_EQ(r, CRect(11, 6, 115, 36));
    r.DeflateRect(1, 2, 3, 4);
    EXPECT_EQ(r, CRect(12, 8, 112, 32));
    EXPECT_NE(r, CRect());
}

TEST(Rect, PassesToSystemCallsInPlaceOfARect) {
    CRect r(0, 0, 10, 10);
    const CRect other(5, 5, 20, 20);
    CRect both;
    ASSERT_TRUE(::IntersectRect(both, r, other));
    EXPECT_EQ(both, CRect(5, 5, 10, 10));
    ASSERT_TRUE(::UnionRect(&r, &r, &other));
    EXPECT_EQ(r, CRect(0, 0, 20, 20));
}
