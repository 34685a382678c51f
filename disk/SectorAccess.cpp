#include "disk/SectorAccess.h"

#include <string.h>

#include "core/Literal.h"
#include "core/Platform.h"
#include "core/QuorvanApp.h"
#include "disk/DiskGuard.h"
#include "disk/PlatformHandles.h"
#include "disk/SystemErrorText.h"

static_assert(sizeof(SET_DISK_ATTRIBUTES) == 40, "the disk attributes request is 40 bytes");
static_assert(sizeof(DISK_GEOMETRY) == 24, "the disk geometry is 24 bytes");

namespace
{
HANDLE OpenDevice(const CString& path, DWORD access, DWORD share)
{
    return Platform().CreateFileW(path, access, share, NULL, OPEN_EXISTING, 0, NULL);
}

const int kEntryCount = 4;
const DWORD kTableOffset = 446;
const DWORD kEntryBytes = 16;
const DWORD kUnusedLba = 0xFFFFFFFF;

CString PhysicalDrivePath(int diskNumber)
{
    CString path;
    path.Format(LW(L"\\\\.\\PhysicalDrive%d"), diskNumber);
    return path;
}

DWORD Read32(const BYTE* at)
{
    return (DWORD)at[0] | ((DWORD)at[1] << 8) | ((DWORD)at[2] << 16) | ((DWORD)at[3] << 24);
}

DWORD EntryLba(const BYTE* buffer, int entry)
{
    return Read32(buffer + kTableOffset + kEntryBytes * entry + 8);
}

DWORD EntrySectors(const BYTE* buffer, int entry)
{
    return Read32(buffer + kTableOffset + kEntryBytes * entry + 12);
}

bool EntryUsed(const BYTE* buffer, int entry)
{
    return EntrySectors(buffer, entry) != 0;
}

// The used entry that starts lowest, the earlier one on a tie; -1 for none.
int LowestEntry(const BYTE* buffer)
{
    int lowest = -1;
    DWORD lowestLba = kUnusedLba;
    for (int entry = 0; entry < kEntryCount; ++entry)
        if (EntryUsed(buffer, entry) && EntryLba(buffer, entry) < lowestLba)
        {
            lowest = entry;
            lowestLba = EntryLba(buffer, entry);
        }
    return lowest;
}

// Whether size bytes from data can be read without a fault: every page of the
// range committed and readable.
bool IsReadable(const void* data, SIZE_T size)
{
    if (data == NULL)
        return false;
    const BYTE* at = static_cast<const BYTE*>(data);
    const BYTE* end = at + size;
    while (at < end)
    {
        MEMORY_BASIC_INFORMATION info;
        if (VirtualQuery(at, &info, sizeof(info)) != sizeof(info) || info.State != MEM_COMMIT)
            return false;
        const DWORD readable = PAGE_READONLY | PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READ |
                               PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;
        if ((info.Protect & readable) == 0 || (info.Protect & (PAGE_GUARD | PAGE_NOACCESS)) != 0)
            return false;
        at = static_cast<const BYTE*>(info.BaseAddress) + info.RegionSize;
    }
    return true;
}

void LogFailure(const wchar_t* call, const CString& path, DWORD error)
{
    theApp.m_log.Log(1, LW(L"%s(%s) failed: error %lu: %s"), call, path.GetString(), error,
                     SystemErrorText(error).GetString());
}

BOOL Control(const CPlatformHandle& device, DWORD code, void* in = NULL, DWORD inSize = 0, void* out = NULL,
             DWORD outSize = 0)
{
    DWORD returned = 0;
    return Platform().DeviceIoControl(device.Get(), code, in, inSize, out, outSize, &returned, NULL);
}

// Bytes per sector from the disk's geometry; 0 (GetLastError set) when it is not known.
DWORD SectorSize(const CPlatformHandle& device)
{
    DISK_GEOMETRY geometry;
    memset(&geometry, 0, sizeof(geometry));
    if (!Control(device, IOCTL_DISK_GET_DRIVE_GEOMETRY, NULL, 0, &geometry, sizeof(geometry)))
        return 0;
    return geometry.BytesPerSector;
}

// A read of the whole sector from where the handle stands; a short read is a failure.
BOOL ReadWholeSector(const CPlatformHandle& device, BYTE* buffer)
{
    DWORD read = 0;
    if (!Platform().ReadFile(device.Get(), buffer, kSector0Bytes, &read, NULL))
        return FALSE;
    if (read != kSector0Bytes)
    {
        SetLastError(ERROR_HANDLE_EOF);
        return FALSE;
    }
    return TRUE;
}
}

BOOL ReadDiskFirstSector(int diskNumber, BYTE* buffer)
{
    CPlatformHandle disk(
        OpenDevice(PhysicalDrivePath(diskNumber), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE));
    if (!disk.IsValid())
        return FALSE;
    return ReadWholeSector(disk, buffer);
}

BOOL IsFirstEntryLowest(const BYTE* buffer)
{
    int first = -1;
    for (int entry = 0; entry < kEntryCount && first < 0; ++entry)
        if (EntryUsed(buffer, entry))
            first = entry;
    return first == LowestEntry(buffer) ? TRUE : FALSE;
}

double FirstPartitionOffsetMiB(const BYTE* buffer)
{
    DWORD lowest = kUnusedLba;
    for (int entry = 0; entry < kEntryCount; ++entry)
        if (EntryUsed(buffer, entry) && EntryLba(buffer, entry) < lowest)
            lowest = EntryLba(buffer, entry);
    return (double)lowest * 512.0 * (1.0 / 1024) * (1.0 / 1024);
}

double LastUsedPartitionEntry(const BYTE* buffer, int& index)
{
    for (int entry = 0; entry < kEntryCount; ++entry)
        if (EntryUsed(buffer, entry))
            index = entry;
    if (index < 1 || index >= kEntryCount)
        return 0.0;
    const ULONGLONG bytes = (ULONGLONG)EntrySectors(buffer, index) * 512;
    return (double)(bytes / 1048576);
}

BOOL ReadSector0Locked(int diskNumber, BYTE* buffer)
{
    const CString path = PhysicalDrivePath(diskNumber);
    CPlatformHandle disk(OpenDevice(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE));
    if (!disk.IsValid())
    {
        const DWORD error = GetLastError();
        LogFailure(LW(L"CreateFileW"), path, error);
        return FALSE;
    }
    if (!Control(disk, FSCTL_LOCK_VOLUME))
        return FALSE;
    BOOL result = FALSE;
    if (SectorSize(disk) == kSector0Bytes)
        result = ReadWholeSector(disk, buffer);
    Control(disk, FSCTL_UNLOCK_VOLUME);
    return result;
}

BOOL WriteSector0Locked(int diskNumber, const BYTE* buffer, int chosenDiskNumber)
{
    if (!IsReadable(buffer, kSector0Bytes))
        return FALSE;
    const CString path = PhysicalDrivePath(diskNumber);
    CPlatformHandle disk(OpenDevice(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE));
    if (!disk.IsValid())
    {
        const DWORD error = GetLastError();
        LogFailure(LW(L"CreateFileW"), path, error);
        return FALSE;
    }
    if (!Control(disk, FSCTL_LOCK_VOLUME))
    {
        const DWORD error = GetLastError();
        LogFailure(LW(L"FSCTL_LOCK_VOLUME"), path, error);
        return FALSE;
    }
    // Asked while the disk is locked, right before the write: a disk that is
    // not the chosen one, or holds the system or the program, is left as it
    // was, attributes included.
    if (!IsDiskSafeToChange(diskNumber, chosenDiskNumber))
    {
        theApp.m_log.Log(1, LW(L"Sector 0 of %s not written: refused by the disk guard"), path.GetString());
        Control(disk, FSCTL_UNLOCK_VOLUME);
        return FALSE;
    }
    BOOL result = FALSE;
    const DWORD sectorSize = SectorSize(disk);
    if (sectorSize == 0)
    {
        const DWORD error = GetLastError();
        LogFailure(LW(L"IOCTL_DISK_GET_DRIVE_GEOMETRY"), path, error);
    }
    else if (sectorSize != kSector0Bytes)
    {
        theApp.m_log.Log(1, LW(L"Sector 0 of %s not written: %lu-byte sectors expected, the disk has %lu-byte ones"),
                         path.GetString(), kSector0Bytes, sectorSize);
    }
    else
    {
        DWORD written = 0;
        const BOOL ok = Platform().WriteFile(disk.Get(), buffer, kSector0Bytes, &written, NULL);
        if (ok && written == kSector0Bytes)
        {
            result = TRUE;
        }
        else
        {
            const DWORD error = ok ? (DWORD)ERROR_WRITE_FAULT : GetLastError();
            theApp.m_log.Log(1, LW(L"WriteFile(%s, %lu-byte sectors) failed: error %lu: %s"), path.GetString(),
                             sectorSize, error, SystemErrorText(error).GetString());
        }
    }
    Control(disk, FSCTL_UNLOCK_VOLUME);
    disk.Close();
    ClearDiskOfflineReadOnly(diskNumber);
    return result;
}

BOOL ClearDiskOfflineReadOnly(int diskNumber)
{
    const CString path = PhysicalDrivePath(diskNumber);
    CPlatformHandle disk(OpenDevice(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE));
    if (!disk.IsValid())
    {
        const DWORD error = GetLastError();
        LogFailure(LW(L"CreateFileW"), path, error);
        return FALSE;
    }
    SET_DISK_ATTRIBUTES request;
    memset(&request, 0, sizeof(request));
    request.Version = sizeof(request);
    request.Persist = FALSE;
    request.Attributes = 0;
    request.AttributesMask = DISK_ATTRIBUTE_OFFLINE | DISK_ATTRIBUTE_READ_ONLY;
    if (!Control(disk, IOCTL_DISK_SET_DISK_ATTRIBUTES, &request, sizeof(request)))
    {
        const DWORD error = GetLastError();
        LogFailure(LW(L"IOCTL_DISK_SET_DISK_ATTRIBUTES"), path, error);
    }
    return TRUE;
}
