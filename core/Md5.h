#pragma once

#include <stddef.h>
#include <stdint.h>

// Streaming MD5 (RFC 1321): Update any number of times, then Final once.
class CMd5Hash
{
public:
    CMd5Hash();

    void Reset();
    void Update(const void* data, size_t length);
    void Final(uint8_t digest[16]);

private:
    void Transform(const uint8_t* blocks, size_t count);

    uint32_t m_state[4];
    uint64_t m_nBytes;
    uint8_t m_pending[64];
};

// One-shot digest of a buffer.
void Md5Buffer(const void* data, size_t length, uint8_t digest[16]);
