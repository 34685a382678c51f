// The real main window in the test process: the program's skin pack, OLE and
// control hosting for its browser, message boxes answered from a helper
// thread, and the browser's navigations recorded with their times.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "UiTestSupport.h"
#include "core/Base64.h"
#include "core/ProgramConfig.h"
#include "core/QuorvanApp.h"
#include "core/ResourceLoaders.h"
#include "core/SkinPack.h"
#include "framework/OleControl.h"
#include "ui/MyMessageBox.h"
#include "ui/WebBrowser2.h"
#include "wizard/QuorvanDlg.h"

namespace mwtest {

// The program's own pictures instead of the test pack, for captures a person reads.
inline void UseProgramSkin() {
    static CStringA text;
    static CResourceZip pack;
    static const bool loaded = [] {
        text = g_skinArchiveText;
        Base64DecodeInPlace(text);
        LoadSkinPackInto(pack, text, ConfiguredSkinPassword());
        return true;
    }();
    (void)loaded;
    UseSkinPack(&pack);
}

// Answers every message box that the thread `threadId` opens with its first
// or second button (or, with button 0, only counts them). A box is an owned
// dialog window, which tells it from the main window.
class BoxAnswerer {
public:
    explicit BoxAnswerer(DWORD threadId, UINT button = CMyMessageBox::IDC_FIRST_BUTTON)
        : m_threadId(threadId), m_button(button), m_thread([this] { Run(); }) {}
    ~BoxAnswerer() {
        m_stop = true;
        m_thread.join();
    }
    int Count() const { return m_count; }

private:
    static BOOL CALLBACK Find(HWND hWnd, LPARAM param) {
        wchar_t name[16] = {};
        GetClassNameW(hWnd, name, 16);
        if (wcscmp(name, L"#32770") == 0 && IsWindowVisible(hWnd) && GetWindow(hWnd, GW_OWNER) != nullptr) {
            *reinterpret_cast<HWND*>(param) = hWnd;
            return FALSE;
        }
        return TRUE;
    }
    void Run() {
        HWND last = nullptr;
        while (!m_stop) {
            HWND found = nullptr;
            EnumThreadWindows(m_threadId, Find, reinterpret_cast<LPARAM>(&found));
            if (found && found != last) {
                last = found;
                ++m_count;
                if (m_button)
                    PostMessageW(found, WM_COMMAND, MAKEWPARAM(m_button, BN_CLICKED), 0);
            }
            Sleep(30);
        }
    }

    DWORD m_threadId;
    UINT m_button;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_count{0};
    std::thread m_thread;
};

// Every address the browser is asked to load, with the tick it was asked at.
class NavigationLog {
public:
    struct Entry {
        std::wstring url;
        DWORD tick;
    };
    NavigationLog() {
        m_previous = CWebBrowser2::SetNavigateRecorder([this](LPCWSTR url) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_entries.push_back({url, GetTickCount()});
        });
    }
    ~NavigationLog() { CWebBrowser2::SetNavigateRecorder(m_previous); }
    std::vector<Entry> Entries() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_entries;
    }
    size_t Size() { return Entries().size(); }

private:
    std::mutex m_mutex;
    std::vector<Entry> m_entries;
    CWebBrowser2::NavigateRecorder m_previous;
};

// The main window, modeless on the test thread and registered as the
// program's main window, as the program has it.
class MainWindowTest : public uitest::UiTest {
protected:
    static void SetUpTestSuite() {
        ASSERT_TRUE(AfxOleInit());
        ASSERT_TRUE(AfxInitControlHosting());
    }
    static void TearDownTestSuite() { AfxOleTerm(); }

    void SetUp() override {
        uitest::UiTest::SetUp();
        UseProgramSkin();
        theApp.m_bCatalogLoaded = TRUE;
        theApp.m_bDeviceWatch = FALSE;
        theApp.m_bDebug = false;
        theApp.m_strLatestVersion.Empty();
        theApp.m_strMinVersion.Empty();
    }
    void TearDown() override {
        CloseWindow();
        uitest::UiTest::TearDown();
    }

    CQuorvanDlg& OpenWindow() {
        m_dlg.reset(new CQuorvanDlg());
        EXPECT_TRUE(m_dlg->Create(CQuorvanDlg::IDD));
        theApp.m_pMainWnd = m_dlg.get();
        m_dlg->ShowWindow(SW_SHOW);
        uitest::PumpFor(200);
        return *m_dlg;
    }
    void CloseWindow() {
        if (!m_dlg)
            return;
        if (m_dlg->m_hWnd)
            m_dlg->DestroyWindow();
        theApp.m_pMainWnd = nullptr;
        m_dlg.reset();
    }
    // A tile or title-bar button clicked as its parent sees it.
    void Command(UINT id) {
        HWND control = ::GetDlgItem(m_dlg->m_hWnd, id);
        m_dlg->SendMessage(WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(control));
    }

    std::unique_ptr<CQuorvanDlg> m_dlg;
};

}  // namespace mwtest
