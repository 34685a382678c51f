// Hashes one file with FileMd5 and prints the digest and the time taken, for
// scripts/bench-md5.sh to set beside md5sum's figure.
#include <windows.h>

#include <stdio.h>

#include "core/Md5Digest.h"

int wmain(int argc, wchar_t** argv)
{
    if (argc != 2)
    {
        fwprintf(stderr, L"usage: md5_bench FILE\n");
        return 2;
    }
    LARGE_INTEGER frequency, start, end;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&start);
    const CString digest = FileMd5(argv[1]);
    QueryPerformanceCounter(&end);
    if (digest.IsEmpty())
    {
        fwprintf(stderr, L"md5_bench: cannot read %ls\n", argv[1]);
        return 1;
    }
    const double seconds = static_cast<double>(end.QuadPart - start.QuadPart) / frequency.QuadPart;
    wprintf(L"%ls %.3f\n", digest.GetString(), seconds);
    return 0;
}
