#include "dlengine/FileWriter.h"

#include <string.h>

FileWriter::FileWriter(size_t buffers, size_t bufferBytes)
    : m_buffers(buffers < 2 ? 2 : buffers, std::vector<char>(bufferBytes)), m_sizes(m_buffers.size())
{
}

FileWriter::~FileWriter() { Stop(); }

bool FileWriter::Start(HANDLE file)
{
    m_file = file;
    m_thread = CreateThread(nullptr, 0, &FileWriter::ThreadMain, this, 0, nullptr);
    return m_thread != nullptr;
}

DWORD WINAPI FileWriter::ThreadMain(void* self)
{
    static_cast<FileWriter*>(self)->Loop();
    return 0;
}

void FileWriter::Loop()
{
    AcquireSRWLockExclusive(&m_lock);
    for (;;)
    {
        while (m_queued == 0 && !m_quit)
            SleepConditionVariableSRW(&m_changed, &m_lock, INFINITE, 0);
        if (m_queued == 0)
            break;
        const char* p = m_buffers[m_next].data();
        size_t left = m_sizes[m_next];
        bool skip = m_failed;
        ReleaseSRWLockExclusive(&m_lock);

        size_t done = 0;
        bool ok = true;
        while (!skip && done < left)
        {
            DWORD written = 0;
            if (!WriteFile(m_file, p + done, static_cast<DWORD>(left - done), &written, nullptr) || written == 0)
            {
                ok = false;
                break;
            }
            done += written;
        }

        AcquireSRWLockExclusive(&m_lock);
        m_written += static_cast<int64_t>(done);
        m_failed = m_failed || !ok;
        m_next = (m_next + 1) % m_buffers.size();
        --m_queued;
        WakeAllConditionVariable(&m_changed);
    }
    ReleaseSRWLockExclusive(&m_lock);
}

bool FileWriter::HandOver()
{
    AcquireSRWLockExclusive(&m_lock);
    while (m_queued + 1 == m_buffers.size() && !m_failed)
        SleepConditionVariableSRW(&m_changed, &m_lock, INFINITE, 0);
    bool ok = !m_failed;
    if (ok)
    {
        m_sizes[m_filling] = m_used;
        ++m_queued;
        WakeAllConditionVariable(&m_changed);
    }
    ReleaseSRWLockExclusive(&m_lock);
    m_filling = (m_filling + 1) % m_buffers.size();
    m_used = 0;
    return ok;
}

bool FileWriter::Append(const char* p, size_t n)
{
    if (m_thread == nullptr)
        return false;
    while (n > 0)
    {
        std::vector<char>& buffer = m_buffers[m_filling];
        size_t k = buffer.size() - m_used;
        if (k > n)
            k = n;
        memcpy(buffer.data() + m_used, p, k);
        m_used += k;
        p += k;
        n -= k;
        if (m_used == buffer.size() && !HandOver())
            return false;
    }
    return true;
}

bool FileWriter::Drain()
{
    if (m_thread == nullptr)
        return m_used == 0;
    if (m_used > 0 && !HandOver())
        return false;
    AcquireSRWLockExclusive(&m_lock);
    while (m_queued > 0 && !m_failed)
        SleepConditionVariableSRW(&m_changed, &m_lock, INFINITE, 0);
    bool ok = !m_failed;
    ReleaseSRWLockExclusive(&m_lock);
    return ok;
}

void FileWriter::Stop()
{
    if (m_thread == nullptr)
        return;
    AcquireSRWLockExclusive(&m_lock);
    m_quit = true;
    WakeAllConditionVariable(&m_changed);
    ReleaseSRWLockExclusive(&m_lock);
    WaitForSingleObject(m_thread, INFINITE);
    CloseHandle(m_thread);
    m_thread = nullptr;
    m_used = 0;
}

int64_t FileWriter::Written()
{
    AcquireSRWLockExclusive(&m_lock);
    int64_t n = m_written;
    ReleaseSRWLockExclusive(&m_lock);
    return n;
}
