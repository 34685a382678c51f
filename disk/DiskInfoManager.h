// The program-wide inventory of disks, drive letters and partitions.
#pragma once

#include <windows.h>

#include "framework/Array.h"
#include "framework/String.h"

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

class CDiskInfoManager {
public:
    CDiskInfoManager();
    ~CDiskInfoManager();
    CDiskInfoManager(const CDiskInfoManager&) = delete;
    CDiskInfoManager& operator=(const CDiskInfoManager&) = delete;

    void Refresh();
    CString ChooseDataFolder(const CString& subFolder, int excludeRow, int reserved, double minFreeMb);
    void UnmountTempLetters();

    CArray<disk_info> m_arrDisk;
    CArray<driver_letter_info> m_arrDriveLetter;
    CArray<partition_info> m_arrPartition;
    CArray<total_partition_info> m_arrTotalPartition;
    int m_nInterfaceCount;
    bool m_bTempLettersMounted;
};

// The Windows installed on a partition, by its drive text ("C:").
CString DetectInstalledWindows(const CString& drive);
