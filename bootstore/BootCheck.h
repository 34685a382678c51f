#pragma once

// What a simulated machine would start after a restart: the firmware reads
// the boot store of its boot disk (BIOS: the active partition's \Boot\BCD;
// UEFI: the EFI system partition's \EFI\Microsoft\Boot\BCD), the boot
// manager follows the store's default entry, and the entry either starts the
// installed Windows from a partition or a PE image from a RAM disk. Every
// file is looked up in the volumes' folders, not through drive letters, so
// temporary letters play no part, as after a real restart.

#include "simmachine/Model.h"

#include <string>

namespace bootstore
{
struct BootVerdict
{
    enum Kind
    {
        Nothing, // no store, no default entry, or an entry that cannot start
        Windows, // the installed Windows of a partition
        PeImage, // a PE image file through a RAM disk
    } kind = Nothing;
    std::wstring storePath; // the store the firmware reads
    std::wstring entryId;   // the default entry
    std::wstring title;     // its description
    std::wstring imagePath; // PeImage: the image file in its volume's folder
    std::wstring reason;    // Nothing: why not
};

// The store of disk bootDisk that the firmware reads; empty when the disk has
// no such partition or the partition has no volume.
std::wstring FirmwareStorePath(const simmachine::Machine& machine, int bootDisk);

// What the machine starts from disk bootDisk.
BootVerdict WhatMachineBoots(const simmachine::Machine& machine, int bootDisk = 0);
// What the default entry of one store starts.
BootVerdict WhatStoreBoots(const simmachine::Machine& machine, const std::wstring& storePath);
// What one entry of a store starts (the same checks, without the default).
BootVerdict WhatEntryBoots(const simmachine::Machine& machine, const std::wstring& storePath,
                           const std::wstring& entryId);
} // namespace bootstore
