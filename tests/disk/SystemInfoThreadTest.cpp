// Start-up thread C on simulated machines: the inventory, the system row, the
// data folder with the settings INI, and the system disk's facts.

#include <functional>

#include "core/QuorvanApp.h"
#include "disk/DiskInfoManager.h"
#include "tests/disk/DiskTestMachine.h"
#include "tests/disk/ModelBuilder.h"

namespace {

struct Case {
    const char* behaviour;
    std::function<std::unique_ptr<TestMachine>()> machine;
    int systemRow;
    const wchar_t* dataDir;
    int placement;
    BOOL gpt;
    const char* os;
    BOOL iniBoot;
};

std::unique_ptr<TestMachine> OldMbrMachine(const char* version) {
    Json::Value m = model::Machine();
    Json::Value& d = model::AddDisk(m, 0, "mbr", 81920);
    model::AddPartition(d, 1, 1, 40000, "0x07");
    model::AddPartition(d, 2, 40001, 40000, "0x07");
    model::AddVolume(m, 0, 1, "C", "NTFS", 20000)["windows"] = version;
    model::AddVolume(m, 0, 2, "D", "NTFS", 30000);
    return TestMachine::FromModel(m);
}

TEST(SystemInfoThread, FillsTheInventoryDataFolderSettingsAndSystemFacts) {
    const Case cases[] = {
        {"BIOS desktop", [] { return TestMachine::FromFixture(L"bios-mbr-desktop"); }, 1, L"D:\\QuorvanData", 1,
         FALSE, "Windows 10", FALSE},
        {"UEFI laptop, data on the second disk", [] { return TestMachine::FromFixture(L"uefi-gpt-laptop"); }, 2,
         L"D:\\QuorvanData", 2, TRUE, "Windows 10", FALSE},
        {"Windows XP boots through the INI menu", [] { return OldMbrMachine("5.1.2600.5512"); }, 0,
         L"D:\\QuorvanData", 1, FALSE, "Windows XP", TRUE},
        {"Windows 2003 too", [] { return OldMbrMachine("5.2.3790.3959"); }, 0, L"D:\\QuorvanData", 1, FALSE,
         "Windows 2003", TRUE},
    };
    ASSERT_EQ(U8(theApp.m_strSystemDrive), "C:");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.behaviour);
        auto machine = c.machine();
        ASSERT_TRUE(machine->Start());
        ResetEvent(theApp.m_hSystemInfoReady);
        theApp.m_nSystemRow = -5;

        EXPECT_EQ(SystemInfoThread(&theApp), 0u);

        EXPECT_EQ(WaitForSingleObject(theApp.m_hSystemInfoReady, 0), WAIT_OBJECT_0);
        const CDiskInfoManager& inventory = *theApp.m_pDiskManager;
        ASSERT_GT(inventory.m_arrTotalPartition.GetSize(), c.systemRow);
        EXPECT_EQ(theApp.m_nSystemRow, c.systemRow);
        EXPECT_EQ(U8(inventory.m_arrTotalPartition[c.systemRow].drive_letter), "C:");
        EXPECT_EQ(U8(theApp.m_strDataDir), U8(c.dataDir));
        EXPECT_EQ(theApp.m_nDataDirPlacement, c.placement);
        DWORD attributes = GetFileAttributesW(theApp.m_strDataDir + L"\\" + theApp.m_strSettingsFileName);
        ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES);
        EXPECT_TRUE(attributes & FILE_ATTRIBUTE_HIDDEN);
        EXPECT_EQ(theApp.m_bSystemDiskGpt, c.gpt);
        EXPECT_EQ(U8(theApp.m_strSystemOs), c.os);
        EXPECT_EQ(theApp.m_bIniBootSystem, c.iniBoot);
        // The next machine starts from an empty inventory of its own.
        theApp.m_pDiskManager->m_arrTotalPartition.RemoveAll();
    }
}

TEST(SystemInfoThread, WithoutASystemRowTheDataFolderStillFindsAPartition) {
    Json::Value m = model::Machine();
    model::AddPartition(model::AddDisk(m, 0, "gpt", 20480), 1, 1, 20000, "basic");
    model::AddVolume(m, 0, 1, "D", "NTFS", 15000);
    auto machine = TestMachine::FromModel(m);
    ASSERT_TRUE(machine->Start());
    ResetEvent(theApp.m_hSystemInfoReady);

    EXPECT_EQ(SystemInfoThread(&theApp), 0u);

    EXPECT_EQ(WaitForSingleObject(theApp.m_hSystemInfoReady, 0), WAIT_OBJECT_0);
    EXPECT_EQ(theApp.m_nSystemRow, -1);
    EXPECT_EQ(U8(theApp.m_strDataDir), "D:\\QuorvanData");
    EXPECT_EQ(theApp.m_nDataDirPlacement, 2);
    EXPECT_FALSE(theApp.m_bSystemDiskGpt);
}

}  // namespace
