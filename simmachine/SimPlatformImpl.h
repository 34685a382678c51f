#pragma once

// The simulated machine's platform class. Its methods are defined by area:
// SimPlatform.cpp (start, end, tables), SimDevices.cpp (device handles and
// their requests), SimDeviceNodes.cpp (disk interfaces and device nodes),
// SimVolumes.cpp (letters and volumes) and SimSystem.cpp (firmware, memory,
// encryption, restart and launch).

#include "core/Platform.h"
#include "simmachine/DevicePaths.h"
#include "simmachine/MachineLock.h"
#include "simmachine/Model.h"

#include <string.h>

#include <algorithm>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace simmachine
{
inline BOOL FailWith(DWORD code)
{
    SetLastError(code);
    return FALSE;
}

// An open disk or partition.
struct DeviceHandle
{
    bool isDisk = true;
    int disk = 0;
    std::wstring interfacePath; // which disk: numbers come back when a stick is replaced
    DWORD partition = 0;
    bool canRead = false;
    bool canWrite = false;
    ULONGLONG position = 0;
    bool locked = false;
};

struct InterfaceEntry
{
    int disk;
    std::wstring path;
    DEVINST devNode;
};

// Handle values from an address range reserved for the purpose, so none can
// be a real handle or device-information set (heap block) of the process.
class FakeHandles
{
public:
    FakeHandles() { m_base = (BYTE*)VirtualAlloc(NULL, kSpan, MEM_RESERVE, PAGE_NOACCESS); }
    ~FakeHandles()
    {
        if (m_base != NULL)
            VirtualFree(m_base, 0, MEM_RELEASE);
    }

    void* Next(const std::set<void*>& used)
    {
        if (m_base == NULL)
            return NULL;
        for (DWORD tries = 0; tries < kSpan / 8; ++tries)
        {
            m_next = m_next % (kSpan / 8 - 1) + 1;
            void* value = m_base + 8 * m_next;
            if (used.count(value) == 0)
                return value;
        }
        return NULL;
    }

private:
    static const DWORD kSpan = 1 << 20;
    BYTE* m_base = NULL;
    DWORD m_next = 0;
};

class SimPlatform : public IPlatform
{
public:
    explicit SimPlatform(const std::wstring& modelPath) : m_model(modelPath) {}
    bool Start(DWORD lockWaitMs, std::wstring& error);
    ~SimPlatform() override;

    // Files and devices.
    HANDLE CreateFileW(LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security, DWORD disposition,
                       DWORD flags, HANDLE templateFile) override;
    BOOL CloseHandle(HANDLE handle) override;
    BOOL DeviceIoControl(HANDLE device, DWORD code, LPVOID in, DWORD inSize, LPVOID out, DWORD outSize,
                         LPDWORD returned, LPOVERLAPPED overlapped) override;
    BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD size, LPDWORD read, LPOVERLAPPED overlapped) override;
    BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD size, LPDWORD written, LPOVERLAPPED overlapped) override;
    BOOL SetFilePointerEx(HANDLE file, LARGE_INTEGER distance, PLARGE_INTEGER newPosition, DWORD method) override;
    DWORD SetFilePointer(HANDLE file, LONG distance, PLONG distanceHigh, DWORD method) override;

    // Disk interfaces.
    HDEVINFO SetupDiGetClassDevsW(const GUID* classGuid, PCWSTR enumerator, HWND parent, DWORD flags) override;
    BOOL SetupDiEnumDeviceInterfaces(HDEVINFO set, PSP_DEVINFO_DATA device, const GUID* interfaceGuid, DWORD index,
                                     PSP_DEVICE_INTERFACE_DATA data) override;
    BOOL SetupDiGetDeviceInterfaceDetailW(HDEVINFO set, PSP_DEVICE_INTERFACE_DATA data,
                                          PSP_DEVICE_INTERFACE_DETAIL_DATA_W detail, DWORD detailSize,
                                          PDWORD requiredSize, PSP_DEVINFO_DATA device) override;
    BOOL SetupDiDestroyDeviceInfoList(HDEVINFO set) override;

    // Device nodes: root, then one parent (port or hub) per disk, then the disk.
    CONFIGRET CM_Locate_DevNodeW(PDEVINST devInst, DEVINSTID_W deviceId, ULONG flags) override;
    CONFIGRET CM_Get_Parent(PDEVINST parent, DEVINST devInst, ULONG flags) override;
    CONFIGRET CM_Get_Child(PDEVINST child, DEVINST devInst, ULONG flags) override;
    CONFIGRET CM_Get_DevNode_Status(PULONG status, PULONG problem, DEVINST devInst, ULONG flags) override;
    CONFIGRET CM_Request_Device_EjectW(DEVINST devInst, PPNP_VETO_TYPE vetoType, LPWSTR vetoName, ULONG vetoNameLength,
                                       ULONG flags) override;
    CONFIGRET CM_Query_And_Remove_SubTreeW(DEVINST devInst, PPNP_VETO_TYPE vetoType, LPWSTR vetoName,
                                           ULONG vetoNameLength, ULONG flags) override;
    CONFIGRET CM_Disable_DevNode(DEVINST devInst, ULONG flags) override;
    CONFIGRET CM_Enable_DevNode(DEVINST devInst, ULONG flags) override;

    // Drive letters and volumes: the model's letters only.
    DWORD GetLogicalDrives() override;
    DWORD GetLogicalDriveStringsW(DWORD size, LPWSTR buffer) override;
    UINT GetDriveTypeW(LPCWSTR root) override;
    BOOL GetVolumeInformationW(LPCWSTR root, LPWSTR label, DWORD labelSize, LPDWORD serial, LPDWORD maxComponent,
                               LPDWORD fsFlags, LPWSTR fsName, DWORD fsNameSize) override;
    BOOL GetDiskFreeSpaceExW(LPCWSTR directory, PULARGE_INTEGER freeToCaller, PULARGE_INTEGER total,
                             PULARGE_INTEGER totalFree) override;
    BOOL GetVolumeNameForVolumeMountPointW(LPCWSTR mountPoint, LPWSTR volumeName, DWORD size) override;
    BOOL SetVolumeLabelW(LPCWSTR root, LPCWSTR label) override;
    BOOL DeleteVolumeMountPointW(LPCWSTR mountPoint) override;
    BOOL DefineDosDeviceW(DWORD flags, LPCWSTR deviceName, LPCWSTR targetPath) override;
    DWORD QueryDosDeviceW(LPCWSTR deviceName, LPWSTR targetPath, DWORD size) override;

    // Firmware and memory.
    DWORD GetFirmwareEnvironmentVariableW(LPCWSTR name, LPCWSTR guid, PVOID buffer, DWORD size) override;
    BOOL GetPhysicallyInstalledSystemMemory(PULONGLONG kilobytes) override;
    BOOL GlobalMemoryStatusEx(LPMEMORYSTATUSEX status) override;

    // Volume encryption.
    HRESULT SHCreateItemFromParsingName(PCWSTR name, IBindCtx* bindContext, REFIID riid, void** item) override;
    HRESULT PSGetPropertyKeyFromName(PCWSTR name, PROPERTYKEY* key) override;

    // Restart and launch: recorded in the model's log, never carried out.
    BOOL ExitWindowsEx(UINT flags, DWORD reason) override;
    HINSTANCE ShellExecuteW(HWND, LPCWSTR verb, LPCWSTR file, LPCWSTR parameters, LPCWSTR directory,
                            INT show) override;
    UINT WinExec(LPCSTR commandLine, UINT show) override;

private:
    // A write into the output buffer, with the checks every request makes.
    struct Reply
    {
        LPVOID out;
        DWORD size;
        LPDWORD returned;

        BOOL Fixed(const void* data, DWORD bytes) const
        {
            if (out == NULL || size < bytes)
                return FailWith(ERROR_INSUFFICIENT_BUFFER);
            memcpy(out, data, bytes);
            if (returned != NULL)
                *returned = bytes;
            return TRUE;
        }
        // Requests whose header is enough: as much as fits is written.
        BOOL Partial(const std::vector<BYTE>& data, DWORD atLeast) const
        {
            if (out == NULL || size < atLeast)
                return FailWith(ERROR_INSUFFICIENT_BUFFER);
            DWORD n = (DWORD)std::min<size_t>(size, data.size());
            memcpy(out, data.data(), n);
            if (returned != NULL)
                *returned = n;
            return TRUE;
        }
    };

    // The model as it is now; false (ERROR_NOT_READY) when it cannot be read.
    bool Load(Machine& m) const;
    static void Report(const wchar_t* what, const std::wstring& error);
    bool Log(const char* action, const Json::Value& details) const;

    // The tables of open handles and interface sets.
    std::set<void*> UsedValues() const;
    bool FindHandle(HANDLE handle, DeviceHandle& h);
    bool FindSet(HDEVINFO set, std::vector<InterfaceEntry>& entries);
    void Advance(HANDLE handle, ULONGLONG position);

    // The disk (and partition, and volume) an open handle names now; a disk
    // that went away or was disabled fails as a disconnected device.
    bool Resolve(const DeviceHandle& h, Machine& m, const Disk*& disk, const Partition*& partition,
                 const Volume*& volume);
    // Raw transfers: whole sectors of a disk handle, inside the disk.
    bool PrepareTransfer(const DeviceHandle& h, LPOVERLAPPED overlapped, DWORD size, bool allowed, Machine& m,
                         const Disk*& disk, ULONGLONG& offset);
    // A new MBR disk signature written to sector 0 is what the layout reports
    // from then on, as on Windows.
    void FollowSignature(const Disk& disk, ULONGLONG offset, const BYTE* bytes, DWORD size);
    // One lock at a time on a volume; a disk's lock covers its volumes.
    bool Lock(HANDLE handle, const DeviceHandle& h);
    bool Unlock(HANDLE handle);
    BOOL QueryProperty(const Disk& disk, LPVOID in, DWORD inSize, const Reply& reply);
    BOOL SetAttributes(const Disk& disk, LPVOID in, DWORD inSize);

    static bool IsSimNode(DEVINST devInst) { return (devInst & 0xFF000000) == kDevNodeBase; }
    const Disk* NodeDisk(DEVINST devInst, Machine& m) const;
    // Eject or surprise removal: the stick leaves the model unless it is vetoed.
    CONFIGRET Remove(const char* action, DEVINST devInst, PPNP_VETO_TYPE vetoType, LPWSTR vetoName, ULONG length);
    CONFIGRET SetEnabled(const char* action, DEVINST devInst, bool enabled);

    DWORD LetterMask(const Machine& m);
    bool IsDangling(wchar_t letter);
    // A root ("X:" or "X:\", or "\\?\Volume{...}\") of the model: true with v
    // set, or true with v null and the error set when the model is unreadable;
    // false when the model does not know it.
    bool FindRootVolume(LPCWSTR root, Machine& m, const Volume*& v, bool& slash);
    // Any path on a volume of the model.
    bool FindPathVolume(LPCWSTR path, Machine& m, const Volume*& v);
    bool PartitionOfTarget(const Machine& m, const DeviceName& target, const Disk*& disk, DWORD& partition);
    bool NamesPartition(const Machine& m, const DeviceName& target, wchar_t letter);
    bool EditVolume(int disk, DWORD partition, const std::function<void(Json::Value&)>& change);
    void ClearLetter(int disk, DWORD partition, wchar_t letter);
    BOOL RemoveLetter(const Machine& m, wchar_t letter, bool broadcast);
    void AnnounceLetter(wchar_t letter, bool arrival);

    ModelFile m_model;
    MachineLock m_lock;
    bool m_started = false;
    std::mutex m_mutex; // guards the tables below
    FakeHandles m_fake;
    std::map<HANDLE, DeviceHandle> m_handles;
    std::map<HDEVINFO, std::vector<InterfaceEntry>> m_sets;
    // Letters defined for partitions without a volume: they have no root.
    std::map<wchar_t, std::pair<int, DWORD>> m_danglingLetters;
};
}
