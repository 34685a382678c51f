// The main window's web browser and the framework's ActiveX hosting, on a
// single-threaded apartment. Wine runs with mshtml disabled: the control is
// hosted and answers, but loads nothing, so the tests see the addresses
// handed to Navigate, not pages.
#include "ui/WebBrowser2.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "framework/OleControl.h"
#include "tests/framework/CheckRecorder.h"
#include "tests/framework/WindowTestSupport.h"
#include "wizard/QuorvanDlg.h"

namespace {

std::wstring ClassOf(HWND hWnd)
{
    wchar_t name[64] = L"";
    GetClassNameW(hWnd, name, 64);
    return name;
}

// Collects the addresses Navigate receives while it lives.
class AddressLog
{
public:
    AddressLog()
    {
        m_previous = CWebBrowser2::SetNavigateRecorder(
            [this](LPCWSTR url) { addresses.push_back(url); });
    }
    ~AddressLog() { CWebBrowser2::SetNavigateRecorder(m_previous); }
    std::vector<std::wstring> addresses;

private:
    CWebBrowser2::NavigateRecorder m_previous;
};

class WebBrowserTest : public CheckRecorder
{
protected:
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(AfxOleInit());
        ASSERT_TRUE(AfxInitControlHosting());
    }
    static void TearDownTestSuite() { AfxOleTerm(); }

    void TearDown() override
    {
        DrainQueue();
        CheckRecorder::TearDown();
    }
};

TEST_F(WebBrowserTest, MainWindowTemplateHostsTheBrowserBoundToItsMember)
{
    CQuorvanDlg dlg;
    ASSERT_TRUE(dlg.Create(CQuorvanDlg::IDD));
    HWND item = ::GetDlgItem(dlg.m_hWnd, 1026);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(ClassOf(item), AFX_AXHOST_CLASS);
    EXPECT_EQ(dlg.m_webBrowser.m_hWnd, item);
    EXPECT_EQ(CWnd::FromHandlePermanent(item), &dlg.m_webBrowser);
    // Kept out of sight: hidden and disabled.
    EXPECT_FALSE(::IsWindowVisible(item));
    EXPECT_FALSE(::IsWindowEnabled(item));

    IDispatch* pDisp = AfxGetControlDispatch(item);
    ASSERT_NE(pDisp, nullptr);
    pDisp->Release();

    AddressLog log;
    EXPECT_EQ(dlg.m_webBrowser.SetSilent(TRUE), S_OK);
    EXPECT_EQ(dlg.m_webBrowser.Navigate(L"http://127.0.0.1:9/count?e=start"), S_OK);
    EXPECT_EQ(log.addresses, std::vector<std::wstring>{L"http://127.0.0.1:9/count?e=start"});

    // The binding ends with the window, not later with the object.
    dlg.DestroyWindow();
    EXPECT_EQ(dlg.m_webBrowser.m_hWnd, nullptr);
    EXPECT_EQ(CWnd::FromHandlePermanent(item), nullptr);
    EXPECT_EQ(TakeFailures(), 0);
}

TEST_F(WebBrowserTest, CreateHostsABrowserThatNavigates)
{
    CWnd parent;
    ASSERT_TRUE(parent.CreateEx(0, NULL, L"parent", WS_POPUP, 0, 0, 200, 100, NULL, NULL));
    {
        CWebBrowser2 browser;
        ASSERT_TRUE(browser.Create(NULL, L"unused", WS_VISIBLE, CRect(0, 0, 100, 50), &parent, 77));
        EXPECT_EQ(::GetDlgItem(parent.m_hWnd, 77), browser.m_hWnd);
        EXPECT_EQ(ClassOf(browser.m_hWnd), AFX_AXHOST_CLASS);

        AddressLog log;
        VARIANT flags;
        VariantInit(&flags);
        flags.vt = VT_I4;
        flags.lVal = 0;
        EXPECT_EQ(browser.SetSilent(FALSE), S_OK);
        EXPECT_EQ(browser.Navigate(L"about:blank", &flags), S_OK);
        EXPECT_EQ(browser.Navigate(L"http://127.0.0.1:9/count?e=second"), S_OK);
        EXPECT_EQ(log.addresses.size(), 2u);

        HWND hWnd = browser.m_hWnd;
        EXPECT_TRUE(browser.DestroyWindow());
        EXPECT_EQ(browser.m_hWnd, nullptr);
        EXPECT_FALSE(::IsWindow(hWnd));
    }
    parent.DestroyWindow();
    EXPECT_EQ(TakeFailures(), 0);
}

TEST_F(WebBrowserTest, ACreatedBrowserGoesWithItsObject)
{
    CWnd parent;
    ASSERT_TRUE(parent.CreateEx(0, NULL, L"parent", WS_POPUP, 0, 0, 200, 100, NULL, NULL));
    HWND hWnd = NULL;
    {
        CWebBrowser2 browser;
        ASSERT_TRUE(browser.Create(NULL, NULL, 0, CRect(0, 0, 10, 10), &parent, 78));
        hWnd = browser.m_hWnd;
    }
    EXPECT_FALSE(::IsWindow(hWnd));
    parent.DestroyWindow();
}

// A class no control answers to: the host window would stay empty.
TEST_F(WebBrowserTest, CreateOfAnUnknownControlFailsAndLeavesNoWindow)
{
    const CLSID kNoSuchControl = {0x0badc0de, 0x1234, 0x5678,
                                  {0x9a, 0xbc, 0xde, 0xf0, 0x12, 0x34, 0x56, 0x78}};
    CWnd parent;
    ASSERT_TRUE(parent.CreateEx(0, NULL, L"parent", WS_POPUP, 0, 0, 200, 100, NULL, NULL));
    CWebBrowser2 wnd;
    EXPECT_FALSE(AfxCreateControl(&wnd, kNoSuchControl, NULL, 0, CRect(0, 0, 10, 10), &parent, 79));
    EXPECT_EQ(wnd.m_hWnd, nullptr);
    EXPECT_EQ(::GetDlgItem(parent.m_hWnd, 79), nullptr);
    parent.DestroyWindow();
}

// Without a control behind it the browser refuses cleanly; the address is
// still reported, so a test of the report sender needs no window.
TEST_F(WebBrowserTest, UnboundBrowserRefusesButStillReportsTheAddress)
{
    CWebBrowser2 browser;
    AddressLog log;
    EXPECT_EQ(browser.Navigate(L"http://127.0.0.1:9/count?e=nowhere"), E_NOINTERFACE);
    EXPECT_EQ(browser.SetSilent(TRUE), E_NOINTERFACE);
    EXPECT_EQ(log.addresses, std::vector<std::wstring>{L"http://127.0.0.1:9/count?e=nowhere"});
    EXPECT_EQ(TakeFailures(), 0);
}

// The control belongs to its window's apartment: another thread is refused
// rather than calling into it unmarshalled.
TEST_F(WebBrowserTest, NavigateFromAnotherThreadIsRefused)
{
    CWnd parent;
    ASSERT_TRUE(parent.CreateEx(0, NULL, L"parent", WS_POPUP, 0, 0, 200, 100, NULL, NULL));
    CWebBrowser2 browser;
    ASSERT_TRUE(browser.Create(NULL, NULL, 0, CRect(0, 0, 10, 10), &parent, 80));
    HRESULT navigate = S_OK, silent = S_OK;
    std::thread worker([&] {
        navigate = browser.Navigate(L"http://127.0.0.1:9/count?e=worker");
        silent = browser.SetSilent(TRUE);
    });
    worker.join();
    EXPECT_EQ(navigate, RPC_E_WRONG_THREAD);
    EXPECT_EQ(silent, RPC_E_WRONG_THREAD);
    EXPECT_EQ(TakeFailures(), 2);
    // The window's own thread still gets through.
    EXPECT_EQ(browser.Navigate(L"http://127.0.0.1:9/count?e=ui"), S_OK);
    browser.DestroyWindow();
    parent.DestroyWindow();
}

// Hosting needs OLE started by AfxOleInit on the calling thread itself.
TEST_F(WebBrowserTest, HostingFollowsTheCallingThreadsApartment)
{
    struct Case
    {
        const char* name;
        DWORD coinit;  // 0: no COM on the thread
        bool oleInit;  // AfxOleInit expected to succeed
        bool hosting;  // AfxInitControlHosting expected to succeed
    };
    const Case cases[] = {
        {"no OLE on the thread", 0, false, false},
        {"multithreaded apartment", COINIT_MULTITHREADED, false, false},
        {"single-threaded apartment", COINIT_APARTMENTTHREADED, true, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        BOOL oleInit = FALSE, hosting = FALSE, created = FALSE;
        std::thread worker([&] {
            bool com = c.coinit != 0 && SUCCEEDED(CoInitializeEx(NULL, c.coinit));
            if (c.coinit != 0)
                oleInit = AfxOleInit();
            hosting = AfxInitControlHosting();
            if (hosting)
            {
                // A second UI thread hosts its own controls.
                CWnd parent;
                CWebBrowser2 browser;
                created = parent.CreateEx(0, NULL, L"parent", WS_POPUP, 0, 0, 50, 50, NULL, NULL) &&
                          browser.Create(NULL, NULL, 0, CRect(0, 0, 10, 10), &parent, 81) &&
                          browser.Navigate(L"about:blank") == S_OK;
            }
            AfxOleTerm();
            if (com)
                CoUninitialize();
        });
        worker.join();
        EXPECT_EQ(oleInit != FALSE, c.oleInit);
        EXPECT_EQ(hosting != FALSE, c.hosting);
        EXPECT_EQ(created != FALSE, c.hosting);
    }
}

}  // namespace
