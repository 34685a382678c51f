#pragma once

#include <windows.h>

#include <string>

// A fresh folder under the temporary folder, removed with its files at the end.
class CoreTestFolder
{
public:
    CoreTestFolder()
    {
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        static LONG counter = 0;
        m_path = std::wstring(temp) + L"qv-core-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                 std::to_wstring(InterlockedIncrement(&counter));
        CreateDirectoryW(m_path.c_str(), nullptr);
    }
    ~CoreTestFolder() { RemoveTree(m_path); }

    CoreTestFolder(const CoreTestFolder&) = delete;
    CoreTestFolder& operator=(const CoreTestFolder&) = delete;

    const std::wstring& Path() const { return m_path; }
    std::wstring File(const wchar_t* name) const { return m_path + L"\\" + name; }

    // Writes the bytes as they stand; returns the file's path.
    std::wstring Write(const wchar_t* name, const std::string& bytes) const
    {
        const std::wstring path = File(name);
        HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        DWORD written = 0;
        if (file != INVALID_HANDLE_VALUE)
        {
            WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
            CloseHandle(file);
        }
        return path;
    }

    static std::string Read(const std::wstring& path)
    {
        std::string bytes;
        HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        if (file == INVALID_HANDLE_VALUE)
            return bytes;
        char chunk[4096];
        DWORD got = 0;
        while (ReadFile(file, chunk, sizeof(chunk), &got, nullptr) && got > 0)
            bytes.append(chunk, got);
        CloseHandle(file);
        return bytes;
    }

private:
    static void RemoveTree(const std::wstring& folder)
    {
        WIN32_FIND_DATAW found;
        HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
        if (search != INVALID_HANDLE_VALUE)
        {
            do
            {
                const std::wstring name = found.cFileName;
                if (name == L"." || name == L"..")
                    continue;
                const std::wstring path = folder + L"\\" + name;
                if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                    RemoveTree(path);
                else
                {
                    SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
                    DeleteFileW(path.c_str());
                }
            } while (FindNextFileW(search, &found));
            FindClose(search);
        }
        RemoveDirectoryW(folder.c_str());
    }

    std::wstring m_path;
};

// A fixture file of tests/core/fixtures (QUORVAN_TEST_SOURCE is a Unix path;
// Wine shows the Unix root as drive Z:).
inline std::wstring CoreFixturePath(const wchar_t* name)
{
    wchar_t source[MAX_PATH * 2];
    const DWORD n = GetEnvironmentVariableW(L"QUORVAN_TEST_SOURCE", source, MAX_PATH * 2);
    std::wstring base = n > 0 && n < MAX_PATH * 2 ? std::wstring(source, n) : std::wstring(L"/work/main/tests");
    if (!base.empty() && base[0] == L'/')
        base = L"Z:" + base;
    for (wchar_t& c : base)
        if (c == L'/')
            c = L'\\';
    return base + L"\\core\\fixtures\\" + name;
}
