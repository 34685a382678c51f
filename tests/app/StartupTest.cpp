// Runs the real program under Wine: single instance, work folder, clean exit.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const wchar_t* const kAppTitle = L"Quorvan装机助手";

std::wstring ProgramPath() {
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring path(self);
    path.resize(path.find_last_of(L'\\'));  // tests/
    path.resize(path.find_last_of(L'\\'));  // build root
    return path + L"\\Quorvan.exe";
}

std::vector<std::wstring> ListFolder(const std::wstring& folder) {
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE)
        return names;
    do {
        std::wstring name = data.cFileName;
        if (name != L"." && name != L"..")
            names.push_back(name);
    } while (FindNextFileW(find, &data));
    FindClose(find);
    return names;
}

void RemoveTree(const std::wstring& folder) {
    for (const std::wstring& name : ListFolder(folder)) {
        std::wstring path = folder + L"\\" + name;
        DWORD attributes = GetFileAttributesW(path.c_str());
        SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        if (attributes & FILE_ATTRIBUTE_DIRECTORY)
            RemoveTree(path);
        else
            DeleteFileW(path.c_str());
    }
    RemoveDirectoryW(folder.c_str());
}

// Starts the program with its temporary folder pointed at `temp`.
PROCESS_INFORMATION StartProgram(const std::wstring& temp) {
    for (const wchar_t* name : {L"TMP", L"TEMP"})
        SetEnvironmentVariableW(name, temp.c_str());
    std::wstring command = L"\"" + ProgramPath() + L"\"";
    STARTUPINFOW startup = {sizeof(startup)};
    PROCESS_INFORMATION process = {};
    EXPECT_TRUE(CreateProcessW(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                               &startup, &process))
        << "cannot start " << std::string(command.begin(), command.end());
    return process;
}

HWND WaitForMainWindow(DWORD timeoutMs) {
    for (DWORD waited = 0; waited < timeoutMs; waited += 100) {
        HWND window = FindWindowW(nullptr, kAppTitle);
        if (window && IsWindowVisible(window))
            return window;
        Sleep(100);
    }
    return nullptr;
}

class ProgramStartup : public ::testing::Test {
protected:
    void SetUp() override {
        wchar_t base[MAX_PATH];
        GetTempPathW(MAX_PATH, base);
        m_temp = std::wstring(base) + L"qv-startup-" + std::to_wstring(GetCurrentProcessId());
        RemoveTree(m_temp);
        ASSERT_TRUE(CreateDirectoryW(m_temp.c_str(), nullptr));
    }
    void TearDown() override { RemoveTree(m_temp); }

    std::wstring m_temp;
};

TEST_F(ProgramStartup, SecondCopyHandsOverToTheFirstAndMakesNoWorkFolder) {
    PROCESS_INFORMATION first = StartProgram(m_temp);
    ASSERT_NE(first.hProcess, nullptr);
    HWND window = WaitForMainWindow(30000);
    ASSERT_NE(window, nullptr) << "the first copy showed no main window";

    RECT frame;
    GetWindowRect(window, &frame);
    EXPECT_EQ(frame.right - frame.left, 920);
    EXPECT_EQ(frame.bottom - frame.top, 580);

    // The first copy made exactly one work folder in its temporary folder and
    // unpacked its tools there.
    std::vector<std::wstring> before = ListFolder(m_temp);
    ASSERT_EQ(before.size(), 1u);
    EXPECT_EQ(before[0].size(), 10u);
    const std::wstring work = m_temp + L"\\" + before[0];
    auto exists = [&](const wchar_t* name) {
        return GetFileAttributesW((work + L"\\" + name).c_str()) != INVALID_FILE_ATTRIBUTES;
    };
    // The extraction thread removes the plug-in once the tools are out.
    for (int waited = 0; waited < 150 && (exists(L"qv7zxa.dll") || !exists(L"bootstore.exe")); ++waited)
        Sleep(100);
    EXPECT_FALSE(exists(L"qv7zxa.dll")) << "the plug-in was left in the work folder";
    for (const wchar_t* tool : {L"xldl\\xldl.dll", L"enginesetup\\qvengsetup.exe", L"bootstore.exe"})
        EXPECT_TRUE(exists(tool)) << "tool not unpacked: " << std::string(tool, tool + wcslen(tool));

    PROCESS_INFORMATION second = StartProgram(m_temp);
    ASSERT_NE(second.hProcess, nullptr);
    EXPECT_EQ(WaitForSingleObject(second.hProcess, 20000), WAIT_OBJECT_0)
        << "the second copy did not end";
    EXPECT_EQ(ListFolder(m_temp), before) << "the second copy changed the temporary folder";
    EXPECT_EQ(WaitForSingleObject(first.hProcess, 0), static_cast<DWORD>(WAIT_TIMEOUT))
        << "the first copy ended";
    EXPECT_EQ(GetForegroundWindow(), window);

    // Closing the window ends the program and removes its work folder.
    PostMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_EQ(WaitForSingleObject(first.hProcess, 20000), WAIT_OBJECT_0);
    EXPECT_TRUE(ListFolder(m_temp).empty()) << "the work folder was left behind";

    for (PROCESS_INFORMATION* p : {&first, &second}) {
        TerminateProcess(p->hProcess, 1);
        CloseHandle(p->hProcess);
        CloseHandle(p->hThread);
    }
}

}  // namespace
