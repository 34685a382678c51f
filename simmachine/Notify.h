#pragma once

// The device-change notices the system would broadcast when a disk arrives
// or goes: WM_DEVICECHANGE to every top-level window, with a volume record
// for the letters, an interface record per disk, then DBT_DEVNODES_CHANGED.

#include <windows.h>

#include <string>
#include <vector>

namespace simmachine
{
struct DeviceChange
{
    bool arrival = true; // DBT_DEVICEARRIVAL, else DBT_DEVICEREMOVECOMPLETE
    std::wstring letters;
    std::vector<std::wstring> interfacePaths;

    bool Empty() const { return letters.empty() && interfacePaths.empty(); }
};

// Sends the notices and returns when every window has had them (or timed out).
void BroadcastDeviceChange(const DeviceChange& change);
// The same from a thread of its own, as the system does: the caller may be
// the thread of a window that receives them.
void BroadcastDeviceChangeLater(const DeviceChange& change);
}
