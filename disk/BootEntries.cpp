// Boot entries that start the PE image: the store sequences run with the
// boot-store tool of the work folder, the INI boot menu of systems that use
// one, and the record of the local boot entry.
#include "disk/BootEntries.h"

#include <shlwapi.h>
#include <stdlib.h>

#include "core/FileHelpers.h"
#include "core/Ini.h"
#include "core/Literal.h"
#include "core/Platform.h"
#include "core/ProcessRunner.h"
#include "core/QuorvanApp.h"
#include "disk/DiskGuard.h"
#include "disk/DiskInfoManager.h"
#include "disk/DiskTexts.h"

CString g_bootImageDrive;
CString g_bootImageFolder;
CString g_bootImageFile;

namespace {

enum { kStyleMbr = 0, kStyleGpt = 1 };

// The three store sequences; each works on an entry and an options entry of
// its own, so the entries of one sequence never replace another's.
enum class StoreSequence { Install, ForTarget, LocalImage };

struct EntryIds {
    CString entry;
    CString options;
};

EntryIds IdsOf(StoreSequence sequence) {
    switch (sequence) {
    case StoreSequence::Install:
        return {LW(L"{1B3FC6C5-0E3F-47C0-82F1-FFC6A2362F55}"), LW(L"{4B02FF20-CD7F-412F-8EF6-F86A62FC69F7}")};
    case StoreSequence::LocalImage:
        return {LW(L"{5B03E439-A613-4695-A854-F32834A81EE7}"), LW(L"{D430A0F9-74E9-46B4-A6D1-EA5BFB077F9C}")};
    default:
        return {LW(L"{E60EC8C1-39C5-4B3F-9322-899DA46EF2A8}"), LW(L"{365CD6EA-7433-4C4D-A358-62271D65FF94}")};
    }
}

CString BootStoreTool() { return theApp.m_strWorkDir + LW(L"\\bootstore.exe"); }
CString StorePath(const CString& root, int style) {
    return root + (style == kStyleGpt ? LW(L"\\EFI\\Microsoft\\Boot\\BCD") : LW(L"\\Boot\\BCD"));
}
// The folder of the image copy on the system drive, between drive and file.
const wchar_t* LocalCopyFolder() { return LW(L"QuorvanBoot"); }
// The RAM disk's SDI file, copied beside the image.
const wchar_t* SdiFileName() { return LW(L"boot.sdi"); }

// "\folder\file" on a drive; no doubled backslash for an image at the root.
CString PathOnDrive(const CString& folder, const CString& file) {
    CString path = LW(L"\\");
    if (!folder.IsEmpty())
        path += folder + LW(L"\\");
    return path + file;
}

CString JoinImagePath(const CString& drive, const CString& folder, const CString& file) {
    return drive + PathOnDrive(folder, file);
}

bool IsDriveText(const CString& text) {
    return text.GetLength() == 2 && text[1] == L':' &&
           ((text[0] >= L'A' && text[0] <= L'Z') || (text[0] >= L'a' && text[0] <= L'z'));
}

// Texts put between quotes on the tool's command line; a quote in one would
// end the quoting early and let the rest be read as the tool's own options.
bool IsQuotable(const CString& text) {
    for (int i = 0; i < text.GetLength(); ++i) {
        if (text[i] == L'"' || text[i] < L' ')
            return false;
    }
    return true;
}

CString Quoted(const CString& text) { return LW(L"\"") + text + LW(L"\""); }

bool IsFile(const CString& path) {
    const DWORD attributes = GetFileAttributesW(path);
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

void DeleteIfFile(const CString& path) {
    if (path.IsEmpty())
        return;
    DWORD attributes = GetFileAttributesW(path);
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY))
        return;
    SetFileAttributesW(path, FILE_ATTRIBUTE_NORMAL);
    DeleteFileW(path);
}

// Month, day, hour and minute: one backup a minute at most.
CString TimeStamp() {
    SYSTEMTIME now = {};
    GetLocalTime(&now);
    CString stamp;
    stamp.Format(LW(L"_%02d%02d%02d%02d"), now.wMonth, now.wDay, now.wHour, now.wMinute);
    return stamp;
}

// The check before every change to a boot partition: its volume must lie on
// present internal disks, none of them a USB disk. Whether the system or the
// program lives on that disk does not matter here: boot stores belong to
// those disks, and the raw-write guard (CheckDiskChange) is not asked.
bool BootPartitionMayChange(const CString& drive) {
    CArray<int> disks;
    if (!IsDriveText(drive) || !GetVolumeDiskNumbers(drive, disks)) {
        theApp.m_log.Log(1, LW(L"启动分区 %s 的磁盘无法确定，不修改"), drive.GetString());
        return false;
    }
    for (INT_PTR i = 0; i < disks.GetSize(); ++i) {
        bool usb = true;
        if (!GetDiskOnUsb(disks[i], usb) || usb) {
            theApp.m_log.Log(1, LW(L"启动分区 %s 在 USB 磁盘或无法识别的磁盘 %d 上，不修改"), drive.GetString(),
                             disks[i]);
            return false;
        }
    }
    return true;
}

// Runs of the boot-store tool on one store.
class StoreTool {
public:
    explicit StoreTool(const CString& store) : m_prefix(LW(L"/store ") + Quoted(store) + LW(L" ")) {}

    int Run(const CString& parts) const {
        const CString arguments = m_prefix + parts;
        int code = RunProcessWait(BootStoreTool(), arguments);
        theApp.m_log.Log(1, LW(L"启动项工具 %s：%d"), arguments.GetString(), code);
        return code;
    }
    bool Succeeds(const CString& parts) const { return Run(parts) == 0; }

private:
    CString m_prefix;
};

struct SequenceImage {
    CString drive;
    CString folder;
    CString file;
    CString title;
};

// The copy made before the first change. A store that is there but could not
// be copied is left unchanged; a store that is not there is not changed by
// the tool either.
bool BackUpStore(const CString& store, const CString& backup) {
    CopyFileMakeDir(store, backup, TRUE);
    if (PathFileExistsW(store) && !PathFileExistsW(backup)) {
        theApp.m_log.Log(1, LW(L"启动配置 %s 无法备份到 %s，不修改"), store.GetString(), backup.GetString());
        return false;
    }
    return true;
}

// Newer boot-manager files that 64-bit Windows 7 needs on UEFI to start a RAM
// disk; taken from the work folder only when it carries them.
void CopyNewerBootFiles(const CString& root) {
    const struct {
        const wchar_t* from;
        const wchar_t* to;
    } files[] = {
        {LW(L"\\efi\\bootmgfw.efi"), LW(L"\\EFI\\Microsoft\\Boot\\bootmgfw.efi")},
        {LW(L"\\efi\\bootmgr.efi"), LW(L"\\EFI\\Microsoft\\Boot\\bootmgr.efi")},
        {LW(L"\\efi\\bootx64.efi"), LW(L"\\EFI\\Boot\\bootx64.efi")},
    };
    for (const auto& f : files)
        CopyFileMakeDir(theApp.m_strWorkDir + f.from, root + f.to, FALSE);
}

// The store's default entry as the tool lists it ("default  {id}"); empty
// when it cannot be read. Needed to switch back when an install is undone.
CString StoreDefault(const CString& store) {
    CString out;
    RunProcessCapture(Quoted(BootStoreTool()) + LW(L" /store ") + Quoted(store) + LW(L" /enum {bootmgr}"), out);
    int start = 0;
    while (start < out.GetLength()) {
        int end = out.Find(L'\n', start);
        if (end < 0)
            end = out.GetLength();
        CString line = out.Mid(start, end - start);
        start = end + 1;
        line.Trim();
        if (line.GetLength() > 7 && line.Left(7).CompareNoCase(LW(L"default")) == 0 &&
            (line[7] == L' ' || line[7] == L'\t')) {
            CString id = line.Mid(8);
            id.Trim();
            if (id.GetLength() > 2 && id[0] == L'{' && id[id.GetLength() - 1] == L'}' && IsQuotable(id) &&
                id.Find(L' ') < 0)
                return id;
        }
    }
    theApp.m_log.Log(1, LW(L"启动配置 %s 的默认项无法读取"), store.GetString());
    return CString();
}

// One store sequence on the boot partition `root`. The entry becomes part of
// the menu and the default only after every run that builds it succeeded, so
// a failure on the way leaves the store starting what it started before.
// True when the entry was built and made what the sequence makes it (the
// default, for the install and local-image sequences). `added` receives the
// store once the tool may have changed it, with the default it replaced.
bool RunStoreSequence(StoreSequence sequence, const CString& root, int style, const SequenceImage& image,
                      CDiskInfoManager::AddedStoreEntry* added = nullptr) {
    if (!IsDriveText(image.drive) || image.file.IsEmpty() || !IsQuotable(image.folder) ||
        !IsQuotable(image.file) || !IsQuotable(image.title)) {
        theApp.m_log.Log(1, LW(L"启动镜像 %s%s 无法写入启动项"), image.drive.GetString(),
                         PathOnDrive(image.folder, image.file).GetString());
        return false;
    }
    if (!BootPartitionMayChange(root))
        return false;
    const bool gpt = style == kStyleGpt;
    const EntryIds ids = IdsOf(sequence);

    // An entry whose image or RAM-disk file is missing would start nothing
    // once it is the default: the store is then left as it is.
    const CString imagePath = JoinImagePath(image.drive, image.folder, image.file);
    if (!IsFile(imagePath)) {
        theApp.m_log.Log(1, LW(L"启动镜像 %s 不存在，启动配置不修改"), imagePath.GetString());
        return false;
    }
    const CString sdiPath = JoinImagePath(image.drive, image.folder, SdiFileName());
    CopyFileMakeDir(theApp.m_strWorkDir + LW(L"\\") + SdiFileName(), sdiPath, TRUE);
    if (!IsFile(sdiPath)) {
        theApp.m_log.Log(1, LW(L"RAM 磁盘文件 %s 无法复制，启动配置不修改"), sdiPath.GetString());
        return false;
    }
    const CString stamp = TimeStamp();
    if (gpt && sequence != StoreSequence::LocalImage && theApp.m_bWow64 &&
        theApp.m_strSystemOs == LW(L"Windows 7"))
        CopyNewerBootFiles(root);

    const CString store = StorePath(root, style);
    if ((gpt || !theApp.m_bIniBootSystem) && !BackUpStore(store, store + stamp))
        return false;
    if (added) {
        added->store = store;
        added->sequence = static_cast<int>(sequence);
    }

    const StoreTool tool(store);
    const CString& E = ids.entry;
    const CString& O = ids.options;
    const CString location = Quoted(LW(L"ramdisk=[") + image.drive + LW(L"]") +
                                    PathOnDrive(image.folder, image.file) + LW(L",") + O);
    // Left-overs of an earlier run; a store without them refuses both.
    tool.Run(LW(L"/delete ") + E);
    tool.Run(LW(L"/delete ") + O);

    const CString building[] = {
        LW(L"/create ") + O + LW(L" /d ") + Quoted(image.title) + LW(L" /device"),
        LW(L"/set ") + O + LW(L" ramdisksdidevice partition=") + image.drive,
        LW(L"/set ") + O + LW(L" ramdisksdipath ") + Quoted(PathOnDrive(image.folder, SdiFileName())),
        LW(L"/create ") + E + LW(L" /d ") + Quoted(image.title) + LW(L" /application osloader"),
        LW(L"/set ") + E + LW(L" device ") + location,
        gpt ? LW(L"/set ") + E + LW(L" path \\Windows\\System32\\Boot\\winload.efi")
            : LW(L"/set ") + E + LW(L" osdevice ") + location,
        gpt ? LW(L"/set ") + E + LW(L" osdevice ") + location
            : LW(L"/set ") + E + LW(L" path \\Windows\\System32\\Boot\\winload.exe"),
        LW(L"/set ") + E + LW(L" systemroot \\Windows"),
        LW(L"/set ") + E + LW(L" winpe yes"),
        LW(L"/set ") + E + LW(L" detecthal yes"),
        LW(L"/displayorder ") + E + LW(L" /addlast"),
        gpt ? LW(L"/set ") + E + LW(L" nx OptIn") : CString(),
    };
    for (const CString& parts : building) {
        if (parts.IsEmpty())
            continue;
        if (!tool.Succeeds(parts)) {
            theApp.m_log.Log(1, LW(L"启动配置 %s 的启动项未完成，之后的步骤不再执行"), store.GetString());
            return false;
        }
    }

    const CString timeout = LW(L"/timeout ") + theApp.m_strBootEntryText2;
    switch (sequence) {
    case StoreSequence::Install:
        tool.Run(timeout);
        if (gpt || !theApp.m_bIniBootSystem)
            CopyFileMakeDir(store, store + LW(L".qvbak"), TRUE);
        break;
    case StoreSequence::ForTarget:
        tool.Run(timeout);
        return true;
    case StoreSequence::LocalImage:
        break;
    }
    const CString previous = StoreDefault(store);
    if (!tool.Succeeds(LW(L"/default ") + E))
        return false;
    if (added)
        added->previousDefault = previous;
    return true;
}

// INI boot menu: the loader file that marks a root the menu belongs to, the
// menu, the loader it gains and the menu line that starts it.
const wchar_t* IniSystemLoader() { return LW(L"\\ntldr"); }
const wchar_t* IniMenuFile() { return LW(L"\\boot.ini"); }
const wchar_t* IniMenuBackup() { return LW(L"\\boot.ini.qvbak"); }
const wchar_t* PeLoaderFile() { return LW(L"\\qvldr"); }
const wchar_t* PeLoaderMenuKey() { return LW(L"C:\\qvldr"); }

}  // namespace

void TrimBootImageFolderLeft(CString& folder) { folder.TrimLeft(LW(L"\\/")); }

void SetBootImagePath(const CString& path) {
    wchar_t drive[256], folder[256], name[256], extension[256];
    auto split = [&](const CString& text) {
        return _wsplitpath_s(text, drive, 256, folder, 256, name, 256, extension, 256) == 0;
    };
    bool ok = split(path);
    if (ok && drive[0] == L'\0')
        ok = split(theApp.m_strDataDir + LW(L"\\") + path);
    if (!ok) {
        // A part too long for the splitter: no image rather than a wrong one.
        theApp.m_log.Log(1, LW(L"启动镜像路径无法分解：%s"), path.GetString());
        g_bootImageDrive.Empty();
        g_bootImageFolder.Empty();
        g_bootImageFile.Empty();
        return;
    }
    g_bootImageDrive = drive;
    // Both kinds of separator go at both ends, however they are mixed.
    g_bootImageFolder = folder;
    g_bootImageFolder.TrimRight(LW(L"\\/"));
    TrimBootImageFolderLeft(g_bootImageFolder);
    g_bootImageFile = CString(name) + extension;
}

CString LocalBootRecordPath() { return theApp.m_strSystemDrive + LW(L"\\") + theApp.m_strNameStem; }
const wchar_t* LocalBootRecordSection() { return LW(L"LocalBoot"); }
const wchar_t* LocalBootRecordTargetKey() { return LW(L"Target"); }

namespace {

bool IsBootPartition(const total_partition_info& row) {
    if (row.bus_type == BusTypeUsb || row.drive_letter == NoDriveLetterText() || row.drive_letter.IsEmpty() ||
        !PathFileExistsW(row.drive_letter))
        return false;
    if (row.partition_style == kStyleMbr)
        return row.partition_id == ActivePartitionText();
    return row.partition_style == kStyleGpt && row.type_name == EfiSystemPartitionTypeName();
}

// -1 when the system drive's row is unknown: then no row is on the system disk.
int SystemDiskNumber(const CArray<total_partition_info>& rows) {
    int row = theApp.m_nSystemRow;
    return row >= 0 && row < rows.GetSize() ? rows[row].disk_number : -1;
}

void WriteLocalBootRecord(const CString& target) {
    SYSTEMTIME now = {};
    GetLocalTime(&now);
    CString time;
    time.Format(LW(L"%04d-%02d-%02d %02d:%02d"), now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute);
    CIni ini(LocalBootRecordPath());
    ini.SetSection(LocalBootRecordSection());
    ini.WriteString(LocalBootRecordTargetKey(), target);
    ini.WriteString(LW(L"Time"), time);
}

// The row of the first boot partition on the system disk, or -1.
int FirstSystemDiskBootPartition(const CArray<total_partition_info>& rows) {
    const int systemDisk = SystemDiskNumber(rows);
    if (systemDisk < 0)
        return -1;
    for (INT_PTR i = 0; i < rows.GetSize(); ++i) {
        if (rows[i].disk_number == systemDisk && IsBootPartition(rows[i]))
            return static_cast<int>(i);
    }
    return -1;
}

}  // namespace

BOOL CDiskInfoManager::InstallBootEntries(int) {
    MountLetterlessPartitions();
    m_arrAddedStoreEntries.RemoveAll();
    m_arrAddedIniMenus.RemoveAll();
    m_strAddedLocalCopy.Empty();

    bool haveLocalCopy = false;
    if (theApp.m_nDataDirPlacement == 2) {
        const CString copy = theApp.m_strSystemDrive + PathOnDrive(LocalCopyFolder(), g_bootImageFile);
        const bool existed = PathFileExistsW(copy) != FALSE;
        CopyFileMakeDir(JoinImagePath(g_bootImageDrive, g_bootImageFolder, g_bootImageFile), copy, TRUE);
        haveLocalCopy = !g_bootImageFile.IsEmpty() && PathFileExistsW(copy);
        if (haveLocalCopy && !existed)
            m_strAddedLocalCopy = copy;
    }

    const int systemDisk = SystemDiskNumber(m_arrTotalPartition);
    int partitions = 0;
    bool everyOneStarts = true;
    for (INT_PTR i = 0; i < m_arrTotalPartition.GetSize(); ++i) {
        const total_partition_info row = m_arrTotalPartition[i];
        if (!IsBootPartition(row))
            continue;
        ++partitions;
        const bool onSystemDisk = systemDisk >= 0 && row.disk_number == systemDisk;
        bool starts = false;
        if (theApp.m_bIniBootSystem && onSystemDisk && AddIniBootMenuEntry(row.drive_letter, 0)) {
            m_arrAddedIniMenus.Add(row.drive_letter);
            starts = true;
        }
        AddedStoreEntry added;
        if (RunStoreSequence(StoreSequence::Install, row.drive_letter, row.partition_style,
                             {g_bootImageDrive, g_bootImageFolder, g_bootImageFile, theApp.m_strBootEntryText1},
                             &added))
            starts = true;
        if (!added.store.IsEmpty())
            m_arrAddedStoreEntries.Add(added);
        if (haveLocalCopy && onSystemDisk && theApp.m_nSystemRow >= 0 &&
            theApp.m_nSystemRow < m_arrTotalPartition.GetSize()) {
            AddedStoreEntry local;
            RunStoreSequence(StoreSequence::LocalImage, row.drive_letter, row.partition_style,
                             {m_arrTotalPartition[theApp.m_nSystemRow].drive_letter, LocalCopyFolder(),
                              g_bootImageFile, theApp.m_strBootEntryText1 + LW(L" (本地副本)")},
                             &local);
            if (!local.store.IsEmpty())
                m_arrAddedStoreEntries.Add(local);
        }
        if (!starts) {
            theApp.m_log.Log(1, LW(L"启动分区 %s 没有得到启动项"), row.drive_letter.GetString());
            everyOneStarts = false;
        }
    }
    if (partitions == 0)
        theApp.m_log.Log(1, LW(L"没有可写入启动项的启动分区"));
    return partitions > 0 && everyOneStarts;
}

void CDiskInfoManager::RemoveInstalledBootEntries() {
    // Newest first: the local-image entry's earlier default is the install entry.
    for (INT_PTR i = m_arrAddedStoreEntries.GetSize() - 1; i >= 0; --i) {
        const AddedStoreEntry& added = m_arrAddedStoreEntries[i];
        const CString root = added.store.Left(2);
        if (!BootPartitionMayChange(root))
            continue;
        const EntryIds ids = IdsOf(static_cast<StoreSequence>(added.sequence));
        const StoreTool tool(added.store);
        if (!added.previousDefault.IsEmpty())
            tool.Run(LW(L"/default ") + added.previousDefault);
        tool.Run(LW(L"/delete ") + ids.entry);
        tool.Run(LW(L"/delete ") + ids.options);
    }
    m_arrAddedStoreEntries.RemoveAll();

    for (INT_PTR i = 0; i < m_arrAddedIniMenus.GetSize(); ++i) {
        const CString& root = m_arrAddedIniMenus[i];
        RemoveIniBootMenuEntry(root);
        // The menu's default named the PE loader: the copy from before comes back.
        if (PathFileExistsW(root + IniMenuBackup())) {
            SetFileAttributesW(root + IniMenuFile(), FILE_ATTRIBUTE_NORMAL);
            if (CopyFileW(root + IniMenuBackup(), root + IniMenuFile(), FALSE))
                SetFileAttributesW(root + IniMenuFile(),
                                   FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
        }
    }
    m_arrAddedIniMenus.RemoveAll();

    if (!m_strAddedLocalCopy.IsEmpty()) {
        DeleteIfFile(m_strAddedLocalCopy);
        DeleteIfFile(GetFolderPart(m_strAddedLocalCopy) + LW(L"\\") + SdiFileName());
        RemoveDirectoryW(GetFolderPart(m_strAddedLocalCopy));
        m_strAddedLocalCopy.Empty();
    }
}

void CDiskInfoManager::InstallBootEntryOn(const CString& target) {
    MountLetterlessPartitions();
    if (!IsDriveText(target)) {
        theApp.m_log.Log(1, LW(L"本地启动项的目标不是盘符：%s"), target.GetString());
        UnmountTempLetters();
        return;
    }
    if (target.CompareNoCase(g_bootImageDrive) != 0)
        CopyFileMakeDir(JoinImagePath(g_bootImageDrive, g_bootImageFolder, g_bootImageFile),
                        JoinImagePath(target, g_bootImageFolder, g_bootImageFile), TRUE);
    WriteLocalBootRecord(target);

    const int row = FirstSystemDiskBootPartition(m_arrTotalPartition);
    if (row >= 0) {
        const CString root = m_arrTotalPartition[row].drive_letter;
        const int style = m_arrTotalPartition[row].partition_style;
        if (theApp.m_bIniBootSystem)
            AddIniBootMenuEntry(root, 1);
        AddToolBootEntryForTarget(root, target, style);
    }
    UnmountTempLetters();
}

void CDiskInfoManager::RemoveBootEntry(const CString& target) {
    MountLetterlessPartitions();
    // The image is left where it was downloaded, and in the system's own data
    // folder, which its settings file marks.
    if (IsDriveText(target) && target.CompareNoCase(g_bootImageDrive) != 0 && !g_bootImageFile.IsEmpty() &&
        !PathFileExistsW(JoinImagePath(target, g_bootImageFolder, theApp.m_strSettingsFileName))) {
        DeleteIfFile(JoinImagePath(target, g_bootImageFolder, g_bootImageFile));
        DeleteIfFile(JoinImagePath(target, g_bootImageFolder, SdiFileName()));
        if (!g_bootImageFolder.IsEmpty())
            RemoveDirectoryW(target + LW(L"\\") + g_bootImageFolder);
    }
    DeleteIfFile(LocalBootRecordPath());

    const int row = FirstSystemDiskBootPartition(m_arrTotalPartition);
    if (row >= 0) {
        const CString root = m_arrTotalPartition[row].drive_letter;
        const int style = m_arrTotalPartition[row].partition_style;
        if (theApp.m_bIniBootSystem)
            RemoveIniBootMenuEntry(root);
        RemoveToolBootEntry(root, style);
    }
    UnmountTempLetters();
}

BOOL CDiskInfoManager::AddIniBootMenuEntry(const CString& root, int flag) {
    if (!PathFileExistsW(root + IniSystemLoader()))
        return FALSE;
    if (!BootPartitionMayChange(root))
        return FALSE;
    CopyFileMakeDir(theApp.m_strWorkDir + PeLoaderFile(), root + PeLoaderFile(), TRUE);
    if (!PathFileExistsW(root + PeLoaderFile()))
        return FALSE;
    SetFileAttributesW(root + PeLoaderFile(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
    SetFileAttributesW(root + IniMenuFile(), FILE_ATTRIBUTE_NORMAL);
    if (flag == 0) {
        CopyFileMakeDir(root + IniMenuFile(), root + IniMenuBackup(), TRUE);
        SetFileAttributesW(root + IniMenuBackup(),
                           FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
    }

    CIni menu(root + IniMenuFile());
    menu.SetSection(LW(L"boot loader"));
    if (flag == 0)
        menu.WriteString(LW(L"default"), PeLoaderMenuKey());
    menu.WriteString(LW(L"timeout"), theApp.m_strBootEntryText2);
    menu.SetSection(LW(L"operating systems"));
    menu.WriteString(PeLoaderMenuKey(), theApp.m_strBootEntryText1);

    SetFileAttributesW(root + IniMenuFile(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
    CopyFileMakeDir(theApp.m_strWorkDir + LW(L"\\qvldr.mbr"), root + LW(L"\\qvldr.mbr"), TRUE);
    CopyFileMakeDir(theApp.m_strWorkDir + LW(L"\\qvldr.lst"), root + LW(L"\\qvldr.lst"), TRUE);
    SetFileAttributesW(root + LW(L"\\qvldr.mbr"), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
    return TRUE;
}

BOOL CDiskInfoManager::RemoveIniBootMenuEntry(const CString& root) {
    if (!PathFileExistsW(root + IniSystemLoader()))
        return FALSE;
    if (!BootPartitionMayChange(root))
        return FALSE;
    SetFileAttributesW(root + PeLoaderFile(), FILE_ATTRIBUTE_NORMAL);
    DeleteIfFile(root + PeLoaderFile());
    SetFileAttributesW(root + IniMenuFile(), FILE_ATTRIBUTE_NORMAL);
    CIni menu(root + IniMenuFile());
    menu.SetSection(LW(L"operating systems"));
    menu.WriteString(PeLoaderMenuKey(), nullptr);
    SetFileAttributesW(root + IniMenuFile(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
    return TRUE;
}

int CDiskInfoManager::AddToolBootEntry(const CString& root, int style, int) {
    RunStoreSequence(StoreSequence::Install, root, style,
                     {g_bootImageDrive, g_bootImageFolder, g_bootImageFile, theApp.m_strBootEntryText1});
    return 1;
}

int CDiskInfoManager::AddToolBootEntryForTarget(const CString& root, const CString& target, int style) {
    RunStoreSequence(StoreSequence::ForTarget, root, style,
                     {target, g_bootImageFolder, g_bootImageFile, theApp.m_strBootEntryText1});
    return 1;
}

int CDiskInfoManager::AddToolBootEntryLocalImage(const CString& root, int style, int, int) {
    const int systemRow = theApp.m_nSystemRow;
    if (systemRow < 0 || systemRow >= m_arrTotalPartition.GetSize())
        return 1;
    RunStoreSequence(StoreSequence::LocalImage, root, style,
                     {m_arrTotalPartition[systemRow].drive_letter, LocalCopyFolder(), g_bootImageFile,
                      theApp.m_strBootEntryText1 + LW(L" (本地副本)")});
    return 1;
}

int CDiskInfoManager::RemoveToolBootEntry(const CString& root, int style) {
    if (!BootPartitionMayChange(root))
        return 1;
    const EntryIds ids = IdsOf(StoreSequence::ForTarget);
    const StoreTool tool(StorePath(root, style));
    tool.Run(LW(L"/delete ") + ids.entry);
    tool.Run(LW(L"/delete ") + ids.options);
    return 1;
}
