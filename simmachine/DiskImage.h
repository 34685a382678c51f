#pragma once

// What the model names and the disk needs on disk: each disk's small image
// of its first sectors (so sector reads and writes are real file I/O), the
// volumes' folders, and the Windows system file whose version tells which
// Windows a volume holds.

#include "simmachine/Model.h"

#include <vector>

namespace simmachine
{
// A new image holds this much of the start of its disk (less on tiny disks);
// writes past it make the file grow, reads past it give zeros.
constexpr DWORD kImageBytes = 64 * 1024;

// CRC-32 (IEEE, reflected), as GPT headers and our containers carry it; crc
// carries a running CRC on over the next piece.
DWORD Crc32(const BYTE* data, size_t size, DWORD crc = 0);

// GPT: the usable area of the disk, as the layout reports it.
void GptUsableArea(const Disk& disk, ULONGLONG& startingOffset, ULONGLONG& length);

// The disk's first sectors with its partition table written from the model:
// an MBR, or a protective MBR with the GPT header and entries; RAW is zeros.
std::vector<BYTE> BuildTableSectors(const Disk& disk);

// Writes the image when it is missing.
bool EnsureDiskImage(const Disk& disk, std::wstring& error);
// Writes the model's partition table into an existing image, keeping its
// other bytes (boot code); for tools that change a disk's layout.
bool WriteDiskTable(const Disk& disk, std::wstring& error);

// A PE file whose version resource carries the given version.
std::vector<BYTE> SystemFileBytes(const std::wstring& version);
// Writes the volume's system file where it is missing or holds other bytes.
bool EnsureSystemFile(const Machine& machine, const Volume& volume, std::wstring& error);

// All of the above for the whole machine.
bool PrepareMachine(const Machine& machine, std::wstring& error);
}
