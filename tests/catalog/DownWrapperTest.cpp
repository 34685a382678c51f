// The engine wrapper and StartDownloadEngine on the application object: the
// real engine library where it is built, stand-in libraries for the failed
// starts, and the set-up stand-in that records its runs.
#include <windows.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "catalog/DownWrapper.h"
#include "core/QuorvanApp.h"
#include "tests/support/TestFiles.h"

namespace {

using testsupport::ReadBytes;
using testsupport::ScratchFolder;
using testsupport::WinePath;

std::string Utf8(const std::wstring& text) {
    int length = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string out(length > 0 ? length - 1 : 0, '\0');
    if (length > 1)
        WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, &out[0], length, nullptr, nullptr);
    return out;
}

#ifndef DLENGINE_DLL_PATH
#define DLENGINE_DLL_PATH ""
#endif
#define SKIP_WITHOUT_REAL_ENGINE()                                  \
    if (DLENGINE_DLL_PATH[0] == 0)                                  \
    GTEST_SKIP() << "the engine library (target dlengine) is not built"

bool EngineLoaded() { return GetModuleHandleW(L"xldl.dll") != nullptr; }

// FreeLibrary may leave the engine mapped while its last threads end.
bool WaitForEngineUnloaded() {
    for (int i = 0; i < 100 && EngineLoaded(); ++i)
        Sleep(50);
    return !EngineLoaded();
}

class StartDownloadEngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_work = m_scratch.Path();
        ASSERT_TRUE(testsupport::Exists(m_work));
        ASSERT_TRUE(CreateDirectoryW((m_work + L"\\enginesetup").c_str(), nullptr));
        ASSERT_TRUE(CreateDirectoryW((m_work + L"\\" QUORVAN_ENGINE_FOLDER).c_str(), nullptr));
        ASSERT_TRUE(CopyFileW(WinePath(QVENGSETUP_EXE_PATH).c_str(),
                              (m_work + L"\\" QUORVAN_ENGINE_SETUP_RELATIVE_PATH).c_str(), FALSE));

        // The work folder as the temporary folder may give it: the short form.
        wchar_t shortForm[MAX_PATH] = {};
        DWORD n = GetShortPathNameW(m_work.c_str(), shortForm, MAX_PATH);
        m_shortWork = n > 0 && n < MAX_PATH ? shortForm : m_work;
        wchar_t longForm[MAX_PATH] = {};
        n = GetLongPathNameW(m_work.c_str(), longForm, MAX_PATH);
        m_longWork = n > 0 && n < MAX_PATH ? longForm : m_work;

        theApp.m_strWorkDir = m_shortWork.c_str();
        theApp.m_bIniBootSystem = FALSE;
        SetEvent(theApp.m_hResourcesReady);
        ASSERT_EQ(nullptr, theApp.m_pDownWrapper);
        SetEnvironmentVariableW(L"QUORVAN_FAKE_ENGINE_UNINIT", nullptr);
    }

    void TearDown() override {
        // What the program's exit does with the wrapper.
        if (theApp.m_pDownWrapper) {
            if (theApp.m_pDownWrapper->m_pfnUninit)
                theApp.m_pDownWrapper->m_pfnUninit();
            delete theApp.m_pDownWrapper;
            theApp.m_pDownWrapper = nullptr;
        }
        // The scratch folder goes after this, once the engine has let go of it.
        WaitForEngineUnloaded();
    }

    void PutEngine(const std::string& unixPath) {
        ASSERT_TRUE(CopyFileW(WinePath(unixPath).c_str(), EnginePath().c_str(), FALSE));
    }
    std::wstring EnginePath() const { return m_work + L"\\" QUORVAN_ENGINE_RELATIVE_PATH; }

    // The stand-in's runs: each line's arguments as the program received them.
    std::vector<std::vector<std::string>> SetupRuns() const {
        std::vector<std::vector<std::string>> runs;
        std::string text = ReadBytes(m_work + L"\\enginesetup\\qvengsetup-ran.txt", "");
        size_t pos = 0;
        while (pos < text.size()) {
            size_t end = text.find("\r\n", pos);
            if (end == std::string::npos)
                end = text.size();
            std::vector<std::string> fields;
            std::string line = text.substr(pos, end - pos);
            size_t start = 0;
            for (size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
                fields.push_back(line.substr(start, tab - start));
            fields.push_back(line.substr(start));
            EXPECT_EQ("ran", fields[0]);
            fields.erase(fields.begin());
            runs.push_back(fields);
            pos = end + 2;
        }
        return runs;
    }

    std::vector<std::vector<std::string>> ExpectedSetup() const {
        const std::string name = "name=" + Utf8(theApp.m_strAppName.GetString());
        std::vector<std::vector<std::string>> runs = {{"delete", name}};
        for (const std::wstring& dir : {m_shortWork, m_longWork}) {
            const std::string engine = "program=" + Utf8(dir) + "\\xldl\\xldl.dll";
            const std::string folder = "folder=" + Utf8(dir) + "\\xldl";
            runs.push_back({"add", name, "dir=in", engine});
            runs.push_back({"add", name, "dir=out", engine});
            runs.push_back({"add", name, "dir=in", folder});
        }
        return runs;
    }

    // A space in the name: every path on the set-up command lines must be quoted.
    ScratchFolder m_scratch{L"qv engine work "};
    std::wstring m_work;
    std::wstring m_shortWork;
    std::wstring m_longWork;
};

TEST_F(StartDownloadEngineTest, WithoutTheLibraryNoEngineStartsAndSetupRunsAgainNextTime) {
    EXPECT_FALSE(theApp.StartDownloadEngine());
    EXPECT_EQ(nullptr, theApp.m_pDownWrapper);
    std::vector<std::vector<std::string>> once = ExpectedSetup();
    EXPECT_EQ(once, SetupRuns());

    EXPECT_FALSE(theApp.StartDownloadEngine());
    std::vector<std::vector<std::string>> twice = once;
    twice.insert(twice.end(), once.begin(), once.end());
    EXPECT_EQ(twice, SetupRuns());
}

TEST_F(StartDownloadEngineTest, IniBootSystemsRunTheTwoOlderRegistrations) {
    theApp.m_bIniBootSystem = TRUE;
    EXPECT_FALSE(theApp.StartDownloadEngine());
    const std::string name = "name=" + Utf8(theApp.m_strAppName.GetString());
    const std::string work = Utf8(m_shortWork);
    std::vector<std::vector<std::string>> expected = {
        {"allow", "program=" + work + "\\xldl\\xldl.dll", name, "mode=enable"},
        {"allow", "folder=" + work + "\\xldl", name, "mode=enable"},
    };
    EXPECT_EQ(expected, SetupRuns());
}

TEST_F(StartDownloadEngineTest, AnEngineThatCannotStartIsNotKept) {
    struct Case {
        const char* name;
        const char* library;  // null: no file; "": a file that is not a library
    };
    const Case cases[] = {
        {"library missing", nullptr},
        {"not a library", ""},
        {"initialise entry missing", FAKE_ENGINE_NOINIT_PATH},
        {"initialise reports failure", FAKE_ENGINE_INITFAILS_PATH},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DeleteFileW(EnginePath().c_str());
        if (c.library && *c.library)
            PutEngine(c.library);
        else if (c.library) {
            HANDLE file = CreateFileW(EnginePath().c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
            ASSERT_NE(INVALID_HANDLE_VALUE, file);
            DWORD written = 0;
            WriteFile(file, "MZ not really", 13, &written, nullptr);
            CloseHandle(file);
        }
        EXPECT_FALSE(theApp.StartDownloadEngine());
        EXPECT_EQ(nullptr, theApp.m_pDownWrapper);
        EXPECT_FALSE(EngineLoaded()) << "the failed engine's library stayed loaded";
    }
}

TEST_F(StartDownloadEngineTest, TheRealEngineStartsOnceAndLaterCallsRunNothing) {
    SKIP_WITHOUT_REAL_ENGINE();
    PutEngine(DLENGINE_DLL_PATH);
    ASSERT_TRUE(theApp.StartDownloadEngine());
    DownWrapper* wrapper = theApp.m_pDownWrapper;
    ASSERT_NE(nullptr, wrapper);
    EXPECT_NE(nullptr, wrapper->m_hModule);
    EXPECT_NE(nullptr, wrapper->m_pfnInit);
    EXPECT_NE(nullptr, wrapper->m_pfnUninit);
    EXPECT_NE(nullptr, wrapper->m_pfnCreateTask);
    EXPECT_NE(nullptr, wrapper->m_pfnDeleteTask);
    EXPECT_NE(nullptr, wrapper->m_pfnStartTask);
    EXPECT_NE(nullptr, wrapper->m_pfnStopTask);
    EXPECT_NE(nullptr, wrapper->m_pfnQueryTask);
    EXPECT_EQ(ExpectedSetup().size(), SetupRuns().size());

    EXPECT_TRUE(theApp.StartDownloadEngine());
    EXPECT_EQ(wrapper, theApp.m_pDownWrapper);
    EXPECT_EQ(ExpectedSetup().size(), SetupRuns().size()) << "a ready engine ran the set-up again";

    // The records reach the engine as the wrapper binds it: a task without a
    // URL is refused, and a null handle is not queried.
    static ENGINE_TASK_PARAM param = {};
    EXPECT_EQ(nullptr, wrapper->m_pfnCreateTask(&param));
    ENGINE_TASK_INFO info = {};
    EXPECT_FALSE(wrapper->m_pfnQueryTask(nullptr, &info));
}

TEST_F(StartDownloadEngineTest, PagesStartingTogetherGetOneEngine) {
    SKIP_WITHOUT_REAL_ENGINE();
    PutEngine(DLENGINE_DLL_PATH);
    const int kPages = 4;
    BOOL results[kPages] = {};
    std::vector<std::thread> pages;
    for (int i = 0; i < kPages; ++i)
        pages.emplace_back([&results, i] { results[i] = theApp.StartDownloadEngine(); });
    for (std::thread& page : pages)
        page.join();
    for (BOOL result : results)
        EXPECT_TRUE(result);
    EXPECT_NE(nullptr, theApp.m_pDownWrapper);
    EXPECT_EQ(ExpectedSetup(), SetupRuns()) << "the set-up ran more than once";
}

TEST_F(StartDownloadEngineTest, WaitsUntilTheResourcesAreReady) {
    PutEngine(FAKE_ENGINE_INITFAILS_PATH);
    ResetEvent(theApp.m_hResourcesReady);
    HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::thread page([done] {
        theApp.StartDownloadEngine();
        SetEvent(done);
    });
    EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), WaitForSingleObject(done, 1000));
    EXPECT_TRUE(SetupRuns().empty()) << "set-up ran before the tools were unpacked";
    SetEvent(theApp.m_hResourcesReady);
    EXPECT_EQ(static_cast<DWORD>(WAIT_OBJECT_0), WaitForSingleObject(done, 30000));
    page.join();
    CloseHandle(done);
    EXPECT_EQ(ExpectedSetup().size(), SetupRuns().size());
}

TEST_F(StartDownloadEngineTest, ExitUninitialisesAndFreesTheEngine) {
    PutEngine(FAKE_ENGINE_READY_PATH);
    ASSERT_TRUE(theApp.StartDownloadEngine());
    ASSERT_TRUE(EngineLoaded());
    theApp.ExitInstance();
    EXPECT_EQ(nullptr, theApp.m_pDownWrapper);
    wchar_t mark[16] = {};
    EXPECT_GT(GetEnvironmentVariableW(L"QUORVAN_FAKE_ENGINE_UNINIT", mark, 16), 0u);
    EXPECT_STREQ(L"called", mark);
    EXPECT_TRUE(WaitForEngineUnloaded());
}

TEST(DownWrapperTest, AMissingLibraryLeavesNoModuleAndNoEntries) {
    DownWrapper wrapper(L"Z:\\nonexistent\\folder\\xldl.dll");
    EXPECT_EQ(nullptr, wrapper.m_hModule);
    EXPECT_EQ(nullptr, wrapper.m_pfnInit);
    EXPECT_EQ(nullptr, wrapper.m_pfnUninit);
    EXPECT_EQ(nullptr, wrapper.m_pfnCreateTask);
    EXPECT_EQ(nullptr, wrapper.m_pfnQueryTask);
}

TEST(DownWrapperTest, MissingExportsStayNull) {
    const std::wstring path = WinePath(FAKE_ENGINE_NOINIT_PATH);
    std::unique_ptr<DownWrapper> wrapper(new DownWrapper(path.c_str()));
    ASSERT_NE(nullptr, wrapper->m_hModule);
    EXPECT_EQ(nullptr, wrapper->m_pfnInit);
    EXPECT_NE(nullptr, wrapper->m_pfnUninit);
    EXPECT_EQ(nullptr, wrapper->m_pfnCreateTask);
    EXPECT_EQ(nullptr, wrapper->m_pfnStartTask);
    EXPECT_EQ(nullptr, wrapper->m_pfnStopTask);
    wrapper.reset();
    EXPECT_EQ(nullptr, GetModuleHandleW(path.c_str())) << "the destructor did not free the library";
}

}  // namespace
