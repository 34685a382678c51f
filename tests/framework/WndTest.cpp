#include "framework/Wnd.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <stdexcept>
#include <thread>
#include <vector>

#include "WindowTestSupport.h"

namespace {

// Records, in order, what reaches the object.
class RecordingWnd : public CWnd
{
public:
    std::vector<UINT> messages;
    int preSubclassCalls = 0;
    HWND hWndAtPreSubclass = NULL;
    size_t messagesBeforePreSubclass = 0;
    int postNcDestroyCalls = 0;
    bool sawCreate = false;
    LPVOID createParam = NULL;
    DWORD appMessageThread = 0;
    bool sawPosted = false;

    void PreSubclassWindow() override
    {
        ++preSubclassCalls;
        hWndAtPreSubclass = m_hWnd;
        messagesBeforePreSubclass = messages.size();
    }
    void PostNcDestroy() override { ++postNcDestroyCalls; }

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        messages.push_back(message);
        if (message == WM_APP)
        {
            appMessageThread = GetCurrentThreadId();
            return 1234;
        }
        if (message == WM_APP + 1)
        {
            sawPosted = true;
            return 0;
        }
        return CWnd::WindowProc(message, wParam, lParam);
    }

    bool Saw(UINT message) const
    {
        return std::find(messages.begin(), messages.end(), message) != messages.end();
    }
    size_t IndexOf(UINT message) const
    {
        return (size_t)(std::find(messages.begin(), messages.end(), message) - messages.begin());
    }

protected:
    int OnCreate(LPCREATESTRUCTW lpCreateStruct) override
    {
        sawCreate = true;
        createParam = lpCreateStruct->lpCreateParams;
        return CWnd::OnCreate(lpCreateStruct);
    }
};

BOOL CreateTopLevel(CWnd& wnd, LPCWSTR className = NULL, DWORD style = WS_OVERLAPPEDWINDOW)
{
    return wnd.CreateEx(0, className, L"test", style, 10, 10, 200, 150, NULL, NULL);
}

// A window made without the framework: no object is bound to it.
HWND CreateRawWindow(LPCWSTR className, HWND hWndParent = NULL, int id = 0)
{
    DWORD style = hWndParent != NULL ? WS_CHILD | WS_VISIBLE : WS_POPUP;
    return CreateWindowExW(0, className, L"raw", style, 0, 0, 50, 20, hWndParent,
                           (HMENU)(INT_PTR)id, GetModuleHandleW(NULL), NULL);
}

class WndTest : public ::testing::Test
{
protected:
    void TearDown() override { DrainQueue(); }
};

TEST_F(WndTest, CreateBindsTheObjectBeforeTheWindowsFirstMessage)
{
    CWnd host;
    ASSERT_TRUE(CreateTopLevel(host));

    struct Case
    {
        const char* name;
        LPCWSTR className;
        DWORD style;
        bool child;
    };
    const Case cases[] = {
        {"framework class, top-level", NULL, WS_OVERLAPPEDWINDOW, false},
        {"system class, child", L"BUTTON", WS_CHILD | BS_PUSHBUTTON, true},
        {"system class, popup", L"STATIC", WS_POPUP, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        RecordingWnd wnd;
        int param = 0;
        ASSERT_TRUE(wnd.CreateEx(0, c.className, L"w", c.style, 0, 0, 80, 30,
                                 c.child ? host.m_hWnd : NULL, (HMENU)(INT_PTR)(c.child ? 5 : 0),
                                 &param));
        EXPECT_EQ(1, wnd.preSubclassCalls);
        EXPECT_EQ(wnd.m_hWnd, wnd.hWndAtPreSubclass);
        EXPECT_EQ(0u, wnd.messagesBeforePreSubclass);
        ASSERT_TRUE(wnd.Saw(WM_NCCREATE));
        ASSERT_TRUE(wnd.Saw(WM_CREATE));
        EXPECT_LT(wnd.IndexOf(WM_NCCREATE), wnd.IndexOf(WM_CREATE));
        EXPECT_TRUE(wnd.sawCreate);
        EXPECT_EQ(&param, wnd.createParam);
        EXPECT_EQ(&wnd, CWnd::FromHandle(wnd.m_hWnd));
        EXPECT_EQ(&wnd, CWnd::FromHandlePermanent(wnd.m_hWnd));
        EXPECT_EQ(1234, wnd.SendMessage(WM_APP));
    }
}

TEST_F(WndTest, CreateCanBeRefusedByOnCreate)
{
    class RefusingWnd : public RecordingWnd
    {
    protected:
        int OnCreate(LPCREATESTRUCTW) override { return -1; }
    };
    RefusingWnd wnd;
    EXPECT_FALSE(CreateTopLevel(wnd));
    EXPECT_EQ(nullptr, wnd.m_hWnd);
    EXPECT_EQ(1, wnd.postNcDestroyCalls);
}

TEST_F(WndTest, DestroyWindowUnbindsAndCallsPostNcDestroyOnce)
{
    RecordingWnd wnd;
    ASSERT_TRUE(CreateTopLevel(wnd));
    HWND hWnd = wnd.m_hWnd;

    EXPECT_TRUE(wnd.DestroyWindow());
    EXPECT_EQ(nullptr, wnd.m_hWnd);
    EXPECT_FALSE(IsWindow(hWnd));
    EXPECT_EQ(nullptr, CWnd::FromHandlePermanent(hWnd));
    EXPECT_TRUE(wnd.Saw(WM_DESTROY));
    EXPECT_TRUE(wnd.Saw(WM_NCDESTROY));
    EXPECT_EQ(1, wnd.postNcDestroyCalls);

    // The object can take a new window.
    ASSERT_TRUE(CreateTopLevel(wnd));
    EXPECT_EQ(&wnd, CWnd::FromHandlePermanent(wnd.m_hWnd));
    wnd.DestroyWindow();
}

TEST_F(WndTest, WindowsGoneWithTheirParentLeaveNoBinding)
{
    CWnd host;
    ASSERT_TRUE(CreateTopLevel(host));
    RecordingWnd child;
    ASSERT_TRUE(child.Create(L"BUTTON", L"b", WS_VISIBLE, CRect(0, 0, 50, 20), &host, 7));
    HWND hChild = child.m_hWnd;

    host.DestroyWindow();
    EXPECT_EQ(nullptr, child.m_hWnd);
    EXPECT_EQ(nullptr, CWnd::FromHandlePermanent(hChild));
    EXPECT_EQ(1, child.postNcDestroyCalls);
}

TEST_F(WndTest, DeletingTheObjectDestroysItsWindow)
{
    auto* wnd = new RecordingWnd;
    ASSERT_TRUE(CreateTopLevel(*wnd));
    HWND hWnd = wnd->m_hWnd;
    delete wnd;
    EXPECT_FALSE(IsWindow(hWnd));
    EXPECT_EQ(nullptr, CWnd::FromHandlePermanent(hWnd));
}

TEST_F(WndTest, MessagesFromAnotherThreadReachTheObjectOnItsOwnThread)
{
    RecordingWnd wnd;
    ASSERT_TRUE(CreateTopLevel(wnd));
    HWND hWnd = wnd.m_hWnd;

    std::atomic<bool> done{false};
    std::atomic<LRESULT> sendResult{0};
    std::thread worker([&] {
        sendResult = SendMessageW(hWnd, WM_APP, 0, 0);
        PostMessageW(hWnd, WM_APP + 1, 0, 0);
        done = true;
    });
    bool finished = PumpUntil([&] { return done.load() && wnd.sawPosted; });
    worker.join();

    ASSERT_TRUE(finished);
    EXPECT_EQ(1234, sendResult.load());
    EXPECT_EQ(GetCurrentThreadId(), wnd.appMessageThread);
    // Looking the window up from the worker finds the same object.
    CWnd* seen = nullptr;
    std::thread([&] { seen = CWnd::FromHandle(hWnd); }).join();
    EXPECT_EQ(&wnd, seen);
    wnd.DestroyWindow();
}

TEST_F(WndTest, ExceptionInAHandlerStaysInsideTheWindowProcedure)
{
    struct Case
    {
        const char* name;
        std::function<void()> thrower;
    };
    const Case cases[] = {
        {"std::exception", [] { throw std::runtime_error("handler failed"); }},
        {"other type", [] { throw 42; }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        class ThrowingWnd : public CWnd
        {
        public:
            std::function<void()> thrower;
            LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
            {
                if (message == WM_GETTEXTLENGTH)
                    thrower();
                return CWnd::WindowProc(message, wParam, lParam);
            }
        };
        ThrowingWnd wnd;
        wnd.thrower = c.thrower;
        ASSERT_TRUE(wnd.CreateEx(0, NULL, L"abc", WS_OVERLAPPEDWINDOW, 0, 0, 50, 50, NULL, NULL));
        // The message gets its default processing: the real length.
        EXPECT_EQ(3, GetWindowTextLengthW(wnd.m_hWnd));
        wnd.SetWindowText(L"abcdef");
        EXPECT_EQ(6, GetWindowTextLengthW(wnd.m_hWnd));
        EXPECT_TRUE(wnd.DestroyWindow());
    }
}

TEST_F(WndTest, FromHandleWrapsAForeignWindowWithoutTakingItOver)
{
    HWND hRaw = CreateRawWindow(L"STATIC");
    ASSERT_NE(nullptr, hRaw);

    CWnd* temp = CWnd::FromHandle(hRaw);
    ASSERT_NE(nullptr, temp);
    EXPECT_EQ(hRaw, temp->m_hWnd);
    EXPECT_EQ(temp, CWnd::FromHandle(hRaw));
    EXPECT_EQ(nullptr, CWnd::FromHandlePermanent(hRaw));
    EXPECT_EQ(nullptr, CWnd::FromHandle(NULL));

    // Each thread has its own wrappers, freed when the thread ends.
    CWnd* other = nullptr;
    HWND otherHandle = NULL;
    std::thread([&] {
        other = CWnd::FromHandle(hRaw);
        otherHandle = other->m_hWnd;
    }).join();
    EXPECT_NE(temp, other);
    EXPECT_EQ(hRaw, otherHandle);

    // Freeing the wrappers leaves the window alone, and the wrapper cannot destroy it.
    EXPECT_FALSE(temp->DestroyWindow());
    CWnd::DeleteTempMap();
    EXPECT_TRUE(IsWindow(hRaw));
    DestroyWindow(hRaw);
}

TEST_F(WndTest, SubclassRoutesMessagesAndUnsubclassPutsTheProcedureBack)
{
    HWND hRaw = CreateRawWindow(L"STATIC");
    ASSERT_NE(nullptr, hRaw);
    LONG_PTR original = GetWindowLongPtrW(hRaw, GWLP_WNDPROC);

    RecordingWnd wnd;
    ASSERT_TRUE(wnd.SubclassWindow(hRaw));
    EXPECT_EQ(1, wnd.preSubclassCalls);
    EXPECT_EQ(hRaw, wnd.hWndAtPreSubclass);
    EXPECT_EQ(&wnd, CWnd::FromHandlePermanent(hRaw));
    EXPECT_EQ(1234, SendMessageW(hRaw, WM_APP, 0, 0));
    // Unhandled messages still reach the control's own procedure.
    SetWindowTextW(hRaw, L"xyz");
    CString text;
    wnd.GetWindowText(text);
    EXPECT_STREQ(L"xyz", (const wchar_t*)text);
    EXPECT_TRUE(wnd.Saw(WM_SETTEXT));

    RecordingWnd second;
    EXPECT_FALSE(second.SubclassWindow(hRaw));

    EXPECT_EQ(hRaw, wnd.UnsubclassWindow());
    EXPECT_EQ(nullptr, wnd.m_hWnd);
    EXPECT_EQ(original, GetWindowLongPtrW(hRaw, GWLP_WNDPROC));
    EXPECT_EQ(nullptr, CWnd::FromHandlePermanent(hRaw));
    EXPECT_EQ(0, SendMessageW(hRaw, WM_APP, 0, 0));
    DestroyWindow(hRaw);
}

TEST_F(WndTest, ADetachedWindowKeepsItsOwnProcedureAndCanBeTakenAgain)
{
    HWND hRaw = CreateRawWindow(L"EDIT");
    ASSERT_NE(nullptr, hRaw);
    LONG_PTR original = GetWindowLongPtrW(hRaw, GWLP_WNDPROC);
    {
        RecordingWnd first;
        ASSERT_TRUE(first.SubclassWindow(hRaw));
        EXPECT_EQ(hRaw, first.Detach());
    }
    // Still the edit control underneath (the default procedure knows no limit).
    LRESULT limit = SendMessageW(hRaw, EM_GETLIMITTEXT, 0, 0);
    EXPECT_NE(0, limit);

    RecordingWnd second;
    ASSERT_TRUE(second.SubclassWindow(hRaw));
    EXPECT_EQ(1234, SendMessageW(hRaw, WM_APP, 0, 0));
    EXPECT_EQ(limit, SendMessageW(hRaw, EM_GETLIMITTEXT, 0, 0));
    EXPECT_EQ(hRaw, second.UnsubclassWindow());
    EXPECT_EQ(original, GetWindowLongPtrW(hRaw, GWLP_WNDPROC));
    DestroyWindow(hRaw);
}

TEST_F(WndTest, AttachBindsWithoutRoutingMessages)
{
    HWND hRaw = CreateRawWindow(L"STATIC");
    ASSERT_NE(nullptr, hRaw);
    RecordingWnd wnd;
    ASSERT_TRUE(wnd.Attach(hRaw));
    EXPECT_EQ(&wnd, CWnd::FromHandlePermanent(hRaw));
    EXPECT_EQ(0, SendMessageW(hRaw, WM_APP, 0, 0));
    EXPECT_TRUE(wnd.messages.empty());
    EXPECT_FALSE(wnd.Attach(hRaw));

    EXPECT_EQ(hRaw, wnd.Detach());
    EXPECT_EQ(nullptr, CWnd::FromHandlePermanent(hRaw));
    EXPECT_TRUE(IsWindow(hRaw));

    // An attached window is destroyed through the object and unbound.
    ASSERT_TRUE(wnd.Attach(hRaw));
    EXPECT_TRUE(wnd.DestroyWindow());
    EXPECT_EQ(nullptr, wnd.m_hWnd);
    EXPECT_EQ(nullptr, CWnd::FromHandlePermanent(hRaw));
}

TEST_F(WndTest, SubclassDlgItemFindsTheControlById)
{
    CWnd host;
    ASSERT_TRUE(CreateTopLevel(host));
    HWND hChild = CreateRawWindow(L"BUTTON", host.m_hWnd, 77);
    ASSERT_NE(nullptr, hChild);

    RecordingWnd wnd;
    ASSERT_TRUE(wnd.SubclassDlgItem(77, &host));
    EXPECT_EQ(hChild, wnd.m_hWnd);
    EXPECT_EQ(77, wnd.GetDlgCtrlID());
    EXPECT_EQ(&wnd, host.GetDlgItem(77));
    EXPECT_EQ(&host, wnd.GetParent());

    RecordingWnd missing;
    EXPECT_FALSE(missing.SubclassDlgItem(78, &host));
    EXPECT_EQ(nullptr, missing.m_hWnd);
}

// A control that answers its parent's notifications itself.
class ReflectingButton : public CWnd
{
public:
    int clicks = 0;
    HBRUSH brush = NULL;

    BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) override
    {
        if (message == WM_COMMAND && HIWORD(wParam) == BN_CLICKED)
        {
            ++clicks;
            *pResult = 0;
            return TRUE;
        }
        return CWnd::OnChildNotify(message, wParam, lParam, pResult);
    }
    HBRUSH CtlColor(CDC*, UINT nCtlColor) override
    {
        return nCtlColor == CTLCOLOR_BTN ? brush : NULL;
    }
};

class CommandCountingWnd : public CWnd
{
public:
    int commands = 0;
    int ctlColors = 0;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override
    {
        ++commands;
        return CWnd::OnCommand(wParam, lParam);
    }

protected:
    HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor) override
    {
        ++ctlColors;
        return CWnd::OnCtlColor(pDC, pWnd, nCtlColor);
    }
};

TEST_F(WndTest, ParentMessagesAboutAControlAreOfferedToTheControlFirst)
{
    CommandCountingWnd parent;
    ASSERT_TRUE(CreateTopLevel(parent));
    ReflectingButton button;
    button.brush = (HBRUSH)GetStockObject(BLACK_BRUSH);
    ASSERT_TRUE(button.Create(L"BUTTON", L"b", WS_VISIBLE, CRect(0, 0, 60, 20), &parent, 5));
    HWND hPlain = CreateRawWindow(L"BUTTON", parent.m_hWnd, 6);

    parent.SendMessage(WM_COMMAND, MAKEWPARAM(5, BN_CLICKED), (LPARAM)button.m_hWnd);
    EXPECT_EQ(1, button.clicks);
    EXPECT_EQ(0, parent.commands);
    parent.SendMessage(WM_COMMAND, MAKEWPARAM(6, BN_CLICKED), (LPARAM)hPlain);
    EXPECT_EQ(1, parent.commands);

    HDC hDC = GetDC(parent.m_hWnd);
    EXPECT_EQ((LRESULT)button.brush,
              parent.SendMessage(WM_CTLCOLORBTN, (WPARAM)hDC, (LPARAM)button.m_hWnd));
    EXPECT_EQ(0, parent.ctlColors);
    // The control has no colour of its own for this kind: the parent decides.
    parent.SendMessage(WM_CTLCOLORSTATIC, (WPARAM)hDC, (LPARAM)button.m_hWnd);
    EXPECT_EQ(1, parent.ctlColors);
    ReleaseDC(parent.m_hWnd, hDC);
}

// Pre-translation hook that records what it saw and may claim it.
class PreTranslatingWnd : public CWnd
{
public:
    bool claim = false;
    std::vector<HWND> seen;
    BOOL PreTranslateMessage(MSG* pMsg) override
    {
        seen.push_back(pMsg->hwnd);
        return claim;
    }
};

TEST_F(WndTest, PreTranslationWalksFromTheTargetUpToItsTopLevelWindow)
{
    PreTranslatingWnd top;
    ASSERT_TRUE(CreateTopLevel(top));
    PreTranslatingWnd middle;
    ASSERT_TRUE(middle.CreateEx(0, NULL, L"m", WS_CHILD | WS_VISIBLE, CRect(0, 0, 100, 100), &top, 1));
    HWND hLeaf = CreateRawWindow(L"EDIT", middle.m_hWnd, 2);
    // An owned popup: its owner is not one of its parents.
    PreTranslatingWnd owned;
    ASSERT_TRUE(owned.CreateEx(0, NULL, L"o", WS_POPUP, 0, 0, 10, 10, top.m_hWnd, NULL));

    MSG msg = {};
    msg.hwnd = hLeaf;
    msg.message = WM_KEYDOWN;
    msg.wParam = VK_ESCAPE;
    EXPECT_FALSE(AfxPreTranslateMessage(&msg));
    EXPECT_EQ(std::vector<HWND>{hLeaf}, middle.seen);
    EXPECT_EQ(std::vector<HWND>{hLeaf}, top.seen);

    middle.claim = true;
    EXPECT_TRUE(AfxPreTranslateMessage(&msg));
    EXPECT_EQ(1u, top.seen.size());  // the walk stopped at the window that took it

    top.seen.clear();
    msg.hwnd = owned.m_hWnd;
    EXPECT_FALSE(AfxPreTranslateMessage(&msg));
    EXPECT_EQ(1u, owned.seen.size());
    EXPECT_TRUE(top.seen.empty());
    owned.DestroyWindow();
}

TEST_F(WndTest, StyleWrappersChangeOnlyTheGivenBits)
{
    CWnd wnd;
    ASSERT_TRUE(CreateTopLevel(wnd, NULL, WS_POPUP | WS_BORDER));
    EXPECT_TRUE(wnd.ModifyStyle(WS_BORDER, WS_DISABLED));
    EXPECT_EQ((DWORD)(WS_POPUP | WS_DISABLED), wnd.GetStyle() & (WS_POPUP | WS_DISABLED | WS_BORDER));
    EXPECT_FALSE(wnd.ModifyStyle(0, WS_DISABLED));  // nothing changed
    EXPECT_TRUE(wnd.ModifyStyleEx(0, WS_EX_TOOLWINDOW, SWP_FRAMECHANGED));
    EXPECT_TRUE(wnd.GetExStyle() & WS_EX_TOOLWINDOW);
}

TEST_F(WndTest, CenterWindowPlacesAChildInTheMiddleOfItsParent)
{
    CWnd parent;
    ASSERT_TRUE(CreateTopLevel(parent, NULL, WS_POPUP));
    parent.MoveWindow(0, 0, 300, 200);
    CWnd child;
    ASSERT_TRUE(child.CreateEx(0, NULL, L"c", WS_CHILD, CRect(0, 0, 100, 50), &parent, 1));
    child.CenterWindow();
    CRect rc;
    child.GetWindowRect(rc);
    parent.ScreenToClient(rc);
    EXPECT_EQ(CRect(100, 75, 200, 125), rc);
}

}  // namespace
