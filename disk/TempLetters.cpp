#include "disk/TempLetters.h"

#include "core/Literal.h"
#include "core/Platform.h"
#include "core/QuorvanApp.h"
#include "disk/DiskInfoManager.h"
#include "disk/SystemErrorText.h"
#include "ui/MyMessageBox.h"

namespace {

bool IsAsciiDigit(wchar_t c) { return c >= L'0' && c <= L'9'; }

bool IsOnePartChar(wchar_t c) {
    return IsAsciiDigit(c) || (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z') || c == L'{' || c == L'}' ||
           c == L'-';
}

// A decimal number of at most six digits.
bool ParseSmallNumber(const CString& text, int& value) {
    if (text.IsEmpty() || text.GetLength() > 6)
        return false;
    value = 0;
    for (int i = 0; i < text.GetLength(); ++i) {
        if (!IsAsciiDigit(text[i]))
            return false;
        value = value * 10 + (text[i] - L'0');
    }
    return true;
}

bool IsOnePartTarget(const CString& target) {
    if (target.IsEmpty())
        return false;
    for (int i = 0; i < target.GetLength(); ++i) {
        if (!IsOnePartChar(target[i]))
            return false;
    }
    return true;
}

// The disk and partition of a two-part target. Partition 0 would be the
// whole disk, which is no partition to give a letter to.
bool ParseTwoPartTarget(const CString& target, int& disk, int& partition) {
    int colon = target.Find(L':');
    if (colon < 0)
        return false;
    return ParseSmallNumber(target.Left(colon), disk) && ParseSmallNumber(target.Mid(colon + 1), partition) &&
           partition > 0;
}

CString RootOf(const CString& drive) { return drive + LW(L"\\"); }

// The partition a target names, asked of the device itself for the one-part form.
bool TargetPartition(const CString& target, int& disk, int& partition) {
    if (IsOnePartTarget(target))
        return QueryDeviceNumber(CString(LW(L"\\\\.\\")) + target, disk, partition) != FALSE;
    return ParseTwoPartTarget(target, disk, partition);
}

// Debug-mode notice, in the program's own message box.
void ShowDebugNotice(const CString& text) { ShowMyMessageBox(MB_ICONINFORMATION, FALSE, text, 0); }

}  // namespace

CString MountTargetDevicePath(const CString& target) {
    if (IsOnePartTarget(target))
        return CString(LW(L"\\??\\")) + target;
    int disk = 0, partition = 0;
    if (!ParseTwoPartTarget(target, disk, partition))
        return CString();
    CString path;
    path.Format(LW(L"\\Device\\Harddisk%d\\Partition%d"), disk, partition);
    return path;
}

CString FindFreeDriveLetter() {
    DWORD used = Platform().GetLogicalDrives();
    for (wchar_t letter = L'C'; letter <= L'Z'; ++letter) {
        CString drive(letter);
        drive += L':';
        if (Platform().GetDriveTypeW(RootOf(drive)) != DRIVE_NO_ROOT_DIR)
            continue;
        // A letter that still carries a definition without a root (a
        // dangling definition, a letter being set up) belongs to someone:
        // never shadow it.
        if (used & (1u << (letter - L'A')))
            continue;
        return drive;
    }
    return NoDriveLetterText();
}

CString MountPartitionOnLetter(CString target, int broadcast) {
    DWORD flags = DDD_RAW_TARGET_PATH;
    if (broadcast == 0)
        flags |= DDD_NO_BROADCAST_SYSTEM;
    CString drive = FindFreeDriveLetter();
    if (drive == NoDriveLetterText())
        return CString();
    CString devicePath = MountTargetDevicePath(target);
    if (devicePath.IsEmpty())
        return CString();
    if (!Platform().DefineDosDeviceW(flags, drive, devicePath)) {
        DWORD code = GetLastError();
        theApp.m_log.Log(1, LW(L"DefineDosDeviceW(%s, %s) 失败：错误 %lu %s"), drive.GetString(),
                         devicePath.GetString(), code, SystemErrorText(code).GetString());
        return CString();
    }
    // The letter must now lead to exactly this partition; anything else
    // (another volume that took the letter meanwhile) is undone.
    int wantDisk = -1, wantPartition = -1;
    if (Platform().GetDriveTypeW(RootOf(drive)) > DRIVE_NO_ROOT_DIR &&
        TargetPartition(target, wantDisk, wantPartition) && DriveNamesPartition(drive, wantDisk, wantPartition))
        return drive;
    UnmountPartitionLetter(target, drive);
    return CString();
}

BOOL UnmountPartitionLetter(const CString& target, const CString& drive) {
    if (drive == NoDriveLetterText() || drive.IsEmpty())
        return FALSE;
    CString devicePath = MountTargetDevicePath(target);
    if (devicePath.IsEmpty())
        return FALSE;
    return Platform().DefineDosDeviceW(DDD_RAW_TARGET_PATH | DDD_REMOVE_DEFINITION | DDD_EXACT_MATCH_ON_REMOVE,
                                       drive, devicePath);
}

void CDiskInfoManager::MountLetterlessPartitions() {
    if (m_bTempLettersMounted)
        return;
    for (INT_PTR i = 0; i < m_arrTotalPartition.GetSize(); ++i) {
        total_partition_info& row = m_arrTotalPartition[i];
        if (row.bus_type == BusTypeUsb || row.drive_letter != NoDriveLetterText() ||
            row.type_name == MsrPartitionTypeName())
            continue;
        CString drive = MountPartitionOnLetter(row.partition_key, 1);
        if (!drive.IsEmpty()) {
            row.drive_letter = drive;
            row.temp_letter = drive;
            GetVolumeLabelAndFileSystem(drive, row.volume_label, row.file_system);
            GetFreeSpaceMB(drive, row.free_mb);
            row.windows_version = DetectInstalledWindows(drive);
        }
        // A failed mount keeps the no-letter text: an empty drive text would
        // turn "drive + path" into a path on the current drive.
        if (theApp.m_bDebug) {
            CString notice;
            notice.Format(LW(L"分区 %s 的临时盘符：%s"), row.partition_key.GetString(),
                          drive.IsEmpty() ? LW(L"分配失败") : drive.GetString());
            ShowDebugNotice(notice);
        }
    }
    m_bTempLettersMounted = true;
}

void CDiskInfoManager::UnmountTempLetters() {
    // Rows are looked at even when the flag is clear: a letter whose removal
    // failed earlier is tried again.
    for (INT_PTR i = 0; i < m_arrTotalPartition.GetSize(); ++i) {
        total_partition_info& row = m_arrTotalPartition[i];
        if (row.temp_letter == NoTempLetterText())
            continue;
        if (!UnmountPartitionLetter(row.partition_key, row.temp_letter))
            continue;
        // The letter may soon belong to another volume: the row forgets it.
        row.drive_letter = NoDriveLetterText();
        row.temp_letter = NoTempLetterText();
        row.file_system = NoFileSystemText();
        row.volume_label = NoVolumeLabelText();
        row.windows_version = NoWindowsText();
        row.free_mb = 0;
    }
    m_bTempLettersMounted = false;
}
