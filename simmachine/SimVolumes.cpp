#include "simmachine/SimPlatformImpl.h"

#include "simmachine/Letters.h"
#include "simmachine/MachineOps.h"
#include "simmachine/Text.h"

#include <string.h>

namespace simmachine
{
DWORD SimPlatform::GetLogicalDrives()
{
    Machine m;
    if (!Load(m))
        return 0;
    SetLastError(ERROR_SUCCESS);
    return LetterMask(m);
}

DWORD SimPlatform::GetLogicalDriveStringsW(DWORD size, LPWSTR buffer)
{
    Machine m;
    if (!Load(m))
        return 0;
    DWORD mask = LetterMask(m);
    std::wstring all;
    for (int i = 0; i < 26; ++i)
        if (mask & (1u << i))
        {
            all += (wchar_t)(L'A' + i);
            all += L":\\";
            all += L'\0';
        }
    if (buffer == NULL || size < all.size() + 1)
        return (DWORD)all.size() + 1;
    memcpy(buffer, all.c_str(), (all.size() + 1) * sizeof(wchar_t));
    return (DWORD)all.size();
}

UINT SimPlatform::GetDriveTypeW(LPCWSTR root)
{
    bool slash = false;
    wchar_t letter = RootLetter(root, slash);
    if (letter == 0)
        return IPlatform::GetDriveTypeW(root);
    Machine m;
    if (!Load(m))
        return DRIVE_UNKNOWN;
    const Volume* v = m.FindVolumeByLetter(letter);
    if (v != NULL)
        return m.FindDisk(v->disk)->removable ? DRIVE_REMOVABLE : DRIVE_FIXED;
    if (IsDangling(letter))
        return DRIVE_NO_ROOT_DIR;
    // Letters the model does not have keep their real state, so a letter
    // the prefix uses (Z:) never looks free.
    return IPlatform::GetDriveTypeW(root);
}

BOOL SimPlatform::GetVolumeInformationW(LPCWSTR root, LPWSTR label, DWORD labelSize, LPDWORD serial,
                                        LPDWORD maxComponent, LPDWORD fsFlags, LPWSTR fsName, DWORD fsNameSize)
{
    Machine m;
    const Volume* v = NULL;
    bool slash = false;
    if (!FindRootVolume(root, m, v, slash))
        return IPlatform::GetVolumeInformationW(root, label, labelSize, serial, maxComponent, fsFlags, fsName,
                                                fsNameSize);
    if (v == NULL)
        return FALSE;
    if (!slash)
        return FailWith(ERROR_INVALID_NAME);
    if (v->Fails("volume_information") || EqualsNoCase(v->fileSystem, L"RAW"))
        return FailWith(ERROR_UNRECOGNIZED_VOLUME);
    if ((label != NULL && labelSize < v->label.size() + 1) || (fsName != NULL && fsNameSize < v->fileSystem.size() + 1))
        return FailWith(ERROR_BAD_LENGTH);
    if (label != NULL)
        wcscpy(label, v->label.c_str());
    if (fsName != NULL)
        wcscpy(fsName, v->fileSystem.c_str());
    if (serial != NULL)
        *serial = v->serial;
    if (maxComponent != NULL)
        *maxComponent = 255;
    if (fsFlags != NULL)
        *fsFlags = EqualsNoCase(v->fileSystem, L"NTFS")
                       ? FILE_CASE_SENSITIVE_SEARCH | FILE_CASE_PRESERVED_NAMES | FILE_UNICODE_ON_DISK |
                             FILE_PERSISTENT_ACLS | FILE_FILE_COMPRESSION | FILE_SUPPORTS_SPARSE_FILES |
                             FILE_SUPPORTS_REPARSE_POINTS | FILE_NAMED_STREAMS
                       : FILE_CASE_PRESERVED_NAMES | FILE_UNICODE_ON_DISK;
    return TRUE;
}

BOOL SimPlatform::GetDiskFreeSpaceExW(LPCWSTR directory, PULARGE_INTEGER freeToCaller, PULARGE_INTEGER total,
                                      PULARGE_INTEGER totalFree)
{
    Machine m;
    const Volume* v = NULL;
    if (!FindPathVolume(directory, m, v))
        return IPlatform::GetDiskFreeSpaceExW(directory, freeToCaller, total, totalFree);
    if (v == NULL)
        return FALSE;
    if (v->Fails("free_space"))
        return FailWith(ERROR_NOT_READY);
    ULONGLONG free = (ULONGLONG)(v->freeMb * 1048576.0);
    const Partition* p = m.FindDisk(v->disk)->FindPartition(v->partition);
    if (freeToCaller != NULL)
        freeToCaller->QuadPart = free;
    if (totalFree != NULL)
        totalFree->QuadPart = free;
    if (total != NULL)
        total->QuadPart = p->length;
    return TRUE;
}

BOOL SimPlatform::GetVolumeNameForVolumeMountPointW(LPCWSTR mountPoint, LPWSTR volumeName, DWORD size)
{
    Machine m;
    const Volume* v = NULL;
    bool slash = false;
    if (!FindRootVolume(mountPoint, m, v, slash))
        return IPlatform::GetVolumeNameForVolumeMountPointW(mountPoint, volumeName, size);
    if (v == NULL)
        return FALSE;
    if (!slash)
        return FailWith(ERROR_INVALID_PARAMETER);
    if (v->Fails("volume_name"))
        return FailWith(ERROR_INVALID_FUNCTION);
    std::wstring name = VolumeName(*v);
    if (volumeName == NULL || size < name.size() + 1)
        return FailWith(ERROR_FILENAME_EXCED_RANGE);
    wcscpy(volumeName, name.c_str());
    return TRUE;
}

BOOL SimPlatform::SetVolumeLabelW(LPCWSTR root, LPCWSTR label)
{
    Machine m;
    const Volume* v = NULL;
    bool slash = false;
    if (!FindRootVolume(root, m, v, slash))
        return IPlatform::SetVolumeLabelW(root, label);
    if (v == NULL)
        return FALSE;
    std::wstring text = label != NULL ? label : L"";
    bool fat = StartsWithNoCase(v->fileSystem, L"FAT") || EqualsNoCase(v->fileSystem, L"exFAT");
    if (text.size() > (fat ? 11u : 32u))
        return FailWith(ERROR_LABEL_TOO_LONG);
    // FAT keeps its labels in upper case.
    if (fat)
        for (wchar_t& c : text)
            c = (wchar_t)towupper(c);
    int disk = v->disk;
    DWORD partition = v->partition;
    return EditVolume(disk, partition, [&](Json::Value& volume) { volume["label"] = WideToUtf8(text); });
}

BOOL SimPlatform::DeleteVolumeMountPointW(LPCWSTR mountPoint)
{
    bool slash = false;
    wchar_t letter = RootLetter(mountPoint, slash);
    Machine m;
    if (letter == 0 || !Load(m) || m.FindVolumeByLetter(letter) == NULL)
        return IPlatform::DeleteVolumeMountPointW(mountPoint);
    if (!slash)
        return FailWith(ERROR_INVALID_PARAMETER);
    if (letter == L'C')
        return FailWith(ERROR_ACCESS_DENIED);
    return RemoveLetter(m, letter, true);
}

BOOL SimPlatform::DefineDosDeviceW(DWORD flags, LPCWSTR deviceName, LPCWSTR targetPath)
{
    wchar_t letter = deviceName != NULL ? ParseLetter(deviceName) : 0;
    if (letter == 0 || (deviceName[1] != L':'))
        return IPlatform::DefineDosDeviceW(flags, deviceName, targetPath);
    Machine m;
    if (!Load(m))
        return FALSE;
    DeviceName target = (flags & DDD_RAW_TARGET_PATH) && targetPath != NULL ? ParseTarget(targetPath) : DeviceName();
    bool remove = (flags & DDD_REMOVE_DEFINITION) != 0;
    bool broadcast = (flags & DDD_NO_BROADCAST_SYSTEM) == 0;
    const Volume* holder = m.FindVolumeByLetter(letter);
    bool dangling = IsDangling(letter);
    if (remove)
    {
        if (holder == NULL && !dangling)
            return IPlatform::DefineDosDeviceW(flags, deviceName, targetPath);
        if (letter == L'C')
            return FailWith(ERROR_ACCESS_DENIED);
        if ((flags & DDD_EXACT_MATCH_ON_REMOVE) && !NamesPartition(m, target, letter))
            return FailWith(ERROR_FILE_NOT_FOUND);
        if (dangling)
        {
            std::lock_guard<std::mutex> guard(m_mutex);
            m_danglingLetters.erase(letter);
            return TRUE;
        }
        return RemoveLetter(m, letter, broadcast);
    }
    const Disk* disk = NULL;
    DWORD partition = 0;
    if (!PartitionOfTarget(m, target, disk, partition))
    {
        // Never stack a definition on a letter of the model, nor point a
        // letter at a device of the real machine.
        if (holder != NULL || dangling)
            return FailWith(ERROR_ALREADY_EXISTS);
        if (target.kind != DeviceName::None)
            return FailWith(ERROR_FILE_NOT_FOUND);
        return IPlatform::DefineDosDeviceW(flags, deviceName, targetPath);
    }
    if (letter < L'D' || letter > L'Y' || holder != NULL || dangling ||
        IPlatform::GetDriveTypeW((std::wstring(1, letter) + L":\\").c_str()) != DRIVE_NO_ROOT_DIR)
        return FailWith(ERROR_ALREADY_EXISTS);
    const Volume* volume = m.FindVolume(disk->number, partition);
    if (volume == NULL)
    {
        // A partition without a volume takes the letter but has no root.
        std::lock_guard<std::mutex> guard(m_mutex);
        m_danglingLetters[letter] = std::make_pair(disk->number, partition);
        return TRUE;
    }
    // One temporary letter per volume; the system volume is the prefix's C: and takes none.
    if (volume->tempLetter != 0)
        return FailWith(ERROR_ALREADY_EXISTS);
    if (volume->folder.empty())
        return FailWith(ERROR_ACCESS_DENIED);
    Machine after;
    std::wstring error;
    std::string text(1, (char)letter);
    int diskNumber = disk->number;
    bool edited = m_model.Edit(
        [&](Json::Value& root, std::wstring&) {
            Json::Value* v = FindVolumeJson(root, diskNumber, partition);
            if (v != NULL)
                (*v)["temp_letter"] = text;
            return v != NULL;
        },
        error, &after);
    const Volume* bound = edited ? after.FindVolume(diskNumber, partition) : NULL;
    if (bound == NULL || !BindVolumeLetter(after, *bound, letter, error))
    {
        Report(L"DefineDosDeviceW", error);
        if (bound != NULL)
            ClearLetter(diskNumber, partition, letter);
        return FailWith(ERROR_NOT_READY);
    }
    if (broadcast)
        AnnounceLetter(letter, true);
    return TRUE;
}

DWORD SimPlatform::QueryDosDeviceW(LPCWSTR deviceName, LPWSTR targetPath, DWORD size)
{
    wchar_t letter = deviceName != NULL ? ParseLetter(deviceName) : 0;
    Machine m;
    if (letter == 0 || deviceName[1] != L':' || !Load(m))
        return IPlatform::QueryDosDeviceW(deviceName, targetPath, size);
    const Volume* v = m.FindVolumeByLetter(letter);
    std::wstring device;
    if (v != NULL)
        device = PartitionDevice(v->disk, v->partition);
    else
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        auto dangling = m_danglingLetters.find(letter);
        if (dangling == m_danglingLetters.end())
            return IPlatform::QueryDosDeviceW(deviceName, targetPath, size);
        device = PartitionDevice(dangling->second.first, dangling->second.second);
    }
    if (targetPath == NULL || size < device.size() + 2)
    {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    memcpy(targetPath, device.c_str(), (device.size() + 1) * sizeof(wchar_t));
    targetPath[device.size() + 1] = 0;
    return (DWORD)device.size() + 2;
}

DWORD SimPlatform::LetterMask(const Machine& m)
{
    DWORD mask = 0;
    for (const Volume& v : m.volumes)
        if (m.DiskEnabled(v.disk))
            for (wchar_t l : {v.letter, v.tempLetter})
                if (l != 0)
                    mask |= 1u << (l - L'A');
    std::lock_guard<std::mutex> guard(m_mutex);
    for (const auto& d : m_danglingLetters)
        mask |= 1u << (d.first - L'A');
    return mask;
}

bool SimPlatform::IsDangling(wchar_t letter)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_danglingLetters.count(letter) != 0;
}

bool SimPlatform::FindRootVolume(LPCWSTR root, Machine& m, const Volume*& v, bool& slash)
{
    v = NULL;
    wchar_t letter = RootLetter(root, slash);
    DeviceName name = root != NULL && letter == 0 ? ParseDeviceName(root) : DeviceName();
    if (letter == 0 && name.kind != DeviceName::VolumeGuid)
        return false;
    if (!Load(m))
        return true;
    if (letter != 0)
        v = m.FindVolumeByLetter(letter);
    else
    {
        v = m.FindVolumeByGuid(name.guid);
        slash = root[wcslen(root) - 1] == L'\\';
    }
    return v != NULL;
}

bool SimPlatform::FindPathVolume(LPCWSTR path, Machine& m, const Volume*& v)
{
    v = NULL;
    if (path == NULL)
        return false;
    if (iswalpha(path[0]) && path[1] == L':')
    {
        wchar_t root[4] = {path[0], L':', L'\\', 0};
        bool slash = false;
        return FindRootVolume(root, m, v, slash);
    }
    std::wstring text = path;
    size_t end = text.find(L'}');
    if (!StartsWithNoCase(text, L"\\\\?\\Volume{") || end == std::wstring::npos)
        return false;
    bool slash = false;
    return FindRootVolume((text.substr(0, end + 1) + L"\\").c_str(), m, v, slash);
}

bool SimPlatform::PartitionOfTarget(const Machine& m, const DeviceName& target, const Disk*& disk, DWORD& partition)
{
    disk = NULL;
    partition = 0;
    if (target.kind == DeviceName::Partition)
    {
        disk = m.FindDisk(target.disk);
        partition = target.partition;
    }
    else if (target.kind == DeviceName::VolumeGuid)
    {
        const Volume* v = m.FindVolumeByGuid(target.guid);
        if (v != NULL)
        {
            disk = m.FindDisk(v->disk);
            partition = v->partition;
        }
    }
    return disk != NULL && disk->enabled && disk->FindPartition(partition) != NULL && partition != 0;
}

bool SimPlatform::NamesPartition(const Machine& m, const DeviceName& target, wchar_t letter)
{
    const Disk* disk = NULL;
    DWORD partition = 0;
    if (!PartitionOfTarget(m, target, disk, partition))
        return false;
    const Volume* v = m.FindVolumeByLetter(letter);
    if (v != NULL)
        return v->disk == disk->number && v->partition == partition;
    std::lock_guard<std::mutex> guard(m_mutex);
    auto dangling = m_danglingLetters.find(letter);
    return dangling != m_danglingLetters.end() && dangling->second == std::make_pair(disk->number, partition);
}

bool SimPlatform::EditVolume(int disk, DWORD partition, const std::function<void(Json::Value&)>& change)
{
    std::wstring error;
    bool ok = m_model.Edit(
        [&](Json::Value& root, std::wstring&) {
            Json::Value* v = FindVolumeJson(root, disk, partition);
            if (v != NULL)
                change(*v);
            return v != NULL;
        },
        error);
    if (!ok)
    {
        Report(L"changing a volume", error);
        SetLastError(ERROR_NOT_READY);
    }
    return ok;
}

void SimPlatform::ClearLetter(int disk, DWORD partition, wchar_t letter)
{
    EditVolume(disk, partition, [&](Json::Value& v) {
        for (const char* key : {"letter", "temp_letter"})
            if (v[key].isString() && ParseLetter(Utf8ToWide(v[key].asString())) == letter)
                v.removeMember(key);
    });
}

BOOL SimPlatform::RemoveLetter(const Machine& m, wchar_t letter, bool broadcast)
{
    const Volume* v = m.FindVolumeByLetter(letter);
    if (v == NULL)
        return FailWith(ERROR_FILE_NOT_FOUND);
    if (!EditVolume(v->disk, v->partition, [&](Json::Value& volume) {
            for (const char* key : {"letter", "temp_letter"})
                if (volume[key].isString() && ParseLetter(Utf8ToWide(volume[key].asString())) == letter)
                    volume.removeMember(key);
        }))
        return FALSE;
    std::wstring error;
    if (!UnbindLetter(letter, error))
        Report(L"removing a letter", error);
    if (broadcast)
        AnnounceLetter(letter, false);
    return TRUE;
}

void SimPlatform::AnnounceLetter(wchar_t letter, bool arrival)
{
    DeviceChange change;
    change.arrival = arrival;
    change.letters = std::wstring(1, letter);
    Send(change, Announce::Later);
}
}
