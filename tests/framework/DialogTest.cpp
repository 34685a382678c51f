#include "framework/Dialog.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

#include "DialogTemplate.h"
#include "WindowTestSupport.h"
#include "WndTestResource.h"

namespace {

const int kTimedOut = -99;           // the watchdog's result: the dialog never ended
const UINT_PTR kWatchdogTimer = 99;
const UINT_PTR kEndTimer = 1;        // ends the dialog with 43
const UINT WM_END_WITH = WM_APP;     // ends the dialog with wParam

class TestDialog : public CDialog
{
public:
    using CDialog::CDialog;

    std::function<void(TestDialog&)> onInit;
    int initCalls = 0;
    int okCalls = 0;
    int cancelCalls = 0;
    int postNcDestroyCalls = 0;
    int preSubclassCalls = 0;
    bool sawNcCreate = false;  // the object had the window from its first messages on
    std::vector<std::pair<HWND, WPARAM>> keyDowns;

    BOOL OnInitDialog() override
    {
        ++initCalls;
        CDialog::OnInitDialog();
        SetTimer(kWatchdogTimer, 5000);
        if (onInit)
            onInit(*this);
        return TRUE;
    }
    void OnOK() override
    {
        ++okCalls;
        CDialog::OnOK();
    }
    void OnCancel() override
    {
        ++cancelCalls;
        CDialog::OnCancel();
    }
    void PostNcDestroy() override { ++postNcDestroyCalls; }
    void PreSubclassWindow() override { ++preSubclassCalls; }

    // As a message box does: Esc and Enter reach IsDialogMessage.
    void PassEscEnter() { m_bPassEscEnter = TRUE; }

    BOOL PreTranslateMessage(MSG* pMsg) override
    {
        if (pMsg->message == WM_KEYDOWN)
            keyDowns.emplace_back(pMsg->hwnd, pMsg->wParam);
        return CDialog::PreTranslateMessage(pMsg);
    }

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_END_WITH)
        {
            EndDialog((int)wParam);
            return 0;
        }
        if (message == WM_NCCREATE)
            sawNcCreate = true;
        return CDialog::WindowProc(message, wParam, lParam);
    }
    void OnTimer(UINT_PTR nIDEvent) override
    {
        if (nIDEvent == kWatchdogTimer)
            EndDialog(kTimedOut);
        else if (nIDEvent == kEndTimer)
            EndDialog(43);
        else
            CDialog::OnTimer(nIDEvent);
    }
};

// A visible popup with one edit control (id IDC_TEST_EDIT).
DialogTemplate EditDialogTemplate()
{
    DialogTemplate t(WS_POPUP | WS_BORDER | WS_SYSMENU | WS_VISIBLE, 160, 80, L"t");
    t.Add(0x0081, IDC_TEST_EDIT, WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, 10, 10, 100, 14);
    return t;
}

class DialogTest : public ::testing::Test
{
protected:
    void TearDown() override { DrainQueue(); }
};

TEST_F(DialogTest, ModalDialogFromMemoryRunsUntilEndDialog)
{
    struct Case
    {
        const char* name;
        std::function<void(TestDialog&)> ender;
        INT_PTR expected;
    };
    const Case cases[] = {
        {"posted message", [](TestDialog& d) { d.PostMessage(WM_END_WITH, 42); }, 42},
        {"timer", [](TestDialog& d) { d.SetTimer(kEndTimer, 10); }, 43},
        {"inside OnInitDialog", [](TestDialog& d) { d.EndDialog(44); }, 44},
    };
    DialogTemplate tmpl = EditDialogTemplate();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        TestDialog dlg;
        HWND hWndSeen = NULL;
        dlg.onInit = [&](TestDialog& d) {
            hWndSeen = d.m_hWnd;
            EXPECT_NE(nullptr, d.GetDlgItem(IDC_TEST_EDIT));
            EXPECT_TRUE(d.IsModal());
            c.ender(d);
        };
        ASSERT_TRUE(dlg.InitModalIndirect(tmpl.Get()));
        EXPECT_EQ(c.expected, dlg.DoModal());
        EXPECT_EQ(1, dlg.initCalls);
        EXPECT_EQ(1, dlg.preSubclassCalls);
        EXPECT_TRUE(dlg.sawNcCreate);
        EXPECT_EQ(nullptr, dlg.m_hWnd);
        EXPECT_FALSE(IsWindow(hWndSeen));
        EXPECT_EQ(nullptr, CWnd::FromHandlePermanent(hWndSeen));
    }
}

TEST_F(DialogTest, ModalDialogFromResourceTemplate)
{
    TestDialog dlg(IDD_TEST_MODAL);
    CString className;
    dlg.onInit = [&](TestDialog& d) {
        CWnd* edit = d.GetDlgItem(IDC_TEST_EDIT);
        ASSERT_NE(nullptr, edit);
        wchar_t name[32] = L"";
        GetClassNameW(edit->m_hWnd, name, 32);
        className = name;
        d.PostMessage(WM_END_WITH, 7);
    };
    EXPECT_EQ(7, dlg.DoModal());
    EXPECT_EQ(0, lstrcmpiW(L"Edit", className));
}

TEST_F(DialogTest, DoDataExchangeBindsMemberControlsWhenTheDialogStarts)
{
    class BindingDialog : public CDialog
    {
    public:
        using CDialog::CDialog;
        CWnd m_edit;
        CWnd m_missing;
        bool bindMissing = false;
        HWND editAtInit = NULL;
        BOOL secondUpdate = TRUE;

        void DoDataExchange(CDataExchange* pDX) override
        {
            DDX_Control(pDX, IDC_TEST_EDIT, m_edit);
            if (bindMissing)
                DDX_Control(pDX, 4242, m_missing);
        }
        BOOL OnInitDialog() override
        {
            CDialog::OnInitDialog();
            editAtInit = m_edit.m_hWnd;
            bindMissing = true;
            secondUpdate = UpdateData(TRUE);
            EndDialog(1);
            return TRUE;
        }
    };
    BindingDialog dlg(IDD_TEST_MODAL);
    EXPECT_EQ(1, dlg.DoModal());
    EXPECT_NE(nullptr, dlg.editAtInit);
    EXPECT_FALSE(dlg.secondUpdate);         // there is no control 4242
    EXPECT_EQ(nullptr, dlg.m_edit.m_hWnd);  // unbound when the dialog went
}

TEST_F(DialogTest, MissingTemplateFailsWithoutTouchingTheOwner)
{
    CWnd owner;
    ASSERT_TRUE(owner.CreateEx(0, NULL, L"owner", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, NULL, NULL));
    TestDialog modal(9999, &owner);
    EXPECT_EQ(-1, modal.DoModal());
    EXPECT_EQ(0, modal.initCalls);
    EXPECT_TRUE(owner.IsWindowEnabled());

    TestDialog modeless;
    EXPECT_FALSE(modeless.Create(9999, &owner));
    EXPECT_EQ(nullptr, modeless.m_hWnd);
}

TEST_F(DialogTest, OwnerIsDisabledWhileTheModalDialogRuns)
{
    CWnd owner;
    ASSERT_TRUE(owner.CreateEx(0, NULL, L"owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 100, 100,
                               NULL, NULL));
    CWnd child;
    ASSERT_TRUE(child.Create(NULL, L"c", WS_VISIBLE, CRect(0, 0, 20, 20), &owner, 1));

    // A child window as parent: its top-level window is the owner.
    TestDialog dlg(IDD_TEST_MODAL, &child);
    BOOL ownerEnabledInside = TRUE;
    HWND ownerInside = NULL;
    dlg.onInit = [&](TestDialog& d) {
        ownerEnabledInside = owner.IsWindowEnabled();
        ownerInside = GetWindow(d.m_hWnd, GW_OWNER);
        d.PostMessage(WM_END_WITH, 1);
    };
    EXPECT_EQ(1, dlg.DoModal());
    EXPECT_FALSE(ownerEnabledInside);
    EXPECT_EQ(owner.m_hWnd, ownerInside);
    EXPECT_TRUE(owner.IsWindowEnabled());

    // An owner that was disabled before stays disabled.
    owner.EnableWindow(FALSE);
    TestDialog second(IDD_TEST_MODAL, &owner);
    second.onInit = [](TestDialog& d) { d.PostMessage(WM_END_WITH, 2); };
    EXPECT_EQ(2, second.DoModal());
    EXPECT_FALSE(owner.IsWindowEnabled());
}

TEST_F(DialogTest, EndDialogFromAnotherThreadEndsTheLoop)
{
    TestDialog dlg(IDD_TEST_MODAL);
    std::thread worker;
    dlg.onInit = [&](TestDialog& d) { worker = std::thread([&d] { d.EndDialog(5); }); };
    EXPECT_EQ(5, dlg.DoModal());
    if (worker.joinable())
        worker.join();
}

TEST_F(DialogTest, KeyDownsOfAControlReachTheDialogsPreTranslateMessage)
{
    struct Case
    {
        const char* name;
        bool passEscEnter;
        INT_PTR expected;
        int cancelCalls;
    };
    const Case cases[] = {
        {"by default swallowed: the dialog stays", false, 1, 0},
        {"opted out: Esc cancels", true, IDCANCEL, 1},
    };
    DialogTemplate tmpl = EditDialogTemplate();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        TestDialog dlg;
        if (c.passEscEnter)
            dlg.PassEscEnter();
        HWND hEdit = NULL;
        dlg.onInit = [&](TestDialog& d) {
            hEdit = d.GetDlgItem(IDC_TEST_EDIT)->m_hWnd;
            ::SetFocus(hEdit);
            PostMessageW(hEdit, WM_KEYDOWN, VK_ESCAPE, 0x00010001);
            PostMessageW(hEdit, WM_KEYDOWN, VK_RETURN, 0x001C0001);
            d.PostMessage(WM_END_WITH, 1);
        };
        ASSERT_TRUE(dlg.InitModalIndirect(tmpl.Get()));
        EXPECT_EQ(c.expected, dlg.DoModal());
        ASSERT_FALSE(dlg.keyDowns.empty());
        EXPECT_EQ(hEdit, dlg.keyDowns[0].first);
        EXPECT_EQ((WPARAM)VK_ESCAPE, dlg.keyDowns[0].second);
        EXPECT_EQ(c.cancelCalls, dlg.cancelCalls);
        EXPECT_EQ(0, dlg.okCalls);
        if (!c.passEscEnter)
        {
            ASSERT_EQ(2u, dlg.keyDowns.size());
            EXPECT_EQ((WPARAM)VK_RETURN, dlg.keyDowns[1].second);
        }
    }
}

TEST_F(DialogTest, WmCloseEndsAModalDialogWithCancel)
{
    TestDialog dlg(IDD_TEST_MODAL);
    dlg.onInit = [](TestDialog& d) { d.PostMessage(WM_CLOSE); };
    EXPECT_EQ(IDCANCEL, dlg.DoModal());
    EXPECT_EQ(1, dlg.cancelCalls);
}

TEST_F(DialogTest, ExceptionInOnInitDialogDoesNotEscape)
{
    TestDialog dlg(IDD_TEST_MODAL);
    dlg.onInit = [](TestDialog& d) {
        d.PostMessage(WM_END_WITH, 3);
        throw std::runtime_error("init failed");
    };
    EXPECT_EQ(3, dlg.DoModal());
}

TEST_F(DialogTest, WmQuitEndsTheModalLoopAndIsPostedAgain)
{
    TestDialog dlg(IDD_TEST_MODAL);
    dlg.onInit = [](TestDialog&) { PostQuitMessage(9); };
    EXPECT_EQ(-1, dlg.DoModal());
    MSG msg;
    ASSERT_TRUE(PeekMessageW(&msg, NULL, WM_QUIT, WM_QUIT, PM_REMOVE));
    EXPECT_EQ(9u, msg.wParam);
}

// Opens a second modal dialog from one of its handlers, as a message box is opened.
class OpeningDialog : public TestDialog
{
public:
    using TestDialog::TestDialog;
    std::function<void()> onOpen;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_APP + 5)
        {
            onOpen();
            return 0;
        }
        return TestDialog::WindowProc(message, wParam, lParam);
    }
};

TEST_F(DialogTest, NestedModalDialogsEachEndWithTheirOwnResult)
{
    OpeningDialog outer(IDD_TEST_MODAL);
    INT_PTR innerResult = 0;
    BOOL outerEnabledDuringInner = TRUE;
    outer.onInit = [](TestDialog& d) { d.PostMessage(WM_APP + 5); };
    outer.onOpen = [&] {
        TestDialog inner(IDD_TEST_MODAL, &outer);
        inner.onInit = [&](TestDialog& d) {
            outerEnabledDuringInner = outer.IsWindowEnabled();
            d.PostMessage(WM_END_WITH, 2);
        };
        innerResult = inner.DoModal();
        outer.EndDialog((int)innerResult + 10);
    };
    EXPECT_EQ(12, outer.DoModal());
    EXPECT_EQ(2, innerResult);
    EXPECT_FALSE(outerEnabledDuringInner);
}

TEST_F(DialogTest, ModelessDialogIsDestroyedByCancel)
{
    DialogTemplate tmpl = EditDialogTemplate();
    TestDialog dlg;
    ASSERT_TRUE(dlg.CreateIndirect(tmpl.Get()));
    HWND hWnd = dlg.m_hWnd;
    EXPECT_EQ(1, dlg.initCalls);
    EXPECT_TRUE(dlg.sawNcCreate);
    EXPECT_FALSE(dlg.IsModal());
    EXPECT_TRUE(dlg.IsWindowVisible());
    EXPECT_EQ(&dlg, CWnd::FromHandlePermanent(hWnd));

    dlg.PostMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    ASSERT_TRUE(PumpUntil([&] { return dlg.m_hWnd == NULL; }));
    EXPECT_EQ(1, dlg.cancelCalls);
    EXPECT_EQ(1, dlg.postNcDestroyCalls);
    EXPECT_FALSE(IsWindow(hWnd));
    EXPECT_EQ(nullptr, CWnd::FromHandlePermanent(hWnd));
}

TEST_F(DialogTest, ModelessPageIsAChildOfItsParentAndGoesWithIt)
{
    TestDialog host(IDD_TEST_MODAL);
    ASSERT_TRUE(host.Create(IDD_TEST_MODAL));
    TestDialog page;
    ASSERT_TRUE(page.Create(IDD_TEST_PAGE, &host));
    HWND hPage = page.m_hWnd;
    EXPECT_EQ(host.m_hWnd, ::GetParent(hPage));
    EXPECT_TRUE(page.GetStyle() & WS_CHILD);
    EXPECT_EQ(&host, page.GetParent());

    host.DestroyWindow();
    EXPECT_EQ(nullptr, page.m_hWnd);
    EXPECT_EQ(1, page.postNcDestroyCalls);
    EXPECT_EQ(nullptr, CWnd::FromHandlePermanent(hPage));
}

// The keys reach the page first on their way up: without the swallowing its
// own IsDialogMessage would turn them into IDOK / IDCANCEL and destroy it.
TEST_F(DialogTest, EnterAndEscLeaveAModelessPageUnderTheMainWindowAlive)
{
    DialogTemplate pageTemplate(WS_CHILD | DS_CONTROL, 100, 50);
    pageTemplate.Add(0x0081, IDC_TEST_EDIT, WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, 10, 10, 60, 14);
    OpeningDialog main(IDD_TEST_MODAL);
    TestDialog page;
    bool aliveAfterKeys = false, visibleAfterKeys = false;
    main.onInit = [&](TestDialog& d) {
        ASSERT_TRUE(page.CreateIndirect(pageTemplate.Get(), &d));
        page.ShowWindow(SW_SHOW);
        HWND edit = page.GetDlgItem(IDC_TEST_EDIT)->m_hWnd;
        ::SetFocus(edit);
        for (HWND target : {edit, page.m_hWnd})
        {
            PostMessageW(target, WM_KEYDOWN, VK_RETURN, 0x001C0001);
            PostMessageW(target, WM_KEYDOWN, VK_ESCAPE, 0x00010001);
        }
        d.PostMessage(WM_APP + 5);  // after the keys
    };
    main.onOpen = [&] {
        aliveAfterKeys = page.m_hWnd != NULL && ::IsWindow(page.m_hWnd);
        visibleAfterKeys = aliveAfterKeys && page.IsWindowVisible();
        main.EndDialog(1);
    };
    EXPECT_EQ(1, main.DoModal());
    EXPECT_TRUE(aliveAfterKeys);
    EXPECT_TRUE(visibleAfterKeys);
    EXPECT_EQ(4u, page.keyDowns.size());
    EXPECT_EQ(0, page.okCalls);
    EXPECT_EQ(0, page.cancelCalls);
    EXPECT_EQ(0, main.okCalls);
    EXPECT_EQ(0, main.cancelCalls);
}

}  // namespace
