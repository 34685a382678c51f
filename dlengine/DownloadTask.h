#pragma once

#include <windows.h>

#include <stdint.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "dlengine/DownloadEngineApi.h"
#include "dlengine/HttpReply.h"
#include "dlengine/SpeedMeter.h"
#include "dlengine/Win32Sync.h"

typedef void CURLM;

// One download: a URL into a file, with at most one worker thread at a time.
// Start, Stop and Discard may come from any thread; they are serialised on the
// task's control lock. Query only reads the progress block.
class DownloadTask
{
public:
    // Null when the record's texts are unusable (see PFN_ENGINE_CREATE_TASK).
    static std::shared_ptr<DownloadTask> Create(const ENGINE_TASK_PARAM& param);

    ~DownloadTask();
    DownloadTask(const DownloadTask&) = delete;
    DownloadTask& operator=(const DownloadTask&) = delete;

    bool Start();
    void Stop();
    // Stops for good and removes the partial file unless the download finished.
    void Discard();
    void Query(ENGINE_TASK_INFO& info);

private:
    class Transfer;

    DownloadTask() = default;

    static DWORD WINAPI ThreadMain(void* arg);
    void Run();
    void JoinWorker();

    void SetStatus(int32_t status, int32_t error);

    // Fixed at creation.
    std::string m_url;              // UTF-8
    std::wstring m_fileName;
    std::wstring m_finalPath;
    std::wstring m_partPath;

    // Control, under m_control.
    SrwLock m_control;
    OwnedHandle m_worker;
    bool m_discarded = false;
    std::atomic<bool> m_stopRequested{false};

    // Progress block, under m_progressLock; read by Query.
    SrwLock m_progressLock;
    int32_t m_status = ENGINE_STATUS_WAITING;
    int32_t m_error = ENGINE_ERROR_NONE;
    int64_t m_total = 0;
    int64_t m_done = 0;
    SpeedMeter m_meter;
    CURLM* m_multi = nullptr;       // the running transfer's, to wake it on Stop

    // Resume state, owned by the worker while one runs.
    int64_t m_fileBytes = 0;        // bytes already in the partial file
    int64_t m_knownTotal = -1;      // file size the server gave for this content
    std::string m_etag;
    std::string m_lastModified;
};
