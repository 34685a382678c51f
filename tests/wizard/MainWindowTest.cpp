// The main window's layout, page switching, wizard navigation, device
// notices, debug toggle and closing, on the real window under Xvfb.
#include "MainWindowTestSupport.h"

#include <dbt.h>

#include "framework/ChildPage.h"
#include "framework/DeviceNotify.h"
#include "tests/support/TestFiles.h"
#include "usbmaker/UsbMaker.h"
#include "wizard/GhostDlg.h"
#include "wizard/ManualDlg.h"
#include "wizard/OsDownloadDlg.h"
#include "wizard/OsSelectDlg.h"
#include "wizard/OsinfoDlg.h"
#include "wizard/RebootDlg.h"
#include "wizard/backupDlg.h"

namespace {

using mwtest::BoxAnswerer;
using mwtest::MainWindowTest;

// Takes the child's outer rectangle in screen coordinates and maps it into the parent's client
// area. A null source window means the screen, and the count of 2 treats the RECT as its two
// corner points, so both corners move together.
CRect ClientRectIn(HWND parent, HWND child) {
    CRect r;
    ::GetWindowRect(child, &r);
    ::MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&r), 2);
    return r;
}

// Counts the version checks the window is asked for.
class CountingMainWindow : public CQuorvanDlg {
public:
    int checks = 0;

protected:
    // Counts each request before handing it on, so the window still handles the message just as
    // the plain class would. Sent and posted messages both pass through here.
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == UM_CHECK_UPDATE)
            ++checks;
        return CQuorvanDlg::WindowProc(message, wParam, lParam);
    }
};

TEST_F(MainWindowTest, OpensAtTheOriginWithTheHomeViewAndEveryPageHiddenBelowTheHeader) {
    CQuorvanDlg& dlg = OpenWindow();
    CRect frame;
    dlg.GetWindowRect(&frame);
    // GetWindowRect gives screen coordinates, so this one comparison checks the position as well
    // as the size.
    EXPECT_EQ(frame, CRect(0, 0, 920, 580));
    EXPECT_EQ(dlg.m_nTopPage, 102);
    EXPECT_EQ(dlg.m_pCurrentPage, nullptr);

    CDialog* pages[] = {dlg.m_pOsinfoDlg, dlg.m_pBackupDlg, dlg.m_pOsSelectDlg, dlg.m_pOsDownloadDlg,
                        dlg.m_pRebootDlg, dlg.m_pUsbMaker,  dlg.m_pGhostDlg,    dlg.m_pManualDlg};
    for (CDialog* page : pages) {
        // The pages must have their windows as soon as the main window is open, not only when
        // first shown. The assertion stops the test here because the checks below need a real
        // handle.
        ASSERT_NE(page->m_hWnd, nullptr);
        EXPECT_EQ(::GetParent(page->m_hWnd), dlg.m_hWnd);
        EXPECT_FALSE(page->IsWindowVisible());
        // A page starts where the header ends, at y 120, and runs to the bottom of the window,
        // which leaves 460 pixels of height.
        EXPECT_EQ(ClientRectIn(dlg.m_hWnd, page->m_hWnd), CRect(0, 120, 920, 580));
    }

    // Rectangles are left, top, right, bottom in the window's client area. Hidden controls are
    // checked for position too, and some of them reach or lie beyond the 920 pixel width.
    const struct {
        UINT id;
        RECT rect;
        bool visible;
    } controls[] = {
        {10100, {0, 0, 920, 120}, true},        {10103, {782, 0, 860, 26}, true},
        {10102, {860, 0, 890, 26}, true},       {10101, {890, 0, 920, 26}, true},
        {10104, {350, 220, 532, 402}, true},    {10105, {600, 220, 782, 402}, true},
        {10108, {800, 220, 980, 270}, false},   {10106, {926, 220, 1052, 296}, false},
        {10107, {1052, 220, 1178, 296}, false},
    };
    for (const auto& c : controls) {
        HWND control = ::GetDlgItem(dlg.m_hWnd, c.id);
        ASSERT_NE(control, nullptr) << c.id;
        EXPECT_EQ(ClientRectIn(dlg.m_hWnd, control), CRect(c.rect)) << c.id;
        // IsWindowVisible returns any nonzero value for true, so it is compared with FALSE first
        // to get a real bool. It also needs a visible parent, so the true rows hold only once the
        // window is shown.
        EXPECT_EQ(::IsWindowVisible(control) != FALSE, c.visible) << c.id;
    }
    // Windows passes mouse input over a disabled child to its parent, so clicks on the header
    // strip arrive at the main window itself.
    EXPECT_FALSE(::IsWindowEnabled(::GetDlgItem(dlg.m_hWnd, 10100)));
    // The report browser is out of sight and takes no input.
    ASSERT_NE(dlg.m_webBrowser.m_hWnd, nullptr);
    // The left edge at 1000 is past the 920 pixel client width, so the parent clips the browser
    // away completely.
    EXPECT_EQ(ClientRectIn(dlg.m_hWnd, dlg.m_webBrowser.m_hWnd), CRect(1000, 0, 2010, 10));
    EXPECT_FALSE(dlg.m_webBrowser.IsWindowEnabled());

    // The frame: white inside, the green line on the left, bottom and right edges.
    ASSERT_TRUE(uitest::WaitForPixel(dlg.m_hWnd, 300, 440, RGB(255, 255, 255)));
    // Right and bottom edges are exclusive, so the last column of a 920 pixel window is x 919 and
    // the last row of 580 is y 579. The wait above lets painting happen before these single reads.
    EXPECT_TRUE(uitest::SameColour(uitest::ScreenPixel(dlg.m_hWnd, 0, 300), RGB(0x17, 0xAD, 0x65), 2));
    EXPECT_TRUE(uitest::SameColour(uitest::ScreenPixel(dlg.m_hWnd, 919, 300), RGB(0x17, 0xAD, 0x65), 2));
    EXPECT_TRUE(uitest::SameColour(uitest::ScreenPixel(dlg.m_hWnd, 400, 579), RGB(0x17, 0xAD, 0x65), 2));
    uitest::SavePng(dlg.m_hWnd, L"home");
}

TEST_F(MainWindowTest, InstallTileShowsTheCheckPageEachTimeAndStartsTheCheckOnce) {
    // Both events are cleared before the page is opened, so the check it starts is still waiting
    // while the test leaves the page and comes back.
    ResetEvent(theApp.m_hCatalogReady);
    ResetEvent(theApp.m_hSystemInfoReady);
    // The counting subclass is needed here, so the test makes the window itself and must also set
    // the application's main window and take everything down at the end.
    std::unique_ptr<CountingMainWindow> window(new CountingMainWindow());
    ASSERT_TRUE(window->Create(CQuorvanDlg::IDD));
    theApp.m_pMainWnd = window.get();
    CQuorvanDlg& dlg = *window;
    dlg.ShowWindow(SW_SHOW);

    // Sent rather than posted, so the page switch is finished when the call returns and can be
    // checked at once.
    dlg.SendMessage(WM_COMMAND, MAKEWPARAM(10104, BN_CLICKED));
    EXPECT_EQ(dlg.m_nTopPage, 10104);
    EXPECT_EQ(dlg.m_pCurrentPage, dlg.m_pOsinfoDlg);
    EXPECT_TRUE(dlg.m_pOsinfoDlg->IsWindowVisible());
    EXPECT_FALSE(::IsWindowVisible(::GetDlgItem(dlg.m_hWnd, 10104)));
    // Kept to compare after the second visit: the same handle then shows that no new check thread
    // was started.
    HANDLE first = dlg.m_pOsinfoDlg->m_hCheckThread;
    ASSERT_NE(first, nullptr);

    // Further along the wizard, home, and in again: back at the first page.
    dlg.SendMessage(UM_NAVIGATE, 130, 1);
    EXPECT_EQ(dlg.m_pCurrentPage, dlg.m_pBackupDlg);
    dlg.SendMessage(UM_GO_HOME);
    EXPECT_EQ(dlg.m_nTopPage, 102);
    EXPECT_FALSE(dlg.m_pBackupDlg->IsWindowVisible());
    EXPECT_TRUE(::IsWindowVisible(::GetDlgItem(dlg.m_hWnd, 10104)));
    dlg.SendMessage(WM_COMMAND, MAKEWPARAM(10104, BN_CLICKED));
    EXPECT_EQ(dlg.m_pCurrentPage, dlg.m_pOsinfoDlg);
    EXPECT_TRUE(dlg.m_pOsinfoDlg->IsWindowVisible());
    // Returning to the page shows it again but must leave the first check's thread in place.
    EXPECT_EQ(dlg.m_pOsinfoDlg->m_hCheckThread, first);

    // The one check ends, like every run, by asking for the version check;
    // its first run waits for both start-up events.
    SetEvent(theApp.m_hSystemInfoReady);
    SetEvent(theApp.m_hCatalogReady);
    // The page's updates run on this thread: pump while waiting.
    EXPECT_TRUE(uitest::WaitUntil([&] { return WaitForSingleObject(first, 0) == WAIT_OBJECT_0; }, 30000));
    // The thread's end does not prove that its last request has been handled. Pumping a little
    // longer lets a late request, or an unwanted second one, reach the counter before it is read.
    uitest::PumpFor(300);
    EXPECT_EQ(window->checks, 1);
    uitest::SavePng(dlg.m_hWnd, L"install");

    dlg.DestroyWindow();
    // Cleared before the unique_ptr frees the window object, so the application is not left with a
    // dangling pointer.
    theApp.m_pMainWnd = nullptr;
}

TEST_F(MainWindowTest, WizardNavigationMovesOnlyInsideTheFivePages) {
    CQuorvanDlg& dlg = OpenWindow();
    Command(10104);
    // The order is the wizard's own order, and the expected values in the table below are indexes
    // into it.
    CDialog* const wizard[] = {dlg.m_pOsinfoDlg, dlg.m_pBackupDlg, dlg.m_pOsSelectDlg, dlg.m_pOsDownloadDlg,
                               dlg.m_pRebootDlg};
    // The rows build on each other, each starting on the page the previous one left. Senders 130,
    // 134, 135, 136 and 137 match indexes 0 to 4, and next is 1 for forward, 0 for back. For
    // example, 135 with 1 goes from index 2 to 3, and 137 with 1 stays on 4.
    const struct {
        WPARAM sender;
        LPARAM next;
        int expected;  // index into wizard after the message
    } steps[] = {
        {130, 0, 0},                                                      // before the first page
        {130, 1, 1}, {134, 1, 2}, {135, 1, 3}, {136, 1, 4}, {137, 1, 4},  // after the last page
        {999, 1, 4},                                                      // not a wizard page
        {131, 0, 4},                                                      // the USB page is none either
        {137, 0, 3}, {136, 0, 2}, {135, 0, 1}, {134, 0, 0},
    };
    for (const auto& step : steps) {
        // The answer is 0 whether or not the page changed, so the result has to be read from the
        // window's state.
        EXPECT_EQ(dlg.SendMessage(UM_NAVIGATE, step.sender, step.next), 0);
        EXPECT_EQ(dlg.m_pCurrentPage, wizard[step.expected]) << step.sender << "," << step.next;
        EXPECT_EQ(dlg.m_nTopPage, 10104);
        // Checks all five pages, so a page left showing behind the current one is caught as well.
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(wizard[i]->IsWindowVisible() != FALSE, i == step.expected)
                << step.sender << "," << step.next << " page " << i;
    }
}

TEST_F(MainWindowTest, DeviceNoticesCountOnlyOnceTheUsbPageIsLoaded) {
    CQuorvanDlg& dlg = OpenWindow();
    DEV_BROADCAST_VOLUME volume = {};
    volume.dbcv_size = sizeof(volume);
    volume.dbcv_devicetype = DBT_DEVTYP_VOLUME;
    // Each bit of the mask is a drive letter counted from A at bit 0, so bit 5 means drive F.
    volume.dbcv_unitmask = 1u << 5;
    // The message carries a pointer to a local structure. That works because SendMessage returns
    // only after the window has handled it.
    LPARAM data = reinterpret_cast<LPARAM>(&volume);
    // The same notice is answered 0 before UM_USB_INIT and TRUE after it, which shows that the
    // initialisation is what switches the handling on.
    EXPECT_EQ(dlg.SendMessage(WM_DEVICECHANGE, DBT_DEVICEARRIVAL, data), 0);
    EXPECT_EQ(dlg.SendMessage(UM_USB_INIT), 0);
    EXPECT_TRUE(theApp.m_bDeviceWatch);
    EXPECT_EQ(dlg.SendMessage(WM_DEVICECHANGE, DBT_DEVICEARRIVAL, data), TRUE);
    EXPECT_EQ(dlg.SendMessage(WM_DEVICECHANGE, DBT_DEVICEREMOVECOMPLETE, data), TRUE);
    // Busy with its own device work: the notices are not for the page.
    theApp.m_bDeviceWatchBusy = TRUE;
    EXPECT_EQ(dlg.SendMessage(WM_DEVICECHANGE, DBT_DEVICEARRIVAL, data), 0);
    // The flag belongs to the application object, which outlives this test, so it is put back.
    theApp.m_bDeviceWatchBusy = FALSE;
}

TEST_F(MainWindowTest, RightDoubleClickTogglesDebugModeOnlyInsideItsSquare) {
    CQuorvanDlg& dlg = OpenWindow();
    // Created before the first click, because a box opened while the click is being handled would
    // otherwise keep SendMessage from returning.
    BoxAnswerer boxes(GetCurrentThreadId());
    const struct {
        int x, y;
        // The square covers x 850 to 909 and y 40 to 99, with 910 and 100 already outside. The
        // points sit on both sides of these limits, and at (880, 100) x is inside, so y alone
        // rejects it.
        bool toggles;
    } points[] = {{849, 40, false}, {850, 40, true}, {909, 99, true}, {910, 100, false}, {880, 100, false}};
    int expectedBoxes = 0;
    for (const auto& p : points) {
        // Read afresh for each point, so the check is on the change and does not depend on how
        // many toggles came before.
        bool before = theApp.m_bDebug;
        dlg.SendMessage(WM_RBUTTONDBLCLK, MK_RBUTTON, MAKELPARAM(p.x, p.y));
        uitest::PumpFor(50);
        EXPECT_EQ(theApp.m_bDebug != before, p.toggles) << p.x << "," << p.y;
        if (p.toggles)
            ++expectedBoxes;
        // Each toggle adds exactly one message box, so the expected total goes 0, 1, 2 and then
        // stays at 2 for the last two points.
        EXPECT_TRUE(uitest::WaitUntil([&] { return boxes.Count() == expectedBoxes; }, 3000))
            << p.x << "," << p.y;
    }
    EXPECT_FALSE(theApp.m_bDebug);  // toggled twice
}

TEST_F(MainWindowTest, EscAndEnterCloseNeitherTheWindowNorAPage) {
    CQuorvanDlg& dlg = OpenWindow();
    Command(10104);
    HWND targets[] = {dlg.m_hWnd, dlg.m_pOsinfoDlg->m_hWnd, ::GetDlgItem(dlg.m_hWnd, 10101)};
    for (HWND target : targets) {
        // The keys are posted because dialog key handling works on messages taken from the queue,
        // where Esc and Enter would normally turn into IDCANCEL and IDOK.
        for (WPARAM key : {VK_ESCAPE, VK_RETURN}) {
            ::PostMessageW(target, WM_KEYDOWN, key, 1);
            ::PostMessageW(target, WM_KEYUP, key, 0xC0000001);
            uitest::PumpFor(100);
            // An assertion, since the later checks and the remaining keys make no sense once the
            // window is gone.
            ASSERT_TRUE(dlg.IsWindow());
            EXPECT_TRUE(dlg.IsWindowVisible());
            EXPECT_TRUE(dlg.m_pOsinfoDlg->IsWindow());
            EXPECT_TRUE(dlg.m_pOsinfoDlg->IsWindowVisible());
        }
    }
}

TEST_F(MainWindowTest, LeavingARunningDownloadAsksAndNoKeepsThePage) {
    CQuorvanDlg& dlg = OpenWindow();
    Command(10104);
    // Three forward steps lead from the first page to the download page, each sent in the name of
    // the page then showing.
    dlg.SendMessage(UM_NAVIGATE, 130, 1);
    dlg.SendMessage(UM_NAVIGATE, 134, 1);
    dlg.SendMessage(UM_NAVIGATE, 135, 1);
    ASSERT_EQ(dlg.m_pCurrentPage, dlg.m_pOsDownloadDlg);
    // Setting the state by hand makes the window treat a download as running without starting a
    // real transfer.
    dlg.m_pOsDownloadDlg->m_download.m_nState = 1;
    {
        // The block ends this answerer before the next one is made, so each box gets its answer
        // from one answerer only.
        BoxAnswerer no(GetCurrentThreadId(), CMyMessageBox::IDC_SECOND_BUTTON);
        dlg.SendMessage(UM_GO_HOME);
        EXPECT_EQ(no.Count(), 1);
    }
    EXPECT_EQ(dlg.m_nTopPage, 10104);
    EXPECT_TRUE(dlg.m_pOsDownloadDlg->IsWindowVisible());
    // Refusing must leave the download as it was, not only the page.
    EXPECT_EQ(dlg.m_pOsDownloadDlg->m_download.m_nState, 1);
    {
        BoxAnswerer yes(GetCurrentThreadId(), CMyMessageBox::IDC_FIRST_BUTTON);
        dlg.SendMessage(UM_GO_HOME);
        EXPECT_EQ(yes.Count(), 1);
    }
    EXPECT_EQ(dlg.m_nTopPage, 102);
    // Agreeing resets the download state as well as going home.
    EXPECT_EQ(dlg.m_pOsDownloadDlg->m_download.m_nState, 0);
    EXPECT_FALSE(dlg.m_pOsDownloadDlg->IsWindowVisible());
}

TEST_F(MainWindowTest, HomeButtonMessagesEnableDisableAndClickTheTiles) {
    CQuorvanDlg& dlg = OpenWindow();
    HWND usb = ::GetDlgItem(dlg.m_hWnd, 10105);
    HWND ghost = ::GetDlgItem(dlg.m_hWnd, 10106);
    // wParam picks the tile, 2 for 10105 and 3 for 10106. lParam 0 disables it, 1 enables it, and
    // 2 clicks it.
    dlg.SendMessage(UM_HOME_BUTTONS, 2, 0);
    EXPECT_FALSE(::IsWindowEnabled(usb));
    dlg.SendMessage(UM_HOME_BUTTONS, 2, 1);
    EXPECT_TRUE(::IsWindowEnabled(usb));
    dlg.SendMessage(UM_HOME_BUTTONS, 3, 0);
    EXPECT_FALSE(::IsWindowEnabled(ghost));
    // 7 has no meaning of its own here and enables the tile just as 1 does.
    dlg.SendMessage(UM_HOME_BUTTONS, 3, 7);
    EXPECT_TRUE(::IsWindowEnabled(ghost));
    dlg.SendMessage(UM_HOME_BUTTONS, 2, 2);
    // Polled instead of read at once, so the check also holds if the click is handled after
    // SendMessage has returned.
    EXPECT_TRUE(uitest::WaitUntil([&] { return dlg.m_nTopPage == 10105; }, 2000));
    EXPECT_TRUE(dlg.m_pUsbMaker->IsWindowVisible());
    // Unknown requests and wParam values answer 0 and change nothing.
    EXPECT_EQ(dlg.SendMessage(UM_BACKUP_OPTION, 3), 0);
    EXPECT_EQ(dlg.SendMessage(UM_BACKUP_OPTION, 0), 0);
}

// Modal, as the program runs it: WM_CLOSE ends the loop with IDCANCEL and no
// question, stops the download, and a report in flight does not hold the end up.
TEST_F(MainWindowTest, CloseMessageEndsWithoutAQuestionAndStopsWhatRuns) {
    mwtest::NavigationLog navigations;
    BoxAnswerer boxes(GetCurrentThreadId());
    DWORD ended = 0;
    DWORD closeTick = 0;
    {
        CQuorvanDlg dlg;
        theApp.m_pMainWnd = &dlg;
        // Set before DoModal, which works because the page objects already exist once the window
        // object is constructed; their windows come later.
        dlg.m_pOsDownloadDlg->m_download.m_nState = 1;
        // DoModal keeps this thread busy until the window closes, so the messages must come from a
        // second one. It polls up to 200 times at 50 ms, about 10 seconds, for the window to show.
        // The report items are allocated on the heap because posted messages outlive the statement
        // that makes them.
        std::thread closer([&] {
            HWND hWnd = nullptr;
            for (int i = 0; i < 200 && !hWnd; ++i) {
                Sleep(50);
                hWnd = dlg.m_hWnd && ::IsWindowVisible(dlg.m_hWnd) ? dlg.m_hWnd : nullptr;
            }
            ::PostMessageW(hWnd, UM_REPORT_EVENT, 0,
                           reinterpret_cast<LPARAM>(new tagReportEventItem{L"first"}));
            ::PostMessageW(hWnd, UM_REPORT_EVENT, 0,
                           reinterpret_cast<LPARAM>(new tagReportEventItem{L"second"}));
            // Close once the first report is out and the second waits behind
            // its pause (the window may still be making its pages).
            for (int i = 0; i < 200 && navigations.Size() == 0; ++i)
                Sleep(25);
            // Gives the window time to take up the second report before the close message arrives.
            Sleep(100);
            closeTick = GetTickCount();
            ::PostMessageW(hWnd, WM_CLOSE, 0, 0);
        });
        EXPECT_EQ(dlg.DoModal(), IDCANCEL);
        // Joined while dlg is still alive, since the thread uses it by reference. The join also
        // makes closeTick ready to read here.
        closer.join();
        EXPECT_EQ(dlg.m_pOsDownloadDlg->m_download.m_nState, 0);
        theApp.m_pMainWnd = nullptr;
    }
    // Taken after the block, so the time measured includes destroying the window object as well as
    // leaving the modal loop.
    ended = GetTickCount();
    EXPECT_EQ(boxes.Count(), 0);
    // The first report went out; the second, still waiting, was dropped, and
    // the pause after the first did not hold the end up.
    EXPECT_EQ(navigations.Size(), 1u);
    // Both ticks are unsigned, so the difference stays right even if the tick counter wraps
    // between them.
    EXPECT_LT(ended - closeTick, 900u);
}

TEST_F(MainWindowTest, DataFolderMessagesMakeTheBackupFolderAndCopyTheProgramOnce) {
    testsupport::ScratchFolder data(L"qv-mainwnd-data-");
    // The application object outlives the test, so its data folder is saved here and restored at
    // the end.
    const CString savedDataDir = theApp.m_strDataDir;
    theApp.m_strDataDir = data.Path().c_str();
    CQuorvanDlg& dlg = OpenWindow();

    EXPECT_EQ(dlg.SendMessage(UM_DATA_FOLDER), 0);
    const std::wstring backup = data.Path() + L"\\Backup";
    EXPECT_STREQ(theApp.m_strBackupDir.GetString(), backup.c_str());
    DWORD attributes = GetFileAttributesW(backup.c_str());
    // INVALID_FILE_ATTRIBUTES has every bit set, including the directory bit, so a missing folder
    // would pass without the first comparison.
    EXPECT_TRUE(attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY));
    CString linkText;
    dlg.m_pBackupDlg->m_folderLink.GetWindowText(linkText);
    // Find returns -1 when the text is absent, so 0 or more means the link shows the path, with or
    // without words around it.
    EXPECT_GE(linkText.Find(backup.c_str()), 0);

    // The copy is made once; a copy already there is left as it is.
    const std::wstring copy = data.Path() + L"\\" + theApp.m_strModuleName.GetString();
    EXPECT_EQ(dlg.SendMessage(UM_INSTALL_COPY), 0);
    EXPECT_EQ(testsupport::ReadBytes(copy), testsupport::ReadBytes(theApp.m_strModulePath.GetString()));
    // Replaces the copy with content the program file cannot match, so a second copying would show
    // up as changed bytes.
    ASSERT_TRUE(testsupport::WriteBytes(copy, "kept"));
    EXPECT_EQ(dlg.SendMessage(UM_INSTALL_COPY), 0);
    EXPECT_EQ(testsupport::ReadBytes(copy), "kept");

    // The window is closed while the data folder still points at the scratch folder, and only then
    // is the old path put back.
    CloseWindow();
    theApp.m_strDataDir = savedDataDir;
}

TEST_F(MainWindowTest, RebootExitSetsTheFlagAndClosesWithoutAQuestion) {
    BoxAnswerer boxes(GetCurrentThreadId());
    INT_PTR result = 0;
    BOOL reboot = FALSE;
    {
        CQuorvanDlg dlg;
        theApp.m_pMainWnd = &dlg;
        // Posts from a second thread, as DoModal blocks this one, and waits until the window is
        // visible so that the message has a window to go to.
        std::thread sender([&] {
            for (int i = 0; i < 200 && !(dlg.m_hWnd && ::IsWindowVisible(dlg.m_hWnd)); ++i)
                Sleep(50);
            ::PostMessageW(dlg.m_hWnd, UM_REBOOT_EXIT, 0, 0);
        });
        result = dlg.DoModal();
        sender.join();
        theApp.m_pMainWnd = nullptr;
    }
    // Never left set: the application object would restart the machine at exit.
    reboot = theApp.m_bRebootOnExit;
    theApp.m_bRebootOnExit = FALSE;
    // The reboot request ends the dialog with the same result as a plain close, so only the flag
    // tells the two apart.
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_TRUE(reboot);
    EXPECT_EQ(boxes.Count(), 0);
}

// The framework pieces the window stands on: pages only from child
// templates, and notices of device interfaces registered for a window.
TEST_F(MainWindowTest, PagesComeOnlyFromChildTemplatesAndDeviceNoticesRegister) {
    CQuorvanDlg& dlg = OpenWindow();
    CDialogEx popupPage(CQuorvanDlg::IDD);
    EXPECT_FALSE(AfxCreateChildPage(popupPage, CQuorvanDlg::IDD, &dlg));
    // A refused template must not leave a window behind on the dialog object.
    EXPECT_EQ(popupPage.m_hWnd, nullptr);
    CDialogEx missing;
    EXPECT_FALSE(AfxCreateChildPage(missing, 4321, &dlg));
    CManualDlg page;
    // A page without a parent is refused. The same object then succeeds in the next call, so a
    // failed attempt leaves it usable.
    EXPECT_FALSE(AfxCreateChildPage(page, CManualDlg::IDD, nullptr));
    ASSERT_TRUE(AfxCreateChildPage(page, CManualDlg::IDD, &dlg));
    // The rectangle is in the parent's client coordinates, here 100 by 50 pixels at (10, 20).
    // Placing a page must not show it, as checked below.
    EXPECT_TRUE(AfxPlaceChildPage(page, CRect(10, 20, 110, 70)));
    EXPECT_EQ(ClientRectIn(dlg.m_hWnd, page.m_hWnd), CRect(10, 20, 110, 70));
    EXPECT_FALSE(page.IsWindowVisible());
    // Destroyed explicitly while both the page object and its parent window still exist.
    page.DestroyWindow();

    const GUID disks = {0x53F56307, 0xB6BF, 0x11D0, {0x94, 0xF2, 0x00, 0xA0, 0xC9, 0x1E, 0xFB, 0x8B}};
    HDEVNOTIFY notify = AfxRegisterDeviceInterfaceNotification(dlg.m_hWnd, disks);
    ASSERT_NE(notify, nullptr);
    EXPECT_TRUE(AfxUnregisterDeviceNotification(notify));
    // A null handle is answered with FALSE, so a caller whose registration failed can tell that
    // nothing was unregistered.
    EXPECT_FALSE(AfxUnregisterDeviceNotification(nullptr));
}

}  // namespace
