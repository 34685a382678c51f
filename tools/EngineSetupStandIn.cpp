// Appends one line per run to qvengsetup-ran.txt beside the program: "ran",
// then each argument as the program received it, TAB-separated, in UTF-8.
// Nothing else happens; the exit code is 0 when the line was written.
#include <windows.h>

#include <string>

namespace {

std::string ToUtf8(const wchar_t* text) {
    int length = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (length <= 1)
        return std::string();
    std::string out(length - 1, '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, &out[0], length, nullptr, nullptr);
    return out;
}

std::wstring RecordPath() {
    wchar_t self[MAX_PATH + 1] = {};
    DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return std::wstring();
    std::wstring path(self, length);
    path.resize(path.find_last_of(L'\\') + 1);
    return path + L"qvengsetup-ran.txt";
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    std::string line = "ran";
    for (int i = 1; i < argc; ++i)
        line += "\t" + ToUtf8(argv[i]);
    line += "\r\n";

    std::wstring path = RecordPath();
    if (path.empty())
        return 1;
    // Append access: lines of runs that overlap never overwrite each other.
    HANDLE file = CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return 1;
    DWORD written = 0;
    BOOL ok = WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    CloseHandle(file);
    return ok && written == line.size() ? 0 : 1;
}
