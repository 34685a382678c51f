// Copies one folder tree with the reboot page's user-folder backup and
// prints the files copied and the time taken, for scripts/bench-backup.sh to
// set beside cp -r.
#include <windows.h>

#include <stdio.h>

#include "wizard/RebootDlg.h"

int wmain(int argc, wchar_t** argv)
{
    if (argc != 3)
    {
        fwprintf(stderr, L"usage: backup_bench SOURCE TARGET\n");
        return 2;
    }
    CRebootDlg page;
    LARGE_INTEGER frequency, start, end;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&start);
    const int copied = page.BackupUserFolder(argv[1], argv[2], L"bench");
    QueryPerformanceCounter(&end);
    const double seconds = static_cast<double>(end.QuadPart - start.QuadPart) / frequency.QuadPart;
    wprintf(L"%d %.3f\n", copied, seconds);
    return 0;
}
