#include "simmachine/SimPlatformImpl.h"

#include "simmachine/DeviceAnswers.h"
#include "simmachine/Text.h"

#include <stddef.h>
#include <string.h>

#include <algorithm>

namespace simmachine
{
HANDLE SimPlatform::CreateFileW(LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                                DWORD disposition, DWORD flags, HANDLE templateFile)
{
    DeviceName device = name != NULL ? ParseDeviceName(name) : DeviceName();
    if (device.kind == DeviceName::None)
        return IPlatform::CreateFileW(name, access, share, security, disposition, flags, templateFile);
    Machine m;
    if (!Load(m))
        return INVALID_HANDLE_VALUE;
    DeviceHandle h;
    const Disk* disk = NULL;
    const Volume* volume = NULL;
    switch (device.kind)
    {
    case DeviceName::DiskNumber:
        disk = m.FindDisk(device.disk);
        break;
    case DeviceName::DiskPath:
        disk = m.FindDiskByPath(device.path);
        break;
    case DeviceName::Letter:
        volume = m.FindVolumeByLetter(device.letter);
        if (volume == NULL)
        {
            std::lock_guard<std::mutex> guard(m_mutex);
            auto dangling = m_danglingLetters.find(device.letter);
            if (dangling != m_danglingLetters.end())
            {
                disk = m.FindDisk(dangling->second.first);
                h.partition = dangling->second.second;
            }
        }
        break;
    case DeviceName::VolumeGuid:
        volume = m.FindVolumeByGuid(device.guid);
        break;
    case DeviceName::Partition:
        disk = m.FindDisk(device.disk);
        if (disk != NULL && disk->FindPartition(device.partition) == NULL)
            disk = NULL;
        h.partition = device.partition;
        break;
    default:
        break;
    }
    if (volume != NULL)
    {
        disk = m.FindDisk(volume->disk);
        h.partition = volume->partition;
    }
    if (disk == NULL || !disk->enabled)
    {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    if ((h.partition == 0 && disk->Fails("open")) || (volume != NULL && volume->Fails("open")))
    {
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    h.isDisk = h.partition == 0;
    h.disk = disk->number;
    h.interfacePath = disk->interfacePath;
    h.canRead = (access & (GENERIC_READ | GENERIC_ALL | FILE_READ_DATA)) != 0;
    h.canWrite = (access & (GENERIC_WRITE | GENERIC_ALL | FILE_WRITE_DATA)) != 0;
    std::lock_guard<std::mutex> guard(m_mutex);
    HANDLE value = (HANDLE)m_fake.Next(UsedValues());
    if (value == NULL)
    {
        SetLastError(ERROR_TOO_MANY_OPEN_FILES);
        return INVALID_HANDLE_VALUE;
    }
    m_handles[value] = h;
    SetLastError(ERROR_SUCCESS);
    return value;
}

BOOL SimPlatform::CloseHandle(HANDLE handle)
{
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        if (m_handles.erase(handle) != 0)
            return TRUE;
    }
    return IPlatform::CloseHandle(handle);
}

BOOL SimPlatform::DeviceIoControl(HANDLE device, DWORD code, LPVOID in, DWORD inSize, LPVOID out, DWORD outSize,
                                  LPDWORD returned, LPOVERLAPPED overlapped)
{
    DeviceHandle h;
    if (!FindHandle(device, h))
        return IPlatform::DeviceIoControl(device, code, in, inSize, out, outSize, returned, overlapped);
    if (returned != NULL)
        *returned = 0;
    Machine m;
    const Disk* disk = NULL;
    const Partition* partition = NULL;
    const Volume* volume = NULL;
    if (!Resolve(h, m, disk, partition, volume))
        return FALSE;
    if ((((code >> 14) & 3) & FILE_WRITE_ACCESS) != 0 && !h.canWrite)
        return FailWith(ERROR_ACCESS_DENIED);
    Reply reply{out, outSize, returned};
    switch (code)
    {
    case IOCTL_STORAGE_QUERY_PROPERTY:
        return QueryProperty(*disk, in, inSize, reply);
    case IOCTL_STORAGE_GET_DEVICE_NUMBER: {
        if ((h.isDisk && disk->Fails("device_number")) || (volume != NULL && volume->Fails("device_number")))
            return FailWith(ERROR_INVALID_FUNCTION);
        STORAGE_DEVICE_NUMBER number{};
        number.DeviceType = FILE_DEVICE_DISK;
        number.DeviceNumber = (DWORD)disk->number;
        number.PartitionNumber = h.partition;
        return reply.Fixed(&number, sizeof(number));
    }
    case IOCTL_STORAGE_GET_MEDIA_TYPES_EX: {
        if (!h.isDisk || disk->Fails("media_types"))
            return FailWith(ERROR_INVALID_FUNCTION);
        GET_MEDIA_TYPES types = MediaTypes(*disk);
        return reply.Fixed(&types, sizeof(types));
    }
    case IOCTL_DISK_GET_DRIVE_GEOMETRY: {
        if (disk->Fails("geometry"))
            return FailWith(ERROR_INVALID_FUNCTION);
        DISK_GEOMETRY g = Geometry(*disk);
        return reply.Fixed(&g, sizeof(g));
    }
    case IOCTL_DISK_GET_DRIVE_GEOMETRY_EX:
        if (!h.isDisk || disk->Fails("geometry"))
            return FailWith(ERROR_INVALID_FUNCTION);
        return reply.Partial(GeometryEx(*disk), offsetof(DISK_GEOMETRY_EX, Data));
    case IOCTL_DISK_GET_DRIVE_LAYOUT_EX: {
        if (!h.isDisk || disk->Fails("layout"))
            return FailWith(ERROR_INVALID_FUNCTION);
        std::vector<BYTE> layout = DriveLayout(*disk);
        return reply.Fixed(layout.data(), (DWORD)layout.size());
    }
    case IOCTL_DISK_GET_PARTITION_INFO_EX: {
        if (h.isDisk)
            return FailWith(ERROR_INVALID_FUNCTION);
        PARTITION_INFORMATION_EX info = PartitionEntry(*disk, *partition);
        return reply.Fixed(&info, sizeof(info));
    }
    case IOCTL_DISK_GET_LENGTH_INFO: {
        GET_LENGTH_INFORMATION length{};
        length.Length.QuadPart = (LONGLONG)(h.isDisk ? disk->size : partition->length);
        return reply.Fixed(&length, sizeof(length));
    }
    case IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS: {
        if (h.isDisk)
            return FailWith(ERROR_INVALID_FUNCTION);
        VOLUME_DISK_EXTENTS extents{};
        extents.NumberOfDiskExtents = 1;
        extents.Extents[0].DiskNumber = (DWORD)disk->number;
        extents.Extents[0].StartingOffset.QuadPart = (LONGLONG)partition->offset;
        extents.Extents[0].ExtentLength.QuadPart = (LONGLONG)partition->length;
        return reply.Fixed(&extents, sizeof(extents));
    }
    case FSCTL_LOCK_VOLUME:
        if ((h.isDisk && disk->Fails("lock")) || (volume != NULL && (volume->Fails("lock") || volume->inUse)))
            return FailWith(ERROR_ACCESS_DENIED);
        return Lock(device, h) ? TRUE : FailWith(ERROR_ACCESS_DENIED);
    case FSCTL_UNLOCK_VOLUME:
        return Unlock(device) ? TRUE : FailWith(ERROR_NOT_LOCKED);
    case FSCTL_DISMOUNT_VOLUME: {
        Json::Value details;
        details["disk"] = disk->number;
        if (!h.isDisk)
            details["partition"] = (Json::UInt)h.partition;
        Log("FSCTL_DISMOUNT_VOLUME", details);
        // A dismount closes the files that kept the volume in use.
        std::wstring error;
        m_model.Edit(
            [&](Json::Value& root, std::wstring&) {
                for (Json::Value& v : root["volumes"])
                    if (v["disk"].asInt() == disk->number && (h.isDisk || v["partition"].asUInt() == h.partition))
                        v.removeMember("in_use");
                return true;
            },
            error);
        return TRUE;
    }
    case IOCTL_DISK_GET_DISK_ATTRIBUTES: {
        GET_DISK_ATTRIBUTES attributes{};
        attributes.Version = sizeof(attributes);
        attributes.Attributes =
            (disk->offline ? DISK_ATTRIBUTE_OFFLINE : 0) | (disk->readOnly ? DISK_ATTRIBUTE_READ_ONLY : 0);
        return reply.Fixed(&attributes, sizeof(attributes));
    }
    case IOCTL_DISK_SET_DISK_ATTRIBUTES:
        return SetAttributes(*disk, in, inSize);
    case IOCTL_DISK_UPDATE_PROPERTIES:
        return TRUE;
    default:
        return FailWith(ERROR_INVALID_FUNCTION);
    }
}

BOOL SimPlatform::ReadFile(HANDLE file, LPVOID buffer, DWORD size, LPDWORD read, LPOVERLAPPED overlapped)
{
    DeviceHandle h;
    if (!FindHandle(file, h))
        return IPlatform::ReadFile(file, buffer, size, read, overlapped);
    if (read != NULL)
        *read = 0;
    Machine m;
    const Disk* disk = NULL;
    ULONGLONG offset = 0;
    if (!PrepareTransfer(h, overlapped, size, h.canRead, m, disk, offset))
        return FALSE;
    std::vector<BYTE> bytes(size, 0);
    HANDLE image = ::CreateFileW(disk->imagePath.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL,
                                 OPEN_EXISTING, 0, NULL);
    if (image == INVALID_HANDLE_VALUE)
        return FailWith(ERROR_NOT_READY);
    LARGE_INTEGER at;
    at.QuadPart = (LONGLONG)offset;
    DWORD got = 0;
    // Past the end of the image the disk reads as zeros.
    BOOL ok = ::SetFilePointerEx(image, at, NULL, FILE_BEGIN) &&
              (size == 0 || ::ReadFile(image, bytes.data(), size, &got, NULL));
    ::CloseHandle(image);
    if (!ok)
        return FailWith(ERROR_CRC);
    memcpy(buffer, bytes.data(), size);
    if (read != NULL)
        *read = size;
    Advance(file, offset + size);
    return TRUE;
}

BOOL SimPlatform::WriteFile(HANDLE file, LPCVOID buffer, DWORD size, LPDWORD written, LPOVERLAPPED overlapped)
{
    DeviceHandle h;
    if (!FindHandle(file, h))
        return IPlatform::WriteFile(file, buffer, size, written, overlapped);
    if (written != NULL)
        *written = 0;
    Machine m;
    const Disk* disk = NULL;
    ULONGLONG offset = 0;
    if (!PrepareTransfer(h, overlapped, size, h.canWrite, m, disk, offset))
        return FALSE;
    if (disk->readOnly)
        return FailWith(ERROR_WRITE_PROTECT);
    HANDLE image = ::CreateFileW(disk->imagePath.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL,
                                 OPEN_ALWAYS, 0, NULL);
    if (image == INVALID_HANDLE_VALUE)
        return FailWith(ERROR_NOT_READY);
    LARGE_INTEGER at;
    at.QuadPart = (LONGLONG)offset;
    DWORD put = 0;
    BOOL ok = ::SetFilePointerEx(image, at, NULL, FILE_BEGIN) &&
              (size == 0 || (::WriteFile(image, buffer, size, &put, NULL) && put == size));
    ::CloseHandle(image);
    if (!ok)
        return FailWith(ERROR_WRITE_FAULT);
    if (written != NULL)
        *written = size;
    Advance(file, offset + size);
    FollowSignature(*disk, offset, static_cast<const BYTE*>(buffer), size);
    return TRUE;
}

BOOL SimPlatform::SetFilePointerEx(HANDLE file, LARGE_INTEGER distance, PLARGE_INTEGER newPosition, DWORD method)
{
    DeviceHandle h;
    if (!FindHandle(file, h))
        return IPlatform::SetFilePointerEx(file, distance, newPosition, method);
    Machine m;
    const Disk* disk = NULL;
    const Partition* partition = NULL;
    const Volume* volume = NULL;
    if (!Resolve(h, m, disk, partition, volume))
        return FALSE;
    LONGLONG base = 0;
    if (method == FILE_CURRENT)
        base = (LONGLONG)h.position;
    else if (method == FILE_END)
        base = (LONGLONG)(h.isDisk ? disk->size : partition->length);
    else if (method != FILE_BEGIN)
        return FailWith(ERROR_INVALID_PARAMETER);
    LONGLONG target = base + distance.QuadPart;
    if (target < 0)
        return FailWith(ERROR_NEGATIVE_SEEK);
    Advance(file, (ULONGLONG)target);
    if (newPosition != NULL)
        newPosition->QuadPart = target;
    return TRUE;
}

DWORD SimPlatform::SetFilePointer(HANDLE file, LONG distance, PLONG distanceHigh, DWORD method)
{
    DeviceHandle h;
    if (!FindHandle(file, h))
        return IPlatform::SetFilePointer(file, distance, distanceHigh, method);
    LARGE_INTEGER move, now;
    move.QuadPart = distanceHigh != NULL ? (LONGLONG)(((ULONGLONG)(DWORD)*distanceHigh << 32) | (DWORD)distance)
                                         : (LONGLONG)distance;
    if (!SetFilePointerEx(file, move, &now, method))
        return INVALID_SET_FILE_POINTER;
    if (distanceHigh != NULL)
        *distanceHigh = (LONG)now.HighPart;
    SetLastError(ERROR_SUCCESS);
    return now.LowPart;
}

bool SimPlatform::Resolve(const DeviceHandle& h, Machine& m, const Disk*& disk, const Partition*& partition,
                          const Volume*& volume)
{
    if (!Load(m))
        return false;
    disk = m.FindDisk(h.disk);
    if (disk == NULL || !disk->enabled || !EqualsNoCase(disk->interfacePath, h.interfacePath))
        return FailWith(ERROR_DEVICE_NOT_CONNECTED) != FALSE;
    partition = h.isDisk ? NULL : disk->FindPartition(h.partition);
    if (!h.isDisk && partition == NULL)
        return FailWith(ERROR_DEVICE_NOT_CONNECTED) != FALSE;
    volume = h.isDisk ? NULL : m.FindVolume(h.disk, h.partition);
    return true;
}

bool SimPlatform::PrepareTransfer(const DeviceHandle& h, LPOVERLAPPED overlapped, DWORD size, bool allowed, Machine& m,
                                  const Disk*& disk, ULONGLONG& offset)
{
    const Partition* partition = NULL;
    const Volume* volume = NULL;
    if (!Resolve(h, m, disk, partition, volume))
        return false;
    if (!h.isDisk)
        return FailWith(ERROR_INVALID_FUNCTION) != FALSE;
    if (!allowed)
        return FailWith(ERROR_ACCESS_DENIED) != FALSE;
    offset = overlapped != NULL ? ((ULONGLONG)overlapped->OffsetHigh << 32) | overlapped->Offset : h.position;
    if (offset % disk->sectorSize != 0 || size % disk->sectorSize != 0)
        return FailWith(ERROR_INVALID_PARAMETER) != FALSE;
    if (offset > disk->size || size > disk->size - offset)
        return FailWith(ERROR_SECTOR_NOT_FOUND) != FALSE;
    return true;
}

void SimPlatform::FollowSignature(const Disk& disk, ULONGLONG offset, const BYTE* bytes, DWORD size)
{
    if (disk.style != PARTITION_STYLE_MBR || offset > 440 || offset + size < 444)
        return;
    DWORD signature = 0;
    memcpy(&signature, bytes + (440 - offset), 4);
    if (signature == disk.signature)
        return;
    wchar_t text[16];
    _snwprintf(text, 16, L"0x%08lX", (unsigned long)signature);
    text[15] = 0;
    std::wstring error;
    int number = disk.number;
    if (!m_model.Edit(
            [&](Json::Value& root, std::wstring&) {
                Json::Value* d = FindDiskJson(root, number);
                if (d != NULL)
                    (*d)["signature"] = WideToUtf8(text);
                return d != NULL;
            },
            error))
        Report(L"recording the disk signature", error);
}

bool SimPlatform::Lock(HANDLE handle, const DeviceHandle& h)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    for (const auto& other : m_handles)
        if (other.first != handle && other.second.locked && other.second.disk == h.disk &&
            (other.second.isDisk || h.isDisk || other.second.partition == h.partition))
            return false;
    m_handles[handle].locked = true;
    return true;
}

bool SimPlatform::Unlock(HANDLE handle)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    auto found = m_handles.find(handle);
    if (found == m_handles.end() || !found->second.locked)
        return false;
    found->second.locked = false;
    return true;
}

BOOL SimPlatform::QueryProperty(const Disk& disk, LPVOID in, DWORD inSize, const Reply& reply)
{
    if (in == NULL || inSize < offsetof(STORAGE_PROPERTY_QUERY, AdditionalParameters))
        return FailWith(ERROR_INVALID_PARAMETER);
    const STORAGE_PROPERTY_QUERY* query = static_cast<const STORAGE_PROPERTY_QUERY*>(in);
    if (query->PropertyId != StorageDeviceProperty || disk.Fails("property"))
        return FailWith(ERROR_INVALID_FUNCTION);
    if (query->QueryType == PropertyExistsQuery)
        return TRUE;
    if (query->QueryType != PropertyStandardQuery)
        return FailWith(ERROR_INVALID_PARAMETER);
    return reply.Partial(StorageDeviceDescriptor(disk), sizeof(STORAGE_DESCRIPTOR_HEADER));
}

BOOL SimPlatform::SetAttributes(const Disk& disk, LPVOID in, DWORD inSize)
{
    if (in == NULL || inSize < sizeof(SET_DISK_ATTRIBUTES))
        return FailWith(ERROR_INVALID_PARAMETER);
    const SET_DISK_ATTRIBUTES* request = static_cast<const SET_DISK_ATTRIBUTES*>(in);
    if (request->Version != sizeof(SET_DISK_ATTRIBUTES) ||
        (request->AttributesMask & ~(DISK_ATTRIBUTE_OFFLINE | DISK_ATTRIBUTE_READ_ONLY)) != 0)
        return FailWith(ERROR_INVALID_PARAMETER);
    bool offline = disk.offline, readOnly = disk.readOnly;
    if (request->AttributesMask & DISK_ATTRIBUTE_OFFLINE)
        offline = (request->Attributes & DISK_ATTRIBUTE_OFFLINE) != 0;
    if (request->AttributesMask & DISK_ATTRIBUTE_READ_ONLY)
        readOnly = (request->Attributes & DISK_ATTRIBUTE_READ_ONLY) != 0;
    int number = disk.number;
    std::wstring error;
    bool ok = m_model.Edit(
        [&](Json::Value& root, std::wstring&) {
            Json::Value* d = FindDiskJson(root, number);
            if (d == NULL)
                return false;
            (*d)["offline"] = offline;
            (*d)["read_only"] = readOnly;
            return true;
        },
        error);
    if (!ok)
    {
        Report(L"IOCTL_DISK_SET_DISK_ATTRIBUTES", error);
        return FailWith(ERROR_NOT_READY);
    }
    Json::Value details;
    details["disk"] = number;
    details["offline"] = offline;
    details["read_only"] = readOnly;
    Log("IOCTL_DISK_SET_DISK_ATTRIBUTES", details);
    return TRUE;
}
}
