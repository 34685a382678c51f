#include "simmachine/SimPlatformImpl.h"

#include "simmachine/MachineOps.h"
#include "simmachine/Text.h"

#include <stddef.h>
#include <string.h>

#include <algorithm>

namespace simmachine
{
namespace
{
const GUID kDiskDriveClass = {0x4d36e967, 0xe325, 0x11ce, {0xbf, 0xc1, 0x08, 0x00, 0x2b, 0xe1, 0x03, 0x18}};
}

HDEVINFO SimPlatform::SetupDiGetClassDevsW(const GUID* classGuid, PCWSTR enumerator, HWND parent, DWORD flags)
{
    if (classGuid == NULL || !IsEqualGUID(*classGuid, kDiskInterfaceGuid) || !(flags & DIGCF_DEVICEINTERFACE))
        return IPlatform::SetupDiGetClassDevsW(classGuid, enumerator, parent, flags);
    Machine m;
    if (!Load(m))
        return INVALID_HANDLE_VALUE;
    std::vector<const Disk*> disks;
    for (const Disk& d : m.disks)
        if (d.enabled && (enumerator == NULL || *enumerator == 0 ||
                          StartsWithNoCase(d.instanceId, std::wstring(enumerator) + L"\\")))
            disks.push_back(&d);
    std::stable_sort(disks.begin(), disks.end(),
                     [](const Disk* a, const Disk* b) { return a->interfaceOrder < b->interfaceOrder; });
    std::vector<InterfaceEntry> entries;
    for (const Disk* d : disks)
        entries.push_back(InterfaceEntry{d->number, d->interfacePath, d->devNode});
    std::lock_guard<std::mutex> guard(m_mutex);
    HDEVINFO set = (HDEVINFO)m_fake.Next(UsedValues());
    if (set == NULL)
    {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return INVALID_HANDLE_VALUE;
    }
    m_sets[set] = entries;
    return set;
}

BOOL SimPlatform::SetupDiEnumDeviceInterfaces(HDEVINFO set, PSP_DEVINFO_DATA device, const GUID* interfaceGuid,
                                              DWORD index, PSP_DEVICE_INTERFACE_DATA data)
{
    std::vector<InterfaceEntry> entries;
    if (!FindSet(set, entries))
        return IPlatform::SetupDiEnumDeviceInterfaces(set, device, interfaceGuid, index, data);
    if (data == NULL || data->cbSize != sizeof(SP_DEVICE_INTERFACE_DATA))
        return FailWith(ERROR_INVALID_USER_BUFFER);
    if (interfaceGuid == NULL || !IsEqualGUID(*interfaceGuid, kDiskInterfaceGuid) || index >= entries.size())
        return FailWith(ERROR_NO_MORE_ITEMS);
    data->InterfaceClassGuid = kDiskInterfaceGuid;
    data->Flags = SPINT_ACTIVE;
    data->Reserved = index + 1;
    return TRUE;
}

BOOL SimPlatform::SetupDiGetDeviceInterfaceDetailW(HDEVINFO set, PSP_DEVICE_INTERFACE_DATA data,
                                                   PSP_DEVICE_INTERFACE_DETAIL_DATA_W detail, DWORD detailSize,
                                                   PDWORD requiredSize, PSP_DEVINFO_DATA device)
{
    std::vector<InterfaceEntry> entries;
    if (!FindSet(set, entries))
        return IPlatform::SetupDiGetDeviceInterfaceDetailW(set, data, detail, detailSize, requiredSize, device);
    if (data == NULL || data->Reserved == 0 || data->Reserved > entries.size())
        return FailWith(ERROR_INVALID_PARAMETER);
    const InterfaceEntry& entry = entries[data->Reserved - 1];
    Machine m;
    if (!Load(m))
        return FALSE;
    const Disk* disk = m.FindDiskByPath(entry.path);
    if (disk == NULL || disk->Fails("interface_detail"))
        return FailWith(ERROR_NO_SUCH_DEVINST);
    DWORD required =
        (DWORD)(offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_W, DevicePath) + (entry.path.size() + 1) * sizeof(wchar_t));
    if (requiredSize != NULL)
        *requiredSize = required;
    if (detail == NULL)
        return FailWith(detailSize == 0 ? ERROR_INSUFFICIENT_BUFFER : ERROR_INVALID_USER_BUFFER);
    if (detail->cbSize != sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W))
        return FailWith(ERROR_INVALID_USER_BUFFER);
    if (detailSize < required)
        return FailWith(ERROR_INSUFFICIENT_BUFFER);
    if (device != NULL && device->cbSize != sizeof(SP_DEVINFO_DATA))
        return FailWith(ERROR_INVALID_USER_BUFFER);
    memcpy(detail->DevicePath, entry.path.c_str(), (entry.path.size() + 1) * sizeof(wchar_t));
    if (device != NULL)
    {
        device->ClassGuid = kDiskDriveClass;
        device->DevInst = entry.devNode;
        device->Reserved = 0;
    }
    return TRUE;
}

BOOL SimPlatform::SetupDiDestroyDeviceInfoList(HDEVINFO set)
{
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        if (m_sets.erase(set) != 0)
            return TRUE;
    }
    return IPlatform::SetupDiDestroyDeviceInfoList(set);
}

CONFIGRET SimPlatform::CM_Locate_DevNodeW(PDEVINST devInst, DEVINSTID_W deviceId, ULONG flags)
{
    if (devInst == NULL)
        return CR_INVALID_POINTER;
    if (deviceId == NULL || *deviceId == 0)
    {
        *devInst = kDevNodeBase;
        return CR_SUCCESS;
    }
    Machine m;
    if (Load(m))
        for (const Disk& d : m.disks)
            if (EqualsNoCase(d.instanceId, deviceId))
            {
                *devInst = d.devNode;
                return CR_SUCCESS;
            }
    return IPlatform::CM_Locate_DevNodeW(devInst, deviceId, flags);
}

CONFIGRET SimPlatform::CM_Get_Parent(PDEVINST parent, DEVINST devInst, ULONG flags)
{
    if (!IsSimNode(devInst))
        return IPlatform::CM_Get_Parent(parent, devInst, flags);
    if (parent == NULL)
        return CR_INVALID_POINTER;
    Machine m;
    const Disk* d = NodeDisk(devInst, m);
    if (d == NULL)
        return CR_NO_SUCH_DEVNODE;
    *parent = devInst == d->devNode ? d->parentDevNode : kDevNodeBase;
    return CR_SUCCESS;
}

CONFIGRET SimPlatform::CM_Get_Child(PDEVINST child, DEVINST devInst, ULONG flags)
{
    if (!IsSimNode(devInst))
        return IPlatform::CM_Get_Child(child, devInst, flags);
    if (child == NULL)
        return CR_INVALID_POINTER;
    Machine m;
    if (!Load(m))
        return CR_FAILURE;
    if (devInst == kDevNodeBase)
    {
        const Disk* first = NULL;
        for (const Disk& d : m.disks)
            if (first == NULL || d.interfaceOrder < first->interfaceOrder)
                first = &d;
        if (first == NULL)
            return CR_NO_SUCH_DEVNODE;
        *child = first->parentDevNode;
        return CR_SUCCESS;
    }
    const Disk* d = m.FindDiskByDevNode(devInst);
    if (d == NULL || devInst != d->parentDevNode)
        return CR_NO_SUCH_DEVNODE;
    *child = d->devNode;
    return CR_SUCCESS;
}

CONFIGRET SimPlatform::CM_Get_DevNode_Status(PULONG status, PULONG problem, DEVINST devInst, ULONG flags)
{
    if (!IsSimNode(devInst))
        return IPlatform::CM_Get_DevNode_Status(status, problem, devInst, flags);
    if (status == NULL || problem == NULL)
        return CR_INVALID_POINTER;
    *status = DN_STARTED | DN_DRIVER_LOADED;
    *problem = 0;
    if (devInst == kDevNodeBase)
        return CR_SUCCESS;
    Machine m;
    const Disk* d = NodeDisk(devInst, m);
    if (d == NULL)
        return CR_NO_SUCH_DEVNODE;
    *status |= DN_DISABLEABLE | (d->busType == BusTypeUsb ? DN_REMOVABLE : 0);
    if (devInst == d->devNode && !d->enabled)
    {
        *status = (*status & ~DN_STARTED) | DN_HAS_PROBLEM;
        *problem = CM_PROB_DISABLED;
    }
    return CR_SUCCESS;
}

CONFIGRET SimPlatform::CM_Request_Device_EjectW(DEVINST devInst, PPNP_VETO_TYPE vetoType, LPWSTR vetoName,
                                                ULONG vetoNameLength, ULONG flags)
{
    if (!IsSimNode(devInst))
        return IPlatform::CM_Request_Device_EjectW(devInst, vetoType, vetoName, vetoNameLength, flags);
    return Remove("CM_Request_Device_EjectW", devInst, vetoType, vetoName, vetoNameLength);
}

CONFIGRET SimPlatform::CM_Query_And_Remove_SubTreeW(DEVINST devInst, PPNP_VETO_TYPE vetoType, LPWSTR vetoName,
                                                    ULONG vetoNameLength, ULONG flags)
{
    if (!IsSimNode(devInst))
        return IPlatform::CM_Query_And_Remove_SubTreeW(devInst, vetoType, vetoName, vetoNameLength, flags);
    return Remove("CM_Query_And_Remove_SubTreeW", devInst, vetoType, vetoName, vetoNameLength);
}

CONFIGRET SimPlatform::CM_Disable_DevNode(DEVINST devInst, ULONG flags)
{
    if (!IsSimNode(devInst))
        return IPlatform::CM_Disable_DevNode(devInst, flags);
    return SetEnabled("CM_Disable_DevNode", devInst, false);
}

CONFIGRET SimPlatform::CM_Enable_DevNode(DEVINST devInst, ULONG flags)
{
    if (!IsSimNode(devInst))
        return IPlatform::CM_Enable_DevNode(devInst, flags);
    return SetEnabled("CM_Enable_DevNode", devInst, true);
}

const Disk* SimPlatform::NodeDisk(DEVINST devInst, Machine& m) const
{
    if (!Load(m))
        return NULL;
    return m.FindDiskByDevNode(devInst);
}

CONFIGRET SimPlatform::Remove(const char* action, DEVINST devInst, PPNP_VETO_TYPE vetoType, LPWSTR vetoName,
                              ULONG length)
{
    Machine m;
    const Disk* disk = devInst == kDevNodeBase ? NULL : NodeDisk(devInst, m);
    if (disk == NULL)
        return CR_NO_SUCH_DEVNODE;
    Json::Value details;
    details["disk"] = disk->number;
    if (!disk->ejectVeto.empty())
    {
        details["vetoed"] = WideToUtf8(disk->ejectVeto);
        Log(action, details);
        if (vetoType != NULL)
            *vetoType = PNP_VetoOutstandingOpen;
        if (vetoName != NULL && length > 0)
        {
            wcsncpy(vetoName, disk->ejectVeto.c_str(), length - 1);
            vetoName[length - 1] = 0;
        }
        return CR_REMOVE_VETOED;
    }
    Log(action, details);
    std::wstring error;
    if (!UnplugDisk(m_model, disk->number, Announce::Later, error))
    {
        Report(L"removing a disk", error);
        return CR_FAILURE;
    }
    if (vetoType != NULL)
        *vetoType = PNP_VetoTypeUnknown;
    if (vetoName != NULL && length > 0)
        vetoName[0] = 0;
    return CR_SUCCESS;
}

CONFIGRET SimPlatform::SetEnabled(const char* action, DEVINST devInst, bool enabled)
{
    Machine m;
    const Disk* disk = devInst == kDevNodeBase ? NULL : NodeDisk(devInst, m);
    if (disk == NULL)
        return CR_NO_SUCH_DEVNODE;
    Json::Value details;
    details["disk"] = disk->number;
    Log(action, details);
    std::wstring error;
    if (!SetDiskEnabled(m_model, disk->number, enabled, Announce::Later, error))
    {
        Report(L"changing a device's state", error);
        return CR_FAILURE;
    }
    return CR_SUCCESS;
}
}
