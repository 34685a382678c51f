#include "disk/DiskGuard.h"

#include "core/Literal.h"
#include "core/Platform.h"
#include "core/QuorvanApp.h"
#include "disk/PlatformHandles.h"

#include <stddef.h>

namespace {

CString DriveOfPath(const CString& path) {
    if (path.GetLength() >= 2 && path[1] == L':' &&
        ((path[0] >= L'A' && path[0] <= L'Z') || (path[0] >= L'a' && path[0] <= L'z'))) {
        CString drive = path.Left(2);
        drive.MakeUpper();
        return drive;
    }
    return CString();
}

// A drive of this machine's own disks, as opposed to a share or an optical drive.
bool IsLocalDiskDrive(const CString& drive) {
    wchar_t letter = drive[0];
    if (!(Platform().GetLogicalDrives() & (1u << (letter - L'A'))))
        return false;
    UINT type = Platform().GetDriveTypeW(drive + LW(L"\\"));
    return type == DRIVE_FIXED || type == DRIVE_REMOVABLE;
}

bool Contains(const CArray<int>& values, int value) {
    for (INT_PTR i = 0; i < values.GetSize(); ++i) {
        if (values[i] == value)
            return true;
    }
    return false;
}

CString PhysicalDrivePath(int diskNumber) {
    CString path;
    path.Format(LW(L"\\\\.\\PhysicalDrive%d"), diskNumber);
    return path;
}

// The number the disk behind an interface path has now; -1 when none answers.
int DiskNumberOfPath(const CString& path) {
    if (path.IsEmpty())
        return -1;
    CPlatformHandle disk(OpenDeviceForQuery(path));
    STORAGE_DEVICE_NUMBER number = {};
    DWORD returned = 0;
    if (!disk.IsValid() || !Platform().DeviceIoControl(disk.Get(), IOCTL_STORAGE_GET_DEVICE_NUMBER, nullptr, 0,
                                                       &number, sizeof(number), &returned, nullptr))
        return -1;
    return static_cast<int>(number.DeviceNumber);
}

// kDiskSafe, or `holds` when the drive's volume lies on the disk.
int CheckDrive(const CString& drive, int diskNumber, int holds) {
    if (drive.IsEmpty() || !IsLocalDiskDrive(drive))
        return kDiskSafe;
    CArray<int> disks;
    if (!GetVolumeDiskNumbers(drive, disks))
        return kDiskUnprovable;
    return Contains(disks, diskNumber) ? holds : kDiskSafe;
}

const wchar_t* VerdictText(int verdict) {
    switch (verdict) {
    case kDiskNotChosen:
        return LW(L"不是用户选择的磁盘");
    case kDiskNotPresent:
        return LW(L"磁盘不存在");
    case kDiskHoldsSystem:
        return LW(L"磁盘上有系统分区");
    case kDiskHoldsProgram:
        return LW(L"磁盘上有本程序所在分区");
    case kDiskUnprovable:
        return LW(L"无法确定系统或本程序所在的磁盘");
    case kDiskNotUsb:
        return LW(L"不是 USB 磁盘");
    case kDiskHoldsData:
        return LW(L"磁盘上有数据文件夹所在分区");
    case kDiskHoldsWork:
        return LW(L"磁盘上有工作文件夹所在分区");
    case kDiskSwapped:
        return LW(L"选择的 U 盘已拔出或编号已变");
    case kRootRefused:
        return LW(L"目标根目录为空或不在选择的 U 盘上");
    default:
        return L"";
    }
}

}  // namespace

bool GetVolumeDiskNumbers(const CString& drive, CArray<int>& disks) {
    disks.RemoveAll();
    CPlatformHandle volume(OpenDeviceForQuery(CString(LW(L"\\\\.\\")) + drive));
    if (!volume.IsValid())
        return false;
    // Room for 32 extents; a volume on more disks than that is not told apart.
    union {
        VOLUME_DISK_EXTENTS extents;
        BYTE bytes[sizeof(VOLUME_DISK_EXTENTS) + 31 * sizeof(DISK_EXTENT)];
    } buffer = {};
    DWORD returned = 0;
    if (Platform().DeviceIoControl(volume.Get(), IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS, nullptr, 0, &buffer,
                                   sizeof(buffer), &returned, nullptr)) {
        DWORD count = buffer.extents.NumberOfDiskExtents;
        if (count > 32)
            return false;
        for (DWORD i = 0; i < count; ++i) {
            int disk = static_cast<int>(buffer.extents.Extents[i].DiskNumber);
            if (!Contains(disks, disk))
                disks.Add(disk);
        }
        return !disks.IsEmpty();
    }
    STORAGE_DEVICE_NUMBER number = {};
    if (!Platform().DeviceIoControl(volume.Get(), IOCTL_STORAGE_GET_DEVICE_NUMBER, nullptr, 0, &number,
                                    sizeof(number), &returned, nullptr))
        return false;
    disks.Add(static_cast<int>(number.DeviceNumber));
    return true;
}

bool GetDiskOnUsb(int diskNumber, bool& usb) {
    CPlatformHandle disk(OpenDeviceForQuery(PhysicalDrivePath(diskNumber)));
    if (!disk.IsValid())
        return false;
    STORAGE_PROPERTY_QUERY query = {};
    query.PropertyId = StorageDeviceProperty;
    query.QueryType = PropertyStandardQuery;
    union {
        STORAGE_DEVICE_DESCRIPTOR descriptor;
        BYTE bytes[1024];
    } buffer = {};
    DWORD returned = 0;
    if (!Platform().DeviceIoControl(disk.Get(), IOCTL_STORAGE_QUERY_PROPERTY, &query, sizeof(query), &buffer,
                                    sizeof(buffer), &returned, nullptr) ||
        returned < offsetof(STORAGE_DEVICE_DESCRIPTOR, BusType) + sizeof(buffer.descriptor.BusType))
        return false;
    usb = buffer.descriptor.BusType == BusTypeUsb;
    return true;
}

int CheckDiskChange(int diskNumber, int chosenDiskNumber) {
    if (chosenDiskNumber < 0 || diskNumber != chosenDiskNumber)
        return kDiskNotChosen;

    if (DiskNumberOfPath(PhysicalDrivePath(diskNumber)) != diskNumber)
        return kDiskNotPresent;

    int verdict = CheckDrive(DriveOfPath(theApp.m_strSystemDrive), diskNumber, kDiskHoldsSystem);
    if (verdict != kDiskSafe)
        return verdict;
    return CheckDrive(DriveOfPath(theApp.m_strModulePath), diskNumber, kDiskHoldsProgram);
}

BOOL IsDiskSafeToChange(int diskNumber, int chosenDiskNumber) {
    int verdict = CheckDiskChange(diskNumber, chosenDiskNumber);
    if (verdict == kDiskSafe)
        return TRUE;
    theApp.m_log.Log(1, LW(L"拒绝改动磁盘 %d（选择的磁盘 %d）：%s"), diskNumber, chosenDiskNumber,
                     VerdictText(verdict));
    return FALSE;
}

int CheckStickChange(int diskNumber, const CString& stickPath) {
    if (diskNumber < 0 || stickPath.IsEmpty())
        return kDiskNotChosen;
    int now = DiskNumberOfPath(stickPath);
    if (now < 0)
        return kDiskSwapped;
    if (now != diskNumber)
        return kDiskNotChosen;
    bool usb = false;
    if (!GetDiskOnUsb(diskNumber, usb) || !usb)
        return kDiskNotUsb;
    // The folders the program lives on: system, program, data, work.
    struct Held {
        CString drive;
        int verdict;
    } held[] = {
        {DriveOfPath(theApp.m_strSystemDrive), kDiskHoldsSystem},
        {DriveOfPath(theApp.m_strModulePath), kDiskHoldsProgram},
        {DriveOfPath(theApp.m_strDataDir), kDiskHoldsData},
        {DriveOfPath(theApp.m_strWorkDir), kDiskHoldsWork},
    };
    for (const Held& h : held) {
        int verdict = CheckDrive(h.drive, diskNumber, h.verdict);
        if (verdict != kDiskSafe)
            return verdict;
    }
    return kDiskSafe;
}

int CheckStickRoot(const CString& root, const CString& stickPath) {
    CString drive = DriveOfPath(root);
    // Only a drive's root: "E:" or "E:\".
    if (drive.IsEmpty() || root.GetLength() > 3 || (root.GetLength() == 3 && root[2] != L'\\') ||
        !IsLocalDiskDrive(drive))
        return kRootRefused;
    CArray<int> disks;
    if (!GetVolumeDiskNumbers(drive, disks) || disks.GetSize() != 1)
        return kRootRefused;
    int verdict = CheckStickChange(disks[0], stickPath);
    return verdict == kDiskNotChosen ? kRootRefused : verdict;
}

BOOL IsStickSafeToChange(int diskNumber, const CString& stickPath) {
    int verdict = CheckStickChange(diskNumber, stickPath);
    if (verdict == kDiskSafe)
        return TRUE;
    theApp.m_log.Log(1, LW(L"拒绝改动磁盘 %d（选择的 U 盘 %s）：%s"), diskNumber, stickPath.GetString(),
                     VerdictText(verdict));
    return FALSE;
}

BOOL IsStickRootSafe(const CString& root, const CString& stickPath) {
    int verdict = CheckStickRoot(root, stickPath);
    if (verdict == kDiskSafe)
        return TRUE;
    theApp.m_log.Log(1, LW(L"拒绝写入 %s（选择的 U 盘 %s）：%s"), root.GetString(), stickPath.GetString(),
                     VerdictText(verdict));
    return FALSE;
}
