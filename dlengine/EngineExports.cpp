// The engine's seven entry points. Each catches everything: no exception may
// leave the library.

#include <windows.h>

#include <curl/curl.h>
#include <openssl/crypto.h>

#include <stdint.h>

#include <map>
#include <memory>
#include <type_traits>

#include "dlengine/DownloadEngineApi.h"
#include "dlengine/DownloadTask.h"
#include "dlengine/Win32Sync.h"

namespace
{

// Operations that end worker threads (EngineDeleteTask, EngineUninit) hold the
// lock while they wait, so that libcurl is never cleaned up under a worker.
struct Engine
{
    SrwLock lock;
    bool initialised = false;
    uint32_t lastId = 0;
    std::map<uint32_t, std::shared_ptr<DownloadTask>> tasks;
};

// Never destroyed: an unload with workers still running (no EngineUninit)
// ends in the last worker's thread, which must not tear down its own task.
Engine& TheEngine()
{
    static Engine* engine = new Engine();
    return *engine;
}

uint32_t IdOf(ENGINE_TASK_HANDLE h) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(h)); }

std::shared_ptr<DownloadTask> FindTask(ENGINE_TASK_HANDLE h)
{
    Engine& e = TheEngine();
    SrwGuard g(e.lock);
    auto it = e.tasks.find(IdOf(h));
    return it == e.tasks.end() ? nullptr : it->second;
}

}  // namespace

extern "C" {

int __cdecl EngineInit(void)
{
    try
    {
        Engine& e = TheEngine();
        SrwGuard g(e.lock);
        if (!e.initialised)
        {
            // The TLS library would otherwise hand its clean-up to the C
            // runtime's process-wide exit list, which outlives this library:
            // the process would call into unmapped code when it ends. Only the
            // first initialisation decides, so it must come before libcurl's.
            // The clean-up runs when the library is unloaded instead.
            e.initialised = OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr) == 1 &&
                            curl_global_init(CURL_GLOBAL_ALL) == CURLE_OK;
        }
        return e.initialised ? 1 : 0;
    }
    catch (...)
    {
        return 0;
    }
}

void __cdecl EngineUninit(void)
{
    try
    {
        Engine& e = TheEngine();
        SrwGuard g(e.lock);
        if (!e.initialised)
            return;
        for (auto& entry : e.tasks)
            entry.second->Discard();
        e.tasks.clear();
        curl_global_cleanup();
        e.initialised = false;
    }
    catch (...)
    {
    }
}

ENGINE_TASK_HANDLE __cdecl EngineCreateTask(const ENGINE_TASK_PARAM* pParam)
{
    try
    {
        if (pParam == nullptr)
            return nullptr;
        std::shared_ptr<DownloadTask> task = DownloadTask::Create(*pParam);
        if (!task)
            return nullptr;
        Engine& e = TheEngine();
        SrwGuard g(e.lock);
        if (!e.initialised)
            return nullptr;
        uint32_t id = ++e.lastId;
        if (id == 0)
            id = ++e.lastId;
        e.tasks[id] = task;
        return reinterpret_cast<ENGINE_TASK_HANDLE>(static_cast<uintptr_t>(id));
    }
    catch (...)
    {
        return nullptr;
    }
}

BOOL __cdecl EngineDeleteTask(ENGINE_TASK_HANDLE hTask)
{
    try
    {
        Engine& e = TheEngine();
        SrwGuard g(e.lock);
        auto it = e.tasks.find(IdOf(hTask));
        if (it == e.tasks.end())
            return FALSE;
        std::shared_ptr<DownloadTask> task = it->second;
        e.tasks.erase(it);
        task->Discard();
        return TRUE;
    }
    catch (...)
    {
        return FALSE;
    }
}

BOOL __cdecl EngineStartTask(ENGINE_TASK_HANDLE hTask)
{
    try
    {
        std::shared_ptr<DownloadTask> task = FindTask(hTask);
        return task && task->Start() ? TRUE : FALSE;
    }
    catch (...)
    {
        return FALSE;
    }
}

void __cdecl EngineStopTask(ENGINE_TASK_HANDLE hTask)
{
    try
    {
        if (std::shared_ptr<DownloadTask> task = FindTask(hTask))
            task->Stop();
    }
    catch (...)
    {
    }
}

BOOL __cdecl EngineQueryTask(ENGINE_TASK_HANDLE hTask, ENGINE_TASK_INFO* pInfo)
{
    try
    {
        if (pInfo == nullptr)
            return FALSE;
        std::shared_ptr<DownloadTask> task = FindTask(hTask);
        if (!task)
            return FALSE;
        task->Query(*pInfo);
        return TRUE;
    }
    catch (...)
    {
        return FALSE;
    }
}

// On FreeLibrary every engine thread has ended (each holds a reference on the
// library), so the TLS library's state can go with it. At process exit other
// threads were stopped wherever they were, perhaps holding its locks: the
// system takes the memory back without help.
BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved)
{
    if (reason == DLL_PROCESS_DETACH && reserved == nullptr)
        OPENSSL_cleanup();
    return TRUE;
}

}  // extern "C"

// The exports must keep the wrapper's types.
static_assert(std::is_same<decltype(&EngineInit), PFN_ENGINE_INIT>::value, "EngineInit");
static_assert(std::is_same<decltype(&EngineUninit), PFN_ENGINE_UNINIT>::value, "EngineUninit");
static_assert(std::is_same<decltype(&EngineCreateTask), PFN_ENGINE_CREATE_TASK>::value, "EngineCreateTask");
static_assert(std::is_same<decltype(&EngineDeleteTask), PFN_ENGINE_DELETE_TASK>::value, "EngineDeleteTask");
static_assert(std::is_same<decltype(&EngineStartTask), PFN_ENGINE_START_TASK>::value, "EngineStartTask");
static_assert(std::is_same<decltype(&EngineStopTask), PFN_ENGINE_STOP_TASK>::value, "EngineStopTask");
static_assert(std::is_same<decltype(&EngineQueryTask), PFN_ENGINE_QUERY_TASK>::value, "EngineQueryTask");
