// The USB page's own rules in the shared download sequence, on a page loaded
// in the real main window: on an old system only files that a digest checks
// fetch their secure mirrors plainly; only a PE file failing for good ends
// the job; every link comes from the primary mirror list. Against the
// loopback server with the real engine: a 404 and a wrong file each give way
// to the next mirror.
#include <windows.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "MainWindowTestSupport.h"
#include "catalog/StoragePaths.h"
#include "core/Md5Digest.h"
#include "tests/catalog/CatalogTestSupport.h"
#include "tests/catalog/ScriptedEngine.h"
#include "tests/disk/DiskTestMachine.h"
#include "tests/dlengine/DlServerProcess.h"
#include "tests/support/TestFiles.h"
#include "usbmaker/UsbMaker.h"

namespace {

// Passed to scripted::Finishes as the size of a finished file and used again for its digest, so
// the two have to agree.
const LONGLONG kFileBytes = 64;

// What the scripted engine leaves for a finished task: kFileBytes zero bytes.
CString FinishedFileMd5() {
    const std::string bytes(static_cast<size_t>(kFileBytes), '\0');
    CMd5Digest md5;
    md5.m_nInputKind = CMd5Digest::InputBuffer;
    md5.m_pBuffer = reinterpret_cast<const BYTE*>(bytes.data());
    md5.m_nBufferLen = static_cast<int>(bytes.size());
    CString digest = md5.ComputeDigest();
    digest.MakeUpper();
    return digest;
}

// The loopback server's files: byte i is P[i % 65521].
CString ServedFileMd5(size_t size) {
    std::string bytes(size, '\0');
    // The same bytes the server sends, made here so the digest needs no download. Example: j = 12
    // gives 12 * 131 + (144 >> 7) = 1573, and & 0xFF leaves 37. The largest j, 65520, squares to
    // 4292870400, which still fits 32 unsigned bits, so a 32-bit size_t does not wrap.
    for (size_t i = 0; i < size; ++i) {
        const size_t j = i % 65521;
        bytes[i] = static_cast<char>((j * 131 + ((j * j) >> 7)) & 0xFF);
    }
    CMd5Digest md5;
    md5.m_nInputKind = CMd5Digest::InputBuffer;
    md5.m_pBuffer = reinterpret_cast<const BYTE*>(bytes.data());
    md5.m_nBufferLen = static_cast<int>(bytes.size());
    CString digest = md5.ComputeDigest();
    digest.MakeUpper();
    return digest;
}

class UsbDownloadRulesTest : public mwtest::MainWindowTest {
protected:
    void SetUp() override {
        mwtest::MainWindowTest::SetUp();
        cattest::ResetCatalogState();
        theApp.m_bCatalogLoaded = TRUE;
        theApp.m_bLocalBootInstalled = FALSE;
        theApp.m_nUsbPeIndex = 0;
        theApp.m_strUsbModeOrder = L"mf";
        theApp.m_strUsbModeEnabled = L"11";
        theApp.m_bUsbModeOption = FALSE;
        // Saved before the machine and the tests replace them; TearDown puts them back, since
        // theApp outlives the test.
        m_savedModulePath = theApp.m_strModulePath;
        m_savedSystemDrive = theApp.m_strSystemDrive;
        m_savedIniBootSystem = theApp.m_bIniBootSystem;
        m_machine = TestMachine::FromFixture(L"with-usb-stick");
        ASSERT_TRUE(m_machine->Start());
        SystemInfoThread(&theApp);
        theApp.m_strModulePath = L"C:\\Program\\Quorvan.exe";
        OpenWindow();
        Command(CQuorvanDlg::kUsbTile);
        // The loader thread waits for this event. Once the thread has ended it can no longer
        // refill the lists emptied below, and the short pump handles the messages it left.
        SetEvent(theApp.m_hCatalogReady);
        CUsbMaker& page = Page();
        ASSERT_TRUE(uitest::WaitUntil([&] { return Finished(page.m_hLoadThread); }, 10000));
        uitest::PumpFor(200);
        // The loader's lists are not this test's: its own records and the scripted engine.
        scripted::Reset();
        theApp.m_fileLinks.RemoveAll();
        theApp.m_localPeEntries.RemoveAll();
        theApp.m_osEntries.RemoveAll();
        theApp.m_fixedEntry1 = COnlinefileinfo();
        theApp.m_fixedEntry4 = COnlinefileinfo();
        theApp.m_strDataDir = m_folder.Path().c_str();
        g_strDownloadFolder = m_folder.Path().c_str();
        page.m_download.m_pEngine = &m_engine;
        page.m_download.m_nPollMs = 20;
        // Sub-tab 0, no batch, no sized partition: the job that fetches the second image too,
        // which the first test counts on.
        page.m_nSubTab = 0;
        page.m_bBatchPage = FALSE;
        page.m_bSizedPartition = FALSE;
        page.m_nJobKind = 0;
    }
    // Downloads are shut down while the page and the scripted engine still exist, then the window
    // goes, and the shared lists are emptied after it. The m_dlg test covers a SetUp that stopped
    // before the window was opened.
    void TearDown() override {
        if (m_dlg)
            Page().m_download.Shutdown();
        CloseWindow();
        theApp.m_strModulePath = m_savedModulePath;
        theApp.m_strSystemDrive = m_savedSystemDrive;
        theApp.m_bIniBootSystem = m_savedIniBootSystem;
        theApp.m_localPeEntries.RemoveAll();
        theApp.m_osEntries.RemoveAll();
        theApp.m_fixedEntry1 = COnlinefileinfo();
        theApp.m_fixedEntry4 = COnlinefileinfo();
        theApp.m_fileLinks.RemoveAll();
        g_strDownloadFolder.Empty();
        m_machine.reset();
        mwtest::MainWindowTest::TearDown();
    }

    static bool Finished(HANDLE thread) { return thread && WaitForSingleObject(thread, 0) == WAIT_OBJECT_0; }
    CUsbMaker& Page() { return *m_dlg->m_pUsbMaker; }

    // A record as the catalogue leaves it (m_bRequired at its default), with
    // one primary-list link per address.
    static COnlinefileinfo Record(const wchar_t* id, int verify, const std::vector<std::wstring>& urls) {
        // The digest is set only for a non-zero verify value, and it is the digest of the scripted
        // engine's 64 zero bytes; a test with another source of bytes has to overwrite it.
        COnlinefileinfo file;
        file.m_strId = id;
        file.m_strTitle = id;
        file.m_strFileName = CString(id) + L".bin";
        file.m_nVerify = verify;
        if (verify != 0)
            file.m_strMd5List = FinishedFileMd5();
        file.m_nState = 1;
        file.m_nMinSizeMb = 0;
        // m_anLinks holds indexes into theApp.m_fileLinks, not addresses, so records made before
        // that list is emptied must be made anew.
        for (const std::wstring& url : urls)
            file.m_mirrorsA.m_anLinks[file.m_mirrorsA.m_nCount++] = AddLink(url);
        return file;
    }
    static int AddLink(const std::wstring& url) {
        CFileLinkInfo link(0, url.c_str());
        return static_cast<int>(theApp.m_fileLinks.Add(link));
    }
    // Runs a make job with the chosen image until its downloads are over.
    bool RunMakeWithImage() {
        // Needs at least one entry in m_osEntries, as image 0 is chosen. A false return means the
        // downloads were still running after 15 seconds.
        CUsbMaker& page = Page();
        page.m_bWithImage = TRUE;
        page.m_nChosenImage = 0;
        page.BuildImageTasks();
        return uitest::WaitUntil([&] { return !page.m_bDownloading; }, 15000);
    }
    static std::vector<std::wstring> Urls() {
        // The tasks are copied under the engine's lock, in the order they were recorded, so the
        // tests can compare order as well as addresses.
        std::lock_guard<std::mutex> g(scripted::Engine().lock);
        std::vector<std::wstring> urls;
        for (const scripted::TaskRecord& t : scripted::Engine().tasks)
            urls.push_back(t.url);
        return urls;
    }
    static bool IsSet(HANDLE event) { return WaitForSingleObject(event, 0) == WAIT_OBJECT_0; }

    // Members are destroyed in reverse order: the folder, declared first, outlives the engine
    // wrapper and the machine.
    testsupport::ScratchFolder m_folder;
    scripted::Wrapper m_engine;
    std::unique_ptr<TestMachine> m_machine;
    CString m_savedModulePath;
    CString m_savedSystemDrive;
    BOOL m_savedIniBootSystem = FALSE;
};

TEST_F(UsbDownloadRulesTest, OnAnOldSystemOnlyFilesThatADigestChecksFetchTheirSecureMirrorsPlainly) {
    struct Case {
        const char* name;
        BOOL iniBootSystem;
        // The addresses the engine must be asked for, in task order: PE file, chosen image, second
        // image.
        std::vector<std::wstring> urls;
    } cases[] = {
        {"a newer system: every address as the catalogue gives it", FALSE,
         {L"https://127.0.0.1/pe0", L"HTTPS://127.0.0.1/os0", L"http://127.0.0.1/second"}},
        {"an old system: the checked PE file goes plain, the unchecked image stays secure", TRUE,
         {L"http://127.0.0.1/pe0", L"HTTPS://127.0.0.1/os0", L"http://127.0.0.1/second"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        theApp.m_bIniBootSystem = c.iniBootSystem;
        // A folder of its own: the last case's files are present (and held open).
        const std::wstring folder = m_folder / (c.iniBootSystem ? L"old" : L"new");
        CreateDirectoryW(folder.c_str(), nullptr);
        theApp.m_strDataDir = folder.c_str();
        g_strDownloadFolder = folder.c_str();
        scripted::Reset();
        theApp.m_fileLinks.RemoveAll();
        theApp.m_localPeEntries.RemoveAll();
        theApp.m_osEntries.RemoveAll();
        // Downloads finish with 64 zero bytes, which is what the digest in pe0 was made from.
        scripted::Engine().fallback = scripted::Finishes(kFileBytes);
        // Verify 2 gives pe0 a digest, so with m_bIniBootSystem set its https link is fetched as
        // http. os0 below has verify 0 and no digest, and keeps its upper-case HTTPS in both
        // cases.
        COnlinefileinfo pe = Record(L"pe0", 2, {L"https://127.0.0.1/pe0"});
        pe.m_bPeRequired = TRUE;
        theApp.m_localPeEntries.Add(pe);
        COnlinefileinfo os = Record(L"os0", 0, {L"HTTPS://127.0.0.1/os0"});
        theApp.m_osEntries.Add(os);
        theApp.m_fixedEntry4 = Record(L"second", 0, {L"http://127.0.0.1/second"});
        ASSERT_TRUE(RunMakeWithImage());
        EXPECT_EQ(Urls(), c.urls);
        EXPECT_EQ(theApp.m_localPeEntries[0].m_nState, 3) << "fetched and verified";
        EXPECT_TRUE(IsSet(Page().m_hOsImageReady));
        EXPECT_TRUE(IsSet(Page().m_hSecondImageReady));
        // Shut down before the next case empties the lists, because queued tasks point at their
        // records.
        Page().m_download.Shutdown();
    }
}

TEST_F(UsbDownloadRulesTest, OnlyAPeFileFailingForGoodEndsTheJobAndLinksComeFromThePrimaryList) {
    struct Case {
        const char* name;
        BOOL peRequired;
        bool jobEnds;
    } cases[] = {
        {"a catalogue image, required on the install page: given up", FALSE, false},
        {"a PE file: the job ends", TRUE, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        scripted::Reset();
        theApp.m_fileLinks.RemoveAll();
        theApp.m_osEntries.RemoveAll();
        // With this failure one request is enough to decide the outcome: os0 is either given up or
        // ends the job, according to m_bPeRequired.
        scripted::Engine().fallback = scripted::Fails(1);
        COnlinefileinfo os = Record(L"os0", 0, {L"http://127.0.0.1/os0/a"});
        ASSERT_TRUE(os.m_bRequired);
        os.m_bPeRequired = c.peRequired;
        // The install page would draw from this list; this page never does.
        os.m_mirrorsB.m_anLinks[os.m_mirrorsB.m_nCount++] = AddLink(L"http://127.0.0.1/os0/b");
        os.m_bUseMirrorsB = TRUE;
        theApp.m_osEntries.Add(os);
        mwtest::BoxAnswerer answer(GetCurrentThreadId());
        // State 3 is the busy page; starting from it makes the return to state 1 a sign that the
        // job ended.
        Page().SetPageState(3, FALSE);
        ASSERT_TRUE(RunMakeWithImage());
        // A job that goes on must show no box, so time is given for a late one to appear before
        // the count is read.
        uitest::PumpFor(300);
        EXPECT_EQ(Urls(), std::vector<std::wstring>{L"http://127.0.0.1/os0/a"});
        if (c.jobEnds) {
            EXPECT_TRUE(uitest::WaitUntil([&] { return answer.Count() == 1 && Page().m_nPageState == 1; }));
        } else {
            EXPECT_EQ(answer.Count(), 0);
            // The event is set although the image failed: it says that the waiting is over, and
            // the make thread starts without the image.
            EXPECT_TRUE(IsSet(Page().m_hOsImageReady));
            ASSERT_FALSE(Page().StartedJobs().empty());
            EXPECT_EQ(Page().StartedJobs()[0].thread, CUsbMaker::kMakeThread);
        }
        Page().m_download.Shutdown();
    }
}

TEST_F(UsbDownloadRulesTest, OnTheLoopbackServerA404AndAFileFailingItsDigestGiveWayToTheNextMirror) {
    dltest::DlServerProcess server;
    ASSERT_EQ(server.Start(), "");
    DownWrapper engine(testsupport::WinePath(DLENGINE_DLL_PATH).c_str());
    ASSERT_TRUE(engine.m_pfnInit);
    ASSERT_NE(engine.m_pfnInit(), 0);
    CUsbMaker& page = Page();
    page.m_download.m_pEngine = &engine;
    const size_t size = 3000000;
    const std::vector<std::wstring> paths = {L"/status/404", L"/data/2500000/pe0.bin", L"/data/3000000/pe0.bin"};
    std::vector<std::wstring> urls;
    for (const std::wstring& path : paths)
        urls.push_back(server.Url(path));
    // Mirrors are tried in this order. The second serves 2500000 bytes of the same pattern, so it
    // arrives whole but its digest differs from that of 3000000 bytes.
    COnlinefileinfo pe = Record(L"pe0", 2, urls);
    pe.m_strMd5List = ServedFileMd5(size);
    pe.m_bPeRequired = TRUE;
    theApp.m_localPeEntries.Add(pe);
    page.m_download.m_nPollMs = 100;
    page.m_bWithImage = FALSE;
    mwtest::BoxAnswerer answer(GetCurrentThreadId());
    page.BuildImageTasks();
    const bool over = uitest::WaitUntil([&] { return !page.m_bDownloading; }, 60000);
    // engine is a local, so the downloads are stopped and the page is given m_engine back before
    // the assertion, which may leave the test; TearDown uses the page again.
    page.m_download.Shutdown();
    page.m_download.m_pEngine = &m_engine;
    ASSERT_TRUE(over);
    const COnlinefileinfo& fetched = theApp.m_localPeEntries[0];
    EXPECT_EQ(fetched.m_nState, 3);
    EXPECT_EQ(FileMd5(fetched.GetLocalPath()), ServedFileMd5(size));
    std::vector<std::string> requested;
    // Keeps the text before the first space of a log line, the path= field.
    for (const std::string& line : server.RequestLog())
        requested.push_back(line.substr(0, line.find(' ')));
    // One request for each path: a failed mirror is neither skipped nor asked again.
    EXPECT_EQ(std::count(requested.begin(), requested.end(), "path=/status/404"), 1);
    EXPECT_EQ(std::count(requested.begin(), requested.end(), "path=/data/2500000/pe0.bin"), 1);
    EXPECT_EQ(std::count(requested.begin(), requested.end(), "path=/data/3000000/pe0.bin"), 1);
    EXPECT_EQ(answer.Count(), 0);
    ASSERT_FALSE(page.StartedJobs().empty());
    EXPECT_EQ(page.StartedJobs()[0].thread, CUsbMaker::kMakeThread);
    uitest::PumpFor(200);
    uitest::SavePng(m_dlg->m_hWnd, L"usb_pe_fetched_from_third_mirror");
}

}  // namespace
