#include "disk/VolumeFacts.h"

#include "core/Literal.h"
#include "core/Platform.h"
#include "core/SysInfo.h"
#include "disk/DiskTexts.h"
#include "disk/PlatformHandles.h"

BOOL GetVolumeLabelAndFileSystem(const CString& drive, CString& label, CString& fileSystem) {
    wchar_t labelBuffer[261] = {};
    wchar_t fsBuffer[261] = {};
    CString root = drive + LW(L"\\");
    if (!Platform().GetVolumeInformationW(root, labelBuffer, 261, nullptr, nullptr, nullptr, fsBuffer, 261))
        return FALSE;
    label = labelBuffer;
    fileSystem = fsBuffer;
    return TRUE;
}

BOOL GetFreeSpaceMB(const CString& drive, double& freeMb) {
    ULARGE_INTEGER freeToCaller = {};
    CString root = drive + LW(L"\\");
    if (!Platform().GetDiskFreeSpaceExW(root, &freeToCaller, nullptr, nullptr))
        return FALSE;
    freeMb = static_cast<double>(freeToCaller.QuadPart) / 1024 / 1024;
    return TRUE;
}

CString DetectInstalledWindows(const CString& drive) {
    // Without a drive the path would start at the root of the current drive.
    if (drive.IsEmpty())
        return WindowsNotFoundText();
    // winlogon.exe is on every Windows from 2000 on and carries the system's version.
    CString path = drive + LW(L"\\Windows\\System32\\winlogon.exe");
    WIN32_FIND_DATAW found;
    HANDLE find = FindFirstFileW(path, &found);
    if (find == INVALID_HANDLE_VALUE)
        return WindowsNotFoundText();
    FindClose(find);

    CString version = GetFileVersionString(path);
    if (version == LW(L"10.0.22000.1"))
        return LW(L"Windows 11");
    struct Prefix {
        const wchar_t* prefix;
        const wchar_t* name;
    };
    const Prefix prefixes[] = {
        {LW(L"5.0"), LW(L"Windows 2000")},  {LW(L"5.1"), LW(L"Windows XP")},
        {LW(L"5.2"), LW(L"Windows 2003")},  {LW(L"6.0"), LW(L"Windows Vista")},
        {LW(L"6.1"), LW(L"Windows 7")},     {LW(L"6.2"), LW(L"Windows 8")},
        {LW(L"6.3"), LW(L"Windows 8.1")},   {LW(L"10."), LW(L"Windows 10")},
    };
    CString head = version.Left(3);
    for (const Prefix& p : prefixes) {
        if (head == p.prefix)
            return p.name;
    }
    return UnknownWindowsText();
}

BOOL QueryDeviceNumber(const CString& devicePath, int& disk, int& partition) {
    CPlatformHandle device(OpenDeviceForQuery(devicePath));
    if (!device.IsValid())
        return FALSE;
    STORAGE_DEVICE_NUMBER number = {};
    DWORD returned = 0;
    if (!Platform().DeviceIoControl(device.Get(), IOCTL_STORAGE_GET_DEVICE_NUMBER, nullptr, 0, &number,
                                    sizeof(number), &returned, nullptr))
        return FALSE;
    disk = static_cast<int>(number.DeviceNumber);
    partition = static_cast<int>(number.PartitionNumber);
    return TRUE;
}

BOOL DriveNamesPartition(const CString& drive, int disk, int partition) {
    int foundDisk = -1, foundPartition = -1;
    return QueryDeviceNumber(CString(LW(L"\\\\.\\")) + drive, foundDisk, foundPartition) &&
           foundDisk == disk && foundPartition == partition;
}
