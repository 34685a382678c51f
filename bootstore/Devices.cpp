#include "bootstore/Devices.h"

#include "bootstore/Store.h"
#include "simmachine/Text.h"

#include <wchar.h>

namespace bootstore
{
namespace
{
const wchar_t kPartitionPrefix[] = L"partition=";
const wchar_t kRamdiskPrefix[] = L"ramdisk=[";

bool StartsWith(const std::wstring& text, const wchar_t* prefix)
{
    return simmachine::StartsWithNoCase(text, prefix);
}

// A drive text "D:" to the identity of its volume's partition.
bool IdentityOfDrive(const simmachine::Machine& machine, const std::wstring& drive, std::wstring& identity,
                     std::wstring& error)
{
    wchar_t letter = drive.size() == 2 ? simmachine::ParseLetter(drive) : 0;
    const simmachine::Volume* volume = letter != 0 ? machine.FindVolumeByLetter(letter) : NULL;
    if (volume == NULL)
    {
        error = L"the device \"" + drive + L"\" is not a volume of this machine";
        return false;
    }
    identity = PartitionIdentity(machine, volume->disk, volume->partition);
    if (identity.empty())
    {
        error = L"the volume " + drive + L" lies on no partition of the layout";
        return false;
    }
    return true;
}

std::wstring LetterOfIdentity(const simmachine::Machine& machine, const std::wstring& identity)
{
    const simmachine::Volume* volume = VolumeOfIdentity(machine, identity);
    if (volume == NULL)
        return identity;
    wchar_t letter = volume->letter != 0 ? volume->letter : volume->tempLetter;
    return letter != 0 ? std::wstring(1, letter) + L":" : identity;
}
} // namespace

std::wstring PartitionIdentity(const simmachine::Machine& machine, int disk, DWORD partition)
{
    const simmachine::Disk* d = machine.FindDisk(disk);
    const simmachine::Partition* p = d != NULL ? d->FindPartition(partition) : NULL;
    if (p == NULL || partition == 0)
        return std::wstring();
    if (d->style == PARTITION_STYLE_MBR)
    {
        static const wchar_t kHex[] = L"0123456789ABCDEF";
        std::wstring signature;
        for (int shift = 28; shift >= 0; shift -= 4)
            signature += kHex[(d->signature >> shift) & 0xF];
        return L"mbr:" + signature + L":" + std::to_wstring(p->offset);
    }
    if (d->style == PARTITION_STYLE_GPT)
        return L"gpt:" + simmachine::GuidText(d->diskId) + L":" + simmachine::GuidText(p->gptId);
    return std::wstring();
}

const simmachine::Volume* VolumeOfIdentity(const simmachine::Machine& machine, const std::wstring& identity)
{
    for (const simmachine::Disk& d : machine.disks)
        for (const simmachine::Partition& p : d.partitions)
            if (p.number != 0 && PartitionIdentity(machine, d.number, p.number) == identity)
                return machine.FindVolume(d.number, p.number);
    return NULL;
}

bool DeviceFromCommandLine(const simmachine::Machine& machine, const std::wstring& text, std::wstring& stored,
                           std::wstring& error)
{
    std::wstring identity;
    if (StartsWith(text, kPartitionPrefix))
    {
        if (!IdentityOfDrive(machine, text.substr(wcslen(kPartitionPrefix)), identity, error))
            return false;
        stored = kPartitionPrefix + identity;
        return true;
    }
    if (StartsWith(text, kRamdiskPrefix))
    {
        // ramdisk=[D:]\folder\image.wim,{GUID}
        size_t close = text.find(L']');
        size_t comma = text.rfind(L',');
        if (close == std::wstring::npos || comma == std::wstring::npos || comma < close + 2 || text[close + 1] != L'\\')
        {
            error = L"the ramdisk device \"" + text + L"\" is not of the form ramdisk=[D:]\\path,{GUID}";
            return false;
        }
        std::wstring drive = text.substr(wcslen(kRamdiskPrefix), close - wcslen(kRamdiskPrefix));
        std::wstring path = text.substr(close + 1, comma - close - 1);
        std::wstring options = NormaliseId(text.substr(comma + 1));
        if (options.empty() || options == kBootManagerId)
        {
            error = L"the ramdisk options identifier of \"" + text + L"\" is not a GUID";
            return false;
        }
        if (!IdentityOfDrive(machine, drive, identity, error))
            return false;
        stored = kRamdiskPrefix + identity + L"]" + path + L"," + options;
        return true;
    }
    error = L"\"" + text + L"\" is not a device this tool knows (partition=D: or ramdisk=[D:]\\path,{GUID})";
    return false;
}

bool ParseStoredDevice(const std::wstring& stored, DeviceValue& device)
{
    device = DeviceValue();
    if (StartsWith(stored, kPartitionPrefix))
    {
        device.kind = DeviceValue::Partition;
        device.partition = stored.substr(wcslen(kPartitionPrefix));
        return !device.partition.empty();
    }
    if (!StartsWith(stored, kRamdiskPrefix))
        return false;
    size_t close = stored.find(L']');
    size_t comma = stored.rfind(L',');
    if (close == std::wstring::npos || comma == std::wstring::npos || comma < close + 2)
        return false;
    device.kind = DeviceValue::Ramdisk;
    device.partition = stored.substr(wcslen(kRamdiskPrefix), close - wcslen(kRamdiskPrefix));
    device.path = stored.substr(close + 1, comma - close - 1);
    device.options = stored.substr(comma + 1);
    return true;
}

std::wstring DisplayDevice(const simmachine::Machine& machine, const std::wstring& stored)
{
    DeviceValue device;
    if (!ParseStoredDevice(stored, device))
        return stored;
    std::wstring where = LetterOfIdentity(machine, device.partition);
    if (device.kind == DeviceValue::Partition)
        return kPartitionPrefix + where;
    return kRamdiskPrefix + where + L"]" + device.path + L"," + device.options;
}
} // namespace bootstore
