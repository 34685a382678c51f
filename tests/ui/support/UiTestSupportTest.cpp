/*
 * Checks the window-test support against the real display: the pixels and PNG of an opened host,
 * the pictures of the test skin pack, pointer moves sent through xdotool, and framework check
 * reports that become test failures. Its tests share a fixture derived from UiTest, whose SetUp
 * has to start the support before a picture is loaded. Window points are client pixels and become
 * screen points where the cursor is compared.
 */
#include "UiTestSupport.h"

#include <windows.h>
#include <objidl.h>
#include <gdiplus.h>

#include <gtest/gtest-spi.h>

#include <memory>
#include <thread>

#include "core/SkinPack.h"
#include "tests/support/TestFiles.h"

namespace {

using namespace uitest;

class UiSupportTest : public UiTest
{
};

TEST_F(UiSupportTest, HostShowsItsBackgroundOnScreenAndSavesAPng)
{
    TestHost host(RGB(10, 120, 230));
    ASSERT_TRUE(host.Open(120, 80));
    CRect client;
    host.GetClientRect(&client);
    EXPECT_EQ(CRect(0, 0, 120, 80), client);
    EXPECT_TRUE(SameColour(RGB(10, 120, 230), ScreenPixel(host.m_hWnd, 1, 1)));
    // The far corner of a 120 x 80 client is pixel 119, 79; this point is one pixel in from it.
    EXPECT_TRUE(SameColour(RGB(10, 120, 230), ScreenPixel(host.m_hWnd, 118, 78)));

    const std::wstring path = SavePng(host.m_hWnd);
    ASSERT_FALSE(path.empty());
    const std::string bytes = testsupport::ReadBytes(path);
    EXPECT_EQ(0, bytes.compare(0, 4, "\x89PNG"));
    DeleteFileW(path.c_str());
}

TEST_F(UiSupportTest, TestSkinPackHoldsTheFixturePictures)
{
    const wchar_t* names[] = {L"fx_normal.png", L"fx_down.png", L"fx_over.png",
                              L"fx_disabled.png", L"fx_edge_normal.png"};
    for (const wchar_t* name : names)
    {
        SCOPED_TRACE(testing::PrintToString(std::wstring(name)));
        std::unique_ptr<Gdiplus::Image> image(LoadSkinImage(name));
        ASSERT_NE(nullptr, image);
        EXPECT_EQ(40u, image->GetWidth());
        EXPECT_EQ(20u, image->GetHeight());
    }
    std::unique_ptr<Gdiplus::Bitmap> edge(
        static_cast<Gdiplus::Bitmap*>(LoadSkinImage(L"fx_edge_normal.png")));
    ASSERT_NE(nullptr, edge);
    Gdiplus::Color border;
    Gdiplus::Color inside;
    edge->GetPixel(1, 1, &border);
    edge->GetPixel(20, 10, &inside);
    EXPECT_EQ(0, border.GetA());
    EXPECT_EQ(255, inside.GetA());
    EXPECT_EQ(GetRValue(kFxNormal), inside.GetR());
    EXPECT_EQ(nullptr, LoadSkinImage(L"fx_no_such_picture.png"));
}

TEST_F(UiSupportTest, XdotoolMovesTheRealPointer)
{
    TestHost host;
    ASSERT_TRUE(host.Open(100, 60));
    const POINT targets[] = {{10, 10}, {70, 40}};
    for (const POINT& target : targets)
    {
        ASSERT_TRUE(MoveMouseToClient(host.m_hWnd, target.x, target.y));
        POINT expected = target;
        ClientToScreen(host.m_hWnd, &expected);
        POINT cursor = {};
        // xdotool returns before Wine has seen the move, so the cursor is polled while messages
        // are pumped.
        EXPECT_TRUE(WaitUntil([&] {
            GetCursorPos(&cursor);
            return cursor.x == expected.x && cursor.y == expected.y;
        }));
    }
    ParkMouse();
}

// A file-scope pointer, because the statement given to EXPECT_NONFATAL_FAILURE_ON_ALL_THREADS
// cannot use local variables of the test.
CWnd* s_timerWindow = nullptr;

void SetTimerFromAWorker()
{
    std::thread worker([] { s_timerWindow->SetTimer(1, 10); });
    // The join lets the worker's report arrive before the macro looks for it.
    worker.join();
}

TEST_F(UiSupportTest, FrameworkCheckReportsFailTheRunningTest)
{
    TestHost host;
    ASSERT_TRUE(host.Open(40, 40));
    s_timerWindow = &host;
    EXPECT_NONFATAL_FAILURE_ON_ALL_THREADS(SetTimerFromAWorker(), "SetTimer from a thread");
    s_timerWindow = nullptr;
}

}  // namespace
