// The data folder's choice from the inventory: which partitions may hold it,
// in which order they are tried, and the fallbacks.

#include <functional>
#include <string>

#include "core/QuorvanApp.h"
#include "disk/DiskInfoManager.h"
#include "tests/disk/DiskTestMachine.h"
#include "tests/disk/ModelBuilder.h"

namespace {

// A sub-folder name of this test process only, so folders made on the
// prefix's own C: can be removed again.
CString SubFolder() {
    CString name;
    name.Format(L"QvDiskTest%lu", GetCurrentProcessId());
    return name;
}

// Restores a member of theApp when the test ends.
template <class T>
class Restore {
public:
    explicit Restore(T& member) : m_member(member), m_saved(member) {}
    ~Restore() { m_member = m_saved; }

private:
    T& m_member;
    T m_saved;
};

int RowOf(const CDiskInfoManager& inventory, const CString& drive) {
    for (INT_PTR i = 0; i < inventory.m_arrTotalPartition.GetSize(); ++i)
        if (inventory.m_arrTotalPartition[i].drive_letter == drive)
            return (int)i;
    return -1;
}

// The system drive C: on partition 1 of disk 0, an MBR disk of 100 GB.
Json::Value SystemDisk(Json::Value& m) {
    Json::Value& d = model::AddDisk(m, 0, "mbr", 102400);
    model::AddPartition(d, 1, 1, 40000, "0x07");
    model::AddVolume(m, 0, 1, "C", "NTFS", 30000);
    return d;
}

struct Case {
    const char* behaviour;
    std::function<void(Json::Value&)> build;
    bool noSystemRow;       // the excluded row is -1
    bool mountFirst;        // temporary letters are given before the choice
    const wchar_t* drive;   // expected drive, or null for the failure text
    int placement;
};

TEST(DataFolder, ChoosesTheRightPartitionOrFallsBack) {
    const Case cases[] = {
        {"a second partition of the system disk with exactly 8192 MB free",
         [](Json::Value& m) {
             SystemDisk(m);
             model::AddPartition(m["disks"][0], 2, 40001, 20000, "0x07");
             model::AddVolume(m, 0, 2, "D", "NTFS", 8192);
         },
         false, false, L"D:", 1},
        {"8191.9 MB free is too little; the other disk takes the folder",
         [](Json::Value& m) {
             SystemDisk(m);
             model::AddPartition(m["disks"][0], 2, 40001, 20000, "0x07");
             model::AddVolume(m, 0, 2, "D", "NTFS", 8191.9);
             model::AddPartition(model::AddDisk(m, 1, "gpt", 20480), 1, 1, 20000, "basic");
             model::AddVolume(m, 1, 1, "E", "NTFS", 9000);
         },
         false, false, L"E:", 2},
        {"the later of two partitions on another disk",
         [](Json::Value& m) {
             SystemDisk(m);
             Json::Value& d = model::AddDisk(m, 1, "gpt", 61440);
             model::AddPartition(d, 1, 1, 30000, "basic");
             model::AddPartition(d, 2, 30001, 30000, "basic");
             model::AddVolume(m, 1, 1, "D", "NTFS", 20000);
             model::AddVolume(m, 1, 2, "E", "NTFS", 20000);
         },
         false, false, L"E:", 2},
        {"a later disk before an earlier one",
         [](Json::Value& m) {
             SystemDisk(m);
             model::AddPartition(model::AddDisk(m, 1, "gpt", 20480), 1, 1, 20000, "basic");
             model::AddPartition(model::AddDisk(m, 2, "gpt", 20480), 1, 1, 20000, "basic");
             model::AddVolume(m, 1, 1, "D", "NTFS", 15000);
             model::AddVolume(m, 2, 1, "E", "NTFS", 15000);
         },
         false, false, L"E:", 2},
        {"never another file system, a USB disk or a partition with only a temporary letter",
         [](Json::Value& m) {
             SystemDisk(m);
             model::AddPartition(m["disks"][0], 2, 40001, 20000, "0x07");
             model::AddVolume(m, 0, 2, "D", "FAT32", 15000);
             model::AddPartition(model::AddDisk(m, 1, "mbr", 20480, "usb"), 1, 1, 20000, "0x07");
             model::AddVolume(m, 1, 1, "E", "NTFS", 15000);
             model::AddPartition(model::AddDisk(m, 2, "mbr", 20480), 1, 1, 20000, "0x07");
             model::AddVolume(m, 2, 1, "", "NTFS", 15000);
         },
         false, true, L"C:", 3},
        {"never a disk with removable media or one backed by an image file",
         [](Json::Value& m) {
             SystemDisk(m);
             Json::Value& card = model::AddDisk(m, 1, "mbr", 20480, "sd");
             card["removable"] = true;
             model::AddPartition(card, 1, 1, 20000, "0x07");
             model::AddVolume(m, 1, 1, "D", "NTFS", 15000);
             model::AddPartition(model::AddDisk(m, 2, "gpt", 20480, BusTypeFileBackedVirtual), 1, 1, 20000, "basic");
             model::AddVolume(m, 2, 1, "E", "NTFS", 15000);
         },
         false, false, L"C:", 3},
        {"without a system row the first pass takes nothing and the second looks at every row",
         [](Json::Value& m) {
             SystemDisk(m);
             model::AddPartition(m["disks"][0], 2, 40001, 20000, "0x07");
             model::AddVolume(m, 0, 2, "D", "NTFS", 15000);
         },
         true, false, L"D:", 2},
    };
    const CString sub = SubFolder();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.behaviour);
        Json::Value m = model::Machine();
        c.build(m);
        auto machine = TestMachine::FromModel(m);
        ASSERT_TRUE(machine->Start());
        CDiskInfoManager inventory;
        inventory.Refresh();
        if (c.mountFirst)
            inventory.MountLetterlessPartitions();
        int exclude = c.noSystemRow ? -1 : RowOf(inventory, L"C:");
        ASSERT_TRUE(c.noSystemRow || exclude >= 0);

        theApp.m_nDataDirPlacement = -7;
        CString folder = inventory.ChooseDataFolder(sub, exclude, 0, 8192.0);
        EXPECT_EQ(U8(folder), U8(CString(c.drive) + L"\\" + sub));
        EXPECT_EQ(theApp.m_nDataDirPlacement, c.placement);
        DWORD attributes = GetFileAttributesW(folder);
        EXPECT_TRUE(attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY));
        if (c.placement == 3)
            RemoveDirectoryW(folder);
    }
}

TEST(DataFolder, AnExistingFolderIsTakenAndAFileOfThatNameIsNot) {
    Json::Value m = model::Machine();
    SystemDisk(m);
    Json::Value& d = model::AddDisk(m, 1, "gpt", 61440);
    model::AddPartition(d, 1, 1, 30000, "basic");
    model::AddPartition(d, 2, 30001, 30000, "basic");
    model::AddVolume(m, 1, 1, "D", "NTFS", 20000)["folder"] = "volumes/d";
    model::AddVolume(m, 1, 2, "E", "NTFS", 20000)["folder"] = "volumes/e";
    auto machine = TestMachine::FromModel(m);
    ASSERT_TRUE(machine->Start());
    const CString sub = SubFolder();
    // E: holds a file where the folder would go; D: already has the folder.
    HANDLE file = CreateFileW(CString(L"E:\\") + sub, GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    CloseHandle(file);
    ASSERT_TRUE(CreateDirectoryW(CString(L"D:\\") + sub, nullptr));

    CDiskInfoManager inventory;
    inventory.Refresh();
    EXPECT_EQ(U8(inventory.ChooseDataFolder(sub, RowOf(inventory, L"C:"), 0, 8192.0)), U8(L"D:\\" + sub));
    EXPECT_EQ(theApp.m_nDataDirPlacement, 2);
}

TEST(DataFolder, ALetterThatNoLongerNamesItsPartitionIsPassedOver) {
    Json::Value m = model::Machine();
    SystemDisk(m);
    Json::Value& d = model::AddDisk(m, 1, "gpt", 61440);
    model::AddPartition(d, 1, 1, 30000, "basic");
    model::AddPartition(d, 2, 30001, 30000, "basic");
    model::AddVolume(m, 1, 1, "D", "NTFS", 20000);
    model::AddVolume(m, 1, 2, "E", "FAT32", 20000);
    auto machine = TestMachine::FromModel(m);
    ASSERT_TRUE(machine->Start());
    CDiskInfoManager inventory;
    inventory.Refresh();
    // As if the letters had changed hands since the refresh: the NTFS row now
    // carries E:, which leads to the FAT32 volume.
    int d1 = RowOf(inventory, L"D:"), e1 = RowOf(inventory, L"E:");
    ASSERT_GE(d1, 0);
    ASSERT_GE(e1, 0);
    inventory.m_arrTotalPartition[d1].drive_letter = L"E:";
    inventory.m_arrTotalPartition[e1].drive_letter = L"D:";
    const CString sub = SubFolder();
    CString folder = inventory.ChooseDataFolder(sub, RowOf(inventory, L"C:"), 0, 8192.0);
    EXPECT_EQ(U8(folder), U8(L"C:\\" + sub));
    EXPECT_EQ(theApp.m_nDataDirPlacement, 3);
    RemoveDirectoryW(folder);
}

TEST(DataFolder, NoUsablePartitionAndNoSystemDriveGivesPlacementZero) {
    Restore<CString> keep(theApp.m_strSystemDrive);
    auto machine = TestMachine::FromFixture(L"no-data-partition");
    ASSERT_TRUE(machine->Start());
    CDiskInfoManager inventory;
    inventory.Refresh();
    const CString sub = SubFolder();

    // D: has 8191.9 MB free and F: is exFAT: only the system drive is left.
    theApp.m_strSystemDrive = L"C:";
    CString folder = inventory.ChooseDataFolder(sub, RowOf(inventory, L"C:"), 0, 8192.0);
    EXPECT_EQ(U8(folder), U8(L"C:\\" + sub));
    EXPECT_EQ(theApp.m_nDataDirPlacement, 3);
    RemoveDirectoryW(folder);

    // A system drive where no folder can be made, and none at all (inside PE).
    for (const wchar_t* systemDrive : {L"Q:", L""}) {
        theApp.m_strSystemDrive = systemDrive;
        EXPECT_EQ(U8(inventory.ChooseDataFolder(sub, RowOf(inventory, L"C:"), 0, 8192.0)),
                  U8(DataFolderNotFoundText()));
        EXPECT_EQ(theApp.m_nDataDirPlacement, 0);
    }
}

TEST(DataFolder, FixtureMachines) {
    struct Fixture {
        const wchar_t* name;
        const wchar_t* drive;
        int placement;
    } fixtures[] = {
        {L"bios-mbr-desktop", L"D:", 1},
        {L"uefi-gpt-laptop", L"D:", 2},
        {L"with-usb-stick", L"D:", 1},
        {L"no-data-partition", L"C:", 3},
    };
    const CString sub = SubFolder();
    for (const Fixture& f : fixtures) {
        SCOPED_TRACE(U8(f.name));
        auto machine = TestMachine::FromFixture(f.name);
        ASSERT_TRUE(machine->Start());
        CDiskInfoManager inventory;
        inventory.Refresh();
        CString folder = inventory.ChooseDataFolder(sub, RowOf(inventory, L"C:"), 0, 8192.0);
        EXPECT_EQ(U8(folder), U8(CString(f.drive) + L"\\" + sub));
        EXPECT_EQ(theApp.m_nDataDirPlacement, f.placement);
        if (f.placement == 3)
            RemoveDirectoryW(folder);
    }
}

}  // namespace
