// MinGW's C99 printf family reads %s in a wide format as an 8-bit text; the
// system library's _vsnwprintf reads it as wide. Pin the headers to the
// system library even if a build turns the MinGW family on.
#undef __USE_MINGW_ANSI_STDIO
#define __USE_MINGW_ANSI_STDIO 0

#include "framework/Format.h"

#include <stdio.h>
#include <wchar.h>

namespace {

// Most texts fit a small first try; longer ones are measured and formatted
// once more into a buffer of the exact size.
const size_t kFirstTry = 512;

int Print(wchar_t* buf, size_t size, const wchar_t* format, va_list args) {
    return _vsnwprintf(buf, size, format, args);
}
int Print(char* buf, size_t size, const char* format, va_list args) {
    return _vsnprintf(buf, size, format, args);
}
int Measure(const wchar_t* format, va_list args) { return _vscwprintf(format, args); }
int Measure(const char* format, va_list args) { return _vscprintf(format, args); }

template <class Ch>
bool FormatInto(std::basic_string<Ch>& out, const Ch* format, va_list args) {
    if (!format)
        return false;
    Ch first[kFirstTry];
    va_list copy;
    va_copy(copy, args);
    // The system library returns -1 when the text does not fit, and the full
    // count without a terminator when it fits exactly.
    int n = Print(first, kFirstTry, format, copy);
    va_end(copy);
    if (n >= 0 && static_cast<size_t>(n) < kFirstTry) {
        out.assign(first, static_cast<size_t>(n));
        return true;
    }
    va_copy(copy, args);
    n = Measure(format, copy);
    va_end(copy);
    if (n < 0)
        return false;
    std::basic_string<Ch> text(static_cast<size_t>(n) + 1, Ch(0));
    va_copy(copy, args);
    const int written = Print(&text[0], text.size(), format, copy);
    va_end(copy);
    if (written != n)
        return false;
    text.resize(static_cast<size_t>(n));
    out.swap(text);
    return true;
}

}  // namespace

bool FwFormatV(std::wstring& out, const wchar_t* format, va_list args) {
    return FormatInto(out, format, args);
}

bool FwFormatV(std::string& out, const char* format, va_list args) {
    return FormatInto(out, format, args);
}
