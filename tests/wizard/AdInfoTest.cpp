// The drive-protection popup on the encrypted-volumes machine, shown by the
// real main window on UM_SHOW_DRIVE_POPUP and driven with real clicks: which
// volumes it lists, the run that turns protection off with the stand-in
// encryption tool (placed under the prefix's Windows folder), the drive-check
// event in every way the popup ends, its place beside the main window, and
// the tool runs it must never make.
#include <windows.h>
#include <commctrl.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "MainWindowTestSupport.h"
#include "core/SysInfo.h"
#include "disk/DiskInfoManager.h"
#include "simmachine/MachineOps.h"
#include "tests/disk/DiskTestMachine.h"
#include "tests/disk/ModelBuilder.h"
#include "tests/support/ScopedVariable.h"
#include "wizard/AdInfo.h"

namespace {

const COLORREF kTickGreen = 0x339933;
const wchar_t kDoneText[] = L"已关闭加密";

// Every text the popup's list was given, with the row's box at that moment:
// the popup closes as soon as its run ends, so its last texts are read here.
struct ListText {
    int item;
    int subItem;
    std::wstring text;
    int box;
};
std::vector<ListText> g_listTexts;

LRESULT CALLBACK RecordListTexts(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                                 DWORD_PTR list) {
    if (message == LVM_SETITEMTEXTW && lParam) {
        const LVITEMW* item = reinterpret_cast<const LVITEMW*>(lParam);
        g_listTexts.push_back({static_cast<int>(wParam), item->iSubItem, item->pszText ? item->pszText : L"",
                               reinterpret_cast<CXListCtrl*>(list)->GetCheckbox(static_cast<int>(wParam), 0)});
    }
    return DefSubclassProc(hWnd, message, wParam, lParam);
}

// The row's last state text and the box it had then; box -2 when it got none.
ListText LastStateText(int item) {
    ListText last = {item, 1, L"<none>", -2};
    for (const ListText& t : g_listTexts)
        if (t.item == item && t.subItem == 1)
            last = t;
    return last;
}

class AdInfoTest : public mwtest::MainWindowTest {
protected:
    void SetUp() override {
        mwtest::MainWindowTest::SetUp();
        m_savedWindowsDir = theApp.m_strWindowsDir;
        wchar_t windows[MAX_PATH] = {};
        GetWindowsDirectoryW(windows, MAX_PATH);
        theApp.m_strWindowsDir = windows;
        ResetEvent(theApp.m_hEncryptionCheckDone);
    }
    void TearDown() override {
        CloseWindow();
        m_model.reset();
        m_machine.reset();
        theApp.m_strWindowsDir = m_savedWindowsDir;
        mwtest::MainWindowTest::TearDown();
    }

    // The machine, its inventory, and the main window; `change` edits the model first.
    void Start(void (*change)(Json::Value&) = nullptr) {
        m_machine = TestMachine::FromFixture(L"encrypted-volumes", change);
        ASSERT_TRUE(m_machine->Start());
        m_model.reset(new testsupport::ScopedVariable(L"QUORVAN_MACHINE", m_machine->ModelPath()));
        theApp.m_pDiskManager->Refresh();
        OpenWindow();
        // The tool the popup runs is where the ctest fixture put it.
        ASSERT_TRUE(testsupport::FileExists(CAdInfo::ToolPath().GetString()))
            << U8(CAdInfo::ToolPath()) << " (run through ctest: the fixture volcrypt_place_in_prefix places it)";
    }

    // Posts the environment check's message and waits for the scan to end.
    CAdInfo* ShowPopup() {
        m_dlg->PostMessage(UM_SHOW_DRIVE_POPUP);
        EXPECT_TRUE(uitest::WaitUntil([this] { return m_dlg->m_pAdInfo != nullptr; }));
        CAdInfo* popup = m_dlg->m_pAdInfo;
        if (popup) {
            EXPECT_TRUE(uitest::WaitUntil(
                [popup] { return WaitForSingleObject(popup->m_hScanThread, 0) == WAIT_OBJECT_0; }, 10000));
        }
        uitest::PumpFor(200);
        if (popup && popup->m_list.m_hWnd) {
            g_listTexts.clear();
            SetWindowSubclass(popup->m_list.m_hWnd, RecordListTexts, 1,
                              reinterpret_cast<DWORD_PTR>(&popup->m_list));
        }
        return popup;
    }

    static std::vector<std::wstring> Rows(CAdInfo& popup) {
        std::vector<std::wstring> rows;
        for (int i = 0; i < popup.m_list.GetItemCount(); ++i)
            rows.push_back(popup.m_list.GetItemText(i, 0).GetString());
        return rows;
    }
    static std::vector<int> Ticks(CAdInfo& popup) {
        std::vector<int> ticks;
        for (int i = 0; i < popup.m_list.GetItemCount(); ++i)
            ticks.push_back(popup.m_list.GetCheckbox(i, 0));
        return ticks;
    }

    // A click on the popup's list cell (item, subitem) at x pixels from its left.
    static void ClickCell(CAdInfo& popup, int item, int subItem, int x) {
        CRect cell;
        ASSERT_TRUE(popup.m_list.GetCellRect(item, subItem, cell));
        ASSERT_TRUE(uitest::MoveMouseToClient(popup.m_list.m_hWnd, cell.left + x, cell.CenterPoint().y));
        ASSERT_TRUE(uitest::Click());
    }
    static void ClickControl(CWnd& control) {
        CRect r;
        control.GetClientRect(&r);
        ASSERT_TRUE(uitest::MoveMouseToClient(control.m_hWnd, r.CenterPoint().x, r.CenterPoint().y));
        ASSERT_TRUE(uitest::Click());
        uitest::ParkMouse();
    }

    // Pixels of `colour` inside the cell, as the screen shows them.
    static int CountInCell(CAdInfo& popup, int item, int subItem, COLORREF colour, int tolerance = 6) {
        CRect cell;
        if (!popup.m_list.GetCellRect(item, subItem, cell))
            return -1;
        int n = 0;
        for (int y = cell.top; y < cell.bottom; ++y)
            for (int x = cell.left; x < cell.right; ++x)
                n += uitest::SameColour(uitest::ScreenPixel(popup.m_list.m_hWnd, x, y), colour, tolerance);
        return n;
    }

    static bool EventSet() { return WaitForSingleObject(theApp.m_hEncryptionCheckDone, 0) == WAIT_OBJECT_0; }
    static bool Ended(HANDLE thread) { return thread && WaitForSingleObject(thread, 0) == WAIT_OBJECT_0; }

    simmachine::Volume Volume(wchar_t letter) { return *m_machine->Read().FindVolumeByLetter(letter); }

    std::unique_ptr<TestMachine> m_machine;
    std::unique_ptr<testsupport::ScopedVariable> m_model;
    CString m_savedWindowsDir;
};

TEST_F(AdInfoTest, ListsOnlyTheVolumesWhoseProtectionIsOnPreTickedBesideTheMainWindow) {
    // C: has no protection, F: is suspended (counted as encrypted, raw 5).
    ASSERT_NO_FATAL_FAILURE(Start());
    CAdInfo* popup = ShowPopup();
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(Rows(*popup), (std::vector<std::wstring>{L"D:", L"E:"}));
    EXPECT_EQ(Ticks(*popup), (std::vector<int>{1, 1}));
    EXPECT_FALSE(EventSet());
    ASSERT_TRUE(popup->IsWindowVisible());

    // Just outside the main window's right edge, bottom-aligned with it.
    CRect main, placed;
    m_dlg->GetWindowRect(&main);
    popup->GetWindowRect(&placed);
    EXPECT_EQ(placed, CRect(main.right, main.bottom - 300, main.right + 350, main.bottom));

    uitest::SavePng(popup->m_hWnd);
    uitest::SavePng(nullptr, L"screen");
    // Both ticks are drawn, in the enabled rows' green.
    EXPECT_GT(CountInCell(*popup, 0, 0, kTickGreen), 3);
    EXPECT_GT(CountInCell(*popup, 1, 0, kTickGreen), 3);
    // The button shows its normal picture (the skin's green), the notice is red on white.
    CRect button;
    popup->m_btnUnprotect.GetClientRect(&button);
    EXPECT_TRUE(uitest::SameColour(uitest::ScreenPixel(popup->m_btnUnprotect.m_hWnd, 6, button.Height() / 2),
                                   RGB(0x17, 0xAD, 0x65)));
    EXPECT_TRUE(uitest::SameColour(uitest::ScreenPixel(popup->m_hWnd, 5, 5), RGB(255, 255, 255)));
}

TEST_F(AdInfoTest, AnInventoryDriveTextThatIsNotALetterAndAColonIsNeverListed) {
    ASSERT_NO_FATAL_FAILURE(Start());
    // The seam answers for "E:\" as for "E:"; the popup must not take it.
    CArray<total_partition_info>& rows = theApp.m_pDiskManager->m_arrTotalPartition;
    for (int i = 0; i < rows.GetSize(); ++i) {
        if (rows[i].drive_letter == L"E:")
            rows[i].drive_letter = L"E:\\";
    }
    CAdInfo* popup = ShowPopup();
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(Rows(*popup), (std::vector<std::wstring>{L"D:"}));
}

TEST_F(AdInfoTest, APressAnywhereOnThePopupDragsIt) {
    ASSERT_NO_FATAL_FAILURE(Start());
    CAdInfo* popup = ShowPopup();
    ASSERT_NE(popup, nullptr);
    CRect before;
    popup->GetWindowRect(&before);
    ASSERT_TRUE(uitest::MoveMouseToClient(popup->m_hWnd, 10, 250));
    // The drag runs a move loop inside the press's handling, on this thread:
    // the pointer moves and lets go from another one.
    std::atomic<bool> released{false};
    std::thread hand([&] {
        uitest::MouseDown();
        Sleep(300);
        for (int step = 1; step <= 5; ++step) {
            uitest::MoveMouseToScreen(before.left + 10 - 20 * step, before.top + 250 - 10 * step);
            Sleep(80);
        }
        uitest::MouseUp();
        released = true;
    });
    uitest::WaitUntil([&] { return released.load(); }, 10000);
    hand.join();
    uitest::PumpFor(300);
    uitest::ParkMouse();
    CRect after;
    popup->GetWindowRect(&after);
    EXPECT_EQ(after.TopLeft(), CPoint(before.left - 100, before.top - 50));
    EXPECT_EQ(after.Size(), before.Size());
}

TEST_F(AdInfoTest, WithNothingProtectedThePopupClosesItselfAndFreesTheReboot) {
    // Encrypted in the environment check's sense, but none at raw status 1.
    ASSERT_NO_FATAL_FAILURE(Start([](Json::Value& m) {
        m["volumes"][1]["protection"] = 3;
        m["volumes"][2]["protection"] = 0;
    }));
    CAdInfo* popup = ShowPopup();
    ASSERT_NE(popup, nullptr);
    EXPECT_TRUE(uitest::WaitUntil([popup] { return popup->m_hWnd == nullptr || !popup->IsWindowVisible(); }));
    EXPECT_TRUE(EventSet());
    EXPECT_EQ(m_machine->Read().FindVolumeByLetter(L'D')->decryptionStarted, 0u);
}

TEST_F(AdInfoTest, OnlyTheTickedVolumeIsTurnedOffAndTheRunEndsWhenItIsOff) {
    ASSERT_NO_FATAL_FAILURE(Start());
    CAdInfo* popup = ShowPopup();
    ASSERT_NE(popup, nullptr);
    ASSERT_EQ(Rows(*popup).size(), 2u);
    // E: unticked by hand, on its box.
    ClickCell(*popup, 1, 0, 15);
    ASSERT_TRUE(uitest::WaitUntil([popup] { return popup->m_list.GetCheckbox(1, 0) == 0; }));
    uitest::SavePng(popup->m_hWnd, L"unticked");

    ClickControl(popup->m_btnUnprotect);
    ASSERT_TRUE(uitest::WaitUntil([popup] { return popup->m_hUnprotectThread != nullptr; }));
    EXPECT_FALSE(popup->m_btnUnprotect.IsWindowEnabled());
    // Halfway through D:'s decryption the bar has grown from the left.
    ASSERT_TRUE(uitest::WaitUntil([this] { return Volume(L'D').decryptionStarted != 0; }, 3000));
    uitest::PumpFor(2000);
    const COLORREF bar = GetSysColor(COLOR_HIGHLIGHT);
    EXPECT_GT(CountInCell(*popup, 0, 1, bar, 2), 20);
    EXPECT_FALSE(popup->m_list.GetEnabled(0));
    EXPECT_FALSE(popup->m_list.GetEnabled(1));
    uitest::SavePng(popup->m_hWnd, L"running");

    ASSERT_TRUE(uitest::WaitUntil([] { return EventSet(); }, 10000));
    EXPECT_TRUE(uitest::WaitUntil([popup] { return Ended(popup->m_hUnprotectThread); }));
    EXPECT_EQ(LastStateText(0).text, kDoneText);
    EXPECT_EQ(LastStateText(0).box, 0);
    EXPECT_EQ(LastStateText(1).text, L"<none>");
    // E: was never given to the tool.
    simmachine::Volume e = Volume(L'E');
    EXPECT_EQ(e.protection, 1);
    EXPECT_EQ(e.decryptionStarted, 0u);
    int raw = 0;
    GetVolumeEncryption(L"D:", raw);
    EXPECT_EQ(raw, 2);
    // The finished run closes the popup.
    EXPECT_TRUE(uitest::WaitUntil([popup] { return popup->m_hWnd == nullptr || !popup->IsWindowVisible(); }));
}

TEST_F(AdInfoTest, TheCloseLinkFreesTheRebootAtOnceWhileAVolumeNeverTurnsOff) {
    ASSERT_NO_FATAL_FAILURE(Start([](Json::Value& m) { m["volumes"][1]["decryption_frozen"] = true; }));
    CAdInfo* popup = ShowPopup();
    ASSERT_NE(popup, nullptr);
    ClickCell(*popup, 1, 0, 15);  // only D:, which never turns off
    ASSERT_TRUE(uitest::WaitUntil([popup] { return popup->m_list.GetCheckbox(1, 0) == 0; }));
    ClickControl(popup->m_btnUnprotect);
    ASSERT_TRUE(uitest::WaitUntil([this] { return Volume(L'D').decryptionStarted != 0; }, 3000));
    uitest::PumpFor(1500);
    EXPECT_FALSE(EventSet());
    uitest::SavePng(popup->m_hWnd, L"stuck");

    ClickControl(popup->m_closeLink);
    EXPECT_TRUE(uitest::WaitUntil([] { return EventSet(); }, 500));
    EXPECT_TRUE(uitest::WaitUntil([popup] { return popup->m_hWnd == nullptr || !popup->IsWindowVisible(); }));
    // The run goes on behind the closed popup, still polling the volume.
    uitest::PumpFor(1500);
    EXPECT_FALSE(Ended(popup->m_hUnprotectThread));
    // Closing the main window stops it before the popup is freed.
}

TEST_F(AdInfoTest, ASecondPopupReplacesTheFirstAndScansAgain) {
    ASSERT_NO_FATAL_FAILURE(Start());
    CAdInfo* first = ShowPopup();
    ASSERT_NE(first, nullptr);
    const HWND firstWindow = first->m_hWnd;
    ASSERT_EQ(Rows(*first).size(), 2u);

    std::wstring error;
    ASSERT_TRUE(simmachine::SetProtection(simmachine::ModelFile(m_machine->ModelPath()), L'E', 2, 0, error));
    CAdInfo* second = ShowPopup();
    ASSERT_NE(second, nullptr);
    EXPECT_FALSE(IsWindow(firstWindow));
    EXPECT_EQ(Rows(*second), (std::vector<std::wstring>{L"D:"}));
    EXPECT_TRUE(second->IsWindowVisible());
    EXPECT_FALSE(EventSet());
}

TEST_F(AdInfoTest, AStatusTheToolCannotReportLeavesTheBarWhereItWas) {
    ASSERT_NO_FATAL_FAILURE(Start([](Json::Value& m) { m["volumes"][1]["fail"].append("encryption_status"); }));
    CAdInfo* popup = ShowPopup();
    ASSERT_NE(popup, nullptr);
    ClickCell(*popup, 1, 0, 15);
    ASSERT_TRUE(uitest::WaitUntil([popup] { return popup->m_list.GetCheckbox(1, 0) == 0; }));
    ClickControl(popup->m_btnUnprotect);
    ASSERT_TRUE(uitest::WaitUntil([this] { return Volume(L'D').decryptionStarted != 0; }, 3000));
    uitest::PumpFor(2000);
    // The volume is halfway, but no report said so: the bar stays at 0.
    EXPECT_EQ(CountInCell(*popup, 0, 1, GetSysColor(COLOR_HIGHLIGHT), 2), 0);
    uitest::SavePng(popup->m_hWnd, L"unreported");
    // Protection off is read through the shell property all the same.
    EXPECT_TRUE(uitest::WaitUntil([] { return EventSet(); }, 10000));
    EXPECT_EQ(LastStateText(0).text, kDoneText);
}

TEST_F(AdInfoTest, AToolThatCannotStartIsPolledUntilTheCloseLink) {
    ASSERT_NO_FATAL_FAILURE(Start());
    // A Windows folder without the tool; the work folder holds one, which
    // must not be taken instead.
    testsupport::ScratchFolder folder;
    CString savedWork = theApp.m_strWorkDir;
    theApp.m_strWorkDir = (folder / L"work").c_str();
    CreateDirectoryW(theApp.m_strWorkDir, nullptr);
    CreateDirectoryW(theApp.m_strWorkDir + L"\\System32", nullptr);
    ASSERT_TRUE(CopyFileW(CAdInfo::ToolPath(), theApp.m_strWorkDir + L"\\manage-bde.exe", FALSE));
    ASSERT_TRUE(CopyFileW(CAdInfo::ToolPath(), theApp.m_strWorkDir + L"\\System32\\manage-bde.exe", FALSE));
    theApp.m_strWindowsDir = (folder / L"windows").c_str();

    CAdInfo* popup = ShowPopup();
    ASSERT_NE(popup, nullptr);
    ClickControl(popup->m_btnUnprotect);
    uitest::PumpFor(3000);
    EXPECT_EQ(Volume(L'D').decryptionStarted, 0u);
    EXPECT_EQ(Volume(L'E').decryptionStarted, 0u);
    EXPECT_EQ(Ticks(*popup), (std::vector<int>{1, 1}));
    EXPECT_FALSE(Ended(popup->m_hUnprotectThread));
    EXPECT_FALSE(EventSet());

    ClickControl(popup->m_closeLink);
    EXPECT_TRUE(uitest::WaitUntil([] { return EventSet(); }, 500));
    CloseWindow();
    theApp.m_strWorkDir = savedWork;
}

TEST(AdInfoChecks, OnlyALetterAndAColonReachTheToolsCommandLine) {
    const struct {
        const wchar_t* text;
        BOOL plain;
    } cases[] = {
        {L"D:", TRUE},   {L"z:", TRUE},        {L"D:\\", FALSE},        {L"D", FALSE},
        {L":D", FALSE},  {L"DD:", FALSE},      {L"1:", FALSE},          {L"", FALSE},
        {L"D:&x", FALSE}, {L"\\\\srv\\s", FALSE}, {L"\\\\?\\Volume{1}\\", FALSE}, {L"\"D:\"", FALSE},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CAdInfo::IsPlainDriveText(c.text), c.plain) << U8(CString(c.text));
}

TEST(AdInfoChecks, TheShareStillEncryptedIsReadFromTheStatusReport) {
    const struct {
        const wchar_t* output;
        BOOL read;
        int percent;
    } cases[] = {
        {L"    Conversion Status:    Decryption in Progress\r\n    Percentage Encrypted: 42.5%\r\n", TRUE, 42},
        {L"    Percentage Encrypted: 100.0%\r\n", TRUE, 100},
        {L"    Percentage Encrypted: 0.0%\r\n", TRUE, 0},
        {L"    Percentage Encrypted: 7%\r\n", TRUE, 7},
        {L"ERROR: the status of volume D: could not be read\r\n", FALSE, 0},
        {L"    Percentage Encrypted: 250.0%\r\n", FALSE, 0},
        {L"    Percentage Encrypted: unknown\r\n", FALSE, 0},
        {L"", FALSE, 0},
    };
    for (const auto& c : cases) {
        int percent = -1;
        EXPECT_EQ(CAdInfo::ReadEncryptedPercent(c.output, percent), c.read) << U8(CString(c.output));
        if (c.read) {
            EXPECT_EQ(percent, c.percent) << U8(CString(c.output));
        }
    }
}

}  // namespace
