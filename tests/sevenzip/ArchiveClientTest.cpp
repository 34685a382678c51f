// The program's side of 7z extraction: the plug-in client, its streams and
// callbacks, and CResourceP7z::ExtractAll, against the real plug-in.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include "TestSupport.h"
#include "core/ArchiveExtractCallBack.h"
#include "core/ArchivePluginClient.h"
#include "core/InFileStream.h"
#include "core/ResourceP7z.h"

using namespace sztest;

namespace
{

// Debug output of this process, caught on its way to the (absent) debugger.
class DebugOutputCapture
{
public:
    DebugOutputCapture()
    {
        s_current = this;
        m_handler = AddVectoredExceptionHandler(1, &DebugOutputCapture::Handler);
    }
    ~DebugOutputCapture()
    {
        RemoveVectoredExceptionHandler(m_handler);
        s_current = nullptr;
    }
    // The messages, once each (the system may raise a wide and a narrow copy).
    std::vector<std::string> Lines() const { return m_wide.empty() ? m_narrow : m_wide; }

private:
    static LONG CALLBACK Handler(EXCEPTION_POINTERS* info)
    {
        const EXCEPTION_RECORD* r = info->ExceptionRecord;
        if (!s_current || r->NumberParameters < 2 || !r->ExceptionInformation[1])
            return EXCEPTION_CONTINUE_SEARCH;
        if (r->ExceptionCode == DBG_PRINTEXCEPTION_C)
            s_current->m_narrow.push_back(reinterpret_cast<const char*>(r->ExceptionInformation[1]));
        else if (r->ExceptionCode == 0x4001000A)   // the wide form
            s_current->m_wide.push_back(WideToUtf8(reinterpret_cast<const wchar_t*>(r->ExceptionInformation[1])));
        return EXCEPTION_CONTINUE_SEARCH;
    }

    static DebugOutputCapture* s_current;
    PVOID m_handler;
    std::vector<std::string> m_narrow, m_wide;
};
DebugOutputCapture* DebugOutputCapture::s_current = nullptr;

class ClientTest : public ::testing::Test
{
protected:
    CString Out() const { return CString(m_out.Path().c_str()); }
    static CString Plugin() { return CString(PluginPath().c_str()); }

    // The archive's bytes, owned by the blob as the resource loader leaves them.
    static void Load(CResourceP7z& blob, const std::wstring& name)
    {
        const std::string bytes = ReadWholeFile(FixturePath(name));
        ASSERT_FALSE(bytes.empty()) << WideToUtf8(name);
        BYTE* buffer = static_cast<BYTE*>(malloc(bytes.size()));
        memcpy(buffer, bytes.data(), bytes.size());
        blob.Attach(buffer, int(bytes.size()), FALSE);
    }

    // One attempt by hand: 0 or the load, open or extraction failure.
    int ExtractOnce(const std::wstring& name, int* load = nullptr, HRESULT* open = nullptr)
    {
        const std::string bytes = ReadWholeFile(FixturePath(name));
        ArchivePluginClient client;
        const int loaded = client.LoadPlugin(Plugin());
        if (load)
            *load = loaded;
        if (loaded != 0)
            return -1;
        const HRESULT hr = client.OpenArchive(bytes.data(), bytes.size());
        if (open)
            *open = hr;
        if (hr != S_OK)
            return -2;
        return client.ExtractAllTo(Out());
    }

    ScratchDir m_out;
};

void ExpectSameTree(const std::wstring& source, const std::wstring& extracted)
{
    const std::vector<std::wstring> want = ListTree(source);
    ASSERT_EQ(want, ListTree(extracted));
    for (const std::wstring& entry : want) {
        SCOPED_TRACE(WideToUtf8(entry));
        WIN32_FILE_ATTRIBUTE_DATA a, b;
        ASSERT_TRUE(GetFileAttributesExW((source + entry).c_str(), GetFileExInfoStandard, &a));
        ASSERT_TRUE(GetFileAttributesExW((extracted + entry).c_str(), GetFileExInfoStandard, &b));
        const DWORD kept = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY;
        EXPECT_EQ(a.dwFileAttributes & kept, b.dwFileAttributes & kept);
        if (entry.back() == L'\\')
            continue;
        EXPECT_EQ(0, CompareFileTime(&a.ftLastWriteTime, &b.ftLastWriteTime));
        EXPECT_TRUE(ReadWholeFile(source + entry) == ReadWholeFile(extracted + entry));
    }
}

}  // namespace

TEST_F(ClientTest, ExtractAllRebuildsTheArchivedTree)
{
    const struct
    {
        const wchar_t* archive;
        const wchar_t* tree;
    } cases[] = {
        {L"tree.7z", L"tree"},              // nested, empty and read-only items, Chinese names
        {L"tree-plainheader.7z", L"tree"},
        {L"solid.7z", L"solid"},            // 300 files in one solid block
        {L"large.7z", L"large"},            // a folder decoded on a worker thread
        {L"bcj-lzma2.7z", L"methods"},
        {L"copy.7z", L"methods"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(WideToUtf8(c.archive));
        ScratchDir out;
        CResourceP7z blob(Plugin());
        Load(blob, c.archive);
        EXPECT_EQ(1, blob.ExtractAll(CString(out.Path().c_str())));
        ExpectSameTree(FixturePath(L"src\\") + c.tree + L"\\", out.Path());
    }
}

TEST_F(ClientTest, OutputFolderWithoutTrailingBackslashWorks)
{
    CResourceP7z blob(Plugin());
    Load(blob, L"tree.7z");
    CString folder = Out();
    folder = folder.Left(folder.GetLength() - 1);
    EXPECT_EQ(1, blob.ExtractAll(folder));
    EXPECT_EQ("deep file\n", ReadWholeFile(m_out.Path() + L"a\\b\\c.txt"));
}

TEST_F(ClientTest, NamelessItemIsWrittenAsContent)
{
    CResourceP7z blob(Plugin());
    Load(blob, L"content.7z");
    EXPECT_EQ(1, blob.ExtractAll(Out()));
    EXPECT_EQ("from standard input\n", ReadWholeFile(m_out.Path() + L"[Content]"));
}

TEST_F(ClientTest, ExistingReadOnlyTargetIsReplaced)
{
    const std::wstring target = m_out.Path() + L"top.txt";
    ASSERT_TRUE(WriteWholeFile(target, "stale contents"));
    ASSERT_TRUE(SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
    CResourceP7z blob(Plugin());
    Load(blob, L"tree.7z");
    EXPECT_EQ(1, blob.ExtractAll(Out()));
    EXPECT_EQ("top\n", ReadWholeFile(target));
    EXPECT_EQ(0u, GetFileAttributesW(target.c_str()) & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
}

TEST_F(ClientTest, DamagedArchiveFailsEveryAttemptAndIsLogged)
{
    EXPECT_EQ(ArchivePluginClient::ExtractItemsFailed, ExtractOnce(L"damaged-copy.7z"));

    DebugOutputCapture capture;
    CResourceP7z blob(Plugin());
    Load(blob, L"damaged-copy.7z");
    EXPECT_EQ(0, blob.ExtractAll(Out()));
    int reports = 0;
    for (const std::string& line : capture.Lines()) {
        if (line.find("failed after 5 attempts") == std::string::npos)
            continue;
        reports++;
        EXPECT_NE(std::string::npos, line.find("extract 5")) << line;
        EXPECT_NE(std::string::npos, line.find("(result 3)")) << line;     // the CRC check failed
    }
    EXPECT_EQ(1, reports);

    // The sound items are still there; one carries the damage.
    int intact = 0;
    for (const wchar_t* name : {L"text.txt", L"random.bin", L"prog.exe"})
        intact += ReadWholeFile(m_out.Path() + name) == ReadWholeFile(FixturePath(L"src\\methods\\") + name);
    EXPECT_EQ(2, intact);
}

TEST_F(ClientTest, AnItemFailureOfAnyKindFailsTheAttempt)
{
    for (const wchar_t* name : {L"damaged-lzma2.7z", L"damaged-solid.7z", L"ppmd.7z"}) {
        SCOPED_TRACE(WideToUtf8(name));
        EXPECT_EQ(ArchivePluginClient::ExtractItemsFailed, ExtractOnce(name));
    }
}

TEST_F(ClientTest, ExtractionErrorsNameTheirCause)
{
    // 3: a password is asked for and none is defined.
    EXPECT_EQ(ArchiveExtractCallBack::ErrorPassword, ExtractOnce(L"encrypted.7z"));
    HRESULT open = S_OK;
    EXPECT_EQ(-2, ExtractOnce(L"encrypted-header.7z", nullptr, &open));
    EXPECT_NE(S_OK, open);

    // 1: an existing target cannot be removed while another handle holds it.
    const std::wstring held = m_out.Path() + L"top.txt";
    ASSERT_TRUE(WriteWholeFile(held, "held"));
    HANDLE h = CreateFileW(held.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, h);
    EXPECT_EQ(ArchiveExtractCallBack::ErrorRemoveExisting, ExtractOnce(L"tree.7z"));
    CloseHandle(h);
    DeleteTree(m_out.Path());
    ASSERT_TRUE(CreateDirectoryW(m_out.Path().c_str(), nullptr));

    // 2: a file stands where a folder of the archive should be made.
    ASSERT_TRUE(WriteWholeFile(m_out.Path() + L"a", "not a folder"));
    EXPECT_EQ(ArchiveExtractCallBack::ErrorCreateFile, ExtractOnce(L"tree.7z"));
}

TEST_F(ClientTest, ItemPathsMayNotLeaveTheOutputFolder)
{
    for (const wchar_t* name : {L"escape-dotdot.7z", L"escape-absolute.7z"}) {
        SCOPED_TRACE(WideToUtf8(name));
        const std::wstring inner = m_out.Path() + L"inner\\";
        ASSERT_TRUE(CreateDirectoryW(inner.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS);
        CResourceP7z blob(Plugin());
        Load(blob, name);
        EXPECT_EQ(0, blob.ExtractAll(CString(inner.c_str())));
        EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW((m_out.Path() + L"escape.txt").c_str()));
        EXPECT_EQ(std::vector<std::wstring>{L"inner\\"}, ListTree(m_out.Path()));
    }
}

TEST_F(ClientTest, LoadPluginReportsWhatIsMissing)
{
    const std::wstring fake = WinPath(SEVENZIP_FAKE_PLUGIN_PATH);
    const struct
    {
        std::wstring path;
        int expected;
    } cases[] = {
        {PluginPath(), ArchivePluginClient::LoadOk},
        {m_out.Path() + L"missing.dll", ArchivePluginClient::LoadNoLibrary},
        {L"kernel32.dll", ArchivePluginClient::LoadNoEntry},
        {fake, ArchivePluginClient::LoadNoHandler},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(WideToUtf8(c.path));
        ArchivePluginClient client;
        EXPECT_EQ(c.expected, client.LoadPlugin(CString(c.path.c_str())));
        EXPECT_EQ(c.expected == ArchivePluginClient::LoadOk, client.m_pArchive != nullptr);
        client.ReleasePlugin();
        EXPECT_EQ(nullptr, client.m_hModule);
        // Without a handler nothing is extracted, and nothing crashes.
        EXPECT_EQ(ArchivePluginClient::ExtractHandlerFailed, client.ExtractAllTo(Out()));
    }

    CResourceP7z blob(CString(fake.c_str()));
    Load(blob, L"tree.7z");
    EXPECT_EQ(0, blob.ExtractAll(Out()));
    EXPECT_TRUE(ListTree(m_out.Path()).empty());
}

TEST_F(ClientTest, NothingHappensWithoutAnArchive)
{
    CResourceP7z blob(Plugin());
    EXPECT_EQ(0, blob.ExtractAll(Out()));
    EXPECT_TRUE(ListTree(m_out.Path()).empty());
}

TEST(InFileStream, MemoryReadsAndSeeksStayInsideTheBytes)
{
    const char data[10] = {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'};
    InFileStream* stream = new InFileStream();
    stream->SetMemory(data, sizeof(data));

    char buffer[16] = {};
    UINT32 got = 99;
    EXPECT_EQ(S_OK, stream->Read(buffer, 4, &got));
    EXPECT_EQ(4u, got);
    EXPECT_EQ(0, memcmp(buffer, "0123", 4));
    // More than is left fails as a whole and copies nothing.
    memset(buffer, 'x', sizeof(buffer));
    EXPECT_EQ(E_FAIL, stream->Read(buffer, 7, &got));
    EXPECT_EQ(0u, got);
    EXPECT_EQ('x', buffer[0]);
    EXPECT_EQ(S_OK, stream->Read(buffer, 6, &got));
    EXPECT_EQ(6u, got);

    const struct
    {
        INT64 offset;
        UINT32 origin;
        HRESULT expected;
        UINT64 position;
    } seeks[] = {
        {3, STREAM_SEEK_SET, S_OK, 3},      {2, STREAM_SEEK_CUR, S_OK, 5},
        {-1, STREAM_SEEK_END, S_OK, 9},     {0, STREAM_SEEK_END, S_OK, 10},
        {1, STREAM_SEEK_END, E_FAIL, 10},   {-11, STREAM_SEEK_END, E_FAIL, 10},
        {-11, STREAM_SEEK_CUR, E_FAIL, 10}, {11, STREAM_SEEK_SET, E_FAIL, 10},
        {0, 3, STG_E_INVALIDFUNCTION, 10},  {INT64(0x8000000000000000ull), STREAM_SEEK_END, E_FAIL, 10},
    };
    for (const auto& s : seeks) {
        UINT64 position = 12345;
        EXPECT_EQ(s.expected, stream->Seek(s.offset, s.origin, &position)) << s.offset << "/" << s.origin;
        if (s.expected == S_OK) {
            EXPECT_EQ(s.position, position);
        }
        EXPECT_EQ(s.position, stream->m_nPosition);
    }
    UINT64 size = 0;
    EXPECT_EQ(S_OK, stream->GetSize(&size));
    EXPECT_EQ(10u, size);
    stream->Release();
}
