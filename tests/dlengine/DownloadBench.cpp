// Downloads one URL through the engine and prints what the benchmark script
// compares: bytes, wall seconds, wall seconds until the first byte and the
// process's CPU seconds.
//
//     dlengine_bench URL FOLDER NAME

#include <windows.h>

#include <stdio.h>

#include <string>

#include "tests/dlengine/EngineTestSupport.h"

using namespace dltest;

namespace
{

double CpuSeconds()
{
    FILETIME created, exited, kernel, user;
    GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
    auto seconds = [](const FILETIME& f) {
        return ((static_cast<uint64_t>(f.dwHighDateTime) << 32) | f.dwLowDateTime) / 1e7;
    };
    return seconds(kernel) + seconds(user);
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc != 4)
    {
        fprintf(stderr, "usage: dlengine_bench URL FOLDER NAME\n");
        return 2;
    }
    EngineLibrary engine;
    if (!engine.Load() || !engine.Init())
    {
        fprintf(stderr, "cannot load or initialise the engine\n");
        return 1;
    }
    ENGINE_TASK_HANDLE h = engine.Create(argv[1], argv[3], argv[2]);
    if (h == nullptr)
    {
        fprintf(stderr, "the engine refused the task\n");
        return 1;
    }
    LARGE_INTEGER freq, t0, t1, tFirst = {};
    QueryPerformanceFrequency(&freq);
    double cpu0 = CpuSeconds();
    QueryPerformanceCounter(&t0);
    if (!engine.StartTask(h))
        return 1;
    ENGINE_TASK_INFO info;
    for (;;)
    {
        info = engine.Query(h);
        if (tFirst.QuadPart == 0 && info.nDownloaded > 0)
            QueryPerformanceCounter(&tFirst);
        if (info.nStatus == ENGINE_STATUS_FINISHED || info.nStatus == ENGINE_STATUS_FAILED)
            break;
        Sleep(1);
    }
    QueryPerformanceCounter(&t1);
    double cpu1 = CpuSeconds();
    engine.DeleteTask(h);
    engine.Uninit();
    engine.Free();
    if (info.nStatus != ENGINE_STATUS_FINISHED)
    {
        fprintf(stderr, "download failed, error %d\n", info.nErrorCode);
        return 1;
    }
    if (tFirst.QuadPart == 0)
        tFirst = t1;
    printf("bytes=%lld\nseconds=%.6f\nfirst=%.6f\ncpu=%.6f\n", static_cast<long long>(info.nDownloaded),
           static_cast<double>(t1.QuadPart - t0.QuadPart) / freq.QuadPart,
           static_cast<double>(tFirst.QuadPart - t0.QuadPart) / freq.QuadPart, cpu1 - cpu0);
    return 0;
}
