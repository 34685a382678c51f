#pragma once

#include <windows.h>

#include <stddef.h>
#include <stdint.h>

#include <vector>

// Writes received data to a file on a thread of its own through a small ring
// of buffers, so that receiving and writing overlap: each costs a system call
// (and under Wine a trip to its server) that would otherwise wait for the
// other. One producer thread calls Append, Drain and Stop.
class FileWriter
{
public:
    FileWriter(size_t buffers, size_t bufferBytes);
    ~FileWriter();
    FileWriter(const FileWriter&) = delete;
    FileWriter& operator=(const FileWriter&) = delete;

    // The file stays the caller's; it must stay open until Stop.
    bool Start(HANDLE file);
    // False once a write has failed.
    bool Append(const char* p, size_t n);
    // Writes out everything appended so far and waits for it.
    bool Drain();
    // Ends the thread; anything appended since the last Drain is dropped.
    void Stop();
    // Bytes that reached the file.
    int64_t Written();

private:
    static DWORD WINAPI ThreadMain(void* self);
    void Loop();
    bool HandOver();

    HANDLE m_file = nullptr;
    HANDLE m_thread = nullptr;
    std::vector<std::vector<char>> m_buffers;
    std::vector<size_t> m_sizes;
    size_t m_filling = 0;           // the producer's buffer, never queued
    size_t m_used = 0;

    SRWLOCK m_lock = SRWLOCK_INIT;
    CONDITION_VARIABLE m_changed = CONDITION_VARIABLE_INIT;
    size_t m_next = 0;              // oldest queued buffer
    size_t m_queued = 0;            // buffers handed over and not yet written
    bool m_quit = false;
    bool m_failed = false;
    int64_t m_written = 0;
};
