#include "disk/UsbDiskManager.h"

#include <math.h>
#include <stddef.h>
#include <string.h>

#include <algorithm>
#include <vector>

#include "core/Literal.h"
#include "core/Platform.h"
#include "core/ProcessRunner.h"
#include "core/QuorvanApp.h"
#include "core/TextHelpers.h"
#include "disk/DiskInfoManager.h"
#include "disk/DiskTexts.h"
#include "disk/PlatformHandles.h"
#include "disk/SectorAccess.h"
#include "disk/SystemErrorText.h"

static_assert(sizeof(SP_DEVINFO_DATA) == 28 || sizeof(void*) != 4, "SP_DEVINFO_DATA is 28 bytes in 32-bit code");
static_assert(sizeof(STORAGE_DEVICE_NUMBER) == 12, "the device number is 12 bytes");
static_assert(sizeof(DISK_GEOMETRY) == 24, "the disk geometry is 24 bytes");

namespace
{
HANDLE OpenDevice(const CString& path, DWORD access, DWORD share)
{
    return Platform().CreateFileW(path, access, share, NULL, OPEN_EXISTING, 0, NULL);
}

const GUID kDiskInterfaceClass = {0x53f56307, 0xb6bf, 0x11d0, {0x94, 0xf2, 0x00, 0xa0, 0xc9, 0x1e, 0xfb, 0x8b}};

const DWORD kMediaTypesBytes = 520;
const DWORD kDetailBytes = 1024;
const DWORD kVolumeNameChars = 260;
const DWORD kEjectAttempts = 3;
const DWORD kEjectRetryMs = 300;

class CLockHolder
{
public:
    explicit CLockHolder(CRITICAL_SECTION& section) : m_section(section) { EnterCriticalSection(&m_section); }
    ~CLockHolder() { LeaveCriticalSection(&m_section); }
    CLockHolder(const CLockHolder&) = delete;
    CLockHolder& operator=(const CLockHolder&) = delete;

private:
    CRITICAL_SECTION& m_section;
};

const DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

CString VolumeDevicePath(const CString& drive)
{
    return CString(LW(L"\\\\.\\")) + drive;
}

BOOL Control(const CPlatformHandle& device, DWORD code, void* in, DWORD inSize, void* out, DWORD outSize)
{
    DWORD returned = 0;
    return Platform().DeviceIoControl(device.Get(), code, in, inSize, out, outSize, &returned, NULL);
}

// A text of the device descriptor at offset, read only inside the bytes the
// query returned; fallback where the descriptor has none.
CString DescriptorText(const BYTE* descriptor, DWORD returned, DWORD offset, const wchar_t* fallback)
{
    if (offset == 0)
        return fallback;
    if (offset >= returned)
        return CString();
    const char* text = reinterpret_cast<const char*>(descriptor + offset);
    const DWORD room = returned - offset;
    DWORD length = 0;
    while (length < room && text[length] != 0)
        ++length;
    return CString(text, (int)length);
}

// Up to GB a size is rounded up, from TB on down; both through one format.
CString FormatSizeIn(double value, int unit, double step)
{
    const wchar_t* units[] = {LW(L"bytes"), LW(L"KB"), LW(L"MB"), LW(L"GB"), LW(L"TB"),
                              LW(L"PB"),    LW(L"EB"), LW(L"ZB"), LW(L"YB")};
    const int lastUnit = (int)(sizeof(units) / sizeof(units[0])) - 1;
    const double limit = step - 1;
    while (value > limit && unit < lastUnit)
    {
        value /= step;
        ++unit;
    }
    CString text;
    text.Format(LW(L"%.0f %s"), unit <= 3 ? ceil(value) : floor(value), units[unit]);
    return text;
}
}

CUsbDiskManager::CUsbDiskManager() : m_nInterfaceCount(0)
{
    for (SP_DEVINFO_DATA& data : m_devInfoData)
    {
        memset(&data, 0, sizeof(data));
        data.cbSize = sizeof(SP_DEVINFO_DATA);
    }
    m_pDescriptorBuf = new BYTE[kDescriptorBufSize]();
    reinterpret_cast<STORAGE_DEVICE_DESCRIPTOR*>(m_pDescriptorBuf)->Size = kDescriptorBufSize;
    m_pGeometryBuf = new BYTE[sizeof(DISK_GEOMETRY)]();
    m_pDeviceNumberBuf = new BYTE[sizeof(STORAGE_DEVICE_NUMBER)]();
    m_pLayoutBuf = new BYTE[kLayoutBufSize]();
    InitializeCriticalSection(&m_csVolumes);
    InitializeCriticalSection(&m_csDisks);
}

CUsbDiskManager::~CUsbDiskManager()
{
    delete[] m_pDescriptorBuf;
    delete[] m_pGeometryBuf;
    delete[] m_pDeviceNumberBuf;
    delete[] m_pLayoutBuf;
    DeleteCriticalSection(&m_csVolumes);
    DeleteCriticalSection(&m_csDisks);
}

void CUsbDiskManager::EnumDiskInterfaces()
{
    m_nInterfaceCount = 0;
    HDEVINFO set = Platform().SetupDiGetClassDevsW(&kDiskInterfaceClass, NULL, NULL,
                                                   DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    if (set == INVALID_HANDLE_VALUE)
        return;
    // DWORD-aligned, as the detail record needs.
    std::vector<DWORD> detailBuffer(kDetailBytes / sizeof(DWORD));
    SP_DEVICE_INTERFACE_DETAIL_DATA_W* detail =
        reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(detailBuffer.data());
    for (DWORD index = 0; m_nInterfaceCount < kMaxDiskInterfaces; ++index)
    {
        SP_DEVICE_INTERFACE_DATA interfaceData;
        memset(&interfaceData, 0, sizeof(interfaceData));
        interfaceData.cbSize = sizeof(interfaceData);
        if (!Platform().SetupDiEnumDeviceInterfaces(set, NULL, &kDiskInterfaceClass, index, &interfaceData))
            break;
        memset(detailBuffer.data(), 0, kDetailBytes);
        detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
        SP_DEVINFO_DATA device;
        memset(&device, 0, sizeof(device));
        device.cbSize = sizeof(device);
        if (!Platform().SetupDiGetDeviceInterfaceDetailW(set, &interfaceData, detail, kDetailBytes, NULL, &device))
            break;
        // The detail buffer was zeroed, so the path ends inside it.
        const int maxChars = (int)((kDetailBytes - offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_W, DevicePath)) /
                                   sizeof(wchar_t)) - 1;
        int length = 0;
        while (length < maxChars && detail->DevicePath[length] != 0)
            ++length;
        m_strInterfacePaths[m_nInterfaceCount] = CString(detail->DevicePath, length);
        m_devInfoData[m_nInterfaceCount] = device;
        ++m_nInterfaceCount;
    }
    Platform().SetupDiDestroyDeviceInfoList(set);
}

void CUsbDiskManager::RefreshUsbDisks()
{
    CLockHolder lock(m_csDisks);
    m_arrUsbDisk.RemoveAll();
    EnumDiskInterfaces();
    for (int slot = 0; slot < m_nInterfaceCount; ++slot)
    {
        CPlatformHandle disk(OpenDevice(m_strInterfacePaths[slot], GENERIC_READ, kShareAll));
        if (!disk.IsValid())
            continue;

        // Always the buffer's own length, and a clean buffer: the size field
        // that a query writes back is the device's, not the buffer's, and the
        // texts of one disk must not show through in the next one's.
        STORAGE_PROPERTY_QUERY query;
        memset(&query, 0, sizeof(query));
        query.PropertyId = StorageDeviceProperty;
        query.QueryType = PropertyStandardQuery;
        memset(m_pDescriptorBuf, 0, kDescriptorBufSize);
        reinterpret_cast<STORAGE_DEVICE_DESCRIPTOR*>(m_pDescriptorBuf)->Size = kDescriptorBufSize;
        DWORD returned = 0;
        if (!Platform().DeviceIoControl(disk.Get(), IOCTL_STORAGE_QUERY_PROPERTY, &query, sizeof(query),
                                        m_pDescriptorBuf, (DWORD)kDescriptorBufSize, &returned, NULL))
            continue;
        const STORAGE_DEVICE_DESCRIPTOR* descriptor =
            reinterpret_cast<const STORAGE_DEVICE_DESCRIPTOR*>(m_pDescriptorBuf);
        returned = std::min<DWORD>(returned, kDescriptorBufSize);
        if (returned < offsetof(STORAGE_DEVICE_DESCRIPTOR, RawPropertiesLength) || descriptor->BusType != BusTypeUsb)
            continue;

        usb_disk_info info;
        info.bus_type = BusTypeUsb;
        info.removable = descriptor->RemovableMedia;
        info.model = DescriptorText(m_pDescriptorBuf, returned, descriptor->VendorIdOffset, LW(L"未知厂商 ")) +
                     DescriptorText(m_pDescriptorBuf, returned, descriptor->ProductIdOffset, LW(L"USB 磁盘"));

        BYTE mediaTypes[kMediaTypesBytes] = {};
        memset(m_pGeometryBuf, 0, sizeof(DISK_GEOMETRY));
        if (Control(disk, IOCTL_STORAGE_GET_MEDIA_TYPES_EX, NULL, 0, mediaTypes, kMediaTypesBytes))
        {
            const GET_MEDIA_TYPES* types = reinterpret_cast<const GET_MEDIA_TYPES*>(mediaTypes);
            memcpy(m_pGeometryBuf, &types->MediaInfo[0].DeviceSpecific.DiskInfo, sizeof(DISK_GEOMETRY));
            const DISK_GEOMETRY* geometry = reinterpret_cast<const DISK_GEOMETRY*>(m_pGeometryBuf);
            info.size = (ULONGLONG)geometry->Cylinders.QuadPart * geometry->TracksPerCylinder *
                        geometry->SectorsPerTrack * geometry->BytesPerSector;
        }

        memset(m_pDeviceNumberBuf, 0, sizeof(STORAGE_DEVICE_NUMBER));
        if (!Control(disk, IOCTL_STORAGE_GET_DEVICE_NUMBER, NULL, 0, m_pDeviceNumberBuf,
                     sizeof(STORAGE_DEVICE_NUMBER)))
            continue;
        info.disk_number = (int)reinterpret_cast<const STORAGE_DEVICE_NUMBER*>(m_pDeviceNumberBuf)->DeviceNumber;
        info.device_path = m_strInterfacePaths[slot];
        info.dev_info_data = m_devInfoData[slot];
        m_arrUsbDisk.Add(info);
    }
    if (m_arrUsbDisk.GetSize() > 1)
        std::stable_sort(m_arrUsbDisk.GetData(), m_arrUsbDisk.GetData() + m_arrUsbDisk.GetSize(),
                         DiskNumberLess<usb_disk_info>);
}

void CUsbDiskManager::RefreshVolumes()
{
    CLockHolder lock(m_csVolumes);
    m_arrUsbPart.RemoveAll();
    const DWORD needed = Platform().GetLogicalDriveStringsW(0, NULL);
    if (needed == 0)
        return;
    std::vector<wchar_t> roots(needed + 1, 0);
    const DWORD length = Platform().GetLogicalDriveStringsW(needed, roots.data());
    if (length == 0 || length > needed)
        return;
    for (const wchar_t* root = roots.data(); *root != 0; root += wcslen(root) + 1)
    {
        const UINT type = Platform().GetDriveTypeW(root);
        if (type != DRIVE_FIXED && type != DRIVE_REMOVABLE)
            continue;
        CString drive = root;
        if (!drive.IsEmpty() && drive[drive.GetLength() - 1] == L'\\')
            drive = drive.Left(drive.GetLength() - 1);
        CPlatformHandle volume(OpenDevice(VolumeDevicePath(drive), GENERIC_READ, kShareAll));
        if (!volume.IsValid())
            continue;
        // A buffer of its own: the disk refresh may use the shared one at the same time.
        STORAGE_DEVICE_NUMBER number;
        memset(&number, 0, sizeof(number));
        if (!Control(volume, IOCTL_STORAGE_GET_DEVICE_NUMBER, NULL, 0, &number, sizeof(number)))
            continue;
        volume.Close();

        usb_disk_part_info part;
        part.drive = drive;
        part.disk_number = (int)number.DeviceNumber;
        part.partition_number = (int)number.PartitionNumber;
        part.partition_key = MakePartitionKey(part.disk_number, part.partition_number);
        GetVolumeLabelAndFileSystem(drive, part.volume_label, part.file_system);
        wchar_t volumeName[kVolumeNameChars] = {};
        if (Platform().GetVolumeNameForVolumeMountPointW(drive + LW(L"\\"), volumeName, kVolumeNameChars))
        {
            volumeName[kVolumeNameChars - 1] = 0;
            part.volume_name = volumeName;
        }
        m_arrUsbPart.Add(part);
    }
}

const usb_disk_info* CUsbDiskManager::FindDisk(const CString& path) const
{
    for (INT_PTR i = 0; i < m_arrUsbDisk.GetSize(); ++i)
        if (m_arrUsbDisk[i].device_path.Compare(path) == 0)
            return &m_arrUsbDisk[i];
    return NULL;
}

const usb_disk_info* CUsbDiskManager::FindDisk(int diskNumber) const
{
    for (INT_PTR i = 0; i < m_arrUsbDisk.GetSize(); ++i)
        if (m_arrUsbDisk[i].disk_number == diskNumber)
            return &m_arrUsbDisk[i];
    return NULL;
}

ULONGLONG CUsbDiskManager::GetDiskSize(const CString& path)
{
    CLockHolder lock(m_csDisks);
    const usb_disk_info* disk = FindDisk(path);
    return disk != NULL ? disk->size : 0;
}

BOOL CUsbDiskManager::IsDiskFixed(const CString& path)
{
    CLockHolder lock(m_csDisks);
    const usb_disk_info* disk = FindDisk(path);
    return disk != NULL && disk->removable == 0;
}

BOOL CUsbDiskManager::IsDiskFixedByNumber(int diskNumber)
{
    CLockHolder lock(m_csDisks);
    const usb_disk_info* disk = FindDisk(diskNumber);
    return disk != NULL && disk->removable == 0;
}

BOOL CUsbDiskManager::HasDisk(const CString& path)
{
    CLockHolder lock(m_csDisks);
    return FindDisk(path) != NULL;
}

int CUsbDiskManager::GetDiskNumber(const CString& path)
{
    CLockHolder lock(m_csDisks);
    const usb_disk_info* disk = FindDisk(path);
    return disk != NULL ? disk->disk_number : -1;
}

void CUsbDiskManager::GetDiskPaths(CStringArray& paths)
{
    paths.RemoveAll();
    CLockHolder lock(m_csDisks);
    for (INT_PTR i = 0; i < m_arrUsbDisk.GetSize(); ++i)
        paths.Add(m_arrUsbDisk[i].device_path);
}

CString CUsbDiskManager::GetDiskLetters(int diskNumber)
{
    CString letters = LW(L"(");
    CLockHolder lock(m_csVolumes);
    for (INT_PTR i = 0; i < m_arrUsbPart.GetSize(); ++i)
        if (m_arrUsbPart[i].disk_number == diskNumber)
            letters += m_arrUsbPart[i].drive;
    return letters;
}

CString CUsbDiskManager::GetDiskCaption(const CString& path)
{
    CLockHolder lock(m_csDisks);
    const usb_disk_info* disk = FindDisk(path);
    if (disk == NULL)
        return CString();
    // The letters come first and end at the caption's first ')': a list that
    // marks a stick as gone keeps only that part.
    CString number, size;
    number.Format(LW(L") 磁盘%d: "), disk->disk_number);
    size.Format(LW(L" [%s]"), FormatSizeDecimal(disk->size).GetString());
    return CollapseSpaces(GetDiskLetters(disk->disk_number) + number + disk->model + size);
}

void CUsbDiskManager::ListDiskPartitions(int diskNumber, CArray<usb_disk_part_info>& out, int reserved)
{
    (void)reserved;
    RefreshVolumes();
    out.RemoveAll();
    {
        CLockHolder lock(m_csVolumes);
        for (INT_PTR i = 0; i < m_arrUsbPart.GetSize(); ++i)
            if (m_arrUsbPart[i].disk_number == diskNumber)
                out.Add(m_arrUsbPart[i]);
    }
    // The layout buffer is shared: make threads list their sticks at the
    // same time, so it is read under the disks' lock.
    CLockHolder lock(m_csDisks);
    const usb_disk_info* listed = FindDisk(diskNumber);
    if (listed == NULL || listed->device_path.IsEmpty())
        return;
    CPlatformHandle disk(OpenDevice(listed->device_path, GENERIC_READ, kShareAll));
    if (!disk.IsValid())
        return;
    if (!GetDriveLayoutEx(disk.Get(), m_pLayoutBuf))
        return;
    const DRIVE_LAYOUT_INFORMATION_EX* layout = reinterpret_cast<const DRIVE_LAYOUT_INFORMATION_EX*>(m_pLayoutBuf);
    const DWORD room = (DWORD)((kLayoutBufSize - offsetof(DRIVE_LAYOUT_INFORMATION_EX, PartitionEntry)) /
                               sizeof(PARTITION_INFORMATION_EX));
    const DWORD count = std::min(layout->PartitionCount, room);
    for (DWORD entry = 0; entry < count; ++entry)
    {
        const PARTITION_INFORMATION_EX& partition = layout->PartitionEntry[entry];
        if (partition.PartitionNumber == 0)
            continue;
        const CString key = MakePartitionKey(diskNumber, (int)partition.PartitionNumber);
        bool known = false;
        for (INT_PTR i = 0; i < out.GetSize() && !known; ++i)
            known = out[i].partition_key.CompareNoCase(key) == 0;
        if (known)
            continue;
        usb_disk_part_info part;
        part.disk_number = diskNumber;
        part.partition_number = (int)partition.PartitionNumber;
        part.partition_key = key;
        part.volume_label = NoVolumeLabelText();
        part.file_system = NoFileSystemText();
        out.Add(part);
    }
}

BOOL FindVolumeEntry(const CString& key, const CArray<usb_disk_part_info>& parts, CStringArray& drives,
                     CString& volumeName)
{
    drives.RemoveAll();
    volumeName.Empty();
    BOOL found = FALSE;
    for (INT_PTR i = 0; i < parts.GetSize(); ++i)
    {
        const usb_disk_part_info& part = parts[i];
        if (part.partition_key.CompareNoCase(key) != 0)
            continue;
        found = TRUE;
        if (!part.drive.IsEmpty())
            drives.Add(part.drive);
        if (!part.volume_name.IsEmpty())
            volumeName = part.volume_name;
    }
    return found;
}

void CUsbDiskManager::LockOrDismountVolumes(int diskNumber, BOOL runTool)
{
    ClearDiskOfflineReadOnly(diskNumber);
    CArray<usb_disk_part_info> parts;
    ListDiskPartitions(diskNumber, parts);
    for (INT_PTR i = 0; i < parts.GetSize(); ++i)
    {
        const CString& drive = parts[i].drive;
        if (drive.IsEmpty())
            continue;
        CPlatformHandle volume(OpenDevice(VolumeDevicePath(drive), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE));
        if (!volume.IsValid())
        {
            const DWORD error = GetLastError();
            theApp.m_log.Log(1, LW(L"CreateFileW(%s) failed: error %lu: %s (volume %s not locked)"),
                             VolumeDevicePath(drive).GetString(), error, SystemErrorText(error).GetString(),
                             drive.GetString());
            continue;
        }
        if (Control(volume, FSCTL_LOCK_VOLUME, NULL, 0, NULL, 0))
        {
            Control(volume, FSCTL_UNLOCK_VOLUME, NULL, 0, NULL, 0);
        }
        else
        {
            const DWORD error = GetLastError();
            theApp.m_log.Log(1, LW(L"FSCTL_LOCK_VOLUME(%s) failed: error %lu: %s; dismounting it"), drive.GetString(),
                             error, SystemErrorText(error).GetString());
            if (!Control(volume, FSCTL_DISMOUNT_VOLUME, NULL, 0, NULL, 0))
            {
                const DWORD dismountError = GetLastError();
                theApp.m_log.Log(1, LW(L"FSCTL_DISMOUNT_VOLUME(%s) failed: error %lu: %s"), drive.GetString(),
                                 dismountError, SystemErrorText(dismountError).GetString());
            }
        }
        volume.Close();
        if (runTool)
        {
            wchar_t systemDir[MAX_PATH] = {};
            GetSystemDirectoryW(systemDir, MAX_PATH);
            CString program = CString(systemDir) + LW(L"\\fsutil.exe");
            CString arguments;
            arguments.Format(LW(L"volume dismount %s"), drive.GetString());
            const int code = RunProcessWait(program, arguments);
            theApp.m_log.Log(1, LW(L"Dismount tool on %s ended with %d"), drive.GetString(), code);
        }
    }
}

CONFIGRET CUsbDiskManager::RestartDeviceNode(const CString& path)
{
    DEVINST node = 0;
    {
        CLockHolder lock(m_csDisks);
        const usb_disk_info* disk = FindDisk(path);
        if (disk == NULL)
            return CR_INVALID_DEVNODE;
        node = disk->dev_info_data.DevInst;
    }
    // The enable runs whatever the disables did: a failed restart must not
    // leave the stick switched off.
    CONFIGRET codes[3];
    codes[0] = Platform().CM_Disable_DevNode(node, CM_DISABLE_HARDWARE);
    codes[1] = Platform().CM_Disable_DevNode(node, CM_DISABLE_HARDWARE);
    codes[2] = Platform().CM_Enable_DevNode(node, 0);
    for (CONFIGRET code : codes)
        if (code != CR_SUCCESS)
        {
            theApp.m_log.Log(1, LW(L"Restart of the device of %s failed: configuration manager code %lu"),
                             path.GetString(), (unsigned long)code);
            return code;
        }
    return CR_SUCCESS;
}

CONFIGRET CUsbDiskManager::EjectUsbDisk(const CString& path)
{
    DEVINST node = 0;
    int diskNumber = -1;
    {
        CLockHolder lock(m_csDisks);
        const usb_disk_info* disk = FindDisk(path);
        if (disk == NULL)
            return CR_INVALID_DEVNODE;
        node = disk->dev_info_data.DevInst;
        diskNumber = disk->disk_number;
    }
    DEVINST parent = 0;
    CONFIGRET code = Platform().CM_Get_Parent(&parent, node, 0);
    if (code != CR_SUCCESS)
        return code;
    ULONG status = 0, problem = 0;
    code = Platform().CM_Get_DevNode_Status(&status, &problem, parent, 0);
    if (code != CR_SUCCESS)
        return code;
    for (DWORD attempt = 0; attempt < kEjectAttempts; ++attempt)
    {
        wchar_t vetoName[MAX_PATH] = {};
        PNP_VETO_TYPE vetoType = PNP_VetoTypeUnknown;
        if (status & DN_REMOVABLE)
            code = Platform().CM_Request_Device_EjectW(parent, &vetoType, vetoName, MAX_PATH, 0);
        else
            code = Platform().CM_Query_And_Remove_SubTreeW(parent, &vetoType, vetoName, MAX_PATH, 0);
        vetoName[MAX_PATH - 1] = 0;
        if (code == CR_SUCCESS && vetoName[0] == 0)
            return CR_SUCCESS;
        // A veto can come back with a success code; the stick is still there.
        if (code == CR_SUCCESS)
            code = CR_REMOVE_VETOED;
        theApp.m_log.Log(1, LW(L"Ejecting disk %d failed: configuration manager code %lu, vetoed by \"%s\""),
                         diskNumber, (unsigned long)code, vetoName);
        Sleep(kEjectRetryMs);
        LockOrDismountVolumes(GetDiskNumber(path), FALSE);
    }
    return code;
}

CString FormatSizeDecimal(ULONGLONG bytes)
{
    return FormatSizeIn((double)bytes, 0, 1000.0);
}

CString FormatSizeFromMb(double megabytes)
{
    return FormatSizeIn(megabytes, 2, 1024.0);
}
