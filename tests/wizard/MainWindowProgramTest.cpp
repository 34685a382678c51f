// The real program under Wine, driven like a user with real X input: the home
// view, the install tile, the title-bar buttons and the close question, and
// a forced update that ends the program with nobody clicking. A PNG per
// state goes to the build tree.
#include <winsock2.h>
#include <windows.h>

#include <gtest/gtest.h>
#include <json/json.h>

#include <algorithm>
#include <functional>
#include <string>

#include "UiTestSupport.h"
#include "bootstore/BootCheck.h"
#include "core/HexRc4.h"
#include "core/ProgramConfig.h"
#include "simmachine/Model.h"
#include "simmachine/Text.h"
#include "tests/catalog/MirrorServerProcess.h"
#include "tests/disk/DiskTestMachine.h"
#include "tests/support/TestFiles.h"

namespace {

const wchar_t kAppTitle[] = L"Quorvan装机助手";
const UINT kGoHome = WM_USER + 13;
const COLORREF kTileGreen = RGB(0x17, 0xAD, 0x65);

// Enumeration callback that stores the first match and returns FALSE to end the search. "#32770"
// is the system's dialog class; asking for an owner keeps windows without one, such as a main
// window, from being taken for a message box. Longer class names are cut to 15 characters and
// cannot match.
BOOL CALLBACK FindOwnedDialog(HWND hWnd, LPARAM param) {
    wchar_t name[16] = {};
    GetClassNameW(hWnd, name, 16);
    if (wcscmp(name, L"#32770") == 0 && IsWindowVisible(hWnd) && GetWindow(hWnd, GW_OWNER) != nullptr) {
        *reinterpret_cast<HWND*>(param) = hWnd;
        return FALSE;
    }
    return TRUE;
}

// The same test without the owner, as child pages have none. EnumChildWindows also visits nested
// children, and the first visible dialog wins.
BOOL CALLBACK FindVisiblePage(HWND hWnd, LPARAM param) {
    wchar_t name[16] = {};
    GetClassNameW(hWnd, name, 16);
    if (wcscmp(name, L"#32770") == 0 && IsWindowVisible(hWnd)) {
        *reinterpret_cast<HWND*>(param) = hWnd;
        return FALSE;
    }
    return TRUE;
}

// Clicks the middle of the control with real input, so something lying over it would get the
// click. A failed assertion leaves only this helper; the calling test goes on.
void ClickControl(HWND control) {
    RECT r;
    GetWindowRect(control, &r);
    ASSERT_TRUE(uitest::MoveMouseToScreen((r.left + r.right) / 2, (r.top + r.bottom) / 2));
    ASSERT_TRUE(uitest::Click());
}

class MainWindowProgram : public uitest::UiTest {
protected:
    void SetUp() override {
        uitest::UiTest::SetUp();
        // Both names are set, because the system looks at TMP before TEMP. The program inherits
        // them, so its work folder appears under m_temp, where EntriesLeft can count it.
        for (const wchar_t* name : {L"TMP", L"TEMP"})
            SetEnvironmentVariableW(name, m_temp.Path().c_str());
        // A loopback address, so that no test run is reported outside this computer.
        SetEnvironmentVariableW(L"QUORVAN_REPORT_URL", L"http://127.0.0.1:9/count");
    }
    void TearDown() override {
        // Still zero if no program was started. A program that hangs is ended by force and waited
        // for, so that its files are closed before the scratch folders go.
        if (m_process.hProcess) {
            TerminateProcess(m_process.hProcess, 1);
            WaitForSingleObject(m_process.hProcess, 5000);
            CloseHandle(m_process.hProcess);
            CloseHandle(m_process.hThread);
        }
        // These belong to the test process and would be inherited by the program of the next test.
        for (const wchar_t* name : {L"QUORVAN_MIRRORS", L"QUORVAN_MACHINE", L"QUORVAN_REPORT_URL"})
            SetEnvironmentVariableW(name, nullptr);
        uitest::UiTest::TearDown();
    }

    // Serves the sample catalogue, with `edit` applied to its text.
    void StartMirror(void (*edit)(std::string&) = nullptr) {
        std::string text = testsupport::ReadBytes(cattest::SampleCatalogPath());
        if (edit)
            edit(text);
        ASSERT_TRUE(testsupport::WriteBytes(m_mirrorRoot.Path() + L"\\sample.ini", text));
        // Start returns an error text, and empty means that the server is up. Only then can its
        // URL be asked for.
        ASSERT_EQ(m_mirror.Start(m_mirrorRoot.UnixPath() + "/served",
                                 "--sample " + m_mirrorRoot.UnixPath() + "/sample.ini"),
                  "");
        SetEnvironmentVariableW(L"QUORVAN_MIRRORS", m_mirror.Url(L"/catalog.ini"));
    }

    HWND StartProgram() {
        // Away from the tiles: a pointer left over one shows its hover picture.
        uitest::MoveMouseToScreen(1200, 1000);
        // Quoted for paths with spaces, and held in a string of its own because CreateProcessW may
        // write into the command line.
        std::wstring command = L"\"" + testsupport::BuiltProgramPath() + L"\"";
        STARTUPINFOW startup = {sizeof(startup)};
        EXPECT_TRUE(CreateProcessW(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                                   &startup, &m_process));
        // 300 rounds of 100 ms give the window 30 seconds. The title alone could match another
        // program, so the process id is compared as well. The thread id kept on the way is what
        // WaitForBox searches later, so no box can be found before this has succeeded.
        for (int waited = 0; waited < 300; ++waited) {
            HWND window = FindWindowW(nullptr, kAppTitle);
            DWORD owner = 0;
            if (window)
                m_uiThread = GetWindowThreadProcessId(window, &owner);
            if (window && owner == m_process.dwProcessId && IsWindowVisible(window))
                return window;
            Sleep(100);
        }
        return nullptr;
    }

    // What the screen shows and whether the program answers, when it did not paint.
    std::string Diagnose(HWND window) {
        uitest::SavePng(nullptr, L"not-painted");
        DWORD_PTR result = 0;
        // An empty message tells a busy or hung thread from one that merely did not paint; the
        // time limit keeps the test itself from hanging.
        bool answers = SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 3000, &result) != 0;
        HWND tile = GetDlgItem(window, 10104);
        return std::string("answers=") + (answers ? "yes" : "no") +
               " tile visible=" + (tile && IsWindowVisible(tile) ? "yes" : "no") +
               " pixel=" + std::to_string(uitest::ScreenPixel(window, 370, 390));
    }

    HWND WaitForBox(DWORD timeoutMs = 5000) {
        HWND box = nullptr;
        uitest::WaitUntil(
            [&] {
                // Cleared on every try, so the result is a box visible now, or null when the time
                // runs out.
                box = nullptr;
                EnumThreadWindows(m_uiThread, FindOwnedDialog, reinterpret_cast<LPARAM>(&box));
                return box != nullptr;
            },
            timeoutMs);
        return box;
    }

    HWND VisiblePage(HWND window) {
        HWND page = nullptr;
        EnumChildWindows(window, FindVisiblePage, reinterpret_cast<LPARAM>(&page));
        return page;
    }

    // What is left in the program's temporary folder (its work folder, while it runs).
    int EntriesLeft() {
        WIN32_FIND_DATAW data;
        HANDLE find = FindFirstFileW((m_temp.Path() + L"\\*").c_str(), &data);
        int left = 0;
        if (find != INVALID_HANDLE_VALUE) {
            do {
                // Each comparison adds 0 or 1, leaving out the two entries every folder has.
                // Subfolders count as one entry and are not opened.
                left += wcscmp(data.cFileName, L".") != 0 && wcscmp(data.cFileName, L"..") != 0;
            } while (FindNextFileW(find, &data));
            FindClose(find);
        }
        return left;
    }

    bool Ended(DWORD timeoutMs) {
        // Also used the other way round: a false result after a short wait shows that the program
        // is still running.
        return WaitForSingleObject(m_process.hProcess, timeoutMs) == WAIT_OBJECT_0;
    }

    testsupport::ScratchFolder m_temp{L"qv-mainwnd-"};
    testsupport::ScratchFolder m_mirrorRoot{L"qv-mainwnd-mirror-",
                                            testsupport::ScratchFolder::Place::HostTmp};
    // Declared after the folder it serves from, so it is destroyed before that folder.
    cattest::MirrorServerProcess m_mirror;
    PROCESS_INFORMATION m_process = {};
    DWORD m_uiThread = 0;
};

TEST_F(MainWindowProgram, HomeInstallTileAndTitleBarButtonsAnswerRealClicks) {
    StartMirror();
    HWND window = StartProgram();
    ASSERT_NE(window, nullptr) << "the program showed no main window";
    ASSERT_TRUE(uitest::WaitForPixel(window, 370, 390, kTileGreen, 15000)) << Diagnose(window);
    uitest::SavePng(window, L"home");

    HWND installTile = GetDlgItem(window, 10104);
    ASSERT_NE(installTile, nullptr);
    ClickControl(installTile);
    // The tile doubles as the sign of the view: hidden while a page shows, visible again on the
    // home view.
    ASSERT_TRUE(uitest::WaitUntil([&] { return !IsWindowVisible(installTile); }, 5000));
    HWND page = VisiblePage(window);
    ASSERT_NE(page, nullptr) << "no page shows after the install tile";
    EXPECT_EQ(GetDlgCtrlID(page), 0);
    RECT pageRect;
    GetWindowRect(page, &pageRect);
    // Screen coordinates, so the check depends on where the window stands on the screen and not
    // only on its inner layout.
    EXPECT_EQ(pageRect.top, 120);
    EXPECT_EQ(pageRect.bottom - pageRect.top, 460);
    uitest::SavePng(window, L"install");

    // Posted and not sent, so the test does not wait on the program; the tile's return shows that
    // it was handled.
    PostMessageW(window, kGoHome, 0, 0);
    ASSERT_TRUE(uitest::WaitUntil([&] { return IsWindowVisible(installTile) != FALSE; }, 5000));

    ClickControl(GetDlgItem(window, 10102));
    EXPECT_TRUE(uitest::WaitUntil([&] { return IsIconic(window) != FALSE; }, 5000)) << "minimise did nothing";
    PostMessageW(window, WM_SYSCOMMAND, SC_RESTORE, 0);
    // Both conditions matter: the buttons clicked next must be back on the screen.
    ASSERT_TRUE(uitest::WaitUntil([&] { return !IsIconic(window) && IsWindowVisible(window); }, 5000));

    // Close asks first; no keeps the program.
    ClickControl(GetDlgItem(window, 10101));
    HWND box = WaitForBox();
    ASSERT_NE(box, nullptr) << "the close button asked nothing";
    uitest::PumpFor(300);
    uitest::SavePng(box, L"close-question");
    // In this box 104 declines and 103 accepts.
    ClickControl(GetDlgItem(box, 104));
    ASSERT_TRUE(uitest::WaitUntil([&] { return !IsWindow(box); }, 5000));
    // Half a second without an end is the proof that declining kept the program.
    EXPECT_FALSE(Ended(500));
    EXPECT_TRUE(IsWindowVisible(window));

    // Yes ends it, with the close report still pausing: the work folder goes.
    ClickControl(GetDlgItem(window, 10101));
    box = WaitForBox();
    ASSERT_NE(box, nullptr);
    ClickControl(GetDlgItem(box, 103));
    ASSERT_TRUE(Ended(20000)) << "the program did not end";
    // Starts as a failure, so that a call that does not fill it in cannot pass for a clean exit.
    DWORD exitCode = 1;
    GetExitCodeProcess(m_process.hProcess, &exitCode);
    EXPECT_EQ(exitCode, 0u);
    EXPECT_EQ(EntriesLeft(), 0) << "the work folder was left behind";
}

TEST_F(MainWindowProgram, ACatalogueMinimumAboveTheProgramForcesTheUpdateWithNobodyClicking) {
    testsupport::ScratchFolder machineFolder(L"qv-mainwnd-machine-");
    // A copy, because the run writes its log into the machine's model file and the fixture must
    // stay as it is.
    testsupport::CopyTree(FixtureMachineFolder(L"bios-mbr-desktop"), machineFolder.Path());
    const std::wstring model = machineFolder.Path() + L"\\machine.json";
    SetEnvironmentVariableW(L"QUORVAN_MACHINE", model.c_str());
    StartMirror([](std::string& text) {
        // The search text is 18 characters long, 10 for the name, 1 for the sign and 7 for the
        // version, and the replacement has the same length. The check for npos comes first because
        // `replace` would throw on it.
        size_t at = text.find("MinVersion=1.0.0.0");
        ASSERT_NE(at, std::string::npos);
        text.replace(at, 18, "MinVersion=9.0.0.0");
    });
    HWND window = StartProgram();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(uitest::WaitForPixel(window, 370, 390, kTileGreen, 15000)) << Diagnose(window);
    ClickControl(GetDlgItem(window, 10104));

    HWND notice = WaitForBox(15000);
    ASSERT_NE(notice, nullptr) << "no update notice";
    uitest::PumpFor(300);
    uitest::SavePng(notice, L"notice");
    // Taken after the notice was found and photographed, so the real showing time is a little
    // longer than measured. The unsigned difference stays right even if the tick counter wraps.
    const DWORD shown = GetTickCount();
    ASSERT_TRUE(Ended(25000)) << "the program did not close by itself";
    EXPECT_GE(GetTickCount() - shown, 8000u);

    Json::Value root;
    std::wstring error;
    // Read once the program has ended, when no more entries can be added to the log.
    ASSERT_TRUE(simmachine::ModelFile(model).ReadJson(root, error));
    int opened = 0;
    for (const Json::Value& entry : root["log"]) {
        if (entry["action"].asString() != "ShellExecuteW")
            continue;
        ++opened;
        // `rfind` with position 0 asks whether the text starts with the prefix; the port is left
        // open because it changes from run to run.
        EXPECT_EQ(entry["file"].asString().rfind("http://127.0.0.1:", 0), 0u) << entry["file"].asString();
        EXPECT_EQ(entry["show"].asInt(), SW_SHOWDEFAULT);
    }
    EXPECT_EQ(opened, 1);
}

// Closed while the check waits for a catalogue that does not come (a mirror
// that takes the connection and never answers): the program still ends by
// itself, cleanly, and removes its work folder.
TEST_F(MainWindowProgram, ClosingWhileTheCheckWaitsForTheCatalogueEndsCleanly) {
    WSADATA wsa;
    ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &wsa), 0);
    SOCKET silent = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port is still 0, so the system picks a free one; getsockname reads it back for the URL.
    ASSERT_EQ(bind(silent, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    // Nothing ever calls accept. The system completes the connection from the queue by itself, so
    // the program connects and then waits for a reply that never comes.
    ASSERT_EQ(listen(silent, 8), 0);
    int length = sizeof(address);
    getsockname(silent, reinterpret_cast<sockaddr*>(&address), &length);
    const std::wstring mirror =
        L"http://127.0.0.1:" + std::to_wstring(ntohs(address.sin_port)) + L"/catalog.ini";
    SetEnvironmentVariableW(L"QUORVAN_MIRRORS", mirror.c_str());

    HWND window = StartProgram();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(uitest::WaitForPixel(window, 370, 390, kTileGreen, 15000)) << Diagnose(window);
    HWND installTile = GetDlgItem(window, 10104);
    ClickControl(installTile);
    ASSERT_TRUE(uitest::WaitUntil([&] { return !IsWindowVisible(installTile); }, 5000));
    // Shows that the work folder is really in the place being watched, which gives the final count
    // of zero its meaning.
    EXPECT_GT(EntriesLeft(), 0);

    // Sent as a plain close message, and no box is answered afterwards: the program must end
    // without help.
    PostMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_TRUE(Ended(30000)) << "the program did not end";
    DWORD exitCode = 1;
    GetExitCodeProcess(m_process.hProcess, &exitCode);
    EXPECT_EQ(exitCode, 0u);
    EXPECT_EQ(EntriesLeft(), 0) << "the work folder was left behind";
    // Kept open until the program has gone, since closing it earlier would break the connection
    // and end the wait under test.
    closesocket(silent);
    WSACleanup();
}

// The whole install road as a user takes it, on the desktop fixture machine
// with the loopback catalogue and the project's engine: home, the check,
// the backup choice, the OS choice, the downloads and the reboot preparation,
// each page clicked through; then what the restart would find.
TEST_F(MainWindowProgram, TheInstallRoadFromHomeToTheRestartByClicks) {
    // Outside the program's temporary folder, which must be empty at the end.
    testsupport::ScratchFolder machineFolder(L"qv-road-machine-", testsupport::ScratchFolder::Place::HostTmp);
    testsupport::CopyTree(FixtureMachineFolder(L"boot-mbr-desktop"), machineFolder.Path());
    const std::wstring model = machineFolder.Path() + L"\\machine.json";
    SetEnvironmentVariableW(L"QUORVAN_MACHINE", model.c_str());
    // Removes a marker from an earlier run, so that finding one at the end proves this run wrote
    // it.
    DeleteFileW(L"C:\\QuorvanPE.tag");
    std::string text = testsupport::ReadBytes(cattest::SampleCatalogPath());
    ASSERT_TRUE(testsupport::WriteBytes(m_mirrorRoot.Path() + L"\\sample.ini", text));
    ASSERT_EQ(m_mirror.Start(m_mirrorRoot.UnixPath() + "/served",
                             "--sample " + m_mirrorRoot.UnixPath() + "/sample.ini --sample-files"),
              "");
    SetEnvironmentVariableW(L"QUORVAN_MIRRORS", m_mirror.Url(L"/catalog.ini"));

    HWND window = StartProgram();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(uitest::WaitForPixel(window, 370, 390, kTileGreen, 15000)) << Diagnose(window);
    uitest::SavePng(window, L"1-home");
    ClickControl(GetDlgItem(window, 10104));

    // Each page's own Next once it may be pressed.
    auto pageNext = [&](const char* page, DWORD timeoutMs) -> HWND {
        // Returns the page, not its button. EXPECT is used because the lambda returns a value: on
        // a timeout the failure is recorded and a page whose Next stayed disabled is still
        // returned, while null means that no visible page had such a button.
        HWND shown = nullptr, next = nullptr;
        EXPECT_TRUE(uitest::WaitUntil(
            [&] {
                // Looked up afresh on each try, because the visible page changes while waiting.
                shown = VisiblePage(window);
                next = shown ? GetDlgItem(shown, 10109) : nullptr;
                return next && IsWindowVisible(next) && IsWindowEnabled(next);
            },
            timeoutMs))
            << page << ": Next never became available";
        return next ? shown : nullptr;
    };
    HWND check = pageNext("environment check", 60000);
    ASSERT_NE(check, nullptr);
    uitest::PumpFor(300);
    uitest::SavePng(window, L"2-check");
    ClickControl(GetDlgItem(check, 10109));

    HWND backup = nullptr;
    // The old page may still be visible just after the click, so the next one is recognised by
    // being a different window.
    ASSERT_TRUE(uitest::WaitUntil([&] { backup = VisiblePage(window); return backup && backup != check; }, 5000));
    HWND documents = GetDlgItem(backup, 1021);
    ASSERT_NE(documents, nullptr) << "the backup page has no Documents box";
    ClickControl(documents);
    // The box belongs to another process, but this message carries no pointers and can simply be
    // sent across.
    ASSERT_TRUE(uitest::WaitUntil([&] { return SendMessageW(documents, BM_GETCHECK, 0, 0) == BST_CHECKED; }, 5000));
    uitest::PumpFor(200);
    uitest::SavePng(window, L"3-backup");
    ClickControl(GetDlgItem(backup, 10109));

    HWND choice = nullptr;
    ASSERT_TRUE(uitest::WaitUntil([&] { choice = VisiblePage(window); return choice && choice != backup; }, 5000));
    // The fourth tab (its list's first row, the default), then Next.
    ASSERT_TRUE(uitest::MoveMouseToClient(choice, 490, 21) && uitest::Click());
    uitest::PumpFor(500);
    uitest::SavePng(window, L"4-choice");
    ClickControl(GetDlgItem(choice, 10109));

    HWND download = pageNext("download", 120000);
    ASSERT_NE(download, nullptr);
    // If the choice page kept its place with Next still enabled, the wait above would return that
    // same page.
    ASSERT_NE(download, choice) << "the OS choice refused its Next";
    uitest::PumpFor(300);
    uitest::SavePng(window, L"5-download");
    // The auto-continue box may have asked already; else Next asks.
    HWND question = WaitForBox(1500);
    if (!question) {
        ClickControl(GetDlgItem(download, 10109));
        question = WaitForBox(5000);
    }
    ASSERT_NE(question, nullptr) << "Next asked nothing";
    ClickControl(GetDlgItem(question, 103));

    // The last page with its busy picture turning, for the seconds it shows.
    HWND reboot = nullptr;
    bool busy = false;
    EXPECT_TRUE(uitest::WaitUntil([&] {
        reboot = VisiblePage(window);
        if (!reboot || reboot == download)
            return false;
        // The picture turns, so this one point can show either of the ring's two colours, and both
        // count as busy.
        const COLORREF ring = uitest::ScreenPixel(reboot, 540, 186);
        busy = uitest::SameColour(ring, RGB(0xDD, 0xEF, 0xE6)) || uitest::SameColour(ring, kTileGreen);
        if (busy)
            uitest::SavePng(window, L"6-reboot");
        return busy;
    }, 5000)) << "the reboot page showed no busy picture";
    ASSERT_TRUE(Ended(120000)) << "the preparation never ended the program";
    DWORD exitCode = 1;
    GetExitCodeProcess(m_process.hProcess, &exitCode);
    EXPECT_EQ(exitCode, 0u);
    // What is left, by name, for the failure message.
    std::string left;
    // A std::function, because the lambda has to call itself. The first call has depth 0 and the
    // deepest depth 4; folders met there are named but not opened.
    std::function<void(const std::wstring&, int)> list = [&](const std::wstring& folder, int depth) {
        WIN32_FIND_DATAW data;
        HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &data);
        if (find == INVALID_HANDLE_VALUE)
            return;
        do {
            if (wcscmp(data.cFileName, L".") == 0 || wcscmp(data.cFileName, L"..") == 0)
                continue;
            // Only the part below the temporary folder is kept, which makes the message short.
            left += simmachine::WideToUtf8(folder.substr(m_temp.Path().size()) + L"\\" + data.cFileName) + " ";
            if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && depth < 4)
                list(folder + L"\\" + data.cFileName, depth + 1);
        } while (FindNextFileW(find, &data));
        FindClose(find);
    };
    list(m_temp.Path(), 0);
    EXPECT_TRUE(left.empty()) << "the work folder was left behind: " << left;

    // The restart was asked for and only recorded.
    Json::Value root;
    std::wstring error;
    ASSERT_TRUE(simmachine::ModelFile(model).ReadJson(root, error));
    int restarts = 0;
    for (const Json::Value& entry : root["log"])
        restarts += entry["action"].asString() == "ExitWindowsEx";
    EXPECT_EQ(restarts, 1);

    // The machine's D: drive is a folder inside the copied fixture, so what the program wrote
    // there can be read directly.
    const std::wstring data = machineFolder.Path() + L"\\volumes\\d\\QuorvanData";
    EXPECT_TRUE(testsupport::FileExists(data + L"\\Quorvan.log")) << "no log in the data folder";
    EXPECT_TRUE(testsupport::FileExists(L"C:\\QuorvanPE.tag"));
    // Documents went to the backup folder: its three fixture files.
    for (const wchar_t* file : {L"报告.txt", L"notes\\todo.txt", L"工作\\2026\\plan.txt"})
        EXPECT_TRUE(testsupport::FileExists(data + L"\\Backup\\Documents\\" + file)) << simmachine::WideToUtf8(file);
    // Only the Documents box was ticked, so no folder for the desktop may appear.
    EXPECT_FALSE(testsupport::Exists(data + L"\\Backup\\Desktop"));
    // The task, as the PE environment reads it: six keys for the fourth tab.
    const std::wstring task = data + L"\\QuorvanTask.ini";
    wchar_t keys[2048] = {};
    // As the key name is null, the call returns the names of all keys, separated by zeros, and the
    // loop below counts them.
    DWORD n = GetPrivateProfileStringW(L"QuorvanTask", nullptr, L"", keys, 2048, task.c_str());
    int count = 0;
    for (const wchar_t* key = keys; key < keys + n && *key; key += wcslen(key) + 1)
        ++count;
    EXPECT_EQ(count, 6);
    wchar_t image[512] = {};
    GetPrivateProfileStringW(L"QuorvanTask", L"Image", L"", image, 512, task.c_str());
    // The value is stored enciphered. The test is a separate process without the program's
    // application object, so it takes the key from the configuration.
    const CString imageName = DecryptStringHex(image, ConfiguredIniKey());
    // With an empty name the next check would look at the data folder instead of an image.
    EXPECT_FALSE(imageName.IsEmpty());
    EXPECT_TRUE(testsupport::FileExists(data + L"\\" + imageName.GetString())) << "the chosen image was downloaded";

    simmachine::Machine machine;
    ASSERT_TRUE(simmachine::ModelFile(model).Read(machine, error));
    bootstore::BootVerdict verdict = bootstore::WhatMachineBoots(machine, 0);
    EXPECT_EQ(verdict.kind, bootstore::BootVerdict::PeImage) << simmachine::WideToUtf8(verdict.reason);
    // The machine's first choice is now the PE image, while this entry must still lead to Windows:
    // the road adds to the boot store without spoiling what was there.
    EXPECT_EQ(bootstore::WhatEntryBoots(machine, machineFolder.Path() + L"\\volumes\\system-reserved\\Boot\\BCD",
                                        L"{3D2A5F1B-8C47-4E96-A0B3-1F6E2D7C9A84}")
                  .kind,
              bootstore::BootVerdict::Windows);
    DeleteFileW(L"C:\\QuorvanPE.tag");
}

}  // namespace
