// Files for tests: scratch folders that clean up after themselves, whole-file
// reads and writes, and host (Unix) paths as Wine shows them.
#pragma once

#include <windows.h>

#include <string>

namespace testsupport
{

// The program the build made: the tests run from tests/ under the build root.
inline std::wstring BuiltProgramPath()
{
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring path(self);
    path.resize(path.find_last_of(L'\\'));  // tests/
    path.resize(path.find_last_of(L'\\'));  // build root
    return path + L"\\Quorvan.exe";
}

// "/tmp/x/ca.pem" -> "Z:\tmp\x\ca.pem": Wine's Z: drive is the host's root.
inline std::wstring WinePath(const std::string& unixPath)
{
    std::wstring out = L"Z:";
    for (char c : unixPath)
        out += c == '/' ? L'\\' : static_cast<wchar_t>(static_cast<unsigned char>(c));
    return out;
}

// The repository's tests folder as a host path (ctest sets QUORVAN_TEST_SOURCE).
inline std::string TestSourceUnix()
{
    char value[MAX_PATH];
    const DWORD n = GetEnvironmentVariableA("QUORVAN_TEST_SOURCE", value, MAX_PATH);
    return n > 0 && n < MAX_PATH ? std::string(value, n) : std::string("/work/main/tests");
}

// tests/<testFolder>/fixtures/<name>
inline std::wstring FixturePath(const wchar_t* testFolder, const std::wstring& name)
{
    return WinePath(TestSourceUnix()) + L"\\" + testFolder + L"\\fixtures\\" + name;
}

// A path in the form that also works beyond MAX_PATH.
inline std::wstring LongPath(const std::wstring& path)
{
    return path.size() < MAX_PATH || path.compare(0, 4, L"\\\\?\\") == 0 ? path : L"\\\\?\\" + path;
}

inline bool WriteBytes(const std::wstring& path, const std::string& bytes)
{
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    const BOOL ok = WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(h);
    return ok && written == bytes.size();
}

// The whole file as bytes; `whenUnreadable` when it cannot be opened, so that
// a missing file and an empty one tell apart in a failure message.
inline std::string ReadBytes(const std::wstring& path, const std::string& whenUnreadable = "<missing>")
{
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return whenUnreadable;
    std::string bytes;
    char buffer[65536];
    DWORD got = 0;
    while (ReadFile(h, buffer, sizeof(buffer), &got, nullptr) && got > 0)
        bytes.append(buffer, got);
    CloseHandle(h);
    return bytes;
}

// A file or a folder.
inline bool Exists(const std::wstring& path)
{
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// A file, not a folder.
inline bool FileExists(const std::wstring& path)
{
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// The same for paths held as const wchar_t* (or as a CString, which converts
// to one but not to std::wstring).
inline bool WriteBytes(const wchar_t* path, const std::string& bytes) { return WriteBytes(std::wstring(path), bytes); }
inline std::string ReadBytes(const wchar_t* path, const std::string& whenUnreadable = "<missing>")
{
    return ReadBytes(std::wstring(path), whenUnreadable);
}
inline bool Exists(const wchar_t* path) { return Exists(std::wstring(path)); }
inline bool FileExists(const wchar_t* path) { return FileExists(std::wstring(path)); }

// Copies a folder and all below it into `to` (made when missing), over files
// of the same names already there.
inline void CopyTree(const std::wstring& from, const std::wstring& to)
{
    CreateDirectoryW(to.c_str(), nullptr);
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW((from + L"\\*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE)
        return;
    do
    {
        const std::wstring name = data.cFileName;
        if (name == L"." || name == L"..")
            continue;
        if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            CopyTree(from + L"\\" + name, to + L"\\" + name);
        else
            CopyFileW((from + L"\\" + name).c_str(), (to + L"\\" + name).c_str(), FALSE);
    } while (FindNextFileW(find, &data));
    FindClose(find);
}

// A fresh folder, removed with everything in it when the test ends.
class ScratchFolder
{
public:
    enum class Place
    {
        WineTemp,  // the temporary folder
        HostTmp,   // the host's /tmp, which a host program started through Wine reaches by its Unix path too
    };

    // The folder's name is `prefix` followed by this process's id and a count.
    explicit ScratchFolder(const std::wstring& prefix = L"qvtest-", Place place = Place::WineTemp)
    {
        static LONG counter = 0;
        const std::wstring name = prefix + std::to_wstring(GetCurrentProcessId()) + L"-" +
                                  std::to_wstring(InterlockedIncrement(&counter));
        if (place == Place::HostTmp)
        {
            // /tmp outlives the Wine session, whose process ids start again.
            m_unix = "/tmp/" + std::string(name.begin(), name.end()) + "-" + std::to_string(GetTickCount64());
            m_path = WinePath(m_unix);
        }
        else
        {
            wchar_t temp[MAX_PATH];
            GetTempPathW(MAX_PATH, temp);
            m_path = temp + name;
        }
        RemoveTree(m_path);
        CreateDirectoryW(m_path.c_str(), nullptr);
    }
    ~ScratchFolder() { RemoveTree(m_path); }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::wstring& Path() const { return m_path; }
    // The host path of a folder in Place::HostTmp; empty otherwise.
    const std::string& UnixPath() const { return m_unix; }

    // A path inside the folder (beyond MAX_PATH in the long form).
    std::wstring File(const std::wstring& relative) const { return LongPath(m_path + L"\\" + relative); }
    std::wstring operator/(const std::wstring& relative) const { return File(relative); }

    // Writes the bytes as they stand; returns the file's path.
    std::wstring Write(const std::wstring& relative, const std::string& bytes) const
    {
        const std::wstring path = File(relative);
        WriteBytes(path, bytes);
        return path;
    }

    // Creates the folder `relative` (with its parents); returns its path.
    std::wstring SubFolder(const std::wstring& relative) const
    {
        const std::wstring path = m_path + L"\\" + relative;
        for (size_t slash = m_path.size() + 1; (slash = path.find(L'\\', slash)) != std::wstring::npos; ++slash)
            CreateDirectoryW(LongPath(path.substr(0, slash)).c_str(), nullptr);
        CreateDirectoryW(LongPath(path).c_str(), nullptr);
        return LongPath(path);
    }

    // The files (not folders) directly in the folder.
    int CountFiles() const
    {
        int n = 0;
        WIN32_FIND_DATAW data;
        HANDLE find = FindFirstFileW((m_path + L"\\*").c_str(), &data);
        if (find == INVALID_HANDLE_VALUE)
            return 0;
        do
            if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
                ++n;
        while (FindNextFileW(find, &data));
        FindClose(find);
        return n;
    }

    // Removes a folder and all it holds, read-only entries too. A link to a
    // folder is removed as a link: what it points at stays.
    static void RemoveTree(const std::wstring& path)
    {
        WIN32_FIND_DATAW data;
        HANDLE find = FindFirstFileW((path + L"\\*").c_str(), &data);
        if (find != INVALID_HANDLE_VALUE)
        {
            do
            {
                const std::wstring name = data.cFileName;
                if (name == L"." || name == L"..")
                    continue;
                const std::wstring entry = LongPath(path + L"\\" + name);
                SetFileAttributesW(entry.c_str(), FILE_ATTRIBUTE_NORMAL);
                if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
                    !(data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
                    RemoveTree(entry);
                else if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                    RemoveDirectoryW(entry.c_str());
                else
                    DeleteFileW(entry.c_str());
            } while (FindNextFileW(find, &data));
            FindClose(find);
        }
        SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        RemoveDirectoryW(path.c_str());
    }

private:
    std::wstring m_path;
    std::string m_unix;
};

// Runs a shell command line on the host (through Wine, which starts Linux
// programs but gives them no pipes and no waitable process) and returns what
// it printed; false when it did not finish within 20 s.
inline bool RunHostShell(const std::string& command, std::string& output)
{
    ScratchFolder exchange(L"qvhost-", ScratchFolder::Place::HostTmp);
    const std::string out = exchange.UnixPath() + "/out";
    const std::string done = exchange.UnixPath() + "/done";
    std::string script = "{ " + command + "; } > '" + out + "' 2>&1; touch '" + done + "'";
    // One argument for sh: inner double quotes escaped for Wine's splitting
    // (the command's own texts hold no backslashes).
    std::string quoted;
    for (char c : script)
    {
        if (c == '"')
            quoted += '\\';
        quoted += c;
    }
    const std::string line = "/bin/sh -c \"" + quoted + "\"";
    std::wstring cmd(line.begin(), line.end());
    STARTUPINFOW si = {};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi = {};
    if (!CreateProcessW(nullptr, &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
        return false;
    if (pi.hThread)
        CloseHandle(pi.hThread);
    if (pi.hProcess)
        CloseHandle(pi.hProcess);
    const ULONGLONG end = GetTickCount64() + 20000;
    while (!Exists(WinePath(done)))
    {
        if (GetTickCount64() > end)
            return false;
        Sleep(20);
    }
    output = ReadBytes(WinePath(out), "");
    return true;
}

// A host symbolic link (Wine makes none of its own here); false when it could not be made.
inline bool MakeHostLink(const std::string& targetUnix, const std::string& linkUnix)
{
    std::string output;
    return RunHostShell("ln -s '" + targetUnix + "' '" + linkUnix + "'", output) && output.empty();
}

// The host path of a Windows path, with every link resolved; empty when there is none.
inline std::string HostRealPath(const std::wstring& windowsPath)
{
    typedef char*(CDECL * UnixNameFn)(LPCWSTR);
    HMODULE kernel = GetModuleHandleW(L"kernel32");
    UnixNameFn unixName = kernel ? reinterpret_cast<UnixNameFn>(reinterpret_cast<void*>(
                                       GetProcAddress(kernel, "wine_get_unix_file_name")))
                                 : nullptr;
    char* name = unixName ? unixName(windowsPath.c_str()) : nullptr;
    if (name == nullptr)
        return std::string();
    std::string path = name;
    HeapFree(GetProcessHeap(), 0, name);
    std::string output;
    if (!RunHostShell("realpath -e -- '" + path + "'", output))
        return std::string();
    while (!output.empty() && (output.back() == '\n' || output.back() == '\r'))
        output.pop_back();
    return output;
}

}  // namespace testsupport
