// The download engine library, bound by name: the program's one wrapper lives
// in theApp.m_pDownWrapper from the first successful StartDownloadEngine until
// exit.
#pragma once

#include <windows.h>

#include "dlengine/DownloadEngineApi.h"
#include "framework/String.h"

// Where the tool archive puts the engine, relative to the work folder.
#define QUORVAN_ENGINE_FOLDER L"xldl"
#define QUORVAN_ENGINE_RELATIVE_PATH L"xldl\\xldl.dll"
// The stand-in that the engine's set-up command lines run (tools/).
#define QUORVAN_ENGINE_SETUP_RELATIVE_PATH L"enginesetup\\qvengsetup.exe"

class DownWrapper {
public:
    // Loads the library by its full path and binds the entries. When the
    // library cannot be loaded m_hModule stays null and so does every entry.
    explicit DownWrapper(const CString& path);
    virtual ~DownWrapper();
    DownWrapper(const DownWrapper&) = delete;
    DownWrapper& operator=(const DownWrapper&) = delete;

    static const int kEntryCount = 18;

    // A missing export leaves its entry null; callers test before calling.
    HMODULE m_hModule = nullptr;
    PFN_ENGINE_INIT m_pfnInit = nullptr;                // 0
    PFN_ENGINE_UNINIT m_pfnUninit = nullptr;            // 1
    PFN_ENGINE_CREATE_TASK m_pfnCreateTask = nullptr;   // 2
    PFN_ENGINE_DELETE_TASK m_pfnDeleteTask = nullptr;   // 3
    PFN_ENGINE_START_TASK m_pfnStartTask = nullptr;     // 4
    FARPROC m_pfnEntry5 = nullptr;                      // never called
    PFN_ENGINE_STOP_TASK m_pfnStopTask = nullptr;       // 6
    FARPROC m_pfnEntry7 = nullptr;                      // never called
    PFN_ENGINE_QUERY_TASK m_pfnQueryTask = nullptr;     // 8
    FARPROC m_pfnEntries9To17[9] = {};                  // never called
};
