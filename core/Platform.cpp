#include "core/Platform.h"

#include "simmachine/SimPlatform.h"

#include <stdio.h>

#include <atomic>
#include <memory>
#include <mutex>

namespace
{
enum class Choice
{
    Unchosen,
    Real,
    Simulated,
    Refused,
    ShutDown,
};

// The machine after ShutdownPlatform: every call fails as a device that is
// not ready would. A late caller must neither bring the simulated machine
// back (it would bind its letters again, with nobody left to remove them)
// nor hand the real machine a handle that only the simulated one knew.
class ClosedPlatform : public IPlatform
{
public:
    HANDLE CreateFileW(LPCWSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE) override
    {
        return Refuse(L"CreateFileW", INVALID_HANDLE_VALUE);
    }
    BOOL CloseHandle(HANDLE) override { return Refuse(L"CloseHandle", FALSE); }
    BOOL DeviceIoControl(HANDLE, DWORD, LPVOID, DWORD, LPVOID, DWORD, LPDWORD returned, LPOVERLAPPED) override
    {
        if (returned != NULL)
            *returned = 0;
        return Refuse(L"DeviceIoControl", FALSE);
    }
    BOOL ReadFile(HANDLE, LPVOID, DWORD, LPDWORD read, LPOVERLAPPED) override
    {
        if (read != NULL)
            *read = 0;
        return Refuse(L"ReadFile", FALSE);
    }
    BOOL WriteFile(HANDLE, LPCVOID, DWORD, LPDWORD written, LPOVERLAPPED) override
    {
        if (written != NULL)
            *written = 0;
        return Refuse(L"WriteFile", FALSE);
    }
    BOOL SetFilePointerEx(HANDLE, LARGE_INTEGER, PLARGE_INTEGER, DWORD) override
    {
        return Refuse(L"SetFilePointerEx", FALSE);
    }
    DWORD SetFilePointer(HANDLE, LONG, PLONG, DWORD) override
    {
        return Refuse(L"SetFilePointer", INVALID_SET_FILE_POINTER);
    }
    HDEVINFO SetupDiGetClassDevsW(const GUID*, PCWSTR, HWND, DWORD) override
    {
        return Refuse(L"SetupDiGetClassDevsW", (HDEVINFO)INVALID_HANDLE_VALUE);
    }
    BOOL SetupDiEnumDeviceInterfaces(HDEVINFO, PSP_DEVINFO_DATA, const GUID*, DWORD,
                                     PSP_DEVICE_INTERFACE_DATA) override
    {
        return Refuse(L"SetupDiEnumDeviceInterfaces", FALSE);
    }
    BOOL SetupDiGetDeviceInterfaceDetailW(HDEVINFO, PSP_DEVICE_INTERFACE_DATA, PSP_DEVICE_INTERFACE_DETAIL_DATA_W,
                                          DWORD, PDWORD, PSP_DEVINFO_DATA) override
    {
        return Refuse(L"SetupDiGetDeviceInterfaceDetailW", FALSE);
    }
    BOOL SetupDiDestroyDeviceInfoList(HDEVINFO) override { return Refuse(L"SetupDiDestroyDeviceInfoList", FALSE); }
    CONFIGRET CM_Locate_DevNodeW(PDEVINST, DEVINSTID_W, ULONG) override { return RefuseDevNode(L"CM_Locate_DevNodeW"); }
    CONFIGRET CM_Get_Parent(PDEVINST, DEVINST, ULONG) override { return RefuseDevNode(L"CM_Get_Parent"); }
    CONFIGRET CM_Get_Child(PDEVINST, DEVINST, ULONG) override { return RefuseDevNode(L"CM_Get_Child"); }
    CONFIGRET CM_Get_DevNode_Status(PULONG, PULONG, DEVINST, ULONG) override
    {
        return RefuseDevNode(L"CM_Get_DevNode_Status");
    }
    CONFIGRET CM_Request_Device_EjectW(DEVINST, PPNP_VETO_TYPE, LPWSTR, ULONG, ULONG) override
    {
        return RefuseDevNode(L"CM_Request_Device_EjectW");
    }
    CONFIGRET CM_Query_And_Remove_SubTreeW(DEVINST, PPNP_VETO_TYPE, LPWSTR, ULONG, ULONG) override
    {
        return RefuseDevNode(L"CM_Query_And_Remove_SubTreeW");
    }
    CONFIGRET CM_Disable_DevNode(DEVINST, ULONG) override { return RefuseDevNode(L"CM_Disable_DevNode"); }
    CONFIGRET CM_Enable_DevNode(DEVINST, ULONG) override { return RefuseDevNode(L"CM_Enable_DevNode"); }
    DWORD GetLogicalDrives() override { return Refuse(L"GetLogicalDrives", DWORD(0)); }
    DWORD GetLogicalDriveStringsW(DWORD, LPWSTR) override { return Refuse(L"GetLogicalDriveStringsW", DWORD(0)); }
    UINT GetDriveTypeW(LPCWSTR) override { return Refuse(L"GetDriveTypeW", UINT(DRIVE_NO_ROOT_DIR)); }
    BOOL GetVolumeInformationW(LPCWSTR, LPWSTR, DWORD, LPDWORD, LPDWORD, LPDWORD, LPWSTR, DWORD) override
    {
        return Refuse(L"GetVolumeInformationW", FALSE);
    }
    BOOL GetDiskFreeSpaceExW(LPCWSTR, PULARGE_INTEGER, PULARGE_INTEGER, PULARGE_INTEGER) override
    {
        return Refuse(L"GetDiskFreeSpaceExW", FALSE);
    }
    BOOL GetVolumeNameForVolumeMountPointW(LPCWSTR, LPWSTR, DWORD) override
    {
        return Refuse(L"GetVolumeNameForVolumeMountPointW", FALSE);
    }
    BOOL SetVolumeLabelW(LPCWSTR, LPCWSTR) override { return Refuse(L"SetVolumeLabelW", FALSE); }
    BOOL DeleteVolumeMountPointW(LPCWSTR) override { return Refuse(L"DeleteVolumeMountPointW", FALSE); }
    BOOL DefineDosDeviceW(DWORD, LPCWSTR, LPCWSTR) override { return Refuse(L"DefineDosDeviceW", FALSE); }
    DWORD QueryDosDeviceW(LPCWSTR, LPWSTR, DWORD) override { return Refuse(L"QueryDosDeviceW", DWORD(0)); }
    DWORD GetFirmwareEnvironmentVariableW(LPCWSTR, LPCWSTR, PVOID, DWORD) override
    {
        return Refuse(L"GetFirmwareEnvironmentVariableW", DWORD(0));
    }
    BOOL GetPhysicallyInstalledSystemMemory(PULONGLONG) override
    {
        return Refuse(L"GetPhysicallyInstalledSystemMemory", FALSE);
    }
    BOOL GlobalMemoryStatusEx(LPMEMORYSTATUSEX) override { return Refuse(L"GlobalMemoryStatusEx", FALSE); }
    HRESULT SHCreateItemFromParsingName(PCWSTR, IBindCtx*, REFIID, void** item) override
    {
        if (item != NULL)
            *item = NULL;
        return Refuse(L"SHCreateItemFromParsingName", HRESULT_FROM_WIN32(ERROR_NOT_READY));
    }
    HRESULT PSGetPropertyKeyFromName(PCWSTR, PROPERTYKEY*) override
    {
        return Refuse(L"PSGetPropertyKeyFromName", HRESULT_FROM_WIN32(ERROR_NOT_READY));
    }
    BOOL ExitWindowsEx(UINT, DWORD) override { return Refuse(L"ExitWindowsEx", FALSE); }
    HINSTANCE ShellExecuteW(HWND, LPCWSTR, LPCWSTR, LPCWSTR, LPCWSTR, INT) override
    {
        return Refuse(L"ShellExecuteW", (HINSTANCE)SE_ERR_ACCESSDENIED);
    }
    UINT WinExec(LPCSTR, UINT) override { return Refuse(L"WinExec", UINT(0)); }

private:
    template <typename T>
    static T Refuse(const wchar_t* call, T result)
    {
        OutputDebugStringW((std::wstring(L"machine call after shutdown refused: ") + call + L"\n").c_str());
        SetLastError(ERROR_NOT_READY);
        return result;
    }
    static CONFIGRET RefuseDevNode(const wchar_t* call) { return Refuse(call, CONFIGRET(CR_NO_SUCH_DEVNODE)); }
};

// None of these is destroyed at exit: the application object's destructor
// still restarts Windows through the platform during static destruction.
std::mutex& ChoiceMutex()
{
    static std::mutex* mutex = new std::mutex;
    return *mutex;
}
Choice g_choice = Choice::Unchosen;
std::wstring& g_error = *new std::wstring;
IPlatform g_real;
ClosedPlatform& g_closed = *new ClosedPlatform;
IPlatform* g_simulated = nullptr;
std::atomic<IPlatform*> g_current{nullptr};
std::atomic<IPlatform*> g_replacement{nullptr};

std::wstring MachineVariable()
{
    wchar_t value[MAX_PATH * 2] = {};
    DWORD n = GetEnvironmentVariableW(QUORVAN_MACHINE_VARIABLE, value, MAX_PATH * 2);
    return n > 0 && n < MAX_PATH * 2 ? std::wstring(value, n) : std::wstring();
}
}

std::wstring InitPlatform()
{
    std::lock_guard<std::mutex> guard(ChoiceMutex());
    if (g_choice != Choice::Unchosen && g_choice != Choice::ShutDown)
        return g_error;
    std::wstring model = MachineVariable();
    if (model.empty())
    {
        g_choice = Choice::Real;
        g_current = &g_real;
        return g_error;
    }
    std::wstring error;
    g_simulated = simmachine::CreateSimPlatform(model, error).release();
    if (g_simulated == nullptr)
    {
        g_choice = Choice::Refused;
        g_error = L"The simulated machine named by " QUORVAN_MACHINE_VARIABLE L" cannot start: " + error;
        return g_error;
    }
    g_choice = Choice::Simulated;
    g_current = g_simulated;
    return g_error;
}

IPlatform& Platform()
{
    IPlatform* replacement = g_replacement.load();
    if (replacement != nullptr)
        return *replacement;
    IPlatform* current = g_current.load();
    if (current != nullptr)
        return *current;
    std::wstring error = InitPlatform();
    current = g_current.load();
    if (current == nullptr)
    {
        // A model was named but cannot be used: the real machine must not be touched instead.
        OutputDebugStringW((error + L"\n").c_str());
        fwprintf(stderr, L"%ls\n", error.c_str());
        fflush(stderr);
        ExitProcess(3);
    }
    return *current;
}

void ShutdownPlatform()
{
    std::lock_guard<std::mutex> guard(ChoiceMutex());
    g_current = &g_closed;
    delete g_simulated;
    g_simulated = nullptr;
    g_choice = Choice::ShutDown;
    g_error.clear();
}

IPlatform* SetPlatformForTest(IPlatform* platform)
{
    return g_replacement.exchange(platform);
}
