/*
 * Runs a real CGIFControl inside a host window and checks its timing, its state and the pixels it
 * puts on screen. SetUp opens the fixture pack before the control's window is created; each test
 * then loads pictures with LoadImages, and most start them with Play and end them with Stop. The
 * frame timer and painting need this thread's messages, so every wait pumps them instead of just
 * sleeping. Progress is read from m_nFramePosition, which runs one ahead of the picture: at 2,
 * frame 1 is on view, and at 0, frame 3.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "UiTestSupport.h"
#include "framework/Check.h"
#include "tests/ui/MsgBoxProgressSupport.h"
#include "ui/GIFControl.h"

using boxtest::PixelAt;
using uitest::PumpFor;
using uitest::WaitUntil;

namespace
{

// The fixture frames, in order, and the two stills (make_gif_fixtures.py).
const COLORREF kFrames[] = {RGB(255, 0, 0), RGB(0, 255, 0), RGB(0, 0, 255), RGB(255, 255, 0)};
const COLORREF kPass = RGB(0, 255, 255);
const COLORREF kFail = RGB(255, 0, 255);
const COLORREF kHostColour = RGB(40, 40, 40);

// Atomic because the handler that adds to it can run on a worker thread while the test's own
// thread reads the count.
std::atomic<int> g_checkFailures{0};
void CountCheckFailure(const char*, int, const char*)
{
    ++g_checkFailures;
}

// The animations come from a pack of their own (make_gif_fixtures.py).
class GifTest : public uitest::UiTest
{
protected:
    void SetUp() override
    {
        UiTest::SetUp();
        m_pack = std::make_unique<boxtest::PackInPlace>(GIF_FIXTURE_ZIP);
        ASSERT_TRUE(m_pack->Loaded()) << GIF_FIXTURE_ZIP;
        ASSERT_TRUE(m_host.Open(200, 100));
        ASSERT_TRUE(m_gif.Create(L"", WS_CHILD | WS_VISIBLE | SS_OWNERDRAW, CRect(10, 10, 42, 42), &m_host, 1001));
    }
    void TearDown() override
    {
        // Undoes SetUp in reverse: the child window goes before its host, and both go before the
        // pack the pictures came from.
        m_gif.DestroyWindow();
        m_host.DestroyWindow();
        m_pack.reset();
        UiTest::TearDown();
    }

    // The control is 32 by 32 pixels, so (16, 16) is its middle.
    COLORREF Shown() { return PixelAt(m_gif, 16, 16); }

    // Plays for ms and returns when each frame change was seen, as
    // (tick, the frame the next tick will show).
    std::vector<std::pair<DWORD, UINT>> PlayAndWatch(DWORD ms)
    {
        std::vector<std::pair<DWORD, UINT>> changes;
        m_gif.Play();
        UINT last = m_gif.m_nFramePosition;
        // The first entry is the moment of Play, not a frame change, so n changes give n + 1
        // entries.
        changes.push_back({GetTickCount(), last});
        const DWORD start = GetTickCount();
        // Subtracting the unsigned ticks stays right even when GetTickCount wraps round to zero
        // during the run.
        while (GetTickCount() - start < ms)
        {
            // Short slices keep each recorded tick close to the real change; a longer one could
            // also swallow two changes and record them as one.
            PumpFor(2);
            if (m_gif.m_nFramePosition != last)
            {
                last = m_gif.m_nFramePosition;
                changes.push_back({GetTickCount(), last});
            }
        }
        return changes;
    }

    std::unique_ptr<boxtest::PackInPlace> m_pack;
    uitest::TestHost m_host{kHostColour};
    CGIFControl m_gif;
};

TEST_F(GifTest, FramesStayForTheirStoredDelays)
{
    const struct
    {
        const wchar_t* name;
        DWORD expectedMs;
    } cases[] = {{L"fx_zero_delay.gif", 70}, {L"fx_slow.gif", 150}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.expectedMs << " ms a frame");
        m_gif.LoadImages(c.name, L"", L"");
        ASSERT_EQ(4u, m_gif.m_nFrameCount);
        const auto changes = PlayAndWatch(1500);
        m_gif.Stop(0);
        ASSERT_GE(changes.size(), 4u);
        // The entries enclose one span fewer than their number: 11 entries 1500 ms apart from
        // first to last give 1500 / 10 = 150 ms. The check for four entries above also keeps the
        // divisor from being zero.
        const DWORD mean = (changes.back().first - changes.front().first) / (DWORD)(changes.size() - 1);
        // The limits are 80% and 140% of the expected delay: 56 to 98 ms for 70, and 120 to 210 ms
        // for 150. There is more room above because timer messages come late under load.
        EXPECT_GE(mean, c.expectedMs * 8 / 10);
        EXPECT_LE(mean, c.expectedMs * 14 / 10);
        for (size_t i = 1; i < changes.size(); ++i)
            EXPECT_EQ((changes[i - 1].second + 1) % 4, changes[i].second) << "frames in order, round again";
    }
}

TEST_F(GifTest, EachFrameHasItsOwnDelay)
{
    m_gif.LoadImages(L"fx_mixed.gif", L"", L"");  // 50, 250, 50, 250 ms
    const auto changes = PlayAndWatch(2200);
    m_gif.Stop(0);
    DWORD shortFrames = 0, longFrames = 0;
    int shortCount = 0, longCount = 0;
    // Between two changes, the frame before the earlier one's position was showing.
    for (size_t i = 1; i < changes.size(); ++i)
    {
        // Adding 3 modulo 4 steps back one frame without taking an unsigned value below zero:
        // position 2 gives frame 1, position 0 gives frame 3. Even frames are the 50 ms ones, odd
        // frames the 250 ms ones.
        const UINT shown = (changes[i - 1].second + 3) % 4;
        const DWORD stayed = changes[i].first - changes[i - 1].first;
        if (i == 1)
            continue;  // the first span starts with Play, not with a tick
        (shown % 2 == 0 ? shortFrames : longFrames) += stayed;
        ++(shown % 2 == 0 ? shortCount : longCount);
    }
    // These stop the test before the averages below could divide by zero. One round takes 600 ms,
    // so 2200 ms normally holds several spans of both kinds.
    ASSERT_GT(shortCount, 1);
    ASSERT_GT(longCount, 1);
    EXPECT_LT(shortFrames / shortCount, 120u);
    EXPECT_GT(longFrames / longCount, 200u);
}

TEST_F(GifTest, PlayingDrawsTheCurrentFrame)
{
    m_gif.LoadImages(L"fx_slow.gif", L"", L"");
    m_gif.Play();
    // Long enough for a paint, but well short of this file's 150 ms a frame, so the first frame
    // must still be on view.
    PumpFor(60);
    EXPECT_EQ(kFrames[0], Shown());
    WaitUntil([&] { return m_gif.m_nFramePosition == 2; });
    // Gives the frame just reached time to be painted and ends before the next tick is due.
    PumpFor(40);
    EXPECT_EQ(kFrames[1], Shown());
    m_gif.Stop(0);
}

TEST_F(GifTest, StopShowsTheAskedStillOrTheFirstFrame)
{
    const struct
    {
        int still;
        bool withPass;
        bool withFail;
        COLORREF shown;
        // The value m_nStill must have after Stop: the asked number if that still was loaded, or 0
        // when the control falls back to the first frame.
        int stillIndex;
    } cases[] = {
        {1, true, true, kPass, 1},      {2, true, true, kFail, 2},  {2, true, false, kFrames[0], 0},
        {1, false, true, kFrames[0], 0}, {0, true, true, kFrames[0], 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "Stop(" << c.still << ") with pass " << c.withPass << ", fail "
                                        << c.withFail);
        m_gif.LoadImages(L"fx_slow.gif", c.withPass ? L"fx_still_pass.png" : L"",
                         c.withFail ? L"fx_still_fail.png" : L"");
        m_gif.Play();
        WaitUntil([&] { return m_gif.m_nFramePosition == 3; });  // well past the first frame
        m_gif.Stop(c.still);
        PumpFor(50);
        EXPECT_FALSE(m_gif.m_bPlaying);
        EXPECT_EQ(c.stillIndex, m_gif.m_nStill);
        EXPECT_EQ(c.shown, Shown());
        // More than two frame delays of 150 ms, so a timer left running would have changed the
        // picture by now.
        PumpFor(350);
        EXPECT_EQ(c.shown, Shown()) << "no frame after Stop";
    }
}

TEST_F(GifTest, AnimationThatIsNoPictureDrawsNothing)
{
    for (const wchar_t* name : {L"fx_missing.gif", L"fx_not_image.gif"})
    {
        SCOPED_TRACE(testing::Message() << name);
        m_gif.LoadImages(name, L"", L"");
        EXPECT_EQ(nullptr, m_gif.m_pImage);
        EXPECT_EQ(0u, m_gif.m_nFrameCount);
        m_gif.RedrawWindow();
        // Taken after a forced redraw, so it holds what the control shows with no picture loaded.
        const COLORREF before = Shown();
        m_gif.Play();
        PumpFor(300);
        EXPECT_FALSE(m_gif.m_bPlaying);
        EXPECT_EQ(before, Shown());
        // An unchanged pixel alone would also pass if a frame had been there from the start, so
        // each frame colour is ruled out as well.
        for (COLORREF frame : kFrames)
            EXPECT_NE(frame, Shown());
        m_gif.Stop(1);  // no still either: still nothing
        PumpFor(50);
        EXPECT_EQ(0, m_gif.m_nStill);
    }
}

TEST_F(GifTest, PlayAndStopFromAWorkerRunOnTheWindowThread)
{
    m_gif.LoadImages(L"fx_zero_delay.gif", L"fx_still_pass.png", L"fx_still_fail.png");
    auto fromWorker = [&](auto call) {
        std::atomic<bool> done{false};
        std::thread worker([&] {
            call();
            done = true;
        });
        // The window's thread must take the call while the worker waits.
        EXPECT_TRUE(WaitUntil([&] { return done.load(); }));
        // Joining comes only after the pumped wait, because join handles no messages: a worker
        // waiting for this thread to take its call would never finish. It also keeps `done` and
        // `call` alive until the worker has left them.
        worker.join();
    };

    fromWorker([&] { m_gif.Play(); });
    EXPECT_TRUE(m_gif.m_bPlaying);
    const UINT position = m_gif.m_nFramePosition;
    WaitUntil([&] { return m_gif.m_nFramePosition != position; }, 1000);
    EXPECT_NE(position, m_gif.m_nFramePosition) << "the frame timer runs";

    fromWorker([&] { m_gif.Stop(2); });
    EXPECT_FALSE(m_gif.m_bPlaying);
    EXPECT_EQ(2, m_gif.m_nStill);
    PumpFor(50);
    EXPECT_EQ(kFail, Shown());
    // (A timer set or killed from the worker would have failed the test.)
    // The check is live: a timer call from the worker is reported.
    const FwCheckHandler failing = FwSetCheckHandler(&CountCheckFailure);
    fromWorker([&] { m_gif.KillTimer(CGIFControl::kFrameTimer); });
    // The fixture's own handler goes back before anything else runs, so that later failed checks
    // fail the test again instead of being counted here.
    FwSetCheckHandler(failing);
    EXPECT_EQ(1, g_checkFailures.load());
}

// The busy indicator the program ships: frames and delays as its source lists.
TEST_F(GifTest, ProgramBusyAnimationCarriesItsDelays)
{
    ASSERT_NE(nullptr, boxtest::ProgramPack());
    // A local object, so it is gone when the test body ends, before TearDown resets the fixture's
    // pack that was opened first.
    boxtest::PackInPlace program(boxtest::ProgramPack());
    m_gif.LoadImages(L"common_busy.gif", L"common_busy_pass.png", L"common_busy_fail.png");
    ASSERT_EQ(8u, m_gif.m_nFrameCount);
    for (UINT frame = 0; frame < 8; ++frame)
        EXPECT_EQ(80u, m_gif.FrameDelayMs(frame)) << "frame " << frame;
    EXPECT_NE(nullptr, m_gif.m_pStill1);
    EXPECT_NE(nullptr, m_gif.m_pStill2);
}

}  // namespace
