#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

#include "UiTestSupport.h"
#include "core/QuorvanApp.h"
#include "tests/ui/MsgBoxProgressSupport.h"
#include "usbmaker/HotkeyDlg.h"

namespace
{

const int kAbandoned = -99;

// Colours of the program's pictures at known points of the dialog.
const COLORREF kTitleGreen = RGB(0x17, 0xAD, 0x65);
const COLORREF kCloseOverRed = RGB(0xE5, 0x48, 0x4D);

bool IsShown(CWnd& wnd)
{
    return (::GetWindowLongW(wnd.m_hWnd, GWL_STYLE) & WS_VISIBLE) != 0;
}

// The pages are told apart by which picture control is shown; the screen's
// pixels show that the pictures are drawn where they belong.
class HotkeyDlgTest : public uitest::UiTest
{
protected:
    void SetUp() override
    {
        UiTest::SetUp();
        ASSERT_NE(nullptr, boxtest::ProgramPack());
        m_pack = std::make_unique<boxtest::PackInPlace>(boxtest::ProgramPack());
        m_host = std::make_unique<uitest::TestHost>();
        ASSERT_TRUE(m_host->Open(200, 100));
    }
    void TearDown() override
    {
        m_host.reset();
        m_pack.reset();
        UiTest::TearDown();
    }

    // Runs the dialog modally on this thread while `drive` acts on it from
    // another; a dialog still open 20 s later is ended with kAbandoned.
    int Run(Chotkey& dlg, const std::function<void(HWND)>& drive)
    {
        std::atomic<bool> found{false};
        std::thread driver([&] {
            // The host is a dialog of this thread too: wait for the help's own window.
            if (!WaitFor([&] { return dlg.m_hWnd != NULL && IsWindowVisible(dlg.m_hWnd); }))
                return;
            HWND hDlg = dlg.m_hWnd;
            found = true;
            drive(hDlg);
            const DWORD start = GetTickCount();
            while (IsWindow(hDlg) && IsWindowVisible(hDlg) && GetTickCount() - start < 20000)
                Sleep(20);
            if (IsWindow(hDlg) && IsWindowVisible(hDlg))
                dlg.EndDialog(kAbandoned);
        });
        const int result = (int)dlg.DoModal();
        driver.join();
        EXPECT_TRUE(found) << "the help never showed";
        return result;
    }

    // Waits on the driving thread until `done` holds (the dialog's own
    // thread runs its modal loop meanwhile).
    static bool WaitFor(const std::function<bool()>& done)
    {
        const DWORD start = GetTickCount();
        while (!done())
        {
            if (GetTickCount() - start > 5000)
                return false;
            Sleep(20);
        }
        return true;
    }

    std::unique_ptr<boxtest::PackInPlace> m_pack;
    std::unique_ptr<uitest::TestHost> m_host;
};

TEST_F(HotkeyDlgTest, OpensOnPageOneSizedWithItsControlsAndCloses)
{
    Chotkey dlg(m_host.get());
    const int result = Run(dlg, [&](HWND hDlg) {
        RECT client;
        GetClientRect(hDlg, &client);
        EXPECT_EQ(720, client.right);
        EXPECT_EQ(400, client.bottom);
        EXPECT_EQ(1, dlg.m_nPage);
        EXPECT_TRUE(IsShown(dlg.m_picPage[0]));
        EXPECT_FALSE(IsShown(dlg.m_picPage[1]));
        EXPECT_FALSE(IsShown(dlg.m_picPage[2]));
        EXPECT_EQ(BST_CHECKED, SendMessageW(GetDlgItem(hDlg, Chotkey::kPage1Button), BM_GETCHECK, 0, 0));

        // The title band, the table's header band of page 1, and the
        // close button turning red under the pointer.
        EXPECT_TRUE(uitest::WaitForPixel(hDlg, 300, 10, kTitleGreen));
        EXPECT_TRUE(uitest::WaitForPixel(hDlg, 14 + 30, 113 + 55, kTitleGreen));
        EXPECT_TRUE(uitest::MoveMouseToClient(hDlg, 690, 3));
        EXPECT_TRUE(uitest::WaitForPixel(hDlg, 690, 3, kCloseOverRed));
        uitest::SavePng(hDlg, L"page1");
        EXPECT_TRUE(uitest::Click());
    });
    EXPECT_EQ(IDOK, result);
}

TEST_F(HotkeyDlgTest, TabsSwitchPagesAndTheShownTabChangesNothing)
{
    Chotkey dlg(m_host.get());
    Run(dlg, [&](HWND hDlg) {
        // Real clicks on the tabs, in the middle of each.
        const int order[] = {2, 3, 3, 1};
        for (int page : order)
        {
            EXPECT_TRUE(uitest::MoveMouseToClient(hDlg, 134 * (page - 1) + 67, 80));
            EXPECT_TRUE(uitest::Click());
            EXPECT_TRUE(WaitFor([&] { return dlg.m_nPage == page; })) << "page " << page;
            for (int i = 0; i < Chotkey::kPages; ++i)
                EXPECT_EQ(i == page - 1, IsShown(dlg.m_picPage[i])) << "page " << page << ", picture " << i + 1;
            if (page == 3)
                uitest::SavePng(hDlg, L"page3");
        }
        PostMessageW(hDlg, WM_COMMAND, MAKEWPARAM(Chotkey::kCloseButton, BN_CLICKED),
                     (LPARAM)GetDlgItem(hDlg, Chotkey::kCloseButton));
    });
    // The tab of the shown page is no change at all.
    dlg.ShowPage(1);
    EXPECT_EQ(1, dlg.m_nPage);
}

struct KeyCase
{
    const char* name;
    UINT vk;
    int expected;
};

TEST_F(HotkeyDlgTest, EscAndEnterEndTheDialogAsDialogsDo)
{
    const KeyCase cases[] = {
        {"Esc", VK_ESCAPE, IDCANCEL},
        {"Enter", VK_RETURN, IDOK},
    };
    for (const KeyCase& c : cases)
    {
        Chotkey dlg(m_host.get());
        const int result = Run(dlg, [&](HWND hDlg) {
            // A real key press to the dialog's focused control.
            SetForegroundWindow(hDlg);
            EXPECT_TRUE(uitest::MoveMouseToClient(hDlg, 360, 250));
            EXPECT_TRUE(uitest::Key(c.vk == VK_ESCAPE ? "Escape" : "Return"));
        });
        EXPECT_EQ(c.expected, result) << c.name;
    }
}

}  // namespace
