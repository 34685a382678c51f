// The USB disk manager on simulated machines: which disks and volumes it
// lists, the captions and partition lists it builds from them, and the device
// operations around raw writes (lock or dismount, restart, safe ejection).

#include "disk/UsbDiskManager.h"

#include "disk/DiskTexts.h"
#include "simmachine/DevicePaths.h"
#include "simmachine/MachineOps.h"
#include "simmachine/SimPlatformImpl.h"
#include "tests/disk/UsbDiskTestSupport.h"

#include <gtest/gtest.h>

#include <process.h>

#include <string>
#include <vector>

namespace {

std::string Utf8(const CString& text) {
    return simmachine::WideToUtf8(std::wstring(text.GetString()));
}

std::wstring PathOf(const TestMachine& machine, int disk) {
    const simmachine::Machine model = machine.Read();
    const simmachine::Disk* d = model.FindDisk(disk);
    return d != nullptr ? d->interfacePath : std::wstring();
}

class UsbDiskManagerOnMachine : public ::testing::Test {
protected:
    bool Start(const wchar_t* fixture, void (*change)(Json::Value&) = nullptr) {
        m_machine = TestMachine::FromFixture(fixture, change);
        return m_machine->Start();
    }
    void TearDown() override {
        if (m_machine)
            m_machine->Stop();
    }
    CString Path(int disk) const { return CString(PathOf(*m_machine, disk).c_str()); }

    LogCapture m_log;
    std::unique_ptr<TestMachine> m_machine;
};

TEST_F(UsbDiskManagerOnMachine, OnlyUsbDisksAreListedInDiskNumberOrder) {
    ASSERT_TRUE(Start(L"several-usb-sticks"));
    const simmachine::Machine model = m_machine->Read();
    CUsbDiskManager manager;
    manager.RefreshUsbDisks();

    struct Expected {
        int number;
        const wchar_t* model;
        int removable;
        ULONGLONG size;  // whole cylinders of 255 heads and 63 sectors
    } expected[] = {
        {1, L"SanDisk Cruzer Blade    ", 1, 16006394880ULL},
        // Longer than the first disk's whole descriptor: read in full all the same.
        {2, L"KingstonDataTraveler 3.0 with a product name longer than the first disk's whole descriptor", 1,
         32012789760ULL},
        {3, L"未知厂商 External USB 3.0", 0, 1000194048000ULL},
    };
    ASSERT_EQ(manager.m_arrUsbDisk.GetSize(), 3);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const usb_disk_info& disk = manager.m_arrUsbDisk[i];
        const simmachine::Disk* modelDisk = model.FindDisk(expected[i].number);
        ASSERT_NE(modelDisk, nullptr);
        EXPECT_EQ(disk.disk_number, expected[i].number);
        EXPECT_EQ(std::wstring(disk.device_path.GetString()), modelDisk->interfacePath);
        EXPECT_EQ(Utf8(disk.model), simmachine::WideToUtf8(expected[i].model));
        EXPECT_EQ(disk.bus_type, 7);
        EXPECT_EQ(disk.removable, expected[i].removable);
        EXPECT_TRUE(disk.partition_style_text.IsEmpty());
        EXPECT_EQ(disk.size, expected[i].size);
        EXPECT_EQ(disk.dev_info_data.cbSize, sizeof(SP_DEVINFO_DATA));
        EXPECT_EQ(disk.dev_info_data.DevInst, modelDisk->devNode);
    }

    CStringArray paths;
    paths.Add(L"left over");
    manager.GetDiskPaths(paths);
    ASSERT_EQ(paths.GetSize(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(paths[i].Compare(Path(i + 1)), 0) << i;

    CString upperCase = Path(1);
    upperCase.MakeUpper();
    struct Lookup {
        const char* what;
        CString path;
        ULONGLONG size;
        BOOL fixed;
        BOOL listed;
        int number;
    } lookups[] = {
        {"a removable stick", Path(1), 16006394880ULL, FALSE, TRUE, 1},
        {"a fixed USB disk", Path(3), 1000194048000ULL, TRUE, TRUE, 3},
        {"the internal disk", Path(0), 0, FALSE, FALSE, -1},
        {"a stick's path in other case", upperCase, 0, FALSE, FALSE, -1},
    };
    for (const Lookup& l : lookups) {
        SCOPED_TRACE(l.what);
        EXPECT_EQ(manager.GetDiskSize(l.path), l.size);
        EXPECT_EQ(manager.IsDiskFixed(l.path), l.fixed);
        EXPECT_EQ(manager.HasDisk(l.path), l.listed);
        EXPECT_EQ(manager.GetDiskNumber(l.path), l.number);
    }
    EXPECT_TRUE(manager.IsDiskFixedByNumber(3));
    EXPECT_FALSE(manager.IsDiskFixedByNumber(1));
    EXPECT_FALSE(manager.IsDiskFixedByNumber(0));
}

TEST_F(UsbDiskManagerOnMachine, AQueryThatFailsLeavesItsDiskOut) {
    ASSERT_TRUE(Start(L"several-usb-sticks", [](Json::Value& root) {
        root["disks"][1]["fail"].append("device_number");
        root["disks"][2]["fail"].append("property");
        root["disks"][3]["fail"].append("media_types");
    }));
    CUsbDiskManager manager;
    manager.RefreshUsbDisks();
    ASSERT_EQ(manager.m_arrUsbDisk.GetSize(), 1);
    EXPECT_EQ(manager.m_arrUsbDisk[0].disk_number, 3);
    EXPECT_EQ(manager.m_arrUsbDisk[0].size, 0u);
}

TEST_F(UsbDiskManagerOnMachine, EveryFixedOrRemovableLetterGivesAVolumeRecord) {
    ASSERT_TRUE(Start(L"several-usb-sticks", [](Json::Value& root) {
        root["volumes"][2]["fail"].append("volume_name");         // F:
        root["volumes"][4]["fail"].append("volume_information");  // G:
    }));
    const simmachine::Machine model = m_machine->Read();
    CUsbDiskManager manager;
    manager.RefreshVolumes();

    struct Expected {
        const wchar_t* drive;
        int disk;
        int partition;
        const wchar_t* key;
        bool hasVolumeName;
        const wchar_t* label;
        const wchar_t* fileSystem;
    } expected[] = {
        {L"C:", 0, 1, L"0:1", true, L"", L"NTFS"},
        {L"E:", 1, 1, L"1:1", true, L"SANDISK", L"FAT32"},
        {L"F:", 1, 2, L"1:2", false, L"DATA", L"NTFS"},
        {L"G:", 2, 2, L"2:2", true, L"", L""},
        {L"H:", 3, 1, L"3:1", true, L"Backup", L"NTFS"},
    };
    ASSERT_EQ(manager.m_arrUsbPart.GetSize(), 5);
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        const usb_disk_part_info& part = manager.m_arrUsbPart[i];
        EXPECT_EQ(std::wstring(part.drive.GetString()), expected[i].drive);
        EXPECT_EQ(part.disk_number, expected[i].disk);
        EXPECT_EQ(part.partition_number, expected[i].partition);
        EXPECT_EQ(part.partition_key.Compare(MakePartitionKey(expected[i].disk, expected[i].partition)), 0);
        EXPECT_EQ(std::wstring(part.partition_key.GetString()), expected[i].key);
        const simmachine::Volume* volume = model.FindVolume(expected[i].disk, (DWORD)expected[i].partition);
        ASSERT_NE(volume, nullptr);
        EXPECT_EQ(std::wstring(part.volume_name.GetString()),
                  expected[i].hasVolumeName ? simmachine::VolumeName(*volume) : std::wstring());
        EXPECT_EQ(std::wstring(part.volume_label.GetString()), expected[i].label);
        EXPECT_EQ(std::wstring(part.file_system.GetString()), expected[i].fileSystem);
    }
}

TEST_F(UsbDiskManagerOnMachine, ADisksPartitionsAreItsVolumesThenItsPartitionsWithoutOne) {
    ASSERT_TRUE(Start(L"several-usb-sticks"));
    CUsbDiskManager manager;
    manager.RefreshUsbDisks();

    struct Row {
        const wchar_t* drive;
        int partition;
        bool volume;
    };
    struct Case {
        const char* what;
        int disk;
        std::vector<Row> rows;
    } cases[] = {
        {"a stick with two volumes and a partition without one",
         1,
         {{L"E:", 1, true}, {L"F:", 2, true}, {L"", 3, false}}},
        // The EFI system partition of a stick has a volume but no letter.
        {"a GPT stick with an EFI system partition", 2, {{L"G:", 2, true}, {L"", 1, false}}},
        {"a disk that is not a USB disk: its volumes only", 0, {{L"C:", 1, true}}},
        {"a disk the machine does not have", 7, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CArray<usb_disk_part_info> parts;
        parts.Add(usb_disk_part_info());
        manager.ListDiskPartitions(c.disk, parts);
        ASSERT_EQ(parts.GetSize(), (INT_PTR)c.rows.size());
        for (size_t i = 0; i < c.rows.size(); ++i) {
            SCOPED_TRACE(i);
            const usb_disk_part_info& part = parts[i];
            EXPECT_EQ(std::wstring(part.drive.GetString()), c.rows[i].drive);
            EXPECT_EQ(part.disk_number, c.disk);
            EXPECT_EQ(part.partition_number, c.rows[i].partition);
            EXPECT_EQ(part.partition_key.Compare(MakePartitionKey(c.disk, c.rows[i].partition)), 0);
            EXPECT_EQ(part.volume_name.IsEmpty(), !c.rows[i].volume);
            if (!c.rows[i].volume) {
                EXPECT_EQ(part.volume_label.Compare(NoVolumeLabelText()), 0);
                EXPECT_EQ(part.file_system.Compare(NoFileSystemText()), 0);
            }
        }
    }
}

TEST_F(UsbDiskManagerOnMachine, ACaptionShowsLettersNumberModelAndSize) {
    ASSERT_TRUE(Start(L"several-usb-sticks"));
    CUsbDiskManager manager;
    manager.RefreshUsbDisks();
    // Before the volumes are read, a stick shows no letters.
    EXPECT_EQ(Utf8(manager.GetDiskCaption(Path(1))), "() 磁盘1: SanDisk Cruzer Blade [17 GB]");
    manager.RefreshVolumes();
    struct Case {
        int disk;
        const char* caption;
    } cases[] = {
        {1, "(E:F:) 磁盘1: SanDisk Cruzer Blade [17 GB]"},
        {2, "(G:) 磁盘2: KingstonDataTraveler 3.0 with a product name longer than the first disk's whole "
            "descriptor [33 GB]"},
        {3, "(H:) 磁盘3: 未知厂商 External USB 3.0 [1 TB]"},
        {0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.disk);
        const CString caption = manager.GetDiskCaption(Path(c.disk));
        EXPECT_EQ(Utf8(caption), c.caption);
        EXPECT_LT(caption.Find(L"  "), 0);
    }
    EXPECT_EQ(Utf8(manager.GetDiskLetters(1)), "(E:F:");
    EXPECT_EQ(Utf8(manager.GetDiskLetters(9)), "(");
}

TEST(UsbSizeTexts, SizesAreRoundedUpToGbAndDownFromTbOn) {
    struct Case {
        double value;
        bool megabytes;
        const char* text;
    } cases[] = {
        {0, false, "0 bytes"},
        {999, false, "999 bytes"},
        {1000, false, "1 KB"},
        {1001, false, "2 KB"},
        {1500000, false, "2 MB"},
        {16006394880.0, false, "17 GB"},
        {999e9, false, "999 GB"},
        {1.5e12, false, "1 TB"},
        {1.8e19, false, "18 EB"},
        {1023, true, "1023 MB"},
        {1024, true, "1 GB"},
        {1536, true, "2 GB"},
        {1.5 * 1024 * 1024, true, "1 TB"},
        {0.5, true, "1 MB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        const CString text = c.megabytes ? FormatSizeFromMb(c.value) : FormatSizeDecimal((ULONGLONG)c.value);
        EXPECT_EQ(Utf8(text), c.text);
    }
    // Past the last unit the value stays in it.
    EXPECT_EQ(Utf8(FormatSizeFromMb(1e30)), "867361737988 YB");
}

TEST(UsbVolumeEntries, AKeyFindsItsDrivesAndTheLastVolumeName) {
    auto part = [](const wchar_t* drive, const wchar_t* key, const wchar_t* volume) {
        usb_disk_part_info p;
        p.drive = drive;
        p.partition_key = key;
        p.volume_name = volume;
        return p;
    };
    CArray<usb_disk_part_info> parts;
    parts.Add(part(L"E:", L"1:1", L"\\\\?\\Volume{A}\\"));
    parts.Add(part(L"", L"1:2", L""));
    parts.Add(part(L"F:", L"1:1", L"\\\\?\\Volume{B}\\"));
    parts.Add(part(L"G:", L"1:1", L""));
    parts.Add(part(L"", L"2:1", L"\\\\?\\Volume{C}\\"));
    struct Case {
        const wchar_t* key;
        BOOL found;
        std::vector<std::wstring> drives;
        const wchar_t* volume;
    } cases[] = {
        {L"1:1", TRUE, {L"E:", L"F:", L"G:"}, L"\\\\?\\Volume{B}\\"},
        {L"1:2", TRUE, {}, L""},
        {L"2:1", TRUE, {}, L"\\\\?\\Volume{C}\\"},
        {L"3:1", FALSE, {}, L""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(simmachine::WideToUtf8(c.key));
        CStringArray drives;
        drives.Add(L"stale");
        CString volume = L"stale";
        EXPECT_EQ(FindVolumeEntry(c.key, parts, drives, volume), c.found);
        ASSERT_EQ(drives.GetSize(), (INT_PTR)c.drives.size());
        for (size_t i = 0; i < c.drives.size(); ++i)
            EXPECT_EQ(std::wstring(drives[i].GetString()), c.drives[i]);
        EXPECT_EQ(std::wstring(volume.GetString()), c.volume);
    }
}

TEST_F(UsbDiskManagerOnMachine, VolumesThatCannotBeLockedAreDismountedAndOthersLeftMounted) {
    ASSERT_TRUE(Start(L"several-usb-sticks", [](Json::Value& root) {
        root["disks"][1]["read_only"] = true;
        root["volumes"][2]["fail"].append("lock");  // F:
        root["volumes"][3]["fail"].append("lock");  // the ESP of disk 2, which has no letter
    }));
    CUsbDiskManager manager;
    manager.RefreshUsbDisks();
    manager.LockOrDismountVolumes(1, FALSE);
    EXPECT_FALSE(m_machine->Read().FindDisk(1)->readOnly);
    EXPECT_EQ(CountMachineLog(*m_machine, "FSCTL_DISMOUNT_VOLUME", 1, 1), 0);
    EXPECT_EQ(CountMachineLog(*m_machine, "FSCTL_DISMOUNT_VOLUME", 1, 2), 1);
    EXPECT_EQ(m_log.Count("(E:)"), 0) << m_log.Text();
    EXPECT_EQ(m_log.Count("FSCTL_LOCK_VOLUME(F:) failed: error 5"), 1) << m_log.Text();

    // The stick with an EFI system partition: only its lettered volume is
    // locked; the partition without a letter is never opened or dismounted.
    manager.LockOrDismountVolumes(2, FALSE);
    EXPECT_EQ(CountMachineLog(*m_machine, "FSCTL_DISMOUNT_VOLUME", 2), 0);
    EXPECT_EQ(m_log.Count("FSCTL_LOCK_VOLUME(G:)"), 0);
}

TEST_F(UsbDiskManagerOnMachine, TheDismountToolRunsOnEachLetteredVolumeWhenAsked) {
    ASSERT_TRUE(Start(L"several-usb-sticks"));
    CUsbDiskManager manager;
    manager.RefreshUsbDisks();
    manager.LockOrDismountVolumes(1, TRUE);
    EXPECT_EQ(m_log.Count("Dismount tool on E: ended with"), 1) << m_log.Text();
    EXPECT_EQ(m_log.Count("Dismount tool on F: ended with"), 1) << m_log.Text();
    EXPECT_EQ(m_log.Count("Dismount tool on"), 2) << m_log.Text();
}

TEST_F(UsbDiskManagerOnMachine, AnEjectVetoedThreeTimesReturnsTheLastCodeAfterThreeRetries) {
    ASSERT_TRUE(Start(L"usb-stick-in-use"));
    CUsbDiskManager manager;
    manager.RefreshUsbDisks();
    ASSERT_TRUE(manager.HasDisk(Path(1)));
    const DWORD started = GetTickCount();
    EXPECT_EQ(manager.EjectUsbDisk(Path(1)), (CONFIGRET)CR_REMOVE_VETOED);
    EXPECT_GE(GetTickCount() - started, 900u);
    EXPECT_EQ(m_log.Count("Ejecting disk 1 failed: configuration manager code 23, vetoed by "
                          "\"\\Device\\HarddiskVolume5 (explorer.exe holds a file open)\""),
              3)
        << m_log.Text();
    EXPECT_EQ(CountMachineLog(*m_machine, "CM_Request_Device_EjectW", 1), 3);
    // After each veto the stick's volume was locked or, as here, dismounted.
    EXPECT_EQ(CountMachineLog(*m_machine, "FSCTL_DISMOUNT_VOLUME", 1, 1), 3);
    EXPECT_EQ(CountMachineLog(*m_machine, "IOCTL_DISK_SET_DISK_ATTRIBUTES", 1), 3);
    EXPECT_NE(m_machine->Read().FindDisk(1), nullptr);
}

TEST_F(UsbDiskManagerOnMachine, AnEjectTakesTheStickOutOfTheMachine) {
    ASSERT_TRUE(Start(L"several-usb-sticks"));
    CUsbDiskManager manager;
    manager.RefreshUsbDisks();
    const CString stick = Path(2);
    EXPECT_EQ(manager.EjectUsbDisk(stick), (CONFIGRET)CR_SUCCESS);
    EXPECT_EQ(CountMachineLog(*m_machine, "CM_Request_Device_EjectW", 2), 1);
    EXPECT_EQ(m_machine->Read().FindDisk(2), nullptr);
    EXPECT_EQ(m_log.Text(), "");

    EXPECT_EQ(manager.EjectUsbDisk(Path(0)), (CONFIGRET)CR_INVALID_DEVNODE);
    EXPECT_EQ(CountMachineLog(*m_machine, "CM_Request_Device_EjectW"), 1);
}

// A configuration manager that reports success while naming a veto.
class SuccessWithVetoPlatform : public simmachine::SimPlatform {
public:
    using simmachine::SimPlatform::SimPlatform;
    CONFIGRET CM_Request_Device_EjectW(DEVINST, PPNP_VETO_TYPE vetoType, LPWSTR vetoName, ULONG vetoNameLength,
                                       ULONG) override {
        ++attempts;
        if (vetoType != nullptr)
            *vetoType = PNP_VetoOutstandingOpen;
        wcsncpy(vetoName, L"explorer.exe", vetoNameLength - 1);
        vetoName[vetoNameLength - 1] = 0;
        return CR_SUCCESS;
    }
    int attempts = 0;
};

TEST_F(UsbDiskManagerOnMachine, AVetoReportedWithASuccessCodeIsNotASuccess) {
    m_machine = TestMachine::FromFixture(L"several-usb-sticks");
    SuccessWithVetoPlatform platform(m_machine->ModelPath());
    std::wstring error;
    ASSERT_TRUE(platform.Start(120000, error)) << simmachine::WideToUtf8(error);
    struct Restore {
        ~Restore() { SetPlatformForTest(nullptr); }
    } restore;
    SetPlatformForTest(&platform);
    CUsbDiskManager manager;
    manager.RefreshUsbDisks();
    EXPECT_EQ(manager.EjectUsbDisk(Path(1)), (CONFIGRET)CR_REMOVE_VETOED);
    EXPECT_EQ(platform.attempts, 3);
    EXPECT_EQ(m_log.Count("vetoed by \"explorer.exe\""), 3) << m_log.Text();
}

TEST_F(UsbDiskManagerOnMachine, ARestartDisablesTheDeviceTwiceAndEnablesItAgain) {
    ASSERT_TRUE(Start(L"several-usb-sticks"));
    CUsbDiskManager manager;
    manager.RefreshUsbDisks();
    EXPECT_EQ(manager.RestartDeviceNode(Path(1)), (CONFIGRET)CR_SUCCESS);
    EXPECT_EQ(CountMachineLog(*m_machine, "CM_Disable_DevNode", 1), 2);
    EXPECT_EQ(CountMachineLog(*m_machine, "CM_Enable_DevNode", 1), 1);
    EXPECT_TRUE(m_machine->Read().FindDisk(1)->enabled);
    manager.RefreshVolumes();
    EXPECT_EQ(Utf8(manager.GetDiskLetters(1)), "(E:F:");

    EXPECT_EQ(manager.RestartDeviceNode(Path(0)), (CONFIGRET)CR_INVALID_DEVNODE);
    EXPECT_EQ(CountMachineLog(*m_machine, "CM_Disable_DevNode"), 2);
}

// A configuration manager whose second disable of a device fails.
class SecondDisableFailsPlatform : public simmachine::SimPlatform {
public:
    using simmachine::SimPlatform::SimPlatform;
    CONFIGRET CM_Disable_DevNode(DEVINST devInst, ULONG flags) override {
        if (++disables == 2)
            return CR_NOT_DISABLEABLE;
        return simmachine::SimPlatform::CM_Disable_DevNode(devInst, flags);
    }
    int disables = 0;
};

TEST_F(UsbDiskManagerOnMachine, AFailedRestartStillEnablesTheDeviceAgain) {
    m_machine = TestMachine::FromFixture(L"several-usb-sticks");
    SecondDisableFailsPlatform platform(m_machine->ModelPath());
    std::wstring error;
    ASSERT_TRUE(platform.Start(120000, error)) << simmachine::WideToUtf8(error);
    struct Restore {
        ~Restore() { SetPlatformForTest(nullptr); }
    } restore;
    SetPlatformForTest(&platform);
    CUsbDiskManager manager;
    manager.RefreshUsbDisks();
    EXPECT_EQ(manager.RestartDeviceNode(Path(1)), (CONFIGRET)CR_NOT_DISABLEABLE);
    EXPECT_EQ(CountMachineLog(*m_machine, "CM_Enable_DevNode", 1), 1);
    EXPECT_TRUE(m_machine->Read().FindDisk(1)->enabled);
}

TEST_F(UsbDiskManagerOnMachine, AStickUnpluggedWhileListedAnswersWithTheDeviceCodes) {
    ASSERT_TRUE(Start(L"several-usb-sticks"));
    CUsbDiskManager manager;
    manager.RefreshUsbDisks();
    manager.RefreshVolumes();
    const CString stick = Path(1);
    std::wstring error;
    ASSERT_TRUE(simmachine::UnplugDisk(simmachine::ModelFile(m_machine->ModelPath()), 1, simmachine::Announce::Never,
                                       error))
        << simmachine::WideToUtf8(error);

    // Still listed until the next refresh: the lookups answer from the list
    // and the device operations with the configuration manager's code.
    EXPECT_TRUE(manager.HasDisk(stick));
    EXPECT_EQ(Utf8(manager.GetDiskCaption(stick)), "(E:F:) 磁盘1: SanDisk Cruzer Blade [17 GB]");
    EXPECT_EQ(manager.RestartDeviceNode(stick), (CONFIGRET)CR_NO_SUCH_DEVNODE);
    EXPECT_EQ(manager.EjectUsbDisk(stick), (CONFIGRET)CR_NO_SUCH_DEVNODE);
    CArray<usb_disk_part_info> parts;
    manager.ListDiskPartitions(1, parts);
    EXPECT_EQ(parts.GetSize(), 0);
    manager.LockOrDismountVolumes(1, FALSE);
    EXPECT_EQ(m_log.Count("CreateFileW(\\\\.\\PhysicalDrive1) failed"), 1) << m_log.Text();

    manager.RefreshUsbDisks();
    EXPECT_FALSE(manager.HasDisk(stick));
    EXPECT_EQ(Utf8(manager.GetDiskCaption(stick)), "");
}

struct ListingJob {
    CUsbDiskManager* manager;
    int disk;
    int rounds;
    size_t expectedRows;
    int wrong;
    CString path;
    const char* caption;
};

unsigned __stdcall ListRepeatedly(void* argument) {
    ListingJob* job = static_cast<ListingJob*>(argument);
    for (int round = 0; round < job->rounds; ++round) {
        CArray<usb_disk_part_info> parts;
        job->manager->ListDiskPartitions(job->disk, parts);
        bool right = (size_t)parts.GetSize() == job->expectedRows;
        for (INT_PTR i = 0; right && i < parts.GetSize(); ++i)
            right = parts[i].disk_number == job->disk &&
                    parts[i].partition_key.Compare(MakePartitionKey(job->disk, parts[i].partition_number)) == 0;
        if (!right)
            ++job->wrong;
    }
    return 0;
}

unsigned __stdcall RefreshRepeatedly(void* argument) {
    ListingJob* job = static_cast<ListingJob*>(argument);
    for (int round = 0; round < job->rounds; ++round) {
        job->manager->RefreshUsbDisks();
        job->manager->RefreshVolumes();
        if (Utf8(job->manager->GetDiskCaption(job->path)) != job->caption)
            ++job->wrong;
    }
    return 0;
}

// Layout replies that arrive and then take a while to be read: a buffer
// that two threads share would be overwritten under the first one's loop.
class SlowLayoutPlatform : public simmachine::SimPlatform {
public:
    using simmachine::SimPlatform::SimPlatform;
    BOOL DeviceIoControl(HANDLE device, DWORD code, LPVOID in, DWORD inSize, LPVOID out, DWORD outSize,
                         LPDWORD returned, LPOVERLAPPED overlapped) override {
        BOOL ok = simmachine::SimPlatform::DeviceIoControl(device, code, in, inSize, out, outSize, returned,
                                                           overlapped);
        if (code == IOCTL_DISK_GET_DRIVE_LAYOUT_EX)
            Sleep(30);
        return ok;
    }
};

TEST_F(UsbDiskManagerOnMachine, MakeThreadsListTheirSticksAtTheSameTime) {
    m_machine = TestMachine::FromFixture(L"several-usb-sticks");
    SlowLayoutPlatform platform(m_machine->ModelPath());
    std::wstring error;
    ASSERT_TRUE(platform.Start(120000, error)) << simmachine::WideToUtf8(error);
    struct Restore {
        ~Restore() { SetPlatformForTest(nullptr); }
    } restore;
    SetPlatformForTest(&platform);

    CUsbDiskManager manager;
    manager.RefreshUsbDisks();
    ListingJob jobs[] = {
        {&manager, 1, 6, 3, 0, CString(), nullptr},
        {&manager, 2, 6, 2, 0, CString(), nullptr},
        {&manager, 1, 6, 3, 0, CString(), nullptr},
        {&manager, 2, 6, 2, 0, CString(), nullptr},
    };
    ListingJob refresher = {&manager, 1, 6, 0, 0, Path(1), "(E:F:) 磁盘1: SanDisk Cruzer Blade [17 GB]"};
    std::vector<HANDLE> threads;
    for (ListingJob& job : jobs)
        threads.push_back((HANDLE)_beginthreadex(nullptr, 0, ListRepeatedly, &job, 0, nullptr));
    threads.push_back((HANDLE)_beginthreadex(nullptr, 0, RefreshRepeatedly, &refresher, 0, nullptr));
    for (HANDLE thread : threads) {
        ASSERT_NE(thread, nullptr);
        EXPECT_EQ(WaitForSingleObject(thread, 120000), WAIT_OBJECT_0);
        CloseHandle(thread);
    }
    for (const ListingJob& job : jobs)
        EXPECT_EQ(job.wrong, 0) << "disk " << job.disk;
    EXPECT_EQ(refresher.wrong, 0);
}

}  // namespace
