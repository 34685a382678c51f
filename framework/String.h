// CString, the program's text: UTF-16 code units with value semantics. It
// converts to const wchar_t* for Win32 calls; 8-bit text given to it is read
// in the thread's ANSI code page (see TextConvert.h for UTF-8).
#pragma once

#include "framework/StringA.h"
#include "framework/StringCore.h"

#include <stdarg.h>

class CString : public CStringCore<CString, wchar_t> {
public:
    CString() = default;
    CString(const wchar_t* text) : CStringCore(text, fw_detail::TextLength(text)) {}
    CString(const wchar_t* text, int count) : CStringCore(text, count) {}
    explicit CString(wchar_t ch, int repeat = 1);
    CString(const char* text);
    CString(const char* text, int count);
    CString(const CStringA& text);

    CString& operator=(const wchar_t* text);
    CString& operator=(const char* text);
    CString& operator=(const CStringA& text);
    CString& operator=(wchar_t ch);

    // Case-insensitive ordinal comparison, both sides lower-cased first, so
    // the order matches _wcsicmp: negative, 0 or positive.
    int CompareNoCase(const wchar_t* text) const;

    // Simple Unicode case mapping, independent of the user's locale.
    CString& MakeUpper();
    CString& MakeLower();

    // printf-style with the system C library's rules (%s wide, %S 8-bit,
    // %I64d); CString and CStringA arguments may be passed as they are. When
    // the library rejects the format, Format leaves the string empty and
    // AppendFormat leaves it unchanged.
    template <class... Args>
    void Format(const wchar_t* format, const Args&... args) {
        FormatFlat(format, fw_detail::FormatArg(args)...);
    }
    template <class... Args>
    void AppendFormat(const wchar_t* format, const Args&... args) {
        AppendFormatFlat(format, fw_detail::FormatArg(args)...);
    }
    void FormatV(const wchar_t* format, va_list args);
    void AppendFormatV(const wchar_t* format, va_list args);

private:
    void FormatFlat(const wchar_t* format, ...);
    void AppendFormatFlat(const wchar_t* format, ...);
};

inline const wchar_t* fw_detail::FormatArg(const CString& text) { return text.GetString(); }
