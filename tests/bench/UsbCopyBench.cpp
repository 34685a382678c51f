// Copies one downloaded file onto a stick folder with the USB page's copy
// with progress and prints the time taken, for scripts/bench-usbcopy.sh to
// set beside cp's figure.
#include <windows.h>

#include <stdio.h>

#include "core/QuorvanApp.h"
#include "usbmaker/UsbMaker.h"

int wmain(int argc, wchar_t** argv)
{
    if (argc != 4)
    {
        fwprintf(stderr, L"usage: usb_copy_bench DATA_FOLDER FILE_NAME TARGET\n");
        return 2;
    }
    theApp.m_strDataDir = argv[1];
    COnlinefileinfo record;
    record.m_strFileName = argv[2];
    record.m_strTitle = argv[2];
    CUsbMaker page;
    LARGE_INTEGER frequency, start, end;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&start);
    BOOL copied = FALSE;
    page.CopyWithProgress(record, argv[3], &copied);
    QueryPerformanceCounter(&end);
    if (!copied)
    {
        fwprintf(stderr, L"usb_copy_bench: %ls not copied\n", argv[3]);
        return 1;
    }
    wprintf(L"%.3f\n", static_cast<double>(end.QuadPart - start.QuadPart) / frequency.QuadPart);
    return 0;
}
