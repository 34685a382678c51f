#pragma once

// The machine model: one JSON file (format in simmachine/README.md) read into
// a checked, typed view, and changed only under one named mutex with an
// atomic replace, so the program, simctl and the stand-in tools can change it
// at the same time without losing each other's changes.

#include <windows.h>
#include <winioctl.h>
#include <cfgmgr32.h>

#include <json/json.h>

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace simmachine
{
struct FirmwareVariable
{
    std::wstring name;
    GUID guid{};
    std::vector<BYTE> data;
};

// One layout entry. MBR entries with number 0 are empty slots or extended
// containers; they stay in the layout as Windows reports them.
struct Partition
{
    DWORD number = 0;
    ULONGLONG offset = 0;
    ULONGLONG length = 0;
    BYTE mbrType = 0;
    bool boot = false;
    bool recognized = false;
    DWORD hiddenSectors = 0;
    GUID gptType{};
    GUID gptId{};
    ULONGLONG gptAttributes = 0;
    std::wstring gptName;
};

struct Disk
{
    int number = 0;
    std::wstring interfacePath;
    int interfaceOrder = 0;
    STORAGE_BUS_TYPE busType = BusTypeUnknown;
    bool removable = false;
    std::optional<std::string> vendor, product, revision, serial;
    ULONGLONG size = 0;
    DWORD sectorSize = 512;
    PARTITION_STYLE style = PARTITION_STYLE_RAW;
    DWORD signature = 0;
    GUID diskId{};
    std::wstring imagePath; // full Windows path
    bool offline = false;
    bool readOnly = false;
    bool enabled = true;
    std::set<std::string> failing;
    std::wstring ejectVeto;
    std::vector<Partition> partitions; // layout order; MBR padded to whole tables of four
    // Faults the stand-in disk tools obey when they act on this disk: fail
    // the next toolFailRuns runs, never end, or pull the stick out mid-run.
    int toolFailRuns = 0;
    bool toolHang = false;
    bool toolDrop = false;
    // Derived identities.
    std::wstring instanceId;
    DEVINST devNode = 0;
    DEVINST parentDevNode = 0;

    bool Fails(const char* request) const { return failing.count(request) != 0; }
    const Partition* FindPartition(DWORD number) const;
};

struct Volume
{
    int disk = 0;
    DWORD partition = 0;
    wchar_t letter = 0;     // 0: none
    wchar_t tempLetter = 0; // given by DefineDosDeviceW; gone after a restart
    std::wstring fileSystem;
    std::wstring label;
    double freeMb = 0;
    std::wstring windowsVersion; // version of the system file on it; empty: none
    int protection = 0;          // the shell's volume-protection property value
    int protectionPercent = 0;   // share of the volume still encrypted
    // Turning protection off: when it began (0: not begun), how long the whole
    // share takes to go, and whether it is stuck (it then never ends).
    ULONGLONG decryptionStarted = 0; // UTC milliseconds, ModelClockMs()
    double decryptionSeconds = 10;
    bool decryptionFrozen = false;
    std::wstring folder;         // full Windows path of its files; empty for C:
    GUID guid{};
    DWORD serial = 0;
    std::set<std::string> failing;
    bool inUse = false; // an open file keeps it from being locked until it is dismounted

    bool Fails(const char* request) const { return failing.count(request) != 0; }
    // The protection value and the share still encrypted at nowMs: while
    // protection is being turned off the share falls evenly to 0 over
    // decryptionSeconds, and then the volume reads as off (2).
    void ProtectionAt(ULONGLONG nowMs, int& value, double& percent) const;
    bool HasLetter(wchar_t l) const { return l != 0 && (letter == l || tempLetter == l); }
    // The volume's root for ordinary file calls: "X:\" or its folder.
    std::wstring Root() const;
};

struct Machine
{
    std::wstring modelPath;
    std::wstring modelDir;
    bool uefi = false;
    std::vector<FirmwareVariable> variables;
    ULONGLONG memoryMb = 0;
    std::wstring systemFile; // relative to a volume's root
    std::vector<Disk> disks;
    std::vector<Volume> volumes;

    const Disk* FindDisk(int number) const;
    const Disk* FindDiskByPath(const std::wstring& interfacePath) const;
    const Disk* FindDiskByDevNode(DEVINST devNode) const;
    // A volume of an enabled disk, by its letter or temporary letter.
    const Volume* FindVolumeByLetter(wchar_t letter) const;
    const Volume* FindVolume(int disk, DWORD partition) const;
    const Volume* FindVolumeByGuid(const GUID& guid) const;
    bool DiskEnabled(int number) const;
};

// GUID_DEVINTERFACE_DISK, the class of the disk interfaces.
extern const GUID kDiskInterfaceGuid;
// Device nodes of the model carry this in their top byte; the tree's root is it.
constexpr DEVINST kDevNodeBase = 0x5E000000;

// The clock of the decryption times: UTC milliseconds, the same in every process.
ULONGLONG ModelClockMs();

// A drive letter from "E", "E:" or "e"; 0 when the text is none of these.
wchar_t ParseLetter(const std::wstring& text);

// Checks a parsed model and builds its typed view; modelPath is the model
// file's full path (relative paths in the model start from its folder).
bool ParseMachine(const Json::Value& root, const std::wstring& modelPath, Machine& machine, std::wstring& error);

// Holds the model mutex for its life.
class ModelLock
{
public:
    ModelLock();
    ~ModelLock();
    ModelLock(const ModelLock&) = delete;
    ModelLock& operator=(const ModelLock&) = delete;

private:
    HANDLE m_mutex;
};

class ModelFile
{
public:
    // A full Windows path, or under Wine a Unix path; relative paths are made full.
    explicit ModelFile(const std::wstring& path);

    const std::wstring& Path() const { return m_path; }

    bool Read(Machine& machine, std::wstring& error) const;
    bool ReadJson(Json::Value& root, std::wstring& error) const;
    // Reads, changes, checks and writes the model back, all under the lock.
    // Nothing is written when change fails (it sets error) or leaves a model
    // that does not check; after receives the written model's view.
    bool Edit(const std::function<bool(Json::Value& root, std::wstring& error)>& change, std::wstring& error,
              Machine* after = nullptr) const;
    // Appends {"action": action, "pid": this process, ...details} to the log.
    bool AppendLog(const std::string& action, const Json::Value& details, std::wstring& error) const;

private:
    bool ReadUnlocked(Json::Value& root, std::wstring& error) const;
    bool WriteUnlocked(const Json::Value& root, std::wstring& error) const;

    std::wstring m_path;
};

// The model's JSON objects, for changes.
Json::Value* FindDiskJson(Json::Value& root, int number);
Json::Value* FindVolumeJson(Json::Value& root, wchar_t letter);
Json::Value* FindVolumeJson(Json::Value& root, int disk, DWORD partition);

std::string ToJsonText(const Json::Value& value);
}
