#pragma once

// The download engine's binary interface: the library the program loads at run
// time, its seven entry points and the two records they exchange. Shared by the
// engine (dlengine/) and by the program's wrapper, which binds the entries by
// name with GetProcAddress.
//
// Library: xldl.dll, shipped in its own folder of the tool archive.
// Exports (undecorated names, C calling convention, caller pops):
//
//   EngineInit         PFN_ENGINE_INIT
//   EngineUninit       PFN_ENGINE_UNINIT
//   EngineCreateTask   PFN_ENGINE_CREATE_TASK
//   EngineDeleteTask   PFN_ENGINE_DELETE_TASK
//   EngineStartTask    PFN_ENGINE_START_TASK
//   EngineStopTask     PFN_ENGINE_STOP_TASK
//   EngineQueryTask    PFN_ENGINE_QUERY_TASK
//
// Life cycle: EngineInit and EngineUninit may each be called any number of
// times; a second call of either does nothing. EngineUninit stops every task,
// waits for all of the engine's threads, removes the partial files and forgets
// every handle. Call it before FreeLibrary: an unload cannot wait for threads
// (the loader lock is held). A task still running at FreeLibrary keeps its
// own reference on the library and runs to its end; the library is unmapped
// when the last reference goes, so its file can then be deleted.
//
// Tasks: a task downloads one URL into <save folder>\<file name>. Until the
// file is complete it is written as <file name>.part in the same folder; the
// final name appears only after the file is complete and closed, and only then
// does the task report ENGINE_STATUS_FINISHED. EngineStopTask pauses a task;
// EngineStartTask on a stopped or failed task resumes it where it stopped
// (HTTP Range with If-Range; a server that answers with the whole file restarts
// it from the first byte). Deleting a task that has not finished removes its
// partial file. Handles of deleted tasks, or of tasks from before an
// EngineUninit, are refused (FALSE, or nothing done), never dereferenced.
//
// Test hook: when the environment variable QUORVAN_DLENGINE_TEST_CAFILE names a
// PEM file when a transfer starts, its certificates are trusted in addition to
// the system's root store. Verification of the certificate and host name stays
// on either way; the variable exists only so tests can use their own CA.

#include <windows.h>

#include <stddef.h>
#include <stdint.h>

#pragma pack(push, 4)

// Task parameters; a caller fills the three texts for each task and keeps the
// rest as it was. The engine reads only the texts.
struct ENGINE_TASK_PARAM
{
    int32_t nHeader;                 // 0
    wchar_t szTaskUrl[2084];         // at most 2,083 characters + terminator
    uint8_t reserved1[12360];
    wchar_t szFileName[260];         // file name only, no folder part
    uint8_t reserved2[520];
    wchar_t szSaveFolder[260];
    uint8_t reserved3[4];
    int32_t nOption18096;            // 0
    uint8_t reserved4[256];
    int32_t nOption18356;            // 0
    int32_t nOption18360;            // 5
    int32_t nOption18364;            // 0
    int32_t nOption18368;            // 1
    uint8_t reserved5[8192];
};

#pragma pack(pop)

static_assert(sizeof(wchar_t) == 2, "the records hold UTF-16 texts");
static_assert(sizeof(ENGINE_TASK_PARAM) == 26564, "ENGINE_TASK_PARAM size");
static_assert(offsetof(ENGINE_TASK_PARAM, nHeader) == 0, "nHeader");
static_assert(offsetof(ENGINE_TASK_PARAM, szTaskUrl) == 4, "szTaskUrl");
static_assert(offsetof(ENGINE_TASK_PARAM, reserved1) == 4172, "reserved1");
static_assert(offsetof(ENGINE_TASK_PARAM, szFileName) == 16532, "szFileName");
static_assert(offsetof(ENGINE_TASK_PARAM, reserved2) == 17052, "reserved2");
static_assert(offsetof(ENGINE_TASK_PARAM, szSaveFolder) == 17572, "szSaveFolder");
static_assert(offsetof(ENGINE_TASK_PARAM, reserved3) == 18092, "reserved3");
static_assert(offsetof(ENGINE_TASK_PARAM, nOption18096) == 18096, "nOption18096");
static_assert(offsetof(ENGINE_TASK_PARAM, reserved4) == 18100, "reserved4");
static_assert(offsetof(ENGINE_TASK_PARAM, nOption18356) == 18356, "nOption18356");
static_assert(offsetof(ENGINE_TASK_PARAM, nOption18360) == 18360, "nOption18360");
static_assert(offsetof(ENGINE_TASK_PARAM, nOption18364) == 18364, "nOption18364");
static_assert(offsetof(ENGINE_TASK_PARAM, nOption18368) == 18368, "nOption18368");
static_assert(offsetof(ENGINE_TASK_PARAM, reserved5) == 18372, "reserved5");

// Values of ENGINE_TASK_INFO::nStatus.
enum : int32_t
{
    ENGINE_STATUS_FAILED = 1,       // nErrorCode tells why
    ENGINE_STATUS_STOPPED = 2,      // paused by EngineStopTask
    ENGINE_STATUS_DOWNLOADING = 3,  // the server's answer is being received
    ENGINE_STATUS_FINISHED = 4,     // the file is complete under its final name
    ENGINE_STATUS_WAITING = 5,      // created, or started and waiting for the server's answer
};

// Values of ENGINE_TASK_INFO::nErrorCode for a failed task. 0, 6 and 64 are
// never used: the pages use them as reasons of their own beside these codes.
enum : int32_t
{
    ENGINE_ERROR_NONE = 0,
    ENGINE_ERROR_LOCAL_FILE = 1,     // the file cannot be created, written or renamed: no mirror helps
    ENGINE_ERROR_BAD_URL = 2,        // malformed URL or a scheme other than http and https
    ENGINE_ERROR_CONNECT = 3,        // host not found or connection refused
    ENGINE_ERROR_TLS = 4,            // TLS handshake or certificate verification failed
    ENGINE_ERROR_TRANSFER = 5,       // connection lost or reply cut short
    ENGINE_ERROR_REDIRECTS = 7,      // too many redirects
    ENGINE_ERROR_INTERNAL = 8,       // out of memory or threads
    ENGINE_ERROR_HTTP_BASE = 1000,   // + the HTTP status of a reply that is not the file (1404)
};

#pragma pack(push, 8)

// Task state, filled by EngineQueryTask; every byte not named here is zero.
struct ENGINE_TASK_INFO
{
    int32_t nStatus;
    int32_t nErrorCode;
    wchar_t szFileName[260];         // the final file name (never the partial one)
    uint8_t reserved1[520];
    int64_t nTotalSize;              // 0 while the server has not said
    int64_t nDownloaded;             // bytes of the file received so far
    float fProgress;                 // nDownloaded / nTotalSize, 0.0 to 1.0
    uint8_t reserved2[84];
    int32_t nSpeed;                  // bytes per second over the last seconds; 0 when stalled
    uint8_t reserved3[276];
};

#pragma pack(pop)

static_assert(sizeof(float) == 4, "fProgress is a 32-bit float");
static_assert(sizeof(ENGINE_TASK_INFO) == 1432, "ENGINE_TASK_INFO size");
static_assert(offsetof(ENGINE_TASK_INFO, nStatus) == 0, "nStatus");
static_assert(offsetof(ENGINE_TASK_INFO, nErrorCode) == 4, "nErrorCode");
static_assert(offsetof(ENGINE_TASK_INFO, szFileName) == 8, "szFileName");
static_assert(offsetof(ENGINE_TASK_INFO, reserved1) == 528, "reserved1");
static_assert(offsetof(ENGINE_TASK_INFO, nTotalSize) == 1048, "nTotalSize");
static_assert(offsetof(ENGINE_TASK_INFO, nDownloaded) == 1056, "nDownloaded");
static_assert(offsetof(ENGINE_TASK_INFO, fProgress) == 1064, "fProgress");
static_assert(offsetof(ENGINE_TASK_INFO, reserved2) == 1068, "reserved2");
static_assert(offsetof(ENGINE_TASK_INFO, nSpeed) == 1152, "nSpeed");
static_assert(offsetof(ENGINE_TASK_INFO, reserved3) == 1156, "reserved3");

// Opaque; null means no task.
typedef void* ENGINE_TASK_HANDLE;

// Non-zero when the engine is ready.
typedef int(__cdecl* PFN_ENGINE_INIT)(void);
typedef void(__cdecl* PFN_ENGINE_UNINIT)(void);
// Null when the engine is not initialised or a text is empty, unterminated or
// (the file name) holds a folder part.
typedef ENGINE_TASK_HANDLE(__cdecl* PFN_ENGINE_CREATE_TASK)(const ENGINE_TASK_PARAM* pParam);
// Stops the task first when it runs; TRUE when the handle was known.
typedef BOOL(__cdecl* PFN_ENGINE_DELETE_TASK)(ENGINE_TASK_HANDLE hTask);
// Starts, or resumes a stopped or failed task; TRUE also for a task that is
// already running or finished.
typedef BOOL(__cdecl* PFN_ENGINE_START_TASK)(ENGINE_TASK_HANDLE hTask);
// Returns once the task's thread has ended and its partial file is closed.
typedef void(__cdecl* PFN_ENGINE_STOP_TASK)(ENGINE_TASK_HANDLE hTask);
typedef BOOL(__cdecl* PFN_ENGINE_QUERY_TASK)(ENGINE_TASK_HANDLE hTask, ENGINE_TASK_INFO* pInfo);
