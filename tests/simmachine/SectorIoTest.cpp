// Raw sector access: real reads and writes of the disks' image files, the
// tables written there from the layouts, and the rules Windows applies to
// raw disk transfers, locks and disk attributes.

#include "tests/simmachine/SimTestSupport.h"

#include <zlib.h>

#include <string.h>

#include <vector>

namespace
{
HANDLE OpenDisk(IPlatform& p, int number, DWORD access = GENERIC_READ | GENERIC_WRITE)
{
    return p.CreateFileW((L"\\\\.\\PhysicalDrive" + std::to_wstring(number)).c_str(), access,
                         FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_EXISTING, 0, NULL);
}

std::vector<BYTE> ReadAt(IPlatform& p, HANDLE h, ULONGLONG offset, DWORD size, DWORD* error = nullptr)
{
    LARGE_INTEGER at;
    at.QuadPart = (LONGLONG)offset;
    EXPECT_TRUE(p.SetFilePointerEx(h, at, NULL, FILE_BEGIN));
    std::vector<BYTE> bytes(size, 0xCC);
    DWORD read = 0;
    BOOL ok = p.ReadFile(h, bytes.data(), size, &read, NULL);
    if (error != nullptr)
        *error = ok ? ERROR_SUCCESS : GetLastError();
    if (!ok)
        bytes.clear();
    return bytes;
}

DWORD Get32(const BYTE* at)
{
    DWORD v;
    memcpy(&v, at, 4);
    return v;
}

ULONGLONG Get64(const BYTE* at)
{
    ULONGLONG v;
    memcpy(&v, at, 8);
    return v;
}

DWORD LayoutSignature(IPlatform& p, HANDLE disk)
{
    std::vector<BYTE> buffer(14592, 0);
    DWORD returned = 0;
    EXPECT_TRUE(p.DeviceIoControl(disk, IOCTL_DISK_GET_DRIVE_LAYOUT_EX, NULL, 0, buffer.data(), 14592, &returned,
                                  NULL));
    return reinterpret_cast<DRIVE_LAYOUT_INFORMATION_EX*>(buffer.data())->Mbr.Signature;
}

BOOL Control(IPlatform& p, HANDLE h, DWORD code, void* in = NULL, DWORD inSize = 0, void* out = NULL,
             DWORD outSize = 0)
{
    DWORD returned = 0;
    return p.DeviceIoControl(h, code, in, inSize, out, outSize, &returned, NULL);
}
}

TEST(SimulatedSectors, SectorZeroOfAnMbrDiskIsItsTableFromTheLayout)
{
    ScratchMachine machine(L"with-usb-stick");
    IPlatform* p = machine.Start();
    ASSERT_NE(p, nullptr);
    HANDLE stick = OpenDisk(*p, 1);
    ASSERT_NE(stick, INVALID_HANDLE_VALUE);
    std::vector<BYTE> sector = ReadAt(*p, stick, 0, 512);
    p->CloseHandle(stick);
    ASSERT_EQ(sector.size(), 512u);
    EXPECT_EQ(sector[510], 0x55);
    EXPECT_EQ(sector[511], 0xAA);
    EXPECT_EQ(Get32(&sector[440]), 0x00C0FFEEu);
    const BYTE* first = &sector[446];
    EXPECT_EQ(first[0], 0x80); // active
    EXPECT_EQ(first[4], 0x0C);
    EXPECT_EQ(Get32(first + 8), 2048u);
    EXPECT_EQ(Get32(first + 12), 16007561216u / 512);
    for (int entry = 1; entry < 4; ++entry)
        EXPECT_EQ(Get32(&sector[446 + 16 * entry + 12]), 0u) << entry;
    // It is the image file's own first sector.
    std::string image = ReadBytes(machine / L"images\\disk1.img");
    ASSERT_GE(image.size(), 512u);
    EXPECT_EQ(memcmp(image.data(), sector.data(), 512), 0);
}

TEST(SimulatedSectors, TheFirstSectorsOfAGptDiskHoldAValidHeaderAndEntries)
{
    ScratchMachine machine(L"uefi-gpt-laptop");
    IPlatform* p = machine.Start();
    ASSERT_NE(p, nullptr);
    HANDLE disk = OpenDisk(*p, 0);
    ASSERT_NE(disk, INVALID_HANDLE_VALUE);
    std::vector<BYTE> start = ReadAt(*p, disk, 0, 34 * 512);
    p->CloseHandle(disk);
    ASSERT_EQ(start.size(), 34u * 512);
    // Protective MBR over the whole disk.
    EXPECT_EQ(start[446 + 4], 0xEE);
    EXPECT_EQ(Get32(&start[446 + 8]), 1u);
    const BYTE* header = &start[512];
    EXPECT_EQ(memcmp(header, "EFI PART", 8), 0);
    EXPECT_EQ(Get32(header + 12), 92u);
    ULONGLONG sectors = 500107862016ULL / 512;
    EXPECT_EQ(Get64(header + 32), sectors - 1);
    EXPECT_EQ(Get64(header + 40), 34u);
    EXPECT_EQ(Get64(header + 72), 2u);
    EXPECT_EQ(Get32(header + 80), 128u);
    EXPECT_EQ(Get32(header + 84), 128u);
    const BYTE* entries = &start[1024];
    EXPECT_EQ(Get32(header + 88), (DWORD)crc32(0, entries, 128 * 128));
    std::vector<BYTE> zeroed(header, header + 92);
    memset(&zeroed[16], 0, 4);
    EXPECT_EQ(Get32(header + 16), (DWORD)crc32(0, zeroed.data(), 92));
    // The first entry is the EFI system partition, as the layout says.
    const BYTE espType[16] = {0x28, 0x73, 0x2A, 0xC1, 0x1F, 0xF8, 0xD2, 0x11,
                              0xBA, 0x4B, 0x00, 0xA0, 0xC9, 0x3E, 0xC9, 0x3B};
    EXPECT_EQ(memcmp(entries, espType, 16), 0);
    EXPECT_EQ(Get64(entries + 32), 2048u);
    EXPECT_EQ(Get64(entries + 40), 2048u + 104857600 / 512 - 1);
    EXPECT_EQ(Get64(entries + 48), 0x8000000000000000ULL);
    EXPECT_EQ(entries[56], 'E');
    // Four partitions: the fifth entry is empty.
    EXPECT_EQ(Get64(entries + 4 * 128 + 32), 0u);
}

TEST(SimulatedSectors, AWrittenSignatureLandsInTheImageAndTheLayout)
{
    ScratchMachine machine(L"with-usb-stick");
    IPlatform* p = machine.Start();
    ASSERT_NE(p, nullptr);
    HANDLE stick = OpenDisk(*p, 1);
    ASSERT_NE(stick, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(Control(*p, stick, FSCTL_LOCK_VOLUME));
    std::vector<BYTE> sector = ReadAt(*p, stick, 0, 512);
    ASSERT_EQ(sector.size(), 512u);
    const DWORD signature = 0x61E2C0DE;
    memcpy(&sector[440], &signature, 4);
    LARGE_INTEGER zero = {};
    ASSERT_TRUE(p->SetFilePointerEx(stick, zero, NULL, FILE_BEGIN));
    DWORD written = 0;
    ASSERT_TRUE(p->WriteFile(stick, sector.data(), 512, &written, NULL));
    EXPECT_EQ(written, 512u);
    EXPECT_TRUE(Control(*p, stick, FSCTL_UNLOCK_VOLUME));
    EXPECT_EQ(LayoutSignature(*p, stick), signature);
    p->CloseHandle(stick);
    std::string image = ReadBytes(machine / L"images\\disk1.img");
    EXPECT_EQ(memcmp(image.data() + 440, &signature, 4), 0);
    EXPECT_EQ(machine.Read().FindDisk(1)->signature, signature);
}

TEST(SimulatedSectors, TransfersFollowTheRulesOfRawDisks)
{
    ScratchMachine machine(L"with-usb-stick");
    IPlatform* p = machine.Start();
    ASSERT_NE(p, nullptr);
    HANDLE stick = OpenDisk(*p, 1);
    ASSERT_NE(stick, INVALID_HANDLE_VALUE);
    struct Case
    {
        const char* what;
        ULONGLONG offset;
        DWORD size;
        DWORD error;
    } cases[] = {
        {"part of a sector", 0, 100, ERROR_INVALID_PARAMETER},
        {"an offset inside a sector", 256, 512, ERROR_INVALID_PARAMETER},
        {"past the end of the disk", 16008609792ULL, 512, ERROR_SECTOR_NOT_FOUND},
        {"beyond the image, inside the disk", 8ULL << 30, 512, ERROR_SUCCESS},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        DWORD error = 0;
        std::vector<BYTE> bytes = ReadAt(*p, stick, c.offset, c.size, &error);
        EXPECT_EQ(error, c.error);
        if (c.error == ERROR_SUCCESS)
        {
            EXPECT_EQ(bytes, std::vector<BYTE>(c.size, 0));
        }
    }
    p->CloseHandle(stick);

    BYTE sector[512] = {};
    DWORD done = 0;
    HANDLE readOnly = OpenDisk(*p, 1, GENERIC_READ);
    EXPECT_FALSE(p->WriteFile(readOnly, sector, 512, &done, NULL));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_ACCESS_DENIED);
    p->CloseHandle(readOnly);
    HANDLE volume = p->CreateFileW(L"\\\\.\\E:", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL,
                                   OPEN_EXISTING, 0, NULL);
    EXPECT_FALSE(p->ReadFile(volume, sector, 512, &done, NULL));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_FUNCTION);
    p->CloseHandle(volume);
}

TEST(SimulatedSectors, DiskAttributesAndLocksBehaveAsOnWindows)
{
    ScratchMachine machine(L"with-usb-stick");
    IPlatform* p = machine.Start();
    ASSERT_NE(p, nullptr);
    HANDLE stick = OpenDisk(*p, 1);
    ASSERT_NE(stick, INVALID_HANDLE_VALUE);
    SET_DISK_ATTRIBUTES set = {};
    set.Version = sizeof(set);
    set.Attributes = DISK_ATTRIBUTE_READ_ONLY;
    set.AttributesMask = DISK_ATTRIBUTE_OFFLINE | DISK_ATTRIBUTE_READ_ONLY;
    ASSERT_TRUE(Control(*p, stick, IOCTL_DISK_SET_DISK_ATTRIBUTES, &set, sizeof(set)));
    GET_DISK_ATTRIBUTES get = {};
    ASSERT_TRUE(Control(*p, stick, IOCTL_DISK_GET_DISK_ATTRIBUTES, NULL, 0, &get, sizeof(get)));
    EXPECT_EQ(get.Attributes, DISK_ATTRIBUTE_READ_ONLY);
    BYTE sector[512] = {};
    DWORD done = 0;
    EXPECT_FALSE(p->WriteFile(stick, sector, 512, &done, NULL));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_WRITE_PROTECT);
    // Clearing both, as the program does before raw writes.
    set.Attributes = 0;
    ASSERT_TRUE(Control(*p, stick, IOCTL_DISK_SET_DISK_ATTRIBUTES, &set, sizeof(set)));
    EXPECT_FALSE(machine.Read().FindDisk(1)->readOnly);
    set.Version = 36;
    EXPECT_FALSE(Control(*p, stick, IOCTL_DISK_SET_DISK_ATTRIBUTES, &set, sizeof(set)));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_PARAMETER);
    HANDLE readOnly = OpenDisk(*p, 1, GENERIC_READ);
    set.Version = sizeof(set);
    EXPECT_FALSE(Control(*p, readOnly, IOCTL_DISK_SET_DISK_ATTRIBUTES, &set, sizeof(set)));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_ACCESS_DENIED);

    // One lock at a time per volume; the disk's lock covers its volumes.
    HANDLE volume = p->CreateFileW(L"\\\\.\\E:", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_EXISTING,
                                   0, NULL);
    ASSERT_TRUE(Control(*p, stick, FSCTL_LOCK_VOLUME));
    EXPECT_FALSE(Control(*p, volume, FSCTL_LOCK_VOLUME));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_ACCESS_DENIED);
    EXPECT_FALSE(Control(*p, readOnly, FSCTL_LOCK_VOLUME));
    ASSERT_TRUE(Control(*p, stick, FSCTL_UNLOCK_VOLUME));
    EXPECT_FALSE(Control(*p, stick, FSCTL_UNLOCK_VOLUME));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_NOT_LOCKED);
    EXPECT_TRUE(Control(*p, volume, FSCTL_LOCK_VOLUME));
    EXPECT_TRUE(Control(*p, volume, FSCTL_DISMOUNT_VOLUME));
    // Closing a handle gives its lock up.
    p->CloseHandle(volume);
    EXPECT_TRUE(Control(*p, stick, FSCTL_LOCK_VOLUME));
    p->CloseHandle(readOnly);
    p->CloseHandle(stick);
}

TEST(SimulatedSectors, FourKilobyteSectorsAreReported)
{
    ScratchMachine machine(L"with-usb-stick");
    std::wstring error;
    ASSERT_TRUE(simmachine::ModelFile(machine.ModelPath())
                    .Edit(
                        [](Json::Value& root, std::wstring&) {
                            root["disks"][1]["sector_size"] = 4096;
                            return true;
                        },
                        error))
        << simmachine::WideToUtf8(error);
    IPlatform* p = machine.Start();
    ASSERT_NE(p, nullptr);
    HANDLE stick = OpenDisk(*p, 1);
    DISK_GEOMETRY geometry = {};
    ASSERT_TRUE(Control(*p, stick, IOCTL_DISK_GET_DRIVE_GEOMETRY, NULL, 0, &geometry, sizeof(geometry)));
    EXPECT_EQ(geometry.BytesPerSector, 4096u);
    DWORD failure = 0;
    EXPECT_TRUE(ReadAt(*p, stick, 0, 512, &failure).empty());
    EXPECT_EQ(failure, (DWORD)ERROR_INVALID_PARAMETER);
    EXPECT_EQ(ReadAt(*p, stick, 0, 4096).size(), 4096u);
    p->CloseHandle(stick);
}
