/*
 * Builds the web address that carries one report. The endpoint comes from an environment variable
 * or a built-in default, and each value is turned into UTF-8 and percent-encoded before it joins
 * the query. The endpoint itself is inserted unencoded, so its scheme is checked when it is read
 * from the environment.
 */
#include "wizard/ReportAddress.h"

#include <windows.h>

#include <vector>

#include "core/Literal.h"

namespace {

bool IsWebAddress(const CString& text) {
    CString lower = text;
    lower.MakeLower();
    return lower.Find(LW(L"http://")) == 0 || lower.Find(LW(L"https://")) == 0;
}

bool IsUnreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

}  // namespace

CString ConfiguredReportEndpoint() {
    wchar_t value[1024];
    DWORD n = GetEnvironmentVariableW(LW(L"QUORVAN_REPORT_URL"), value, 1024);
    // The call returns 0 when the variable is missing or empty, and the needed size when 1024
    // characters are too few, so the buffer is read only for lengths in between.
    if (n > 0 && n < 1024 && IsWebAddress(value))
        return CString(value);
    return CString(LW(L"https://count.quorvan.example/event"));
}

CString PercentEncode(const CString& text) {
    int bytes = WideCharToMultiByte(CP_UTF8, 0, text, text.GetLength(), nullptr, 0, nullptr, nullptr);
    std::vector<char> utf8(bytes > 0 ? bytes : 0);
    if (bytes > 0)
        WideCharToMultiByte(CP_UTF8, 0, text, text.GetLength(), utf8.data(), bytes, nullptr, nullptr);
    static const wchar_t kHex[] = L"0123456789ABCDEF";
    CString out;
    for (char ch : utf8) {
        // Where char is signed, bytes from 0x80 up would be negative without this cast, and c >> 4
        // would index before kHex. For example, é is the bytes C3 A9 and comes out as %C3%A9.
        unsigned char c = static_cast<unsigned char>(ch);
        if (IsUnreserved(c)) {
            out += static_cast<wchar_t>(c);
        } else {
            out += L'%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

CString BuildReportAddress(const CString& endpoint, const CString& id, const CString& tag,
                           const CString& version, const CString& eventText) {
    // Reports without a tag carry a mark of their own, so the service can
    // tell them from a tag that happens to be empty on its side.
    CString tagSegment = tag.IsEmpty() ? CString(LW(L"&tag=-")) : CString(LW(L"&tag=")) + PercentEncode(tag);
    CString address;
    address.Format(LW(L"%s?id=%s%s&ver=%s&ev=%s"), endpoint.GetString(), PercentEncode(id).GetString(),
                   tagSegment.GetString(), PercentEncode(version).GetString(),
                   PercentEncode(eventText).GetString());
    return address;
}
