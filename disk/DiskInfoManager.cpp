#include "disk/DiskInfoManager.h"

#include <stddef.h>
#include <string.h>

#include <algorithm>

#include "core/Literal.h"
#include "core/Platform.h"
#include "disk/PlatformHandles.h"

static_assert(offsetof(DRIVE_LAYOUT_INFORMATION_EX, PartitionEntry) == 48, "layout header");
static_assert(sizeof(PARTITION_INFORMATION_EX) == 144, "layout entry");
static_assert(48 + kMaxLayoutEntries * 144 == kLayoutBufSize, "layout buffer");
static_assert(sizeof(STORAGE_DEVICE_NUMBER) == kDeviceNumberBufSize, "device number");

namespace {

// GUID_DEVINTERFACE_DISK.
const GUID kDiskInterfaceClass = {0x53f56307, 0xb6bf, 0x11d0, {0x94, 0xf2, 0x00, 0xa0, 0xc9, 0x1e, 0xfb, 0x8b}};

// Where the style-specific part of a layout entry starts.
const size_t kEntryUnionOffset = offsetof(PARTITION_INFORMATION_EX, Mbr);

// An ANSI text of the device descriptor at `offset`, read only inside the
// bytes the query returned.
CString DescriptorText(const BYTE* descriptor, DWORD returned, DWORD offset, const wchar_t* fallback) {
    if (offset == 0 || offset >= returned)
        return fallback;
    const char* text = reinterpret_cast<const char*>(descriptor + offset);
    int length = 0;
    while (offset + length < returned && text[length] != 0)
        ++length;
    return CString(text, length);
}

DWORD ReadDword(const BYTE* p) {
    DWORD v;
    memcpy(&v, p, sizeof(v));
    return v;
}

ULONGLONG ReadQword(const BYTE* p) {
    ULONGLONG v;
    memcpy(&v, p, sizeof(v));
    return v;
}

}  // namespace

CDiskInfoManager::CDiskInfoManager()
    : m_nInterfaceCount(0),
      m_pDescriptorBuf(new BYTE[kDescriptorBufSize]()),
      m_pGeometryBuf(new BYTE[kGeometryBufSize]()),
      m_pDeviceNumberBuf(new BYTE[kDeviceNumberBufSize]()),
      m_pLayoutBuf(new BYTE[kLayoutBufSize]()),
      m_bTempLettersMounted(false) {
    reinterpret_cast<STORAGE_DEVICE_DESCRIPTOR*>(m_pDescriptorBuf.get())->Size = kDescriptorBufSize;
}

CDiskInfoManager::~CDiskInfoManager() { UnmountTempLetters(); }

void CDiskInfoManager::Refresh() {
    // Letters this manager gave out are still defined: the rebuilt rows must
    // still know them as temporary, or they would pass for real letters.
    struct TempLetter {
        CString key;
        CString drive;
    };
    CArray<TempLetter> temporary;
    for (INT_PTR i = 0; i < m_arrTotalPartition.GetSize(); ++i) {
        const total_partition_info& row = m_arrTotalPartition[i];
        if (row.temp_letter != NoTempLetterText())
            temporary.Add(TempLetter{row.partition_key, row.temp_letter});
    }

    m_arrDisk.RemoveAll();
    m_arrDriveLetter.RemoveAll();
    m_arrPartition.RemoveAll();
    m_arrTotalPartition.RemoveAll();
    m_nInterfaceCount = 0;

    EnumDiskInterfaces();
    EnumDriveLetters();
    EnumDisks();
    EnumPartitions();

    for (INT_PTR t = 0; t < temporary.GetSize(); ++t) {
        for (INT_PTR i = 0; i < m_arrTotalPartition.GetSize(); ++i) {
            total_partition_info& row = m_arrTotalPartition[i];
            if (row.partition_key == temporary[t].key && row.drive_letter == temporary[t].drive)
                row.temp_letter = temporary[t].drive;
        }
    }
}

void CDiskInfoManager::EnumDiskInterfaces() {
    m_nInterfaceCount = 0;
    CPlatformDevInfo set(Platform().SetupDiGetClassDevsW(&kDiskInterfaceClass, nullptr, nullptr,
                                                        DIGCF_PRESENT | DIGCF_DEVICEINTERFACE));
    if (!set.IsValid())
        return;
    std::unique_ptr<BYTE[]> detailBuf(new BYTE[1024]);
    for (DWORD index = 0; m_nInterfaceCount < kMaxDiskInterfaces; ++index) {
        SP_DEVICE_INTERFACE_DATA data = {};
        data.cbSize = sizeof(data);
        if (!Platform().SetupDiEnumDeviceInterfaces(set.Get(), nullptr, &kDiskInterfaceClass, index, &data))
            break;
        memset(detailBuf.get(), 0, 1024);
        auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(detailBuf.get());
        detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
        // The last character stays zero, so the path is always terminated.
        if (!Platform().SetupDiGetDeviceInterfaceDetailW(set.Get(), &data, detail, 1024 - sizeof(wchar_t),
                                                         nullptr, nullptr))
            break;
        m_strInterfacePaths[m_nInterfaceCount++] = detail->DevicePath;
    }
}

void CDiskInfoManager::EnumDriveLetters() {
    DWORD needed = Platform().GetLogicalDriveStringsW(0, nullptr);
    if (needed == 0)
        return;
    std::unique_ptr<wchar_t[]> roots(new wchar_t[needed + 1]());
    DWORD length = Platform().GetLogicalDriveStringsW(needed, roots.get());
    if (length == 0 || length > needed)
        return;
    for (const wchar_t* root = roots.get(); *root; root += wcslen(root) + 1) {
        UINT type = Platform().GetDriveTypeW(root);
        if (type != DRIVE_FIXED && type != DRIVE_REMOVABLE)
            continue;
        CString drive(root);
        if (drive.Right(1) == LW(L"\\"))
            drive = drive.Left(drive.GetLength() - 1);
        CPlatformHandle volume(OpenStorageDevice(CString(LW(L"\\\\.\\")) + drive));
        if (!volume.IsValid())
            continue;
        DWORD returned = 0;
        memset(m_pDeviceNumberBuf.get(), 0, kDeviceNumberBufSize);
        if (!Platform().DeviceIoControl(volume.Get(), IOCTL_STORAGE_GET_DEVICE_NUMBER, nullptr, 0,
                                        m_pDeviceNumberBuf.get(), kDeviceNumberBufSize, &returned, nullptr))
            continue;
        const auto* number = reinterpret_cast<const STORAGE_DEVICE_NUMBER*>(m_pDeviceNumberBuf.get());
        driver_letter_info info;
        info.drive = drive;
        info.disk_number = static_cast<int>(number->DeviceNumber);
        info.partition_number = static_cast<int>(number->PartitionNumber);
        info.partition_key = MakePartitionKey(info.disk_number, info.partition_number);
        m_arrDriveLetter.Add(info);
    }
}

void CDiskInfoManager::EnumDisks() {
    for (int slot = 0; slot < m_nInterfaceCount; ++slot) {
        const CString& path = m_strInterfacePaths[slot];
        CPlatformHandle disk(OpenStorageDevice(path));
        if (!disk.IsValid())
            continue;
        disk_info info;
        info.device_path = path;

        STORAGE_PROPERTY_QUERY query = {};
        query.PropertyId = StorageDeviceProperty;
        query.QueryType = PropertyStandardQuery;
        BYTE* descriptorBytes = m_pDescriptorBuf.get();
        memset(descriptorBytes, 0, kDescriptorBufSize);
        auto* descriptor = reinterpret_cast<STORAGE_DEVICE_DESCRIPTOR*>(descriptorBytes);
        descriptor->Size = kDescriptorBufSize;
        DWORD returned = 0;
        // Always the whole buffer: a shorter earlier descriptor must not cut this one.
        BOOL haveProperty = Platform().DeviceIoControl(disk.Get(), IOCTL_STORAGE_QUERY_PROPERTY, &query,
                                                       sizeof(query), descriptorBytes, kDescriptorBufSize,
                                                       &returned, nullptr);
        if (haveProperty) {
            DWORD valid = std::min<DWORD>(returned, kDescriptorBufSize);
            info.bus_type = static_cast<int>(descriptor->BusType);
            info.removable = static_cast<int>(descriptor->RemovableMedia);
            CString model = DescriptorText(descriptorBytes, valid, descriptor->VendorIdOffset, L"") +
                            DescriptorText(descriptorBytes, valid, descriptor->ProductIdOffset,
                                           LW(L"未知型号"));
            info.model = model.Trim();
        }

        alignas(8) BYTE media[520] = {};
        if (Platform().DeviceIoControl(disk.Get(), IOCTL_STORAGE_GET_MEDIA_TYPES_EX, nullptr, 0, media,
                                       sizeof(media), &returned, nullptr)) {
            const auto* types = reinterpret_cast<const GET_MEDIA_TYPES*>(media);
            if (types->MediaInfoCount > 0) {
                const auto& geometry = types->MediaInfo[0].DeviceSpecific.DiskInfo;
                BYTE* g = m_pGeometryBuf.get();
                LONGLONG cylinders = geometry.Cylinders.QuadPart;
                DWORD mediaType = geometry.MediaType;
                memcpy(g, &cylinders, 8);
                memcpy(g + 8, &mediaType, 4);
                memcpy(g + 12, &geometry.TracksPerCylinder, 4);
                memcpy(g + 16, &geometry.SectorsPerTrack, 4);
                memcpy(g + 20, &geometry.BytesPerSector, 4);
                info.size = static_cast<ULONGLONG>(cylinders) * geometry.TracksPerCylinder *
                            geometry.SectorsPerTrack * geometry.BytesPerSector;
            }
        }

        memset(m_pDeviceNumberBuf.get(), 0, kDeviceNumberBufSize);
        BOOL haveNumber = Platform().DeviceIoControl(disk.Get(), IOCTL_STORAGE_GET_DEVICE_NUMBER, nullptr, 0,
                                                     m_pDeviceNumberBuf.get(), kDeviceNumberBufSize,
                                                     &returned, nullptr);
        if (haveNumber)
            info.disk_number =
                static_cast<int>(reinterpret_cast<const STORAGE_DEVICE_NUMBER*>(m_pDeviceNumberBuf.get())->DeviceNumber);
        if (haveProperty && haveNumber)
            m_arrDisk.Add(info);
    }
    if (m_arrDisk.GetSize() > 1)
        std::sort(m_arrDisk.GetData(), m_arrDisk.GetData() + m_arrDisk.GetSize(), DiskNumberLess<disk_info>);
}

void CDiskInfoManager::EnumPartitions() {
    m_arrTotalPartition.RemoveAll();
    for (INT_PTR d = 0; d < m_arrDisk.GetSize(); ++d) {
        disk_info& disk = m_arrDisk[d];
        CPlatformHandle handle(OpenStorageDevice(disk.device_path));
        if (!handle.IsValid())
            continue;
        if (!GetDriveLayoutEx(handle.Get(), m_pLayoutBuf.get()))
            continue;
        const BYTE* layout = m_pLayoutBuf.get();
        DWORD style = ReadDword(layout + offsetof(DRIVE_LAYOUT_INFORMATION_EX, PartitionStyle));
        if (style != PARTITION_STYLE_MBR && style != PARTITION_STYLE_GPT && style != PARTITION_STYLE_RAW)
            continue;
        disk.partition_style_text = PartitionStyleText(static_cast<int>(style));
        if (style == PARTITION_STYLE_RAW)
            continue;
        DWORD count = ReadDword(layout + offsetof(DRIVE_LAYOUT_INFORMATION_EX, PartitionCount));
        count = std::min<DWORD>(count, kMaxLayoutEntries);
        for (DWORD e = 0; e < count; ++e) {
            const BYTE* entry = layout + offsetof(DRIVE_LAYOUT_INFORMATION_EX, PartitionEntry) +
                                e * sizeof(PARTITION_INFORMATION_EX);
            int number = static_cast<int>(ReadDword(entry + offsetof(PARTITION_INFORMATION_EX, PartitionNumber)));
            if (number == 0)
                continue;
            const BYTE* part = entry + kEntryUnionOffset;

            total_partition_info row;
            row.disk_number = disk.disk_number;
            row.device_path = disk.device_path;
            row.model = disk.model;
            row.bus_type = disk.bus_type;
            row.partition_style = static_cast<int>(style);
            row.partition_number = number;
            row.partition_key = MakePartitionKey(disk.disk_number, number);
            row.starting_offset = ReadQword(entry + offsetof(PARTITION_INFORMATION_EX, StartingOffset));
            ULONGLONG length = ReadQword(entry + offsetof(PARTITION_INFORMATION_EX, PartitionLength));

            row.drive_letter = FindDriveLetter(row.partition_key);
            row.temp_letter = NoTempLetterText();
            row.free_mb = 0;
            row.volume_label = NoVolumeLabelText();
            row.file_system = NoFileSystemText();
            row.windows_version = NoWindowsText();
            if (row.drive_letter != NoDriveLetterText()) {
                GetVolumeLabelAndFileSystem(row.drive_letter, row.volume_label, row.file_system);
                GetFreeSpaceMB(row.drive_letter, row.free_mb);
                row.windows_version = DetectInstalledWindows(row.drive_letter);
            }
            row.size_mb = static_cast<double>(length) / 1024 / 1024;

            if (style == PARTITION_STYLE_MBR) {
                // Type byte, boot indicator, recognized flag, alignment, hidden sectors.
                row.type_name = MbrPartitionTypeName(part[0]);
                row.partition_id = part[1] ? ActivePartitionText() : InactivePartitionText();
                row.attributes.Format(LW(L"%u"), static_cast<unsigned>(part[2]));
                row.name.Format(LW(L"%lu"), static_cast<unsigned long>(ReadDword(part + 4)));
            } else {
                // Type GUID, partition GUID, attributes, 36-character name.
                GUID type, id;
                memcpy(&type, part, sizeof(GUID));
                memcpy(&id, part + 16, sizeof(GUID));
                row.type_name = GptPartitionTypeName(GuidToText(type));
                row.partition_id = GuidToText(id);
                row.attributes.Format(LW(L"0x%016I64X"), ReadQword(part + 32));
                wchar_t name[37] = {};
                memcpy(name, part + 40, 36 * sizeof(wchar_t));
                row.name = name;
            }

            partition_info info;
            info.disk_number = disk.disk_number;
            info.partition_style = static_cast<int>(style);
            info.starting_offset = row.starting_offset;
            info.partition_length = length;
            info.partition_number = number;
            memcpy(info.mbr_gpt, part, sizeof(info.mbr_gpt));
            m_arrPartition.Add(info);
            m_arrTotalPartition.Add(row);
        }
    }
}

CString CDiskInfoManager::FindDriveLetter(const CString& key) const {
    for (INT_PTR i = 0; i < m_arrDriveLetter.GetSize(); ++i) {
        if (m_arrDriveLetter[i].partition_key == key)
            return m_arrDriveLetter[i].drive;
    }
    return NoDriveLetterText();
}

const disk_info* CDiskInfoManager::FindDisk(int diskNumber) const {
    for (INT_PTR i = 0; i < m_arrDisk.GetSize(); ++i) {
        if (m_arrDisk[i].disk_number == diskNumber)
            return &m_arrDisk[i];
    }
    return nullptr;
}

BOOL GetDriveLayoutEx(HANDLE handle, BYTE* buffer) {
    memset(buffer, 0, kLayoutBufSize);
    DWORD returned = 0;
    return Platform().DeviceIoControl(handle, IOCTL_DISK_GET_DRIVE_LAYOUT_EX, nullptr, 0, buffer, kLayoutBufSize,
                                      &returned, nullptr);
}
