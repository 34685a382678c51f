// A download engine made of test functions: a DownWrapper whose entries
// replay, for each created task, a script of ENGINE_TASK_INFO polls, and
// record what the program asked for.
#pragma once

#include <windows.h>

#include <string.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "catalog/DownWrapper.h"

namespace scripted {

// One poll as the engine answers it.
struct Poll {
    int status;
    int speed = 0;
    int error = 0;
    float progress = 0.0f;
};

// What the task does: its polls in order (the last repeats), and the bytes of
// the file it leaves in its folder when it first reports status 4.
struct TaskScript {
    std::vector<Poll> polls;
    LONGLONG finishBytes = 0;
    BOOL startResult = TRUE;
};

struct TaskRecord {
    std::wstring url;
    std::wstring name;
    std::wstring folder;
    size_t polled = 0;
    bool deleted = false;
    bool written = false;
    int starts = 0;
    int stops = 0;
};

struct State {
    std::mutex lock;
    // Scripts for the tasks in the order they are created; a task beyond
    // them gets `fallback`.
    std::vector<TaskScript> scripts;
    TaskScript fallback;
    std::vector<TaskRecord> tasks;
    int creating = 0;
    int maxCreating = 0;
    int maxAlive = 0;
    DWORD createDelayMs = 0;
    int uninits = 0;

    int Alive() const {
        int n = 0;
        for (const TaskRecord& t : tasks)
            n += !t.deleted;
        return n;
    }
};

inline State& Engine() {
    static State state;
    return state;
}

inline int IndexOf(ENGINE_TASK_HANDLE h) {
    const intptr_t i = reinterpret_cast<intptr_t>(h) - 1;
    State& s = Engine();
    return i >= 0 && i < static_cast<intptr_t>(s.tasks.size()) && !s.tasks[i].deleted ? static_cast<int>(i) : -1;
}

inline const TaskScript& ScriptOf(int i) {
    State& s = Engine();
    return i < static_cast<int>(s.scripts.size()) ? s.scripts[i] : s.fallback;
}

inline int __cdecl Init() { return 1; }
inline void __cdecl Uninit() {
    std::lock_guard<std::mutex> g(Engine().lock);
    ++Engine().uninits;
}

inline ENGINE_TASK_HANDLE __cdecl Create(const ENGINE_TASK_PARAM* p) {
    State& s = Engine();
    {
        std::lock_guard<std::mutex> g(s.lock);
        s.maxCreating = std::max(s.maxCreating, ++s.creating);
    }
    if (s.createDelayMs)
        Sleep(s.createDelayMs);
    std::lock_guard<std::mutex> g(s.lock);
    --s.creating;
    TaskRecord t;
    t.url = p->szTaskUrl;
    t.name = p->szFileName;
    t.folder = p->szSaveFolder;
    s.tasks.push_back(t);
    s.maxAlive = std::max(s.maxAlive, s.Alive());
    return reinterpret_cast<ENGINE_TASK_HANDLE>(static_cast<intptr_t>(s.tasks.size()));
}

inline BOOL __cdecl Delete(ENGINE_TASK_HANDLE h) {
    std::lock_guard<std::mutex> g(Engine().lock);
    const int i = IndexOf(h);
    if (i < 0)
        return FALSE;
    Engine().tasks[i].deleted = true;
    return TRUE;
}

inline BOOL __cdecl Start(ENGINE_TASK_HANDLE h) {
    std::lock_guard<std::mutex> g(Engine().lock);
    const int i = IndexOf(h);
    if (i < 0)
        return FALSE;
    ++Engine().tasks[i].starts;
    return ScriptOf(i).startResult;
}

inline void __cdecl Stop(ENGINE_TASK_HANDLE h) {
    std::lock_guard<std::mutex> g(Engine().lock);
    const int i = IndexOf(h);
    if (i >= 0)
        ++Engine().tasks[i].stops;
}

inline BOOL __cdecl Query(ENGINE_TASK_HANDLE h, ENGINE_TASK_INFO* info) {
    std::lock_guard<std::mutex> g(Engine().lock);
    const int i = IndexOf(h);
    if (i < 0)
        return FALSE;
    TaskRecord& t = Engine().tasks[i];
    const TaskScript& script = ScriptOf(i);
    if (script.polls.empty())
        return FALSE;
    const Poll& poll = script.polls[std::min(t.polled, script.polls.size() - 1)];
    ++t.polled;
    memset(info, 0, sizeof(*info));
    info->nStatus = poll.status;
    info->nErrorCode = poll.error;
    info->nSpeed = poll.speed;
    info->fProgress = poll.progress;
    info->nTotalSize = script.finishBytes;
    info->nDownloaded = static_cast<LONGLONG>(poll.progress * static_cast<float>(script.finishBytes));
    wcsncpy(info->szFileName, t.name.c_str(), 259);
    if (poll.status == ENGINE_STATUS_FINISHED && !t.written) {
        t.written = true;
        const std::wstring path = t.folder + L"\\" + t.name;
        HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            LARGE_INTEGER size;
            size.QuadPart = script.finishBytes;
            SetFilePointerEx(file, size, nullptr, FILE_BEGIN);
            SetEndOfFile(file);
            CloseHandle(file);
        }
    }
    return TRUE;
}

// The wrapper: no library behind it, the entries above in its slots.
class Wrapper : public DownWrapper {
public:
    Wrapper() : DownWrapper(L"Z:\\no such folder\\xldl.dll") {
        m_pfnInit = Init;
        m_pfnUninit = Uninit;
        m_pfnCreateTask = Create;
        m_pfnDeleteTask = Delete;
        m_pfnStartTask = Start;
        m_pfnStopTask = Stop;
        m_pfnQueryTask = Query;
    }
};

inline void Reset() {
    State& s = Engine();
    std::lock_guard<std::mutex> g(s.lock);
    s.scripts.clear();
    s.fallback = TaskScript();
    s.tasks.clear();
    s.creating = 0;
    s.maxCreating = 0;
    s.maxAlive = 0;
    s.createDelayMs = 0;
    s.uninits = 0;
}

// Polls that download at `speed` for n polls.
inline std::vector<Poll> Downloading(int n, int speed) {
    return std::vector<Poll>(static_cast<size_t>(n), Poll{ENGINE_STATUS_DOWNLOADING, speed, 0, 0.5f});
}

inline TaskScript Finishes(LONGLONG bytes) {
    TaskScript t;
    t.polls = {Poll{ENGINE_STATUS_DOWNLOADING, 200000, 0, 0.5f}, Poll{ENGINE_STATUS_FINISHED, 0, 0, 1.0f}};
    t.finishBytes = bytes;
    return t;
}

inline TaskScript Fails(int error) {
    TaskScript t;
    t.polls = {Poll{ENGINE_STATUS_FAILED, 0, error}};
    return t;
}

}  // namespace scripted
