/*
 * Runs real message boxes and checks their answers, captions, layout, countdown, painting and
 * ownership. In the fixture's cases the box runs modally on the test thread, while a second thread
 * finds its window, reads from it and posts input to it. What that thread sees goes into locals of
 * the test, and the expectations on them run after RunBox has joined it, because the windows are
 * gone by then. Timed steps count from m_shownAt, the moment the driving thread found the box. The
 * last case turns this round: the box belongs to a worker thread and the test thread owns the main
 * window.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <string>
#include <thread>

#include <memory>

#include "UiTestSupport.h"
#include "core/QuorvanApp.h"
#include "tests/ui/MsgBoxProgressSupport.h"
#include "ui/MyMessageBox.h"

using boxtest::Near;
using boxtest::PixelAt;
using boxtest::WaitForThreadDialog;
using boxtest::WindowText;

namespace
{

const wchar_t kOk[] = L"确定";
// Differs from IDOK, IDYES and IDNO, so a box ended by the time limit fails a comparison with any
// of them.
const int kAbandoned = -99;  // no answer of the box

// What the test does to an open box, from a second thread.
enum class Press
{
    First,   // a click on button 103
    Second,  // a click on button 104
    Esc,     // Esc to the control with the focus
    Enter,   // Enter to the control with the focus
};

// Posts the click instead of sending it, so the driving thread goes on without waiting for the box
// to handle it and perhaps close. The id must be that of an existing button: with a NULL handle
// the message would land in the caller's own queue.
void Click(HWND hBox, int id)
{
    PostMessageW(GetDlgItem(hBox, id), BM_CLICK, 0, 0);
}

// Asks for the focus of the thread that owns the window. GetFocus would not do here, since it only
// knows the calling thread's message queue. Gives NULL if the query fails or nothing has the
// focus.
HWND FocusOf(HWND hWnd)
{
    GUITHREADINFO info = {sizeof(info)};
    GetGUIThreadInfo(GetWindowThreadProcessId(hWnd, nullptr), &info);
    return info.hwndFocus;
}

// Posts the key to the focused control, as the keyboard would, so that it passes through the
// dialog's own key handling. Without a focus the box itself gets it.
void Key(HWND hBox, UINT vk)
{
    HWND target = FocusOf(hBox);
    PostMessageW(target != NULL ? target : hBox, WM_KEYDOWN, vk, 1);
    // The low word is the repeat count of 1; the two top bits say that the key was down before and
    // is now being released.
    PostMessageW(target != NULL ? target : hBox, WM_KEYUP, vk, 0xC0000001);
}

// A press on the box itself (not a button), with its release.
void PressBody(HWND hBox, int x, int y)
{
    // The point is in client coordinates of the box and travels in the message, so the real
    // pointer is neither moved nor needed.
    PostMessageW(hBox, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
    PostMessageW(hBox, WM_LBUTTONUP, 0, MAKELPARAM(x, y));
}

// Waits (on the driving thread) until ms have passed since `start`.
void SleepUntil(DWORD start, DWORD ms)
{
    // Unsigned subtraction stays right even when the tick counter wraps round between the two
    // readings. If ms have already passed, the call returns at once.
    const DWORD passed = GetTickCount() - start;
    if (passed < ms)
        Sleep(ms - passed);
}

// The boxes show the program's own icons.
class MessageBoxTest : public uitest::UiTest
{
protected:
    void SetUp() override
    {
        UiTest::SetUp();
        // Opening the program's pack leaves the test pack current, so this must come before the
        // swap below. It also stops the case here if the pack cannot be opened.
        ASSERT_NE(nullptr, boxtest::ProgramPack());
        m_pack = std::make_unique<boxtest::PackInPlace>(boxtest::ProgramPack());
        uitest::PumpFor(0);
    }
    void TearDown() override
    {
        // Makes the test pack current again before the base class cleans up.
        m_pack.reset();
        UiTest::TearDown();
    }

    // Runs the box modally on this thread while `drive` acts on its window
    // from another; a box still open 20 s later is ended with kAbandoned, so
    // a failing case cannot hang the run. Returns DoModal's result.
    int RunBox(CMyMessageBox& box, const std::function<void(HWND)>& drive)
    {
        // Taken here because inside the lambda the same call would give the driving thread's id,
        // and the search for the dialog would look at the wrong thread.
        const DWORD self = GetCurrentThreadId();
        m_found = false;
        std::thread driver([&] {
            HWND hBox = WaitForThreadDialog(self);
            if (hBox == NULL)
                return;
            m_found = true;
            // A plain DWORD is enough: drive reads it on the same thread, and the test thread
            // reads it only after the join.
            m_shownAt = GetTickCount();
            drive(hBox);
            // The 20 seconds start when drive returns, not when the box appears. A drive that
            // returns early therefore still leaves a countdown of up to 20 seconds time to end by
            // itself.
            const DWORD start = GetTickCount();
            while (IsWindow(hBox) && IsWindowVisible(hBox) && GetTickCount() - start < 20000)
                Sleep(20);
            if (IsWindow(hBox) && IsWindowVisible(hBox))
                box.EndDialog(kAbandoned);
        });
        // The modal loop on this thread is what handles the messages that the driving thread
        // posts.
        const int result = (int)box.DoModal();
        m_endedAt = GetTickCount();
        // The thread holds references to box, drive and the locals of the test, so it must be
        // finished before this function returns and before the results are read.
        driver.join();
        EXPECT_TRUE(m_found) << "the box never showed";
        return result;
    }

    std::unique_ptr<boxtest::PackInPlace> m_pack;
    std::atomic<bool> m_found{false};
    DWORD m_shownAt = 0;
    DWORD m_endedAt = 0;
};

// One row of the table below: a style, the input given to the box and the answer expected from it.
struct AnswerCase
{
    const char* name;
    UINT style;
    Press press;
    int expected;
};

// Enter gives the answer of the first button, while Esc gives IDNO even in a box that has only an
// OK button.
TEST_F(MessageBoxTest, AnswersByKindAndButton)
{
    const AnswerCase cases[] = {
        {"OK box, OK", MB_ICONINFORMATION, Press::First, IDOK},
        {"OK box, Enter", MB_ICONERROR, Press::Enter, IDOK},
        {"OK box, Esc", MB_ICONWARNING, Press::Esc, IDNO},
        {"Yes/No box, yes", MB_YESNO | MB_ICONQUESTION, Press::First, IDYES},
        {"Yes/No box, no", MB_YESNO | MB_ICONQUESTION, Press::Second, IDNO},
        {"Yes/No box, Enter", MB_YESNO | MB_ICONWARNING, Press::Enter, IDYES},
        {"Yes/No box, Esc", MB_YESNO | MB_ICONWARNING, Press::Esc, IDNO},
    };
    for (const AnswerCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        CMyMessageBox box(L"继续吗？", c.style, FALSE, 0);
        HWND focus = NULL, first = NULL;
        const int result = RunBox(box, [&](HWND hBox) {
            first = GetDlgItem(hBox, CMyMessageBox::IDC_FIRST_BUTTON);
            // Read before the input is posted, since the box may close as soon as it handles it.
            focus = FocusOf(hBox);
            switch (c.press)
            {
            case Press::First: Click(hBox, CMyMessageBox::IDC_FIRST_BUTTON); break;
            case Press::Second: Click(hBox, CMyMessageBox::IDC_SECOND_BUTTON); break;
            case Press::Esc: Key(hBox, VK_ESCAPE); break;
            case Press::Enter: Key(hBox, VK_RETURN); break;
            }
        });
        EXPECT_EQ(c.expected, result);
        EXPECT_EQ(c.expected, box.m_nResult);
        EXPECT_EQ(first, focus) << "the first button starts with the focus";
    }
}

TEST_F(MessageBoxTest, TitleAndButtonsFollowTheStyle)
{
    // A style of 0 gets the same title as the information kind. The second button depends on
    // MB_YESNO alone, so a question without it has just one.
    struct Case
    {
        UINT style;
        const wchar_t* title;
        bool second;
    } cases[] = {
        {MB_ICONWARNING, L"警告", false},   {MB_ICONERROR, L"错误", false},
        {MB_ICONQUESTION, L"询问", false},  {MB_ICONINFORMATION, L"提示", false},
        {0, L"提示", false},                {MB_YESNO | MB_ICONWARNING, L"警告", true},
        {MB_YESNO | MB_ICONQUESTION, L"询问", true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "style 0x" << std::hex << c.style);
        CMyMessageBox box(L"文字", c.style, FALSE, 0);
        // Title and icon are checked before the box is run, so they must be set by the constructor
        // already.
        EXPECT_STREQ(c.title, box.m_strTitle.GetString());
        EXPECT_NE(nullptr, box.m_pIcon) << "every kind has its icon in the skin pack";
        bool hasSecond = false;
        std::wstring firstCaption;
        RunBox(box, [&](HWND hBox) {
            // GetDlgItem gives NULL for a control that was not created, which is how the missing
            // second button is recognised.
            hasSecond = GetDlgItem(hBox, CMyMessageBox::IDC_SECOND_BUTTON) != NULL;
            firstCaption = WindowText(GetDlgItem(hBox, CMyMessageBox::IDC_FIRST_BUTTON));
            Click(hBox, CMyMessageBox::IDC_FIRST_BUTTON);
        });
        EXPECT_EQ(c.second, hasSecond);
        EXPECT_EQ(c.second ? L"是" : kOk, firstCaption);
    }
}

// Line heights and widths measured here with the box's own body font.
SIZE MeasureLines(HFONT hFont, const std::wstring& text, int* sumHeight)
{
    HDC hDC = GetDC(NULL);
    HGDIOBJ old = SelectObject(hDC, hFont);
    SIZE widest = {0, 0};
    *sumHeight = 0;
    size_t start = 0;
    for (;;)
    {
        // For "a\nbc" the first round finds the break at 1, measures "a" and sets start to 3 - 1 =
        // 2; the next finds no break, measures "bc" and leaves the loop.
        const size_t end = text.find(L'\n', start);
        const std::wstring line = text.substr(start, end == std::wstring::npos ? std::wstring::npos : end - start);
        SIZE s = {};
        GetTextExtentPoint32W(hDC, line.c_str(), (int)line.size(), &s);
        widest.cx = std::max(widest.cx, s.cx);
        *sumHeight += s.cy;
        if (end == std::wstring::npos)
            break;
        start = end + 1;
    }
    // The box still owns the font, so it is taken out of the DC before the DC is released.
    SelectObject(hDC, old);
    ReleaseDC(NULL, hDC);
    return widest;
}

// The expected sizes are worked out independently with MeasureLines and compared with both the
// box's fields and its real window. The texts cover one short line, none at all, several lines and
// one line too long for the minimum width.
TEST_F(MessageBoxTest, LayoutGrowsWithTheTextFromTheMinimum)
{
    const wchar_t* texts[] = {
        L"好的",
        L"",
        L"第一行：正在准备安装\n第二行\n第三行：请勿关闭电源",
        L"这一行文字很长，远远超过了消息框的最小宽度，所以消息框会随着它变宽，直到整行都能放下为止",
    };
    for (const wchar_t* text : texts)
    {
        SCOPED_TRACE(testing::Message() << "text of " << wcslen(text) << " characters");
        CMyMessageBox box(text, MB_YESNO | MB_ICONQUESTION, FALSE, 0);
        LOGFONTW lf = {};
        ASSERT_TRUE(GetObjectW((HFONT)box.m_fontBody, sizeof(lf), &lf));
        // At 96 dots per inch this is 96 * 100 / 720, rounded to 13, so lfHeight is -13; the
        // negative sign asks for a character height rather than a cell height.
        EXPECT_EQ(-MulDiv(GetDeviceCaps(GetDC(NULL), LOGPIXELSY), 100, 720), lf.lfHeight)
            << "10 points at the screen's resolution";

        RECT window = {}, first = {}, second = {};
        RunBox(box, [&](HWND hBox) {
            GetWindowRect(hBox, &window);
            GetWindowRect(GetDlgItem(hBox, CMyMessageBox::IDC_FIRST_BUTTON), &first);
            GetWindowRect(GetDlgItem(hBox, CMyMessageBox::IDC_SECOND_BUTTON), &second);
            // Treats the rectangle as two points and turns screen coordinates into the box's
            // client coordinates, so the checks do not depend on where the box stands.
            MapWindowPoints(NULL, hBox, reinterpret_cast<POINT*>(&first), 2);
            MapWindowPoints(NULL, hBox, reinterpret_cast<POINT*>(&second), 2);
            Click(hBox, CMyMessageBox::IDC_SECOND_BUTTON);
        });

        int sum = 0;
        const SIZE widest = MeasureLines((HFONT)box.m_fontBody, text, &sum);
        EXPECT_EQ(widest.cx, box.m_nTextWidth);
        // Line heights adding up to 16 give 21, so the minimum of 45 holds; a sum of 48 gives 53.
        // In the same way the width leaves its minimum of 350 once the widest line exceeds 244
        // pixels.
        EXPECT_EQ(std::max(45, sum + 5), box.m_nTextHeight);
        EXPECT_EQ(std::max(350, (int)widest.cx + 106), box.m_nWidth);
        EXPECT_EQ(140 + box.m_nTextHeight, box.m_nHeight);
        EXPECT_EQ(box.m_nWidth, window.right - window.left);
        EXPECT_EQ(box.m_nHeight, window.bottom - window.top);

        // Two buttons of 100 by 35 stand 20 apart around the middle. In a box 350 wide they span
        // 65 to 165 and 185 to 285.
        const int middle = box.m_nWidth / 2;
        EXPECT_EQ(middle - 110, first.left);
        EXPECT_EQ(middle - 10, first.right);
        EXPECT_EQ(middle + 10, second.left);
        EXPECT_EQ(middle + 110, second.right);
        EXPECT_EQ(box.m_nHeight - 55, first.top);
        EXPECT_EQ(box.m_nHeight - 20, second.bottom);
    }
}

// Pins the minimum as plain numbers. The height is 140 + 45 = 185, and the single button is
// centred: 175 - 50 = 125 to 175 + 50 = 225, from 185 - 55 = 130 down to 185 - 20 = 165.
TEST_F(MessageBoxTest, OneShortLineGivesTheSmallestBox)
{
    CMyMessageBox box(L"完成", MB_ICONINFORMATION, FALSE, 0);
    RECT button = {};
    RunBox(box, [&](HWND hBox) {
        GetWindowRect(GetDlgItem(hBox, CMyMessageBox::IDC_FIRST_BUTTON), &button);
        MapWindowPoints(NULL, hBox, reinterpret_cast<POINT*>(&button), 2);
        Click(hBox, CMyMessageBox::IDC_FIRST_BUTTON);
    });
    EXPECT_EQ(350, box.m_nWidth);
    EXPECT_EQ(45, box.m_nTextHeight);
    EXPECT_EQ(185, box.m_nHeight);
    EXPECT_EQ(125, button.left);
    EXPECT_EQ(225, button.right);
    EXPECT_EQ(130, button.top);
    EXPECT_EQ(165, button.bottom);
}

TEST_F(MessageBoxTest, CountdownShowsTheSecondsAndAnswersAtTheEnd)
{
    CMyMessageBox box(L"十秒后自动确定", MB_ICONINFORMATION, TRUE, 10);
    std::wstring afterOneSecond, atStart;
    const int result = RunBox(box, [&](HWND hBox) {
        HWND first = GetDlgItem(hBox, CMyMessageBox::IDC_FIRST_BUTTON);
        atStart = WindowText(first);
        // Halfway between the first and second tick, so a moderate delay on either side still
        // reads 9.
        SleepUntil(m_shownAt, 1500);
        afterOneSecond = WindowText(first);
    });
    EXPECT_EQ(kOk, atStart);
    EXPECT_EQ(L"确定(9)", afterOneSecond);
    EXPECT_EQ(IDOK, result);
    // No input is sent, so the box has to end by its own count. The lower bound lies under 10
    // seconds because the polling driver notices the box a little after it appeared.
    const DWORD ran = m_endedAt - m_shownAt;
    EXPECT_GE(ran, 9500u);
    EXPECT_LE(ran, 12000u);
}

TEST_F(MessageBoxTest, CountdownThatRunsOutAnswersWithTheFirstButton)
{
    const struct
    {
        UINT style;
        int expected;
    } cases[] = {{MB_YESNO | MB_ICONQUESTION, IDYES}, {MB_ICONWARNING, IDOK}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "style 0x" << std::hex << c.style);
        CMyMessageBox box(L"倒计时", c.style, TRUE, 2);
        // The empty drive leaves the box alone. RunBox would wait 20 seconds before abandoning it,
        // far longer than the count of 2.
        EXPECT_EQ(c.expected, RunBox(box, [](HWND) {}));
        EXPECT_GE(m_endedAt - m_shownAt, 1700u);
    }
}

TEST_F(MessageBoxTest, PressOnTheBodyStopsTheCountdown)
{
    CMyMessageBox box(L"点一下就不再倒计时", MB_YESNO | MB_ICONQUESTION, TRUE, 3);
    std::wstring counting, afterPress;
    bool openAfterCount = false;
    const int result = RunBox(box, [&](HWND hBox) {
        HWND first = GetDlgItem(hBox, CMyMessageBox::IDC_FIRST_BUTTON);
        SleepUntil(m_shownAt, 1300);
        counting = WindowText(first);
        // The press comes at about 1.3 seconds and the caption is read at about 1.6, before the
        // next tick is due, so the number vanishes because of the press.
        PressBody(hBox, 200, 70);
        Sleep(300);
        afterPress = WindowText(first);
        // Goes well past the 3 seconds at which a running count would have answered.
        SleepUntil(m_shownAt, 4500);
        openAfterCount = IsWindowVisible(hBox) != FALSE;
        // The second button is pressed on purpose: IDNO cannot be mistaken for the IDYES of a
        // count that ran out.
        Click(hBox, CMyMessageBox::IDC_SECOND_BUTTON);
    });
    EXPECT_EQ(L"是(2)", counting);
    EXPECT_EQ(L"是", afterPress);
    EXPECT_TRUE(openAfterCount) << "a stopped count never answers";
    EXPECT_EQ(IDNO, result);
}

// Puts the box above every window of the display and waits until the screen
// point is the box's: windows of other test processes (the program itself)
// may be shown over it, and a real press there would miss the box.
bool RaiseAndOwnPoint(HWND hBox, int x, int y)
{
    // Changes only the stacking order; position, size and activation stay as they are.
    SetWindowPos(hBox, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    POINT pt = {x, y};
    ClientToScreen(hBox, &pt);
    const DWORD start = GetTickCount();
    // WindowFromPoint may return a child control, so its top-level window is compared. Gives up
    // with false after about 2 seconds.
    while (GetAncestor(WindowFromPoint(pt), GA_ROOT) != hBox)
    {
        if (GetTickCount() - start > 2000)
            return false;
        Sleep(20);
    }
    return true;
}

// Polls, on the driving thread, until done() holds or timeoutMs passed.
bool PollUntil(const std::function<bool()>& done, DWORD timeoutMs)
{
    // The condition is tested before the time, so it is checked at least once even with a timeout
    // of 0.
    const DWORD start = GetTickCount();
    while (!done())
    {
        if (GetTickCount() - start > timeoutMs)
            return false;
        Sleep(20);
    }
    return true;
}

// The same with the real pointer: the press also starts the system's move
// loop, which must end with the release and leave the box answering. The
// count is long enough for a slow xdotool under load, and each step waits
// for what it needs instead of a fixed time.
TEST_F(MessageBoxTest, RealPressOnTheBodyStopsTheCountdown)
{
    const int seconds = 6;
    CMyMessageBox box(L"用鼠标点一下", MB_YESNO | MB_ICONQUESTION, TRUE, seconds);
    std::wstring counting, afterPress;
    bool owned = false, inputSent = false, openAfterCount = false;
    DWORD pressedAt = 0;
    const int result = RunBox(box, [&](HWND hBox) {
        HWND first = GetDlgItem(hBox, CMyMessageBox::IDC_FIRST_BUTTON);
        HWND second = GetDlgItem(hBox, CMyMessageBox::IDC_SECOND_BUTTON);
        // Returns with the first tick, when the caption turns from the plain word into the one
        // with 6 - 1 = 5 behind it.
        PollUntil([&] { return WindowText(first) != L"是"; }, 3000);
        counting = WindowText(first);
        owned = RaiseAndOwnPoint(hBox, 200, 70);
        // If the pointer cannot be moved, the button is not pressed, so no press lands on whatever
        // lies under it.
        inputSent = uitest::MoveMouseToClient(hBox, 200, 70) && uitest::MouseDown();
        Sleep(150);
        // MouseUp stands first so that the release is sent even when the press failed; the other
        // order would skip it and could leave the button held down.
        inputSent = uitest::MouseUp() && inputSent;
        PollUntil([&] { return WindowText(first) == L"是"; }, 3000);
        // Taken after the caption has changed, so a value under 6 seconds proves that the press
        // took effect while the count was still due to run.
        pressedAt = GetTickCount();
        afterPress = WindowText(first);
        // 700 ms past the end of the count, when a box still counting would have answered.
        SleepUntil(m_shownAt, seconds * 1000 + 700);
        openAfterCount = IsWindowVisible(hBox) != FALSE;
        RECT r;
        GetClientRect(second, &r);
        uitest::MoveMouseToClient(second, r.right / 2, r.bottom / 2);
        uitest::Click();
    });
    uitest::ParkMouse();
    EXPECT_TRUE(owned) << "another window stays over the box";
    EXPECT_TRUE(inputSent) << "xdotool failed";
    EXPECT_EQ(L"是(" + std::to_wstring(seconds - 1) + L")", counting);
    EXPECT_EQ(L"是", afterPress);
    EXPECT_LT(pressedAt - m_shownAt, seconds * 1000u) << "the press came after the count ended";
    EXPECT_TRUE(openAfterCount) << "a stopped count never answers";
    EXPECT_EQ(IDNO, result) << "a real click on no";
}

// The wait of 2.3 seconds leaves room for two ticks, which must neither change the caption nor
// close the box. Esc then gives IDNO, which a finished count in an OK box would not.
TEST_F(MessageBoxTest, CountdownOfZeroWaitsForAnAnswer)
{
    CMyMessageBox box(L"没有秒数的倒计时", MB_ICONINFORMATION, TRUE, 0);
    std::wstring caption;
    bool open = false;
    const int result = RunBox(box, [&](HWND hBox) {
        SleepUntil(m_shownAt, 2300);
        caption = WindowText(GetDlgItem(hBox, CMyMessageBox::IDC_FIRST_BUTTON));
        open = IsWindowVisible(hBox) != FALSE;
        Key(hBox, VK_ESCAPE);
    });
    EXPECT_EQ(kOk, caption) << "no count below zero is shown";
    EXPECT_TRUE(open);
    EXPECT_EQ(IDNO, result);
}

TEST_F(MessageBoxTest, PaintsBandBodyIconAndChineseText)
{
    CMyMessageBox box(L"是否继续安装系统？\n安装过程中电脑会自动重启数次。", MB_YESNO | MB_ICONQUESTION,
                      FALSE, 0);
    COLORREF band = 0, body = 0, icon = 0;
    int textPixels = 0;
    bool saved = false;
    RunBox(box, [&](HWND hBox) {
        // Gives the box time to paint before its pixels are read.
        Sleep(500);
        band = PixelAt(hBox, 300, 5);
        body = PixelAt(hBox, 10, 120);
        icon = PixelAt(hBox, 20 + 10, 60 + 22);
        // Dark pixels where the body text goes.
        for (int x = 86; x < box.m_nWidth - 20; x += 1)
            for (int y = 65; y < 65 + box.m_nTextHeight; y += 2)
                if (GetRValue(PixelAt(hBox, x, y)) < 128)
                    ++textPixels;
        saved = !uitest::SavePng(hBox, L"chinese").empty();
        Click(hBox, CMyMessageBox::IDC_FIRST_BUTTON);
    });
    // A COLORREF holds blue, green and red from the high byte down, so this is red 0x17, green
    // 0xAD, blue 0x65.
    EXPECT_EQ(0x65AD17u, band);
    EXPECT_EQ(0xFFFFFFu, body);
    EXPECT_TRUE(Near(0xE68C2F, icon, 8)) << std::hex << icon << ": the question icon's blue";
    // The scan takes each column but only every second row. A pixel that cannot be read comes back
    // as CLR_INVALID, whose red byte is 255, so it does not count as dark.
    EXPECT_GT(textPixels, 50);
    EXPECT_TRUE(saved);
}

TEST_F(MessageBoxTest, WorkerThreadBoxIsOwnedByTheMainWindow)
{
    // Created on the test thread, which therefore has to handle this window's messages while the
    // worker shows its box.
    CWnd main;
    ASSERT_TRUE(main.CreateEx(0, NULL, L"main", WS_POPUP | WS_VISIBLE, 10, 10, 200, 100, NULL, NULL));
    CWnd* previous = theApp.m_pMainWnd;
    theApp.m_pMainWnd = &main;

    // Starts at a value that is no button id, so a change shows that the worker's box has
    // returned.
    std::atomic<int> result{-100};
    std::atomic<DWORD> workerId{0};
    std::atomic<HWND> owner{NULL};
    std::atomic<bool> mainDisabled{false};
    std::thread worker([&] {
        workerId = GetCurrentThreadId();
        result = ShowMyMessageBox(MB_ICONERROR, FALSE, L"后台线程的提示", 0);
    });
    std::thread driver([&] {
        // The search needs the worker's thread id, and 0 means that the worker has not stored it
        // yet.
        while (workerId == 0)
            Sleep(5);
        HWND hBox = WaitForThreadDialog(workerId);
        if (hBox == NULL)
            return;
        owner = GetWindow(hBox, GW_OWNER);
        // Read before the click, because the owner is enabled again when the box closes.
        mainDisabled = !IsWindowEnabled(main.m_hWnd);
        Click(hBox, CMyMessageBox::IDC_FIRST_BUTTON);
    });
    // The box's thread talks to the main window's thread while it runs.
    EXPECT_TRUE(uitest::WaitUntil([&] { return result != -100; }, 20000));
    // Joining before the box has answered would block the thread that owns the main window while
    // the box's thread may need a reply from it.
    worker.join();
    driver.join();
    // theApp outlives this case, so it must not keep a pointer to the local window.
    theApp.m_pMainWnd = previous;

    EXPECT_EQ(IDOK, result);
    EXPECT_EQ(main.m_hWnd, owner.load());
    EXPECT_TRUE(mainDisabled);
    EXPECT_TRUE(IsWindowEnabled(main.m_hWnd)) << "the owner is enabled again";
    // Comes last because the checks above still use the window's handle and state.
    main.DestroyWindow();
}

}  // namespace
