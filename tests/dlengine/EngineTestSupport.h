// The engine as the program sees it (a library loaded by path, entries bound
// by name) and small helpers for its tests.
#pragma once

#include <windows.h>

#include <stdint.h>
#include <string.h>
#include <wchar.h>

#include <functional>
#include <memory>
#include <string>

#include "dlengine/DownloadEngineApi.h"
#include "tests/support/TestFiles.h"

namespace dltest
{

using testsupport::Exists;
using testsupport::ScratchFolder;

inline std::wstring Widen(const std::string& s) { return std::wstring(s.begin(), s.end()); }

struct EngineLibrary
{
    HMODULE module = nullptr;
    PFN_ENGINE_INIT Init = nullptr;
    PFN_ENGINE_UNINIT Uninit = nullptr;
    PFN_ENGINE_CREATE_TASK CreateTask = nullptr;
    PFN_ENGINE_DELETE_TASK DeleteTask = nullptr;
    PFN_ENGINE_START_TASK StartTask = nullptr;
    PFN_ENGINE_STOP_TASK StopTask = nullptr;
    PFN_ENGINE_QUERY_TASK QueryTask = nullptr;

    template <typename Fn>
    void Bind(Fn& fn, const char* name)
    {
        // void (*)() converts to and from any function pointer without a warning.
        fn = reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
    }

    static std::wstring Path() { return testsupport::WinePath(DLENGINE_DLL_PATH); }

    bool Load()
    {
        module = LoadLibraryW(Path().c_str());
        if (module == nullptr)
            return false;
        Bind(Init, "EngineInit");
        Bind(Uninit, "EngineUninit");
        Bind(CreateTask, "EngineCreateTask");
        Bind(DeleteTask, "EngineDeleteTask");
        Bind(StartTask, "EngineStartTask");
        Bind(StopTask, "EngineStopTask");
        Bind(QueryTask, "EngineQueryTask");
        return Init && Uninit && CreateTask && DeleteTask && StartTask && StopTask && QueryTask;
    }

    void Free()
    {
        if (module != nullptr)
            FreeLibrary(module);
        module = nullptr;
    }

    // A page's parameter record: zeroed, the fixed words set, then the texts.
    static std::unique_ptr<ENGINE_TASK_PARAM> Param(const std::wstring& url, const std::wstring& name,
                                                    const std::wstring& folder)
    {
        std::unique_ptr<ENGINE_TASK_PARAM> p(new ENGINE_TASK_PARAM);
        memset(p.get(), 0, sizeof(*p));
        p->nOption18360 = 5;
        p->nOption18368 = 1;
        wcsncpy(p->szTaskUrl, url.c_str(), 2083);
        wcsncpy(p->szFileName, name.c_str(), 259);
        wcsncpy(p->szSaveFolder, folder.c_str(), 259);
        return p;
    }

    ENGINE_TASK_HANDLE Create(const std::wstring& url, const std::wstring& name, const std::wstring& folder) const
    {
        return CreateTask(Param(url, name, folder).get());
    }

    ENGINE_TASK_INFO Query(ENGINE_TASK_HANDLE h) const
    {
        ENGINE_TASK_INFO info;
        memset(&info, 0xCD, sizeof(info));
        if (!QueryTask(h, &info))
            memset(&info, 0, sizeof(info));
        return info;
    }

    // Polls every few milliseconds until done(info) or the time is up; every
    // poll's record also goes to each (for checks that must hold throughout).
    ENGINE_TASK_INFO WaitUntil(ENGINE_TASK_HANDLE h, const std::function<bool(const ENGINE_TASK_INFO&)>& done,
                               DWORD timeoutMs,
                               const std::function<void(const ENGINE_TASK_INFO&)>& each = nullptr) const
    {
        ULONGLONG end = GetTickCount64() + timeoutMs;
        for (;;)
        {
            ENGINE_TASK_INFO info = Query(h);
            if (each)
                each(info);
            if (done(info) || GetTickCount64() >= end)
                return info;
            Sleep(5);
        }
    }

    ENGINE_TASK_INFO WaitForEnd(ENGINE_TASK_HANDLE h, DWORD timeoutMs = 20000,
                                const std::function<void(const ENGINE_TASK_INFO&)>& each = nullptr) const
    {
        return WaitUntil(
            h, [](const ENGINE_TASK_INFO& i) {
                return i.nStatus == ENGINE_STATUS_FINISHED || i.nStatus == ENGINE_STATUS_FAILED;
            },
            timeoutMs, each);
    }
};

// Byte i of the server's /data files.
inline uint8_t PatternByte(uint64_t i)
{
    uint32_t j = static_cast<uint32_t>(i % 65521);
    return static_cast<uint8_t>((j * 131u + ((j * j) >> 7)) & 0xFF);
}

// -1 when the file cannot be opened.
inline int64_t FileSize(const std::wstring& path)
{
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data))
        return -1;
    return (static_cast<int64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

// Empty when the file holds exactly the first size bytes of the pattern,
// else where it differs.
inline std::string CheckPatternFile(const std::wstring& path, int64_t size)
{
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return "cannot open the file";
    std::string result;
    static char buf[1 << 16];
    int64_t pos = 0;
    DWORD got = 0;
    while (result.empty() && ReadFile(h, buf, sizeof(buf), &got, nullptr) && got > 0)
    {
        for (DWORD k = 0; k < got; ++k, ++pos)
            if (pos >= size || static_cast<uint8_t>(buf[k]) != PatternByte(pos))
            {
                result = "differs at byte " + std::to_string(pos);
                break;
            }
    }
    CloseHandle(h);
    if (result.empty() && pos != size)
        result = "holds " + std::to_string(pos) + " bytes, not " + std::to_string(size);
    return result;
}

}  // namespace dltest
