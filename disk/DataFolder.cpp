// The choice of the data folder from the inventory's rows.
#include <windows.h>
#include <winioctl.h>

#include "core/Literal.h"
#include "core/QuorvanApp.h"
#include "disk/DiskInfoManager.h"

namespace {

bool IsDirectory(const CString& path) {
    DWORD attributes = GetFileAttributesW(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Media that may be gone when the folder is needed again: USB disks, disks
// with removable media and disks backed by an image file (the program's own
// mounted image among them).
bool IsTransientDisk(int busType, int removable) {
    return busType == BusTypeUsb || removable != 0 || busType == BusTypeVirtual ||
           busType == BusTypeFileBackedVirtual;
}

}  // namespace

bool CDiskInfoManager::RowMayHoldDataFolder(const total_partition_info& row, double minFreeMb) const {
    const disk_info* disk = FindDisk(row.disk_number);
    if (row.bus_type == BusTypeUsb || disk == nullptr || IsTransientDisk(disk->bus_type, disk->removable))
        return false;
    if (row.drive_letter == NoDriveLetterText() || row.drive_letter.IsEmpty())
        return false;
    if (row.temp_letter != NoTempLetterText())
        return false;
    if (row.file_system != DataFolderFileSystem())
        return false;
    if (row.free_mb < minFreeMb)
        return false;
    return true;
}

bool CDiskInfoManager::MakeDataFolder(const CString& path) const {
    if (IsDirectory(path))
        return true;
    CreateDirectoryW(path, nullptr);
    return IsDirectory(path);
}

CString CDiskInfoManager::ChooseDataFolder(const CString& subFolder, int excludeRow, int /*reserved*/,
                                           double minFreeMb) {
    const INT_PTR rowCount = m_arrTotalPartition.GetSize();
    const bool haveExcluded = excludeRow >= 0 && excludeRow < rowCount;

    // Pass 1 keeps to the excluded row's disk, pass 2 takes any disk; both
    // prefer later rows.
    for (int pass = 1; pass <= 2; ++pass) {
        theApp.m_nDataDirPlacement = pass;
        if (pass == 1 && !haveExcluded)
            continue;
        for (INT_PTR i = rowCount - 1; i >= 0; --i) {
            if (i == excludeRow)
                continue;
            const total_partition_info& row = m_arrTotalPartition[i];
            if (!RowMayHoldDataFolder(row, minFreeMb))
                continue;
            if (pass == 1 && row.disk_number != m_arrTotalPartition[excludeRow].disk_number)
                continue;
            // The letter must still be this partition's: since the refresh it
            // may have gone to another volume.
            if (!DriveNamesPartition(row.drive_letter, row.disk_number, row.partition_number))
                continue;
            CString path = row.drive_letter + LW(L"\\") + subFolder;
            if (MakeDataFolder(path))
                return path;
        }
    }

    theApp.m_nDataDirPlacement = 3;
    const CString& systemDrive = theApp.m_strSystemDrive;
    bool systemDriveUsable = !systemDrive.IsEmpty();
    for (INT_PTR i = 0; i < rowCount && systemDriveUsable; ++i) {
        const total_partition_info& row = m_arrTotalPartition[i];
        if (row.drive_letter != systemDrive)
            continue;
        const disk_info* disk = FindDisk(row.disk_number);
        // A system booted from a stick or an image gets no data folder on it.
        if (row.bus_type == BusTypeUsb || (disk != nullptr && IsTransientDisk(disk->bus_type, disk->removable)))
            systemDriveUsable = false;
    }
    if (systemDriveUsable) {
        CString path = systemDrive + LW(L"\\") + subFolder;
        if (MakeDataFolder(path))
            return path;
    }

    theApp.m_nDataDirPlacement = 0;
    return DataFolderNotFoundText();
}
