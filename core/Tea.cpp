#include "core/Tea.h"

void TeaDecipher(const uint32_t key[4], const uint32_t in[2], uint32_t out[2])
{
    uint32_t v0 = in[0], v1 = in[1];
    uint32_t sum = kTeaDelta * 32;
    for (int i = 0; i < 32; ++i)
    {
        v1 -= ((v0 << 4) + key[2]) ^ (v0 + sum) ^ ((v0 >> 5) + key[3]);
        v0 -= ((v1 << 4) + key[0]) ^ (v1 + sum) ^ ((v1 >> 5) + key[1]);
        sum -= kTeaDelta;
    }
    out[0] = v0;
    out[1] = v1;
}

void XteaDecipher(const uint32_t key[4], const uint32_t in[2], uint32_t out[2])
{
    uint32_t v0 = in[0], v1 = in[1];
    uint32_t sum = kTeaDelta * 32;
    for (int i = 0; i < 32; ++i)
    {
        v1 -= (((v0 << 4) ^ (v0 >> 5)) + v0) ^ (sum + key[(sum >> 11) & 3]);
        sum -= kTeaDelta;
        v0 -= (((v1 << 4) ^ (v1 >> 5)) + v1) ^ (sum + key[sum & 3]);
    }
    out[0] = v0;
    out[1] = v1;
}

void XxteaDecipher(uint32_t* v, int n, const uint32_t key[4])
{
    if (n < 2)
        return;
    const unsigned rounds = 6 + 52 / n;
    uint32_t sum = rounds * kTeaDelta;
    uint32_t y = v[0], z;
    for (unsigned r = 0; r < rounds; ++r)
    {
        const unsigned e = (sum >> 2) & 3;
        int p;
        for (p = n - 1; p > 0; --p)
        {
            z = v[p - 1];
            y = v[p] -= (((z >> 5) ^ (y << 2)) + ((y >> 3) ^ (z << 4))) ^ ((sum ^ y) + (key[(p & 3) ^ e] ^ z));
        }
        z = v[n - 1];
        y = v[0] -= (((z >> 5) ^ (y << 2)) + ((y >> 3) ^ (z << 4))) ^ ((sum ^ y) + (key[(p & 3) ^ e] ^ z));
        sum -= kTeaDelta;
    }
}
