// Device-change notices for a window: WM_DEVICECHANGE arrives for volumes
// without asking, but arrivals and removals of device interfaces (USB
// devices, disks) only reach windows registered for their interface class.
#pragma once

#include <windows.h>

// Registers hWnd for the notices of one device interface class
// (DEVICE_NOTIFY_WINDOW_HANDLE). The handle, or NULL (logged) on failure;
// the registration ends with AfxUnregisterDeviceNotification or with the
// window.
HDEVNOTIFY AfxRegisterDeviceInterfaceNotification(HWND hWnd, const GUID& interfaceClass);
BOOL AfxUnregisterDeviceNotification(HDEVNOTIFY hNotify);
