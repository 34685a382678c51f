// Wrapper of the download engine library.
#pragma once

#include <windows.h>

class DownWrapper {
public:
    DownWrapper() = default;
    ~DownWrapper();
    DownWrapper(const DownWrapper&) = delete;
    DownWrapper& operator=(const DownWrapper&) = delete;

    HMODULE m_hModule = nullptr;
    BOOL(WINAPI* m_pfnUnInit)() = nullptr;
};
