#pragma once

#include <stdint.h>

// Download speed over the last two seconds, from byte counts sampled while
// data arrives. Reading it needs no new data: a transfer that stalls reads 0
// once its last sample is older than the window.
class SpeedMeter
{
public:
    static const uint64_t kWindowMs = 2000;
    static const uint64_t kSampleMs = 100;

    void Reset(uint64_t nowMs, int64_t bytes)
    {
        m_count = 0;
        Push(nowMs, bytes);
    }

    // Every arrival updates the newest sample, so the last bytes before a
    // stall are counted and the speed falls to exactly 0 one window later.
    void Add(uint64_t nowMs, int64_t bytes)
    {
        if (m_count == 0 || nowMs - Newest().opened >= kSampleMs)
            Push(nowMs, bytes);
        else
        {
            Sample& s = m_ring[m_head];
            s.t = nowMs;
            s.bytes = bytes;
        }
    }

    int32_t BytesPerSecond(uint64_t nowMs, int64_t bytes) const
    {
        if (m_count == 0)
            return 0;
        // The newest sample at least a window old, else the oldest one kept.
        const Sample* ref = &At(m_count - 1);
        for (int i = 0; i < m_count; ++i)
        {
            const Sample& s = At(i);
            if (nowMs >= s.t && nowMs - s.t >= kWindowMs)
            {
                ref = &s;
                break;
            }
        }
        uint64_t dt = nowMs > ref->t ? nowMs - ref->t : 0;
        if (dt < kSampleMs || bytes <= ref->bytes)
            return 0;
        int64_t speed = (bytes - ref->bytes) * 1000 / static_cast<int64_t>(dt);
        return speed > INT32_MAX ? INT32_MAX : static_cast<int32_t>(speed);
    }

private:
    struct Sample
    {
        uint64_t opened;  // when the sample was started
        uint64_t t;       // its last update
        int64_t bytes;
    };
    static const int kSlots = 32;  // > window / sample period

    // i = 0 is the newest sample.
    const Sample& At(int i) const { return m_ring[(m_head - i + kSlots) % kSlots]; }
    const Sample& Newest() const { return At(0); }

    void Push(uint64_t t, int64_t bytes)
    {
        m_head = (m_head + 1) % kSlots;
        m_ring[m_head] = {t, t, bytes};
        if (m_count < kSlots)
            ++m_count;
    }

    Sample m_ring[kSlots] = {};
    int m_head = 0;
    int m_count = 0;
};
