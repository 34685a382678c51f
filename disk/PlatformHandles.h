// Owners of what the platform seam hands out: closed through the seam, on
// every path out of a function.
#pragma once

#include "core/Platform.h"

class CPlatformHandle {
public:
    explicit CPlatformHandle(HANDLE handle = INVALID_HANDLE_VALUE) : m_handle(handle) {}
    ~CPlatformHandle() { Close(); }
    CPlatformHandle(const CPlatformHandle&) = delete;
    CPlatformHandle& operator=(const CPlatformHandle&) = delete;

    bool IsValid() const { return m_handle != INVALID_HANDLE_VALUE && m_handle != nullptr; }
    HANDLE Get() const { return m_handle; }
    void Close() {
        if (IsValid())
            Platform().CloseHandle(m_handle);
        m_handle = INVALID_HANDLE_VALUE;
    }

private:
    HANDLE m_handle;
};

class CPlatformDevInfo {
public:
    explicit CPlatformDevInfo(HDEVINFO set) : m_set(set) {}
    ~CPlatformDevInfo() {
        if (IsValid())
            Platform().SetupDiDestroyDeviceInfoList(m_set);
    }
    CPlatformDevInfo(const CPlatformDevInfo&) = delete;
    CPlatformDevInfo& operator=(const CPlatformDevInfo&) = delete;

    bool IsValid() const { return m_set != INVALID_HANDLE_VALUE && m_set != nullptr; }
    HDEVINFO Get() const { return m_set; }

private:
    HDEVINFO m_set;
};

// Opens a disk, partition or volume device for the storage queries, with the
// access and sharing every inventory query uses.
inline HANDLE OpenStorageDevice(const wchar_t* path) {
    return Platform().CreateFileW(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, OPEN_EXISTING, 0, nullptr);
}

// Opens a device for requests that need no access to its data (numbers,
// extents): works without locking or disturbing anything.
inline HANDLE OpenDeviceForQuery(const wchar_t* path) {
    return Platform().CreateFileW(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
}
