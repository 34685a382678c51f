#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "catalog/CatalogFetch.h"
#include "core/FileHelpers.h"
#include "core/NetHelpers.h"
#include "tests/catalog/MirrorServerProcess.h"
#include "tests/support/LoopbackHttpServer.h"

using namespace cattest;

namespace
{

const ULONGLONG kEightGiB = 8192ULL * 1024 * 1024;

// One mirror server for the whole program: it serves the sample catalogue
// (plain and enciphered, written for its own port) and the hostile fixtures.
class CatalogFetch : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_root = new HostFolder();
        for (const wchar_t* name : {L"no-marker.ini", L"empty.ini", L"blank-lines.ini", L"marker-only.ini"})
            CopyFileW(FixturePath(name).c_str(), s_root->File(name), FALSE);
        s_server = new MirrorServerProcess();
        s_error = s_server->Start(s_root->Unix(), "--sample " + SampleCatalogUnix());
    }

    static void TearDownTestSuite()
    {
        delete s_server;
        s_server = nullptr;
        delete s_root;
        s_root = nullptr;
    }

    void SetUp() override
    {
        ASSERT_EQ("", s_error);
        m_log = m_work.File(L"quorvan.log");
        ResetCatalogState(m_log);
        theApp.BuildBuiltinLists(L"", kEightGiB, FALSE);
        AddLocalPeEntries();
        m_savedWorkDir = theApp.m_strWorkDir;
        theApp.m_strWorkDir = m_work.Sub(L"work");
    }

    void TearDown() override
    {
        theApp.m_strWorkDir = m_savedWorkDir;
        theApp.m_mirrorUrls.RemoveAll();
        theApp.m_log.SetOutputs(MyLog::OutputDebugger);
    }

    // Mirror addresses: a path on the server, or "down" for a port nobody listens on.
    void UseMirrors(const std::vector<std::wstring>& mirrors)
    {
        theApp.m_mirrorUrls.RemoveAll();
        for (const std::wstring& m : mirrors)
        {
            if (m == L"down")
            {
                CString url;
                url.Format(L"http://127.0.0.1:%d/catalog.ini", testsupport::LoopbackHttpServer::ClosedPort());
                theApp.m_mirrorUrls.Add(url);
            }
            else
            {
                theApp.m_mirrorUrls.Add(s_server->Url(m.c_str()));
            }
        }
    }

    static HostFolder* s_root;
    static MirrorServerProcess* s_server;
    static std::string s_error;
    HostFolder m_work;
    CString m_log;
    CString m_savedWorkDir;
};

HostFolder* CatalogFetch::s_root = nullptr;
MirrorServerProcess* CatalogFetch::s_server = nullptr;
std::string CatalogFetch::s_error;

struct FetchCase
{
    const char* label;
    std::vector<std::wstring> mirrors;
    BOOL loaded;
    const wchar_t* latestVersion;  // which document was parsed
    int entries;
};

}  // namespace

TEST_F(CatalogFetch, MirrorsAreTriedInOrderUntilOneIsAccepted)
{
    const FetchCase cases[] = {
        {"first mirror down, second answers", {L"down", L"/catalog.ini"}, TRUE, L"1.0.0.1", 24},
        {"missing file, then enciphered", {L"/gone.ini", L"/catalog-enc.ini"}, TRUE, L"1.0.0.1", 24},
        {"document without the marker is skipped", {L"/no-marker.ini", L"/catalog.ini"}, TRUE, L"1.0.0.1", 24},
        {"truncated answer is skipped", {L"/truncated/catalog.ini", L"/catalog.ini"}, TRUE, L"1.0.0.1", 24},
        {"blank lines before the marker line", {L"/blank-lines.ini", L"/catalog.ini"}, TRUE, L"2.0.0.0", 19},
        {"first accepted ends the search though empty", {L"/marker-only.ini", L"/catalog.ini"}, TRUE, L"0.0.0.0", 19},
    };
    for (const FetchCase& c : cases)
    {
        SCOPED_TRACE(c.label);
        ResetCatalogState(m_log);
        theApp.BuildBuiltinLists(L"", kEightGiB, FALSE);
        AddLocalPeEntries();
        UseMirrors(c.mirrors);
        EXPECT_EQ(c.loaded, theApp.DownloadCatalog());
        EXPECT_EQ(c.loaded, theApp.m_bCatalogLoaded);
        EXPECT_EQ(c.latestVersion, W(theApp.m_strLatestVersion));
        EXPECT_EQ(c.entries, theApp.m_osEntries.GetSize());
    }
    // Every temporary file went away again.
    CArray<_File_PATH_INFO> files;
    ListFolderFiles(theApp.m_strWorkDir, files);
    EXPECT_EQ(0, files.GetSize());
}

TEST_F(CatalogFetch, NoAcceptedMirrorKeepsThePreviousCatalogue)
{
    UseMirrors({L"/catalog.ini"});
    ASSERT_TRUE(theApp.DownloadCatalog());
    ASSERT_EQ(24, theApp.m_osEntries.GetSize());
    const int links = static_cast<int>(theApp.m_fileLinks.GetSize());

    UseMirrors({L"down", L"/gone.ini", L"/empty.ini", L"/no-marker.ini", L"/truncated/catalog.ini"});
    EXPECT_FALSE(theApp.DownloadCatalog());
    EXPECT_FALSE(theApp.m_bCatalogLoaded);
    EXPECT_EQ(24, theApp.m_osEntries.GetSize());
    EXPECT_EQ(links, theApp.m_fileLinks.GetSize());
    EXPECT_EQ(L"1.0.0.1", W(theApp.m_strLatestVersion));

    const std::string log = ReadLog(m_log);
    EXPECT_NE(std::string::npos, log.find("/no-marker.ini sent no catalogue")) << log;
    EXPECT_NE(std::string::npos, log.find("/truncated/catalog.ini failed (3)")) << log;
}

TEST_F(CatalogFetch, MirrorThatStopsSendingIsLeftForTheNextOne)
{
    // Headers and the first lines of a catalogue, then silence.
    testsupport::HttpRoutes routes;
    routes.Add("/catalog.ini",
               testsupport::HttpReply::Stall("HTTP/1.1 200 OK\r\nContent-Length: 50000\r\n\r\n"
                                             "; QuorvanCatalog\r\n[Update]\r\nLatestVersion=9.9.9.9\r\n"));
    testsupport::LoopbackHttpServer stalling{routes.Handler()};
    ASSERT_TRUE(stalling.IsRunning());
    theApp.m_mirrorUrls.RemoveAll();
    theApp.m_mirrorUrls.Add(CString(stalling.WideUrl("/catalog.ini").c_str()));
    theApp.m_mirrorUrls.Add(s_server->Url(L"/catalog.ini"));

    SetHttpTimeouts(2000, 1000);
    const DWORD start = GetTickCount();
    const BOOL loaded = theApp.DownloadCatalog();
    const DWORD elapsed = GetTickCount() - start;
    SetHttpTimeouts(kHttpConnectTimeoutMs, kHttpReceiveTimeoutMs);

    EXPECT_TRUE(loaded);
    EXPECT_LT(elapsed, 8000u);
    EXPECT_EQ(L"1.0.0.1", W(theApp.m_strLatestVersion)) << "the second mirror's document";
    EXPECT_EQ(24, theApp.m_osEntries.GetSize());
    const std::string log = ReadLog(m_log);
    EXPECT_NE(std::string::npos, log.find("/catalog.ini failed (3)")) << log;
    CArray<_File_PATH_INFO> files;
    ListFolderFiles(theApp.m_strWorkDir, files);
    EXPECT_EQ(0, files.GetSize());
}

TEST_F(CatalogFetch, NoWorkFolderFetchesNothing)
{
    theApp.m_strWorkDir = m_work.File(L"no-such-folder");
    UseMirrors({L"/catalog.ini"});
    EXPECT_FALSE(theApp.DownloadCatalog());
    EXPECT_EQ(0, theApp.m_osEntries.GetSize());
}
