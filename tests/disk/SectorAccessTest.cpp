// Sector 0 of a disk: the checks of its partition table, and the raw reads
// and writes under a disk lock on the simulated machine's sector images.

#include "disk/SectorAccess.h"

#include "tests/disk/UsbDiskTestSupport.h"

#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

namespace {

struct Entry {
    DWORD lba;
    DWORD sectors;
};

std::vector<BYTE> TableSector(const Entry (&entries)[4]) {
    std::vector<BYTE> sector(512, 0);
    for (int i = 0; i < 4; ++i) {
        BYTE* entry = &sector[446 + 16 * i];
        entry[4] = entries[i].sectors != 0 ? 0x0C : 0;
        memcpy(entry + 8, &entries[i].lba, 4);
        memcpy(entry + 12, &entries[i].sectors, 4);
    }
    sector[510] = 0x55;
    sector[511] = 0xAA;
    return sector;
}

TEST(Sector0Table, EntriesAreCheckedAsTheMakePipelinesNeedThem) {
    struct Case {
        const char* what;
        Entry entries[4];
        BOOL firstIsLowest;
        double offsetMiB;
        int index;  // after a call with index preset to -1
        double lastSizeMiB;
    } cases[] = {
        {"no used entry", {}, TRUE, 2097151.99951171875, -1, 0.0},
        {"entries 1 and 2, entry 2 lower", {{0, 0}, {4096, 1000}, {2048, 2048}, {0, 0}}, FALSE, 1.0, 2, 1.0},
        {"entries 1 and 2, entry 1 lower", {{0, 0}, {2048, 1000}, {8192, 4096}, {0, 0}}, TRUE, 1.0, 2, 2.0},
        {"only entry 0", {{2048, 16777216}, {0, 0}, {0, 0}, {0, 0}}, TRUE, 1.0, 0, 0.0},
        {"last used entry of 8 GiB", {{2048, 100}, {0, 0}, {0, 0}, {4096, 16777216}}, TRUE, 1.0, 3, 8192.0},
        {"start sectors compared unsigned", {{0x80000000u, 1}, {0x7FFFFFFFu, 1}, {0, 0}, {0, 0}}, FALSE,
         1048575.99951171875, 1, 0.0},
        {"a tie goes to the earlier entry", {{0, 0}, {2048, 8}, {2048, 8}, {0, 0}}, TRUE, 1.0, 2, 0.0},
        {"an entry at sector 0xFFFFFFFF is never the lowest", {{0xFFFFFFFFu, 1}, {5000, 1}, {0, 0}, {0, 0}}, FALSE,
         5000 * 512.0 / 1048576, 1, 0.0},
        {"the largest entry in 64 bits, cut to whole MiB", {{0, 0}, {2048, 0xFFFFFFFFu}, {0, 0}, {0, 0}}, TRUE, 1.0,
         1, 2097151.0},
        {"an empty slot between used entries", {{2048, 64}, {0, 0}, {8192, 2048}, {0, 0}}, TRUE, 1.0, 2, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<BYTE> sector = TableSector(c.entries);
        EXPECT_EQ(IsFirstEntryLowest(sector.data()), c.firstIsLowest);
        EXPECT_DOUBLE_EQ(FirstPartitionOffsetMiB(sector.data()), c.offsetMiB);
        int index = -1;
        EXPECT_DOUBLE_EQ(LastUsedPartitionEntry(sector.data(), index), c.lastSizeMiB);
        EXPECT_EQ(index, c.index);
    }
}

// A 512-byte buffer that ends where an inaccessible page begins: any access
// past its end faults.
class EdgeBuffer {
public:
    EdgeBuffer() {
        SYSTEM_INFO info;
        GetSystemInfo(&info);
        m_page = info.dwPageSize;
        m_base = static_cast<BYTE*>(VirtualAlloc(nullptr, 2 * m_page, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
        DWORD old = 0;
        VirtualProtect(m_base + m_page, m_page, PAGE_NOACCESS, &old);
    }
    ~EdgeBuffer() { VirtualFree(m_base, 0, MEM_RELEASE); }
    EdgeBuffer(const EdgeBuffer&) = delete;
    EdgeBuffer& operator=(const EdgeBuffer&) = delete;

    // bytes before the inaccessible page
    BYTE* EndingAt(DWORD bytes) { return m_base + m_page - bytes; }
    BYTE* Inaccessible() { return m_base + m_page; }

private:
    BYTE* m_base;
    DWORD m_page;
};

class SectorAccessOnMachine : public ::testing::Test {
protected:
    bool Start(void (*change)(Json::Value&) = nullptr) {
        m_machine = TestMachine::FromFixture(L"several-usb-sticks", change);
        return m_machine->Start();
    }
    void TearDown() override {
        if (m_machine)
            m_machine->Stop();
    }

    // A disk's lock taken and given back through a handle of the test's own.
    bool DiskCanBeLocked(int disk) {
        std::wstring path = L"\\\\.\\PhysicalDrive" + std::to_wstring(disk);
        HANDLE h = Platform().CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
        if (h == INVALID_HANDLE_VALUE)
            return false;
        DWORD returned = 0;
        bool locked = Platform().DeviceIoControl(h, FSCTL_LOCK_VOLUME, nullptr, 0, nullptr, 0, &returned, nullptr);
        if (locked)
            Platform().DeviceIoControl(h, FSCTL_UNLOCK_VOLUME, nullptr, 0, nullptr, 0, &returned, nullptr);
        Platform().CloseHandle(h);
        return locked;
    }

    LogCapture m_log;
    std::unique_ptr<TestMachine> m_machine;
};

TEST_F(SectorAccessOnMachine, ReadsGiveTheNamedDisksFirstSectorAndReleaseTheLock) {
    ASSERT_TRUE(Start());
    const std::string image = DiskImageBytes(*m_machine, 1);
    ASSERT_GE(image.size(), 512u);

    BYTE plain[512], locked[512];
    memset(plain, 0xCC, sizeof(plain));
    memset(locked, 0xCC, sizeof(locked));
    ASSERT_TRUE(ReadDiskFirstSector(1, plain));
    EXPECT_EQ(memcmp(plain, image.data(), 512), 0);
    ASSERT_TRUE(ReadSector0Locked(1, locked));
    EXPECT_EQ(memcmp(locked, image.data(), 512), 0);
    EXPECT_TRUE(DiskCanBeLocked(1));

    // The stick's own table, as the sized-partition make checks it.
    EXPECT_TRUE(IsFirstEntryLowest(locked));
    EXPECT_DOUBLE_EQ(FirstPartitionOffsetMiB(locked), 1.0);
    int index = -1;
    EXPECT_DOUBLE_EQ(LastUsedPartitionEntry(locked, index), 3121610752.0 / 1048576);
    EXPECT_EQ(index, 2);

    BYTE untouched[512];
    memset(untouched, 0xCC, sizeof(untouched));
    EXPECT_FALSE(ReadDiskFirstSector(9, untouched));
    EXPECT_FALSE(ReadSector0Locked(9, untouched));
    for (BYTE b : untouched)
        ASSERT_EQ(b, 0xCC);
    EXPECT_NE(m_log.Text().find("CreateFileW(\\\\.\\PhysicalDrive9) failed: error 2"), std::string::npos)
        << m_log.Text();
}

TEST_F(SectorAccessOnMachine, ALockedReadWaitsForNoOtherHolder) {
    ASSERT_TRUE(Start());
    HANDLE volume = Platform().CreateFileW(L"\\\\.\\E:", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                           OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(volume, INVALID_HANDLE_VALUE);
    DWORD returned = 0;
    ASSERT_TRUE(Platform().DeviceIoControl(volume, FSCTL_LOCK_VOLUME, nullptr, 0, nullptr, 0, &returned, nullptr));
    BYTE sector[512];
    memset(sector, 0xCC, sizeof(sector));
    EXPECT_FALSE(ReadSector0Locked(1, sector));
    for (BYTE b : sector)
        ASSERT_EQ(b, 0xCC);
    Platform().CloseHandle(volume);
    EXPECT_TRUE(ReadSector0Locked(1, sector));
}

TEST_F(SectorAccessOnMachine, AWriteChangesSectorZeroOfTheChosenDiskOnly) {
    ASSERT_TRUE(Start([](Json::Value& root) { root["disks"][1]["offline"] = true; }));
    std::vector<std::string> before;
    for (int disk = 0; disk < 4; ++disk)
        before.push_back(DiskImageBytes(*m_machine, disk));

    BYTE sector[512];
    ASSERT_TRUE(ReadSector0Locked(1, sector));
    const DWORD signature = 0x61E2C0DE;
    memcpy(sector + 440, &signature, 4);
    memset(sector, 0x90, 64);  // boot code
    ASSERT_TRUE(WriteSector0Locked(1, sector, 1)) << m_log.Text();

    const std::string after = DiskImageBytes(*m_machine, 1);
    ASSERT_EQ(after.size(), before[1].size());
    EXPECT_EQ(memcmp(after.data(), sector, 512), 0);
    EXPECT_EQ(after.substr(512), before[1].substr(512));
    for (int disk : {0, 2, 3})
        EXPECT_EQ(DiskImageBytes(*m_machine, disk), before[disk]) << "disk " << disk;
    const simmachine::Machine model = m_machine->Read();
    EXPECT_EQ(model.FindDisk(1)->signature, signature);
    // The write is followed by clearing the stick's attributes.
    EXPECT_FALSE(model.FindDisk(1)->offline);
    EXPECT_EQ(CountMachineLog(*m_machine, "IOCTL_DISK_SET_DISK_ATTRIBUTES", 1), 1);
    EXPECT_TRUE(DiskCanBeLocked(1));
}

// The refusal must come from the check under the lock: each target disk is
// present, lockable and of 512-byte sectors, so only the guard stops the write.
TEST_F(SectorAccessOnMachine, AWriteToADiskOtherThanTheChosenOneIsRefusedUnderTheLock) {
    ASSERT_TRUE(Start([](Json::Value& root) {
        root["disks"][0]["offline"] = true;
        root["disks"][2]["offline"] = true;
    }));
    ASSERT_EQ(theApp.m_strSystemDrive.CompareNoCase(L"C:"), 0);
    struct Case {
        const char* what;
        int disk;
        int chosen;
    } cases[] = {
        {"another stick than the chosen one", 2, 1},
        {"the system disk, even when named as chosen", 0, 0},
        {"the system disk while a stick is chosen", 0, 1},
        {"no disk chosen", 2, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BYTE current[512];
        ASSERT_TRUE(ReadSector0Locked(c.disk, current));
        const std::string before = DiskImageBytes(*m_machine, c.disk);
        const int refusals = m_log.Count("refused by the disk guard");
        BYTE sector[512];
        memset(sector, 0xEB, sizeof(sector));
        EXPECT_FALSE(WriteSector0Locked(c.disk, sector, c.chosen));
        EXPECT_EQ(m_log.Count("refused by the disk guard"), refusals + 1);
        EXPECT_EQ(DiskImageBytes(*m_machine, c.disk), before);
        EXPECT_TRUE(DiskCanBeLocked(c.disk));
    }
    // Neither disk had its attributes changed.
    const simmachine::Machine model = m_machine->Read();
    EXPECT_TRUE(model.FindDisk(0)->offline);
    EXPECT_TRUE(model.FindDisk(2)->offline);
    EXPECT_EQ(CountMachineLog(*m_machine, "IOCTL_DISK_SET_DISK_ATTRIBUTES"), 0);
}

TEST_F(SectorAccessOnMachine, FourKilobyteSectorsAreNeitherReadNorWritten) {
    ASSERT_TRUE(Start());
    const std::string before = DiskImageBytes(*m_machine, 3);
    EdgeBuffer edge;
    BYTE* buffer = edge.EndingAt(512);
    memset(buffer, 0xCC, 512);
    EXPECT_FALSE(ReadSector0Locked(3, buffer));
    for (int i = 0; i < 512; ++i)
        ASSERT_EQ(buffer[i], 0xCC) << i;
    EXPECT_FALSE(WriteSector0Locked(3, buffer, 3));
    EXPECT_EQ(DiskImageBytes(*m_machine, 3), before);
    EXPECT_NE(m_log.Text().find("\\\\.\\PhysicalDrive3 not written: 512-byte sectors expected, the disk has "
                                "4096-byte ones"),
              std::string::npos)
        << m_log.Text();
    EXPECT_TRUE(DiskCanBeLocked(3));
}

TEST_F(SectorAccessOnMachine, AnUnreadableBufferIsRefusedBeforeAnythingIsOpened) {
    ASSERT_TRUE(Start([](Json::Value& root) { root["disks"][1]["offline"] = true; }));
    EdgeBuffer edge;
    const BYTE* buffers[] = {nullptr, edge.Inaccessible(), edge.EndingAt(100)};
    for (const BYTE* buffer : buffers)
        EXPECT_FALSE(WriteSector0Locked(1, buffer, 1));
    EXPECT_EQ(m_log.Text(), "");
    EXPECT_TRUE(m_machine->Read().FindDisk(1)->offline);
    EXPECT_EQ(CountMachineLog(*m_machine, "IOCTL_DISK_SET_DISK_ATTRIBUTES"), 0);
}

TEST_F(SectorAccessOnMachine, FailuresOnTheWayAreLoggedAndLeaveTheSectorAsItWas) {
    struct Case {
        const char* what;
        void (*change)(Json::Value&);
        const char* logged;
        bool attributesCleared;  // only once the lock was taken
    } cases[] = {
        {"the disk does not open",
         [](Json::Value& root) {
             root["disks"][1]["offline"] = true;
             root["disks"][1]["fail"].append("open");
         },
         "CreateFileW(\\\\.\\PhysicalDrive1) failed: error 5", false},
        {"the disk cannot be locked",
         [](Json::Value& root) {
             root["disks"][1]["offline"] = true;
             root["disks"][1]["fail"].append("lock");
         },
         "FSCTL_LOCK_VOLUME(\\\\.\\PhysicalDrive1) failed: error 5", false},
        {"the geometry is not known",
         [](Json::Value& root) {
             root["disks"][1]["offline"] = true;
             root["disks"][1]["fail"].append("geometry");
         },
         "IOCTL_DISK_GET_DRIVE_GEOMETRY(\\\\.\\PhysicalDrive1) failed: error 1", true},
        {"the disk is write-protected",
         [](Json::Value& root) {
             root["disks"][1]["offline"] = true;
             root["disks"][1]["read_only"] = true;
         },
         "WriteFile(\\\\.\\PhysicalDrive1, 512-byte sectors) failed: error 19", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_machine.reset();
        ASSERT_TRUE(Start(c.change));
        const std::string before = DiskImageBytes(*m_machine, 1);
        BYTE sector[512];
        memset(sector, 0x33, sizeof(sector));
        EXPECT_FALSE(WriteSector0Locked(1, sector, 1));
        EXPECT_NE(m_log.Text().find(c.logged), std::string::npos) << m_log.Text();
        EXPECT_EQ(DiskImageBytes(*m_machine, 1), before);
        const simmachine::Machine model = m_machine->Read();
        EXPECT_EQ(!model.FindDisk(1)->offline, c.attributesCleared);
        if (c.attributesCleared) {
            EXPECT_FALSE(model.FindDisk(1)->readOnly);
        }
    }
}

TEST_F(SectorAccessOnMachine, ClearingTheAttributesTellsOnlyWhetherTheDiskOpened) {
    ASSERT_TRUE(Start([](Json::Value& root) {
        root["disks"][1]["offline"] = true;
        root["disks"][1]["read_only"] = true;
    }));
    EXPECT_TRUE(ClearDiskOfflineReadOnly(1));
    const simmachine::Machine model = m_machine->Read();
    EXPECT_FALSE(model.FindDisk(1)->offline);
    EXPECT_FALSE(model.FindDisk(1)->readOnly);

    EXPECT_FALSE(ClearDiskOfflineReadOnly(9));
    EXPECT_NE(m_log.Text().find("CreateFileW(\\\\.\\PhysicalDrive9) failed"), std::string::npos) << m_log.Text();
}

}  // namespace
