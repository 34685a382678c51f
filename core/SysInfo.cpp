#include "core/SysInfo.h"

#include "core/Literal.h"
#include "core/Platform.h"
#include "core/QuorvanApp.h"
#include "core/ShellHelpers.h"

#include <objbase.h>
#include <propidl.h>
#include <shobjidl.h>

#include <vector>

namespace
{
const DWORD kFirmwareBufferBytes = 200;

// Encrypted protection states of the volume property: on, and the states of
// a volume being encrypted, decrypted or paused.
bool IsEncryptedState(int value)
{
    switch (value)
    {
    case 1:
    case 3:
    case 4:
    case 5:
    case 6:
    case 8:
        return true;
    default:
        return false;
    }
}

bool IntegerOf(const PROPVARIANT& value, int& out)
{
    switch (value.vt)
    {
    case VT_EMPTY:
        out = 0;
        return true;
    case VT_I1:
        out = value.cVal;
        return true;
    case VT_UI1:
        out = value.bVal;
        return true;
    case VT_I2:
        out = value.iVal;
        return true;
    case VT_UI2:
        out = value.uiVal;
        return true;
    case VT_I4:
    case VT_INT:
        out = value.lVal;
        return true;
    case VT_UI4:
    case VT_UINT:
        out = static_cast<int>(value.ulVal);
        return true;
    default:
        return false;
    }
}

// The shell needs COM on the calling thread; the scan threads that ask may
// not have started it.
class ComScope
{
public:
    ComScope() : m_started(SUCCEEDED(::CoInitializeEx(NULL, COINIT_MULTITHREADED))) {}
    ~ComScope()
    {
        if (m_started)
            ::CoUninitialize();
    }
    ComScope(const ComScope&) = delete;
    ComScope& operator=(const ComScope&) = delete;

private:
    bool m_started;
};
} // namespace

void GetInstalledMemoryBytes(ULONGLONG& bytes, BOOL skipKernelQuery)
{
    if (!skipKernelQuery)
    {
        ULONGLONG kilobytes = 0;
        if (Platform().GetPhysicallyInstalledSystemMemory(&kilobytes))
        {
            bytes = kilobytes * 1024;
            return;
        }
    }
    MEMORYSTATUSEX status = {};
    status.dwLength = sizeof(status);
    bytes = Platform().GlobalMemoryStatusEx(&status) ? status.ullTotalPhys : 0;
}

int DetectFirmware(BYTE& secureBoot)
{
    secureBoot = 0;
    const HANDLE self = ::GetCurrentProcess();
    EnablePrivilege(self, LW(L"SeSystemEnvironmentPrivilege"));
    EnablePrivilege(self, LW(L"SeBackupPrivilege"));
    EnablePrivilege(self, LW(L"SeRestorePrivilege"));

    // A legacy BIOS has no variables at all and answers every read with
    // ERROR_INVALID_FUNCTION; UEFI refuses this made-up one otherwise.
    BYTE buffer[kFirmwareBufferBytes] = {};
    if (Platform().GetFirmwareEnvironmentVariableW(LW(L""), LW(L"{00000000-0000-0000-0000-000000000000}"), buffer,
                                                   kFirmwareBufferBytes) != 0 ||
        ::GetLastError() == ERROR_INVALID_FUNCTION)
        return 0;

    if (Platform().GetFirmwareEnvironmentVariableW(LW(L"SecureBoot"), LW(L"{8BE4DF61-93CA-11D2-AA0D-00E098032B8C}"),
                                                   buffer, kFirmwareBufferBytes) != 0)
        secureBoot = buffer[0];
    return 1;
}

int GetVolumeEncryption(const wchar_t* volume, int& rawValue)
{
    rawValue = 0;
    if (volume == NULL)
        return 2;
    ComScope com;

    IShellItem2* item = NULL;
    HRESULT hr = Platform().SHCreateItemFromParsingName(volume, NULL, IID_IShellItem2, reinterpret_cast<void**>(&item));
    if (FAILED(hr) || item == NULL)
        return 2;

    PROPERTYKEY key = {};
    hr = Platform().PSGetPropertyKeyFromName(LW(L"System.Volume.BitLockerProtection"), &key);
    int value = 0;
    bool read = false;
    if (SUCCEEDED(hr))
    {
        PROPVARIANT property;
        ::PropVariantInit(&property);
        read = SUCCEEDED(item->GetProperty(key, &property)) && IntegerOf(property, value);
        ::PropVariantClear(&property);
    }
    item->Release();
    if (!read)
        return 2;

    rawValue = value;
    if (IsEncryptedState(value))
    {
        theApp.m_debugLog.Log(1, LW(L"%s 已加密，保护状态 %d"), volume, value);
        return 1;
    }
    return 0;
}

CString GetFileVersionString(const wchar_t* path)
{
    const DWORD attributes = path != NULL ? ::GetFileAttributesW(path) : INVALID_FILE_ATTRIBUTES;
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY))
        return LW(L"文件不存在");

    DWORD ignored = 0;
    const DWORD size = ::GetFileVersionInfoSizeW(path, &ignored);
    if (size == 0)
        return LW(L"无版本信息");
    // Room beyond the reported size, for old blocks the system widens as it reads.
    std::vector<BYTE> block(size * 2 + 2);
    VS_FIXEDFILEINFO* fixed = NULL;
    UINT fixedSize = 0;
    if (!::GetFileVersionInfoW(path, 0, static_cast<DWORD>(block.size()), block.data()) ||
        !::VerQueryValueW(block.data(), LW(L"\\"), reinterpret_cast<void**>(&fixed), &fixedSize) || fixed == NULL ||
        fixedSize < sizeof(VS_FIXEDFILEINFO))
        return LW(L"无版本信息");

    CString text;
    text.Format(LW(L"%u.%u.%u.%u"), static_cast<unsigned>(HIWORD(fixed->dwProductVersionMS)),
                static_cast<unsigned>(LOWORD(fixed->dwProductVersionMS)),
                static_cast<unsigned>(HIWORD(fixed->dwProductVersionLS)),
                static_cast<unsigned>(LOWORD(fixed->dwProductVersionLS)));
    return text;
}
