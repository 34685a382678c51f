#pragma once

// The device paths and DOS device targets that name the model's disks,
// partitions and volumes.

#include "simmachine/Model.h"

#include <string>

namespace simmachine
{
struct DeviceName
{
    enum Kind
    {
        None,
        DiskNumber,
        DiskPath,
        Letter,
        VolumeGuid,
        Partition
    } kind = None;
    int disk = 0;
    DWORD partition = 0;
    wchar_t letter = 0;
    GUID guid{};
    std::wstring path;
};

// "\\.\PhysicalDrive1", "\\.\E:", "\\?\Volume{...}\", "\\?\GLOBALROOT\Device\Harddisk1\Partition2",
// "\\.\Harddisk1Partition2" and disk-interface paths; None for anything else.
DeviceName ParseDeviceName(const std::wstring& name);
// A DOS device target: "\Device\Harddisk1\Partition2", "\??\Volume{...}" or a device path.
DeviceName ParseTarget(const std::wstring& target);
// The letter of "X:" or "X:\" (trailingSlash tells which); 0 for other texts.
wchar_t RootLetter(LPCWSTR root, bool& trailingSlash);

// "\\?\Volume{...}\" of a volume.
std::wstring VolumeName(const Volume& volume);
// "\Device\HarddiskN\PartitionM".
std::wstring PartitionDevice(int disk, DWORD partition);
}
