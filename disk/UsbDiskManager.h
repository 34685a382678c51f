// The USB page's own view of the machine: the USB disks that can be made
// bootable and the volumes of every fixed or removable drive letter, with the
// disk operations the make and eject jobs need around raw writes.
#pragma once

#include <windows.h>
#include <setupapi.h>
#include <cfgmgr32.h>

#include "disk/DiskInfoManager.h"
#include "framework/Array.h"
#include "framework/String.h"
#include "framework/StringArray.h"

// One USB disk. The first seven fields are those of disk_info, in its order.
struct usb_disk_info {
    int disk_number = 0;
    CString device_path;
    CString model;
    int bus_type = 7;
    int removable = 0;
    CString partition_style_text;
    ULONGLONG size = 0;
    // The disk interface's device information; its DevInst names the disk's
    // device node until the next disk refresh.
    SP_DEVINFO_DATA dev_info_data = {};
};

// One volume of a fixed or removable drive letter, or one partition of a USB
// disk that has no volume (then drive and volume_name are empty).
struct usb_disk_part_info {
    CString drive;
    int disk_number = 0;
    int partition_number = 0;
    CString partition_key;
    CString volume_name;
    CString volume_label;
    CString file_system;
};

class CUsbDiskManager {
public:
    CUsbDiskManager();
    ~CUsbDiskManager();
    CUsbDiskManager(const CUsbDiskManager&) = delete;
    CUsbDiskManager& operator=(const CUsbDiskManager&) = delete;

    void RefreshUsbDisks();
    void RefreshVolumes();

    // Lookups by interface path (exact, case-sensitive) or disk number; a
    // disk that is not listed gives 0, FALSE, -1 or an empty text.
    ULONGLONG GetDiskSize(const CString& path);
    BOOL IsDiskFixed(const CString& path);
    BOOL IsDiskFixedByNumber(int diskNumber);
    BOOL HasDisk(const CString& path);
    int GetDiskNumber(const CString& path);
    void GetDiskPaths(CStringArray& paths);
    CString GetDiskLetters(int diskNumber);
    CString GetDiskCaption(const CString& path);

    // Refreshes the volumes, then fills out with the disk's volumes followed
    // by its numbered partitions that have none.
    void ListDiskPartitions(int diskNumber, CArray<usb_disk_part_info>& out, int reserved = 0);

    // Clears the disk's offline and read-only attributes and locks (or, when
    // that fails, dismounts) each of its lettered volumes; with runTool a
    // dismount tool also runs on each.
    void LockOrDismountVolumes(int diskNumber, BOOL runTool);

    // 0 on success; CR_INVALID_DEVNODE when the path is not listed; otherwise
    // the configuration manager's failing code.
    CONFIGRET RestartDeviceNode(const CString& path);
    CONFIGRET EjectUsbDisk(const CString& path);

    // Members in their documented order.
    CArray<usb_disk_info> m_arrUsbDisk;        // guarded by m_csDisks, sorted by disk number
    CArray<usb_disk_part_info> m_arrUsbPart;   // guarded by m_csVolumes
    int m_nInterfaceCount;
    CString m_strInterfacePaths[kMaxDiskInterfaces];
    SP_DEVINFO_DATA m_devInfoData[kMaxDiskInterfaces];
    // Query buffers, used under m_csDisks only.
    BYTE* m_pDescriptorBuf;
    BYTE* m_pGeometryBuf;
    BYTE* m_pDeviceNumberBuf;
    BYTE* m_pLayoutBuf;
    CRITICAL_SECTION m_csVolumes;
    CRITICAL_SECTION m_csDisks;

private:
    void EnumDiskInterfaces();
    // Under m_csDisks: the listed disk with that path or number, or null.
    const usb_disk_info* FindDisk(const CString& path) const;
    const usb_disk_info* FindDisk(int diskNumber) const;
};

// Whether any record of parts has key as its partition key (without regard
// to case); drives receives their drive texts and volumeName the last
// non-empty volume name among them.
BOOL FindVolumeEntry(const CString& key, const CArray<usb_disk_part_info>& parts, CStringArray& drives,
                     CString& volumeName);

// Size texts: bytes in powers of 1000, megabytes in powers of 1024; rounded
// up up to GB and down from TB on.
CString FormatSizeDecimal(ULONGLONG bytes);
CString FormatSizeFromMb(double megabytes);
