#pragma once

// Devices in boot-store elements. On the command line a partition is named by
// its drive letter ("partition=D:", "ramdisk=[D:]\folder\image.wim,{GUID}"),
// as the system's own store tool takes it; in the store it is kept by the
// partition's identity in the simulated machine's model, so the entry still
// names the same partition after a restart, when temporary letters are gone.

#include "simmachine/Model.h"

#include <string>

namespace bootstore
{
// "mbr:SIGNATURE:OFFSET" or "gpt:{DISK}:{PARTITION}"; empty when the model
// has no such partition.
std::wstring PartitionIdentity(const simmachine::Machine& machine, int disk, DWORD partition);
// The volume on the partition an identity names; null when there is none.
const simmachine::Volume* VolumeOfIdentity(const simmachine::Machine& machine, const std::wstring& identity);

struct DeviceValue
{
    enum Kind
    {
        Partition,
        Ramdisk,
    } kind = Partition;
    std::wstring partition; // identity
    std::wstring path;      // Ramdisk: the image file on that partition, "\folder\image.wim"
    std::wstring options;   // Ramdisk: the options object's identifier
};

// The stored form of a device given on the command line; false with error
// when the text is not a device or its letter names no volume of the model.
bool DeviceFromCommandLine(const simmachine::Machine& machine, const std::wstring& text, std::wstring& stored,
                           std::wstring& error);
bool ParseStoredDevice(const std::wstring& stored, DeviceValue& device);
// The stored form shown with the volume's present letter where it has one.
std::wstring DisplayDevice(const simmachine::Machine& machine, const std::wstring& stored);
} // namespace bootstore
