// sevenzip_bench PLUGIN ARCHIVE OUTPUT_FOLDER: extracts ARCHIVE, held in
// memory as the program holds its tool archive, through the plug-in client;
// prints the seconds from loading the plug-in to the end of the extraction
// and the client's result.
#include <windows.h>

#include <stdio.h>

#include <vector>

#include "core/ArchivePluginClient.h"

int wmain(int argc, wchar_t** argv)
{
    if (argc != 4) {
        fwprintf(stderr, L"usage: sevenzip_bench PLUGIN ARCHIVE OUTPUT_FOLDER\n");
        return 2;
    }
    HANDLE file = CreateFileW(argv[2], GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    LARGE_INTEGER size;
    if (file == INVALID_HANDLE_VALUE || !GetFileSizeEx(file, &size)) {
        fwprintf(stderr, L"cannot open %ls\n", argv[2]);
        return 2;
    }
    std::vector<BYTE> bytes(size_t(size.QuadPart));
    DWORD got = 0;
    for (size_t done = 0; done < bytes.size(); done += got) {
        if (!ReadFile(file, bytes.data() + done, DWORD(bytes.size() - done), &got, nullptr) || got == 0) {
            fwprintf(stderr, L"cannot read %ls\n", argv[2]);
            return 2;
        }
    }
    CloseHandle(file);

    LARGE_INTEGER frequency, start, end;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&start);
    ArchivePluginClient client;
    int result = client.LoadPlugin(argv[1]);
    if (result == 0 && client.OpenArchive(bytes.data(), bytes.size()) != S_OK)
        result = -1;
    if (result == 0)
        result = client.ExtractAllTo(argv[3]);
    client.ReleasePlugin();
    QueryPerformanceCounter(&end);
    printf("%.3f %d\n", double(end.QuadPart - start.QuadPart) / double(frequency.QuadPart), result);
    return result == 0 ? 0 : 1;
}
