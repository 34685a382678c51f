#include "simmachine/DiskImage.h"

#include "simmachine/Text.h"

#include <string.h>

#include <array>

namespace simmachine
{
DWORD Crc32(const BYTE* data, size_t size, DWORD crc)
{
    static const std::array<DWORD, 256> table = [] {
        std::array<DWORD, 256> t = {};
        for (DWORD i = 0; i < 256; ++i)
        {
            DWORD c = i;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    crc = ~crc;
    for (size_t i = 0; i < size; ++i)
        crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

namespace
{
#include "VersionTemplateBytes.inc"

const DWORD kGptEntries = 128;
const DWORD kGptEntrySize = 128;

void Put32(BYTE* at, DWORD value)
{
    memcpy(at, &value, 4);
}

void Put64(BYTE* at, ULONGLONG value)
{
    memcpy(at, &value, 8);
}

DWORD Clamp32(ULONGLONG value)
{
    return value > 0xFFFFFFFFull ? 0xFFFFFFFFu : (DWORD)value;
}

// One 16-byte MBR entry in LBA form (the CHS fields say "use the LBA").
void PutMbrEntry(BYTE* entry, BYTE status, BYTE type, DWORD firstSector, DWORD sectors)
{
    const BYTE lbaOnly[3] = {0xFE, 0xFF, 0xFF};
    entry[0] = status;
    memcpy(entry + 1, lbaOnly, 3);
    entry[4] = type;
    memcpy(entry + 5, lbaOnly, 3);
    Put32(entry + 8, firstSector);
    Put32(entry + 12, sectors);
}

DWORD GptEntrySectors(const Disk& disk)
{
    return kGptEntries * kGptEntrySize / disk.sectorSize;
}

// How many bytes from the start the table occupies.
DWORD TableBytes(const Disk& disk)
{
    if (disk.style == PARTITION_STYLE_GPT)
        return (2 + GptEntrySectors(disk)) * disk.sectorSize;
    return disk.sectorSize;
}

bool WriteWholeFile(const std::wstring& path, const std::vector<BYTE>& bytes, std::wstring& error)
{
    if (!MakeFolders(FolderOf(path)))
    {
        error = L"cannot create the folder of " + path;
        return false;
    }
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, NULL, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE)
    {
        error = L"cannot write " + path + L" (error " + std::to_wstring(GetLastError()) + L")";
        return false;
    }
    DWORD written = 0;
    BOOL ok = WriteFile(file, bytes.data(), (DWORD)bytes.size(), &written, NULL) && written == bytes.size();
    CloseHandle(file);
    if (!ok)
        error = L"cannot write " + path;
    return ok != FALSE;
}

bool ReadWholeFile(const std::wstring& path, std::vector<BYTE>& bytes)
{
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_EXISTING,
                              0, NULL);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    LARGE_INTEGER size{};
    bool ok = GetFileSizeEx(file, &size) && size.QuadPart < 64 * 1024 * 1024;
    if (ok)
    {
        bytes.resize((size_t)size.QuadPart);
        DWORD read = 0;
        ok = bytes.empty() || (ReadFile(file, bytes.data(), (DWORD)bytes.size(), &read, NULL) && read == bytes.size());
    }
    CloseHandle(file);
    return ok;
}
}

void GptUsableArea(const Disk& disk, ULONGLONG& startingOffset, ULONGLONG& length)
{
    ULONGLONG sectors = disk.size / disk.sectorSize;
    ULONGLONG first = 2 + GptEntrySectors(disk);
    ULONGLONG last = sectors - 2 - GptEntrySectors(disk);
    startingOffset = first * disk.sectorSize;
    length = (last - first + 1) * disk.sectorSize;
}

std::vector<BYTE> BuildTableSectors(const Disk& disk)
{
    std::vector<BYTE> bytes(TableBytes(disk), 0);
    if (disk.style == PARTITION_STYLE_RAW)
        return bytes;
    BYTE* mbr = bytes.data();
    mbr[510] = 0x55;
    mbr[511] = 0xAA;
    ULONGLONG sectors = disk.size / disk.sectorSize;
    if (disk.style == PARTITION_STYLE_MBR)
    {
        Put32(mbr + 440, disk.signature);
        // The first four layout entries are the table in sector 0; logical
        // partitions live in extended boot records further on.
        for (size_t i = 0; i < 4 && i < disk.partitions.size(); ++i)
        {
            const Partition& p = disk.partitions[i];
            if (p.mbrType == 0 && p.number == 0)
                continue;
            PutMbrEntry(mbr + 446 + 16 * i, p.boot ? 0x80 : 0x00, p.mbrType, Clamp32(p.offset / disk.sectorSize),
                        Clamp32(p.length / disk.sectorSize));
        }
        return bytes;
    }

    PutMbrEntry(mbr + 446, 0x00, 0xEE, 1, Clamp32(sectors - 1));
    BYTE* header = bytes.data() + disk.sectorSize;
    BYTE* entries = bytes.data() + 2 * disk.sectorSize;
    for (size_t i = 0; i < disk.partitions.size(); ++i)
    {
        const Partition& p = disk.partitions[i];
        BYTE* e = entries + i * kGptEntrySize;
        memcpy(e, &p.gptType, 16);
        memcpy(e + 16, &p.gptId, 16);
        Put64(e + 32, p.offset / disk.sectorSize);
        Put64(e + 40, (p.offset + p.length) / disk.sectorSize - 1);
        Put64(e + 48, p.gptAttributes);
        for (size_t k = 0; k < p.gptName.size() && k < 36; ++k)
        {
            e[56 + 2 * k] = (BYTE)(p.gptName[k] & 0xFF);
            e[57 + 2 * k] = (BYTE)(p.gptName[k] >> 8);
        }
    }
    memcpy(header, "EFI PART", 8);
    Put32(header + 8, 0x00010000);
    Put32(header + 12, 92);
    Put64(header + 24, 1);
    Put64(header + 32, sectors - 1);
    Put64(header + 40, 2 + GptEntrySectors(disk));
    Put64(header + 48, sectors - 2 - GptEntrySectors(disk));
    memcpy(header + 56, &disk.diskId, 16);
    Put64(header + 72, 2);
    Put32(header + 80, kGptEntries);
    Put32(header + 84, kGptEntrySize);
    Put32(header + 88, Crc32(entries, kGptEntries * kGptEntrySize));
    Put32(header + 16, Crc32(header, 92));
    return bytes;
}

bool EnsureDiskImage(const Disk& disk, std::wstring& error)
{
    if (GetFileAttributesW(disk.imagePath.c_str()) != INVALID_FILE_ATTRIBUTES)
        return true;
    std::vector<BYTE> bytes = BuildTableSectors(disk);
    ULONGLONG size = disk.size < kImageBytes ? disk.size : kImageBytes;
    if (bytes.size() < size)
        bytes.resize((size_t)size, 0);
    return WriteWholeFile(disk.imagePath, bytes, error);
}

bool WriteDiskTable(const Disk& disk, std::wstring& error)
{
    std::vector<BYTE> image;
    if (!ReadWholeFile(disk.imagePath, image))
        return EnsureDiskImage(disk, error);
    std::vector<BYTE> table = BuildTableSectors(disk);
    if (image.size() < table.size())
        image.resize(table.size(), 0);
    // Sector 0 keeps its boot code (bytes 0 to 439); the rest is the table.
    memcpy(image.data() + 440, table.data() + 440, table.size() - 440);
    return WriteWholeFile(disk.imagePath, image, error);
}

std::vector<BYTE> SystemFileBytes(const std::wstring& version)
{
    std::vector<BYTE> bytes(kVersionTemplate, kVersionTemplate + sizeof(kVersionTemplate));
    DWORD parts[4] = {0, 0, 0, 0};
    swscanf(version.c_str(), L"%lu.%lu.%lu.%lu", &parts[0], &parts[1], &parts[2], &parts[3]);
    DWORD high = (parts[0] << 16) | (parts[1] & 0xFFFF);
    DWORD low = (parts[2] << 16) | (parts[3] & 0xFFFF);
    // VS_FIXEDFILEINFO starts with its signature; file and product versions follow.
    const BYTE signature[4] = {0xBD, 0x04, 0xEF, 0xFE};
    for (size_t i = 0; i + 24 <= bytes.size(); ++i)
        if (memcmp(&bytes[i], signature, 4) == 0)
        {
            Put32(&bytes[i + 8], high);
            Put32(&bytes[i + 12], low);
            Put32(&bytes[i + 16], high);
            Put32(&bytes[i + 20], low);
            break;
        }
    return bytes;
}

bool EnsureSystemFile(const Machine& machine, const Volume& volume, std::wstring& error)
{
    if (volume.windowsVersion.empty())
        return true;
    std::wstring path = JoinPath(volume.Root(), machine.systemFile);
    std::vector<BYTE> wanted = SystemFileBytes(volume.windowsVersion);
    std::vector<BYTE> present;
    if (ReadWholeFile(path, present) && present == wanted)
        return true;
    return WriteWholeFile(path, wanted, error);
}

bool PrepareMachine(const Machine& machine, std::wstring& error)
{
    for (const Disk& disk : machine.disks)
        if (!EnsureDiskImage(disk, error))
            return false;
    for (const Volume& volume : machine.volumes)
    {
        if (!volume.folder.empty() && !MakeFolders(volume.folder))
        {
            error = L"the volume folder " + volume.folder + L" cannot be created";
            return false;
        }
        if (!EnsureSystemFile(machine, volume, error))
            return false;
    }
    return true;
}
}
