// Helpers of the boot-entry tests: the stand-in boot-store tool and its
// files in a scratch work folder, runs of the tool, and whole files.
#pragma once

#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "simmachine/Text.h"
#include "tests/disk/DiskTestMachine.h"
#include "tests/support/ScopedVariable.h"
#include "tests/support/TestFiles.h"

inline std::wstring WindowsPathOfBuild(const char* unixPath) {
    std::wstring path;
    if (!simmachine::DosPathOf(unixPath, path))
        return std::wstring();
    return path;
}

inline std::wstring BootStoreToolPath() { return WindowsPathOfBuild(QUORVAN_BOOTSTORE_PATH); }

inline std::string ReadFileBytes(const std::wstring& path) { return testsupport::ReadBytes(path); }
inline bool WriteFileBytes(const std::wstring& path, const std::string& bytes) {
    return testsupport::WriteBytes(path, bytes);
}
inline bool FileExists(const std::wstring& path) { return testsupport::FileExists(path); }

// The names in a folder matching a pattern ("BCD_*").
inline std::vector<std::wstring> FilesMatching(const std::wstring& folder, const std::wstring& pattern) {
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW((folder + L"\\" + pattern).c_str(), &data);
    if (find == INVALID_HANDLE_VALUE)
        return names;
    do {
        if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            names.push_back(data.cFileName);
    } while (FindNextFileW(find, &data));
    FindClose(find);
    return names;
}

// A work folder as start-up unpacks it: the stand-in tool and its files.
class BootWorkFolder {
public:
    BootWorkFolder() {
        CopyFileW(BootStoreToolPath().c_str(), (m_folder / L"bootstore.exe").c_str(), FALSE);
        const std::wstring files = WindowsPathOfBuild(QUORVAN_BOOT_FILES_DIR);
        for (const wchar_t* name : {L"boot.sdi", L"qvldr", L"qvldr.mbr", L"qvldr.lst"})
            CopyFileW((files + L"\\" + name).c_str(), (m_folder / name).c_str(), FALSE);
    }
    const std::wstring& Path() const { return m_folder.Path(); }
    std::wstring operator/(const std::wstring& relative) const { return m_folder / relative; }

private:
    TestFolder m_folder;
};

// One run of a program with a command line; its standard output and error.
struct ToolResult {
    int code = -1;
    std::string out;
    std::string err;
};

inline std::string DrainPipe(HANDLE pipe) {
    std::string text;
    char buffer[4096];
    DWORD read = 0;
    while (ReadFile(pipe, buffer, sizeof(buffer), &read, nullptr) && read > 0)
        text.append(buffer, read);
    return text;
}

inline ToolResult RunTool(const std::wstring& program, const std::wstring& arguments) {
    ToolResult result;
    SECURITY_ATTRIBUTES inherit = {sizeof(inherit), nullptr, TRUE};
    HANDLE outRead = nullptr, outWrite = nullptr, errRead = nullptr, errWrite = nullptr;
    if (!CreatePipe(&outRead, &outWrite, &inherit, 0) || !CreatePipe(&errRead, &errWrite, &inherit, 0))
        return result;
    SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(errRead, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW si = {};
    si.cb = sizeof(si);
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdOutput = outWrite;
    si.hStdError = errWrite;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    PROCESS_INFORMATION pi = {};
    std::wstring line = L"\"" + program + L"\" " + arguments;
    BOOL started = CreateProcessW(nullptr, &line[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi);
    CloseHandle(outWrite);
    CloseHandle(errWrite);
    if (started) {
        // Small outputs: one pipe drained after the other cannot block the tool.
        result.out = DrainPipe(outRead);
        result.err = DrainPipe(errRead);
        DWORD code = (DWORD)-1;
        if (WaitForSingleObject(pi.hProcess, 60000) == WAIT_OBJECT_0)
            GetExitCodeProcess(pi.hProcess, &code);
        result.code = (int)code;
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
    }
    CloseHandle(outRead);
    CloseHandle(errRead);
    return result;
}

using testsupport::ScopedVariable;
