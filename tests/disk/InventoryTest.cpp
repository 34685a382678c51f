// The disk inventory on simulated machines: the whole joined table, the disk
// and letter records behind it, and what a failing query leaves out.

#include <stdio.h>

#include <string>
#include <vector>

#include "disk/DiskInfoManager.h"
#include "tests/disk/DiskTestMachine.h"
#include "tests/disk/ModelBuilder.h"

namespace {

// One expected row of the joined table, every field but the device path
// (checked against the disk's own).
struct Row {
    int disk;
    std::string model;
    int bus;
    int style;
    int number;
    std::string key;
    unsigned long long offset;
    std::string type, id, attributes, name, drive, temp, fileSystem, label, windows;
    double freeMb, sizeMb;
};

std::string Describe(const Row& r) {
    char numbers[160];
    snprintf(numbers, sizeof(numbers), " free=%.3f size=%.3f", r.freeMb, r.sizeMb);
    return "disk=" + std::to_string(r.disk) + " model=" + r.model + " bus=" + std::to_string(r.bus) +
           " style=" + std::to_string(r.style) + " #" + std::to_string(r.number) + " key=" + r.key +
           " offset=" + std::to_string(r.offset) + " type=" + r.type + " id=" + r.id + " attr=" + r.attributes +
           " name=" + r.name + " drive=" + r.drive + " temp=" + r.temp + " fs=" + r.fileSystem +
           " label=" + r.label + " win=" + r.windows + numbers;
}

std::string Describe(const total_partition_info& t) {
    return Describe(Row{t.disk_number, U8(t.model), t.bus_type, t.partition_style, t.partition_number,
                        U8(t.partition_key), t.starting_offset, U8(t.type_name), U8(t.partition_id),
                        U8(t.attributes), U8(t.name), U8(t.drive_letter), U8(t.temp_letter), U8(t.file_system),
                        U8(t.volume_label), U8(t.windows_version), t.free_mb, t.size_mb});
}

void ExpectTable(const CDiskInfoManager& inventory, const std::vector<Row>& expected) {
    ASSERT_EQ(inventory.m_arrTotalPartition.GetSize(), (INT_PTR)expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        const total_partition_info& row = inventory.m_arrTotalPartition[i];
        EXPECT_EQ(Describe(row), Describe(expected[i])) << "row " << i;
        const disk_info* disk = inventory.FindDisk(row.disk_number);
        ASSERT_NE(disk, nullptr) << "row " << i;
        EXPECT_EQ(U8(row.device_path), U8(disk->device_path)) << "row " << i;
    }
    // The layout entries line up with the rows.
    ASSERT_EQ(inventory.m_arrPartition.GetSize(), (INT_PTR)expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(inventory.m_arrPartition[i].disk_number, expected[i].disk);
        EXPECT_EQ(inventory.m_arrPartition[i].partition_number, expected[i].number);
        EXPECT_EQ(inventory.m_arrPartition[i].starting_offset, expected[i].offset);
    }
}

std::string NoLetter() { return U8(NoDriveLetterText()); }
std::string NoTemp() { return U8(NoTempLetterText()); }
std::string NoFs() { return U8(NoFileSystemText()); }
std::string NoLabel() { return U8(NoVolumeLabelText()); }
std::string NoWin() { return U8(NoWindowsText()); }
std::string NotFound() { return U8(WindowsNotFoundText()); }
double Mb(unsigned long long bytes) { return (double)bytes / 1024 / 1024; }
// The size the media query gives: whole cylinders of 255 heads and 63 sectors.
unsigned long long CylinderSize(unsigned long long bytes) {
    const unsigned long long cylinder = 255ULL * 63 * 512;
    return bytes / cylinder * cylinder;
}

const char kDesktopPath[] =
    "\\\\?\\scsi#disk&ven_&prod_wdc_wd5000aakx-00ern#4&2b3c5d7e&0&000000#{53f56307-b6bf-11d0-94f2-00a0c91efb8b}";
const char kUsbPath[] =
    "\\\\?\\usbstor#disk&ven_sandisk&prod_cruzer_blade&rev_1.00#4c530001230315114381&0#{53f56307-b6bf-11d0-94f2-"
    "00a0c91efb8b}";

std::vector<Row> DesktopRows() {
    const std::string m = "WDC WD5000AAKX-00ERMA0";
    return {
        {0, m, BusTypeSata, 0, 1, "0:1", 1048576ULL, "NTFS/exFAT", "活动", "1", "2048", NoLetter(), NoTemp(), NoFs(),
         NoLabel(), NoWin(), 0, 100},
        {0, m, BusTypeSata, 0, 2, "0:2", 105906176ULL, "NTFS/exFAT", "非活动", "1", "206848", "C:", NoTemp(), "NTFS",
         "", "Windows 10", 61440, 204800},
        {0, m, BusTypeSata, 0, 3, "0:3", 214855319552ULL, "NTFS/exFAT", "非活动", "1", "2048", "D:", NoTemp(),
         "NTFS", "Data", NotFound(), 120000, Mb(285251469312ULL)},
    };
}

TEST(DiskInventory, BiosDesktopListsPrimaryAndLogicalPartitionsButNoContainerOrEmptySlot) {
    auto machine = TestMachine::FromFixture(L"bios-mbr-desktop");
    ASSERT_TRUE(machine->Start());
    CDiskInfoManager inventory;
    inventory.Refresh();

    EXPECT_EQ(inventory.m_nInterfaceCount, 1);
    EXPECT_EQ(U8(inventory.m_strInterfacePaths[0]), kDesktopPath);
    ASSERT_EQ(inventory.m_arrDisk.GetSize(), 1);
    const disk_info& disk = inventory.m_arrDisk[0];
    EXPECT_EQ(disk.disk_number, 0);
    EXPECT_EQ(U8(disk.device_path), kDesktopPath);
    EXPECT_EQ(U8(disk.model), "WDC WD5000AAKX-00ERMA0");
    EXPECT_EQ(disk.bus_type, BusTypeSata);
    EXPECT_EQ(disk.removable, 0);
    EXPECT_EQ(U8(disk.partition_style_text), "MBR");
    EXPECT_EQ(disk.size, CylinderSize(500107862016ULL));

    ASSERT_EQ(inventory.m_arrDriveLetter.GetSize(), 2);
    EXPECT_EQ(U8(inventory.m_arrDriveLetter[0].drive), "C:");
    EXPECT_EQ(U8(inventory.m_arrDriveLetter[0].partition_key), "0:2");
    EXPECT_EQ(U8(inventory.m_arrDriveLetter[1].drive), "D:");
    EXPECT_EQ(inventory.m_arrDriveLetter[1].disk_number, 0);
    EXPECT_EQ(inventory.m_arrDriveLetter[1].partition_number, 3);
    EXPECT_EQ(U8(inventory.m_arrDriveLetter[1].partition_key), "0:3");

    ExpectTable(inventory, DesktopRows());
    // The MBR part of a layout entry: type, boot flag, recognized flag, hidden sectors.
    const BYTE* first = inventory.m_arrPartition[0].mbr_gpt;
    EXPECT_EQ(first[0], 0x07);
    EXPECT_EQ(first[1], 1);
    EXPECT_EQ(first[2], 1);
    EXPECT_EQ(*reinterpret_cast<const DWORD*>(first + 4), 2048u);
}

TEST(DiskInventory, GptLaptopIsOrderedByDiskNumberWhateverTheInterfaceOrder) {
    auto machine = TestMachine::FromFixture(L"uefi-gpt-laptop");
    ASSERT_TRUE(machine->Start());
    CDiskInfoManager inventory;
    inventory.Refresh();

    // The walk meets disk 1 first.
    ASSERT_EQ(inventory.m_nInterfaceCount, 2);
    EXPECT_NE(U8(inventory.m_strInterfacePaths[0]).find("st1000lm035"), std::string::npos);
    ASSERT_EQ(inventory.m_arrDisk.GetSize(), 2);
    EXPECT_EQ(inventory.m_arrDisk[0].disk_number, 0);
    EXPECT_EQ(inventory.m_arrDisk[1].disk_number, 1);
    EXPECT_EQ(U8(inventory.m_arrDisk[0].model), "NVMeSamsung SSD 970 EVO Plus 500GB");
    EXPECT_EQ(inventory.m_arrDisk[0].bus_type, BusTypeNvme);
    EXPECT_EQ(U8(inventory.m_arrDisk[1].partition_style_text), "GPT");
    EXPECT_EQ(inventory.m_arrDisk[1].size, CylinderSize(1000204886016ULL));

    const std::string nvme = "NVMeSamsung SSD 970 EVO Plus 500GB", hdd = "ST1000LM035-1RK172";
    const std::string esp = U8(EfiSystemPartitionTypeName()), msr = U8(MsrPartitionTypeName());
    const std::string high = "0x8000000000000000", none = "0x0000000000000000";
    ExpectTable(inventory,
                {
                    {0, nvme, BusTypeNvme, 1, 1, "0:1", 1048576ULL, esp, "{0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F1}",
                     high, "EFI system partition", NoLetter(), NoTemp(), NoFs(), NoLabel(), NoWin(), 0, 100},
                    {0, nvme, BusTypeNvme, 1, 2, "0:2", 105906176ULL, msr, "{1A2B3C4D-5E6F-4A0B-9C1D-2E3F4A5B6C7D}",
                     high, "Microsoft reserved partition", NoLetter(), NoTemp(), NoFs(), NoLabel(), NoWin(), 0, 16},
                    {0, nvme, BusTypeNvme, 1, 3, "0:3", 122683392ULL, "基本数据分区",
                     "{2B3C4D5E-6F7A-4B1C-8D2E-3F4A5B6C7D8E}", none, "Basic data partition", "C:", NoTemp(), "NTFS",
                     "OS", "Windows 10", 210000, Mb(499429408768ULL)},
                    {0, nvme, BusTypeNvme, 1, 4, "0:4", 499552092160ULL, "Windows 恢复分区",
                     "{3C4D5E6F-7A8B-4C2D-9E3F-4A5B6C7D8E9F}", "0x8000000000000001", "", NoLetter(), NoTemp(),
                     NoFs(), NoLabel(), NoWin(), 0, Mb(554696704ULL)},
                    {1, hdd, BusTypeSata, 1, 1, "1:1", 1048576ULL, esp, "{4D5E6F7A-8B9C-4D3E-8F4A-5B6C7D8E9FA0}",
                     high, "EFI system partition", NoLetter(), NoTemp(), NoFs(), NoLabel(), NoWin(), 0, 260},
                    {1, hdd, BusTypeSata, 1, 2, "1:2", 273678336ULL, msr, "{5E6F7A8B-9CAD-4E4F-9A5B-6C7D8E9FA0B1}",
                     none, "Microsoft reserved partition", NoLetter(), NoTemp(), NoFs(), NoLabel(), NoWin(), 0, 16},
                    {1, hdd, BusTypeSata, 1, 3, "1:3", 290455552ULL, "基本数据分区",
                     "{6F7A8B9C-ADBE-4F5A-8B6C-7D8E9FA0B1C2}", none, "Basic data partition", "D:", NoTemp(), "NTFS",
                     "Data", NotFound(), 500000, Mb(999912636416ULL)},
                });
}

TEST(DiskInventory, UsbStickRowsAreListedWithTheirBusType) {
    auto machine = TestMachine::FromFixture(L"with-usb-stick");
    ASSERT_TRUE(machine->Start());
    CDiskInfoManager inventory;
    inventory.Refresh();

    ASSERT_EQ(inventory.m_arrDisk.GetSize(), 2);
    const disk_info& stick = inventory.m_arrDisk[1];
    EXPECT_EQ(U8(stick.device_path), kUsbPath);
    // Vendor and product joined as they come, then trimmed.
    EXPECT_EQ(U8(stick.model), "SanDisk Cruzer Blade");
    EXPECT_EQ(stick.bus_type, BusTypeUsb);
    EXPECT_EQ(stick.removable, 1);
    std::vector<Row> rows = DesktopRows();
    rows.push_back({1, "SanDisk Cruzer Blade", BusTypeUsb, 0, 1, "1:1", 1048576ULL, "FAT32 (LBA)", "活动", "1",
                    "2048", "E:", NoTemp(), "FAT32", "SANDISK", NotFound(), 15200, Mb(16007561216ULL)});
    ExpectTable(inventory, rows);
}

// Disks whose queries fail, a RAW disk, an extended partition with logical
// ones, a letter whose volume gives no device number (as for a volume that
// spans disks), type bytes and GUIDs outside the tables.
TEST(DiskInventory, FailingQueriesLeaveOutWhatTheyShouldAndNothingElse) {
    Json::Value m = model::Machine();
    Json::Value& mbr = model::AddDisk(m, 0, "mbr", 4096);
    mbr["interface_order"] = 3;
    model::AddPartition(mbr, 1, 1, 1000, "0x07");
    Json::Value& extended = model::AddPartition(mbr, 0, 1001, 3000, "0x0F");
    (void)extended;
    mbr["partitions"].append(Json::Value(Json::objectValue))["number"] = 0;
    mbr["partitions"].append(Json::Value(Json::objectValue))["number"] = 0;
    model::AddPartition(mbr, 5, 1002, 1000, "0x07");
    model::AddPartition(mbr, 6, 2003, 500, "0x83");
    model::AddPartition(mbr, 7, 2504, 400, "0x42");
    model::AddVolume(m, 0, 1, "C", "NTFS", 500);
    model::AddVolume(m, 0, 5, "D", "NTFS", 700);

    Json::Value& raw = model::AddDisk(m, 1, "raw", 64);
    raw["interface_order"] = 0;

    Json::Value& gpt = model::AddDisk(m, 2, "gpt", 512);
    gpt["interface_order"] = 5;
    Json::Value& odd = model::AddPartition(gpt, 1, 1, 100, "{11111111-2222-4333-8444-555555555555}");
    odd["id"] = "{AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE}";
    odd["name"] = "odd";
    model::AddPartition(gpt, 2, 101, 100, "basic")["id"] = "{ABCDEF01-2345-4678-9ABC-DEF012345678}";
    model::AddVolume(m, 2, 2, "E", "NTFS", 50)["fail"].append("device_number");

    Json::Value& noMedia = model::AddDisk(m, 3, "mbr", 128);
    noMedia["interface_order"] = 1;
    noMedia["fail"].append("media_types");
    model::AddPartition(noMedia, 1, 1, 100, "0x0C");

    Json::Value& noLayout = model::AddDisk(m, 4, "mbr", 128);
    noLayout["interface_order"] = 2;
    noLayout["fail"].append("layout");
    model::AddPartition(noLayout, 1, 1, 100, "0x07");

    Json::Value& noProperty = model::AddDisk(m, 5, "mbr", 128);
    noProperty["interface_order"] = 4;
    noProperty["fail"].append("property");
    model::AddPartition(noProperty, 1, 1, 100, "0x07");

    auto machine = TestMachine::FromModel(m);
    ASSERT_TRUE(machine->Start());
    CDiskInfoManager inventory;
    inventory.Refresh();

    EXPECT_EQ(inventory.m_nInterfaceCount, 6);
    ASSERT_EQ(inventory.m_arrDisk.GetSize(), 5);
    const char* styles[] = {"MBR", "RAW", "GPT", "MBR", ""};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(inventory.m_arrDisk[i].disk_number, i);
        EXPECT_EQ(U8(inventory.m_arrDisk[i].partition_style_text), styles[i]) << "disk " << i;
        EXPECT_EQ(U8(inventory.m_arrDisk[i].model), "Test Disk " + std::to_string(i));
    }
    EXPECT_EQ(inventory.m_arrDisk[3].size, 0u);
    EXPECT_EQ(inventory.m_arrDisk[4].size, CylinderSize(128 * model::MB));

    // E: gave no device number: it has no letter record and its row no letter.
    ASSERT_EQ(inventory.m_arrDriveLetter.GetSize(), 2);
    EXPECT_EQ(U8(inventory.m_arrDriveLetter[0].drive), "C:");
    EXPECT_EQ(U8(inventory.m_arrDriveLetter[1].drive), "D:");

    const unsigned long long MB = model::MB;
    ExpectTable(
        inventory,
        {
            {0, "Test Disk 0", BusTypeSata, 0, 1, "0:1", 1 * MB, "NTFS/exFAT", "非活动", "1", "2048", "C:", NoTemp(),
             "NTFS", "Vol0-1", NotFound(), 500, 1000},
            {0, "Test Disk 0", BusTypeSata, 0, 5, "0:5", 1002 * MB, "NTFS/exFAT", "非活动", "1",
             std::to_string(1002 * 2048), "D:", NoTemp(), "NTFS", "Vol0-5", NotFound(), 700, 1000},
            {0, "Test Disk 0", BusTypeSata, 0, 6, "0:6", 2003 * MB, "0x83", "非活动", "1", std::to_string(2003 * 2048),
             NoLetter(), NoTemp(), NoFs(), NoLabel(), NoWin(), 0, 500},
            {0, "Test Disk 0", BusTypeSata, 0, 7, "0:7", 2504 * MB, "动态磁盘分区", "非活动", "1",
             std::to_string(2504 * 2048), NoLetter(), NoTemp(), NoFs(), NoLabel(), NoWin(), 0, 400},
            {2, "Test Disk 2", BusTypeSata, 1, 1, "2:1", 1 * MB, "{11111111-2222-4333-8444-555555555555}",
             "{AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE}", "0x0000000000000000", "odd", NoLetter(), NoTemp(), NoFs(),
             NoLabel(), NoWin(), 0, 100},
            {2, "Test Disk 2", BusTypeSata, 1, 2, "2:2", 101 * MB, "基本数据分区",
             "{ABCDEF01-2345-4678-9ABC-DEF012345678}", "0x0000000000000000", "", NoLetter(), NoTemp(), NoFs(),
             NoLabel(), NoWin(), 0, 100},
            {3, "Test Disk 3", BusTypeSata, 0, 1, "3:1", 1 * MB, "FAT32 (LBA)", "非活动", "1", "2048", NoLetter(),
             NoTemp(), NoFs(), NoLabel(), NoWin(), 0, 100},
        });
}

TEST(DiskInventory, AFailedInterfaceDetailEndsTheWalk) {
    Json::Value m = model::Machine();
    for (int n = 0; n < 3; ++n)
        model::AddPartition(model::AddDisk(m, n, "mbr", 128), 1, 1, 100, "0x07");
    m["disks"][1]["fail"].append("interface_detail");
    auto machine = TestMachine::FromModel(m);
    ASSERT_TRUE(machine->Start());
    CDiskInfoManager inventory;
    inventory.Refresh();
    EXPECT_EQ(inventory.m_nInterfaceCount, 1);
    ASSERT_EQ(inventory.m_arrDisk.GetSize(), 1);
    EXPECT_EQ(inventory.m_arrDisk[0].disk_number, 0);
    EXPECT_EQ(inventory.m_arrTotalPartition.GetSize(), 1);
}

TEST(DiskInventory, TakesTheFirst64DiskInterfacesOnly) {
    Json::Value m = model::Machine();
    for (int n = 0; n < 66; ++n)
        model::AddDisk(m, n, "raw", 64);
    auto machine = TestMachine::FromModel(m);
    ASSERT_TRUE(machine->Start());
    CDiskInfoManager inventory;
    inventory.Refresh();
    EXPECT_EQ(inventory.m_nInterfaceCount, 64);
    ASSERT_EQ(inventory.m_arrDisk.GetSize(), 64);
    EXPECT_EQ(inventory.m_arrDisk[63].disk_number, 63);
    EXPECT_EQ(inventory.m_arrTotalPartition.GetSize(), 0);
}

TEST(DiskInventory, ARefreshReplacesEverything) {
    auto machine = TestMachine::FromFixture(L"with-usb-stick");
    ASSERT_TRUE(machine->Start());
    CDiskInfoManager inventory;
    inventory.Refresh();
    ASSERT_EQ(inventory.m_arrTotalPartition.GetSize(), 4);
    machine->Stop();

    auto smaller = TestMachine::FromFixture(L"bios-mbr-desktop");
    ASSERT_TRUE(smaller->Start());
    inventory.Refresh();
    EXPECT_EQ(inventory.m_nInterfaceCount, 1);
    EXPECT_EQ(inventory.m_arrDisk.GetSize(), 1);
    EXPECT_EQ(inventory.m_arrDriveLetter.GetSize(), 2);
    ExpectTable(inventory, DesktopRows());
}

TEST(InstalledWindows, TheSystemFileVersionNamesTheWindows) {
    struct Case {
        const char* letter;
        const char* version;  // null: no system file
        const char* expected;
    } cases[] = {
        {"D", "5.0.2195.6717", "Windows 2000"}, {"E", "5.1.2600.5512", "Windows XP"},
        {"F", "5.2.3790.3959", "Windows 2003"}, {"G", "6.0.6002.18005", "Windows Vista"},
        {"H", "6.1.7601.17514", "Windows 7"},   {"I", "6.2.9200.16384", "Windows 8"},
        {"J", "6.3.9600.16384", "Windows 8.1"}, {"K", "10.0.19041.1", "Windows 10"},
        {"L", "10.0.22000.1", "Windows 11"},    {"M", "10.0.22000.2", "Windows 10"},
        {"N", "4.0.1381.1", "未知系统"},        {"O", nullptr, "未找到系统"},
    };
    Json::Value m = model::Machine();
    Json::Value& disk = model::AddDisk(m, 0, "gpt", 2048);
    int number = 1;
    for (const Case& c : cases) {
        model::AddPartition(disk, number, 1 + 100 * (number - 1), 100, "basic");
        Json::Value& v = model::AddVolume(m, 0, number, c.letter);
        if (c.version)
            v["windows"] = c.version;
        ++number;
    }
    auto machine = TestMachine::FromModel(m);
    ASSERT_TRUE(machine->Start());
    for (const Case& c : cases)
        EXPECT_EQ(U8(DetectInstalledWindows(CString(c.letter) + L":")), c.expected) << c.letter;
    // No drive at all is no Windows, not the current drive's.
    EXPECT_EQ(U8(DetectInstalledWindows(CString())), U8(WindowsNotFoundText()));
}

TEST(PartitionNames, GuidTextIsBracedUpperCaseAndUnknownTypesShowTheirGuid) {
    const GUID esp = {0xC12A7328, 0xF81F, 0x11D2, {0xBA, 0x4B, 0x00, 0xA0, 0xC9, 0x3E, 0xC9, 0x3B}};
    EXPECT_EQ(U8(GuidToText(esp)), "{C12A7328-F81F-11D2-BA4B-00A0C93EC93B}");
    EXPECT_EQ(U8(GptPartitionTypeName(GuidToText(esp))), U8(EfiSystemPartitionTypeName()));
    // The table compares exactly: a lower-case text is not the ESP.
    EXPECT_EQ(U8(GptPartitionTypeName(L"{c12a7328-f81f-11d2-ba4b-00a0c93ec93b}")),
              "{c12a7328-f81f-11d2-ba4b-00a0c93ec93b}");
    EXPECT_EQ(U8(MbrPartitionTypeName(0x0B)), "FAT32");
    EXPECT_EQ(U8(MbrPartitionTypeName(0x00)), "0x00");
    EXPECT_EQ(U8(MbrPartitionTypeName(0xEF)), "0xEF");
}

}  // namespace
