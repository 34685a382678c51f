#include "disk/SystemErrorText.h"

CString SystemErrorText(DWORD code) {
    wchar_t* message = nullptr;
    DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                      FORMAT_MESSAGE_IGNORE_INSERTS,
                                  nullptr, code, 0, reinterpret_cast<wchar_t*>(&message), 0, nullptr);
    CString text(message ? message : L"", static_cast<int>(length));
    if (message)
        LocalFree(message);
    return text.TrimRight();
}
