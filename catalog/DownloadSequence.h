// One page's download sequence: a list of catalogue files fetched one after
// the other through the download engine, each from its next mirror, each
// moved into place and checked. The sequence is driven by UM_TASK_ENDED
// events that its own threads post to the page (through the host); the page
// forwards every such message to OnTaskEnded and shows what the host
// callbacks tell it. The install, image and USB pages share this protocol.
//
// wParam of UM_TASK_ENDED:
//   0  start the current file with its next mirror (past the list: all present)
//   2  the engine ended the task: the current file goes on with its next mirror
//   4  the current file is in place and verified: on with the next file
//   1  failure, lParam the reason: -1 engine unavailable (the run stops),
//      0 the engine refused to resume, an engine error code (1: no further
//      mirror helps), 6 the local check failed, 64 a watchdog fired
#pragma once

#include <windows.h>

#include <atomic>
#include <functional>
#include <memory>

#include "catalog/CatalogRecords.h"
#include "catalog/DownWrapper.h"
#include "core/Md5Digest.h"
#include "framework/Array.h"
#include "framework/String.h"

// Reasons of a failure event that are the sequence's own, beside the engine's codes.
enum : LPARAM {
    kTaskEngineUnavailable = -1,
    kTaskResumeRefused = 0,
    kTaskCheckFailed = 6,
    kTaskWatchdog = 64,
};

// The stall rules of one task, one poll at a time. A task that waits for the
// server for the zero-speed limit is given up under either rule; for a
// downloading task:
//   kZeroOrSlowExceeded: speed 0 for more than the zero-speed limit, or below
//     the low speed for more than the low-speed limit while another mirror is
//     left (only a poll at the low speed or above starts the counts again);
//   kZeroReached: speed 0 until the zero-speed limit is reached; any speed
//     above 0 starts the count again and slowness alone never ends a task.
struct CDownloadWatchdog {
    enum Rule { kZeroOrSlowExceeded, kZeroReached };
    Rule rule = kZeroOrSlowExceeded;
    int nZeroSpeedLimit = 20;
    int nLowSpeedLimit = 20;
    LONG nLowSpeedBytes = 102400;

    int nLastStatus = 0;
    int nZeroSpeedPolls = 0;
    int nSlowPolls = 0;

    // TRUE when this poll ends the task (reason 64).
    BOOL Poll(int status, LONG speed, BOOL mirrorsLeft);
    // The limits in force (theApp's, from the catalogue).
    static CDownloadWatchdog FromSettings();
};

// What a page shows and decides while its sequence runs. The callbacks come
// from the sequence's worker threads unless noted.
class CDownloadSequenceHost {
public:
    virtual ~CDownloadSequenceHost() {}
    // Posts UM_TASK_ENDED (wParam, lParam) to the page's own window.
    virtual void PostTaskEnded(WPARAM wParam, LPARAM lParam) = 0;

    // The file whose mirrors are tried now (a start, or another mirror after a failure).
    virtual void OnFileStarting(const COnlinefileinfo&) {}
    // A file is done and the next one comes.
    virtual void OnFileDone() {}
    // Every listed file is present; the sequence is idle again.
    virtual void OnAllPresent() {}
    // The run stopped for good with this reason (-1, or a required file's failure).
    virtual void OnRunStopped(LPARAM) {}

    // Monitor: the task's total size, once it is known.
    virtual void OnTotalSize(LONGLONG) {}
    // Monitor: one downloading poll; remainingSeconds is -1 while the speed is 0.
    virtual void OnProgress(int /*percent*/, LONG /*speed*/, LONGLONG /*remainingSeconds*/) {}
    // Monitor: the engine ended the task on its own (status 2).
    virtual void OnTaskStopped() {}
    // Monitor: the file is complete; the move and the checks follow.
    virtual void OnDownloadComplete() {}
    // Monitor: the checks of a complete file are over, whatever their result.
    virtual void OnChecksDone() {}

    // A file is being hashed; its progress follows in OnVerifyProgress, 100 at the end.
    virtual void OnVerifying(const COnlinefileinfo&) {}
    virtual void OnVerifyProgress(int /*percent*/) {}

    // A usage-report event.
    virtual void Report(const CString&) {}

    // Page rules. A required file whose mirrors all fail stops the run.
    virtual BOOL IsRequired(const COnlinefileinfo& file) { return file.m_bRequired; }
    // Which of the record's two mirror lists the page takes.
    virtual BOOL UsesListB(const COnlinefileinfo& file) { return file.m_bUseMirrorsB; }
    // A finished file smaller than this is deleted and counts as failed.
    virtual ULONGLONG MinimumBytes(const COnlinefileinfo& file);
    // The stall rules of a new task (the monitor's thread).
    virtual CDownloadWatchdog Watchdog();
    // The address a mirror link is fetched from; an empty text skips the mirror.
    virtual CString MirrorUrl(const COnlinefileinfo&, const CString& url) { return url; }
};

// A mirror address for a system that boots through the INI boot menu: those
// old systems cannot reach today's secure mirrors, so "https://" becomes
// "http://" - but only for a file whose digest is checked once it is down.
// Any other file keeps its secure address: over a plain line it would reach
// the user unchecked.
CString PlainMirrorUrl(const CString& url, const COnlinefileinfo& file);

class CDownloadSequence {
public:
    // pollMs: the monitor's and the hash poller's interval.
    explicit CDownloadSequence(CDownloadSequenceHost& host, DWORD pollMs = 1000);
    ~CDownloadSequence();
    CDownloadSequence(const CDownloadSequence&) = delete;
    CDownloadSequence& operator=(const CDownloadSequence&) = delete;

    // Building the list (on the page's prepare thread).
    void ClearTasks();
    // Non-zero when the record has no good local copy (records already
    // verified, state 2 or 3, never need one). Hashing shows progress.
    BOOL NeedsDownload(COnlinefileinfo& file);
    void AddTask(COnlinefileinfo* file, int kind = 0);
    // State 1; with files to fetch the cursor goes to the first, every listed
    // record's primary mirror cursor to 0 and the engine is started once.
    // Returns the first event's lParam: 0, or -1 when the engine cannot start.
    LPARAM BeginRun();
    // Posts the first event of a run that BeginRun prepared.
    void PostFirstEvent(LPARAM lParam);

    // UM_TASK_ENDED as the page receives it (UI thread): the event is handled
    // on a thread of its own, with its own copy of the arguments.
    void OnTaskEnded(WPARAM wParam, LPARAM lParam);
    // One event, on the calling thread; events are handled one at a time.
    void HandleTaskEnded(WPARAM wParam, LPARAM lParam);

    // Pause in state 1, resume in state 2; returns the new state (0: nothing done).
    int PauseResume();
    // Stops and deletes the current task; 0 when nothing ran, else the delete
    // entry's result.
    int StopDownload();
    // A finished download: 0 when the file is missing, else whether it passes
    // the record's verification.
    BOOL VerifyFinished(COnlinefileinfo& file);

    // Stops the run and waits (bounded) for the sequence's threads.
    void Shutdown();

    int State() const { return m_nState; }
    int Cursor() const { return m_nCursor; }
    int TaskCount() const { return static_cast<int>(m_tasks.GetSize()); }
    const tagDownloadTaskItem& Task(int i) const { return m_tasks[i]; }
    ENGINE_TASK_HANDLE CurrentTask() const { return m_hTask; }

    // The engine wrapper; null until a run needed it. Tests may set it.
    DownWrapper* m_pEngine;
    DWORD m_nPollMs;
    CMd5Digest m_hasher;
    // 0 idle, 1 running, 2 paused: the only flag between the page's thread and the workers.
    std::atomic<int> m_nState;

private:
    struct Worker;
    void StartWorker(std::function<void()> fn);
    void StartMonitor();
    void MonitorDownload(LONG generation);
    // Finished download: move, size and digest; the event's (wParam, lParam).
    void CheckFinishedFile(COnlinefileinfo& file, const ENGINE_TASK_INFO& info, WPARAM* pw, LPARAM* pl);
    void PollVerifyProgress();
    void StartVerifyPoll();
    void EndVerifyPoll();
    // Tries the file's mirrors from their cursor; TRUE when a task started.
    BOOL StartNextMirror(COnlinefileinfo& file);
    BOOL FillTaskParam(const CString& url, const COnlinefileinfo& file);
    void StopAndDeleteTask();

    BOOL EngineStart(ENGINE_TASK_HANDLE h);
    void EngineStop(ENGINE_TASK_HANDLE h);
    BOOL EngineDelete(ENGINE_TASK_HANDLE h);

    CDownloadSequenceHost& m_host;
    int m_nCursor;
    std::atomic<ENGINE_TASK_HANDLE> m_hTask;
    COnlinefileinfo* m_pCurrentFile;
    CArray<tagDownloadTaskItem, tagDownloadTaskItem&> m_tasks;
    std::unique_ptr<ENGINE_TASK_PARAM> m_taskParam;
    // Only the newest monitor may post: one that outlived a pause and resume
    // leaves without a word.
    std::atomic<LONG> m_nMonitorGeneration;
    std::atomic<BOOL> m_bVerifyPoll;
    HANDLE m_hVerifyWake;
    HANDLE m_hVerifyPollThread;
    std::atomic<LONG> m_nWorkers;
    CRITICAL_SECTION m_handlerLock;
    // A new list's local checks may start while the last run's monitor still
    // hashes a finished file: one hash at a time on m_hasher.
    CRITICAL_SECTION m_hasherLock;
};
