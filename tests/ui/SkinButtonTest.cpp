/*
 * Drives skinned buttons by styles, messages, direct drawing and real mouse input, and checks
 * their check state, pictures and notifications. SetUp opens a host, MakeButton puts a button on
 * it with pictures that differ in colour, and the tests read the pixel at its centre to learn
 * which picture was chosen. Checking a radio button reaches the rest of its group by posted
 * messages, so tests pump or wait before reading the others. Some tests set the hover flag by hand
 * through TestSkinButton; others move the real pointer, which TearDown parks before the host goes
 * away.
 */
#include "ui/xSkinButton.h"

#include <gtest/gtest.h>

#include "UiTestSupport.h"

namespace {

using namespace uitest;

// Opens the hover flag to the picture-choice table.
class TestSkinButton : public CxSkinButton
{
public:
    using CxSkinButton::m_bHovering;
};

// Twice the 40 x 20 pictures in each direction, so one picture pixel covers 2 x 2 button pixels.
const int kButtonWidth = 80;
const int kButtonHeight = 40;

class SkinButtonTest : public UiTest
{
protected:
    void SetUp() override
    {
        UiTest::SetUp();
        ASSERT_TRUE(m_host.Open(300, 200));
    }
    void TearDown() override
    {
        // The pointer is shared by all tests: left at (60, 40), it would lie over the next test's
        // button at the default place, which could then start out hovered.
        ParkMouse();
        m_host.DestroyWindow();
        UiTest::TearDown();
    }

    // A button at (x, y) of the host, with the colour-coded pictures.
    bool MakeButton(CxSkinButton& button, DWORD style, UINT id, int x = 20, int y = 20,
                    bool edge = false, bool withOver = true, bool withDisabled = true)
    {
        if (!button.Create(L"", WS_VISIBLE | style, CRect(x, y, x + kButtonWidth, y + kButtonHeight),
                           &m_host, id))
            return false;
        const CString prefix = edge ? L"fx_edge_" : L"fx_";
        // An empty name means that the button has no such picture, which is how the fallbacks for
        // a missing over or disabled picture are reached.
        button.SetSkin(prefix + L"normal.png", prefix + L"down.png",
                       withOver ? prefix + L"over.png" : CString(),
                       withDisabled ? prefix + L"disabled.png" : CString());
        button.RedrawWindow();
        PumpFor(20);
        return true;
    }

    // Client point of the host at the button's centre, and one well off it.
    CPoint Centre(const CxSkinButton& button) const
    {
        // GetWindowRect answers in screen coordinates, while pixel reads and mouse moves take the
        // host's client coordinates. A button at the default (20, 20) gives (60, 40).
        CRect rect;
        button.GetWindowRect(&rect);
        m_host.ScreenToClient(&rect);
        return rect.CenterPoint();
    }

    TestHost m_host;
};

TEST_F(SkinButtonTest, KindComesFromTheStyleAndEveryKindIsOwnerDrawn)
{
    struct Case
    {
        const char* name;
        DWORD style;
        bool subclassed;  // taken over after creation, as a template's control
        int kind;
    };
    // Only the two auto styles give a check box or a radio button; the plain ones, whose owner
    // would have to set the check itself, count as push buttons.
    const Case cases[] = {
        {"push", BS_PUSHBUTTON, false, CxSkinButton::kPush},
        {"default push", BS_DEFPUSHBUTTON, false, CxSkinButton::kPush},
        {"auto check box", BS_AUTOCHECKBOX, false, CxSkinButton::kCheckBox},
        {"auto radio", BS_AUTORADIOBUTTON, false, CxSkinButton::kRadio},
        {"plain check box", BS_CHECKBOX, false, CxSkinButton::kPush},
        {"plain radio", BS_RADIOBUTTON, false, CxSkinButton::kPush},
        {"auto check box, subclassed", BS_AUTOCHECKBOX, true, CxSkinButton::kCheckBox},
        {"auto radio, subclassed", BS_AUTORADIOBUTTON, true, CxSkinButton::kRadio},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CxSkinButton button;
        if (c.subclassed)
        {
            // Here the window exists as an ordinary BUTTON before the object is attached, so the
            // kind has to be read from the style of a live window and not from the arguments of
            // Create.
            HWND hWnd = CreateWindowExW(0, L"BUTTON", L"", WS_CHILD | WS_VISIBLE | c.style, 0, 0, 40,
                                        20, m_host.m_hWnd, (HMENU)50, NULL, NULL);
            ASSERT_TRUE(button.SubclassWindow(hWnd));
        }
        else
        {
            ASSERT_TRUE(button.Create(L"", c.style, CRect(0, 0, 40, 20), &m_host, 50));
        }
        EXPECT_EQ(c.kind, button.GetKind());
        // The button type is one value under BS_TYPEMASK, not a set of flags. BS_OWNERDRAW
        // overwrites the original type, so the kind must be worked out before the style is changed
        // and kept apart from it.
        EXPECT_EQ((UINT)BS_OWNERDRAW, button.GetButtonStyle() & BS_TYPEMASK);
        button.DestroyWindow();
    }
}

TEST_F(SkinButtonTest, CheckStateFollowsBmSetCheckExceptForPushButtons)
{
    const DWORD styles[] = {BS_PUSHBUTTON, BS_AUTOCHECKBOX, BS_AUTORADIOBUTTON};
    for (DWORD style : styles)
    {
        SCOPED_TRACE(style);
        CxSkinButton button;
        ASSERT_TRUE(MakeButton(button, style, 60));
        // A push button takes BM_SETCHECK without effect, so for that style the checks below
        // expect BST_UNCHECKED throughout.
        const LRESULT checkedValue = style == BS_PUSHBUTTON ? BST_UNCHECKED : BST_CHECKED;
        EXPECT_EQ(BST_UNCHECKED, button.SendMessage(BM_GETCHECK));
        EXPECT_EQ(0, button.SendMessage(BM_SETCHECK, BST_CHECKED));
        EXPECT_EQ(checkedValue, button.SendMessage(BM_GETCHECK));
        EXPECT_EQ(checkedValue, (LRESULT)button.GetCheck());
        // Any non-zero state checks.
        button.SendMessage(BM_SETCHECK, BST_UNCHECKED);
        // BST_INDETERMINATE is 2, yet a check box reads back as BST_CHECKED, 1: there is no third
        // state. The uncheck before it makes sure that the result comes from this message and not
        // from the earlier check.
        button.SendMessage(BM_SETCHECK, BST_INDETERMINATE);
        EXPECT_EQ(checkedValue, button.SendMessage(BM_GETCHECK));
        button.SendMessage(BM_SETCHECK, BST_UNCHECKED);
        EXPECT_EQ(BST_UNCHECKED, button.SendMessage(BM_GETCHECK));
        button.DestroyWindow();
    }
}

TEST_F(SkinButtonTest, CheckingARadioButtonUnchecksTheRestOfItsDialogGroup)
{
    // WS_GROUP starts a group that runs on in creation order until the next control with that
    // style. So first, second, plain and third form one group, and nextGroup starts another;
    // creating them in a different order would change the groups.
    CxSkinButton first, second, third, nextGroup;
    ASSERT_TRUE(MakeButton(first, BS_AUTORADIOBUTTON | WS_GROUP, 71, 10, 10));
    ASSERT_TRUE(MakeButton(second, BS_AUTORADIOBUTTON, 72, 100, 10));
    // A control of the group that is not a skinned button gets the message too.
    CButton plain;
    ASSERT_TRUE(plain.Create(L"plain", WS_VISIBLE | BS_PUSHBUTTON, CRect(190, 10, 280, 50), &m_host, 73));
    ASSERT_TRUE(MakeButton(third, BS_AUTORADIOBUTTON, 74, 10, 60));
    ASSERT_TRUE(MakeButton(nextGroup, BS_AUTORADIOBUTTON | WS_GROUP, 75, 100, 60));

    // The others are unchecked by posted messages: each check is let through
    // before the next.
    nextGroup.SendMessage(BM_SETCHECK, BST_CHECKED);
    first.SendMessage(BM_SETCHECK, BST_CHECKED);
    // Checking first posts an uncheck to the others, third among them. If that message were still
    // queued when third is checked, it would arrive afterwards and clear third again.
    PumpFor(50);
    third.SendMessage(BM_SETCHECK, BST_CHECKED);
    EXPECT_TRUE(WaitUntil([&] { return first.GetCheck() == BST_UNCHECKED; }));
    EXPECT_EQ(BST_UNCHECKED, second.GetCheck());
    EXPECT_EQ(BST_CHECKED, third.GetCheck());
    // It was checked before all the others, so this shows that a group walk does not reach past
    // the WS_GROUP boundary.
    EXPECT_EQ(BST_CHECKED, nextGroup.GetCheck());

    second.SendMessage(BM_SETCHECK, BST_CHECKED);
    EXPECT_TRUE(WaitUntil([&] { return third.GetCheck() == BST_UNCHECKED; }));
    EXPECT_EQ(BST_UNCHECKED, first.GetCheck());
    EXPECT_EQ(BST_CHECKED, second.GetCheck());
    EXPECT_EQ(BST_CHECKED, nextGroup.GetCheck());

    // Checked again while checked: it stays so.
    second.SendMessage(BM_SETCHECK, BST_CHECKED);
    // Nothing is expected to change, so there is no condition to wait for; the pump gives a stray
    // posted uncheck time to arrive before the state is read.
    PumpFor(50);
    EXPECT_EQ(BST_CHECKED, second.GetCheck());
}

TEST_F(SkinButtonTest, CheckingADisabledRadioButtonEndsItsGroupWalk)
{
    // The group walk skips disabled controls, so from a disabled button it
    // never comes back to its start.
    CxSkinButton first, second, third;
    ASSERT_TRUE(MakeButton(first, BS_AUTORADIOBUTTON | WS_GROUP, 81, 10, 10));
    ASSERT_TRUE(MakeButton(second, BS_AUTORADIOBUTTON, 82, 100, 10));
    ASSERT_TRUE(MakeButton(third, BS_AUTORADIOBUTTON, 83, 10, 60));
    second.SendMessage(BM_SETCHECK, BST_CHECKED);
    third.SendMessage(BM_SETCHECK, BST_CHECKED);
    PumpFor(20);
    first.EnableWindow(FALSE);

    // That this call returns at all is part of the test. With first disabled, only second and
    // third are left to visit, so the walk needs an end other than meeting its starting button.
    EXPECT_EQ(0, first.SendMessage(BM_SETCHECK, BST_CHECKED));
    EXPECT_TRUE(WaitUntil([&] { return third.GetCheck() == BST_UNCHECKED; }));
    EXPECT_EQ(BST_UNCHECKED, second.GetCheck());
    EXPECT_EQ(BST_CHECKED, first.GetCheck());
}

TEST_F(SkinButtonTest, PictureFollowsStateCheckAndHover)
{
    // One row of the picture choice. itemState goes straight into the draw request, so a selected
    // or disabled look needs neither a mouse press nor EnableWindow, while checked and hovering
    // are set on the button itself.
    struct Case
    {
        const char* name;
        DWORD style;
        UINT itemState;
        bool checked;
        bool hovering;
        bool withOver;
        bool withDisabled;
        COLORREF expected;
    };
    const COLORREF bk = m_host.Background();
    // The rows fix an order of precedence. A disabled button with a disabled picture shows that
    // one, checked or not; without it, the check picks down or normal and hover is ignored. An
    // enabled button shows down if selected or checked, then over if hovered, with down standing
    // in when there is no over picture, and otherwise normal.
    const Case cases[] = {
        {"normal", BS_AUTOCHECKBOX, 0, false, false, true, true, kFxNormal},
        {"selected", BS_PUSHBUTTON, ODS_SELECTED, false, false, true, true, kFxDown},
        {"checked", BS_AUTOCHECKBOX, 0, true, false, true, true, kFxDown},
        {"checked beats hover", BS_AUTOCHECKBOX, 0, true, true, true, true, kFxDown},
        {"hovered", BS_PUSHBUTTON, 0, false, true, true, true, kFxOver},
        {"hovered without over picture", BS_PUSHBUTTON, 0, false, true, false, true, kFxDown},
        {"disabled", BS_AUTOCHECKBOX, ODS_DISABLED, false, false, true, true, kFxDisabled},
        {"disabled and checked", BS_AUTOCHECKBOX, ODS_DISABLED, true, false, true, true, kFxDisabled},
        {"disabled without disabled picture", BS_AUTOCHECKBOX, ODS_DISABLED, false, true, true, false,
         kFxNormal},
        {"disabled and checked without disabled picture", BS_AUTOCHECKBOX, ODS_DISABLED, true, false,
         true, false, kFxDown},
    };
    CDC screen;
    ASSERT_TRUE(screen.Attach(GetDC(NULL)));
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        TestSkinButton button;
        ASSERT_TRUE(MakeButton(button, c.style, 90, 20, 20, false, c.withOver, c.withDisabled));
        button.SendMessage(BM_SETCHECK, c.checked ? BST_CHECKED : BST_UNCHECKED);
        // Set last, and no messages are pumped from here to DrawItem, so a queued mouse message
        // cannot change the flag before it is used.
        button.m_bHovering = c.hovering;

        CDC target;
        ASSERT_TRUE(target.CreateCompatibleDC(&screen));
        CBitmap bits;
        // Made to match the screen, not target: a new memory DC holds a 1 x 1 monochrome bitmap,
        // and a bitmap compatible with it would be monochrome too, losing the colours that tell
        // the pictures apart.
        ASSERT_TRUE(bits.CreateCompatibleBitmap(&screen, kButtonWidth, kButtonHeight));
        CBitmap* old = target.SelectObject(&bits);
        // Gives the bitmap known contents, so pixels that DrawItem leaves alone read as black.
        target.FillSolidRect(0, 0, kButtonWidth, kButtonHeight, RGB(0, 0, 0));
        DRAWITEMSTRUCT dis = {};
        dis.CtlType = ODT_BUTTON;
        dis.CtlID = 90;
        dis.itemAction = ODA_DRAWENTIRE;
        dis.itemState = c.itemState;
        dis.hwndItem = button.m_hWnd;
        dis.hDC = target.m_hDC;
        dis.rcItem = CRect(0, 0, kButtonWidth, kButtonHeight);
        // Called directly, so the drawing is finished on return and the pixels can be read without
        // waiting.
        button.DrawItem(&dis);

        const COLORREF centre = target.GetPixel(kButtonWidth / 2, kButtonHeight / 2);
        EXPECT_TRUE(SameColour(c.expected, centre)) << std::hex << centre;
        EXPECT_NE(nullptr, button.GetCurrentPicture());
        // Pictures cover the whole client area, over the copy of the host.
        EXPECT_FALSE(SameColour(bk, target.GetPixel(2, 2)));
        // bits is declared after target and so destroyed before it, and GDI does not delete a
        // bitmap that is still selected into a DC.
        target.SelectObject(old);
        button.DestroyWindow();
    }
    // The handle came from GetDC and has to go back through ReleaseDC. Detach takes it out of the
    // CDC, whose destructor would otherwise call DeleteDC on it.
    ReleaseDC(NULL, screen.Detach());
}

TEST_F(SkinButtonTest, MissingPicturesFallBackAndAButtonWithoutAnyShowsThePage)
{
    TestSkinButton button;
    ASSERT_TRUE(button.Create(L"", WS_VISIBLE | BS_AUTOCHECKBOX, CRect(20, 20, 100, 60), &m_host, 91));
    // Only the down picture is in the pack.
    button.SetSkin(L"fx_missing_normal.png", L"fx_down.png", L"fx_missing_over.png", L"");
    button.RedrawWindow();
    const CPoint centre = Centre(button);
    EXPECT_TRUE(WaitForPixel(m_host.m_hWnd, centre.x, centre.y, m_host.Background()));
    EXPECT_EQ(nullptr, button.GetCurrentPicture());

    button.m_bHovering = true;  // over is missing: down stands in
    button.RedrawWindow();
    EXPECT_TRUE(WaitForPixel(m_host.m_hWnd, centre.x, centre.y, kFxDown));
    button.m_bHovering = false;

    button.EnableWindow(FALSE);  // no disabled picture, unchecked: normal, also missing
    button.RedrawWindow();
    EXPECT_TRUE(WaitForPixel(m_host.m_hWnd, centre.x, centre.y, m_host.Background()));
    SavePng(m_host.m_hWnd, L"no-pictures");
}

TEST_F(SkinButtonTest, NewSkinShowsAtTheNextDrawAndAMissingNameDropsTheOldPicture)
{
    TestSkinButton button;
    ASSERT_TRUE(MakeButton(button, BS_PUSHBUTTON, 93));
    const CPoint centre = Centre(button);
    EXPECT_TRUE(WaitForPixel(m_host.m_hWnd, centre.x, centre.y, kFxNormal));

    // Pictures already drawn are not kept past a new skin.
    button.SetSkin(L"fx_over.png", L"fx_down.png", L"", L"");
    button.RedrawWindow();
    EXPECT_TRUE(WaitForPixel(m_host.m_hWnd, centre.x, centre.y, kFxOver));

    button.SetSkin(L"fx_missing_normal.png", L"fx_down.png", L"", L"");
    button.RedrawWindow();
    EXPECT_TRUE(WaitForPixel(m_host.m_hWnd, centre.x, centre.y, m_host.Background()));
    // The normal picture of the previous skin is dropped even though its replacement was not
    // found; had it been kept, the centre would still show kFxOver.
    EXPECT_EQ(nullptr, button.GetCurrentPicture());

    // With no over picture, hovering shows the down one.
    button.m_bHovering = true;
    button.RedrawWindow();
    EXPECT_TRUE(WaitForPixel(m_host.m_hWnd, centre.x, centre.y, kFxDown));
    button.m_bHovering = false;
}

TEST_F(SkinButtonTest, TransparentEdgeShowsTheParentsBackgroundAsCaptured)
{
    const COLORREF first = m_host.Background();
    CxSkinButton button;
    ASSERT_TRUE(MakeButton(button, BS_AUTOCHECKBOX, 92, 40, 40, true));
    const CPoint centre = Centre(button);
    // The 4-pixel transparent border of the 40 x 20 picture is 8 x 8 pixels here.
    const CPoint edge(40 + 3, 40 + 3);
    // The edge point (43, 43) lies 3 pixels inside the button at (40, 40), well within its 8
    // transparent pixels, while the centre is covered by the picture.
    EXPECT_TRUE(WaitForPixel(m_host.m_hWnd, centre.x, centre.y, kFxNormal));
    COLORREF seen = 0;
    EXPECT_TRUE(WaitForPixel(m_host.m_hWnd, edge.x, edge.y, first, 2000, &seen)) << std::hex << seen;
    SavePng(m_host.m_hWnd, L"normal");

    // No RedrawWindow follows here or after EnableWindow below: the button has to repaint itself
    // when its check or enabled state changes.
    button.SendMessage(BM_SETCHECK, BST_CHECKED);
    EXPECT_TRUE(WaitForPixel(m_host.m_hWnd, centre.x, centre.y, kFxDown));
    SavePng(m_host.m_hWnd, L"checked");
    button.EnableWindow(FALSE);
    EXPECT_TRUE(WaitForPixel(m_host.m_hWnd, centre.x, centre.y, kFxDisabled));
    SavePng(m_host.m_hWnd, L"disabled");

    // The copy is taken once: a page repainted in another colour still shows
    // the first one through the button's edge.
    const COLORREF second = RGB(30, 200, 200);
    m_host.SetBackground(second);
    // Point (5, 5) is bare page. Waiting for the new colour there first shows that the repaint has
    // reached the screen; without it, the edge could still show the old colour simply because
    // nothing had been painted yet.
    EXPECT_TRUE(WaitForPixel(m_host.m_hWnd, 5, 5, second));
    EXPECT_TRUE(WaitForPixel(m_host.m_hWnd, edge.x, edge.y, first, 2000, &seen)) << std::hex << seen;
    SavePng(m_host.m_hWnd, L"repainted-page");
}

TEST_F(SkinButtonTest, RealPointerOverTheButtonShowsTheOverPictureUntilItLeaves)
{
    CxSkinButton withOver;
    ASSERT_TRUE(MakeButton(withOver, BS_PUSHBUTTON, 93, 20, 20));
    CxSkinButton withoutOver;
    // The two flags are edge and withOver: plain pictures, but none for hovering. Its centre is at
    // (190, 40), that of the first button at (60, 40).
    ASSERT_TRUE(MakeButton(withoutOver, BS_PUSHBUTTON, 94, 150, 20, false, false));
    const CPoint a = Centre(withOver);
    const CPoint b = Centre(withoutOver);
    const CPoint off(120, 150);

    // Both buttons end at y = 60, so (120, 150) is clear of them and gives a known start without
    // hover, wherever the pointer was before.
    ASSERT_TRUE(MoveMouseToClient(m_host.m_hWnd, off.x, off.y));
    EXPECT_TRUE(WaitForPixel(m_host.m_hWnd, a.x, a.y, kFxNormal));

    ASSERT_TRUE(MoveMouseToClient(m_host.m_hWnd, a.x, a.y));
    COLORREF seen = 0;
    EXPECT_TRUE(WaitForPixel(m_host.m_hWnd, a.x, a.y, kFxOver, 2000, &seen)) << std::hex << seen;
    SavePng(m_host.m_hWnd, L"over");

    // Straight onto the next button: the first one is left.
    ASSERT_TRUE(MoveMouseToClient(m_host.m_hWnd, b.x, b.y));
    EXPECT_TRUE(WaitForPixel(m_host.m_hWnd, a.x, a.y, kFxNormal, 2000, &seen)) << std::hex << seen;
    EXPECT_TRUE(WaitForPixel(m_host.m_hWnd, b.x, b.y, kFxDown, 2000, &seen)) << std::hex << seen;
    SavePng(m_host.m_hWnd, L"over-without-over-picture");

    ASSERT_TRUE(MoveMouseToClient(m_host.m_hWnd, off.x, off.y));
    EXPECT_TRUE(WaitForPixel(m_host.m_hWnd, b.x, b.y, kFxNormal, 2000, &seen)) << std::hex << seen;
    // Hovering must not count as a click. Counts cannot be negative, so a sum of 0 means that
    // neither button sent a command.
    EXPECT_EQ(0, m_host.CommandCount(93) + m_host.CommandCount(94));
}

TEST_F(SkinButtonTest, CheckBoxPressedAndReleasedOffItStaysAsItWas)
{
    CxSkinButton box;
    ASSERT_TRUE(MakeButton(box, BS_AUTOCHECKBOX, 95, 20, 20));
    const CPoint centre = Centre(box);
    const CPoint off(200, 150);

    ASSERT_TRUE(MoveMouseToClient(m_host.m_hWnd, centre.x, centre.y));
    // The over picture has to show before the press; the change to down that follows can then only
    // come from the mouse button.
    ASSERT_TRUE(WaitForPixel(m_host.m_hWnd, centre.x, centre.y, kFxOver));
    ASSERT_TRUE(MouseDown());
    COLORREF seen = 0;
    EXPECT_TRUE(WaitForPixel(m_host.m_hWnd, centre.x, centre.y, kFxDown, 2000, &seen)) << std::hex << seen;
    SavePng(m_host.m_hWnd, L"pressed");
    ASSERT_TRUE(MoveMouseToClient(m_host.m_hWnd, off.x, off.y));
    // Held off the button, it no longer looks pushed.
    EXPECT_TRUE(WaitForPixel(m_host.m_hWnd, centre.x, centre.y, kFxNormal, 2000, &seen)) << std::hex << seen;
    SavePng(m_host.m_hWnd, L"pressed-moved-off");
    ASSERT_TRUE(MouseUp());
    // A wrong toggle or command would come after the release, and its absence cannot be waited
    // for, so a fixed time is given before both are read.
    PumpFor(150);
    EXPECT_EQ(BST_UNCHECKED, box.GetCheck());
    EXPECT_EQ(0, m_host.CommandCount(95));

    // A whole click on it checks it and tells the page.
    ASSERT_TRUE(MoveMouseToClient(m_host.m_hWnd, centre.x, centre.y));
    ASSERT_TRUE(Click());
    EXPECT_TRUE(WaitUntil([&] { return box.GetCheck() == BST_CHECKED; }));
    // Waited for separately, because the check can already be visible before the page has received
    // the command.
    EXPECT_TRUE(WaitUntil([&] { return m_host.CommandCount(95) == 1; }));
}

TEST_F(SkinButtonTest, DoubleClickOnACheckBoxTogglesItTwice)
{
    // Records every change of the check state.
    class RecordingBox : public CxSkinButton
    {
    public:
        std::vector<LRESULT> states;

    protected:
        LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
        {
            // The base class runs first, so the state read below is the one after the change. That
            // read also goes straight to the base class, not back through this override. A toggle
            // by mouse is recorded only because the button checks itself by a BM_SETCHECK message.
            LRESULT result = CxSkinButton::WindowProc(message, wParam, lParam);
            if (message == BM_SETCHECK)
                states.push_back(CxSkinButton::WindowProc(BM_GETCHECK, 0, 0));
            return result;
        }
    };
    RecordingBox box;
    ASSERT_TRUE(MakeButton(box, BS_AUTOCHECKBOX, 96, 20, 20));
    const CPoint centre = Centre(box);
    ASSERT_TRUE(MoveMouseToClient(m_host.m_hWnd, centre.x, centre.y));
    PumpFor(50);
    // Windows delivers the second press of a double click to a BUTTON window as WM_LBUTTONDBLCLK,
    // not WM_LBUTTONDOWN, and the button has to treat it as a click of its own.
    ASSERT_TRUE(Click(1, 2));
    EXPECT_TRUE(WaitUntil([&] { return box.states.size() >= 2; }));
    // Two changes are enough to end the wait; the extra time lets an unwanted third one be
    // recorded, which the exact comparison below would then catch.
    PumpFor(100);
    EXPECT_EQ((std::vector<LRESULT>{BST_CHECKED, BST_UNCHECKED}), box.states);
    EXPECT_EQ(BST_UNCHECKED, box.GetCheck());
    EXPECT_EQ(2, m_host.CommandCount(96));
}

TEST_F(SkinButtonTest, SpaceBarTogglesACheckBox)
{
    CxSkinButton box;
    ASSERT_TRUE(MakeButton(box, BS_AUTOCHECKBOX, 97, 20, 20));
    // The toggle comes with the key press, as no WM_KEYUP is ever sent. Sending straight to the
    // window needs no keyboard focus, and an lParam of 0 marks each message as a fresh press, not
    // a repeat.
    box.SendMessage(WM_KEYDOWN, VK_SPACE, 0);
    EXPECT_EQ(BST_CHECKED, box.GetCheck());
    box.SendMessage(WM_KEYDOWN, VK_SPACE, 0);
    EXPECT_EQ(BST_UNCHECKED, box.GetCheck());
    box.SendMessage(WM_KEYDOWN, 'A', 0);
    EXPECT_EQ(BST_UNCHECKED, box.GetCheck());
}

// Callback for EnumThreadWindows; lParam points to an HWND that is written only on a match, so the
// caller must set it to NULL first. Returning TRUE keeps the enumeration going, so with several
// matches the last one wins. Tooltips without a live owner window are passed over.
BOOL CALLBACK FindToolTip(HWND hWnd, LPARAM lParam)
{
    wchar_t name[64];
    GetClassNameW(hWnd, name, 64);
    if (lstrcmpiW(name, TOOLTIPS_CLASSW) == 0 && IsWindow(GetWindow(hWnd, GW_OWNER)))
        *(HWND*)lParam = hWnd;
    return TRUE;
}

TEST_F(SkinButtonTest, ToolTipHasOneToolOverTheButton)
{
    CxSkinButton button;
    ASSERT_TRUE(MakeButton(button, BS_PUSHBUTTON, 98));
    button.SetToolTipText(NULL);
    button.SetToolTipText(L"first");
    button.SetToolTipText(L"second");
    HWND tip = NULL;
    EnumThreadWindows(GetCurrentThreadId(), &FindToolTip, (LPARAM)&tip);
    ASSERT_NE(nullptr, tip);
    // Three calls, the first with NULL, must leave a single tool: a later text replaces the
    // earlier one instead of adding a tool beside it.
    EXPECT_EQ(1, (int)SendMessageW(tip, TTM_GETTOOLCOUNT, 0, 0));
    wchar_t text[40] = {};
    TTTOOLINFOW ti = {};
    // The size without the last member, lpReserved, is accepted by common controls both before and
    // from version 6; the older ones refuse the full structure.
    ti.cbSize = TTTOOLINFOW_V2_SIZE;
    ti.hwnd = button.m_hWnd;
    // A tool is found by the pair of window and id, so this has to equal the id under which the
    // button registered its tool.
    ti.uId = 1;
    ti.lpszText = text;
    SendMessageW(tip, TTM_GETTEXTW, 40, (LPARAM)&ti);
    EXPECT_STREQ(L"second", text);
    // A tooltip has no width limit (-1) until one is set, and only with a limit does it break long
    // text into lines.
    EXPECT_EQ(400, (int)SendMessageW(tip, TTM_GETMAXTIPWIDTH, 0, 0));
}

}  // namespace
