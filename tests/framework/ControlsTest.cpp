#include "framework/CommonControls.h"
#include "framework/Controls.h"
#include "framework/Dialog.h"

#include <gtest/gtest.h>

#include "DialogTemplate.h"
#include "WindowTestSupport.h"

namespace {

// A page with a link and a button that share one control id, as the
// download page has; counts the commands that reach the page itself.
class SharedIdPage : public CDialog
{
public:
    int commands = 0;
    int drawItems = 0;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override
    {
        if (LOWORD(wParam) == kSharedId)
            ++commands;
        return CDialog::OnCommand(wParam, lParam);
    }
    void OnDrawItem(int, LPDRAWITEMSTRUCT) override { ++drawItems; }

    static const UINT kSharedId = 10113;
};

// Takes its own clicks, as a link does, so they never reach the page.
class ClickTakingStatic : public CStatic
{
public:
    int clicks = 0;
    BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) override
    {
        if (message == WM_COMMAND && HIWORD(wParam) == STN_CLICKED)
        {
            ++clicks;
            *pResult = 0;
            return TRUE;
        }
        return CStatic::OnChildNotify(message, wParam, lParam, pResult);
    }
};

class DrawCountingButton : public CButton
{
public:
    int draws = 0;
    UINT lastCtlType = 0;
    void DrawItem(LPDRAWITEMSTRUCT lpDis) override
    {
        ++draws;
        lastCtlType = lpDis->CtlType;
        FillRect(lpDis->hDC, &lpDis->rcItem, (HBRUSH)GetStockObject(BLACK_BRUSH));
    }
};

class ControlsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        INITCOMMONCONTROLSEX icc = {sizeof(icc), ICC_WIN95_CLASSES};
        InitCommonControlsEx(&icc);
        ASSERT_TRUE(m_page.CreateIndirect(m_template.Get()));
        m_page.ShowWindow(SW_SHOWNOACTIVATE);
    }
    void TearDown() override
    {
        m_page.DestroyWindow();
        DrainQueue();
    }

    DialogTemplate m_template{WS_POPUP | WS_VISIBLE, 200, 120};
    SharedIdPage m_page;
};

TEST_F(ControlsTest, ClickOnAControlThatTakesItNeverReachesThePageWithTheSameId)
{
    ClickTakingStatic link;
    ASSERT_TRUE(link.Create(L"link", WS_VISIBLE | SS_NOTIFY, CRect(10, 10, 80, 30), &m_page,
                            SharedIdPage::kSharedId));
    CButton button;
    ASSERT_TRUE(button.Create(L"pause", WS_VISIBLE | BS_PUSHBUTTON, CRect(10, 40, 80, 60), &m_page,
                              SharedIdPage::kSharedId));

    // A real click on the link: the static reports STN_CLICKED (code 0, the
    // same as BN_CLICKED) with the shared id.
    link.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
    link.SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
    PumpUntil([&] { return link.clicks > 0; }, 1000);
    EXPECT_GE(link.clicks, 1);
    EXPECT_EQ(0, m_page.commands);

    button.SendMessage(BM_CLICK);
    PumpUntil([&] { return m_page.commands > 0; }, 1000);
    EXPECT_EQ(1, m_page.commands);
}

TEST_F(ControlsTest, OwnerDrawnButtonDrawsItselfAndThePageSeesNoDrawItem)
{
    DrawCountingButton button;
    ASSERT_TRUE(button.Create(L"", WS_VISIBLE | BS_OWNERDRAW, CRect(0, 0, 50, 20), &m_page, 7));
    button.RedrawWindow();
    EXPECT_GE(button.draws, 1);
    EXPECT_EQ((UINT)ODT_BUTTON, button.lastCtlType);
    EXPECT_EQ(0, m_page.drawItems);
    EXPECT_EQ((UINT)BS_OWNERDRAW, button.GetButtonStyle() & BS_TYPEMASK);
}

TEST_F(ControlsTest, ButtonCheckStateAndStyle)
{
    CButton box;
    ASSERT_TRUE(box.Create(L"box", WS_VISIBLE | BS_AUTOCHECKBOX, CRect(0, 0, 80, 20), &m_page, 8));
    EXPECT_EQ(BST_UNCHECKED, box.GetCheck());
    box.SetCheck(BST_CHECKED);
    EXPECT_EQ(BST_CHECKED, box.GetCheck());
    box.SetState(TRUE);
    EXPECT_TRUE(box.GetState() & BST_PUSHED);
    box.SetState(FALSE);
    EXPECT_FALSE(box.GetState() & BST_PUSHED);
    box.SetButtonStyle(BS_AUTORADIOBUTTON);
    EXPECT_EQ((UINT)BS_AUTORADIOBUTTON, box.GetButtonStyle());
}

TEST_F(ControlsTest, EditSelectionLimitAndReadOnly)
{
    CEdit edit;
    ASSERT_TRUE(edit.Create(WS_VISIBLE | ES_AUTOHSCROLL, CRect(0, 0, 120, 20), &m_page, 9));
    edit.SetWindowText(L"abcdef");
    edit.SetSel(1, 3);
    int start = -1;
    int end = -1;
    edit.GetSel(start, end);
    EXPECT_EQ(1, start);
    EXPECT_EQ(3, end);
    EXPECT_EQ(MAKELONG(1, 3), (LONG)edit.GetSel());
    edit.ReplaceSel(L"XY");
    CString text;
    edit.GetWindowText(text);
    EXPECT_STREQ(L"aXYdef", (LPCWSTR)text);

    edit.SetLimitText(4);
    EXPECT_EQ(4u, edit.GetLimitText());
    EXPECT_TRUE(edit.SetReadOnly());
    EXPECT_TRUE(edit.GetStyle() & ES_READONLY);
    edit.SetReadOnly(FALSE);
    EXPECT_FALSE(edit.GetStyle() & ES_READONLY);
}

TEST_F(ControlsTest, ProgressRangeAndPosition)
{
    CProgressCtrl bar;
    ASSERT_TRUE(bar.Create(WS_VISIBLE, CRect(0, 0, 100, 10), &m_page, 11));
    bar.SetRange32(0, 1000);
    int low = -1;
    int high = -1;
    bar.GetRange(low, high);
    EXPECT_EQ(0, low);
    EXPECT_EQ(1000, high);
    bar.SetPos(250);
    EXPECT_EQ(250, bar.SetPos(600));
    EXPECT_EQ(600, bar.GetPos());
    bar.SetRange(0, 100);
    bar.GetRange(low, high);
    EXPECT_EQ(100, high);
}

TEST_F(ControlsTest, ToolTipHoldsToolsByWindowAndId)
{
    CButton button;
    ASSERT_TRUE(button.Create(L"b", WS_VISIBLE, CRect(0, 0, 50, 20), &m_page, 12));
    CToolTipCtrl tip;
    ASSERT_TRUE(tip.Create(&button));
    EXPECT_EQ(0, tip.GetToolCount());
    ASSERT_TRUE(tip.AddTool(&button, L"first", NULL, 1));
    ASSERT_TRUE(tip.AddTool(&button, L"whole window"));
    EXPECT_EQ(2, tip.GetToolCount());
    tip.UpdateTipText(L"second", &button, 1);

    wchar_t buffer[80] = {};
    TTTOOLINFOW ti = {};
    ti.cbSize = TTTOOLINFOW_V2_SIZE;
    ti.hwnd = button.m_hWnd;
    ti.uId = 1;
    ti.lpszText = buffer;
    tip.SendMessage(TTM_GETTEXTW, 80, (LPARAM)&ti);
    EXPECT_STREQ(L"second", buffer);

    tip.SetMaxTipWidth(400);
    EXPECT_EQ(400, tip.SetMaxTipWidth(300));
    tip.Activate(FALSE);
    MSG msg = {button.m_hWnd, WM_MOUSEMOVE, 0, MAKELPARAM(3, 3), GetTickCount(), {3, 3}};
    tip.RelayEvent(&msg);

    tip.DelTool(&button, 1);
    EXPECT_EQ(1, tip.GetToolCount());
    tip.DelTool(&button);
    EXPECT_EQ(0, tip.GetToolCount());
    tip.DestroyWindow();
}

}  // namespace
