// Helpers of the boot-entry tests: the stand-in boot-store tool and its
// files in a scratch work folder, and whole files (the tool runs through RunTool).
#pragma once

#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "simmachine/Text.h"
#include "tests/disk/DiskTestMachine.h"
#include "tests/support/ScopedVariable.h"
#include "tests/support/TestFiles.h"
#include "tests/usbtools/RunTool.h"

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

using testsupport::ScopedVariable;
