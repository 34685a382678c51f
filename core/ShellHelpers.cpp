#include "core/ShellHelpers.h"

#include "core/FileHelpers.h"
#include "core/Literal.h"
#include "core/Platform.h"

#include <objbase.h>
#include <objidl.h>
#include <shlobj.h>
#include <shellapi.h>
#include <stdio.h>
#include <stdlib.h>
#include <wchar.h>

#include <vector>

namespace
{
// Only web addresses reach the shell: the links come from the downloaded
// catalogue, and "open" on a path or another scheme would run a program.
bool IsWebAddress(const wchar_t* url)
{
    if (url == NULL)
        return false;
    const wchar_t* http = LW(L"http://");
    const wchar_t* https = LW(L"https://");
    return _wcsnicmp(url, http, wcslen(http)) == 0 || _wcsnicmp(url, https, wcslen(https)) == 0;
}

// The address as one quoted argument: a quote inside it would end the
// argument early and pass the rest to the browser as options.
CString QuoteForCommandLine(const wchar_t* url)
{
    CString quoted;
    for (const wchar_t* p = url; *p != L'\0'; ++p)
    {
        if (*p == L'"')
            quoted += LW(L"%22");
        else
            quoted += *p;
    }
    return quoted;
}

template <class T>
class ComPtr
{
public:
    ComPtr() = default;
    ~ComPtr()
    {
        if (m_p != NULL)
            m_p->Release();
    }
    ComPtr(const ComPtr&) = delete;
    ComPtr& operator=(const ComPtr&) = delete;
    T** operator&() { return &m_p; }
    T* operator->() const { return m_p; }
    T* get() const { return m_p; }

private:
    T* m_p = NULL;
};

void PrintMessage(const wchar_t* text)
{
    fputws(text, stdout);
    fflush(stdout);
}
}

INT_PTR OpenLinkOrBrowser(const wchar_t* url)
{
    if (!IsWebAddress(url))
        return SE_ERR_ACCESSDENIED;

    IPlatform& platform = Platform();
    INT_PTR shellResult = (INT_PTR)platform.ShellExecuteW(NULL, LW(L"open"), url, NULL, NULL, SW_SHOWNORMAL);
    if (shellResult > 32)
        return shellResult;

    CString pageClass;
    if (ReadClassesRootDefault(LW(L".htm"), pageClass) != ERROR_SUCCESS || pageClass.IsEmpty())
        return shellResult;
    CString command;
    if (ReadClassesRootDefault(pageClass + LW(L"\\shell\\open\\command"), command) != ERROR_SUCCESS ||
        command.IsEmpty())
        return shellResult;

    int placeholder = command.Find(LW(L"\"%1\""));
    if (placeholder < 0)
        placeholder = command.Find(LW(L"%1"));
    if (placeholder >= 0)
        command = command.Left(placeholder);
    command.TrimRight();

    CString commandLine;
    commandLine.Format(LW(L"%s \"%s\""), (const wchar_t*)command,
                       (const wchar_t*)QuoteForCommandLine(url));

    int bytes = WideCharToMultiByte(CP_THREAD_ACP, 0, commandLine, -1, NULL, 0, NULL, NULL);
    if (bytes <= 0)
        return shellResult;
    std::vector<char> ansi((size_t)bytes);
    WideCharToMultiByte(CP_THREAD_ACP, 0, commandLine, -1, ansi.data(), bytes, NULL, NULL);
    return (INT_PTR)platform.WinExec(ansi.data(), SW_SHOWNORMAL);
}

LONG ReadClassesRootDefault(const wchar_t* keyPath, CString& out)
{
    HKEY key = NULL;
    LONG rc = RegOpenKeyExW(HKEY_CLASSES_ROOT, keyPath, 0, KEY_QUERY_VALUE, &key);
    if (rc != ERROR_SUCCESS)
        return rc;
    // The fixed keys read here hold short values; 260 bytes is their limit.
    BYTE buffer[260 + sizeof(wchar_t)] = {};
    DWORD size = 260;
    DWORD type = 0;
    rc = RegQueryValueExW(key, NULL, NULL, &type, buffer, &size);
    RegCloseKey(key);
    if (rc != ERROR_SUCCESS)
        return rc;
    if (type != REG_SZ && type != REG_EXPAND_SZ)
        return ERROR_INVALID_DATA;
    out = reinterpret_cast<const wchar_t*>(buffer);
    return ERROR_SUCCESS;
}

void RebootSystem()
{
    Sleep(2000);
    EnablePrivilege(GetCurrentProcess(), SE_SHUTDOWN_NAME);
    Platform().ExitWindowsEx(EWX_REBOOT, 0);
}

BOOL EnablePrivilege(HANDLE process, const wchar_t* privilegeName)
{
    HANDLE token = NULL;
    if (!OpenProcessToken(process, TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token))
        return FALSE;
    BOOL result = FALSE;
    TOKEN_PRIVILEGES privileges = {};
    if (LookupPrivilegeValueW(NULL, privilegeName, &privileges.Privileges[0].Luid))
    {
        privileges.PrivilegeCount = 1;
        privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
        result = AdjustTokenPrivileges(token, FALSE, &privileges, sizeof(privileges), NULL, NULL);
    }
    CloseHandle(token);
    return result;
}

int EnsureFolderExists(const wchar_t* folder)
{
    if (folder == NULL || folder[0] == L'\0')
        return 0;
    CString path = folder;
    int last = path.GetLength() - 1;
    if (last > 0 && (path[last] == L'\\' || path[last] == L'/'))
        path = path.Left(last);

    DWORD attributes = GetFileAttributesW(path);
    if (attributes == INVALID_FILE_ATTRIBUTES)
    {
        path.Replace(L'/', L'\\');
        if (!CreateFolderTree(path))
        {
            PrintMessage(LW(L"Cannot create the shortcut folder.\n"));
            return 0;
        }
        return 1;
    }
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY))
    {
        PrintMessage(LW(L"The shortcut folder is a file.\n"));
        return 0;
    }
    return 1;
}

int CreateShortcutLink(const wchar_t* target, const wchar_t* folder)
{
    if (target == NULL || GetFileAttributesW(target) == INVALID_FILE_ATTRIBUTES)
    {
        PrintMessage(LW(L"The shortcut target does not exist.\n"));
        return 0;
    }
    if (folder == NULL || !EnsureFolderExists(folder))
        return 0;

    CString linkPath = folder;
    if (!linkPath.IsEmpty() && linkPath[linkPath.GetLength() - 1] != L'\\' &&
        linkPath[linkPath.GetLength() - 1] != L'/')
        linkPath += L'\\';
    if (linkPath.GetLength() >= MAX_PATH)
        return 0;

    ComPtr<IShellLinkW> link;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, NULL, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                reinterpret_cast<void**>(&link))))
    {
        PrintMessage(LW(L"Cannot create the shell link object.\n"));
        return 0;
    }

    wchar_t drive[_MAX_DRIVE] = {};
    wchar_t dir[_MAX_DIR] = {};
    wchar_t name[_MAX_FNAME] = {};
    wchar_t ext[_MAX_EXT] = {};
    _wsplitpath(target, drive, dir, name, ext);
    CString workingFolder = CString(drive) + dir;

    link->SetPath(target);
    link->SetHotkey(0);
    link->SetWorkingDirectory(workingFolder);

    if (name[0] != L'\0')
        linkPath += name;
    else if (drive[0] != L'\0')
        linkPath += drive[0];
    if (GetExtensionPart(linkPath).CompareNoCase(LW(L".lnk")) != 0)
        linkPath += LW(L".lnk");

    ComPtr<IPersistFile> file;
    if (FAILED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file))) ||
        FAILED(file->Save(linkPath, TRUE)))
        return 0;
    return 1;
}

int CreateShortcut(const wchar_t* target, const wchar_t* folder)
{
    HRESULT init = CoInitialize(NULL);
    int result = CreateShortcutLink(target, folder);
    if (SUCCEEDED(init))
        CoUninitialize();
    return result;
}
