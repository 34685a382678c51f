// A UI thread that is already in the multithreaded apartment cannot host
// ActiveX controls: hosting is refused, and the main window still opens,
// without its browser, which then refuses every call.
#include <gtest/gtest.h>

#include <objbase.h>

#include "framework/OleControl.h"
#include "tests/framework/WindowTestSupport.h"
#include "wizard/QuorvanDlg.h"

namespace {

TEST(WebHostingMtaTest, HostingIsRefusedAndTheMainWindowOpensWithoutTheBrowser)
{
    ASSERT_EQ(CoInitializeEx(NULL, COINIT_MULTITHREADED), S_OK);
    EXPECT_FALSE(AfxOleInit());
    EXPECT_FALSE(AfxInitControlHosting());
    WNDCLASSEXW wc = {sizeof(wc)};
    EXPECT_FALSE(GetClassInfoExW(GetModuleHandleW(NULL), AFX_AXHOST_CLASS, &wc));

    {
        CQuorvanDlg dlg;
        ASSERT_TRUE(dlg.Create(CQuorvanDlg::IDD));
        EXPECT_TRUE(::IsWindow(dlg.m_hWnd));
        EXPECT_EQ(::GetDlgItem(dlg.m_hWnd, 1026), nullptr);
        EXPECT_EQ(dlg.m_webBrowser.m_hWnd, nullptr);
        EXPECT_EQ(dlg.m_webBrowser.Navigate(L"http://127.0.0.1:9/count?e=start"), E_NOINTERFACE);
        EXPECT_EQ(dlg.m_webBrowser.SetSilent(TRUE), E_NOINTERFACE);
        dlg.DestroyWindow();
        DrainQueue();
    }
    AfxOleTerm();
    CoUninitialize();
}

}  // namespace
