// The one check before a disk is changed: only the chosen disk, present now,
// never the system's or the program's.

#include "core/QuorvanApp.h"
#include "disk/DiskGuard.h"
#include "tests/disk/DiskTestMachine.h"
#include "tests/disk/ModelBuilder.h"

namespace {

class KeepPaths {
public:
    KeepPaths() : m_module(theApp.m_strModulePath), m_system(theApp.m_strSystemDrive) {}
    ~KeepPaths() {
        theApp.m_strModulePath = m_module;
        theApp.m_strSystemDrive = m_system;
    }

private:
    CString m_module, m_system;
};

TEST(DiskGuard, OnlyTheChosenDiskThatHoldsNeitherSystemNorProgram) {
    KeepPaths keep;
    auto machine = TestMachine::FromFixture(L"with-usb-stick");  // C: and D: on disk 0, the stick E: disk 1
    ASSERT_TRUE(machine->Start());
    theApp.m_strSystemDrive = L"C:";

    struct Case {
        const char* behaviour;
        const wchar_t* modulePath;
        int disk, chosen;
        int verdict;
    } cases[] = {
        {"the chosen stick", L"Z:\\tools\\Quorvan.exe", 1, 1, kDiskSafe},
        {"another disk than the chosen one", L"Z:\\tools\\Quorvan.exe", 1, 0, kDiskNotChosen},
        {"nothing chosen", L"Z:\\tools\\Quorvan.exe", 1, -1, kDiskNotChosen},
        {"the system disk, even when chosen", L"Z:\\tools\\Quorvan.exe", 0, 0, kDiskHoldsSystem},
        {"a disk that is not there", L"Z:\\tools\\Quorvan.exe", 7, 7, kDiskNotPresent},
        {"the stick the program runs from", L"E:\\Quorvan.exe", 1, 1, kDiskHoldsProgram},
        {"a program on a share", L"\\\\server\\share\\Quorvan.exe", 1, 1, kDiskSafe},
        {"a program on the data drive guards the system disk only", L"d:\\Quorvan\\Quorvan.exe", 1, 1, kDiskSafe},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.behaviour);
        theApp.m_strModulePath = c.modulePath;
        EXPECT_EQ(CheckDiskChange(c.disk, c.chosen), c.verdict);
        EXPECT_EQ(IsDiskSafeToChange(c.disk, c.chosen), c.verdict == kDiskSafe ? TRUE : FALSE);
    }

    // Inside PE there is no system drive: disk 0 may then be changed.
    theApp.m_strSystemDrive = L"";
    theApp.m_strModulePath = L"Z:\\tools\\Quorvan.exe";
    EXPECT_EQ(CheckDiskChange(0, 0), kDiskSafe);
}

TEST(DiskGuard, ASystemDriveWhoseDisksCannotBeToldBlocksEveryChange) {
    KeepPaths keep;
    Json::Value m = model::Machine();
    model::AddPartition(model::AddDisk(m, 0, "mbr", 20480), 1, 1, 20000, "0x07");
    model::AddVolume(m, 0, 1, "C", "NTFS", 5000)["fail"].append("open");
    model::AddPartition(model::AddDisk(m, 1, "mbr", 8192, "usb"), 1, 1, 8000, "0x0C");
    model::AddVolume(m, 1, 1, "E", "FAT32", 7000);
    auto machine = TestMachine::FromModel(m);
    ASSERT_TRUE(machine->Start());
    theApp.m_strSystemDrive = L"C:";
    theApp.m_strModulePath = L"Z:\\tools\\Quorvan.exe";
    EXPECT_EQ(CheckDiskChange(1, 1), kDiskUnprovable);

    CArray<int> disks;
    EXPECT_FALSE(GetVolumeDiskNumbers(L"C:", disks));
    ASSERT_TRUE(GetVolumeDiskNumbers(L"E:", disks));
    ASSERT_EQ(disks.GetSize(), 1);
    EXPECT_EQ(disks[0], 1);
}

}  // namespace
