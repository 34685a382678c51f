#include "core/Base64.h"

#include <string.h>

#include <vector>

namespace
{
int SextetOf(unsigned char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}
} // namespace

int Base64Decode(unsigned char* out, const char* in, int length)
{
    if (length == 0)
        return 0;
    if (length < 4 || length % 4 != 0)
        return -1;
    for (int i = 0; i < 2 && in[length - 1] == '='; ++i)
        --length;

    int written = 0;
    unsigned accumulator = 0;
    int bits = 0;
    for (int i = 0; i < length; ++i)
    {
        const int sextet = SextetOf(static_cast<unsigned char>(in[i]));
        if (sextet < 0)
            return -1;
        accumulator = (accumulator << 6) | static_cast<unsigned>(sextet);
        bits += 6;
        if (bits >= 8)
        {
            bits -= 8;
            out[written++] = static_cast<unsigned char>(accumulator >> bits);
        }
    }
    return written;
}

void Base64DecodeInPlace(CStringA& text)
{
    const int length = text.GetLength();
    std::vector<unsigned char> buffer(static_cast<size_t>(length / 4 * 3 + 2), 0);
    const int written = Base64Decode(buffer.data(), text.GetString(), length);
    if (written < 0)
        text.Empty();
    else
        text = CStringA(reinterpret_cast<const char*>(buffer.data()), written);
}
