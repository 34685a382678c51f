// Drive letters of the simulated machine: real bindings to the volumes'
// folders through Wine's mount manager, usable by ordinary file calls, and
// removed again.

#include "tests/simmachine/SimTestSupport.h"

#include "simmachine/MachineLock.h"

namespace
{
const char kNotes[] = "Quarterly figures, kept on the data drive.\r\n";

wchar_t FirstFreeLetter(IPlatform& p)
{
    for (wchar_t l = L'C'; l <= L'Z'; ++l)
        if (p.GetDriveTypeW((std::wstring(1, l) + L":\\").c_str()) == DRIVE_NO_ROOT_DIR)
            return l;
    return 0;
}

bool Defines(IPlatform& p, DWORD flags, const wchar_t* drive, const wchar_t* target)
{
    return p.DefineDosDeviceW(flags, drive, target) != FALSE;
}
}

TEST(WineMountManager, BindsAFolderToALetterForFileCallsAndRemovesIt)
{
    // Letters belong to the whole prefix: no simulated machine may run meanwhile.
    simmachine::MachineLock lock;
    std::wstring error;
    ASSERT_TRUE(lock.Acquire(120000, error)) << simmachine::WideToUtf8(error);
    ScratchFolder folder;
    wchar_t letter = 0;
    for (wchar_t l = L'Y'; l >= L'D' && letter == 0; --l)
        if (RealDriveType(l) == DRIVE_NO_ROOT_DIR)
            letter = l;
    ASSERT_NE(letter, 0);
    std::wstring root = std::wstring(1, letter) + L":\\";

    struct Case
    {
        bool removable;
        UINT type;
    } cases[] = {{false, DRIVE_FIXED}, {true, DRIVE_REMOVABLE}};
    for (const Case& c : cases)
    {
        ASSERT_TRUE(simmachine::BindLetter(letter, folder.Path(), c.removable, L"NTFS", error))
            << simmachine::WideToUtf8(error);
        EXPECT_EQ(RealDriveType(letter), c.type);
        EXPECT_TRUE(WriteBytes(root + L"probe.txt", "through the letter"));
        EXPECT_EQ(ReadBytes(folder / L"probe.txt"), "through the letter");
        ASSERT_TRUE(simmachine::UnbindLetter(letter, error)) << simmachine::WideToUtf8(error);
        EXPECT_EQ(RealDriveType(letter), (UINT)DRIVE_NO_ROOT_DIR);
        EXPECT_EQ(ReadBytes(root + L"probe.txt"), "<missing>");
    }
    // The prefix's own C: and its Unix root Z: are never rebound.
    for (wchar_t kept : {L'C', L'Z'})
    {
        EXPECT_FALSE(simmachine::BindLetter(kept, folder.Path(), false, L"NTFS", error));
        EXPECT_FALSE(simmachine::UnbindLetter(kept, error));
    }
    EXPECT_EQ(RealDriveType(L'C'), (UINT)DRIVE_FIXED);
}

TEST(SimulatedLetters, VolumeLettersReachTheirFoldersOnlyWhileTheMachineRuns)
{
    ScratchMachine machine(L"bios-mbr-desktop");
    IPlatform* p = machine.Start();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(ReadBytes(L"D:\\Documents\\notes.txt"), kNotes);
    EXPECT_TRUE(WriteBytes(L"D:\\written.txt", "new file"));
    EXPECT_EQ(ReadBytes(machine / L"volumes\\d\\written.txt"), "new file");
    // C: stays the prefix's own drive.
    EXPECT_NE(GetFileAttributesW(L"C:\\windows\\system32"), INVALID_FILE_ATTRIBUTES);

    machine.Stop();
    // The letter no longer reaches this copy's folder (another machine may bind D: at once).
    EXPECT_EQ(ReadBytes(L"D:\\written.txt"), "<missing>");
    EXPECT_EQ(RealDriveType(L'C'), (UINT)DRIVE_FIXED);
    // The fixture itself is untouched.
    EXPECT_EQ(ReadBytes(FixtureMachine(L"bios-mbr-desktop") + L"\\volumes\\d\\written.txt"), "<missing>");
}

TEST(SimulatedLetters, ATemporaryLetterOfAPartitionIsARealBindingUntilRemoved)
{
    ScratchMachine machine(L"bios-mbr-desktop");
    IPlatform* p = machine.Start();
    ASSERT_NE(p, nullptr);
    // The first free letter, as the program finds it: C: and D: are the model's.
    wchar_t letter = FirstFreeLetter(*p);
    ASSERT_EQ(letter, L'E');
    EXPECT_TRUE(Defines(*p, DDD_RAW_TARGET_PATH, L"E:", L"\\Device\\Harddisk0\\Partition1"));
    EXPECT_EQ(p->GetDriveTypeW(L"E:\\"), (UINT)DRIVE_FIXED);
    EXPECT_NE(p->GetLogicalDrives() & (1u << 4), 0u);
    wchar_t label[261] = {};
    ASSERT_TRUE(p->GetVolumeInformationW(L"E:\\", label, 261, NULL, NULL, NULL, NULL, 0));
    EXPECT_STREQ(label, L"System Reserved");
    EXPECT_TRUE(WriteBytes(L"E:\\menu.ini", "[menu]"));
    EXPECT_EQ(ReadBytes(machine / L"volumes\\system-reserved\\menu.ini"), "[menu]");
    // Other processes see it in the model.
    simmachine::Machine model = machine.Read();
    const simmachine::Volume* volume = model.FindVolume(0, 1);
    ASSERT_NE(volume, nullptr);
    EXPECT_EQ(volume->tempLetter, L'E');
    HANDLE device = p->CreateFileW(L"\\\\.\\E:", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_EXISTING,
                                   0, NULL);
    ASSERT_NE(device, INVALID_HANDLE_VALUE);
    STORAGE_DEVICE_NUMBER number = {};
    DWORD returned = 0;
    EXPECT_TRUE(p->DeviceIoControl(device, IOCTL_STORAGE_GET_DEVICE_NUMBER, NULL, 0, &number, sizeof(number),
                                   &returned, NULL));
    EXPECT_EQ(number.DeviceNumber, 0u);
    EXPECT_EQ(number.PartitionNumber, 1u);
    p->CloseHandle(device);

    // A letter in use is never taken again; an exact removal needs the right target.
    EXPECT_FALSE(Defines(*p, DDD_RAW_TARGET_PATH, L"D:", L"\\Device\\Harddisk0\\Partition1"));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_ALREADY_EXISTS);
    DWORD remove = DDD_RAW_TARGET_PATH | DDD_REMOVE_DEFINITION | DDD_EXACT_MATCH_ON_REMOVE;
    EXPECT_FALSE(Defines(*p, remove, L"E:", L"\\Device\\Harddisk0\\Partition2"));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_FILE_NOT_FOUND);
    EXPECT_TRUE(Defines(*p, remove, L"E:", L"\\Device\\Harddisk0\\Partition1"));
    EXPECT_EQ(p->GetDriveTypeW(L"E:\\"), (UINT)DRIVE_NO_ROOT_DIR);
    EXPECT_EQ(RealDriveType(L'E'), (UINT)DRIVE_NO_ROOT_DIR);
    EXPECT_EQ(machine.Read().FindVolume(0, 1)->tempLetter, 0);
}

TEST(SimulatedLetters, ALetterForAPartitionWithoutVolumeHasNoRoot)
{
    ScratchMachine machine(L"uefi-gpt-laptop");
    IPlatform* p = machine.Start();
    ASSERT_NE(p, nullptr);
    // The reserved partition has no file system: the letter is defined but
    // shows no root, so the program takes it back.
    ASSERT_TRUE(Defines(*p, DDD_RAW_TARGET_PATH | DDD_NO_BROADCAST_SYSTEM, L"G:", L"\\Device\\Harddisk0\\Partition2"));
    EXPECT_EQ(p->GetDriveTypeW(L"G:\\"), (UINT)DRIVE_NO_ROOT_DIR);
    EXPECT_TRUE(Defines(*p, DDD_RAW_TARGET_PATH | DDD_REMOVE_DEFINITION | DDD_EXACT_MATCH_ON_REMOVE, L"G:",
                        L"\\Device\\Harddisk0\\Partition2"));
    EXPECT_EQ(p->GetLogicalDrives() & (1u << 6), 0u);
    // A target that names no partition of the model defines nothing.
    EXPECT_FALSE(Defines(*p, DDD_RAW_TARGET_PATH, L"G:", L"\\Device\\Harddisk0\\Partition7"));
}

TEST(SimulatedLetters, TemporaryLettersDoNotSurviveARestart)
{
    ScratchMachine machine(L"uefi-gpt-laptop");
    IPlatform* p = machine.Start();
    ASSERT_NE(p, nullptr);
    ASSERT_TRUE(Defines(*p, DDD_RAW_TARGET_PATH, L"H:", L"\\Device\\Harddisk1\\Partition1"));
    ASSERT_TRUE(WriteBytes(L"H:\\marker.txt", "esp"));
    machine.Stop();
    EXPECT_EQ(ReadBytes(L"H:\\marker.txt"), "<missing>");
    p = machine.Start();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->GetLogicalDrives() & (1u << 7), 0u);
    EXPECT_EQ(machine.Read().FindVolume(1, 1)->tempLetter, 0);
}

TEST(SimulatedLetters, LabelsAndMountPointsChangeTheModel)
{
    ScratchMachine machine(L"bios-mbr-desktop");
    IPlatform* p = machine.Start();
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(p->SetVolumeLabelW(L"D:\\", L"Archive"));
    wchar_t label[261] = {};
    ASSERT_TRUE(p->GetVolumeInformationW(L"D:\\", label, 261, NULL, NULL, NULL, NULL, 0));
    EXPECT_STREQ(label, L"Archive");
    EXPECT_FALSE(p->SetVolumeLabelW(L"D:\\", L"A label far longer than thirty-two"));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_LABEL_TOO_LONG);

    EXPECT_TRUE(p->DeleteVolumeMountPointW(L"D:\\"));
    EXPECT_EQ(p->GetDriveTypeW(L"D:\\"), (UINT)DRIVE_NO_ROOT_DIR);
    EXPECT_EQ(RealDriveType(L'D'), (UINT)DRIVE_NO_ROOT_DIR);
    EXPECT_EQ(machine.Read().FindVolume(0, 3)->letter, 0);
    EXPECT_FALSE(p->DeleteVolumeMountPointW(L"C:\\"));
}
