#include "catalog/DownWrapper.h"

#include "core/Literal.h"
#include "core/LogLastError.h"
#include "core/ProcessRunner.h"
#include "core/QuorvanApp.h"

namespace {

template <class Fn>
Fn BindEntry(HMODULE module, const char* name) {
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

// Two pages may start the engine at once: one wrapper, one round of set-up.
SRWLOCK g_engineLock = SRWLOCK_INIT;

class EngineLockHolder {
public:
    EngineLockHolder() { AcquireSRWLockExclusive(&g_engineLock); }
    ~EngineLockHolder() { ReleaseSRWLockExclusive(&g_engineLock); }
    EngineLockHolder(const EngineLockHolder&) = delete;
    EngineLockHolder& operator=(const EngineLockHolder&) = delete;
};

CString LongPathOf(const CString& path) {
    wchar_t buffer[MAX_PATH + 1] = {};
    DWORD length = GetLongPathNameW(path, buffer, MAX_PATH);
    return length > 0 && length <= MAX_PATH ? CString(buffer) : path;
}

// The engine's set-up: on systems with the INI boot menu two registrations of
// the engine's files; elsewhere an old registration is removed and three are
// made under each form of the work folder's path, since a short and a long
// form name the same files differently.
void RunEngineSetup(const CString& workDir, const CString& longWorkDir, const CString& name,
                    BOOL iniBootSystem) {
    CString program = CString(LW(L"\"")) + workDir + LW(L"\\") + LW(QUORVAN_ENGINE_SETUP_RELATIVE_PATH) +
                      LW(L"\"");
    CString lines[7];
    int count = 0;
    if (iniBootSystem) {
        lines[count++] = CString(LW(L"allow program=\"")) + workDir + LW(L"\\") +
                         LW(QUORVAN_ENGINE_RELATIVE_PATH) + LW(L"\" name=\"") + name + LW(L"\" mode=enable");
        lines[count++] = CString(LW(L"allow folder=\"")) + workDir + LW(L"\\") + LW(QUORVAN_ENGINE_FOLDER) +
                         LW(L"\" name=\"") + name + LW(L"\" mode=enable");
    } else {
        lines[count++] = CString(LW(L"delete name=\"")) + name + LW(L"\"");
        for (const CString* dir : {&workDir, &longWorkDir}) {
            CString engine = *dir + LW(L"\\") + LW(QUORVAN_ENGINE_RELATIVE_PATH);
            CString folder = *dir + LW(L"\\") + LW(QUORVAN_ENGINE_FOLDER);
            lines[count++] = CString(LW(L"add name=\"")) + name + LW(L"\" dir=in program=\"") + engine + LW(L"\"");
            lines[count++] = CString(LW(L"add name=\"")) + name + LW(L"\" dir=out program=\"") + engine + LW(L"\"");
            lines[count++] = CString(LW(L"add name=\"")) + name + LW(L"\" dir=in folder=\"") + folder + LW(L"\"");
        }
    }
    // The results are not examined: the engine's start tells whether it can run.
    for (int i = 0; i < count; ++i)
        RunProcessWait(program, lines[i]);
}

}  // namespace

DownWrapper::DownWrapper(const CString& path) {
    // The engine's runtime files sit beside it and are found from its folder.
    m_hModule = LoadLibraryExW(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!m_hModule) {
        LogLastError(LW(L"DownWrapper"), path, GetLastError());
        return;
    }
    m_pfnInit = BindEntry<PFN_ENGINE_INIT>(m_hModule, LA("EngineInit"));
    m_pfnUninit = BindEntry<PFN_ENGINE_UNINIT>(m_hModule, LA("EngineUninit"));
    m_pfnCreateTask = BindEntry<PFN_ENGINE_CREATE_TASK>(m_hModule, LA("EngineCreateTask"));
    m_pfnDeleteTask = BindEntry<PFN_ENGINE_DELETE_TASK>(m_hModule, LA("EngineDeleteTask"));
    m_pfnStartTask = BindEntry<PFN_ENGINE_START_TASK>(m_hModule, LA("EngineStartTask"));
    m_pfnStopTask = BindEntry<PFN_ENGINE_STOP_TASK>(m_hModule, LA("EngineStopTask"));
    m_pfnQueryTask = BindEntry<PFN_ENGINE_QUERY_TASK>(m_hModule, LA("EngineQueryTask"));
}

DownWrapper::~DownWrapper() {
    if (m_hModule)
        FreeLibrary(m_hModule);
}

BOOL CQuorvanApp::StartDownloadEngine() {
    // The engine's files exist only once the tool archive is unpacked.
    WaitForSingleObject(m_hResourcesReady, INFINITE);

    EngineLockHolder lock;
    if (m_pDownWrapper)
        return TRUE;

    CString path = m_strWorkDir + LW(L"\\") + LW(QUORVAN_ENGINE_RELATIVE_PATH);
    OutputDebugStringW(path);
    RunEngineSetup(m_strWorkDir, LongPathOf(m_strWorkDir), m_strAppName, m_bIniBootSystem);

    // Kept only when ready, so no other thread ever sees a wrapper that is
    // about to be deleted; a later call tries again.
    DownWrapper* wrapper = new DownWrapper(path);
    if (wrapper->m_hModule && wrapper->m_pfnInit && wrapper->m_pfnInit() != 0) {
        m_pDownWrapper = wrapper;
        return TRUE;
    }
    delete wrapper;
    return FALSE;
}
