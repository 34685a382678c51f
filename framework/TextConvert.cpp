#include "framework/TextConvert.h"

#include <windows.h>

namespace {

// The program's 8-bit text follows the thread's code page, as the system's
// own A functions do.
const UINT kAnsi = CP_THREAD_ACP;

CString Widen(UINT codePage, const char* bytes, int length) {
    if (!bytes || length == 0)
        return CString();
    if (length < 0)
        length = fw_detail::TextLength(bytes);
    const int units = MultiByteToWideChar(codePage, 0, bytes, length, nullptr, 0);
    if (units <= 0)
        return CString();
    CString out;
    wchar_t* buf = out.GetBufferSetLength(units);
    const int written = MultiByteToWideChar(codePage, 0, bytes, length, buf, units);
    out.ReleaseBuffer(written > 0 ? written : 0);
    return out;
}

CStringA Narrow(UINT codePage, const CString& text) {
    const int length = text.GetLength();
    if (length == 0)
        return CStringA();
    const int bytes = WideCharToMultiByte(codePage, 0, text.GetString(), length, nullptr, 0,
                                          nullptr, nullptr);
    if (bytes <= 0)
        return CStringA();
    CStringA out;
    char* buf = out.GetBufferSetLength(bytes);
    const int written = WideCharToMultiByte(codePage, 0, text.GetString(), length, buf, bytes,
                                            nullptr, nullptr);
    out.ReleaseBuffer(written > 0 ? written : 0);
    return out;
}

}  // namespace

CStringA ToUtf8(const CString& text) { return Narrow(CP_UTF8, text); }

CString FromUtf8(const char* bytes, int length) { return Widen(CP_UTF8, bytes, length); }

CString FromUtf8(const CStringA& bytes) {
    return Widen(CP_UTF8, bytes.GetString(), bytes.GetLength());
}

CStringA ToAnsi(const CString& text) { return Narrow(kAnsi, text); }

CString FromAnsi(const char* bytes, int length) { return Widen(kAnsi, bytes, length); }

CString FromAnsi(const CStringA& bytes) {
    return Widen(kAnsi, bytes.GetString(), bytes.GetLength());
}
