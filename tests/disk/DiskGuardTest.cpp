// The one check before a disk is changed: only the chosen disk, present now,
// never the system's or the program's.

#include "core/QuorvanApp.h"
#include "disk/DiskGuard.h"
#include "tests/disk/DiskTestMachine.h"
#include "tests/disk/ModelBuilder.h"
#include "tests/usbtools/TwoSticksModel.h"
#include "simmachine/MachineOps.h"

namespace {

class KeepPaths {
public:
    KeepPaths()
        : m_module(theApp.m_strModulePath), m_system(theApp.m_strSystemDrive), m_data(theApp.m_strDataDir),
          m_work(theApp.m_strWorkDir) {}
    ~KeepPaths() {
        theApp.m_strModulePath = m_module;
        theApp.m_strSystemDrive = m_system;
        theApp.m_strDataDir = m_data;
        theApp.m_strWorkDir = m_work;
    }

private:
    CString m_module, m_system, m_data, m_work;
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

// The two sticks with an internal disk numbered between them; the data
// folder is on the system disk's D:.
class StickGuard : public ::testing::Test {
protected:
    void SetUp() override {
        m_machine = TestMachine::FromModel(TwoSticksModel());
        ASSERT_TRUE(m_machine->Start());
        simmachine::Machine now = m_machine->Read();
        m_stick1 = now.FindDisk(1)->interfacePath.c_str();
        m_stick3 = now.FindDisk(3)->interfacePath.c_str();
        m_internal = now.FindDisk(2)->interfacePath.c_str();
        theApp.m_strSystemDrive = L"C:";
        theApp.m_strModulePath = L"Z:\\tools\\Quorvan.exe";
        theApp.m_strDataDir = L"D:\\QuorvanData";
        theApp.m_strWorkDir = L"D:\\QuorvanData\\work";
    }

    KeepPaths m_keep;
    std::unique_ptr<TestMachine> m_machine;
    CString m_stick1, m_stick3, m_internal;
};

TEST_F(StickGuard, OnlyTheChosenStickByItsPathAndNumber) {
    struct Case {
        const char* behaviour;
        int disk;
        const CString* path;
        int verdict;
    } cases[] = {
        {"the first stick", 1, &m_stick1, kDiskSafe},
        {"the second stick", 3, &m_stick3, kDiskSafe},
        {"the internal disk below the second stick", 2, &m_stick3, kDiskNotChosen},
        {"the internal disk chosen by its own path", 2, &m_internal, kDiskNotUsb},
        {"the other stick", 1, &m_stick3, kDiskNotChosen},
        {"a negative number", -1, &m_stick1, kDiskNotChosen},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.behaviour);
        EXPECT_EQ(CheckStickChange(c.disk, *c.path), c.verdict);
        EXPECT_EQ(IsStickSafeToChange(c.disk, *c.path), c.verdict == kDiskSafe ? TRUE : FALSE);
    }
    EXPECT_EQ(CheckStickChange(1, CString()), kDiskNotChosen) << "no stick chosen";

    // Tools that number disks from 1: ordinal N + 1 is disk N; ordinal N is
    // the internal disk numbered between the sticks.
    EXPECT_EQ(CheckStickOrdinal(4, m_stick3), kDiskSafe);
    EXPECT_EQ(CheckStickOrdinal(3, m_stick3), kDiskNotChosen);
    EXPECT_EQ(CheckStickOrdinal(2, m_stick1), kDiskSafe);
    EXPECT_EQ(CheckStickOrdinal(1, m_stick1), kDiskNotChosen);
}

TEST_F(StickGuard, AStickHoldingTheProgramsFoldersIsRefused) {
    struct Case {
        const char* behaviour;
        CString* member;
        const wchar_t* path;
        int verdict;
    } cases[] = {
        {"the program runs from the stick", &theApp.m_strModulePath, L"E:\\Quorvan.exe", kDiskHoldsProgram},
        {"the data folder is on the stick", &theApp.m_strDataDir, L"e:\\QuorvanData", kDiskHoldsData},
        {"the work folder is on the stick", &theApp.m_strWorkDir, L"E:\\QuorvanData\\work", kDiskHoldsWork},
        {"the system drive is the stick's", &theApp.m_strSystemDrive, L"E:", kDiskHoldsSystem},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.behaviour);
        CString kept = *c.member;
        *c.member = c.path;
        EXPECT_EQ(CheckStickChange(1, m_stick1), c.verdict);
        EXPECT_EQ(CheckStickChange(3, m_stick3), kDiskSafe) << "the other stick is still free";
        *c.member = kept;
    }
}

TEST_F(StickGuard, RootsMustBeARootOnTheChosenStick) {
    struct Case {
        const wchar_t* root;
        int verdict;
    } cases[] = {
        {L"E:\\", kDiskSafe},   {L"e:", kDiskSafe},          {L"", kRootRefused},     {L"G:\\", kRootRefused},
        {L"F:\\", kRootRefused}, {L"C:\\", kRootRefused},    {L"E:\\sub", kRootRefused}, {L"Q:\\", kRootRefused},
        {L"\\\\server\\share", kRootRefused},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(simmachine::WideToUtf8(c.root));
        EXPECT_EQ(CheckStickRoot(c.root, m_stick1), c.verdict);
        EXPECT_EQ(IsStickRootSafe(c.root, m_stick1), c.verdict == kDiskSafe ? TRUE : FALSE);
    }
}

TEST_F(StickGuard, AStickSwappedForADiskOfTheSameNumberIsRefused) {
    simmachine::ModelFile file(m_machine->ModelPath());
    std::wstring error;
    ASSERT_TRUE(simmachine::UnplugDisk(file, 1, simmachine::Announce::Never, error)) << simmachine::WideToUtf8(error);
    EXPECT_EQ(CheckStickChange(1, m_stick1), kDiskSwapped) << "the stick is gone";

    for (const char* bus : {"usb", "sata"}) {
        SCOPED_TRACE(bus);
        Json::Value m = model::Machine();
        Json::Value disk = model::AddDisk(m, 1, "mbr", 8192, bus);
        disk["product"] = std::string("Other ") + bus;
        int number = -1;
        ASSERT_TRUE(simmachine::PlugDisk(file, disk, Json::Value(Json::arrayValue), simmachine::Announce::Never,
                                         number, error))
            << simmachine::WideToUtf8(error);
        ASSERT_EQ(number, 1);
        EXPECT_EQ(CheckStickChange(1, m_stick1), kDiskSwapped);
        EXPECT_EQ(IsStickSafeToChange(1, m_stick1), FALSE);
        ASSERT_TRUE(simmachine::UnplugDisk(file, 1, simmachine::Announce::Never, error));
    }
}

}  // namespace
