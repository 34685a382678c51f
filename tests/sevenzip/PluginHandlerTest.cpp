// The plug-in DLL through its published interface, with real archives made
// by the host's 7z (see make-fixtures.sh).
#include <gtest/gtest.h>

#include <map>
#include <random>

#include "TestSupport.h"

using namespace sztest;
using namespace NArchive::NExtract;

namespace
{

const GUID kUnknownGuid = {0x12345678, 0x1234, 0x5678, {1, 2, 3, 4, 5, 6, 7, 8}};

class PluginTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_plugin.Loaded()) << "cannot load " << WideToUtf8(PluginPath()); }

    std::string Fixture(const std::wstring& name)
    {
        std::string bytes = ReadWholeFile(FixturePath(name));
        EXPECT_FALSE(bytes.empty()) << WideToUtf8(name);
        return bytes;
    }

    // Extracts every item (or the given ones) into memory.
    TestExtractCallback* Extract(IInArchive* archive, HRESULT* hr, PasswordAnswer answer = PasswordAnswer::NoInterface,
                                 bool testMode = false, const std::vector<UINT32>* indices = nullptr)
    {
        TestExtractCallback* callback = new TestExtractCallback(answer);
        if (indices)
            *hr = archive->Extract(indices->data(), UINT32(indices->size()), testMode, callback);
        else
            *hr = archive->Extract(nullptr, UINT32(-1), testMode, callback);
        EXPECT_FALSE(callback->m_sequenceError);
        return callback;
    }

    Plugin m_plugin;
};

UINT32 ItemCount(IInArchive* archive)
{
    UINT32 n = 0;
    EXPECT_EQ(S_OK, archive->GetNumberOfItems(&n));
    return n;
}

std::string SourceBytes(const std::wstring& tree, const std::wstring& path)
{
    return ReadWholeFile(FixturePath(L"src\\" + tree + L"\\" + path));
}

}  // namespace

TEST(PluginExport, CreateObjectRejectsUnknownClassesAndInterfaces)
{
    Plugin plugin;
    ASSERT_TRUE(plugin.Loaded());
    const struct
    {
        const GUID* clsid;
        const GUID* iid;
        HRESULT expected;
    } cases[] = {
        {&CLSID_CFormat7z, &IID_IInArchive, S_OK},
        {&kUnknownGuid, &IID_IInArchive, CLASS_E_CLASSNOTAVAILABLE},
        {&IID_IInArchive, &IID_IInArchive, CLASS_E_CLASSNOTAVAILABLE},
        {&CLSID_CFormat7z, &kUnknownGuid, E_NOINTERFACE},
        {&CLSID_CFormat7z, &IID_IInStream, E_NOINTERFACE},
    };
    for (const auto& c : cases) {
        void* object = reinterpret_cast<void*>(1);
        EXPECT_EQ(c.expected, plugin.Create()(c.clsid, c.iid, &object));
        if (c.expected == S_OK) {
            ASSERT_NE(nullptr, object);
            static_cast<IUnknown*>(object)->Release();
        } else {
            EXPECT_EQ(nullptr, object);
        }
    }
    EXPECT_EQ(E_POINTER, plugin.Create()(&CLSID_CFormat7z, &IID_IInArchive, nullptr));
}

TEST_F(PluginTest, EachMethodExtractsTheOriginalBytes)
{
    for (const wchar_t* name : {L"copy.7z", L"lzma.7z", L"lzma2.7z", L"bcj-lzma2.7z", L"bcj-lzma.7z"}) {
        SCOPED_TRACE(WideToUtf8(name));
        HRESULT hr;
        ComRef<IInArchive> archive(OpenBytes(m_plugin, Fixture(name), &hr));
        ASSERT_EQ(S_OK, hr);
        ASSERT_EQ(3u, ItemCount(archive.get()));
        ComRef<TestExtractCallback> cb(Extract(archive.get(), &hr));
        ASSERT_EQ(S_OK, hr);
        ASSERT_EQ(3u, cb->m_items.size());
        UINT64 total = 0;
        for (const ItemRecord& item : cb->m_items) {
            const std::wstring path = ItemPath(archive.get(), item.index);
            SCOPED_TRACE(WideToUtf8(path));
            EXPECT_EQ(NOperationResult::kOK, item.result);
            EXPECT_EQ(NAskMode::kExtract, item.preparedMode);
            const std::string expected = SourceBytes(L"methods", path);
            ASSERT_FALSE(expected.empty());
            EXPECT_TRUE(item.data == expected) << item.data.size() << " bytes instead of " << expected.size();
            total += expected.size();
        }
        EXPECT_EQ(total, cb->m_total);
        EXPECT_EQ(total, cb->m_completed);
    }
}

TEST_F(PluginTest, TestModeChecksWithoutAskingForStreams)
{
    HRESULT hr;
    ComRef<IInArchive> archive(OpenBytes(m_plugin, Fixture(L"lzma.7z"), &hr));
    ASSERT_EQ(S_OK, hr);
    ComRef<TestExtractCallback> cb(Extract(archive.get(), &hr, PasswordAnswer::NoInterface, true));
    ASSERT_EQ(S_OK, hr);
    ASSERT_EQ(3u, cb->m_items.size());
    for (const ItemRecord& item : cb->m_items) {
        EXPECT_EQ(NAskMode::kTest, item.streamAskMode);
        EXPECT_EQ(NOperationResult::kOK, item.result);
        EXPECT_TRUE(item.data.empty());
    }
}

TEST_F(PluginTest, UnsupportedMethodsAreReportedPerItem)
{
    for (const wchar_t* name : {L"ppmd.7z", L"bzip2.7z", L"deflate.7z", L"bcj2.7z"}) {
        SCOPED_TRACE(WideToUtf8(name));
        HRESULT hr;
        ComRef<IInArchive> archive(OpenBytes(m_plugin, Fixture(name), &hr));
        ASSERT_EQ(S_OK, hr);
        ComRef<TestExtractCallback> cb(Extract(archive.get(), &hr));
        ASSERT_EQ(S_OK, hr);
        ASSERT_EQ(1u, cb->m_items.size());
        EXPECT_EQ(NOperationResult::kUnsupportedMethod, cb->m_items[0].result);
        // No file is asked for when its data cannot be had.
        EXPECT_EQ(NAskMode::kTest, cb->m_items[0].streamAskMode);
    }
}

TEST_F(PluginTest, ItemPropertiesMatchTheSourceTree)
{
    const std::vector<std::wstring> tree = ListTree(FixturePath(L"src\\tree"));
    ASSERT_GE(tree.size(), 8u);
    for (const wchar_t* name : {L"tree.7z", L"tree-plainheader.7z"}) {
        SCOPED_TRACE(WideToUtf8(name));
        HRESULT hr;
        ComRef<IInArchive> archive(OpenBytes(m_plugin, Fixture(name), &hr));
        ASSERT_EQ(S_OK, hr);
        std::map<std::wstring, UINT32> items;
        for (UINT32 i = 0; i < ItemCount(archive.get()); i++)
            items[ItemPath(archive.get(), i)] = i;
        ASSERT_EQ(tree.size(), items.size());

        for (std::wstring entry : tree) {
            SCOPED_TRACE(WideToUtf8(entry));
            const bool dir = entry.back() == L'\\';
            if (dir)
                entry.pop_back();
            ASSERT_EQ(1u, items.count(entry));
            const UINT32 index = items[entry];
            EXPECT_EQ(dir, ItemIsDir(archive.get(), index));

            WIN32_FILE_ATTRIBUTE_DATA source;
            ASSERT_TRUE(GetFileAttributesExW(FixturePath(L"src\\tree\\" + entry).c_str(), GetFileExInfoStandard,
                                             &source));
            PROPVARIANT v;
            PropVariantInit(&v);
            ASSERT_EQ(S_OK, archive->GetProperty(index, kpidMTime, &v));
            ASSERT_EQ(VT_FILETIME, v.vt);
            EXPECT_EQ(0, CompareFileTime(&v.filetime, &source.ftLastWriteTime));
            PropVariantClear(&v);

            ASSERT_EQ(S_OK, archive->GetProperty(index, kpidAttrib, &v));
            ASSERT_EQ(VT_UI4, v.vt);
            EXPECT_EQ(source.dwFileAttributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY),
                      v.ulVal & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY));
            PropVariantClear(&v);

            ASSERT_EQ(S_OK, archive->GetProperty(index, kpidSize, &v));
            ASSERT_EQ(VT_UI8, v.vt);
            if (!dir) {
                EXPECT_EQ(source.nFileSizeLow, v.uhVal.QuadPart);
            }
            PropVariantClear(&v);
        }
        PROPVARIANT v;
        PropVariantInit(&v);
        EXPECT_EQ(E_INVALIDARG, archive->GetProperty(UINT32(items.size()), kpidPath, &v));
        EXPECT_EQ(VT_EMPTY, v.vt);
    }
}

TEST_F(PluginTest, NamelessItemHasNoPath)
{
    HRESULT hr;
    ComRef<IInArchive> archive(OpenBytes(m_plugin, Fixture(L"content.7z"), &hr));
    ASSERT_EQ(S_OK, hr);
    ASSERT_EQ(1u, ItemCount(archive.get()));
    EXPECT_EQ(VT_EMPTY, ItemPropType(archive.get(), 0, kpidPath));
    ComRef<TestExtractCallback> cb(Extract(archive.get(), &hr));
    ASSERT_EQ(S_OK, hr);
    ASSERT_EQ(1u, cb->m_items.size());
    EXPECT_EQ("from standard input\n", cb->m_items[0].data);
}

TEST_F(PluginTest, SolidBlockExtractsWholeAndInPart)
{
    HRESULT hr;
    ComRef<IInArchive> archive(OpenBytes(m_plugin, Fixture(L"solid.7z"), &hr));
    ASSERT_EQ(S_OK, hr);
    const UINT32 n = ItemCount(archive.get());
    ASSERT_EQ(302u, n);     // two folders and 300 files

    ComRef<TestExtractCallback> all(Extract(archive.get(), &hr));
    ASSERT_EQ(S_OK, hr);
    ASSERT_EQ(n, all->m_items.size());
    std::vector<UINT32> files;
    for (const ItemRecord& item : all->m_items) {
        EXPECT_EQ(NOperationResult::kOK, item.result);
        if (ItemIsDir(archive.get(), item.index))
            continue;
        files.push_back(item.index);
        EXPECT_EQ(SourceBytes(L"solid", ItemPath(archive.get(), item.index)), item.data);
    }
    ASSERT_EQ(300u, files.size());

    // Out of order, from the end and the middle of the block: the handler
    // decodes past what was not asked for and reports items in archive order.
    const std::vector<UINT32> some = {files[290], files[3], files[150], files[3]};
    ComRef<TestExtractCallback> part(Extract(archive.get(), &hr, PasswordAnswer::NoInterface, false, &some));
    ASSERT_EQ(S_OK, hr);
    ASSERT_EQ(3u, part->m_items.size());
    const UINT32 expectedOrder[] = {files[3], files[150], files[290]};
    for (size_t i = 0; i < 3; i++) {
        EXPECT_EQ(expectedOrder[i], part->m_items[i].index);
        EXPECT_EQ(NOperationResult::kOK, part->m_items[i].result);
        EXPECT_EQ(SourceBytes(L"solid", ItemPath(archive.get(), expectedOrder[i])), part->m_items[i].data);
    }

    const std::vector<UINT32> bad = {n};
    ComRef<TestExtractCallback> none(Extract(archive.get(), &hr, PasswordAnswer::NoInterface, false, &bad));
    EXPECT_EQ(E_INVALIDARG, hr);
}

TEST_F(PluginTest, LargeFolderDecodesAlongsideTheWrites)
{
    HRESULT hr;
    ComRef<IInArchive> archive(OpenBytes(m_plugin, Fixture(L"large.7z"), &hr));
    ASSERT_EQ(S_OK, hr);
    ASSERT_EQ(3u, ItemCount(archive.get()));
    ComRef<TestExtractCallback> all(Extract(archive.get(), &hr));
    ASSERT_EQ(S_OK, hr);
    ASSERT_EQ(3u, all->m_items.size());
    for (const ItemRecord& item : all->m_items) {
        EXPECT_EQ(NOperationResult::kOK, item.result);
        EXPECT_TRUE(item.data == SourceBytes(L"large", ItemPath(archive.get(), item.index)));
    }

    // Only as far as one item: the first alone, then the last alone.
    for (UINT32 index : {all->m_items.front().index, all->m_items.back().index}) {
        const std::vector<UINT32> one = {index};
        ComRef<TestExtractCallback> cb(Extract(archive.get(), &hr, PasswordAnswer::NoInterface, false, &one));
        ASSERT_EQ(S_OK, hr);
        ASSERT_EQ(1u, cb->m_items.size());
        EXPECT_EQ(NOperationResult::kOK, cb->m_items[0].result);
        EXPECT_TRUE(cb->m_items[0].data == SourceBytes(L"large", ItemPath(archive.get(), index)));
    }

    // A write that fails ends the extraction with its error, mid-folder.
    TestExtractCallback* failing = new TestExtractCallback();
    failing->m_failWrites = true;
    EXPECT_EQ(E_FAIL, archive->Extract(nullptr, UINT32(-1), 0, failing));
    EXPECT_EQ(1u, failing->m_items.size());
    failing->Release();

    ComRef<IInArchive> damaged(OpenBytes(m_plugin, Fixture(L"damaged-large.7z"), &hr));
    ASSERT_EQ(S_OK, hr);
    ComRef<TestExtractCallback> cb(Extract(damaged.get(), &hr));
    ASSERT_EQ(S_OK, hr);
    ASSERT_EQ(3u, cb->m_items.size());
    int failed = 0;
    for (const ItemRecord& item : cb->m_items)
        failed += item.result != NOperationResult::kOK;
    EXPECT_GE(failed, 1);
}

TEST_F(PluginTest, DamagedDataIsReportedOnTheItem)
{
    const struct
    {
        const wchar_t* name;
        bool onlyCrc;     // stored data: the bytes decode, only the checksum can tell
    } cases[] = {
        {L"damaged-copy.7z", true},
        {L"damaged-lzma2.7z", false},
        {L"damaged-solid.7z", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(WideToUtf8(c.name));
        HRESULT hr;
        ComRef<IInArchive> archive(OpenBytes(m_plugin, Fixture(c.name), &hr));
        ASSERT_EQ(S_OK, hr);
        ComRef<TestExtractCallback> cb(Extract(archive.get(), &hr));
        ASSERT_EQ(S_OK, hr);
        EXPECT_EQ(ItemCount(archive.get()), cb->m_items.size());
        int failed = 0;
        for (const ItemRecord& item : cb->m_items) {
            if (item.result == NOperationResult::kOK)
                continue;
            failed++;
            if (c.onlyCrc) {
                EXPECT_EQ(NOperationResult::kCRCError, item.result);
            } else {
                EXPECT_TRUE(item.result == NOperationResult::kCRCError || item.result == NOperationResult::kDataError)
                    << item.result;
            }
        }
        if (c.onlyCrc) {
            EXPECT_EQ(1, failed);
        } else {
            EXPECT_GE(failed, 1);
        }
    }
}

TEST_F(PluginTest, EncryptedItemsAskForThePassword)
{
    const struct
    {
        PasswordAnswer answer;
        HRESULT extract;
        int requests;
    } cases[] = {
        // No password interface: the method counts as unsupported.
        {PasswordAnswer::NoInterface, S_OK, 0},
        // A refusal ends the whole operation with the callback's error.
        {PasswordAnswer::Refuse, E_ABORT, 1},
        // A password cannot unlock the data in this build.
        {PasswordAnswer::Give, S_OK, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.answer));
        HRESULT hr;
        ComRef<IInArchive> archive(OpenBytes(m_plugin, Fixture(L"encrypted.7z"), &hr));
        ASSERT_EQ(S_OK, hr);
        ASSERT_EQ(1u, ItemCount(archive.get()));
        PROPVARIANT v;
        PropVariantInit(&v);
        ASSERT_EQ(S_OK, archive->GetProperty(0, kpidEncrypted, &v));
        EXPECT_EQ(VT_BOOL, v.vt);
        EXPECT_TRUE(v.boolVal);
        ComRef<TestExtractCallback> cb(Extract(archive.get(), &hr, c.answer));
        EXPECT_EQ(c.extract, hr);
        EXPECT_EQ(c.requests, cb->m_passwordRequests);
        if (hr == S_OK) {
            ASSERT_EQ(1u, cb->m_items.size());
            EXPECT_EQ(NOperationResult::kUnsupportedMethod, cb->m_items[0].result);
            EXPECT_TRUE(cb->m_items[0].data.empty());
        }
    }
}

TEST_F(PluginTest, EncryptedHeaderDoesNotOpen)
{
    const std::string bytes = Fixture(L"encrypted-header.7z");
    HRESULT hr;
    ComRef<IInArchive> a(OpenBytes(m_plugin, bytes, &hr, PasswordAnswer::NoInterface));
    EXPECT_NE(S_OK, hr);
    ComRef<IInArchive> b(OpenBytes(m_plugin, bytes, &hr, PasswordAnswer::Refuse));
    EXPECT_EQ(E_ABORT, hr);
    ComRef<IInArchive> c(OpenBytes(m_plugin, bytes, &hr, PasswordAnswer::Give));
    EXPECT_NE(S_OK, hr);
    UINT32 n = 1;
    EXPECT_EQ(S_OK, c->GetNumberOfItems(&n));
    EXPECT_EQ(0u, n);
}

// Hostile input: every cut and every flipped byte must fail cleanly, never
// crash or read outside the archive.
TEST_F(PluginTest, TruncatedArchivesDoNotOpen)
{
    for (const wchar_t* name : {L"tree.7z", L"content.7z", L"lzma.7z"}) {
        SCOPED_TRACE(WideToUtf8(name));
        const std::string bytes = Fixture(name);
        const size_t step = bytes.size() > 20000 ? 997 : 1;
        for (size_t len = 0; len < bytes.size(); len += step) {
            HRESULT hr;
            ComRef<IInArchive> archive(OpenBytes(m_plugin, bytes.substr(0, len), &hr));
            ASSERT_NE(S_OK, hr) << len;
        }
    }
}

TEST_F(PluginTest, FlippedBytesFailCleanly)
{
    for (const wchar_t* name : {L"tree.7z", L"solid.7z"}) {
        SCOPED_TRACE(WideToUtf8(name));
        const std::string bytes = Fixture(name);
        for (size_t pos = 0; pos < bytes.size(); pos++) {
            std::string garbled = bytes;
            garbled[pos] = char(garbled[pos] ^ 0xFF);
            HRESULT hr;
            ComRef<IInArchive> archive(OpenBytes(m_plugin, garbled, &hr));
            if (hr != S_OK)
                continue;
            ComRef<TestExtractCallback> cb(Extract(archive.get(), &hr));
            EXPECT_EQ(S_OK, hr) << pos;
        }
    }
}

namespace
{

// An archive whose plain header is replaced, with both checksums made right
// again so the parser itself meets the damage.
std::string WithHeader(const std::string& archive, const std::string& header)
{
    std::string out = archive;
    const UINT64 offset = *reinterpret_cast<const UINT64*>(&archive[12]);
    out.resize(size_t(32 + offset));
    out += header;
    const UINT64 size = header.size();
    memcpy(&out[20], &size, 8);
    const uint32_t crc = Crc32(header.data(), header.size());
    memcpy(&out[28], &crc, 4);
    const uint32_t startCrc = Crc32(&out[12], 20);
    memcpy(&out[8], &startCrc, 4);
    return out;
}

std::string PlainHeader(const std::string& archive)
{
    const UINT64 offset = *reinterpret_cast<const UINT64*>(&archive[12]);
    const UINT64 size = *reinterpret_cast<const UINT64*>(&archive[20]);
    return archive.substr(size_t(32 + offset), size_t(size));
}

}  // namespace

TEST_F(PluginTest, MalformedHeadersWithValidChecksumsFailCleanly)
{
    const std::string archive = Fixture(L"tree-plainheader.7z");
    const std::string header = PlainHeader(archive);
    ASSERT_EQ('\x01', header[0]);

    // The untouched header still opens after the rewrite.
    HRESULT hr;
    {
        ComRef<IInArchive> same(OpenBytes(m_plugin, WithHeader(archive, header), &hr));
        ASSERT_EQ(S_OK, hr);
    }

    auto tryHeader = [&](const std::string& h) {
        HRESULT openResult;
        ComRef<IInArchive> a(OpenBytes(m_plugin, WithHeader(archive, h), &openResult));
        if (openResult != S_OK)
            return;
        HRESULT extractResult;
        ComRef<TestExtractCallback> cb(Extract(a.get(), &extractResult, PasswordAnswer::NoInterface, true));
        UINT32 n = 0;
        a->GetNumberOfItems(&n);
        for (UINT32 i = 0; i < n; i++)
            ItemPath(a.get(), i);
    };

    for (size_t len = 0; len < header.size(); len++)
        tryHeader(header.substr(0, len));
    for (size_t pos = 0; pos < header.size(); pos++) {
        for (int mask : {0x01, 0x10, 0x80, 0xFF}) {
            std::string h = header;
            h[pos] = char(h[pos] ^ mask);
            tryHeader(h);
        }
    }
    std::mt19937 random(20240611);
    for (int round = 0; round < 3000; round++) {
        std::string h = header;
        const int changes = 1 + int(random() % 4);
        for (int k = 0; k < changes; k++)
            h[random() % h.size()] = char(random());
        tryHeader(h);
    }
}
