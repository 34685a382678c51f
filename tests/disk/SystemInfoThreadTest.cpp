// Start-up thread C on simulated machines: the local PE entries and the first
// fixed entry, the inventory, the system row, the data folder with the
// settings INI and the storage paths, and the system disk's facts.

#include <functional>

#include "catalog/StoragePaths.h"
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

// What thread C puts into the catalogue before any catalogue is read: five
// local PE entries in a fixed order (index 2 the Win10 PE, index 4 the one
// that comes with the extracted tools) and the first fixed entry.
void ExpectLocalEntries() {
    const CArray<COnlinefileinfo, COnlinefileinfo&>& pe = theApp.m_localPeEntries;
    ASSERT_EQ(pe.GetSize(), 5);
    const struct {
        const char* id;
        const char* file;
        int verify;
    } expected[] = {
        {"Quorvan7pe", "Quorvan7pe.wim", 1},     {"Quorvan8pe", "Quorvan8pe.wim", 1},
        {"Quorvan10pe", "Quorvan10pe.wim", 1},   {"Quorvan832pe", "Quorvan832pe.wim", 1},
        {"Quorvanud", "ud.img", 0},
    };
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(expected[i].id);
        EXPECT_EQ(U8(pe[i].m_strId), expected[i].id);
        EXPECT_EQ(U8(pe[i].m_strFileName), expected[i].file);
        EXPECT_EQ(pe[i].m_nVerify, expected[i].verify);
        EXPECT_EQ(pe[i].m_bPeRequired, 1);
        EXPECT_EQ(pe[i].m_nCompanion, -1);
        EXPECT_EQ(pe[i].m_nState, 0);
        // Only the tools' own PE lies in a folder of its own; the others go
        // to the download folder.
        EXPECT_EQ(U8(pe[i].m_strFolder), i == 4 ? U8(theApp.m_strWorkDir + L"\\ud") : "");
    }
    EXPECT_EQ(U8(pe[4].m_strTitle), "Quorvanud");

    const COnlinefileinfo& backup = theApp.m_fixedEntry1;
    EXPECT_EQ(U8(backup.m_strId), "FixedBackup");
    EXPECT_EQ(U8(backup.m_strName), "系统备份");
    EXPECT_EQ(U8(backup.m_strTitle), "系统备份");
    EXPECT_EQ(U8(backup.m_strFileName), U8(theApp.m_strBackupPrefix + L".gho"));
    EXPECT_EQ(backup.m_nVerify, 1);
}

// Downloads and their verified-digest INI in the download folder, the other
// folder searched for copies, and the INI's section and password.
void ExpectStoragePaths(const CString& download, const char* iniName, const char* section, const CString& alt) {
    EXPECT_EQ(U8(g_strDownloadFolder), U8(download));
    EXPECT_EQ(U8(g_strDigestIniName), iniName);
    EXPECT_EQ(U8(g_strDigestIniPath), U8(download + L"\\" + CString(iniName)));
    EXPECT_EQ(U8(g_strDigestSection), section);
    EXPECT_EQ(U8(g_strDigestPassword), U8(theApp.m_strIniKey));
    EXPECT_EQ(U8(g_strAltFolder), U8(alt));
}

// Thread C appends the local entries: each run starts from none.
void ForgetLocalEntries() {
    theApp.m_localPeEntries.RemoveAll();
    theApp.m_fixedEntry1 = COnlinefileinfo();
}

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
        ForgetLocalEntries();

        EXPECT_EQ(SystemInfoThread(&theApp), 0u);

        ExpectLocalEntries();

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
        ExpectStoragePaths(theApp.m_strDataDir, "QuorvanVerified.ini", "QuorvanDigests", theApp.m_strModuleDir);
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

TEST(SystemInfoThread, WithoutADataFolderTheProgramsFolderHoldsTheDownloads) {
    // Inside PE there is no system drive, and the one partition is too small.
    const CString systemDrive = theApp.m_strSystemDrive;
    const CString moduleDir = theApp.m_strModuleDir;
    TestFolder programFolder;
    theApp.m_strSystemDrive = L"";
    theApp.m_strModuleDir = programFolder.Path().c_str();
    Json::Value m = model::Machine();
    model::AddPartition(model::AddDisk(m, 0, "gpt", 20480), 1, 1, 20000, "basic");
    model::AddVolume(m, 0, 1, "C", "NTFS", 5000);
    auto machine = TestMachine::FromModel(m);
    ASSERT_TRUE(machine->Start());
    ResetEvent(theApp.m_hSystemInfoReady);
    ForgetLocalEntries();

    EXPECT_EQ(SystemInfoThread(&theApp), 0u);

    EXPECT_EQ(WaitForSingleObject(theApp.m_hSystemInfoReady, 0), WAIT_OBJECT_0);
    EXPECT_EQ(theApp.m_nSystemRow, -1);
    EXPECT_EQ(theApp.m_nDataDirPlacement, 0);
    EXPECT_EQ(U8(theApp.m_strDataDir), U8(programFolder.Path().c_str()));
    ExpectLocalEntries();
    ExpectStoragePaths(theApp.m_strDataDir, "QuorvanLocal.ini", "QuorvanLocalDigests", L"C:\\QuorvanData");
    EXPECT_NE(GetFileAttributesW(theApp.m_strDataDir + L"\\" + theApp.m_strSettingsFileName), INVALID_FILE_ATTRIBUTES);

    theApp.m_strSystemDrive = systemDrive;
    theApp.m_strModuleDir = moduleDir;
    theApp.m_pDiskManager->m_arrTotalPartition.RemoveAll();
}

}  // namespace
