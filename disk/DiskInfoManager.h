// The program-wide inventory of disks, drive letters and partitions.
#pragma once

#include <windows.h>

#include <memory>

#include "disk/DiskTexts.h"
#include "disk/PartitionNames.h"
#include "disk/TempLetters.h"
#include "disk/VolumeFacts.h"
#include "framework/Array.h"
#include "framework/String.h"
#include "framework/StringArray.h"

struct disk_info {
    int disk_number = 0;
    CString device_path;
    CString model;
    int bus_type = 0;
    int removable = 0;
    CString partition_style_text;
    ULONGLONG size = 0;
};

struct driver_letter_info {
    CString drive;
    int disk_number = 0;
    int partition_number = 0;
    CString partition_key;
};

struct partition_info {
    int disk_number = 0;
    int partition_style = 0;
    ULONGLONG starting_offset = 0;
    ULONGLONG partition_length = 0;
    int partition_number = 0;
    BYTE mbr_gpt[112] = {};
};

struct total_partition_info {
    int disk_number = 0;
    CString device_path;
    CString model;
    int bus_type = 0;
    int partition_style = 0;
    int partition_number = 0;
    CString partition_key;
    ULONGLONG starting_offset = 0;
    CString type_name;
    CString partition_id;
    CString attributes;
    CString name;
    CString drive_letter;
    CString temp_letter;
    CString file_system;
    CString volume_label;
    CString windows_version;
    double free_mb = 0;
    double size_mb = 0;
};

// Sizes of the inventory's query buffers.
enum {
    kMaxDiskInterfaces = 64,
    kDescriptorBufSize = 551,
    kGeometryBufSize = 24,
    kDeviceNumberBufSize = 12,
    kLayoutBufSize = 14592,  // the layout header and 101 entries
    kMaxLayoutEntries = 101,
};

class CDiskInfoManager {
public:
    CDiskInfoManager();
    ~CDiskInfoManager();
    CDiskInfoManager(const CDiskInfoManager&) = delete;
    CDiskInfoManager& operator=(const CDiskInfoManager&) = delete;

    // Rebuilds the whole inventory. Temporary letters given earlier stay, and
    // their rows stay marked as temporary.
    void Refresh();
    void EnumDiskInterfaces();
    void EnumDriveLetters();
    void EnumDisks();
    void EnumPartitions();
    // The drive text of the partition key, or NoDriveLetterText().
    CString FindDriveLetter(const CString& key) const;
    // The disk record of a disk number; null when the inventory has none.
    const disk_info* FindDisk(int diskNumber) const;

    // Temporary letters for the letterless partitions of non-USB disks, and
    // their removal (also by the destructor).
    void MountLetterlessPartitions();
    void UnmountTempLetters();

    // The data folder `subFolder` on a suitable partition; sets
    // CQuorvanApp::m_nDataDirPlacement (1 system disk, 2 another disk, 3 the
    // system drive, 0 none, with DataFolderNotFoundText() as the result).
    CString ChooseDataFolder(const CString& subFolder, int excludeRow, int reserved, double minFreeMb);

    // Boot entries that start the image named by SetBootImagePath
    // (disk/BootEntries.h); written in disk/BootEntries.cpp. root is a boot
    // partition's drive text, style its partition_style (0 MBR, 1 GPT).
    // InstallBootEntries is TRUE when there was a boot partition and each
    // one it worked on now starts the image, through its store or its INI
    // menu; a caller that restarts only then.
    BOOL InstallBootEntries(int reserved);
    // Takes back what InstallBootEntries added through this manager: the
    // store entries (the earlier default first), the INI menu as it was
    // before, and the image copy it made on the system drive.
    void RemoveInstalledBootEntries();
    void InstallBootEntryOn(const CString& target);
    void RemoveBootEntry(const CString& target);
    BOOL AddIniBootMenuEntry(const CString& root, int flag);
    BOOL RemoveIniBootMenuEntry(const CString& root);
    int AddToolBootEntry(const CString& root, int style, int reserved);
    int AddToolBootEntryForTarget(const CString& root, const CString& target, int style);
    int AddToolBootEntryLocalImage(const CString& root, int style, int reserved1, int reserved2);
    int RemoveToolBootEntry(const CString& root, int style);

    CArray<disk_info> m_arrDisk;
    CArray<driver_letter_info> m_arrDriveLetter;
    CArray<partition_info> m_arrPartition;
    CArray<total_partition_info> m_arrTotalPartition;
    int m_nInterfaceCount;
    CString m_strInterfacePaths[kMaxDiskInterfaces];
    std::unique_ptr<BYTE[]> m_pDescriptorBuf;
    std::unique_ptr<BYTE[]> m_pGeometryBuf;
    std::unique_ptr<BYTE[]> m_pDeviceNumberBuf;
    std::unique_ptr<BYTE[]> m_pLayoutBuf;
    bool m_bTempLettersMounted;

    // One store sequence of InstallBootEntries, for its undo.
    struct AddedStoreEntry {
        CString store;
        int sequence = 0;
        // The store's default before the switch; empty when it was not switched.
        CString previousDefault;
    };
    CArray<AddedStoreEntry> m_arrAddedStoreEntries;
    CStringArray m_arrAddedIniMenus;  // roots whose INI menu gained the entry
    CString m_strAddedLocalCopy;      // the image copy made on the system drive

private:
    bool RowMayHoldDataFolder(const total_partition_info& row, double minFreeMb) const;
    bool MakeDataFolder(const CString& path) const;
};

// Zeroes the layout buffer (kLayoutBufSize bytes) and reads the extended
// drive layout into it; non-zero on success.
BOOL GetDriveLayoutEx(HANDLE handle, BYTE* buffer);

// The order of disk_info and usb_disk_info arrays.
template <class DiskRecord>
bool DiskNumberLess(const DiskRecord& a, const DiskRecord& b) {
    return a.disk_number < b.disk_number;
}
