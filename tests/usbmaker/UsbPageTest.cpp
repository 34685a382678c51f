// The USB page in the real main window on fixture machines: loading, what
// each state and sub-tab shows, the local partitions, the image lists, the
// disk and partition menus, the disk list following sticks plugged in and
// out, and the start commands with their refusals.
#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>
#include <thread>
#include <atomic>

#include "MainWindowTestSupport.h"
#include "core/Ini.h"
#include "disk/BootEntries.h"
#include "disk/DiskInfoManager.h"
#include "disk/DiskTexts.h"
#include "catalog/StoragePaths.h"
#include "tests/catalog/CatalogTestSupport.h"
#include "tests/catalog/ScriptedEngine.h"
#include "tests/disk/DiskTestMachine.h"
#include "ui/MenuXP.h"
#include "usbmaker/UsbMaker.h"

namespace {

const COLORREF kGreen = RGB(0x17, 0xAD, 0x65);

// Counts the UM_USB_INIT messages seen by the main window. SetUp zeroes it, and tests read it to
// tell one initialisation from none or two.
std::atomic<int> g_usbInitCount{0};

LRESULT CALLBACK CountUsbInit(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR) {
    if (message == UM_USB_INIT)
        ++g_usbInitCount;
    return DefSubclassProc(hWnd, message, wParam, lParam);
}

COnlinefileinfo Record(const wchar_t* id, int forUsb) {
    COnlinefileinfo record;
    record.m_strId = id;
    record.m_strTitle = id;
    record.m_bForUsb = forUsb;
    return record;
}

// Builds the page in steps that a test can stop between: StartMachine puts a simulated machine in
// place, OpenUsbPage opens the window and its page, and the catalogue event lets the loader
// finish. LoadedPage runs them in that order. The state these steps change lives in theApp, so
// TearDown restores the saved paths and clears the installed flag before the next test.
class UsbPageTest : public mwtest::MainWindowTest {
protected:
    void SetUp() override {
        mwtest::MainWindowTest::SetUp();
        cattest::ResetCatalogState();
        theApp.m_bCatalogLoaded = TRUE;
        g_usbInitCount = 0;
        m_savedModulePath = theApp.m_strModulePath;
        m_savedSystemDrive = theApp.m_strSystemDrive;
        theApp.m_bLocalBootInstalled = FALSE;
        theApp.m_nUsbPeIndex = 0;
        theApp.m_strUsbModeOrder = L"mf";
        theApp.m_strUsbModeEnabled = L"11";
        theApp.m_bUsbModeOption = FALSE;
        // Both events start unset so that the loader is held until the test, or a helper, lets it
        // go.
        ResetEvent(theApp.m_hSystemInfoReady);
        ResetEvent(theApp.m_hCatalogReady);
    }
    void TearDown() override {
        // A test may stop while the loader is still waiting. Setting both events frees it, and it
        // is waited for with messages pumped, so that a message it sends to a window of this
        // thread can be answered; closing the window first would pull the page from under a
        // running thread.
        SetEvent(theApp.m_hSystemInfoReady);
        SetEvent(theApp.m_hCatalogReady);
        if (m_dlg && m_dlg->m_pUsbMaker->m_hLoadThread)
            uitest::WaitUntil([&] { return Finished(m_dlg->m_pUsbMaker->m_hLoadThread); }, 10000);
        CloseWindow();
        theApp.m_strModulePath = m_savedModulePath;
        theApp.m_strSystemDrive = m_savedSystemDrive;
        theApp.m_bLocalBootInstalled = FALSE;
        m_machine.reset();
        mwtest::MainWindowTest::TearDown();
    }

    static bool Finished(HANDLE thread) { return thread && WaitForSingleObject(thread, 0) == WAIT_OBJECT_0; }

    // An assertion that fails here leaves this helper, not the calling test, which then goes on
    // without a machine.
    void StartMachine(const wchar_t* fixture) {
        m_machine = TestMachine::FromFixture(fixture);
        ASSERT_TRUE(m_machine->Start());
        // Run as a plain call on this thread, so it has returned before a window is opened. A test
        // that wants to hold the loader back resets m_hSystemInfoReady after this step.
        SystemInfoThread(&theApp);
        theApp.m_strModulePath = L"C:\\Program\\Quorvan.exe";
    }
    // Opens the main window and its USB tile; the loader waits for the events.
    CUsbMaker& OpenUsbPage() {
        OpenWindow();
        // Installed before the tile is pressed, so that an early UM_USB_INIT is counted too.
        SetWindowSubclass(m_dlg->m_hWnd, CountUsbInit, 1, 0);
        Command(CQuorvanDlg::kUsbTile);
        uitest::PumpFor(100);
        return *m_dlg->m_pUsbMaker;
    }
    // Returns the page once its loader has ended. The waits use EXPECT because ASSERT needs a
    // function returning void, so a page that failed to load is still handed to the test.
    CUsbMaker& LoadedPage(const wchar_t* fixture = L"with-usb-stick") {
        StartMachine(fixture);
        CUsbMaker& page = OpenUsbPage();
        SetEvent(theApp.m_hCatalogReady);
        EXPECT_TRUE(uitest::WaitUntil([&] { return Finished(page.m_hLoadThread); }, 10000));
        // A machine without sticks lists no disk, so the init message is accepted as a sign of a
        // loaded page too.
        EXPECT_TRUE(uitest::WaitUntil([&] { return page.m_listUsbDisks.GetCount() > 0 || g_usbInitCount > 0; }));
        uitest::PumpFor(200);
        return page;
    }

    CUsbMaker& Page() { return *m_dlg->m_pUsbMaker; }
    // The ids of the page's visible children, each with its window: 10501 is two windows.
    std::multiset<int> VisibleIds() {
        // Walks the page's direct children. Controls without an id of their own, 0, -1 or 0xFFFF,
        // are left out, which is why state 3 gives an empty set while its gif and texts are on
        // show and are checked by hand.
        std::multiset<int> ids;
        for (HWND child = GetWindow(Page().m_hWnd, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
            const int id = GetDlgCtrlID(child);
            if (IsWindowVisible(child) && id != 0xFFFF && id != -1 && id != 0)
                ids.insert(id);
        }
        return ids;
    }
    std::wstring Text(CWnd& control) {
        wchar_t text[512] = {};
        ::GetWindowTextW(control.m_hWnd, text, 512);
        return text;
    }
    void ClickControl(CWnd& control) {
        // A real click in the middle of the control. It has merely been sent when this returns:
        // the caller has to pump, for example with WaitUntil, before the page reacts.
        CRect r;
        control.GetClientRect(&r);
        ASSERT_TRUE(uitest::MoveMouseToClient(control.m_hWnd, r.CenterPoint().x, r.CenterPoint().y));
        ASSERT_TRUE(uitest::Click());
    }
    void PageCommand(UINT id, HWND from = nullptr) {
        // Sent, not posted, so the command handler has run to its end on return, including a
        // message box or menu it tracks; something else must close those, as BoxAnswerer does for
        // boxes. A null window stands for a command that comes from a menu item.
        Page().SendMessage(WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(from));
    }
    // The simulated machine's own tool, as a person at the machine would plug sticks in.
    int Simctl(const std::wstring& arguments) {
        std::wstring tool;
        if (!simmachine::DosPathOf(QUORVAN_SIMCTL_PATH, tool))
            return -1;
        std::wstring line = L"\"" + tool + L"\" --machine \"" + m_machine->ModelPath() + L"\" " + arguments;
        STARTUPINFOW si = {};
        si.cb = sizeof(si);
        PROCESS_INFORMATION pi = {};
        // CreateProcessW may write into the command line, so it is given the string's own buffer
        // and not a constant.
        if (!CreateProcessW(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
            return -1;
        // Pumps meanwhile: the tool's device notices are sent to this thread's windows.
        uitest::WaitUntil([&] { return WaitForSingleObject(pi.hProcess, 0) == WAIT_OBJECT_0; }, 60000);
        // The starting value of 1 stands if the code cannot be read. After a timeout
        // GetExitCodeProcess gives STILL_ACTIVE, 259, so that too fails a comparison with 0.
        DWORD code = 1;
        GetExitCodeProcess(pi.hProcess, &code);
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
        return static_cast<int>(code);
    }

    std::unique_ptr<TestMachine> m_machine;
    CString m_savedModulePath;
    CString m_savedSystemDrive;
};

// --- loading -----------------------------------------------------------------

TEST_F(UsbPageTest, LoadsOnlyAfterBothEventsThenShowsTheMainStateAndSendsOneUsbInit) {
    StartMachine(L"with-usb-stick");
    ResetEvent(theApp.m_hSystemInfoReady);
    CUsbMaker& page = OpenUsbPage();
    uitest::PumpFor(400);
    EXPECT_EQ(page.m_nPageState, 0);
    EXPECT_TRUE(page.m_gifLoading.IsWindowVisible());
    EXPECT_TRUE(page.m_loadingText.IsWindowVisible());
    uitest::SavePng(m_dlg->m_hWnd, L"loading");

    SetEvent(theApp.m_hSystemInfoReady);
    uitest::PumpFor(300);
    EXPECT_EQ(page.m_nPageState, 0) << "the catalogue event is still missing";
    SetEvent(theApp.m_hCatalogReady);
    ASSERT_TRUE(uitest::WaitUntil([&] { return Finished(page.m_hLoadThread); }, 10000));
    ASSERT_TRUE(uitest::WaitUntil([&] { return page.m_listUsbDisks.GetCount() == 1; }));
    uitest::PumpFor(300);
    EXPECT_EQ(page.m_nPageState, 1);
    // The count is read after a further pump, so that a second init sent late would show up here.
    EXPECT_EQ(g_usbInitCount, 1);
    EXPECT_FALSE(page.m_gifLoading.IsWindowVisible());
    EXPECT_TRUE(page.m_btnHome.IsWindowVisible());
    EXPECT_TRUE(page.m_picSide.IsWindowVisible());
    // The one USB stick, not the SATA disk; its caption in the disk text.
    CString path;
    page.m_listUsbDisks.GetText(0, path);
    EXPECT_NE(path.Find(L"usbstor"), -1) << path.GetString();
    EXPECT_EQ(Text(page.m_diskText), std::wstring(page.m_listUsbDisks.GetItemCaption(0).GetString()));
    EXPECT_TRUE(page.m_btnStart.IsWindowEnabled());
    // The page's green edge down the left, white inside.
    EXPECT_TRUE(uitest::WaitForPixel(page.m_hWnd, 0, 200, kGreen));
    EXPECT_TRUE(uitest::WaitForPixel(page.m_hWnd, 10, 200, RGB(255, 255, 255)));
    uitest::SavePng(m_dlg->m_hWnd, L"main");
}

// The key help: a shown window of the thread with a 720 x 400 client area.
BOOL CALLBACK FindHelpWindow(HWND w, LPARAM found) {
    // Returning FALSE ends the enumeration at the first match. The handle goes out through the
    // pointer in found, an atomic because the enumerating thread is not the one that waits for it.
    RECT r;
    if (IsWindowVisible(w) && GetClientRect(w, &r) && r.right == 720 && r.bottom == 400) {
        reinterpret_cast<std::atomic<HWND>*>(found)->store(w);
        return FALSE;
    }
    return TRUE;
}

TEST_F(UsbPageTest, TheHelpButtonOpensTheKeyHelpOverThePageUntilItIsClosed) {
    StartMachine(L"with-usb-stick");
    CUsbMaker& page = OpenUsbPage();
    SetEvent(theApp.m_hCatalogReady);
    ASSERT_TRUE(uitest::WaitUntil([&] { return Finished(page.m_hLoadThread); }, 10000));
    ASSERT_TRUE(uitest::WaitUntil([&] { return page.m_nPageState == 1; }));
    uitest::PumpFor(300);
    // The help runs its own modal loop on this thread: another thread finds
    // it (a 720 x 400 window owned by the page's top window) and closes it.
    std::atomic<HWND> found{nullptr};
    // Written by the closer and read after join, so it needs no atomic; found is looked at by both
    // threads meanwhile.
    HWND owner = nullptr;
    std::thread closer([&] {
        const DWORD start = GetTickCount();
        // The unsigned difference stays right when the tick count wraps. After 10 seconds the
        // closer gives up, so join does not hang on a help window that fails to open.
        while (!found && GetTickCount() - start < 10000) {
            EnumThreadWindows(GetWindowThreadProcessId(page.m_hWnd, nullptr), FindHelpWindow,
                              reinterpret_cast<LPARAM>(&found));
            Sleep(50);
        }
        if (found) {
            owner = GetWindow(found, GW_OWNER);
            uitest::SavePng(found, L"help");
            // Posted, because the window belongs to the test's thread, which closes the help from
            // its own modal loop; command 10107 is what ends it.
            PostMessageW(found, WM_COMMAND, MAKEWPARAM(10107, BN_CLICKED), 0);
        }
    });
    ClickControl(page.m_btnHelp);
    // Pumping here delivers the click, and the help's modal loop runs inside it. 12 seconds
    // outlast the closer's 10.
    uitest::WaitUntil([&] { return found != nullptr; }, 12000);
    // Joined before the assertion: leaving the test with a joinable std::thread would end the
    // process.
    closer.join();
    ASSERT_NE(found.load(), nullptr) << "no help window opened";
    EXPECT_EQ(owner, m_dlg->m_hWnd);
    EXPECT_TRUE(uitest::WaitUntil([&] { return !IsWindow(found); }));
}

TEST_F(UsbPageTest, WithoutDataFolderShowsTheNoticeAndStillLoads) {
    StartMachine(L"with-usb-stick");
    // Placement 0 means no data folder here: the page then shows the notice but still reaches
    // state 1 and sends its init.
    theApp.m_nDataDirPlacement = 0;
    CUsbMaker& page = OpenUsbPage();
    SetEvent(theApp.m_hCatalogReady);
    ASSERT_TRUE(uitest::WaitUntil([&] { return Finished(page.m_hLoadThread); }, 10000));
    uitest::PumpFor(200);
    EXPECT_EQ(page.m_nPageState, 1);
    EXPECT_NE(Text(page.m_loadingText).find(L"数据"), std::wstring::npos);
    EXPECT_TRUE(page.m_bImageChoice);
    EXPECT_EQ(g_usbInitCount, 1);
}

TEST_F(UsbPageTest, WithoutCatalogueAndWithoutEitherPeEntryStaysLoadingWithOnlyHome) {
    StartMachine(L"with-usb-stick");
    theApp.m_bCatalogLoaded = FALSE;
    // The three entries have been looked for and not found, and the catalogue is not loaded, so
    // there is nothing to make a stick from: the page keeps state 0 and sends no init.
    for (const wchar_t* id : {L"pe0", L"pe1", L"pe2"}) {
        COnlinefileinfo pe = Record(id, 0);
        pe.m_strFileName = CString(id) + L".wim";
        pe.m_nState = 1;  // looked for, not found
        theApp.m_localPeEntries.Add(pe);
    }
    CUsbMaker& page = OpenUsbPage();
    SetEvent(theApp.m_hCatalogReady);
    ASSERT_TRUE(uitest::WaitUntil([&] { return Finished(page.m_hLoadThread); }, 10000));
    uitest::PumpFor(300);
    EXPECT_EQ(page.m_nPageState, 0);
    EXPECT_EQ(g_usbInitCount, 0);
    EXPECT_EQ(VisibleIds(), (std::multiset<int>{CUsbMaker::kHomeId}));
    EXPECT_TRUE(page.m_loadingText.IsWindowVisible());
    EXPECT_FALSE(page.m_gifLoading.m_bPlaying);
    uitest::SavePng(m_dlg->m_hWnd, L"stuck");
    // Home still works.
    ClickControl(page.m_btnHome);
    EXPECT_TRUE(uitest::WaitUntil([&] { return m_dlg->m_nTopPage == CQuorvanDlg::kHomeView; }));
}

TEST_F(UsbPageTest, AnInstalledLocalBootRecordRestoresTheInstalledState) {
    testsupport::ScratchFolder folder;
    StartMachine(L"with-usb-stick");
    theApp.m_strSystemDrive = folder.Path().c_str();
    {
        CIni ini(LocalBootRecordPath());
        ini.SetSection(LocalBootRecordSection());
        ini.WriteString(LocalBootRecordTargetKey(), L"d:");
    }
    CUsbMaker& page = OpenUsbPage();
    SetEvent(theApp.m_hCatalogReady);
    ASSERT_TRUE(uitest::WaitUntil([&] { return Finished(page.m_hLoadThread); }, 10000));
    uitest::PumpFor(200);
    ASSERT_GT(page.m_localParts.GetSize(), 0);
    EXPECT_TRUE(theApp.m_bLocalBootInstalled);
    const local_part_info& chosen = page.m_localParts[page.m_nChosenLocalPart];
    EXPECT_EQ(chosen.drive.CompareNoCase(L"D:"), 0);
    EXPECT_EQ(Text(page.m_localPartText), std::wstring(FormatLocalPartText(chosen).GetString()));
    EXPECT_NE(Text(page.m_localPartText).find(L"已安装"), std::wstring::npos);
}

// --- states and sub-tabs ---------------------------------------------------------

TEST_F(UsbPageTest, EachStateAndSubTabShowsItsControlsOnly) {
    CUsbMaker& page = LoadedPage();
    // Shown on the three sub-tabs; with() adds them to a tab's own ids. A multiset comparison also
    // fails when an id is on show twice, which matters for 10501, an id that two windows have.
    const std::multiset<int> common = {10527, 10528, 10529, 10507, 11109};
    auto with = [&](std::multiset<int> ids) {
        ids.insert(common.begin(), common.end());
        return ids;
    };
    const std::multiset<int> tab0 = with({10618, 10722, 1020, 10501, 10906, 10506, 10516, 10514, 10505, 10515, 10524,
                                          10525, 10526, 10510, 10511, 10512, 10520, 10521, 10522});
    const std::multiset<int> tab1 = with({10618, 10722, 1020, 10501, 10534, 10536, 10535, 10530, 10531, 10532, 10533,
                                          10619, 10514, 10505, 10515});
    const std::multiset<int> tab2 = with({10621, 10723, 10509, 10620, 10515});

    EXPECT_EQ(VisibleIds(), tab0);
    // An id set cannot tell which window of a shared id is on show, so the two start buttons,
    // which both go with kStartId, are asked directly.
    EXPECT_TRUE(page.m_btnStart.IsWindowVisible());
    EXPECT_FALSE(page.m_btnStart1.IsWindowVisible());
    uitest::SavePng(m_dlg->m_hWnd, L"tab0");

    ClickControl(page.m_btnSubTab[1]);
    ASSERT_TRUE(uitest::WaitUntil([&] { return page.m_nSubTab == 1; }));
    uitest::PumpFor(100);
    EXPECT_EQ(VisibleIds(), tab1);
    EXPECT_TRUE(page.m_btnStart1.IsWindowVisible());
    EXPECT_FALSE(page.m_btnStart.IsWindowVisible());
    uitest::SavePng(m_dlg->m_hWnd, L"tab1");

    ClickControl(page.m_btnSubTab[2]);
    ASSERT_TRUE(uitest::WaitUntil([&] { return page.m_nSubTab == 2; }));
    uitest::PumpFor(100);
    EXPECT_EQ(VisibleIds(), tab2);
    uitest::SavePng(m_dlg->m_hWnd, L"tab2");

    ClickControl(page.m_btnSubTab[0]);
    ASSERT_TRUE(uitest::WaitUntil([&] { return page.m_nSubTab == 0; }));
    // The state is set directly from here on, without asking for a refresh of the disk list.
    page.SetPageState(2, FALSE);
    EXPECT_EQ(VisibleIds(), (std::multiset<int>{10502, 10503, 10720, 10721, 10718}));
    uitest::PumpFor(100);
    uitest::SavePng(m_dlg->m_hWnd, L"state2");
    page.SetPageState(3, FALSE);
    EXPECT_EQ(VisibleIds(), std::multiset<int>{});
    EXPECT_TRUE(page.m_gifBusy.IsWindowVisible());
    EXPECT_TRUE(page.m_statusText.IsWindowVisible());
    EXPECT_TRUE(page.m_statusText2.IsWindowVisible());
    page.SetPageState(4, FALSE);
    EXPECT_FALSE(page.m_gifBusy.m_bPlaying);
    EXPECT_EQ(VisibleIds(), (std::multiset<int>{10907, 10910, 10911, 10912, 10913, 10904, 10905, 10901, 10908}));
    uitest::PumpFor(100);
    uitest::SavePng(m_dlg->m_hWnd, L"state4");
    page.SetPageState(1, FALSE);
    EXPECT_EQ(VisibleIds(), tab0);
}

TEST_F(UsbPageTest, RepeatedStateChangesNothingNotEvenTheDiskList) {
    CUsbMaker& page = LoadedPage();
    ASSERT_EQ(page.m_listUsbDisks.GetCount(), 1);
    // The list is emptied behind the page's back: it stays empty if SetPageState(1) is dropped as
    // a repeat and holds the stick again if a refresh ran. The detour through state 4 makes the
    // second call a real change. Other tests go through state 3 for the same reason.
    page.m_listUsbDisks.ResetContent();
    page.SetPageState(1, TRUE);
    EXPECT_EQ(page.m_listUsbDisks.GetCount(), 0) << "the same state refreshed the list";
    page.SetPageState(4, FALSE);
    page.SetPageState(1, TRUE);
    EXPECT_EQ(page.m_listUsbDisks.GetCount(), 1);
}

TEST_F(UsbPageTest, SubTabTwoHidesTheDiskTextAndSubTabZeroShowsItsLastValue) {
    CUsbMaker& page = LoadedPage();
    const std::wstring before = Text(page.m_diskText);
    ASSERT_FALSE(before.empty());
    ClickControl(page.m_btnSubTab[2]);
    ASSERT_TRUE(uitest::WaitUntil([&] { return page.m_nSubTab == 2; }));
    EXPECT_FALSE(page.m_diskText.IsWindowVisible());
    ClickControl(page.m_btnSubTab[0]);
    ASSERT_TRUE(uitest::WaitUntil([&] { return page.m_nSubTab == 0; }));
    EXPECT_TRUE(page.m_diskText.IsWindowVisible());
    EXPECT_EQ(Text(page.m_diskText), before);
}

// --- local partitions --------------------------------------------------------------

struct PartRow {
    // disk and bus are the numbers given to total_partition_info; rows with bus 7 are the ones
    // left out as USB. temp gives the row a temporary letter, Z:, beside its own.
    int disk;
    const wchar_t* drive;  // nullptr: no letter
    int bus;
    bool temp;
    double freeMb;
};

// Row 0 is the data folder's partition, sized only if it passes the rules itself. First case: the
// system row is on disk 0, so that disk is walked backwards, skipping the letterless row and D:,
// which is already row 0, giving E: and C:. The other disks are then walked backwards: I: is too
// small, H: temporary, G: USB, and F: remains. The result is D:, E:, C:, F:. 2047 MB is too little
// and 3000 MB enough.
TEST(UsbPageLocalParts, RowsFollowTheRulesInTheirWalks) {
    struct Case {
        const char* name;
        int systemRow;
        const wchar_t* dataDir;
        std::vector<PartRow> rows;
        std::vector<std::wstring> drives;  // expected, row 0 first
        bool dataSized;
    } cases[] = {
        {"system row known: its disk first, last row first; USB, letterless, temporary and small left out",
         0,
         L"D:\\QuorvanData",
         {{0, L"C:", 3, false, 50000},
          {1, L"F:", 3, false, 9000},
          {0, L"D:", 3, false, 40000},
          {0, L"E:", 3, false, 3000},
          {2, L"G:", 7, false, 9000},
          {0, nullptr, 3, false, 9000},
          {1, L"H:", 3, true, 9000},
          {1, L"I:", 3, false, 2047}},
         {L"D:", L"E:", L"C:", L"F:"},
         true},
        {"system row unknown: one walk over every row", -1, L"D:\\QuorvanData",
         {{0, L"C:", 3, false, 50000}, {1, L"F:", 3, false, 9000}, {0, L"E:", 3, false, 3000}},
         {L"D:", L"E:", L"F:", L"C:"},
         false},
        {"data partition with too little free space keeps row 0 without sizes", 0, L"D:\\QuorvanData",
         {{0, L"C:", 3, false, 50000}, {0, L"D:", 3, false, 1000}},
         {L"D:", L"C:"},
         false},
        {"nothing qualifies: row 0 only", -1, L"D:\\QuorvanData", {{0, L"D:", 7, false, 1000}}, {L"D:"}, false},
    };
    // The inventory, system row and data folder are process-wide, so they are kept here and put
    // back; this test uses plain TEST and has no fixture to do it.
    CDiskInfoManager* saved = theApp.m_pDiskManager;
    const int savedRow = theApp.m_nSystemRow;
    const CString savedDir = theApp.m_strDataDir;
    // With no system row the second case walks the rows backwards once: E:, F:, C:. D: is not
    // among the rows, so row 0 has no sizes.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CDiskInfoManager inventory;
        for (const PartRow& r : c.rows) {
            total_partition_info row;
            row.disk_number = r.disk;
            row.bus_type = r.bus;
            row.drive_letter = r.drive ? r.drive : NoDriveLetterText();
            row.temp_letter = r.temp ? L"Z:" : NoTempLetterText();
            row.free_mb = r.freeMb;
            row.size_mb = r.freeMb * 2;
            inventory.m_arrTotalPartition.Add(row);
        }
        theApp.m_pDiskManager = &inventory;
        theApp.m_nSystemRow = c.systemRow;
        theApp.m_strDataDir = c.dataDir;
        CUsbMaker page;
        page.BuildLocalParts();
        // Put back at once, because inventory is a local of this round of the loop and theApp must
        // not keep its address.
        theApp.m_pDiskManager = saved;
        std::vector<std::wstring> drives;
        for (INT_PTR i = 0; i < page.m_localParts.GetSize(); ++i)
            drives.push_back(page.m_localParts[i].drive.GetString());
        EXPECT_EQ(drives, c.drives);
        EXPECT_EQ(page.m_nChosenLocalPart, 0);
        EXPECT_EQ(!page.m_localParts[0].size_text.IsEmpty(), c.dataSized);
        EXPECT_EQ(!page.m_localParts[0].free_text.IsEmpty(), c.dataSized);
        // In the first case row 1 (E:) comes from the walk over the system disk and row 3 (F:)
        // from the walk over the others, so their state texts differ. The second case also has
        // four rows, but a single walk, and is kept out by the system row.
        if (c.systemRow >= 0 && drives.size() == 4) {
            EXPECT_NE(page.m_localParts[1].state_text, page.m_localParts[3].state_text) << "one text per walk";
        }
    }
    theApp.m_nSystemRow = savedRow;
    theApp.m_strDataDir = savedDir;
}

// --- image lists ---------------------------------------------------------------

TEST_F(UsbPageTest, ImageListsFollowTheModeOrderAndTheUsbFilter) {
    StartMachine(L"with-usb-stick");
    SetEvent(theApp.m_hSystemInfoReady);
    SetEvent(theApp.m_hCatalogReady);
    OpenWindow();
    Command(CQuorvanDlg::kUsbTile);  // makes the pages
    uitest::PumpFor(200);
    CUsbMaker& page = Page();
    // The real entries are replaced by four made ones. With m_nTabEnd1 = 2, entries 0 and 1 belong
    // to list A and 2 and 3 to list B.
    theApp.m_osEntries.RemoveAll();
    for (auto [id, forUsb] : {std::pair<const wchar_t*, int>{L"a0", 1}, {L"a1", 0}, {L"b0", 1}, {L"b1", 1}}) {
        COnlinefileinfo record = Record(id, forUsb);
        theApp.m_osEntries.Add(record);
    }
    theApp.m_nTabEnd1 = 2;

    struct Case {
        const wchar_t* order;
        const wchar_t* enabled;
        BOOL option;
        int list;
        BOOL hide;
        int leftA, leftB;  // where the buttons went, -1 not offered
    } cases[] = {
        {L"mf", L"11", FALSE, 1, FALSE, 150, 270},
        {L"fm", L"01", FALSE, 1, FALSE, 150, -1},
        {L"fm", L"11", FALSE, 2, FALSE, 270, 150},
        {L"mf", L"00", FALSE, 0, FALSE, -1, -1},
        {L"mf", L"01", TRUE, 2, TRUE, -1, 150},
        {L"mf", L"11", TRUE, 1, FALSE, 150, 270},
    };
    // The two strings are read in step: the letter at a place in the order is offered when the
    // digit at the same place is 1; m stands for list A and f for list B. In "fm" with "01" f is
    // off and m on, so A moves up to the first place at 150 and is in front. In "fm" with "11" B
    // takes 150 and A 270, 120 further. The option hides the buttons when one list is left, not
    // when there are two.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << CStringA(c.order).GetString() << "/" << CStringA(c.enabled).GetString()
                                        << " option " << c.option);
        // Start each case from far-off places so a move shows.
        page.m_radioListA.MoveWindow(600, 400, 10, 10);
        page.m_radioListB.MoveWindow(600, 400, 10, 10);
        theApp.m_strUsbModeOrder = c.order;
        theApp.m_strUsbModeEnabled = c.enabled;
        theApp.m_bUsbModeOption = c.option;
        page.FillImageLists();
        EXPECT_EQ(page.m_nImageList, c.list);
        EXPECT_EQ(page.m_bHideModeButtons, c.hide);
        CRect a, b;
        page.m_radioListA.GetWindowRect(&a);
        page.m_radioListB.GetWindowRect(&b);
        page.ScreenToClient(&a);
        page.ScreenToClient(&b);
        if (c.leftA >= 0) {
            EXPECT_EQ(a, CRect(c.leftA, 8, c.leftA + 120, 28));
        }
        if (c.leftB >= 0) {
            EXPECT_EQ(b, CRect(c.leftB, 8, c.leftB + 120, 28));
        }
        EXPECT_EQ(page.m_radioListA.GetCheck() == BST_CHECKED, c.list == 1);
        EXPECT_EQ(page.m_radioListB.GetCheck() == BST_CHECKED, c.list == 2);
        // The state shows only the offered buttons and the list in front.
        page.SetPageState(2, FALSE);
        EXPECT_EQ(page.m_radioListA.IsWindowVisible() != FALSE, !c.hide && c.leftA >= 0);
        EXPECT_EQ(page.m_radioListB.IsWindowVisible() != FALSE, !c.hide && c.leftB >= 0);
        EXPECT_EQ(page.m_listImagesA.IsWindowVisible() != FALSE, c.list == 1);
        EXPECT_EQ(page.m_listImagesB.IsWindowVisible() != FALSE, c.list == 2);
        // Leaves state 2 so that the next case's SetPageState(2) is a change; a repeated state
        // would be ignored and the buttons of the last case would stay.
        page.SetPageState(3, FALSE);
    }
    // a1 is not for USB sticks; the split is at the first tab's end.
    ASSERT_EQ(page.m_listImagesA.GetItemCount(), 1);
    // pEntry points into m_osEntries and nCatIndex is the index there, not the row in the list:
    // row 0 of list B is entry 2. The entries must stay in place while the lists are filled.
    EXPECT_EQ(page.m_listImagesA.GetItem(0)->pEntry, &theApp.m_osEntries[0]);
    ASSERT_EQ(page.m_listImagesB.GetItemCount(), 2);
    EXPECT_EQ(page.m_listImagesB.GetItem(0)->nCatIndex, 2);
    EXPECT_EQ(page.m_listImagesB.GetItem(1)->nCatIndex, 3);
    EXPECT_EQ(page.m_listImagesB.GetItem(1)->nHeight, 66);
    theApp.m_strUsbModeOrder = L"mf";
    theApp.m_strUsbModeEnabled = L"11";
    theApp.m_bUsbModeOption = FALSE;
    page.FillImageLists();
    page.SetPageState(2, FALSE);
    uitest::PumpFor(200);
    uitest::SavePng(m_dlg->m_hWnd, L"list_a");
}

// --- menus and device changes -----------------------------------------------------

// Runs `during` on a timer while the page tracks a menu opened by `open`;
// the item count the menu had is returned, -1 when none was tracked.
int CountTrackedItems(CUsbMaker& page, const std::function<void()>& open, const std::function<void()>& during = {}) {
    // Statics, because a timer procedure gets no pointer of its own to carry them; they are set
    // anew on each call, so calls must not be nested.
    static CUsbMaker* s_page;
    static int s_count;
    static std::function<void()> s_during;
    static DWORD s_deadline;
    s_page = &page;
    s_count = -1;
    s_during = during;
    s_deadline = GetTickCount() + 10000;
    struct Tick {
        static void CALLBACK Proc(HWND, UINT, UINT_PTR, DWORD) {
        // The page's menu object and a window of the system menu class must both be there, so that
        // the count is taken from a menu really on screen.
        if (s_page->m_pPopupMenu && FindWindowW(L"#32768", nullptr)) {
            if (s_count < 0)
                s_count = GetMenuItemCount(s_page->m_pPopupMenu->m_hMenu);
            if (s_during) {
                // Copied out and cleared before the call, so it runs once even if f pumps messages
                // and the timer fires inside it. Returning without EndMenu leaves the menu to be
                // closed by f; a later tick closes it if it is still there.
                std::function<void()> f = s_during;
                s_during = nullptr;
                f();
                return;
            }
            EndMenu();
        } else if (GetTickCount() > s_deadline) {
            // After the 10 seconds a menu that does not match is closed too, so that open() does
            // not wait on it for good.
            EndMenu();
        }
        }
    };
    // With no window the timer's messages go to this thread, and the menu's own modal loop
    // dispatches them, which is how Proc runs while open() is held in tracking. The returned id is
    // needed for KillTimer.
    UINT_PTR timer = SetTimer(nullptr, 0, 100, Tick::Proc);
    open();
    KillTimer(nullptr, timer);
    return s_count;
}

TEST_F(UsbPageTest, MenusHoldAtMostFiveDisksAndTenPartitions) {
    CUsbMaker& page = LoadedPage(L"several-usb-sticks");
    for (int i = 0; i < 4; ++i)
        ASSERT_EQ(Simctl(L"add-stick"), 0);
    ASSERT_TRUE(uitest::WaitUntil([&] { return page.m_listUsbDisks.GetCount() >= 6; }, 10000))
        << page.m_listUsbDisks.GetCount();
    // ClickControl only sends the click, so the callback pumps as well; the menu opens and is
    // tracked inside that pump.
    EXPECT_EQ(CountTrackedItems(page, [&] { ClickControl(page.m_btnDiskMenu); uitest::PumpFor(300); }), 9)
        << "5 disks and 4 separators";
    EXPECT_EQ(page.m_pPopupMenu, nullptr);

    page.m_localParts.RemoveAll();
    // Twelve partitions, D: to O:, of which ten are offered: 10 items and 9 separators make the 19
    // below.
    for (int i = 0; i < 12; ++i) {
        local_part_info part;
        part.drive.Format(L"%c:", L'D' + i);
        page.m_localParts.Add(part);
    }
    page.SelectSubTab(2);
    EXPECT_EQ(CountTrackedItems(page, [&] { ClickControl(page.m_btnLocalPartMenu); uitest::PumpFor(300); }), 19);
    // Choosing the chosen row changes nothing; another row becomes the text.
    page.m_localPartText.SetWindowText(L"unchanged");
    PageCommand(CUsbMaker::kFirstLocalPartItemId);
    EXPECT_EQ(Text(page.m_localPartText), L"unchanged");
    PageCommand(CUsbMaker::kFirstLocalPartItemId + 3);
    EXPECT_EQ(page.m_nChosenLocalPart, 3);
    EXPECT_EQ(Text(page.m_localPartText), std::wstring(FormatLocalPartText(page.m_localParts[3]).GetString()));
    // Installed: no menu.
    theApp.m_bLocalBootInstalled = TRUE;
    // SendMessage would stay in menu tracking if a menu opened, and the timer would count it; -1
    // means the command came straight back.
    EXPECT_EQ(CountTrackedItems(page, [&] { PageCommand(CUsbMaker::kLocalPartButtonId); }), -1);
}

TEST_F(UsbPageTest, DiskListFollowsSticksPluggedInAndOut) {
    CUsbMaker& page = LoadedPage();
    ASSERT_EQ(page.m_listUsbDisks.GetCount(), 1);
    ASSERT_EQ(Simctl(L"add-stick --number 2 --letter F"), 0);
    ASSERT_TRUE(uitest::WaitUntil([&] { return page.m_listUsbDisks.GetCount() == 2; }, 10000));
    EXPECT_EQ(page.m_listBatch.GetItemCount(), 2);
    // Disk 1 is the stick from the fixture. With it gone the list holds the added one, and the
    // text must follow to it.
    ASSERT_EQ(Simctl(L"remove-disk 1"), 0);
    ASSERT_TRUE(uitest::WaitUntil([&] { return page.m_listUsbDisks.GetCount() == 1; }, 10000));
    EXPECT_EQ(Text(page.m_diskText), std::wstring(page.m_listUsbDisks.GetItemCaption(0).GetString()));
    ASSERT_EQ(Simctl(L"remove-disk 2"), 0);
    ASSERT_TRUE(uitest::WaitUntil([&] { return page.m_listUsbDisks.GetCount() == 0; }, 10000));
    EXPECT_EQ(Text(page.m_diskText), L"请插入U盘");
    EXPECT_FALSE(page.m_btnStart.IsWindowEnabled());
    uitest::SavePng(m_dlg->m_hWnd, L"nodisk");

    // While a job thread runs the list stays as it is.
    page.m_bMaking = TRUE;
    ASSERT_EQ(Simctl(L"add-stick --number 3 --letter G"), 0);
    // Nothing is expected to change that could be waited for, so the device notice gets a fixed
    // time to arrive.
    uitest::PumpFor(1500);
    EXPECT_EQ(page.m_listUsbDisks.GetCount(), 0);
    page.m_bMaking = FALSE;
    page.RefreshDiskList();
    EXPECT_EQ(page.m_listUsbDisks.GetCount(), 1);
}

TEST_F(UsbPageTest, ARefreshClosesATrackedMenu) {
    CUsbMaker& page = LoadedPage();
    bool menuGone = false;
    // The refresh runs from the timer while the menu is being tracked. menuGone is taken inside
    // that callback, so it shows that RefreshDiskList itself dropped the menu and not the end of
    // tracking.
    int items = CountTrackedItems(page, [&] { ClickControl(page.m_btnDiskMenu); uitest::PumpFor(300); },
                                  [&] {
                                      page.RefreshDiskList();
                                      menuGone = page.m_pPopupMenu == nullptr;
                                  });
    EXPECT_EQ(items, 1);
    EXPECT_TRUE(menuGone);
    uitest::PumpFor(200);
    // A menu window may be left hidden, so being gone means not found or not visible.
    EXPECT_EQ(FindWindowW(L"#32768", nullptr) && IsWindowVisible(FindWindowW(L"#32768", nullptr)), false);
    EXPECT_EQ(page.m_pPopupMenu, nullptr);
}

// --- start commands ------------------------------------------------------------

TEST_F(UsbPageTest, StartRefusalsExplainAndStartNothing) {
    CUsbMaker& page = LoadedPage();
    CString stick;
    // Read before the cases change the list; the job at the end must carry this path.
    page.m_listUsbDisks.GetText(0, stick);
    struct Case {
        const char* name;
        std::function<void()> arrange;
        int boxes;  // every box is answered with its first button (yes)
        int state;  // where the page is afterwards
    } cases[] = {
        {"no row", [&] { page.m_listUsbDisks.ResetContent(); }, 1, 1},
        {"an empty row",
         [&] {
             page.m_listUsbDisks.ResetContent();
             page.m_listUsbDisks.SetCurSel(page.m_listUsbDisks.AddString(L""));
         },
         1, 1},
        {"the program's own stick, before the question", [&] { theApp.m_strModulePath = L"e:\\Quorvan.exe"; }, 1, 1},
        {"the question answered: the image choice", [] {}, 1, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // State 3 first, because a repeated state 1 would be ignored; the TRUE then refills the
        // list that an earlier case emptied. The module path is reset for the same reason, and
        // arrange runs last so that it is not undone.
        page.SetPageState(3, FALSE);
        page.SetPageState(1, TRUE);
        theApp.m_strModulePath = L"C:\\Program\\Quorvan.exe";
        c.arrange();
        {
            mwtest::BoxAnswerer answerer(GetCurrentThreadId());
            PageCommand(CUsbMaker::kStartId, page.m_btnStart.m_hWnd);
            uitest::PumpFor(300);
            // One box in each case: the refusal in the first three, the question in the last,
            // whose yes leads to state 2.
            EXPECT_EQ(answerer.Count(), c.boxes);
        }
        EXPECT_EQ(page.m_nPageState, c.state);
        EXPECT_TRUE(page.StartedJobs().empty());
        if (c.state == 1) {
            // The sized make wipes the stick as well: the same refusal, no question.
            mwtest::BoxAnswerer answerer(GetCurrentThreadId());
            PageCommand(CUsbMaker::kSizedMakeId);
            uitest::PumpFor(300);
            EXPECT_EQ(answerer.Count(), 1);
            EXPECT_EQ(page.m_nPageState, 1);
        }
    }
    // No image chosen: a question with a countdown, nothing started.
    page.m_listImagesA.m_nSelected = -1;
    {
        // The last case left the page in state 2, where the two image buttons are on show.
        mwtest::BoxAnswerer answerer(GetCurrentThreadId());
        ClickControl(page.m_btnWithImage);
        ASSERT_TRUE(uitest::WaitUntil([&] { return answerer.Count() == 1; }));
        uitest::PumpFor(200);
    }
    EXPECT_EQ(page.m_nPageState, 2);
    EXPECT_EQ(page.m_nChosenImage, -1);
    EXPECT_TRUE(page.StartedJobs().empty());

    // Without an image and with nothing to fetch: the job starts at once,
    // carrying the chosen disk's interface path.
    theApp.m_localPeEntries.RemoveAll();
    // With the PE list and both fixed entries empty, nothing has to be queued, so the make thread
    // starts without a download.
    theApp.m_fixedEntry1 = COnlinefileinfo();
    theApp.m_fixedEntry4 = COnlinefileinfo();
    ClickControl(page.m_btnWithoutImage);
    ASSERT_TRUE(uitest::WaitUntil([&] { return !page.StartedJobs().empty(); }, 10000))
        << page.m_nPageState << " " << page.m_bDownloading << " " << page.m_download.State() << " "
        << page.m_download.TaskCount() << " " << page.m_bBusy;
    EXPECT_EQ(page.m_nPageState, 3);
    const CUsbMaker::StartedJob job = page.StartedJobs()[0];
    EXPECT_EQ(job.thread, CUsbMaker::kMakeThread);
    EXPECT_EQ(job.jobKind, 0);
    EXPECT_EQ(job.diskPath, stick);
    EXPECT_TRUE(page.m_bBusy);
    uitest::SavePng(m_dlg->m_hWnd, L"busy");
}

TEST_F(UsbPageTest, StartsOnSubTabsOneAndTwoNeverShowTheImageChoice) {
    CUsbMaker& page = LoadedPage();
    ASSERT_TRUE(page.m_bImageChoice);
    for (int tab : {1, 2}) {
        SCOPED_TRACE(tab);
        page.SetPageState(3, FALSE);
        page.SetPageState(1, TRUE);
        page.SelectSubTab(tab);
        page.m_nSubTab = tab;
        {
            mwtest::BoxAnswerer answerer(GetCurrentThreadId());
            PageCommand(CUsbMaker::kStartId, page.m_btnStart1.m_hWnd);
            uitest::PumpFor(300);
        }
        // State 2, the image choice, is passed over even though m_bImageChoice is set. Both tabs
        // give job kind 3, where sub-tab 0 gives 0.
        EXPECT_EQ(page.m_nPageState, 3);
        EXPECT_EQ(page.m_nJobKind, 3);
    }
}

}  // namespace

// --- downloads -----------------------------------------------------------------

class UsbDownloadTest : public UsbPageTest {
protected:
    void SetUp() override {
        UsbPageTest::SetUp();
        scripted::Reset();
        theApp.m_fileLinks.RemoveAll();
        theApp.m_nZeroSpeedLimit = 3;
        // Start-up's built-in entries would come first.
        theApp.m_localPeEntries.RemoveAll();
        theApp.m_osEntries.RemoveAll();
    }
    void TearDown() override {
        // Downloads stop while their records and the engine exist; then the lists go, and the
        // window goes last, in the base TearDown.
        if (m_dlg)
            Page().m_download.Shutdown();
        theApp.m_localPeEntries.RemoveAll();
        theApp.m_osEntries.RemoveAll();
        theApp.m_fixedEntry1 = COnlinefileinfo();
        theApp.m_fixedEntry4 = COnlinefileinfo();
        theApp.m_fileLinks.RemoveAll();
        g_strDownloadFolder.Empty();
        UsbPageTest::TearDown();
    }
    // The page loaded, its downloads into a scratch folder through the scripted engine.
    CUsbMaker& DownloadPage() {
        CUsbMaker& page = LoadedPage();
        // The loader may have filled these since SetUp, so they are emptied again. LoadedPage has
        // waited for it to end, and the page is pointed at the scratch folder and the scripted
        // engine before a test builds its queue.
        theApp.m_localPeEntries.RemoveAll();
        theApp.m_osEntries.RemoveAll();
        theApp.m_fixedEntry1 = COnlinefileinfo();
        theApp.m_fixedEntry4 = COnlinefileinfo();
        theApp.m_strDataDir = m_folder.Path().c_str();
        g_strDownloadFolder = m_folder.Path().c_str();
        page.m_download.m_pEngine = &m_engine;
        page.m_download.m_nPollMs = 100;
        return page;
    }
    static COnlinefileinfo File(const wchar_t* id, BOOL required, int mirrors = 1) {
        COnlinefileinfo file;
        file.m_strId = id;
        file.m_strTitle = id;
        file.m_strFileName = CString(id) + L".bin";
        file.m_nVerify = 0;
        file.m_nState = 1;
        file.m_bRequired = required;
        file.m_bPeRequired = required;
        file.m_nMinSizeMb = 0;
        // The mirrors differ in the last part of the path, m0, m1 and so on, and are kept as
        // indexes into m_fileLinks.
        for (int i = 0; i < mirrors; ++i) {
            CFileLinkInfo link(0, (L"http://127.0.0.1/" + std::wstring(id) + L"/m" + std::to_wstring(i)).c_str());
            file.m_mirrorsA.m_anLinks[file.m_mirrorsA.m_nCount++] = static_cast<int>(theApp.m_fileLinks.Add(link));
        }
        return file;
    }
    // Three PE entries, the companion, two images and the second image, none present.
    void AddCatalogue() {
        for (const wchar_t* id : {L"pe0", L"pe1", L"pe2"}) {
            COnlinefileinfo pe = File(id, TRUE);
            theApp.m_localPeEntries.Add(pe);
        }
        // Different indexes, so the queue shows which one was used: the USB jobs take pe0 and
        // entry 2, sub-tab 2 takes entry 1.
        theApp.m_nUsbPeIndex = 2;
        theApp.m_nPeIndex = 1;
        theApp.m_fixedEntry1 = File(L"companion", TRUE);
        theApp.m_fixedEntry4 = File(L"second", FALSE);
        for (const wchar_t* id : {L"os0", L"os1"}) {
            COnlinefileinfo os = File(id, FALSE);
            theApp.m_osEntries.Add(os);
        }
    }
    std::vector<std::wstring> Queued(CUsbMaker& page) {
        std::vector<std::wstring> ids;
        for (int i = 0; i < page.m_download.TaskCount(); ++i) {
            const tagDownloadTaskItem& t = page.m_download.Task(i);
            // Gives for example os1:1. Kind 0 is a PE file or the companion, 1 the chosen image
            // and 2 the second image.
            ids.push_back(std::wstring(t.pFile->m_strId.GetString()) + L":" + std::to_wstring(t.nKind));
        }
        return ids;
    }
    static bool IsSet(HANDLE event) { return WaitForSingleObject(event, 0) == WAIT_OBJECT_0; }
    void WriteFile(const wchar_t* name) {
        testsupport::WriteBytes(m_folder / name, std::string(64, 'x'));
    }

    testsupport::ScratchFolder m_folder;
    scripted::Wrapper m_engine;
};

TEST_F(UsbDownloadTest, EachJobQueuesItsFilesInTheirOrder) {
    CUsbMaker& page = DownloadPage();
    AddCatalogue();
    struct Case {
        const char* name;
        int subTab;
        BOOL batch, withImage, sized;
        bool imageFile;  // sub-tab 1's image file exists
        std::vector<std::wstring> queued;
        bool osEvent, secondEvent;  // set at once
    } cases[] = {
        {"make with image", 0, FALSE, TRUE, FALSE, false,
         {L"pe0:0", L"pe2:0", L"companion:0", L"os1:1", L"second:2"}, false, false},
        {"make without image", 0, FALSE, FALSE, FALSE, false, {L"pe0:0", L"pe2:0", L"companion:0", L"second:2"}, true,
         false},
        {"batch page: never the second image", 0, TRUE, TRUE, FALSE, false, {L"pe0:0", L"pe2:0", L"companion:0"}, true,
         true},
        {"sized make: never the second image", 0, FALSE, FALSE, TRUE, false, {L"pe0:0", L"pe2:0", L"companion:0"},
         true, true},
        {"sub-tab 1 with its image file: nothing", 1, FALSE, FALSE, FALSE, true, {}, true, true},
        {"sub-tab 2: the local PE entry only", 2, FALSE, FALSE, FALSE, false, {L"pe1:0"}, false, false},
    };
    // An image the job does not need has its event set at once, so that a wait for it ends
    // immediately. Without an image m_hOsImageReady is set while the second image is still queued;
    // a batch or sized make sets both. Sub-tab 2 sets neither, though it queues just pe1.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        page.m_nSubTab = c.subTab;
        page.m_bBatchPage = c.batch;
        page.m_bWithImage = c.withImage;
        page.m_bSizedPartition = c.sized;
        page.m_nChosenImage = 1;
        page.m_nJobKind = c.subTab == 0 ? 0 : 3;
        page.m_strImageFile = (m_folder / (c.imageFile ? L"made.iso" : L"none.iso")).c_str();
        if (c.imageFile)
            WriteFile(L"made.iso");
        page.BuildImageTasks();
        EXPECT_EQ(Queued(page), c.queued);
        EXPECT_EQ(IsSet(page.m_hOsImageReady), c.osEvent);
        EXPECT_EQ(IsSet(page.m_hSecondImageReady), c.secondEvent);
        // The downloads are not run to their end; stopping and shutting down clears the way for
        // the next case.
        page.StopImageDownloads();
        page.m_download.Shutdown();
    }
    page.m_bBatchPage = FALSE;
    page.m_bSizedPartition = FALSE;
}

TEST_F(UsbDownloadTest, PresentFilesAreNotQueuedAndSetTheirEvents) {
    CUsbMaker& page = DownloadPage();
    AddCatalogue();
    // States 2 and 3 both count as present: pe0, os1 and the second image drop out, and the two
    // image events are set at once.
    theApp.m_localPeEntries[0].m_nState = 2;
    theApp.m_osEntries[1].m_nState = 3;
    theApp.m_fixedEntry4.m_nState = 2;
    page.m_nSubTab = 0;
    page.m_bWithImage = TRUE;
    page.m_nChosenImage = 1;
    page.BuildImageTasks();
    EXPECT_EQ(Queued(page), (std::vector<std::wstring>{L"pe2:0", L"companion:0"}));
    EXPECT_TRUE(IsSet(page.m_hOsImageReady));
    EXPECT_TRUE(IsSet(page.m_hSecondImageReady));
    page.StopImageDownloads();
}

TEST_F(UsbDownloadTest, TheMakeStartsWhenTheSequenceReachesTheImageBeforeItsDownloadEnds) {
    CUsbMaker& page = DownloadPage();
    COnlinefileinfo pe = File(L"pe0", TRUE);
    theApp.m_localPeEntries.Add(pe);
    COnlinefileinfo os = File(L"os0", FALSE);
    theApp.m_osEntries.Add(os);
    // The PE file arrives at once; the image keeps downloading until told.
    scripted::Engine().scripts = {scripted::Finishes(64), {scripted::Downloading(1, 200000)}};
    page.m_listImagesA.m_nSelected = 0;
    page.m_nImageList = 1;
    CString stick;
    page.m_listUsbDisks.GetText(0, stick);
    {
        mwtest::BoxAnswerer yes(GetCurrentThreadId());
        PageCommand(CUsbMaker::kStartId, page.m_btnStart.m_hWnd);
        ASSERT_TRUE(uitest::WaitUntil([&] { return page.m_nPageState == 2; }));
    }
    PageCommand(CUsbMaker::kWithImageId, page.m_btnWithImage.m_hWnd);
    ASSERT_TRUE(uitest::WaitUntil([&] { return !page.StartedJobs().empty(); }, 15000))
        << page.m_download.Cursor() << " " << page.m_download.TaskCount() << " " << scripted::Engine().tasks.size()
        << " " << page.m_nPageState << " " << page.m_download.State() << " " << page.m_nChosenImage;
    EXPECT_EQ(page.StartedJobs()[0].thread, CUsbMaker::kMakeThread);
    EXPECT_EQ(page.StartedJobs()[0].diskPath, stick);
    // The make thread is started once the sequence has come to the image; m_hOsImageReady, still
    // unset, is what tells it that the image is not there yet.
    EXPECT_TRUE(page.m_bDownloading);
    EXPECT_FALSE(IsSet(page.m_hOsImageReady)) << "the image is still on its way";
    uitest::SavePng(m_dlg->m_hWnd, L"downloading");
    page.StopImageDownloads();
    EXPECT_EQ(page.StartedJobs().size(), 1u);
}

TEST_F(UsbDownloadTest, ARequiredFileFailingForGoodEndsTheJobWithAnErrorBox) {
    CUsbMaker& page = DownloadPage();
    COnlinefileinfo pe = File(L"pe0", TRUE, 2);
    theApp.m_localPeEntries.Add(pe);
    // Unlike Fails(1), this failure lets the next mirror be tried, so two mirrors give two tasks.
    scripted::Engine().fallback = scripted::Fails(7);
    mwtest::BoxAnswerer answer(GetCurrentThreadId());
    PageCommand(CUsbMaker::kStartId, page.m_btnStart.m_hWnd);
    ASSERT_TRUE(uitest::WaitUntil([&] { return page.m_nPageState == 2; }));
    PageCommand(CUsbMaker::kWithoutImageId, page.m_btnWithoutImage.m_hWnd);
    // Two boxes: the question at the start, then the error.
    ASSERT_TRUE(uitest::WaitUntil([&] { return answer.Count() == 2 && page.m_nPageState == 1; }, 15000))
        << answer.Count() << " boxes, state " << page.m_nPageState;
    EXPECT_EQ(scripted::Engine().tasks.size(), 2u) << "both mirrors tried";
    EXPECT_TRUE(page.StartedJobs().empty());
    EXPECT_FALSE(page.m_bBusy);
}

TEST_F(UsbDownloadTest, AnOptionalImageFailingSetsItsEventAndTheMakeGoesOn) {
    CUsbMaker& page = DownloadPage();
    COnlinefileinfo os = File(L"os0", FALSE);
    theApp.m_osEntries.Add(os);
    scripted::Engine().fallback = scripted::Fails(1);  // no further mirror helps
    // BuildImageTasks is called directly, so the fields that describe the job are set by hand
    // instead of by the start and image commands.
    page.m_nSubTab = 0;
    page.m_bWithImage = TRUE;
    page.m_nChosenImage = 0;
    page.m_nJobKind = 0;
    page.BuildImageTasks();
    ASSERT_TRUE(uitest::WaitUntil([&] { return !page.m_bDownloading; }, 15000));
    EXPECT_TRUE(IsSet(page.m_hOsImageReady)) << page.m_download.Cursor() << " " << page.m_download.TaskCount() << " "
                                             << scripted::Engine().tasks.size() << " " << page.m_nPageState;
    ASSERT_EQ(page.StartedJobs().size(), 1u);
    EXPECT_EQ(page.StartedJobs()[0].thread, CUsbMaker::kMakeThread);
}

TEST_F(UsbDownloadTest, AnEngineThatDoesNotStartEndsTheJobWithAnErrorBox) {
    CUsbMaker& page = DownloadPage();
    // The page's engine and the application's are both taken away, and the work folder is set to
    // one that holds none. The resources event is set so that waiting for the resources does not
    // take the place of the failure under test.
    page.m_download.m_pEngine = nullptr;
    DownWrapper* saved = theApp.m_pDownWrapper;
    theApp.m_pDownWrapper = nullptr;
    COnlinefileinfo pe = File(L"pe0", TRUE);
    theApp.m_localPeEntries.Add(pe);
    // No engine in the work folder: it cannot start.
    SetEvent(theApp.m_hResourcesReady);
    CString savedWork = theApp.m_strWorkDir;
    theApp.m_strWorkDir = (m_folder / L"no-engine").c_str();
    page.SetPageState(3, FALSE);
    mwtest::BoxAnswerer answer(GetCurrentThreadId());
    page.BuildImageTasks();
    // The result is kept and the globals are restored before it is asserted, as a failed ASSERT
    // leaves the test at once.
    const bool ended = uitest::WaitUntil([&] { return answer.Count() == 1 && page.m_nPageState == 1; }, 20000);
    theApp.m_strWorkDir = savedWork;
    theApp.m_pDownWrapper = saved;
    ASSERT_TRUE(ended) << answer.Count() << " boxes, state " << page.m_nPageState;
    EXPECT_TRUE(page.StartedJobs().empty());
}

TEST_F(UsbDownloadTest, ClosingTheMainWindowWhileDownloadingStopsTheTask) {
    CUsbMaker& page = DownloadPage();
    COnlinefileinfo pe = File(L"pe0", TRUE);
    theApp.m_localPeEntries.Add(pe);
    scripted::Engine().fallback = {scripted::Downloading(1, 200000)};
    page.m_bBusy = TRUE;
    page.m_nSubTab = 0;
    page.BuildImageTasks();
    // Waits for a task that is running, so that the close meets a live download.
    ASSERT_TRUE(uitest::WaitUntil([&] { return scripted::Engine().tasks.size() == 1 && scripted::Engine().Alive() == 1; },
                                  10000));
    m_dlg->SendMessage(WM_CLOSE);
    uitest::PumpFor(200);
    // page is still read after WM_CLOSE, so CloseWindow, with which the page goes, has to come
    // last.
    EXPECT_FALSE(page.m_bDownloading);
    EXPECT_EQ(scripted::Engine().Alive(), 0);
    CloseWindow();  // the page and its threads go with the window
}
