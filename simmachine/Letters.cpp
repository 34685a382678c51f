#include "simmachine/Letters.h"

#include "simmachine/Text.h"

#include <winioctl.h>

#include <vector>

namespace simmachine
{
namespace
{
// Wine 8's request to define or remove a drive letter (IOCTL_MOUNTMGR_DEFINE_UNIX_DRIVE).
// MinGW's ddk/mountmgr.h carries an older layout of it, which Wine refuses.
struct UnixDriveRequest
{
    ULONG size; // of the whole request, strings included
    ULONG type; // DRIVE_FIXED, DRIVE_REMOVABLE...
    ULONG fsType;
    DWORD serial;
    ULONGLONG unixDevice;
    WCHAR letter;
    USHORT mountPointOffset; // 8-bit Unix path, from the start of the request; 0 removes the letter
    USHORT deviceOffset;
    USHORT labelOffset;
};
static_assert(sizeof(UnixDriveRequest) == 32, "Wine's request record is 32 bytes");

const DWORD kDefineUnixDrive = CTL_CODE(0x6D, 32, METHOD_BUFFERED, FILE_READ_ACCESS | FILE_WRITE_ACCESS);

// Wine's file-system kinds for a drive.
ULONG FsTypeOf(const std::wstring& fileSystem)
{
    if (EqualsNoCase(fileSystem, L"FAT32"))
        return 3;
    if (EqualsNoCase(fileSystem, L"FAT") || EqualsNoCase(fileSystem, L"FAT16"))
        return 2;
    return 0;
}

// Wine's own exports of kernel32 (absent on Windows).
void* WineFunction(const char* name)
{
    return reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), name));
}

bool SendRequest(wchar_t letter, const std::string* unixPath, ULONG type, ULONG fsType, std::wstring& error)
{
    std::vector<char> request(sizeof(UnixDriveRequest) + (unixPath ? unixPath->size() + 1 : 0), 0);
    UnixDriveRequest* r = reinterpret_cast<UnixDriveRequest*>(request.data());
    r->size = (ULONG)request.size();
    r->type = type;
    r->fsType = fsType;
    r->letter = (WCHAR)towlower(letter);
    if (unixPath != NULL)
    {
        memcpy(request.data() + sizeof(UnixDriveRequest), unixPath->c_str(), unixPath->size() + 1);
        r->mountPointOffset = (USHORT)sizeof(UnixDriveRequest);
    }
    HANDLE manager = CreateFileW(L"\\\\.\\MountPointManager", GENERIC_READ | GENERIC_WRITE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_EXISTING, 0, NULL);
    if (manager == INVALID_HANDLE_VALUE)
    {
        error = L"Wine's mount manager cannot be opened (error " + std::to_wstring(GetLastError()) + L")";
        return false;
    }
    DWORD returned = 0;
    BOOL ok = DeviceIoControl(manager, kDefineUnixDrive, request.data(), (DWORD)request.size(), NULL, 0, &returned,
                              NULL);
    DWORD code = GetLastError();
    CloseHandle(manager);
    if (!ok)
        error = std::wstring(unixPath ? L"binding " : L"removing ") + letter + L": failed (error " +
                std::to_wstring(code) + L")";
    return ok != FALSE;
}
}

bool RunningUnderWine()
{
    return WineFunction("wine_get_unix_file_name") != NULL;
}

bool UnixPathOf(const std::wstring& windowsPath, std::string& unixPath)
{
    using Fn = char*(CDECL*)(LPCWSTR);
    static const Fn fn = (Fn)WineFunction("wine_get_unix_file_name");
    if (fn == NULL)
        return false;
    char* path = fn(windowsPath.c_str());
    if (path == NULL)
        return false;
    unixPath = path;
    HeapFree(GetProcessHeap(), 0, path);
    return true;
}

bool DosPathOf(const std::string& unixPath, std::wstring& windowsPath)
{
    using Fn = WCHAR*(CDECL*)(LPCSTR);
    static const Fn fn = (Fn)WineFunction("wine_get_dos_file_name");
    if (fn == NULL)
        return false;
    WCHAR* path = fn(unixPath.c_str());
    if (path == NULL)
        return false;
    windowsPath = path;
    HeapFree(GetProcessHeap(), 0, path);
    return true;
}

bool BindLetter(wchar_t letter, const std::wstring& folder, bool removable, const std::wstring& fileSystem,
                std::wstring& error)
{
    letter = (wchar_t)towupper(letter);
    // C: is the prefix's own drive and Z: its Unix root; neither is ever rebound.
    if (letter < L'D' || letter > L'Y')
    {
        error = std::wstring(L"the letter ") + letter + L": cannot be bound";
        return false;
    }
    if (!MakeFolders(folder))
    {
        error = L"the volume folder " + folder + L" cannot be created";
        return false;
    }
    std::string unixPath;
    if (!UnixPathOf(folder, unixPath))
    {
        error = L"the volume folder " + folder + L" has no Unix path (the simulated machine needs Wine)";
        return false;
    }
    return SendRequest(letter, &unixPath, removable ? DRIVE_REMOVABLE : DRIVE_FIXED, FsTypeOf(fileSystem), error);
}

bool UnbindLetter(wchar_t letter, std::wstring& error)
{
    letter = (wchar_t)towupper(letter);
    if (letter < L'D' || letter > L'Y')
    {
        error = std::wstring(L"the letter ") + letter + L": cannot be removed";
        return false;
    }
    return SendRequest(letter, NULL, 0, 0, error);
}
}
