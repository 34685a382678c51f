#include "catalog/DownloadSequence.h"

#include <string.h>
#include <wchar.h>

#include <algorithm>
#include <utility>

#include "catalog/CatalogFileName.h"
#include "core/FileHelpers.h"
#include "core/QuorvanApp.h"

namespace {

// The engine's text fields hold at most this many characters before their null.
const int kMaxUrlChars = 2083;
const int kMaxNameChars = 259;
// How long Shutdown waits for the workers; a handler may be waiting for the
// page's thread for a while.
const DWORD kShutdownWaitMs = 15000;

void CopyField(wchar_t* field, size_t capacity, const CString& text) {
    memset(field, 0, capacity * sizeof(wchar_t));
    wmemcpy(field, text.GetString(), static_cast<size_t>(text.GetLength()));
}

}  // namespace

ULONGLONG CDownloadSequenceHost::MinimumBytes(const COnlinefileinfo& file) {
    // In 64 bits: from 2,048 MiB on, a 32-bit product wraps and lets a cut-off image pass.
    return file.m_nMinSizeMb > 0 ? static_cast<ULONGLONG>(file.m_nMinSizeMb) * 1048576ULL : 0;
}

CDownloadWatchdog CDownloadSequenceHost::Watchdog() {
    return CDownloadWatchdog::FromSettings();
}

CString PlainMirrorUrl(const CString& url, const COnlinefileinfo& file) {
    const CString secure = LW(L"https://");
    if (url.Left(secure.GetLength()).CompareNoCase(secure) != 0)
        return url;
    if (file.m_nVerify != 1 && file.m_nVerify != 2) {
        theApp.m_log.Log(1, LW(L"Download of [%s]: no digest checks it, so %s stays secure"), file.m_strId.GetString(),
                         url.GetString());
        return url;
    }
    return CString(LW(L"http://")) + url.Mid(secure.GetLength());
}

// --- watchdog ----------------------------------------------------------------

BOOL CDownloadWatchdog::Poll(int status, LONG speed, BOOL mirrorsLeft) {
    BOOL stalled = FALSE;
    if (status == ENGINE_STATUS_DOWNLOADING) {
        if (status == nLastStatus) {
            if (rule == kZeroReached)
                stalled = nZeroSpeedPolls >= nZeroSpeedLimit;
            else if (nZeroSpeedPolls > nZeroSpeedLimit || (mirrorsLeft && nSlowPolls > nLowSpeedLimit))
                stalled = TRUE;
        } else {
            nZeroSpeedPolls = 0;
            nSlowPolls = 0;
        }
        if (!stalled) {
            if (speed <= 0) {
                ++nZeroSpeedPolls;
            } else if (rule == kZeroReached) {
                nZeroSpeedPolls = 0;
            } else if (speed < nLowSpeedBytes) {
                ++nSlowPolls;
            } else {
                nSlowPolls = 0;
                if (nZeroSpeedPolls != 0)
                    nZeroSpeedPolls = 0;
            }
        }
    } else if (status == ENGINE_STATUS_WAITING) {
        if (status == nLastStatus) {
            if (++nSlowPolls >= nZeroSpeedLimit)
                stalled = TRUE;
        } else {
            nSlowPolls = 0;
        }
    }
    nLastStatus = status;
    return stalled;
}

CDownloadWatchdog CDownloadWatchdog::FromSettings() {
    CDownloadWatchdog watchdog;
    watchdog.nZeroSpeedLimit = theApp.m_nZeroSpeedLimit;
    watchdog.nLowSpeedLimit = theApp.m_nLowSpeedLimit;
    watchdog.nLowSpeedBytes = theApp.m_nLowSpeedBytes;
    return watchdog;
}

// --- workers -----------------------------------------------------------------

struct CDownloadSequence::Worker {
    CDownloadSequence* pSequence;
    std::function<void()> fn;

    static DWORD WINAPI Run(LPVOID param) {
        std::unique_ptr<Worker> worker(static_cast<Worker*>(param));
        try {
            worker->fn();
        } catch (...) {
            theApp.m_log.Log(1, LW(L"Download sequence: a worker ended with an exception"));
        }
        --worker->pSequence->m_nWorkers;
        return 0;
    }
};

CDownloadSequence::CDownloadSequence(CDownloadSequenceHost& host, DWORD pollMs)
    : m_pEngine(nullptr),
      m_nPollMs(pollMs),
      m_nState(0),
      m_host(host),
      m_nCursor(-1),
      m_hTask(nullptr),
      m_pCurrentFile(nullptr),
      m_taskParam(new ENGINE_TASK_PARAM),
      m_nMonitorGeneration(0),
      m_bVerifyPoll(FALSE),
      m_hVerifyWake(CreateEventW(nullptr, FALSE, FALSE, nullptr)),
      m_hVerifyPollThread(nullptr),
      m_nWorkers(0) {
    memset(m_taskParam.get(), 0, sizeof(ENGINE_TASK_PARAM));
    m_taskParam->nOption18096 = 0;
    m_taskParam->nOption18356 = 0;
    m_taskParam->nOption18360 = 5;
    m_taskParam->nOption18364 = 0;
    m_taskParam->nOption18368 = 1;
    InitializeCriticalSection(&m_handlerLock);
    InitializeCriticalSection(&m_hasherLock);
}

CDownloadSequence::~CDownloadSequence() {
    Shutdown();
    // A worker that is still running (it outlived the bounded wait) keeps the
    // lock and the event: they die with the process.
    if (m_nWorkers == 0) {
        DeleteCriticalSection(&m_handlerLock);
        DeleteCriticalSection(&m_hasherLock);
        if (m_hVerifyWake)
            CloseHandle(m_hVerifyWake);
    }
}

void CDownloadSequence::StartWorker(std::function<void()> fn) {
    Worker* worker = new Worker{this, std::move(fn)};
    ++m_nWorkers;
    HANDLE thread = CreateThread(nullptr, 0, Worker::Run, worker, 0, nullptr);
    if (!thread) {
        theApp.m_log.Log(1, LW(L"Download sequence: CreateThread failed: error %lu"), GetLastError());
        --m_nWorkers;
        delete worker;
        return;
    }
    CloseHandle(thread);
}

void CDownloadSequence::Shutdown() {
    StopDownload();
    // The poller ends now; the hash it watches ends on its own thread, which joins it.
    m_bVerifyPoll = FALSE;
    if (m_hVerifyWake)
        SetEvent(m_hVerifyWake);
    const ULONGLONG start = GetTickCount64();
    while (m_nWorkers > 0 && GetTickCount64() - start < kShutdownWaitMs)
        Sleep(10);
    if (m_nWorkers > 0)
        theApp.m_log.Log(1, LW(L"Download sequence: %ld workers still running at shutdown"),
                         static_cast<long>(m_nWorkers));
}

// --- engine entries ------------------------------------------------------------

BOOL CDownloadSequence::EngineStart(ENGINE_TASK_HANDLE h) {
    return h && m_pEngine && m_pEngine->m_pfnStartTask && m_pEngine->m_pfnStartTask(h);
}

void CDownloadSequence::EngineStop(ENGINE_TASK_HANDLE h) {
    if (h && m_pEngine && m_pEngine->m_pfnStopTask)
        m_pEngine->m_pfnStopTask(h);
}

BOOL CDownloadSequence::EngineDelete(ENGINE_TASK_HANDLE h) {
    return h && m_pEngine && m_pEngine->m_pfnDeleteTask && m_pEngine->m_pfnDeleteTask(h);
}

void CDownloadSequence::StopAndDeleteTask() {
    ENGINE_TASK_HANDLE h = m_hTask.exchange(nullptr);
    EngineStop(h);
    EngineDelete(h);
}

// --- the list ------------------------------------------------------------------

void CDownloadSequence::ClearTasks() {
    m_tasks.RemoveAll();
    m_nCursor = -1;
    m_pCurrentFile = nullptr;
}

void CDownloadSequence::AddTask(COnlinefileinfo* file, int kind) {
    tagDownloadTaskItem item = {file, kind};
    m_tasks.Add(item);
}

BOOL CDownloadSequence::NeedsDownload(COnlinefileinfo& file) {
    if (file.m_nState != 0 && file.m_nState != 1)
        return FALSE;
    EnterCriticalSection(&m_hasherLock);
    StartVerifyPoll();
    const BOOL needed = file.CheckLocalCopy(&m_hasher);
    EndVerifyPoll();
    LeaveCriticalSection(&m_hasherLock);
    return needed;
}

LPARAM CDownloadSequence::BeginRun() {
    // A new run replaces whatever the last one left behind.
    StopAndDeleteTask();
    m_nState = 1;
    if (m_tasks.GetSize() == 0) {
        m_nCursor = -1;
        return 0;
    }
    m_nCursor = 0;
    for (INT_PTR i = 0; i < m_tasks.GetSize(); ++i)
        m_tasks[i].pFile->m_mirrorsA.m_nCursor = 0;
    if (!m_pEngine) {
        if (!theApp.StartDownloadEngine())
            return kTaskEngineUnavailable;
        m_pEngine = theApp.m_pDownWrapper;
    }
    return 0;
}

void CDownloadSequence::PostFirstEvent(LPARAM lParam) {
    m_host.PostTaskEnded(lParam == kTaskEngineUnavailable ? 1 : 0, lParam);
}

// --- events ----------------------------------------------------------------------

void CDownloadSequence::OnTaskEnded(WPARAM wParam, LPARAM lParam) {
    StartWorker([this, wParam, lParam] { HandleTaskEnded(wParam, lParam); });
}

BOOL CDownloadSequence::FillTaskParam(const CString& url, const COnlinefileinfo& file) {
    const CString& folder = theApp.m_strDataDir;
    if (url.IsEmpty() || url.GetLength() > kMaxUrlChars) {
        theApp.m_log.Log(1, LW(L"Download of [%s]: a mirror address of %d characters skipped"),
                         file.m_strId.GetString(), url.GetLength());
        return FALSE;
    }
    // The catalogue's name is outside input: only a plain name inside the data folder goes to the engine.
    if (const wchar_t* problem = CatalogFileNameProblem(file.m_strFileName, folder)) {
        theApp.m_log.Log(1, LW(L"Download of [%s]: file name refused: %s"), file.m_strId.GetString(), problem);
        return FALSE;
    }
    if (file.m_strFileName.GetLength() > kMaxNameChars || folder.IsEmpty() || folder.GetLength() > kMaxNameChars) {
        theApp.m_log.Log(1, LW(L"Download of [%s]: file name or data folder too long"), file.m_strId.GetString());
        return FALSE;
    }
    CopyField(m_taskParam->szTaskUrl, sizeof(m_taskParam->szTaskUrl) / sizeof(wchar_t), url);
    CopyField(m_taskParam->szFileName, sizeof(m_taskParam->szFileName) / sizeof(wchar_t), file.m_strFileName);
    CopyField(m_taskParam->szSaveFolder, sizeof(m_taskParam->szSaveFolder) / sizeof(wchar_t), folder);
    return TRUE;
}

BOOL CDownloadSequence::StartNextMirror(COnlinefileinfo& file) {
    int index = -1;
    while (m_nState == 1 && file.NextMirror(&index, m_host.UsesListB(file))) {
        if (index < 0 || index >= theApp.m_fileLinks.GetSize())
            continue;
        const CString url = m_host.MirrorUrl(file, theApp.m_fileLinks[index].GetUrl());
        if (!FillTaskParam(url, file))
            continue;
        if (!m_pEngine || !m_pEngine->m_pfnCreateTask)
            return FALSE;
        // One task per file in the engine: the one before goes first.
        StopAndDeleteTask();
        ENGINE_TASK_HANDLE h = m_pEngine->m_pfnCreateTask(m_taskParam.get());
        if (!h) {
            theApp.m_log.Log(1, LW(L"Download of [%s]: the engine refused a task for %s"), file.m_strId.GetString(),
                             url.GetString());
            continue;
        }
        m_hTask = h;
        if (!EngineStart(h)) {
            theApp.m_log.Log(1, LW(L"Download of [%s]: the engine did not start %s"), file.m_strId.GetString(),
                             url.GetString());
            StopAndDeleteTask();
            continue;
        }
        // Paused or stopped while the task was being made: it must not run on unseen.
        const int state = m_nState;
        if (state != 1) {
            EngineStop(h);
            if (state == 0)
                StopAndDeleteTask();
            return TRUE;
        }
        StartMonitor();
        return TRUE;
    }
    return FALSE;
}

void CDownloadSequence::HandleTaskEnded(WPARAM wParam, LPARAM lParam) {
    enum { kNothing, kAllPresent, kStopped } after = kNothing;
    LPARAM stopReason = 0;
    {
        EnterCriticalSection(&m_handlerLock);
        struct Unlock {
            CRITICAL_SECTION* lock;
            ~Unlock() { LeaveCriticalSection(lock); }
        } unlock{&m_handlerLock};

        if (m_nState != 1)
            return;
        bool failure = wParam == 1;
        if (wParam == 1 && lParam == kTaskEngineUnavailable) {
            m_nState = 0;
            after = kStopped;
            stopReason = kTaskEngineUnavailable;
        } else if (!failure) {
            if (wParam == 4) {
                ++m_nCursor;
                m_host.OnFileDone();
            }
            if (m_nCursor < 0 || m_nCursor >= m_tasks.GetSize()) {
                m_nState = 0;
                after = kAllPresent;
            } else {
                m_pCurrentFile = m_tasks[m_nCursor].pFile;
                m_host.OnFileStarting(*m_pCurrentFile);
                if (StartNextMirror(*m_pCurrentFile) || m_nState != 1)
                    return;
                CString report;
                report.Format(LW(L"download_nomirror_%s"), m_pCurrentFile->m_strId.GetString());
                m_host.Report(report);
                failure = true;
                lParam = 0;
            }
        }
        if (failure && after == kNothing) {
            StopAndDeleteTask();
            if (m_nCursor < 0 || m_nCursor >= m_tasks.GetSize()) {
                m_nState = 0;
                after = kStopped;
                stopReason = lParam;
            } else {
                m_pCurrentFile = m_tasks[m_nCursor].pFile;
                m_host.OnFileStarting(*m_pCurrentFile);
                // Code 1 is the local file's fault: another mirror gives the same.
                if (lParam != ENGINE_ERROR_LOCAL_FILE && StartNextMirror(*m_pCurrentFile))
                    return;
                if (m_nState != 1)
                    return;
                if (m_host.IsRequired(*m_pCurrentFile)) {
                    m_nState = 0;
                    after = kStopped;
                    stopReason = lParam;
                } else {
                    theApp.m_log.Log(1, LW(L"Download of [%s] given up (reason %ld): skipped"),
                                     m_pCurrentFile->m_strId.GetString(), static_cast<long>(lParam));
                    ++m_nCursor;
                    m_host.PostTaskEnded(0, 0);
                }
            }
        }
    }
    // Outside the lock: these may wait for the page, which may be waiting for a question.
    if (after == kAllPresent)
        m_host.OnAllPresent();
    else if (after == kStopped)
        m_host.OnRunStopped(stopReason);
}

// --- monitor ---------------------------------------------------------------------

void CDownloadSequence::StartMonitor() {
    const LONG generation = ++m_nMonitorGeneration;
    StartWorker([this, generation] { MonitorDownload(generation); });
}

void CDownloadSequence::MonitorDownload(LONG generation) {
    CDownloadWatchdog watchdog = m_host.Watchdog();
    COnlinefileinfo* file = m_pCurrentFile;
    const ENGINE_TASK_HANDLE task = m_hTask;
    bool stoppedShown = false;
    bool sizeShown = false;
    bool finishedShown = false;
    std::unique_ptr<ENGINE_TASK_INFO> info(new ENGINE_TASK_INFO);
    while (m_nState == 1 && m_nMonitorGeneration == generation) {
        bool end = false;
        WPARAM wParam = 0;
        LPARAM lParam = 0;
        memset(info.get(), 0, sizeof(ENGINE_TASK_INFO));
        if (file && m_pEngine && m_pEngine->m_pfnQueryTask && m_pEngine->m_pfnQueryTask(task, info.get())) {
            const int status = info->nStatus;
            switch (status) {
                case ENGINE_STATUS_FAILED: {
                    theApp.m_log.Log(1, LW(L"Download of [%s] failed at mirror %d: engine error %d"),
                                     file->m_strId.GetString(), file->m_mirrorsA.m_nCursor, info->nErrorCode);
                    wParam = 1;
                    lParam = info->nErrorCode;
                    end = true;
                    CString report;
                    report.Format(LW(L"download_fail_%s_%d_%d"), file->m_strId.GetString(),
                                  file->m_mirrorsA.m_nCursor, info->nErrorCode);
                    m_host.Report(report);
                    break;
                }
                case ENGINE_STATUS_STOPPED:
                    if (!stoppedShown) {
                        stoppedShown = true;
                        m_host.OnTaskStopped();
                    }
                    wParam = 2;
                    lParam = info->nErrorCode;
                    end = true;
                    break;
                case ENGINE_STATUS_DOWNLOADING: {
                    if (!sizeShown && info->nTotalSize != 0) {
                        sizeShown = true;
                        m_host.OnTotalSize(info->nTotalSize);
                    }
                    const BOOL mirrorsLeft = file->m_mirrorsA.m_nCursor < file->m_mirrorsA.m_nCount;
                    if (watchdog.Poll(status, info->nSpeed, mirrorsLeft)) {
                        theApp.m_log.Log(1, LW(L"Download of [%s] stalled (limit %d polls, low speed %d KiB/s): next mirror"),
                                         file->m_strId.GetString(), watchdog.nZeroSpeedLimit,
                                         static_cast<int>(watchdog.nLowSpeedBytes / 1024));
                        wParam = 1;
                        lParam = kTaskWatchdog;
                        end = true;
                        m_host.Report(CString(LW(L"download_stall_")) + file->m_strId);
                        break;
                    }
                    int percent = static_cast<int>(info->fProgress * 100.0f);
                    percent = std::min(std::max(percent, 0), 100);
                    LONGLONG remaining = -1;
                    if (info->nSpeed > 0)
                        remaining = std::max<LONGLONG>(info->nTotalSize - info->nDownloaded, 0) / info->nSpeed;
                    m_host.OnProgress(percent, info->nSpeed, remaining);
                    break;
                }
                case ENGINE_STATUS_FINISHED:
                    if (!finishedShown) {
                        finishedShown = true;
                        m_host.OnDownloadComplete();
                    }
                    end = true;
                    CheckFinishedFile(*file, *info, &wParam, &lParam);
                    m_host.OnChecksDone();
                    break;
                case ENGINE_STATUS_WAITING:
                    if (watchdog.Poll(status, 0, FALSE)) {
                        theApp.m_log.Log(1, LW(L"Download of [%s]: the server did not answer within %d polls"),
                                         file->m_strId.GetString(), watchdog.nZeroSpeedLimit);
                        m_host.Report(CString(LW(L"download_wait_")) + file->m_strId);
                        wParam = 1;
                        lParam = kTaskWatchdog;
                        end = true;
                    }
                    break;
                default:
                    watchdog.Poll(status, 0, FALSE);
                    break;
            }
        }
        Sleep(m_nPollMs);
        if (end) {
            // A pause, a stop or a newer monitor since: this event is stale.
            if (m_nMonitorGeneration == generation && m_nState == 1)
                m_host.PostTaskEnded(wParam, lParam);
            return;
        }
    }
}

void CDownloadSequence::CheckFinishedFile(COnlinefileinfo& file, const ENGINE_TASK_INFO& info, WPARAM* pw,
                                          LPARAM* pl) {
    *pw = 1;
    *pl = kTaskCheckFailed;
    wchar_t reported[261] = {};
    wmemcpy(reported, info.szFileName, 260);
    const CString engineFile = theApp.m_strDataDir + LW(L"\\") + reported;
    const CString target = file.GetLocalPath();
    if (engineFile.CompareNoCase(target) != 0) {
        const int moved = MoveFileMakeDir(engineFile, target);
        if (moved < 0)
            theApp.m_log.Log(1, LW(L"Download of [%s]: moving %s to %s failed (%d)"), file.m_strId.GetString(),
                             engineFile.GetString(), target.GetString(), moved);
    }
    const DWORD attributes = GetFileAttributesW(target);
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        theApp.m_log.Log(1, LW(L"Download of [%s]: %s is missing"), file.m_strId.GetString(), target.GetString());
        m_host.Report(CString(LW(L"download_missing_")) + file.m_strId);
        return;
    }
    const ULONGLONG size = GetFileSize64(target);
    const ULONGLONG minimum = m_host.MinimumBytes(file);
    if (size < minimum) {
        ForceDeleteFile(target);
        theApp.m_log.Log(1, LW(L"Download of [%s]: %llu bytes, below the minimum of %llu: deleted"),
                         file.m_strId.GetString(), size, minimum);
        m_host.Report(CString(LW(L"download_small_")) + file.m_strId);
        return;
    }
    if (!VerifyFinished(file)) {
        theApp.m_log.Log(1, LW(L"Download of [%s]: verification failed"), file.m_strId.GetString());
        m_host.Report(CString(LW(L"download_badmd5_")) + file.m_strId);
        return;
    }
    m_host.Report(CString(LW(L"download_ok_")) + file.m_strId);
    *pw = 4;
    *pl = info.nErrorCode;
}

// --- verification --------------------------------------------------------------

BOOL CDownloadSequence::VerifyFinished(COnlinefileinfo& file) {
    const CString path = file.GetLocalPath();
    if (GetFileAttributesW(path) == INVALID_FILE_ATTRIBUTES)
        return FALSE;
    if (file.m_nVerify == 0) {
        file.OpenLocalFile();
        return TRUE;
    }
    m_host.OnVerifying(file);
    EnterCriticalSection(&m_hasherLock);
    StartVerifyPoll();
    const BOOL good = file.VerifyDownloaded(&m_hasher);
    EndVerifyPoll();
    LeaveCriticalSection(&m_hasherLock);
    return good;
}

void CDownloadSequence::StartVerifyPoll() {
    EndVerifyPoll();
    m_bVerifyPoll = TRUE;
    if (m_hVerifyWake)
        ResetEvent(m_hVerifyWake);
    ++m_nWorkers;
    struct Start {
        static DWORD WINAPI Run(LPVOID param) {
            CDownloadSequence* self = static_cast<CDownloadSequence*>(param);
            self->PollVerifyProgress();
            --self->m_nWorkers;
            return 0;
        }
    };
    m_hVerifyPollThread = CreateThread(nullptr, 0, Start::Run, this, 0, nullptr);
    if (!m_hVerifyPollThread)
        --m_nWorkers;
}

void CDownloadSequence::EndVerifyPoll() {
    m_bVerifyPoll = FALSE;
    if (!m_hVerifyPollThread)
        return;
    if (m_hVerifyWake)
        SetEvent(m_hVerifyWake);
    WaitForSingleObject(m_hVerifyPollThread, INFINITE);
    CloseHandle(m_hVerifyPollThread);
    m_hVerifyPollThread = nullptr;
}

void CDownloadSequence::PollVerifyProgress() {
    while (m_bVerifyPoll) {
        WaitForSingleObject(m_hVerifyWake, m_nPollMs);
        if (!m_bVerifyPoll)
            break;
        const LONGLONG total = m_hasher.m_nTotalBytes;
        if (m_hasher.m_bBusy && total > 0) {
            const double share = static_cast<double>(m_hasher.m_nDoneBytes) / static_cast<double>(total);
            int percent = static_cast<int>(share * 100.0 + 0.5);
            m_host.OnVerifyProgress(std::min(std::max(percent, 0), 100));
        }
    }
    m_host.OnVerifyProgress(100);
}

// --- pause, resume, stop ---------------------------------------------------------

int CDownloadSequence::PauseResume() {
    int expected = 1;
    if (m_nState.compare_exchange_strong(expected, 2)) {
        EngineStop(m_hTask);
        return 2;
    }
    expected = 2;
    if (m_nState.compare_exchange_strong(expected, 1)) {
        if (EngineStart(m_hTask))
            StartMonitor();
        else
            m_host.PostTaskEnded(1, kTaskResumeRefused);
        return 1;
    }
    return 0;
}

int CDownloadSequence::StopDownload() {
    const int previous = m_nState.exchange(0);
    if (previous == 0)
        return 0;
    ENGINE_TASK_HANDLE h = m_hTask.exchange(nullptr);
    if (previous == 1)
        EngineStop(h);
    return EngineDelete(h);
}
