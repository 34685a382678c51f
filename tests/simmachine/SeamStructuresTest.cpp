// The records the simulated machine returns through the seam, checked whole
// against each fixture machine: what the program's inventory code will parse.

#include "tests/simmachine/SimTestSupport.h"

#include <objbase.h>

#include <stddef.h>

#include <vector>

namespace
{
struct Entry
{
    DWORD number;
    ULONGLONG offset;
    ULONGLONG length;
    // MBR
    BYTE type;
    bool boot;
    bool recognized;
    DWORD hiddenSectors;
    // GPT
    const wchar_t* gptType;
    const wchar_t* gptId; // null: derived by the model, not checked
    ULONGLONG attributes;
    const wchar_t* name;
};

Entry Mbr(DWORD number, ULONGLONG offset, ULONGLONG length, BYTE type, bool boot, DWORD hidden)
{
    return Entry{number, offset, length, type, boot, number != 0, hidden, nullptr, nullptr, 0, nullptr};
}
Entry Empty()
{
    return Entry{0, 0, 0, 0, false, false, 0, nullptr, nullptr, 0, nullptr};
}
Entry Gpt(DWORD number, ULONGLONG offset, ULONGLONG length, const wchar_t* type, const wchar_t* id,
          ULONGLONG attributes, const wchar_t* name)
{
    return Entry{number, offset, length, 0, false, false, 0, type, id, attributes, name};
}

const wchar_t kEsp[] = L"{C12A7328-F81F-11D2-BA4B-00A0C93EC93B}";
const wchar_t kMsr[] = L"{E3C9E316-0B5C-4DB8-817D-F92DF00215AE}";
const wchar_t kBasic[] = L"{EBD0A0A2-B9E5-4433-87C0-68B6B72699C7}";
const wchar_t kRecovery[] = L"{DE94BBA4-06D1-4D40-A16A-BFD50179D6AC}";

struct DiskCase
{
    int number;
    const wchar_t* path;
    STORAGE_BUS_TYPE bus;
    bool removable;
    const char* vendor; // null: the descriptor has no vendor text
    const char* product;
    ULONGLONG size;
    PARTITION_STYLE style;
    DWORD signature;
    const wchar_t* diskId;
    ULONGLONG usableOffset;
    ULONGLONG usableLength;
    std::vector<Entry> layout;
};

struct LetterCase
{
    wchar_t letter;
    int disk;
    DWORD partition;
    UINT driveType;
    const wchar_t* label;
    const wchar_t* fileSystem;
    double freeMb;
    ULONGLONG partitionLength;
};

struct MachineCase
{
    const wchar_t* fixture;
    std::vector<DiskCase> disks; // in interface order
    std::vector<LetterCase> letters;
};

const wchar_t kDesktopDisk[] = L"\\\\?\\scsi#disk&ven_&prod_wdc_wd5000aakx-00ern#4&2b3c5d7e&0&000000#"
                               L"{53f56307-b6bf-11d0-94f2-00a0c91efb8b}";
const wchar_t kStick[] = L"\\\\?\\usbstor#disk&ven_sandisk&prod_cruzer_blade&rev_1.00#4c530001230315114381&0#"
                         L"{53f56307-b6bf-11d0-94f2-00a0c91efb8b}";

DiskCase DesktopDisk()
{
    return DiskCase{0, kDesktopDisk, BusTypeSata, false, nullptr, "WDC WD5000AAKX-00ERMA0", 500107862016ULL,
                    PARTITION_STYLE_MBR, 0x5A3C1D0E, nullptr, 0, 0,
                    {Mbr(1, 1048576, 104857600, 0x07, true, 2048), Mbr(2, 105906176, 214748364800ULL, 0x07, false, 206848),
                     // The extended container and an empty slot stay in the layout, unnumbered.
                     Entry{0, 214854270976ULL, 285252517888ULL, 0x0F, false, false, 419637248, nullptr, nullptr, 0, nullptr},
                     Empty(), Mbr(3, 214855319552ULL, 285251469312ULL, 0x07, false, 2048), Empty(), Empty(), Empty()}};
}

std::vector<MachineCase> Machines()
{
    std::vector<MachineCase> cases;
    cases.push_back(MachineCase{L"bios-mbr-desktop",
                                {DesktopDisk()},
                                {{L'C', 0, 2, DRIVE_FIXED, L"", L"NTFS", 61440, 214748364800ULL},
                                 {L'D', 0, 3, DRIVE_FIXED, L"Data", L"NTFS", 120000, 285251469312ULL}}});
    cases.push_back(MachineCase{
        L"uefi-gpt-laptop",
        // Disk 1 comes first in the interface walk: numbers and walk order differ.
        {DiskCase{1,
                  L"\\\\?\\scsi#disk&ven_&prod_st1000lm035-1rk172#4&3c4d5e6f&0&010000#{53f56307-b6bf-11d0-94f2-00a0c91efb8b}",
                  BusTypeSata, false, nullptr, "ST1000LM035-1RK172", 1000204886016ULL, PARTITION_STYLE_GPT, 0,
                  L"{7C8D9E0F-1A2B-4C3D-8E4F-5A6B7C8D9E0F}", 17408, 1000204851712ULL,
                  {Gpt(1, 1048576, 272629760, kEsp, L"{4D5E6F7A-8B9C-4D3E-8F4A-5B6C7D8E9FA0}", 0x8000000000000000ULL,
                       L"EFI system partition"),
                   Gpt(2, 273678336, 16777216, kMsr, L"{5E6F7A8B-9CAD-4E4F-9A5B-6C7D8E9FA0B1}", 0,
                       L"Microsoft reserved partition"),
                   Gpt(3, 290455552, 999912636416ULL, kBasic, L"{6F7A8B9C-ADBE-4F5A-8B6C-7D8E9FA0B1C2}", 0,
                       L"Basic data partition")}},
         DiskCase{0,
                  L"\\\\?\\scsi#disk&ven_nvme&prod_samsung_ssd_970#5&1f2e3d4c&0&000000#{53f56307-b6bf-11d0-94f2-00a0c91efb8b}",
                  BusTypeNvme, false, "NVMe", "Samsung SSD 970 EVO Plus 500GB", 500107862016ULL, PARTITION_STYLE_GPT, 0,
                  L"{6A1D3C5E-7B2F-4E8A-9C0D-1E2F3A4B5C6D}", 17408, 500107827712ULL,
                  {Gpt(1, 1048576, 104857600, kEsp, L"{0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F1}", 0x8000000000000000ULL,
                       L"EFI system partition"),
                   Gpt(2, 105906176, 16777216, kMsr, L"{1A2B3C4D-5E6F-4A0B-9C1D-2E3F4A5B6C7D}", 0x8000000000000000ULL,
                       L"Microsoft reserved partition"),
                   Gpt(3, 122683392, 499429408768ULL, kBasic, L"{2B3C4D5E-6F7A-4B1C-8D2E-3F4A5B6C7D8E}", 0,
                       L"Basic data partition"),
                   Gpt(4, 499552092160ULL, 554696704, kRecovery, L"{3C4D5E6F-7A8B-4C2D-9E3F-4A5B6C7D8E9F}",
                       0x8000000000000001ULL, L"")}}},
        {{L'C', 0, 3, DRIVE_FIXED, L"OS", L"NTFS", 210000, 499429408768ULL},
         {L'D', 1, 3, DRIVE_FIXED, L"Data", L"NTFS", 500000, 999912636416ULL}}});
    cases.push_back(MachineCase{
        L"with-usb-stick",
        {DesktopDisk(),
         DiskCase{1, kStick, BusTypeUsb, true, "SanDisk ", "Cruzer Blade    ", 16008609792ULL, PARTITION_STYLE_MBR,
                  0x00C0FFEE, nullptr, 0, 0,
                  {Mbr(1, 1048576, 16007561216ULL, 0x0C, true, 2048), Empty(), Empty(), Empty()}}},
        {{L'C', 0, 2, DRIVE_FIXED, L"", L"NTFS", 61440, 214748364800ULL},
         {L'D', 0, 3, DRIVE_FIXED, L"Data", L"NTFS", 120000, 285251469312ULL},
         {L'E', 1, 1, DRIVE_REMOVABLE, L"SANDISK", L"FAT32", 15200, 16007561216ULL}}});
    cases.push_back(MachineCase{
        L"no-data-partition",
        {DiskCase{0,
                  L"\\\\?\\scsi#disk&ven_&prod_kingston_sa400s3#4&1a2b3c4d&0&000000#{53f56307-b6bf-11d0-94f2-00a0c91efb8b}",
                  BusTypeSata, false, nullptr, "KINGSTON SA400S37240G", 256060514304ULL, PARTITION_STYLE_GPT, 0,
                  L"{8D9EAFB0-C1D2-4E3F-9A4B-5C6D7E8F9A0B}", 17408, 256060480000ULL,
                  {Gpt(1, 1048576, 104857600, kEsp, nullptr, 0x8000000000000000ULL, L"EFI system partition"),
                   Gpt(2, 105906176, 16777216, kMsr, nullptr, 0, L"Microsoft reserved partition"),
                   Gpt(3, 122683392, 161061273600ULL, kBasic, nullptr, 0, L"Basic data partition"),
                   Gpt(4, 161183956992ULL, 21474836480ULL, kBasic, nullptr, 0, L"Basic data partition"),
                   Gpt(5, 182658793472ULL, 73400320000ULL, kBasic, nullptr, 0, L"Basic data partition")}}},
        {{L'C', 0, 3, DRIVE_FIXED, L"", L"NTFS", 40000, 161061273600ULL},
         {L'D', 0, 4, DRIVE_FIXED, L"Small", L"NTFS", 8191.9, 21474836480ULL},
         {L'F', 0, 5, DRIVE_FIXED, L"Media", L"exFAT", 65000, 73400320000ULL}}});
    return cases;
}

std::wstring Text(const GUID& guid)
{
    wchar_t text[40] = {};
    StringFromGUID2(guid, text, 40);
    return text;
}

// The inventory's walk: every present disk interface with its device node.
struct Interface
{
    std::wstring path;
    DEVINST devInst;
};

std::vector<Interface> WalkInterfaces(IPlatform& p)
{
    std::vector<Interface> found;
    HDEVINFO set = p.SetupDiGetClassDevsW(&GUID_DEVINTERFACE_DISK, NULL, NULL, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    EXPECT_NE(set, INVALID_HANDLE_VALUE);
    if (set == INVALID_HANDLE_VALUE)
        return found;
    for (DWORD i = 0;; ++i)
    {
        SP_DEVICE_INTERFACE_DATA data = {};
        data.cbSize = sizeof(data);
        if (!p.SetupDiEnumDeviceInterfaces(set, NULL, &GUID_DEVINTERFACE_DISK, i, &data))
        {
            EXPECT_EQ(GetLastError(), (DWORD)ERROR_NO_MORE_ITEMS);
            break;
        }
        std::vector<BYTE> buffer(1024, 0);
        auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(buffer.data());
        detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
        SP_DEVINFO_DATA device = {};
        device.cbSize = sizeof(device);
        DWORD required = 0;
        EXPECT_TRUE(p.SetupDiGetDeviceInterfaceDetailW(set, &data, detail, 1024, &required, &device));
        found.push_back(Interface{detail->DevicePath, device.DevInst});
    }
    EXPECT_TRUE(p.SetupDiDestroyDeviceInfoList(set));
    return found;
}

HANDLE Open(IPlatform& p, const std::wstring& path)
{
    return p.CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL,
                         OPEN_EXISTING, 0, NULL);
}

std::string DescriptorText(const std::vector<BYTE>& buffer, DWORD offset)
{
    return offset == 0 ? std::string("<none>") : std::string(reinterpret_cast<const char*>(buffer.data()) + offset);
}
}

TEST(SimulatedStorage, InterfaceWalkFollowsInterfaceOrderAndGivesDeviceNodes)
{
    for (const MachineCase& c : Machines())
    {
        SCOPED_TRACE(simmachine::WideToUtf8(c.fixture));
        ScratchMachine machine(c.fixture);
        IPlatform* p = machine.Start();
        ASSERT_NE(p, nullptr);
        std::vector<Interface> walk = WalkInterfaces(*p);
        ASSERT_EQ(walk.size(), c.disks.size());
        for (size_t i = 0; i < walk.size(); ++i)
        {
            EXPECT_EQ(walk[i].path, c.disks[i].path);
            DEVINST parent = 0, grandParent = 0, child = 0;
            ULONG status = 0, problem = 0;
            ASSERT_EQ(p->CM_Get_Parent(&parent, walk[i].devInst, 0), (CONFIGRET)CR_SUCCESS);
            EXPECT_EQ(p->CM_Get_Child(&child, parent, 0), (CONFIGRET)CR_SUCCESS);
            EXPECT_EQ(child, walk[i].devInst);
            EXPECT_EQ(p->CM_Get_Parent(&grandParent, parent, 0), (CONFIGRET)CR_SUCCESS);
            ASSERT_EQ(p->CM_Get_DevNode_Status(&status, &problem, parent, 0), (CONFIGRET)CR_SUCCESS);
            // Only a USB stick's parent is removable: the eject path depends on it.
            EXPECT_EQ((status & DN_REMOVABLE) != 0, c.disks[i].bus == BusTypeUsb);
            EXPECT_EQ(problem, 0u);
        }
    }
}

TEST(SimulatedStorage, DiskRequestsFillTheWin32Records)
{
    for (const MachineCase& c : Machines())
    {
        SCOPED_TRACE(simmachine::WideToUtf8(c.fixture));
        ScratchMachine machine(c.fixture);
        IPlatform* p = machine.Start();
        ASSERT_NE(p, nullptr);
        for (const DiskCase& d : c.disks)
        {
            SCOPED_TRACE(d.number);
            HANDLE disk = Open(*p, d.path);
            ASSERT_NE(disk, INVALID_HANDLE_VALUE);
            STORAGE_PROPERTY_QUERY query = {};
            query.PropertyId = StorageDeviceProperty;
            query.QueryType = PropertyStandardQuery;
            std::vector<BYTE> buffer(551, 0);
            DWORD returned = 0;
            ASSERT_TRUE(p->DeviceIoControl(disk, IOCTL_STORAGE_QUERY_PROPERTY, &query, sizeof(query), buffer.data(),
                                           551, &returned, NULL));
            auto* descriptor = reinterpret_cast<const STORAGE_DEVICE_DESCRIPTOR*>(buffer.data());
            EXPECT_EQ(descriptor->Version, sizeof(STORAGE_DEVICE_DESCRIPTOR));
            EXPECT_EQ(descriptor->Size, returned);
            EXPECT_EQ(descriptor->BusType, d.bus);
            EXPECT_EQ(descriptor->RemovableMedia != 0, d.removable);
            EXPECT_EQ(DescriptorText(buffer, descriptor->VendorIdOffset), d.vendor ? d.vendor : "<none>");
            EXPECT_EQ(DescriptorText(buffer, descriptor->ProductIdOffset), d.product);

            STORAGE_DEVICE_NUMBER number = {};
            ASSERT_TRUE(p->DeviceIoControl(disk, IOCTL_STORAGE_GET_DEVICE_NUMBER, NULL, 0, &number, sizeof(number),
                                           &returned, NULL));
            EXPECT_EQ(number.DeviceType, (DEVICE_TYPE)FILE_DEVICE_DISK);
            EXPECT_EQ(number.DeviceNumber, (DWORD)d.number);
            EXPECT_EQ(number.PartitionNumber, 0u);

            std::vector<BYTE> media(520, 0);
            ASSERT_TRUE(p->DeviceIoControl(disk, IOCTL_STORAGE_GET_MEDIA_TYPES_EX, NULL, 0, media.data(), 520,
                                           &returned, NULL));
            auto* types = reinterpret_cast<const GET_MEDIA_TYPES*>(media.data());
            const auto& info = types->MediaInfo[0].DeviceSpecific.DiskInfo;
            EXPECT_EQ(types->MediaInfoCount, 1u);
            EXPECT_EQ(info.BytesPerSector, 512u);
            ULONGLONG mediaSize =
                (ULONGLONG)info.Cylinders.QuadPart * info.TracksPerCylinder * info.SectorsPerTrack * info.BytesPerSector;
            EXPECT_LE(mediaSize, d.size);
            EXPECT_GT(mediaSize, d.size - 255ULL * 63 * 512);
            EXPECT_EQ(info.MediaType, (STORAGE_MEDIA_TYPE)(d.removable ? RemovableMedia : FixedMedia));

            DISK_GEOMETRY geometry = {};
            ASSERT_TRUE(p->DeviceIoControl(disk, IOCTL_DISK_GET_DRIVE_GEOMETRY, NULL, 0, &geometry, sizeof(geometry),
                                           &returned, NULL));
            EXPECT_EQ(geometry.Cylinders.QuadPart, info.Cylinders.QuadPart);
            EXPECT_EQ(geometry.BytesPerSector, 512u);

            GET_LENGTH_INFORMATION length = {};
            ASSERT_TRUE(p->DeviceIoControl(disk, IOCTL_DISK_GET_LENGTH_INFO, NULL, 0, &length, sizeof(length),
                                           &returned, NULL));
            EXPECT_EQ((ULONGLONG)length.Length.QuadPart, d.size);
            EXPECT_TRUE(p->CloseHandle(disk));

            // The same disk by its number.
            HANDLE byNumber = Open(*p, L"\\\\.\\PhysicalDrive" + std::to_wstring(d.number));
            ASSERT_NE(byNumber, INVALID_HANDLE_VALUE);
            ASSERT_TRUE(p->DeviceIoControl(byNumber, IOCTL_STORAGE_GET_DEVICE_NUMBER, NULL, 0, &number,
                                           sizeof(number), &returned, NULL));
            EXPECT_EQ(number.DeviceNumber, (DWORD)d.number);
            p->CloseHandle(byNumber);
        }
    }
}

TEST(SimulatedStorage, LayoutsCarryEveryEntryAsWindowsReportsThem)
{
    for (const MachineCase& c : Machines())
    {
        SCOPED_TRACE(simmachine::WideToUtf8(c.fixture));
        ScratchMachine machine(c.fixture);
        IPlatform* p = machine.Start();
        ASSERT_NE(p, nullptr);
        for (const DiskCase& d : c.disks)
        {
            SCOPED_TRACE(d.number);
            HANDLE disk = Open(*p, d.path);
            ASSERT_NE(disk, INVALID_HANDLE_VALUE);
            std::vector<BYTE> buffer(14592, 0);
            DWORD returned = 0;
            ASSERT_TRUE(p->DeviceIoControl(disk, IOCTL_DISK_GET_DRIVE_LAYOUT_EX, NULL, 0, buffer.data(), 14592,
                                           &returned, NULL));
            p->CloseHandle(disk);
            auto* layout = reinterpret_cast<const DRIVE_LAYOUT_INFORMATION_EX*>(buffer.data());
            EXPECT_EQ(returned, offsetof(DRIVE_LAYOUT_INFORMATION_EX, PartitionEntry) +
                                    d.layout.size() * sizeof(PARTITION_INFORMATION_EX));
            EXPECT_EQ((PARTITION_STYLE)layout->PartitionStyle, d.style);
            ASSERT_EQ(layout->PartitionCount, d.layout.size());
            if (d.style == PARTITION_STYLE_MBR)
                EXPECT_EQ(layout->Mbr.Signature, d.signature);
            else
            {
                EXPECT_EQ(Text(layout->Gpt.DiskId), d.diskId);
                EXPECT_EQ((ULONGLONG)layout->Gpt.StartingUsableOffset.QuadPart, d.usableOffset);
                EXPECT_EQ((ULONGLONG)layout->Gpt.UsableLength.QuadPart, d.usableLength);
                EXPECT_EQ(layout->Gpt.MaxPartitionCount, 128u);
            }
            for (size_t i = 0; i < d.layout.size(); ++i)
            {
                SCOPED_TRACE(i);
                const PARTITION_INFORMATION_EX& e = layout->PartitionEntry[i];
                const Entry& want = d.layout[i];
                EXPECT_EQ((PARTITION_STYLE)e.PartitionStyle, d.style);
                EXPECT_EQ(e.PartitionNumber, want.number);
                EXPECT_EQ((ULONGLONG)e.StartingOffset.QuadPart, want.offset);
                EXPECT_EQ((ULONGLONG)e.PartitionLength.QuadPart, want.length);
                EXPECT_FALSE(e.RewritePartition);
                if (d.style == PARTITION_STYLE_MBR)
                {
                    EXPECT_EQ(e.Mbr.PartitionType, want.type);
                    EXPECT_EQ(e.Mbr.BootIndicator != 0, want.boot);
                    EXPECT_EQ(e.Mbr.RecognizedPartition != 0, want.recognized);
                    EXPECT_EQ(e.Mbr.HiddenSectors, want.hiddenSectors);
                }
                else
                {
                    EXPECT_EQ(Text(e.Gpt.PartitionType), want.gptType);
                    if (want.gptId != nullptr)
                    {
                        EXPECT_EQ(Text(e.Gpt.PartitionId), want.gptId);
                    }
                    EXPECT_EQ(e.Gpt.Attributes, want.attributes);
                    EXPECT_EQ(std::wstring(e.Gpt.Name, wcsnlen(e.Gpt.Name, 36)), want.name);
                }
            }
        }
    }
}

TEST(SimulatedStorage, LettersAnswerTheVolumeQueries)
{
    for (const MachineCase& c : Machines())
    {
        SCOPED_TRACE(simmachine::WideToUtf8(c.fixture));
        ScratchMachine machine(c.fixture);
        IPlatform* p = machine.Start();
        ASSERT_NE(p, nullptr);
        std::wstring expected;
        for (const LetterCase& l : c.letters)
            expected += std::wstring(1, l.letter) + L":\\" + L'\0';
        wchar_t roots[128] = {};
        DWORD needed = p->GetLogicalDriveStringsW(0, NULL);
        EXPECT_EQ(needed, expected.size() + 1);
        ASSERT_EQ(p->GetLogicalDriveStringsW(128, roots), expected.size());
        EXPECT_EQ(std::wstring(roots, expected.size()), expected);

        for (const LetterCase& l : c.letters)
        {
            SCOPED_TRACE((char)l.letter);
            std::wstring drive = std::wstring(1, l.letter) + L":";
            std::wstring root = drive + L"\\";
            EXPECT_NE(p->GetLogicalDrives() & (1u << (l.letter - L'A')), 0u);
            EXPECT_EQ(p->GetDriveTypeW(root.c_str()), l.driveType);

            HANDLE volume = p->CreateFileW((L"\\\\.\\" + drive).c_str(), GENERIC_READ | GENERIC_WRITE,
                                           FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_EXISTING, 0, NULL);
            ASSERT_NE(volume, INVALID_HANDLE_VALUE);
            STORAGE_DEVICE_NUMBER number = {};
            DWORD returned = 0;
            ASSERT_TRUE(p->DeviceIoControl(volume, IOCTL_STORAGE_GET_DEVICE_NUMBER, NULL, 0, &number, sizeof(number),
                                           &returned, NULL));
            EXPECT_EQ(number.DeviceNumber, (DWORD)l.disk);
            EXPECT_EQ(number.PartitionNumber, l.partition);
            VOLUME_DISK_EXTENTS extents = {};
            ASSERT_TRUE(p->DeviceIoControl(volume, IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS, NULL, 0, &extents,
                                           sizeof(extents), &returned, NULL));
            EXPECT_EQ(extents.NumberOfDiskExtents, 1u);
            EXPECT_EQ(extents.Extents[0].DiskNumber, (DWORD)l.disk);
            EXPECT_EQ((ULONGLONG)extents.Extents[0].ExtentLength.QuadPart, l.partitionLength);
            p->CloseHandle(volume);

            wchar_t label[261] = L"unchanged", fileSystem[261] = L"unchanged";
            ASSERT_TRUE(p->GetVolumeInformationW(root.c_str(), label, 261, NULL, NULL, NULL, fileSystem, 261));
            EXPECT_STREQ(label, l.label);
            EXPECT_STREQ(fileSystem, l.fileSystem);
            ULARGE_INTEGER free = {}, total = {}, totalFree = {};
            ASSERT_TRUE(p->GetDiskFreeSpaceExW(root.c_str(), &free, &total, &totalFree));
            EXPECT_NEAR((double)free.QuadPart / 1048576.0, l.freeMb, 1e-5);
            EXPECT_EQ(total.QuadPart, l.partitionLength);

            wchar_t name[260] = {};
            ASSERT_TRUE(p->GetVolumeNameForVolumeMountPointW(root.c_str(), name, 260));
            EXPECT_EQ(std::wstring(name).substr(0, 11), L"\\\\?\\Volume{");
            EXPECT_EQ(std::wstring(name).back(), L'\\');
            // The volume's own name opens the same volume.
            std::wstring byName(name);
            byName.pop_back();
            HANDLE again = p->CreateFileW(byName.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL,
                                          OPEN_EXISTING, 0, NULL);
            ASSERT_NE(again, INVALID_HANDLE_VALUE);
            ASSERT_TRUE(p->DeviceIoControl(again, IOCTL_STORAGE_GET_DEVICE_NUMBER, NULL, 0, &number, sizeof(number),
                                           &returned, NULL));
            EXPECT_EQ(number.PartitionNumber, l.partition);
            p->CloseHandle(again);
        }
        // A root needs its backslash, as on Windows.
        EXPECT_FALSE(p->GetVolumeInformationW(L"C:", NULL, 0, NULL, NULL, NULL, NULL, 0));
        EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_NAME);
    }
}

TEST(SimulatedStorage, BuffersTooSmallAreRefusedAsOnWindows)
{
    ScratchMachine machine(L"bios-mbr-desktop");
    IPlatform* p = machine.Start();
    ASSERT_NE(p, nullptr);
    HANDLE disk = Open(*p, L"\\\\.\\PhysicalDrive0");
    ASSERT_NE(disk, INVALID_HANDLE_VALUE);
    // Eight entries need 48 + 8 * 144 bytes; one entry less is refused whole.
    std::vector<BYTE> layout(48 + 7 * 144);
    DWORD returned = 0;
    EXPECT_FALSE(p->DeviceIoControl(disk, IOCTL_DISK_GET_DRIVE_LAYOUT_EX, NULL, 0, layout.data(),
                                    (DWORD)layout.size(), &returned, NULL));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INSUFFICIENT_BUFFER);
    // The descriptor's header alone tells the whole size.
    STORAGE_PROPERTY_QUERY query = {};
    STORAGE_DESCRIPTOR_HEADER header = {};
    ASSERT_TRUE(p->DeviceIoControl(disk, IOCTL_STORAGE_QUERY_PROPERTY, &query, sizeof(query), &header,
                                   sizeof(header), &returned, NULL));
    EXPECT_EQ(returned, sizeof(header));
    EXPECT_GT(header.Size, sizeof(STORAGE_DEVICE_DESCRIPTOR));
    STORAGE_DEVICE_NUMBER number = {};
    EXPECT_FALSE(p->DeviceIoControl(disk, IOCTL_STORAGE_GET_DEVICE_NUMBER, NULL, 0, &number, 8, &returned, NULL));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INSUFFICIENT_BUFFER);
    p->CloseHandle(disk);

    HDEVINFO set = p->SetupDiGetClassDevsW(&GUID_DEVINTERFACE_DISK, NULL, NULL, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    SP_DEVICE_INTERFACE_DATA data = {};
    data.cbSize = sizeof(data);
    ASSERT_TRUE(p->SetupDiEnumDeviceInterfaces(set, NULL, &GUID_DEVINTERFACE_DISK, 0, &data));
    DWORD required = 0;
    EXPECT_FALSE(p->SetupDiGetDeviceInterfaceDetailW(set, &data, NULL, 0, &required, NULL));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(required, offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_W, DevicePath) +
                            (wcslen(kDesktopDisk) + 1) * sizeof(wchar_t));
    p->SetupDiDestroyDeviceInfoList(set);
}

TEST(SimulatedStorage, DevicesOutsideTheModelNeverReachTheRealMachine)
{
    ScratchMachine machine(L"bios-mbr-desktop");
    IPlatform* p = machine.Start();
    ASSERT_NE(p, nullptr);
    for (const wchar_t* path : {L"\\\\.\\PhysicalDrive1", L"\\\\.\\Z:", L"\\\\.\\E:",
                                L"\\\\?\\GLOBALROOT\\Device\\Harddisk0\\Partition9",
                                L"\\\\?\\Volume{00000000-0000-0000-0000-000000000000}"})
    {
        SCOPED_TRACE(simmachine::WideToUtf8(path));
        EXPECT_EQ(Open(*p, path), INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), (DWORD)ERROR_FILE_NOT_FOUND);
    }
    // Z: (the prefix's Unix root) is not listed, yet never looks free.
    EXPECT_EQ(p->GetLogicalDrives() & (1u << 25), 0u);
    EXPECT_NE(p->GetDriveTypeW(L"Z:\\"), (UINT)DRIVE_NO_ROOT_DIR);
    // Ordinary files still go to the real calls.
    HANDLE file = p->CreateFileW((machine / L"machine.json").c_str(), GENERIC_READ, FILE_SHARE_READ, NULL,
                                 OPEN_EXISTING, 0, NULL);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    char head[1] = {};
    DWORD read = 0;
    EXPECT_TRUE(p->ReadFile(file, head, 1, &read, NULL));
    EXPECT_EQ(head[0], '{');
    EXPECT_TRUE(p->CloseHandle(file));
}
