#pragma once

#include <windows.h>

// Small owners for the engine's locks and handles.

class SrwLock
{
public:
    SrwLock() { InitializeSRWLock(&m_lock); }
    SrwLock(const SrwLock&) = delete;
    SrwLock& operator=(const SrwLock&) = delete;

    void Lock() { AcquireSRWLockExclusive(&m_lock); }
    void Unlock() { ReleaseSRWLockExclusive(&m_lock); }

private:
    SRWLOCK m_lock;
};

class SrwGuard
{
public:
    explicit SrwGuard(SrwLock& lock) : m_lock(lock) { m_lock.Lock(); }
    ~SrwGuard() { m_lock.Unlock(); }
    SrwGuard(const SrwGuard&) = delete;
    SrwGuard& operator=(const SrwGuard&) = delete;

private:
    SrwLock& m_lock;
};

// A Win32 handle that closes itself; INVALID_HANDLE_VALUE and null both mean none.
class OwnedHandle
{
public:
    OwnedHandle() = default;
    explicit OwnedHandle(HANDLE h) : m_h(h) {}
    ~OwnedHandle() { Reset(); }
    OwnedHandle(const OwnedHandle&) = delete;
    OwnedHandle& operator=(const OwnedHandle&) = delete;

    bool IsValid() const { return m_h != nullptr && m_h != INVALID_HANDLE_VALUE; }
    HANDLE Get() const { return m_h; }
    HANDLE Release()
    {
        HANDLE h = m_h;
        m_h = nullptr;
        return h;
    }
    void Reset(HANDLE h = nullptr)
    {
        if (IsValid())
            CloseHandle(m_h);
        m_h = h;
    }

private:
    HANDLE m_h = nullptr;
};
