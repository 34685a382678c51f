#include "framework/String.h"

#include "framework/Format.h"
#include "framework/TextConvert.h"

#include <windows.h>

namespace {

// Case mapping with the invariant locale keeps the length and does not
// depend on the user's settings.
std::wstring MapCase(const std::wstring& text, DWORD flags) {
    if (text.empty())
        return text;
    std::wstring out(text.size(), L'\0');
    const int n = static_cast<int>(text.size());
    if (LCMapStringW(LOCALE_INVARIANT, flags, text.data(), n, &out[0], n) != n)
        return text;
    return out;
}

}  // namespace

CString::CString(wchar_t ch, int repeat) {
    if (repeat > 0)
        m_str.assign(static_cast<size_t>(repeat), ch);
}

CString::CString(const char* text) : CString(FromAnsi(text)) {}

CString::CString(const char* text, int count) : CString(FromAnsi(text, count < 0 ? 0 : count)) {}

CString::CString(const CStringA& text) : CString(FromAnsi(text)) {}

CString& CString::operator=(const wchar_t* text) {
    m_str.assign(fw_detail::EmptyIfNull(text));
    return *this;
}

CString& CString::operator=(const char* text) { return *this = FromAnsi(text); }

CString& CString::operator=(const CStringA& text) { return *this = FromAnsi(text); }

CString& CString::operator=(wchar_t ch) {
    m_str.assign(1, ch);
    return *this;
}

int CString::CompareNoCase(const wchar_t* text) const {
    const std::wstring a = MapCase(m_str, LCMAP_LOWERCASE);
    const std::wstring b = MapCase(fw_detail::EmptyIfNull(text), LCMAP_LOWERCASE);
    return Sign(a.compare(b));
}

CString& CString::MakeUpper() {
    m_str = MapCase(m_str, LCMAP_UPPERCASE);
    return *this;
}

CString& CString::MakeLower() {
    m_str = MapCase(m_str, LCMAP_LOWERCASE);
    return *this;
}

void CString::FormatV(const wchar_t* format, va_list args) {
    // Formats into a separate buffer: an argument may be this string's text.
    std::wstring text;
    FwFormatV(text, format, args);
    m_str.swap(text);
}

void CString::AppendFormatV(const wchar_t* format, va_list args) {
    std::wstring text;
    if (FwFormatV(text, format, args))
        m_str += text;
}

void CString::FormatFlat(const wchar_t* format, ...) {
    va_list args;
    va_start(args, format);
    FormatV(format, args);
    va_end(args);
}

void CString::AppendFormatFlat(const wchar_t* format, ...) {
    va_list args;
    va_start(args, format);
    AppendFormatV(format, args);
    va_end(args);
}
