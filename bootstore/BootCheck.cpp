#include "bootstore/BootCheck.h"

#include "bootstore/Devices.h"
#include "bootstore/Store.h"
#include "simmachine/Text.h"

namespace bootstore
{
namespace
{
// C12A7328-F81F-11D2-BA4B-00A0C93EC93B
const GUID kEspType = {0xC12A7328, 0xF81F, 0x11D2, {0xBA, 0x4B, 0x00, 0xA0, 0xC9, 0x3E, 0xC9, 0x3B}};

std::wstring Under(const std::wstring& root, const std::wstring& relative)
{
    std::wstring path = root;
    while (!path.empty() && path.back() == L'\\')
        path.pop_back();
    return path + (relative.empty() || relative[0] != L'\\' ? L"\\" : L"") + relative;
}

bool IsFile(const std::wstring& path)
{
    DWORD a = GetFileAttributesW(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

bool IsFolder(const std::wstring& path)
{
    DWORD a = GetFileAttributesW(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

bool EndsWithNoCase(const std::wstring& text, const std::wstring& suffix)
{
    return text.size() >= suffix.size() &&
           simmachine::EqualsNoCase(text.substr(text.size() - suffix.size()), suffix);
}

std::wstring Value(const Object& o, const wchar_t* name)
{
    const std::wstring* v = o.Find(name);
    return v != NULL ? *v : std::wstring();
}

BootVerdict Refuse(BootVerdict verdict, const std::wstring& reason)
{
    verdict.kind = BootVerdict::Nothing;
    verdict.reason = reason;
    return verdict;
}

const simmachine::Volume* VolumeOfPartition(const simmachine::Machine& machine, const simmachine::Disk& disk,
                                            bool wanted(const simmachine::Disk&, const simmachine::Partition&))
{
    for (const simmachine::Partition& p : disk.partitions)
        if (p.number != 0 && wanted(disk, p))
            return machine.FindVolume(disk.number, p.number);
    return NULL;
}
} // namespace

std::wstring FirmwareStorePath(const simmachine::Machine& machine, int bootDisk)
{
    const simmachine::Disk* disk = machine.FindDisk(bootDisk);
    if (disk == NULL || !machine.DiskEnabled(bootDisk))
        return std::wstring();
    const simmachine::Volume* volume;
    if (machine.uefi)
        volume = VolumeOfPartition(machine, *disk, [](const simmachine::Disk& d, const simmachine::Partition& p) {
            return d.style == PARTITION_STYLE_GPT ? IsEqualGUID(p.gptType, kEspType) != FALSE : p.mbrType == 0xEF;
        });
    else
        volume = VolumeOfPartition(machine, *disk, [](const simmachine::Disk& d, const simmachine::Partition& p) {
            return d.style == PARTITION_STYLE_MBR && p.boot;
        });
    if (volume == NULL)
        return std::wstring();
    return Under(volume->Root(), machine.uefi ? L"EFI\\Microsoft\\Boot\\BCD" : L"Boot\\BCD");
}

BootVerdict WhatMachineBoots(const simmachine::Machine& machine, int bootDisk)
{
    std::wstring store = FirmwareStorePath(machine, bootDisk);
    if (store.empty())
    {
        BootVerdict verdict;
        return Refuse(verdict, L"disk " + std::to_wstring(bootDisk) + L" has no boot partition with a volume");
    }
    return WhatStoreBoots(machine, store);
}

BootVerdict WhatStoreBoots(const simmachine::Machine& machine, const std::wstring& storePath)
{
    BootVerdict verdict;
    verdict.storePath = storePath;
    Store store;
    std::wstring error;
    if (store.Load(storePath, error) != LoadResult::Ok)
        return Refuse(verdict, L"the store cannot be read: " + error);
    const Object* manager = store.Find(kBootManagerId);
    if (manager == NULL)
        return Refuse(verdict, L"the store has no boot manager");
    std::wstring target = Value(*manager, L"default");
    if (target.empty())
        return Refuse(verdict, L"the boot manager has no default entry");
    return WhatEntryBoots(machine, storePath, target);
}

BootVerdict WhatEntryBoots(const simmachine::Machine& machine, const std::wstring& storePath,
                           const std::wstring& entryId)
{
    BootVerdict verdict;
    verdict.storePath = storePath;
    verdict.entryId = entryId;
    Store store;
    std::wstring error;
    if (store.Load(storePath, error) != LoadResult::Ok)
        return Refuse(verdict, L"the store cannot be read: " + error);
    const Object* entry = store.Find(NormaliseId(entryId));
    if (entry == NULL)
        return Refuse(verdict, L"the entry " + entryId + L" is not in the store");
    verdict.title = Value(*entry, L"description");
    if (Value(*entry, L"type") != L"osloader")
        return Refuse(verdict, L"the entry is not an OS loader");

    const std::wstring deviceText = Value(*entry, L"device");
    DeviceValue device;
    if (!ParseStoredDevice(deviceText, device))
        return Refuse(verdict, L"the entry has no device");
    if (Value(*entry, L"osdevice") != deviceText)
        return Refuse(verdict, L"the entry's OS device differs from its device");
    const std::wstring loader = machine.uefi ? L"\\winload.efi" : L"\\winload.exe";
    if (!EndsWithNoCase(Value(*entry, L"path"), loader))
        return Refuse(verdict, L"the entry's loader path does not end in " + loader.substr(1) + L" for this firmware");
    const std::wstring systemRoot = Value(*entry, L"systemroot");
    if (systemRoot.empty())
        return Refuse(verdict, L"the entry has no system root");
    const simmachine::Volume* volume = VolumeOfIdentity(machine, device.partition);
    if (volume == NULL)
        return Refuse(verdict, L"the entry's device " + device.partition + L" is no volume of the machine");
    if (!machine.DiskEnabled(volume->disk))
        return Refuse(verdict, L"the entry's device lies on a disk that is not present");

    if (device.kind == DeviceValue::Partition)
    {
        if (!IsFolder(Under(volume->Root(), systemRoot)))
            return Refuse(verdict, L"the entry's system root " + systemRoot + L" is not on its partition");
        verdict.kind = BootVerdict::Windows;
        return verdict;
    }

    verdict.imagePath = Under(volume->Root(), device.path);
    if (!IsFile(verdict.imagePath))
        return Refuse(verdict, L"the RAM disk image " + verdict.imagePath + L" does not exist");
    if (Value(*entry, L"winpe") != L"Yes")
        return Refuse(verdict, L"the entry does not start a PE environment");
    const Object* options = store.Find(NormaliseId(device.options));
    if (options == NULL || Value(*options, L"type") != L"device")
        return Refuse(verdict, L"the RAM disk options " + device.options + L" are not in the store");
    DeviceValue sdiDevice;
    if (!ParseStoredDevice(Value(*options, L"ramdisksdidevice"), sdiDevice) || sdiDevice.kind != DeviceValue::Partition)
        return Refuse(verdict, L"the RAM disk options name no partition for the SDI file");
    const simmachine::Volume* sdiVolume = VolumeOfIdentity(machine, sdiDevice.partition);
    const std::wstring sdiPath = Value(*options, L"ramdisksdipath");
    if (sdiVolume == NULL || sdiPath.empty() || !IsFile(Under(sdiVolume->Root(), sdiPath)))
        return Refuse(verdict, L"the RAM disk's SDI file " + sdiPath + L" does not exist");
    verdict.kind = BootVerdict::PeImage;
    return verdict;
}
} // namespace bootstore
