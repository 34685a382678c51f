#include "simmachine/DeviceAnswers.h"

#include "simmachine/DiskImage.h"

#include <stddef.h>
#include <string.h>

namespace simmachine
{
std::vector<BYTE> StorageDeviceDescriptor(const Disk& disk)
{
    std::vector<BYTE> data(sizeof(STORAGE_DEVICE_DESCRIPTOR), 0);
    STORAGE_DEVICE_DESCRIPTOR d{};
    d.Version = sizeof(STORAGE_DEVICE_DESCRIPTOR);
    d.DeviceType = 0; // a direct-access device
    d.RemovableMedia = disk.removable ? TRUE : FALSE;
    d.BusType = disk.busType;
    // Each text with its terminating zero; a text the model leaves out has offset 0.
    auto add = [&](const std::optional<std::string>& text, DWORD& offset) {
        if (!text)
            return;
        offset = (DWORD)data.size();
        data.insert(data.end(), text->begin(), text->end());
        data.push_back(0);
    };
    add(disk.vendor, d.VendorIdOffset);
    add(disk.product, d.ProductIdOffset);
    add(disk.revision, d.ProductRevisionOffset);
    add(disk.serial, d.SerialNumberOffset);
    d.Size = (DWORD)data.size();
    memcpy(data.data(), &d, sizeof(d));
    return data;
}

DISK_GEOMETRY Geometry(const Disk& disk)
{
    DISK_GEOMETRY g{};
    g.TracksPerCylinder = 255;
    g.SectorsPerTrack = 63;
    g.BytesPerSector = disk.sectorSize;
    g.MediaType = disk.removable ? RemovableMedia : FixedMedia;
    g.Cylinders.QuadPart = (LONGLONG)(disk.size / (255ULL * 63 * disk.sectorSize));
    return g;
}

GET_MEDIA_TYPES MediaTypes(const Disk& disk)
{
    DISK_GEOMETRY g = Geometry(disk);
    GET_MEDIA_TYPES types{};
    types.DeviceType = FILE_DEVICE_DISK;
    types.MediaInfoCount = 1;
    auto& info = types.MediaInfo[0].DeviceSpecific.DiskInfo;
    info.Cylinders = g.Cylinders;
    info.MediaType = (STORAGE_MEDIA_TYPE)g.MediaType;
    info.TracksPerCylinder = g.TracksPerCylinder;
    info.SectorsPerTrack = g.SectorsPerTrack;
    info.BytesPerSector = g.BytesPerSector;
    info.NumberMediaSides = 1;
    info.MediaCharacteristics = MEDIA_CURRENTLY_MOUNTED | (disk.readOnly ? MEDIA_READ_ONLY : MEDIA_READ_WRITE);
    return types;
}

std::vector<BYTE> GeometryEx(const Disk& disk)
{
    DISK_GEOMETRY_EX head{};
    head.Geometry = Geometry(disk);
    head.DiskSize.QuadPart = (LONGLONG)disk.size;
    DISK_PARTITION_INFO partitions{};
    partitions.SizeOfPartitionInfo = sizeof(partitions);
    partitions.PartitionStyle = disk.style;
    if (disk.style == PARTITION_STYLE_MBR)
        partitions.Mbr.Signature = disk.signature;
    else if (disk.style == PARTITION_STYLE_GPT)
        partitions.Gpt.DiskId = disk.diskId;
    DISK_DETECTION_INFO detection{};
    detection.SizeOfDetectInfo = sizeof(detection);
    detection.DetectionType = DetectNone;
    size_t start = offsetof(DISK_GEOMETRY_EX, Data);
    std::vector<BYTE> data(start + sizeof(partitions) + sizeof(detection), 0);
    memcpy(data.data(), &head, start);
    memcpy(data.data() + start, &partitions, sizeof(partitions));
    memcpy(data.data() + start + sizeof(partitions), &detection, sizeof(detection));
    return data;
}

PARTITION_INFORMATION_EX PartitionEntry(const Disk& disk, const Partition& p)
{
    PARTITION_INFORMATION_EX e{};
    e.PartitionStyle = disk.style;
    e.StartingOffset.QuadPart = (LONGLONG)p.offset;
    e.PartitionLength.QuadPart = (LONGLONG)p.length;
    e.PartitionNumber = p.number;
    e.RewritePartition = FALSE;
    if (disk.style == PARTITION_STYLE_MBR)
    {
        e.Mbr.PartitionType = p.mbrType;
        e.Mbr.BootIndicator = p.boot ? TRUE : FALSE;
        e.Mbr.RecognizedPartition = p.recognized ? TRUE : FALSE;
        e.Mbr.HiddenSectors = p.hiddenSectors;
    }
    else
    {
        e.Gpt.PartitionType = p.gptType;
        e.Gpt.PartitionId = p.gptId;
        e.Gpt.Attributes = p.gptAttributes;
        memcpy(e.Gpt.Name, p.gptName.c_str(), p.gptName.size() * sizeof(wchar_t));
    }
    return e;
}

std::vector<BYTE> DriveLayout(const Disk& disk)
{
    size_t header = offsetof(DRIVE_LAYOUT_INFORMATION_EX, PartitionEntry);
    std::vector<BYTE> data(header + disk.partitions.size() * sizeof(PARTITION_INFORMATION_EX), 0);
    DRIVE_LAYOUT_INFORMATION_EX* layout = reinterpret_cast<DRIVE_LAYOUT_INFORMATION_EX*>(data.data());
    layout->PartitionStyle = disk.style;
    layout->PartitionCount = (DWORD)disk.partitions.size();
    if (disk.style == PARTITION_STYLE_MBR)
        layout->Mbr.Signature = disk.signature;
    else if (disk.style == PARTITION_STYLE_GPT)
    {
        ULONGLONG start = 0, length = 0;
        GptUsableArea(disk, start, length);
        layout->Gpt.DiskId = disk.diskId;
        layout->Gpt.StartingUsableOffset.QuadPart = (LONGLONG)start;
        layout->Gpt.UsableLength.QuadPart = (LONGLONG)length;
        layout->Gpt.MaxPartitionCount = 128;
    }
    for (size_t i = 0; i < disk.partitions.size(); ++i)
    {
        PARTITION_INFORMATION_EX e = PartitionEntry(disk, disk.partitions[i]);
        memcpy(data.data() + header + i * sizeof(e), &e, sizeof(e));
    }
    return data;
}
}
