#include "simmachine/SimPlatformImpl.h"

#include "simmachine/Text.h"
#include "simmachine/VolumeItem.h"

#include <string.h>

namespace simmachine
{
DWORD SimPlatform::GetFirmwareEnvironmentVariableW(LPCWSTR name, LPCWSTR guid, PVOID buffer, DWORD size)
{
    Machine m;
    if (!Load(m))
        return 0;
    // A legacy BIOS has no firmware variables at all.
    if (!m.uefi)
    {
        SetLastError(ERROR_INVALID_FUNCTION);
        return 0;
    }
    GUID wanted{};
    if (name == NULL || guid == NULL || !ParseGuid(guid, wanted))
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    for (const FirmwareVariable& var : m.variables)
        if (var.name == name && IsEqualGUID(var.guid, wanted))
        {
            if (buffer == NULL || size < var.data.size())
            {
                SetLastError(ERROR_INSUFFICIENT_BUFFER);
                return 0;
            }
            if (!var.data.empty())
                memcpy(buffer, var.data.data(), var.data.size());
            SetLastError(ERROR_SUCCESS);
            return (DWORD)var.data.size();
        }
    SetLastError(*name == 0 ? ERROR_NOACCESS : ERROR_ENVVAR_NOT_FOUND);
    return 0;
}

BOOL SimPlatform::GetPhysicallyInstalledSystemMemory(PULONGLONG kilobytes)
{
    Machine m;
    if (!Load(m))
        return FALSE;
    if (kilobytes == NULL)
        return FailWith(ERROR_INVALID_PARAMETER);
    *kilobytes = m.memoryMb * 1024;
    return TRUE;
}

BOOL SimPlatform::GlobalMemoryStatusEx(LPMEMORYSTATUSEX status)
{
    Machine m;
    if (!Load(m))
        return FALSE;
    if (!IPlatform::GlobalMemoryStatusEx(status))
        return FALSE;
    status->ullTotalPhys = m.memoryMb * 1048576;
    status->ullAvailPhys = status->ullTotalPhys / 2;
    status->dwMemoryLoad = 50;
    return TRUE;
}

HRESULT SimPlatform::SHCreateItemFromParsingName(PCWSTR name, IBindCtx* bindContext, REFIID riid, void** item)
{
    bool slash = false;
    wchar_t letter = RootLetter(name, slash);
    Machine m;
    if (letter == 0 || !Load(m) || m.FindVolumeByLetter(letter) == NULL)
        return IPlatform::SHCreateItemFromParsingName(name, bindContext, riid, item);
    return CreateVolumeItem(m_model, letter, riid, item);
}

HRESULT SimPlatform::PSGetPropertyKeyFromName(PCWSTR name, PROPERTYKEY* key)
{
    if (name == NULL || !EqualsNoCase(name, kProtectionPropertyName))
        return IPlatform::PSGetPropertyKeyFromName(name, key);
    if (key == NULL)
        return E_POINTER;
    *key = kProtectionKey;
    return S_OK;
}

BOOL SimPlatform::ExitWindowsEx(UINT flags, DWORD reason)
{
    Json::Value details;
    details["flags"] = (Json::UInt)flags;
    details["reason"] = (Json::UInt)reason;
    return Log("ExitWindowsEx", details) ? TRUE : FailWith(ERROR_NOT_READY);
}

HINSTANCE SimPlatform::ShellExecuteW(HWND, LPCWSTR verb, LPCWSTR file, LPCWSTR parameters, LPCWSTR directory, INT show)
{
    Json::Value details;
    details["verb"] = verb != NULL ? WideToUtf8(verb) : Json::Value();
    details["file"] = file != NULL ? WideToUtf8(file) : Json::Value();
    details["parameters"] = parameters != NULL ? WideToUtf8(parameters) : Json::Value();
    details["directory"] = directory != NULL ? WideToUtf8(directory) : Json::Value();
    details["show"] = show;
    // Above 32 is the shell's success.
    return (HINSTANCE)(INT_PTR)(Log("ShellExecuteW", details) ? 42 : SE_ERR_ACCESSDENIED);
}

UINT SimPlatform::WinExec(LPCSTR commandLine, UINT show)
{
    Json::Value details;
    details["command"] = commandLine != NULL ? std::string(commandLine) : std::string();
    details["show"] = show;
    return Log("WinExec", details) ? 33 : 0;
}
}
