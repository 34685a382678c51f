// One file through the download page's sequence with the real engine: the
// download into the data folder, the move to the download folder, the size
// check and the MD5 check against the expected digest. Prints the seconds
// from the start of the run to the moment every file is present.
//
//     download_page_bench ENGINE_DLL URL DATA_FOLDER DOWNLOAD_FOLDER MD5
#include <windows.h>

#include <stdio.h>

#include <atomic>

#include "catalog/DownWrapper.h"
#include "catalog/DownloadSequence.h"
#include "catalog/StoragePaths.h"
#include "core/QuorvanApp.h"

namespace {

class BenchHost : public CDownloadSequenceHost {
public:
    CDownloadSequence* pSequence = nullptr;
    std::atomic<int> done{0};
    std::atomic<LONG> reason{0};
    void PostTaskEnded(WPARAM wParam, LPARAM lParam) override { pSequence->OnTaskEnded(wParam, lParam); }
    void OnAllPresent() override { done = 1; }
    void OnRunStopped(LPARAM r) override {
        reason = static_cast<LONG>(r);
        done = 2;
    }
};

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 6) {
        fprintf(stderr, "usage: download_page_bench ENGINE_DLL URL DATA_FOLDER DOWNLOAD_FOLDER MD5\n");
        return 2;
    }
    theApp.m_strDataDir = argv[3];
    g_strDownloadFolder = argv[4];
    SetEvent(theApp.m_hResourcesReady);
    theApp.m_pDownWrapper = new DownWrapper(argv[1]);
    if (!theApp.m_pDownWrapper->m_pfnInit || !theApp.m_pDownWrapper->m_pfnInit()) {
        fprintf(stderr, "cannot load or initialise the engine\n");
        return 1;
    }
    CFileLinkInfo link(0, argv[2]);
    theApp.m_fileLinks.Add(link);
    COnlinefileinfo image;
    image.m_strId = L"bench";
    image.m_strFileName = L"bench.iso";
    image.m_nVerify = 2;
    image.m_strMd5List = argv[5];
    image.m_strMd5List.MakeUpper();
    image.m_nMinSizeMb = 5;
    image.m_nState = 1;
    image.m_mirrorsA.m_anLinks[0] = 0;
    image.m_mirrorsA.m_nCount = 1;

    BenchHost host;
    CDownloadSequence sequence(host);  // the page's own poll interval
    host.pSequence = &sequence;
    sequence.AddTask(&image);
    LARGE_INTEGER freq, t0, t1;
    QueryPerformanceFrequency(&freq);
    QueryPerformanceCounter(&t0);
    sequence.PostFirstEvent(sequence.BeginRun());
    while (!host.done)
        Sleep(5);
    QueryPerformanceCounter(&t1);
    sequence.Shutdown();
    theApp.m_pDownWrapper->m_pfnUninit();
    if (host.done != 1) {
        fprintf(stderr, "the run stopped, reason %ld\n", static_cast<long>(host.reason));
        return 1;
    }
    printf("seconds=%.6f\nstate=%d\n", static_cast<double>(t1.QuadPart - t0.QuadPart) / freq.QuadPart,
           image.m_nState);
    return 0;
}
