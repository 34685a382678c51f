#include "simmachine/Notify.h"

#include "simmachine/Model.h"

#include <dbt.h>

#include <string.h>

namespace simmachine
{
namespace
{
struct Message
{
    WPARAM event;
    LPARAM data;
};

BOOL CALLBACK SendToWindow(HWND window, LPARAM param)
{
    const Message* m = reinterpret_cast<const Message*>(param);
    DWORD_PTR result = 0;
    SendMessageTimeoutW(window, WM_DEVICECHANGE, m->event, m->data, SMTO_ABORTIFHUNG, 2000, &result);
    return TRUE;
}

void SendToAll(WPARAM event, LPARAM data)
{
    Message m{event, data};
    EnumWindows(SendToWindow, reinterpret_cast<LPARAM>(&m));
}

DWORD WINAPI BroadcastThread(LPVOID param)
{
    DeviceChange* change = static_cast<DeviceChange*>(param);
    BroadcastDeviceChange(*change);
    delete change;
    return 0;
}
}

void BroadcastDeviceChange(const DeviceChange& change)
{
    WPARAM event = change.arrival ? DBT_DEVICEARRIVAL : DBT_DEVICEREMOVECOMPLETE;
    if (!change.letters.empty())
    {
        DEV_BROADCAST_VOLUME volume{};
        volume.dbcv_size = sizeof(volume);
        volume.dbcv_devicetype = DBT_DEVTYP_VOLUME;
        for (wchar_t l : change.letters)
            if (l >= L'A' && l <= L'Z')
                volume.dbcv_unitmask |= 1u << (l - L'A');
        SendToAll(event, reinterpret_cast<LPARAM>(&volume));
    }
    for (const std::wstring& path : change.interfacePaths)
    {
        std::vector<BYTE> record(sizeof(DEV_BROADCAST_DEVICEINTERFACE_W) + path.size() * sizeof(wchar_t), 0);
        DEV_BROADCAST_DEVICEINTERFACE_W* device = reinterpret_cast<DEV_BROADCAST_DEVICEINTERFACE_W*>(record.data());
        device->dbcc_size = (DWORD)record.size();
        device->dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
        device->dbcc_classguid = kDiskInterfaceGuid;
        memcpy(device->dbcc_name, path.c_str(), (path.size() + 1) * sizeof(wchar_t));
        SendToAll(event, reinterpret_cast<LPARAM>(device));
    }
    SendToAll(DBT_DEVNODES_CHANGED, 0);
}

void BroadcastDeviceChangeLater(const DeviceChange& change)
{
    if (change.Empty())
        return;
    DeviceChange* copy = new DeviceChange(change);
    HANDLE thread = CreateThread(NULL, 0, BroadcastThread, copy, 0, NULL);
    if (thread == NULL)
    {
        delete copy;
        return;
    }
    CloseHandle(thread);
}
}
