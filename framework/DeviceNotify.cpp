#include "framework/DeviceNotify.h"

#include <dbt.h>

#include "framework/Trace.h"

HDEVNOTIFY AfxRegisterDeviceInterfaceNotification(HWND hWnd, const GUID& interfaceClass)
{
    DEV_BROADCAST_DEVICEINTERFACE_W filter = {};
    filter.dbcc_size = sizeof(filter);
    filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    filter.dbcc_classguid = interfaceClass;
    HDEVNOTIFY hNotify = ::RegisterDeviceNotificationW(hWnd, &filter, DEVICE_NOTIFY_WINDOW_HANDLE);
    if (hNotify == NULL)
    {
        wchar_t what[64];
        wsprintfW(what, L"window %p, class {%08lX-...}", (void*)hWnd,
                  (unsigned long)interfaceClass.Data1);
        AfxTraceLastError(L"RegisterDeviceNotificationW", what);
    }
    return hNotify;
}

BOOL AfxUnregisterDeviceNotification(HDEVNOTIFY hNotify)
{
    return hNotify != NULL && ::UnregisterDeviceNotification(hNotify);
}
