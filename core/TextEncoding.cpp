#include "core/TextEncoding.h"
#include "framework/TextConvert.h"

#include <windows.h>

#include <vector>

int Utf8ToUtf16(const unsigned char* bytes, int count, wchar_t* out, int capacity)
{
    int in = 0, written = 0;
    while (in < count && written < capacity)
    {
        const unsigned lead = bytes[in];
        if (lead < 0x80)
        {
            out[written++] = static_cast<wchar_t>(lead);
            ++in;
            continue;
        }
        if (lead < 0xC0)
            return -1;

        int length;
        unsigned value;
        if ((lead & 0xE0) == 0xC0)
        {
            length = 2;
            value = lead & 0x1F;
        }
        else if ((lead & 0xF0) == 0xE0)
        {
            length = 3;
            value = lead & 0x0F;
        }
        else if ((lead & 0xF8) == 0xF0)
        {
            length = 4;
            value = lead & 0x07;
        }
        else
        {
            return -1;
        }
        if (count - in < length)
            return -1;

        const unsigned second = bytes[in + 1];
        if (length == 2 && lead < 0xC2)
            return -1;
        if (length == 3 && value == 0 && (second & 0x20) == 0)
            return -1;
        if (length == 4)
        {
            if (value == 0 && (second & 0x30) == 0)
                return -1;
            if (value > 4 || (value == 4 && (second & 0x30) != 0))
                return -1;
        }

        const int units = length == 4 ? 2 : 1;
        if (capacity - written < units)
            break;

        for (int i = 1; i < length; ++i)
        {
            const unsigned next = bytes[in + i];
            if ((next & 0xC0) != 0x80)
                return -1;
            value = (value << 6) | (next & 0x3F);
        }
        in += length;

        if (value > 0xFFFF)
        {
            value -= 0x10000;
            out[written++] = static_cast<wchar_t>(0xD800 | (value >> 10));
            out[written++] = static_cast<wchar_t>(0xDC00 | (value & 0x3FF));
        }
        else
        {
            out[written++] = static_cast<wchar_t>(value);
        }
    }
    return written;
}

CString CStringFromUtf8(const CStringA& bytes)
{
    const int count = bytes.GetLength();
    const unsigned char* data = reinterpret_cast<const unsigned char*>(bytes.GetString());
    std::vector<wchar_t> units(static_cast<size_t>(count) + 1);
    const int written = Utf8ToUtf16(data, count, units.data(), count);
    if (written >= 1)
        return CString(units.data(), written);

    // Malformed (or empty): the bytes are most likely in the ANSI code page.
    return FromAnsi(bytes);
}

int DetectTextEncoding(const wchar_t* path)
{
    HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return kTextUnreadable;
    unsigned char sample[500];
    DWORD got = 0;
    const BOOL ok = ReadFile(file, sample, sizeof(sample), &got, nullptr);
    CloseHandle(file);
    if (!ok)
        got = 0;

    if (got >= 2 && sample[0] == 0xFF && sample[1] == 0xFE)
        return kTextUtf16Le;
    if (got >= 2 && sample[0] == 0xFE && sample[1] == 0xFF)
        return kTextUtf16Be;
    if (got >= 3 && sample[0] == 0xEF && sample[1] == 0xBB && sample[2] == 0xBF)
        return kTextUtf8Bom;
    return IsValidUtf8(sample, static_cast<int>(got)) ? kTextUtf8 : kTextAnsi;
}

bool IsValidUtf8(const unsigned char* bytes, int count)
{
    bool sawHigh = false;
    int open = 0;   // continuation bytes still due
    for (int i = 0; i < count; ++i)
    {
        const unsigned char c = bytes[i];
        if (c >= 0x80)
            sawHigh = true;
        if (open > 0)
        {
            if ((c & 0xC0) != 0x80)
                return false;
            --open;
            continue;
        }
        if (c < 0x80)
            continue;
        if (c < 0xC0)
            return false;
        if (c < 0xE0)
            open = 1;
        else if (c < 0xF0)
            open = 2;
        else if (c < 0xF8)
            open = 3;
        else if (c == 0xFC || c == 0xFD)
            open = 5;
        else
            open = 4;
    }
    return open == 0 && sawHigh;
}
