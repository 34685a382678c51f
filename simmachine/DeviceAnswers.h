#pragma once

// The records the storage requests return for a disk of the model, filled as
// Windows fills them, so the program's own parsing runs unchanged on both.

#include "simmachine/Model.h"

#include <vector>

namespace simmachine
{
// IOCTL_STORAGE_QUERY_PROPERTY (device property): STORAGE_DEVICE_DESCRIPTOR
// with its vendor, product, revision and serial texts after the record.
std::vector<BYTE> StorageDeviceDescriptor(const Disk& disk);
// IOCTL_STORAGE_GET_MEDIA_TYPES_EX: one disk media description.
GET_MEDIA_TYPES MediaTypes(const Disk& disk);
// IOCTL_DISK_GET_DRIVE_GEOMETRY: 255 heads, 63 sectors a track, whole cylinders.
DISK_GEOMETRY Geometry(const Disk& disk);
// IOCTL_DISK_GET_DRIVE_GEOMETRY_EX: DISK_GEOMETRY_EX with its partition and detection records.
std::vector<BYTE> GeometryEx(const Disk& disk);
// One entry of the layout, also IOCTL_DISK_GET_PARTITION_INFO_EX.
PARTITION_INFORMATION_EX PartitionEntry(const Disk& disk, const Partition& partition);
// IOCTL_DISK_GET_DRIVE_LAYOUT_EX: DRIVE_LAYOUT_INFORMATION_EX with all entries.
std::vector<BYTE> DriveLayout(const Disk& disk);
}
