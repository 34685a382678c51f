// CStringA, 8-bit text for file, tool and network boundaries: a byte string
// that keeps its length, so it may hold zero bytes. Its operations work on
// bytes and know nothing of double-byte code pages; text processing belongs
// in CString. Wide text given to it is converted to the thread's ANSI code
// page (see TextConvert.h for UTF-8).
#pragma once

#include "framework/StringCore.h"

#include <stdarg.h>

class CString;

class CStringA : public CStringCore<CStringA, char> {
public:
    CStringA() = default;
    CStringA(const char* text) : CStringCore(text, fw_detail::TextLength(text)) {}
    CStringA(const char* text, int count) : CStringCore(text, count) {}
    explicit CStringA(char ch, int repeat = 1);
    CStringA(const wchar_t* text);
    CStringA(const CString& text);

    CStringA& operator=(const char* text);
    CStringA& operator=(const wchar_t* text);
    CStringA& operator=(const CString& text);
    CStringA& operator=(char ch);

    // printf-style with the system C library's rules; CString and CStringA
    // arguments may be passed as they are. On a rejected format Format
    // leaves the string empty and AppendFormat leaves it unchanged.
    template <class... Args>
    void Format(const char* format, const Args&... args) {
        FormatFlat(format, fw_detail::FormatArg(args)...);
    }
    template <class... Args>
    void AppendFormat(const char* format, const Args&... args) {
        AppendFormatFlat(format, fw_detail::FormatArg(args)...);
    }
    void FormatV(const char* format, va_list args);
    void AppendFormatV(const char* format, va_list args);

private:
    void FormatFlat(const char* format, ...);
    void AppendFormatFlat(const char* format, ...);
};

inline const char* fw_detail::FormatArg(const CStringA& text) { return text.GetString(); }
