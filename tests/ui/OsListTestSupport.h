// Catalogue records, a host window and probes for the tests of the OS lists.
// The fixture pictures of the lists (tests/ui/fixtures/skin/oslist_*.svg,
// usbos_*.svg) are flat colours, so a probe tells which picture a row shows.
#pragma once

#include <windows.h>

#include <deque>
#include <memory>

#include "UiTestSupport.h"
#include "catalog/CatalogRecords.h"
#include "tests/ui/MsgBoxProgressSupport.h"

namespace oslisttest
{

const COLORREF kWhite = RGB(255, 255, 255);
const COLORREF kSelected = 0xFFE3C5;
const COLORREF kHot = 0xFFE3D2;
const COLORREF kUnavailable = 0xF5F2EE;
const COLORREF kSeparator = 0xFF0000;
// The fixture pictures' colours.
const COLORREF kIconDefault = RGB(0x64, 0x64, 0x64);
const COLORREF kIconWin11 = RGB(0x00, 0x00, 0xDC);
const COLORREF kIconWin10 = RGB(0x00, 0x78, 0xDC);
const COLORREF kIconWin7 = RGB(0xDC, 0x78, 0x00);
const COLORREF kBadgeCorner = RGB(0xDC, 0x00, 0xDC);
const COLORREF kBadgeUnavailable = RGB(0x80, 0x00, 0x00);
const COLORREF kArrowCollapsed = RGB(0x00, 0x80, 0x00);
const COLORREF kArrowExpanded = RGB(0x00, 0xC8, 0xC8);
const COLORREF kMarkHover = RGB(0xC8, 0xC8, 0x00);
const COLORREF kMarkSelected = RGB(0x00, 0xA0, 0xA0);
const COLORREF kRadioOff = RGB(0x3C, 0x3C, 0xA0);
const COLORREF kRadioOn = RGB(0xA0, 0x3C, 0x3C);

// Records at stable addresses, as the application object's arrays hold them
// while a list points into them.
struct Catalogue
{
    std::deque<COnlinefileinfo> entries;
    std::deque<COsCatInfo> categories;

    COnlinefileinfo* Entry(const wchar_t* id, BYTE bits, int badge = 0)
    {
        entries.emplace_back();
        COnlinefileinfo& e = entries.back();
        e.m_strId = id;
        e.m_strTitle = CString(L"标题 ") + id;
        e.m_strDetail1 = L"第一段说明文字";
        e.m_strDetail2 = L"第二段";
        e.m_strDetail3 = L"第三段";
        e.m_nBadge = badge;
        e.m_byCatBits = bits;
        return &e;
    }
    COsCatInfo* Category(const wchar_t* name, int badge = 0)
    {
        categories.emplace_back();
        COsCatInfo& c = categories.back();
        c.InitByName(name, badge);
        c.m_strText1 = name;
        c.m_strText2 = L"分类说明";
        return &c;
    }
};

// A test of the self-drawn lists: the support started and the mouse parked
// off the lists, so that no row starts out hot.
class ListTest : public uitest::UiTest
{
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(uitest::StartUiSupport()); }

    void SetUp() override
    {
        uitest::UiTest::SetUp();
        uitest::MoveMouseToScreen(5, 5);
    }
};

// A list on a host window, as the OS pages show one; each fixture makes its
// list in CreateList, once the host is open.
class ListOnHostTest : public ListTest
{
protected:
    void SetUp() override
    {
        ListTest::SetUp();
        ASSERT_TRUE(host.Open(640, 360));
        ASSERT_TRUE(CreateList());
    }

    virtual bool CreateList() = 0;

    uitest::TestHost host{RGB(250, 200, 40)};
    Catalogue cat;
};

// Lists on a host window drawn with the program's own skin pack instead of
// the fixture pictures of the same names: the lists decode their pictures
// when they first draw, so the pack is current for the whole test. Each test
// makes and fills its lists; ExpectPicture tells a picture from a plain fill.
class ProgramSkinListTest : public ListTest
{
protected:
    ProgramSkinListTest(int hostWidth, int hostHeight) : m_hostWidth(hostWidth), m_hostHeight(hostHeight) {}

    void SetUp() override
    {
        ListTest::SetUp();
        CResourceZip* pack = boxtest::ProgramPack();
        ASSERT_NE(pack, nullptr) << "the program's skin pack does not open";
        m_pack.reset(new boxtest::PackInPlace(pack));
        ASSERT_TRUE(host.Open(m_hostWidth, m_hostHeight));
    }

    void TearDown() override
    {
        m_pack.reset();
        ListTest::TearDown();
    }

    // Something of a picture shows at the point: not the plain fill.
    void ExpectPicture(HWND hWnd, int x, int y, COLORREF fill, const char* what)
    {
        uitest::PumpFor(50);
        const COLORREF seen = uitest::ScreenPixel(hWnd, x, y);
        EXPECT_FALSE(uitest::SameColour(seen, fill, 12))
            << what << " at (" << x << ", " << y << ") shows only the fill 0x" << std::hex << seen;
    }

    uitest::TestHost host{RGB(250, 200, 40)};

private:
    int m_hostWidth;
    int m_hostHeight;
    std::unique_ptr<boxtest::PackInPlace> m_pack;
};

inline int ScrollPos(HWND hWnd)
{
    return GetScrollPos(hWnd, SB_VERT);
}

inline SCROLLINFO ScrollInfo(HWND hWnd)
{
    SCROLLINFO si = {sizeof(si), SIF_ALL, 0, 0, 0, 0, 0};
    GetScrollInfo(hWnd, SB_VERT, &si);
    return si;
}

inline int ClientWidth(HWND hWnd)
{
    RECT rc;
    GetClientRect(hWnd, &rc);
    return rc.right;
}

inline void Wheel(HWND hWnd, short delta)
{
    POINT pt = {10, 10};
    ClientToScreen(hWnd, &pt);
    SendMessageW(hWnd, WM_MOUSEWHEEL, MAKEWPARAM(0, delta), MAKELPARAM(pt.x, pt.y));
}

// The colour at a client point, with the channel tolerance of the support;
// waits a moment, since the screen shows a paint a little later.
#define EXPECT_PIXEL(hwnd, x, y, colour)                                               \
    do                                                                                 \
    {                                                                                  \
        COLORREF seen_ = 0;                                                            \
        EXPECT_TRUE(uitest::WaitForPixel((hwnd), (x), (y), (colour), 1500, &seen_))    \
            << "at (" << (x) << ", " << (y) << ") saw 0x" << std::hex << seen_         \
            << ", expected 0x" << (colour) << std::dec;                                \
    } while (0)

}  // namespace oslisttest
