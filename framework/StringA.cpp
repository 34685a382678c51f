#include "framework/StringA.h"

#include "framework/Format.h"
#include "framework/String.h"
#include "framework/TextConvert.h"

CStringA::CStringA(char ch, int repeat) {
    if (repeat > 0)
        m_str.assign(static_cast<size_t>(repeat), ch);
}

CStringA::CStringA(const wchar_t* text) : CStringA(ToAnsi(CString(text))) {}

CStringA::CStringA(const CString& text) : CStringA(ToAnsi(text)) {}

CStringA& CStringA::operator=(const char* text) {
    m_str.assign(fw_detail::EmptyIfNull(text));
    return *this;
}

CStringA& CStringA::operator=(const wchar_t* text) { return *this = ToAnsi(CString(text)); }

CStringA& CStringA::operator=(const CString& text) { return *this = ToAnsi(text); }

CStringA& CStringA::operator=(char ch) {
    m_str.assign(1, ch);
    return *this;
}

void CStringA::FormatV(const char* format, va_list args) {
    // Formats into a separate buffer: an argument may be this string's text.
    std::string text;
    FwFormatV(text, format, args);
    m_str.swap(text);
}

void CStringA::AppendFormatV(const char* format, va_list args) {
    std::string text;
    if (FwFormatV(text, format, args))
        m_str += text;
}

void CStringA::FormatFlat(const char* format, ...) {
    va_list args;
    va_start(args, format);
    FormatV(format, args);
    va_end(args);
}

void CStringA::AppendFormatFlat(const char* format, ...) {
    va_list args;
    va_start(args, format);
    AppendFormatV(format, args);
    va_end(args);
}
