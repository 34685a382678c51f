#include "framework/WinApp.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

#include "framework/Dialog.h"
#include "framework/Wnd.h"

#include "WindowTestSupport.h"
#include "WndTestResource.h"

namespace {

class TestApp : public CWinApp
{
public:
    std::function<BOOL(TestApp&)> init;
    bool baseExit = false;
    int exitValue = 17;
    int initCalls = 0;
    int exitCalls = 0;

    BOOL InitInstance() override
    {
        ++initCalls;
        return init ? init(*this) : FALSE;
    }
    int ExitInstance() override
    {
        ++exitCalls;
        return baseExit ? CWinApp::ExitInstance() : exitValue;
    }
};

class WinAppTest : public ::testing::Test
{
protected:
    void TearDown() override { DrainQueue(); }
};

TEST_F(WinAppTest, TheApplicationObjectRegistersItselfForItsLifetime)
{
    EXPECT_EQ(nullptr, AfxGetApp());
    {
        TestApp app;
        EXPECT_EQ(&app, AfxGetApp());
        EXPECT_EQ(GetModuleHandleW(NULL), AfxGetInstanceHandle());
        EXPECT_EQ(GetModuleHandleW(NULL), AfxGetResourceHandle());
        app.SetRegistryKey(L"Vendor");
        EXPECT_STREQ(L"Vendor", (const wchar_t*)app.GetRegistryKey());
        // Without a name of its own the application is named after its program file.
        EXPECT_EQ(0, lstrcmpiW(L"framework_wnd_tests", app.m_strAppName));
    }
    {
        class NamedApp : public CWinApp
        {
        public:
            NamedApp() : CWinApp(L"Named") {}
        } named;
        EXPECT_STREQ(L"Named", (const wchar_t*)named.m_strAppName);
    }
    EXPECT_EQ(nullptr, AfxGetApp());
    EXPECT_EQ(-1, AfxWinMain(GetModuleHandleW(NULL), NULL, SW_SHOW));
}

TEST_F(WinAppTest, RunSequenceFollowsInitInstance)
{
    struct Case
    {
        const char* name;
        std::function<BOOL(TestApp&)> init;
        bool baseExit;
        int expected;
    };
    const Case cases[] = {
        {"InitInstance FALSE: ExitInstance's result", [](TestApp&) { return FALSE; }, false, 17},
        {"InitInstance TRUE: the loop runs until WM_QUIT",
         [](TestApp&) {
             PostQuitMessage(3);
             return TRUE;
         },
         true, 3},
        {"InitInstance throws: treated as FALSE",
         [](TestApp&) -> BOOL { throw std::runtime_error("start-up failed"); }, false, 17},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        TestApp app;
        app.init = c.init;
        app.baseExit = c.baseExit;
        wchar_t args[] = L"-x";
        EXPECT_EQ(c.expected, AfxWinMain(GetModuleHandleW(NULL), args, SW_SHOW));
        EXPECT_EQ(1, app.initCalls);
        EXPECT_EQ(1, app.exitCalls);
        EXPECT_STREQ(L"-x", app.m_lpCmdLine);
    }
}

// The program's shape: the whole run is one modal main dialog inside InitInstance.
TEST_F(WinAppTest, ModalMainDialogInsideInitInstance)
{
    class MainDialog : public CDialog
    {
    public:
        using CDialog::CDialog;
        HWND owner = (HWND)1;
        BOOL OnInitDialog() override
        {
            owner = GetWindow(m_hWnd, GW_OWNER);
            PostMessage(WM_CLOSE);
            return TRUE;
        }
    };
    TestApp app;
    INT_PTR result = 0;
    bool mainWndClearedWithWindow = false;
    app.init = [&](TestApp& a) {
        MainDialog dlg(IDD_TEST_MODAL);
        a.m_pMainWnd = &dlg;
        result = dlg.DoModal();
        mainWndClearedWithWindow = a.m_pMainWnd == NULL;
        EXPECT_EQ(nullptr, dlg.owner);  // it is the main window: no owner of itself
        return FALSE;
    };
    EXPECT_EQ(17, AfxWinMain(GetModuleHandleW(NULL), NULL, SW_SHOW));
    EXPECT_EQ(IDCANCEL, result);
    EXPECT_TRUE(mainWndClearedWithWindow);
}

TEST_F(WinAppTest, MainWindowOwnsDialogsCreatedWithoutParent)
{
    TestApp app;
    CWnd main;
    ASSERT_TRUE(main.CreateEx(0, NULL, L"main", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, NULL, NULL));
    app.m_pMainWnd = &main;

    CDialog popup;
    ASSERT_TRUE(popup.Create(IDD_TEST_MODAL));
    EXPECT_EQ(main.m_hWnd, GetWindow(popup.m_hWnd, GW_OWNER));
    popup.DestroyWindow();

    main.DestroyWindow();
    EXPECT_EQ(nullptr, app.m_pMainWnd);
}

TEST_F(WinAppTest, ControlContainerRequestIsRecorded)
{
    AfxEnableControlContainer();
    EXPECT_TRUE(AfxIsControlContainerEnabled());
}

}  // namespace
