#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <string>

#include "core/ResourceFile.h"
#include "core/ResourceLoaders.h"
#include "core/ResourceZip.h"
#include "core/Tea.h"
#include "tests/core/ResourceTestSupport.h"

namespace
{
BYTE* MallocCopy(const std::string& bytes)
{
    BYTE* copy = static_cast<BYTE*>(malloc(bytes.size()));
    memcpy(copy, bytes.data(), bytes.size());
    return copy;
}

struct ReadSeekStep
{
    const char* what;
    char op;        // 'r' read into a buffer, 'n' read with no buffer, 's' seek
    int arg;
    int origin;
    int result;
    int position;   // afterwards
};

TEST(ResourceFileTest, ReadAndSeekFollowTheBlobsBounds)
{
    static const ReadSeekStep steps[] = {
        {"read 4 from the start", 'r', 4, 0, 4, 4},
        {"no buffer: bytes left, position kept", 'n', 0, 0, 6, 4},
        {"read past the end stops at it", 'r', 100, 0, 6, 10},
        {"read at the end", 'r', 4, 0, 0, 10},
        {"seek beyond the size", 's', 11, 0, -1, 10},
        {"seek to the start", 's', 0, 0, 0, 0},
        {"seek to the size", 's', 10, 0, 10, 10},
        {"relative back", 's', -3, 1, 7, 7},
        {"relative before the start", 's', -8, 1, -1, 7},
        {"relative beyond the end", 's', 4, 1, -1, 7},
        {"from the end", 's', 0, 2, 10, 10},
        {"back from the end", 's', -4, 2, 6, 6},
        {"negative absolute", 's', -1, 0, -1, 6},
        {"unknown origin is absolute", 's', 2, 7, 2, 2},
        {"read a negative length", 'r', -5, 0, 0, 2},
    };
    const std::string content = "0123456789";
    CResourceFile blob;
    blob.Attach(MallocCopy(content), 10, FALSE);
    for (const ReadSeekStep& step : steps)
    {
        SCOPED_TRACE(step.what);
        char buffer[128] = {};
        const int before = blob.GetPosition();
        int result;
        if (step.op == 's')
            result = blob.Seek(step.arg, step.origin);
        else
            result = blob.Read(step.op == 'r' ? buffer : nullptr, step.arg);
        EXPECT_EQ(step.result, result);
        EXPECT_EQ(step.position, blob.GetPosition());
        if (step.op == 'r' && result > 0)
        {
            EXPECT_EQ(content.substr(static_cast<size_t>(before), static_cast<size_t>(result)), std::string(buffer, result));
        }
    }
    EXPECT_EQ(0, blob.SeekToBegin());
    EXPECT_EQ(10, blob.SeekToEnd());
}

TEST(ResourceFileTest, ClosedBlobReadsNothing)
{
    CResourceFile blob;
    char buffer[4];
    EXPECT_EQ(0, blob.Read(buffer, 4));
    EXPECT_EQ(0, blob.Read(nullptr, 0));
    EXPECT_EQ(-1, blob.Seek(0, 0));
    EXPECT_EQ(-1, blob.SeekToEnd());
    EXPECT_EQ(nullptr, blob.CopyData());
    EXPECT_EQ(nullptr, blob.Detach());
}

TEST(ResourceFileTest, AttachIgnoresAnEmptyBufferAndKeepsTheBlob)
{
    CResourceFile blob;
    blob.Attach(MallocCopy("abc"), 3, FALSE);
    BYTE other[4] = {1, 2, 3, 4};
    blob.Attach(nullptr, 5, FALSE);
    blob.Attach(other, 0, TRUE);
    blob.Attach(other, -2, TRUE);
    ASSERT_TRUE(blob.IsOpen());
    EXPECT_EQ(3, blob.GetSize());
    EXPECT_EQ(0, memcmp(blob.GetBuffer(), "abc", 3));
}

TEST(ResourceFileTest, CopyDataIsAnIndependentCopyWithTwoZeros)
{
    CResourceFile blob;
    blob.Attach(MallocCopy("hello"), 5, FALSE);
    blob.Seek(3, 0);
    MallocBytes copy(blob.CopyData());
    ASSERT_NE(nullptr, copy.p);
    EXPECT_NE(blob.GetBuffer(), copy.p);
    EXPECT_EQ(std::string("hello\0\0", 7), copy.Text(7));
}

TEST(ResourceFileTest, DetachHandsOverTheBufferAndReleaseLeavesIt)
{
    CResourceFile blob;
    BYTE* bytes = MallocCopy("data");
    blob.Attach(bytes, 4, FALSE);
    BYTE* taken = blob.Detach();
    EXPECT_EQ(bytes, taken);
    EXPECT_TRUE(blob.IsNotOwned());
    blob.Release();
    EXPECT_FALSE(blob.IsOpen());
    EXPECT_EQ(nullptr, blob.GetBuffer());
    // Still ours and intact: Release did not free it.
    EXPECT_EQ(0, memcmp(taken, "data", 4));
    free(taken);
}

TEST(ResourceFileTest, LoadFromResourceByNumberAndByName)
{
    CResourceFile blob;
    ASSERT_TRUE(blob.LoadFromResource(GetModuleHandleW(nullptr), kBlobId, L"BINARY"));
    EXPECT_EQ(10, blob.GetSize());
    EXPECT_EQ(0, blob.GetPosition());
    EXPECT_EQ(0, memcmp(blob.GetBuffer(), "0123456789", 10));

    CResourceFile named;
    ASSERT_TRUE(named.LoadFromResource(GetModuleHandleW(nullptr), reinterpret_cast<UINT_PTR>(L"NAMED_BLOB"), L"BINARY"));
    EXPECT_EQ(0, memcmp(named.GetBuffer(), "0123456789", 10));
}

TEST(ResourceFileTest, LoadFromResourceFailuresLeaveTheBlobClosed)
{
    struct Case
    {
        const char* what;
        UINT_PTR id;
        const wchar_t* type;
    };
    const Case cases[] = {
        {"id 0", 0, L"BINARY"},
        {"no type", kBlobId, nullptr},
        {"missing id", 399, L"BINARY"},
        {"other type", kBlobId, L"PICTURE"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        CResourceFile blob;
        blob.Attach(MallocCopy("old"), 3, FALSE);
        EXPECT_FALSE(blob.LoadFromResource(GetModuleHandleW(nullptr), c.id, c.type));
        EXPECT_FALSE(blob.IsOpen());
        EXPECT_EQ(0, blob.Read(nullptr, 0));
    }
}

TEST(ResourceDecryptTest, ThirteenBytesDecipherSixteenAndKeepTheSize)
{
    uint32_t key[4];
    KeyFromPassword(kFixturePassword, key);
    const std::string cipher = ResourceBytes(kCipher16Id);
    ASSERT_EQ(16u, cipher.size());

    CResourceDecrypt blob;
    blob.Attach(MallocCopy(cipher), 16, FALSE);
    ASSERT_TRUE(blob.Decrypt(blob.GetBuffer(), 13, key));
    EXPECT_EQ(13, blob.GetSize());
    EXPECT_EQ(0, memcmp(blob.GetBuffer(), "Thirteen", 8));
    // The cut second block was zero-padded, then deciphered whole.
    uint32_t in[2] = {}, out[2];
    memcpy(in, cipher.data() + 8, 5);
    XteaDecipher(key, in, out);
    EXPECT_EQ(0, memcmp(blob.GetBuffer() + 8, out, 8));
}

TEST(ResourceDecryptTest, DeciphersWhatTheBuildEnciphered)
{
    uint32_t key[4];
    KeyFromPassword(kFixturePassword, key);
    CResourceDecrypt blob;
    blob.Attach(MallocCopy(ResourceBytes(kCipher16Id)), 16, FALSE);
    ASSERT_TRUE(blob.Decrypt(blob.GetBuffer(), blob.GetSize(), key));
    EXPECT_EQ(std::string("Thirteen bytes!!"), std::string(reinterpret_cast<const char*>(blob.GetBuffer()), 16));
    EXPECT_FALSE(blob.IsNotOwned());
}

TEST(ResourceDecryptTest, DecryptNeedsAnOpenBlobDataSizeAndKey)
{
    uint32_t key[4] = {1, 2, 3, 4};
    BYTE data[8] = {};
    CResourceDecrypt closed;
    EXPECT_FALSE(closed.Decrypt(data, 8, key));

    CResourceDecrypt blob;
    blob.Attach(MallocCopy("12345678"), 8, FALSE);
    EXPECT_FALSE(blob.Decrypt(nullptr, 8, key));
    EXPECT_FALSE(blob.Decrypt(data, 0, key));
    EXPECT_FALSE(blob.Decrypt(data, 8, nullptr));
    // Nothing changed.
    EXPECT_EQ(0, memcmp(blob.GetBuffer(), "12345678", 8));
}

TEST(ResourceDecryptTest, LoadAndDecryptGivesTheArchive)
{
    uint32_t key[4];
    KeyFromPassword(kFixturePassword, key);
    CResourceDecrypt blob;
    ASSERT_TRUE(blob.LoadAndDecrypt(GetModuleHandleW(nullptr), kSampleXteaId, L"BINARY", key));
    const std::string plain = ResourceBytes(kSampleZipId);
    ASSERT_EQ(static_cast<int>(plain.size()), blob.GetSize());
    EXPECT_EQ(0, memcmp(blob.GetBuffer(), plain.data(), plain.size()));

    EXPECT_FALSE(blob.LoadAndDecrypt(GetModuleHandleW(nullptr), 399, L"BINARY", key));
    EXPECT_FALSE(blob.IsOpen());
}

TEST(ResourceLoaderTest, PasswordDeciphersIntoTheTarget)
{
    CResourceZip zip;
    ASSERT_TRUE(LoadBinaryResourceInto(zip, GetModuleHandleW(nullptr), kSampleXteaId, CString(kFixturePassword)));
    EXPECT_EQ(9, zip.GetEntryCount());
    EXPECT_FALSE(zip.IsNotOwned());

    CResourceZip plain;
    ASSERT_TRUE(LoadBinaryResourceInto(plain, GetModuleHandleW(nullptr), kSampleZipId, CString()));
    EXPECT_EQ(9, plain.GetEntryCount());
}

TEST(ResourceLoaderTest, WrongPasswordOrMissingResourceFails)
{
    CResourceZip zip;
    EXPECT_FALSE(LoadBinaryResourceInto(zip, GetModuleHandleW(nullptr), kSampleXteaId, CString(L"not the password")));
    EXPECT_FALSE(zip.IsOpen());

    CResourceFile blob;
    EXPECT_FALSE(LoadBinaryResourceInto(blob, GetModuleHandleW(nullptr), 399, CString(kFixturePassword)));
    EXPECT_FALSE(LoadBinaryResourceInto(blob, GetModuleHandleW(nullptr), 399, CString()));
    EXPECT_FALSE(blob.IsOpen());
}

TEST(ResourceLoaderTest, ProgramCarriesTheToolArchiveAsBuilt)
{
    CResourceFile archive;
    ASSERT_TRUE(LoadToolArchiveResourceInto(archive, CString()));
    const std::string built = ReadBytes(WinePath(QUORVAN_RES_OUT "/tools.7z"));
    ASSERT_GE(built.size(), 32u);
    ASSERT_EQ(static_cast<int>(built.size()), archive.GetSize());
    EXPECT_EQ(0, memcmp(archive.GetBuffer(), "7z\xBC\xAF\x27\x1C", 6));
    EXPECT_EQ(0, memcmp(archive.GetBuffer(), built.data(), built.size()));
}

TEST(ResourceLoaderTest, ProgramCarriesThePluginWhenOneIsBuilt)
{
    CResourceFile plugin;
    const BOOL loaded = LoadPluginResourceInto(plugin, CString());
    if (!QUORVAN_HAVE_PLUGIN)
    {
        EXPECT_FALSE(loaded);
        return;
    }
    ASSERT_TRUE(loaded);
    const std::string built = ReadBytes(WinePath(QUORVAN_RES_OUT "/sevenzip_plugin.dll"));
    ASSERT_EQ(static_cast<int>(built.size()), plugin.GetSize());
    EXPECT_EQ(0, memcmp(plugin.GetBuffer(), "MZ", 2));
    EXPECT_EQ(0, memcmp(plugin.GetBuffer(), built.data(), built.size()));
}
} // namespace
