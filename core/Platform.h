#pragma once

// The program's one way to the machine's storage, devices, firmware, volume
// encryption, restart and shell launch. Every method is the Win32 call of the
// same name, with the same parameters, results and GetLastError codes; the
// base class makes the real call. Under Wine these calls cannot see or change
// the machine's storage, so a simulated machine (simmachine/) answers them
// from a model file instead. Which one answers is chosen once, at start-up,
// by InitPlatform; product code only ever calls Platform().X(...).
//
// Handles, device-information sets and device nodes obtained through
// Platform() are used and released through Platform() too. Paths and handles
// the simulated machine does not know (ordinary files) go to the real call.

#include <windows.h>
#include <winioctl.h>
#include <setupapi.h>
#include <cfgmgr32.h>
#include <shellapi.h>
#include <shobjidl.h>
#include <propsys.h>

#include <string>

// Disk attribute requests (Windows 7 and later) that MinGW's winioctl.h lacks.
#ifndef IOCTL_DISK_GET_DISK_ATTRIBUTES
#define IOCTL_DISK_GET_DISK_ATTRIBUTES CTL_CODE(IOCTL_DISK_BASE, 0x003c, METHOD_BUFFERED, FILE_ANY_ACCESS)
#define IOCTL_DISK_SET_DISK_ATTRIBUTES \
    CTL_CODE(IOCTL_DISK_BASE, 0x003d, METHOD_BUFFERED, FILE_READ_ACCESS | FILE_WRITE_ACCESS)
#define DISK_ATTRIBUTE_OFFLINE 0x0000000000000001ULL
#define DISK_ATTRIBUTE_READ_ONLY 0x0000000000000002ULL
typedef struct _GET_DISK_ATTRIBUTES
{
    DWORD Version; // sizeof(GET_DISK_ATTRIBUTES)
    DWORD Reserved1;
    DWORDLONG Attributes;
} GET_DISK_ATTRIBUTES, *PGET_DISK_ATTRIBUTES;
typedef struct _SET_DISK_ATTRIBUTES
{
    DWORD Version; // sizeof(SET_DISK_ATTRIBUTES)
    BOOLEAN Persist;
    BOOLEAN Reserved1[3];
    DWORDLONG Attributes;
    DWORDLONG AttributesMask;
    DWORD Reserved2[4];
} SET_DISK_ATTRIBUTES, *PSET_DISK_ATTRIBUTES;
#endif

namespace platform_detail
{
// A function of a system library, looked up by name; the library stays loaded.
inline void* Lookup(const wchar_t* library, const char* function)
{
    HMODULE module = ::LoadLibraryW(library);
    return module != NULL ? reinterpret_cast<void*>(::GetProcAddress(module, function)) : NULL;
}
}

class IPlatform
{
public:
    virtual ~IPlatform() = default;

    // Files, disks and volumes: \\.\PhysicalDriveN, disk-interface paths,
    // \\.\X:, \\?\Volume{...}, \\?\GLOBALROOT\Device\HarddiskN\PartitionM.
    virtual HANDLE CreateFileW(LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                               DWORD disposition, DWORD flags, HANDLE templateFile)
    {
        return ::CreateFileW(name, access, share, security, disposition, flags, templateFile);
    }
    virtual BOOL CloseHandle(HANDLE handle) { return ::CloseHandle(handle); }
    virtual BOOL DeviceIoControl(HANDLE device, DWORD code, LPVOID in, DWORD inSize, LPVOID out, DWORD outSize,
                                 LPDWORD returned, LPOVERLAPPED overlapped)
    {
        return ::DeviceIoControl(device, code, in, inSize, out, outSize, returned, overlapped);
    }
    virtual BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD size, LPDWORD read, LPOVERLAPPED overlapped)
    {
        return ::ReadFile(file, buffer, size, read, overlapped);
    }
    virtual BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD size, LPDWORD written, LPOVERLAPPED overlapped)
    {
        return ::WriteFile(file, buffer, size, written, overlapped);
    }
    virtual BOOL SetFilePointerEx(HANDLE file, LARGE_INTEGER distance, PLARGE_INTEGER newPosition, DWORD method)
    {
        return ::SetFilePointerEx(file, distance, newPosition, method);
    }
    virtual DWORD SetFilePointer(HANDLE file, LONG distance, PLONG distanceHigh, DWORD method)
    {
        return ::SetFilePointer(file, distance, distanceHigh, method);
    }

    // Disk interfaces (GUID_DEVINTERFACE_DISK).
    virtual HDEVINFO SetupDiGetClassDevsW(const GUID* classGuid, PCWSTR enumerator, HWND parent, DWORD flags)
    {
        return ::SetupDiGetClassDevsW(classGuid, enumerator, parent, flags);
    }
    virtual BOOL SetupDiEnumDeviceInterfaces(HDEVINFO set, PSP_DEVINFO_DATA device, const GUID* interfaceGuid,
                                             DWORD index, PSP_DEVICE_INTERFACE_DATA interfaceData)
    {
        return ::SetupDiEnumDeviceInterfaces(set, device, interfaceGuid, index, interfaceData);
    }
    virtual BOOL SetupDiGetDeviceInterfaceDetailW(HDEVINFO set, PSP_DEVICE_INTERFACE_DATA interfaceData,
                                                  PSP_DEVICE_INTERFACE_DETAIL_DATA_W detail, DWORD detailSize,
                                                  PDWORD requiredSize, PSP_DEVINFO_DATA device)
    {
        return ::SetupDiGetDeviceInterfaceDetailW(set, interfaceData, detail, detailSize, requiredSize, device);
    }
    virtual BOOL SetupDiDestroyDeviceInfoList(HDEVINFO set) { return ::SetupDiDestroyDeviceInfoList(set); }

    // Device nodes: the disks' DevInst values, their parents, eject and restart.
    virtual CONFIGRET CM_Locate_DevNodeW(PDEVINST devInst, DEVINSTID_W deviceId, ULONG flags)
    {
        return ::CM_Locate_DevNodeW(devInst, deviceId, flags);
    }
    virtual CONFIGRET CM_Get_Parent(PDEVINST parent, DEVINST devInst, ULONG flags)
    {
        return ::CM_Get_Parent(parent, devInst, flags);
    }
    virtual CONFIGRET CM_Get_Child(PDEVINST child, DEVINST devInst, ULONG flags)
    {
        return ::CM_Get_Child(child, devInst, flags);
    }
    virtual CONFIGRET CM_Get_DevNode_Status(PULONG status, PULONG problem, DEVINST devInst, ULONG flags)
    {
        return ::CM_Get_DevNode_Status(status, problem, devInst, flags);
    }
    virtual CONFIGRET CM_Request_Device_EjectW(DEVINST devInst, PPNP_VETO_TYPE vetoType, LPWSTR vetoName,
                                               ULONG vetoNameLength, ULONG flags)
    {
        return ::CM_Request_Device_EjectW(devInst, vetoType, vetoName, vetoNameLength, flags);
    }
    virtual CONFIGRET CM_Query_And_Remove_SubTreeW(DEVINST devInst, PPNP_VETO_TYPE vetoType, LPWSTR vetoName,
                                                   ULONG vetoNameLength, ULONG flags)
    {
        return ::CM_Query_And_Remove_SubTreeW(devInst, vetoType, vetoName, vetoNameLength, flags);
    }
    virtual CONFIGRET CM_Disable_DevNode(DEVINST devInst, ULONG flags) { return ::CM_Disable_DevNode(devInst, flags); }
    virtual CONFIGRET CM_Enable_DevNode(DEVINST devInst, ULONG flags) { return ::CM_Enable_DevNode(devInst, flags); }

    // Drive letters and volumes.
    virtual DWORD GetLogicalDrives() { return ::GetLogicalDrives(); }
    virtual DWORD GetLogicalDriveStringsW(DWORD size, LPWSTR buffer) { return ::GetLogicalDriveStringsW(size, buffer); }
    virtual UINT GetDriveTypeW(LPCWSTR root) { return ::GetDriveTypeW(root); }
    virtual BOOL GetVolumeInformationW(LPCWSTR root, LPWSTR label, DWORD labelSize, LPDWORD serial,
                                       LPDWORD maxComponent, LPDWORD fsFlags, LPWSTR fsName, DWORD fsNameSize)
    {
        return ::GetVolumeInformationW(root, label, labelSize, serial, maxComponent, fsFlags, fsName, fsNameSize);
    }
    virtual BOOL GetDiskFreeSpaceExW(LPCWSTR directory, PULARGE_INTEGER freeToCaller, PULARGE_INTEGER total,
                                     PULARGE_INTEGER totalFree)
    {
        return ::GetDiskFreeSpaceExW(directory, freeToCaller, total, totalFree);
    }
    virtual BOOL GetVolumeNameForVolumeMountPointW(LPCWSTR mountPoint, LPWSTR volumeName, DWORD size)
    {
        return ::GetVolumeNameForVolumeMountPointW(mountPoint, volumeName, size);
    }
    virtual BOOL SetVolumeLabelW(LPCWSTR root, LPCWSTR label) { return ::SetVolumeLabelW(root, label); }
    virtual BOOL DeleteVolumeMountPointW(LPCWSTR mountPoint) { return ::DeleteVolumeMountPointW(mountPoint); }
    virtual BOOL DefineDosDeviceW(DWORD flags, LPCWSTR deviceName, LPCWSTR targetPath)
    {
        return ::DefineDosDeviceW(flags, deviceName, targetPath);
    }
    virtual DWORD QueryDosDeviceW(LPCWSTR deviceName, LPWSTR targetPath, DWORD size)
    {
        return ::QueryDosDeviceW(deviceName, targetPath, size);
    }

    // Firmware and memory.
    virtual DWORD GetFirmwareEnvironmentVariableW(LPCWSTR name, LPCWSTR guid, PVOID buffer, DWORD size)
    {
        return ::GetFirmwareEnvironmentVariableW(name, guid, buffer, size);
    }
    // Looked up by name: missing before Windows Vista SP1 (FALSE, ERROR_PROC_NOT_FOUND).
    virtual BOOL GetPhysicallyInstalledSystemMemory(PULONGLONG kilobytes)
    {
        using Fn = BOOL(WINAPI*)(PULONGLONG);
        static const Fn fn = (Fn)platform_detail::Lookup(L"kernel32.dll", "GetPhysicallyInstalledSystemMemory");
        if (fn == NULL)
        {
            ::SetLastError(ERROR_PROC_NOT_FOUND);
            return FALSE;
        }
        return fn(kilobytes);
    }
    virtual BOOL GlobalMemoryStatusEx(LPMEMORYSTATUSEX status) { return ::GlobalMemoryStatusEx(status); }

    // A volume's encryption state: the shell item of its drive text and the
    // protection property read from it. Both looked up by name (E_NOTIMPL when
    // missing, as before Windows Vista).
    virtual HRESULT SHCreateItemFromParsingName(PCWSTR name, IBindCtx* bindContext, REFIID riid, void** item)
    {
        using Fn = HRESULT(WINAPI*)(PCWSTR, IBindCtx*, REFIID, void**);
        static const Fn fn = (Fn)platform_detail::Lookup(L"shell32.dll", "SHCreateItemFromParsingName");
        if (fn == NULL)
        {
            if (item != NULL)
                *item = NULL;
            return E_NOTIMPL;
        }
        return fn(name, bindContext, riid, item);
    }
    virtual HRESULT PSGetPropertyKeyFromName(PCWSTR name, PROPERTYKEY* key)
    {
        using Fn = HRESULT(WINAPI*)(PCWSTR, PROPERTYKEY*);
        static const Fn fn = (Fn)platform_detail::Lookup(L"propsys.dll", "PSGetPropertyKeyFromName");
        return fn != NULL ? fn(name, key) : E_NOTIMPL;
    }

    // Restart and launch. The simulated machine records these and does nothing.
    virtual BOOL ExitWindowsEx(UINT flags, DWORD reason) { return ::ExitWindowsEx(flags, reason); }
    virtual HINSTANCE ShellExecuteW(HWND window, LPCWSTR verb, LPCWSTR file, LPCWSTR parameters, LPCWSTR directory,
                                    INT show)
    {
        return ::ShellExecuteW(window, verb, file, parameters, directory, show);
    }
    virtual UINT WinExec(LPCSTR commandLine, UINT show) { return ::WinExec(commandLine, show); }
};

// The environment variable that names a machine model file (a Windows path,
// or under Wine a Unix path); unset or empty means the real machine.
#define QUORVAN_MACHINE_VARIABLE L"QUORVAN_MACHINE"

// Chooses the platform, once: the real calls, or the simulated machine of the
// model file that QUORVAN_MACHINE names. Returns an empty text on success, or
// why the model cannot be used (missing, malformed, inconsistent); the program
// must then not start. Later calls return the first call's result.
std::wstring InitPlatform();

// The platform in use. Called before InitPlatform it chooses first; with a
// model that cannot be used the process ends there, so nothing ever runs half
// on the real machine and half on the model.
IPlatform& Platform();

// Unloads the simulated machine (its drive letters are removed). From then on
// Platform() answers every call with a failure (ERROR_NOT_READY) and never
// loads a machine again; only an explicit InitPlatform chooses anew. Stop
// every thread that uses the machine first.
void ShutdownPlatform();

// Tests: answers with this platform instead (null goes back to the chosen
// one); returns the replacement that was installed before. Install before the
// threads that use it start.
IPlatform* SetPlatformForTest(IPlatform* platform);
