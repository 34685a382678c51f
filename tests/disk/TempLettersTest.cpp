// Temporary drive letters: the mount targets, the first free letter, mounting
// letterless partitions and removing their letters again (also by the
// manager's destructor). Each test's machine removes whatever is left bound.

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "core/QuorvanApp.h"
#include "disk/DiskInfoManager.h"
#include "ui/MyMessageBox.h"
#include "simmachine/Text.h"
#include "tests/disk/DiskTestMachine.h"
#include "tests/disk/ModelBuilder.h"

namespace {

wchar_t Letter(const CString& drive) { return drive.IsEmpty() ? 0 : drive[0]; }

// The model's temporary letter of a volume, 0 for none.
wchar_t ModelTempLetter(const TestMachine& machine, int disk, int partition) {
    simmachine::Machine m = machine.Read();
    const simmachine::Volume* v = m.FindVolume(disk, partition);
    return v != nullptr ? v->tempLetter : 0;
}

TEST(MountTargets, TurnIntoThePartitionsDevicePathOrAreRefused) {
    struct Case {
        const wchar_t* target;
        const wchar_t* devicePath;  // empty: refused
    } cases[] = {
        {L"0:2", L"\\Device\\Harddisk0\\Partition2"},
        {L"12:105", L"\\Device\\Harddisk12\\Partition105"},
        {L"Volume{0a1b2c3d-0000-4000-8000-00000000000f}", L"\\??\\Volume{0a1b2c3d-0000-4000-8000-00000000000f}"},
        {L"Harddisk1Partition2", L"\\??\\Harddisk1Partition2"},
        // Neither form.
        {L"", L""},
        {L"Volume\\..\\C", L""},
        {L"C:\\Windows", L""},
        {L"a:2", L""},
        {L"1:b", L""},
        {L":2", L""},
        {L"1:", L""},
        {L"1:2:3", L""},
        {L"1: 2", L""},
        // Partition 0 is the whole disk.
        {L"1:0", L""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(U8(MountTargetDevicePath(c.target)), U8(c.devicePath)) << U8(c.target);
    EXPECT_EQ(U8(MakePartitionKey(3, 7)), "3:7");
}

TEST(TempLetters, LetterlessPartitionsAreMountedOnceAndRemovedAgain) {
    auto machine = TestMachine::FromFixture(L"bios-mbr-desktop");
    ASSERT_TRUE(machine->Start());
    CDiskInfoManager inventory;
    inventory.Refresh();
    const CString expected = FindFreeDriveLetter();
    ASSERT_NE(U8(expected), U8(NoDriveLetterText()));
    ASSERT_EQ(RealDriveType(Letter(expected)), (UINT)DRIVE_NO_ROOT_DIR);

    inventory.MountLetterlessPartitions();
    EXPECT_TRUE(inventory.m_bTempLettersMounted);
    const total_partition_info& reserved = inventory.m_arrTotalPartition[0];
    EXPECT_EQ(U8(reserved.drive_letter), U8(expected));
    EXPECT_EQ(U8(reserved.temp_letter), U8(expected));
    EXPECT_EQ(U8(reserved.file_system), "NTFS");
    EXPECT_EQ(U8(reserved.volume_label), "System Reserved");
    EXPECT_EQ(reserved.free_mb, 70.0);
    EXPECT_EQ(U8(reserved.windows_version), U8(WindowsNotFoundText()));
    // The lettered rows are left alone.
    EXPECT_EQ(U8(inventory.m_arrTotalPartition[1].temp_letter), U8(NoTempLetterText()));
    EXPECT_EQ(U8(inventory.m_arrTotalPartition[2].temp_letter), U8(NoTempLetterText()));
    // The letter is real for every process and reaches the partition's files.
    EXPECT_EQ(RealDriveType(Letter(expected)), (UINT)DRIVE_FIXED);
    EXPECT_EQ(ModelTempLetter(*machine, 0, 1), Letter(expected));
    EXPECT_TRUE(DriveNamesPartition(expected, 0, 1));

    // A second call gives no second letter.
    const CString next = FindFreeDriveLetter();
    inventory.MountLetterlessPartitions();
    EXPECT_EQ(U8(inventory.m_arrTotalPartition[0].drive_letter), U8(expected));
    EXPECT_EQ(RealDriveType(Letter(next)), (UINT)DRIVE_NO_ROOT_DIR);

    inventory.UnmountTempLetters();
    EXPECT_FALSE(inventory.m_bTempLettersMounted);
    EXPECT_EQ(RealDriveType(Letter(expected)), (UINT)DRIVE_NO_ROOT_DIR);
    EXPECT_EQ(ModelTempLetter(*machine, 0, 1), 0);
    // The row forgets the letter, which may soon be another volume's.
    EXPECT_EQ(U8(reserved.drive_letter), U8(NoDriveLetterText()));
    EXPECT_EQ(U8(reserved.temp_letter), U8(NoTempLetterText()));
    EXPECT_EQ(U8(reserved.file_system), U8(NoFileSystemText()));
    EXPECT_EQ(reserved.free_mb, 0.0);

    // Mounting again after the removal works.
    inventory.MountLetterlessPartitions();
    EXPECT_EQ(U8(inventory.m_arrTotalPartition[0].temp_letter), U8(expected));
    inventory.UnmountTempLetters();
    EXPECT_EQ(RealDriveType(Letter(expected)), (UINT)DRIVE_NO_ROOT_DIR);
}

// Any visible dialog of the thread: the program's message box or another one.
BOOL CALLBACK FindVisibleDialog(HWND hWnd, LPARAM out) {
    wchar_t name[16] = {};
    GetClassNameW(hWnd, name, 16);
    if (IsWindowVisible(hWnd) && wcscmp(name, L"#32770") == 0) {
        *reinterpret_cast<HWND*>(out) = hWnd;
        return FALSE;
    }
    return TRUE;
}

TEST(TempLetters, DebugModeTellsEachLetterInTheProgramsMessageBox) {
    auto machine = TestMachine::FromFixture(L"bios-mbr-desktop");
    ASSERT_TRUE(machine->Start());
    CDiskInfoManager inventory;
    inventory.Refresh();
    const CString expected = FindFreeDriveLetter();

    // The notice is modal on this thread: another thread reads and answers it.
    const DWORD self = GetCurrentThreadId();
    std::atomic<bool> stop{false};
    std::vector<std::string> notices;
    std::vector<UINT> styles;
    std::atomic<int> others{0};
    std::thread answerer([&] {
        while (!stop) {
            HWND hBox = NULL;
            EnumThreadWindows(self, FindVisibleDialog, reinterpret_cast<LPARAM>(&hBox));
            if (hBox != NULL) {
                auto* box = dynamic_cast<CMyMessageBox*>(CWnd::FromHandlePermanent(hBox));
                if (box == nullptr) {
                    ++others;  // e.g. the system's message box: closed, so the test ends
                    PostMessageW(hBox, WM_CLOSE, 0, 0);
                } else {
                    notices.push_back(U8(box->m_strText));
                    styles.push_back(box->m_nStyle);
                    SendMessageW(hBox, WM_COMMAND, MAKEWPARAM(CMyMessageBox::IDC_FIRST_BUTTON, BN_CLICKED), 0);
                }
                while (IsWindow(hBox) && IsWindowVisible(hBox))
                    Sleep(10);
            }
            Sleep(20);
        }
    });
    theApp.m_bDebug = true;
    inventory.MountLetterlessPartitions();
    theApp.m_bDebug = false;
    stop = true;
    answerer.join();
    inventory.UnmountTempLetters();

    EXPECT_EQ(others.load(), 0) << "no other dialog";
    ASSERT_EQ(notices.size(), 1u) << "one letterless partition";
    EXPECT_NE(notices[0].find("0:1"), std::string::npos) << notices[0];
    EXPECT_NE(notices[0].find(U8(expected)), std::string::npos) << notices[0];
    EXPECT_EQ(styles[0], (UINT)MB_ICONINFORMATION);
}

TEST(TempLetters, UsbAndReservedPartitionsGetNoLetterAndVolumelessOnesLeaveNothingBehind) {
    Json::Value m = model::Machine("uefi");
    Json::Value& system = model::AddDisk(m, 0, "gpt", 20480);
    model::AddPartition(system, 1, 1, 100, "esp");
    model::AddPartition(system, 2, 101, 16, "msr");
    model::AddPartition(system, 3, 117, 10000, "basic");
    model::AddPartition(system, 4, 10117, 500, "basic");  // no volume: unformatted
    model::AddPartition(system, 5, 10617, 500, "recovery");
    model::AddVolume(m, 0, 1, "", "FAT32", 60);
    model::AddVolume(m, 0, 2, "", "RAW", 0);
    model::AddVolume(m, 0, 3, "C", "NTFS", 5000);
    model::AddVolume(m, 0, 5, "", "NTFS", 90);
    Json::Value& stick = model::AddDisk(m, 1, "mbr", 8192, "usb");
    model::AddPartition(stick, 1, 1, 8000, "0x0C");
    model::AddVolume(m, 1, 1, "", "FAT32", 7000);
    auto machine = TestMachine::FromModel(m);
    ASSERT_TRUE(machine->Start());
    CDiskInfoManager inventory;
    inventory.Refresh();
    ASSERT_EQ(inventory.m_arrTotalPartition.GetSize(), 6);
    const DWORD lettersBefore = Platform().GetLogicalDrives();

    inventory.MountLetterlessPartitions();
    const CArray<total_partition_info>& rows = inventory.m_arrTotalPartition;
    // The ESP and the recovery partition take the first two free letters.
    CString esp = rows[0].temp_letter, recovery = rows[4].temp_letter;
    EXPECT_NE(U8(esp), U8(NoTempLetterText()));
    EXPECT_NE(U8(recovery), U8(NoTempLetterText()));
    EXPECT_LT(Letter(esp), Letter(recovery));
    EXPECT_EQ(U8(rows[0].file_system), "FAT32");
    EXPECT_EQ(U8(rows[4].volume_label), "Vol0-5");
    // Reserved, unformatted and USB partitions keep their no-letter rows; the
    // unformatted one's letter had no root and was removed at once.
    for (int i : {1, 3, 5}) {
        EXPECT_EQ(U8(rows[i].drive_letter), U8(NoDriveLetterText())) << "row " << i;
        EXPECT_EQ(U8(rows[i].temp_letter), U8(NoTempLetterText())) << "row " << i;
    }
    DWORD added = Platform().GetLogicalDrives() & ~lettersBefore;
    EXPECT_EQ(added, (1u << (Letter(esp) - L'A')) | (1u << (Letter(recovery) - L'A')));
    inventory.UnmountTempLetters();
    EXPECT_EQ(Platform().GetLogicalDrives(), lettersBefore);
}

TEST(TempLetters, TheDestructorRemovesLettersStillMountedAlsoAfterARefresh) {
    auto machine = TestMachine::FromFixture(L"uefi-gpt-laptop");
    ASSERT_TRUE(machine->Start());
    std::vector<wchar_t> mounted;
    {
        CDiskInfoManager inventory;
        inventory.Refresh();
        inventory.MountLetterlessPartitions();
        for (INT_PTR i = 0; i < inventory.m_arrTotalPartition.GetSize(); ++i)
            if (inventory.m_arrTotalPartition[i].temp_letter != NoTempLetterText())
                mounted.push_back(Letter(inventory.m_arrTotalPartition[i].temp_letter));
        // Both ESPs and the recovery partition; never the reserved ones.
        ASSERT_EQ(mounted.size(), 3u);
        for (wchar_t l : mounted)
            EXPECT_EQ(RealDriveType(l), (UINT)DRIVE_FIXED);

        // A refresh sees the letters as letters, but the rows stay marked as
        // temporary, so the data folder never lands there and they are removed.
        inventory.Refresh();
        int marked = 0;
        for (INT_PTR i = 0; i < inventory.m_arrTotalPartition.GetSize(); ++i) {
            const total_partition_info& row = inventory.m_arrTotalPartition[i];
            if (row.temp_letter != NoTempLetterText()) {
                ++marked;
                EXPECT_EQ(U8(row.temp_letter), U8(row.drive_letter));
            }
        }
        EXPECT_EQ(marked, 3);
        EXPECT_TRUE(inventory.m_bTempLettersMounted);
    }
    for (wchar_t l : mounted)
        EXPECT_EQ(RealDriveType(l), (UINT)DRIVE_NO_ROOT_DIR) << (char)l;
    simmachine::Machine after = machine->Read();
    for (const simmachine::Volume& v : after.volumes)
        EXPECT_EQ(v.tempLetter, 0) << v.disk << ":" << v.partition;
}

TEST(TempLetters, NothingIsMountedWhenEveryLetterFromCToZIsTaken) {
    // C: and D: to Y: on the model; Z: is the prefix's Unix root.
    Json::Value m = model::Machine("uefi");
    Json::Value& disk = model::AddDisk(m, 0, "gpt", 1024);
    for (int n = 1; n <= 24; ++n)
        model::AddPartition(disk, n, 1 + 16 * (n - 1), 16, "basic");
    model::AddVolume(m, 0, 1, "C", "NTFS", 10);
    for (int n = 2; n <= 23; ++n) {
        std::string letter(1, (char)('D' + n - 2));
        model::AddVolume(m, 0, n, letter.c_str(), "NTFS", 10);
    }
    model::AddVolume(m, 0, 24, "", "NTFS", 10);
    auto machine = TestMachine::FromModel(m);
    ASSERT_TRUE(machine->Start());
    EXPECT_EQ(U8(FindFreeDriveLetter()), U8(NoDriveLetterText()));
    EXPECT_EQ(U8(MountPartitionOnLetter(L"0:24", 1)), "");

    CDiskInfoManager inventory;
    inventory.Refresh();
    ASSERT_EQ(inventory.m_arrTotalPartition.GetSize(), 24);
    inventory.MountLetterlessPartitions();
    EXPECT_EQ(U8(inventory.m_arrTotalPartition[23].drive_letter), U8(NoDriveLetterText()));
    EXPECT_EQ(U8(inventory.m_arrTotalPartition[23].temp_letter), U8(NoTempLetterText()));
    EXPECT_EQ(ModelTempLetter(*machine, 0, 24), 0);
}

TEST(TempLetters, MountAndUnmountByEitherTargetForm) {
    Json::Value m = model::Machine();
    Json::Value& disk = model::AddDisk(m, 0, "mbr", 4096);
    model::AddPartition(disk, 1, 1, 2000, "0x07");
    model::AddPartition(disk, 2, 2001, 2000, "0x07");
    model::AddVolume(m, 0, 1, "C", "NTFS", 500);
    model::AddVolume(m, 0, 2, "", "NTFS", 1500)["guid"] = "{0A1B2C3D-0000-4000-8000-00000000000F}";
    auto machine = TestMachine::FromModel(m);
    ASSERT_TRUE(machine->Start());

    for (const wchar_t* target : {L"0:2", L"Volume{0a1b2c3d-0000-4000-8000-00000000000f}"}) {
        SCOPED_TRACE(U8(target));
        CString drive = MountPartitionOnLetter(target, 0);
        ASSERT_FALSE(drive.IsEmpty());
        EXPECT_EQ(RealDriveType(Letter(drive)), (UINT)DRIVE_FIXED);
        EXPECT_TRUE(DriveNamesPartition(drive, 0, 2));
        // Removal is exact: the letter for another partition's target stays.
        EXPECT_FALSE(UnmountPartitionLetter(L"0:1", drive));
        EXPECT_EQ(RealDriveType(Letter(drive)), (UINT)DRIVE_FIXED);
        EXPECT_TRUE(UnmountPartitionLetter(target, drive));
        EXPECT_EQ(RealDriveType(Letter(drive)), (UINT)DRIVE_NO_ROOT_DIR);
    }
    // Refused targets define nothing; the no-letter text and bad targets remove nothing.
    const DWORD before = Platform().GetLogicalDrives();
    for (const wchar_t* bad : {L"0:9", L"0:0", L"C:\\x", L"Volume{00000000-0000-4000-8000-000000000000}"})
        EXPECT_EQ(U8(MountPartitionOnLetter(bad, 1)), "") << U8(bad);
    EXPECT_EQ(Platform().GetLogicalDrives(), before);
    EXPECT_FALSE(UnmountPartitionLetter(L"0:1", NoDriveLetterText()));
    EXPECT_FALSE(UnmountPartitionLetter(L"C:\\x", L"C:"));
    EXPECT_EQ(RealDriveType(L'C'), (UINT)DRIVE_FIXED);
}

}  // namespace
