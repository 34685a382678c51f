#include "core/Md5.h"
#include "core/Md5Digest.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/TestFiles.h"

using testsupport::ScratchFolder;

namespace
{
std::string Hex(const uint8_t* bytes, size_t count)
{
    static const char kDigits[] = "0123456789abcdef";
    std::string text;
    for (size_t i = 0; i < count; ++i)
    {
        text += kDigits[bytes[i] >> 4];
        text += kDigits[bytes[i] & 15];
    }
    return text;
}

std::string Narrow(const CString& text)
{
    return std::string(text.GetString(), text.GetString() + text.GetLength());
}

struct Rfc1321Case
{
    const char* message;
    const char* digest;
};

// The test suite of RFC 1321, appendix A.5.
const Rfc1321Case kRfc1321[] = {
    { "", "d41d8cd98f00b204e9800998ecf8427e" },
    { "a", "0cc175b9c0f1b6a831c399e269772661" },
    { "abc", "900150983cd24fb0d6963f7d28e17f72" },
    { "message digest", "f96b697d7cb7938d525a2f31aaf161d0" },
    { "abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b" },
    { "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f" },
    { "12345678901234567890123456789012345678901234567890123456789012345678901234567890",
      "57edf4a22be3c955ac49da2e2107b67a" },
};

// 1 MiB + 4097 bytes, byte i = (i * 31 + 7) & 0xFF: crosses the reader's chunk size.
const size_t kBigFileBytes = (1u << 20) + 4097;
const char kBigFileMd5[] = "45f5a0e1aabfb9e7ac73a8a30e2b5f32";

std::string BigFileBytes()
{
    std::string bytes(kBigFileBytes, '\0');
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>((i * 31 + 7) & 0xFF);
    return bytes;
}
} // namespace

TEST(Md5Hash, MatchesRfc1321Suite)
{
    for (const Rfc1321Case& c : kRfc1321)
    {
        uint8_t digest[16];
        Md5Buffer(c.message, strlen(c.message), digest);
        EXPECT_EQ(c.digest, Hex(digest, 16)) << '"' << c.message << '"';
    }
}

TEST(Md5Hash, PiecewiseUpdatesMatchOneShot)
{
    // Splits around the 64-byte block and the 56-byte padding limit.
    const std::string message = BigFileBytes().substr(0, 300);
    uint8_t whole[16];
    Md5Buffer(message.data(), message.size(), whole);
    for (size_t first : { 0u, 1u, 55u, 56u, 63u, 64u, 65u, 128u, 299u })
    {
        CMd5Hash hash;
        hash.Update(message.data(), first);
        hash.Update(message.data() + first, message.size() - first);
        uint8_t split[16];
        hash.Final(split);
        EXPECT_EQ(Hex(whole, 16), Hex(split, 16)) << "split at " << first;
    }
}

TEST(Md5Digest, TextAndBufferInputsGiveRfc1321Digests)
{
    for (const Rfc1321Case& c : kRfc1321)
    {
        CMd5Digest text;
        text.m_nInputKind = CMd5Digest::InputText;
        text.m_nOutputStyle = CMd5Digest::StylePlain;
        text.m_strText = CString(std::wstring(c.message, c.message + strlen(c.message)).c_str());
        EXPECT_EQ(c.digest, Narrow(text.ComputeDigestText()));
        EXPECT_EQ(c.digest, Hex(text.m_abDigest, 16));

        CMd5Digest buffer;
        buffer.m_nInputKind = CMd5Digest::InputBuffer;
        buffer.m_pBuffer = reinterpret_cast<const BYTE*>(c.message);
        buffer.m_nBufferLen = static_cast<int>(strlen(c.message));
        EXPECT_EQ(c.digest, Narrow(buffer.ComputeDigest()));
    }
}

TEST(Md5Digest, OutputStylesFormatTheDigest)
{
    struct
    {
        int style;
        const char* expected;
    } const cases[] = {
        { CMd5Digest::StylePlain, "900150983cd24fb0d6963f7d28e17f72" },
        { CMd5Digest::StyleSeparated, "90 01 50 98 3c d2 4f b0 d6 96 3f 7d 28 e1 7f 72 " },
        { CMd5Digest::StyleUpper, "900150983CD24FB0D6963F7D28E17F72" },
        { CMd5Digest::StyleSeparatedUpper, "90 01 50 98 3C D2 4F B0 D6 96 3F 7D 28 E1 7F 72 " },
    };
    for (const auto& c : cases)
    {
        CMd5Digest md5;
        md5.m_nInputKind = CMd5Digest::InputText;
        md5.m_strText = L"abc";
        md5.m_nOutputStyle = c.style;
        EXPECT_EQ(c.expected, Narrow(md5.ComputeDigestText())) << "style " << c.style;
        EXPECT_EQ(c.expected, Narrow(md5.m_strResult));
    }
}

TEST(Md5Digest, OtherAlgorithmGivesNoDigest)
{
    CMd5Digest md5;
    md5.m_nInputKind = CMd5Digest::InputText;
    md5.m_strText = L"abc";
    md5.m_nAlgorithm = 4;
    EXPECT_TRUE(md5.ComputeDigestText().IsEmpty());
    EXPECT_TRUE(md5.m_strResult.IsEmpty());
}

TEST(Md5Digest, FileInputDigestsAcrossChunksAndReportsProgress)
{
    ScratchFolder scratch;
    const std::wstring path = scratch.Write(L"big.bin", BigFileBytes());

    CMd5Digest md5;   // file input, upper case by default
    md5.m_strFilePath = path.c_str();
    CString expected(std::wstring(kBigFileMd5, kBigFileMd5 + 32).c_str());
    expected.MakeUpper();
    EXPECT_EQ(Narrow(expected), Narrow(md5.ComputeDigestText()));
    EXPECT_EQ(kBigFileMd5, Hex(md5.m_abDigest, 16));
    EXPECT_EQ(static_cast<LONGLONG>(kBigFileBytes), md5.m_nTotalBytes.load());
    EXPECT_EQ(static_cast<LONGLONG>(kBigFileBytes), md5.m_nDoneBytes.load());
    EXPECT_EQ(0, md5.m_bBusy.load());

    // A second file on the same object starts its progress afresh.
    md5.m_strFilePath = scratch.Write(L"abc.txt", "abc").c_str();
    EXPECT_EQ("900150983CD24FB0D6963F7D28E17F72", Narrow(md5.ComputeDigestText()));
    EXPECT_EQ(3, md5.m_nTotalBytes.load());
    EXPECT_EQ(3, md5.m_nDoneBytes.load());
}

TEST(Md5Digest, UnreadableOrEmptyFileGivesNoHexDigits)
{
    ScratchFolder scratch;
    const std::wstring empty = scratch.Write(L"empty.bin", "");
    const std::wstring missing = scratch.File(L"missing.bin");
    for (const std::wstring& path : { std::wstring(), empty, missing, scratch.Path() })
    {
        CMd5Digest md5;
        md5.m_strFilePath = path.c_str();
        EXPECT_TRUE(md5.ComputeDigestText().IsEmpty()) << std::string(path.begin(), path.end());
        EXPECT_EQ(0, md5.m_bBusy.load());
    }
}

TEST(FileMd5, GivesUpperCaseHexOrEmpty)
{
    ScratchFolder scratch;
    EXPECT_EQ("900150983CD24FB0D6963F7D28E17F72", Narrow(FileMd5(scratch.Write(L"abc.txt", "abc").c_str())));
    CString big(std::wstring(kBigFileMd5, kBigFileMd5 + 32).c_str());
    big.MakeUpper();
    EXPECT_EQ(Narrow(big), Narrow(FileMd5(scratch.Write(L"big.bin", BigFileBytes()).c_str())));

    EXPECT_TRUE(FileMd5(scratch.Write(L"empty.bin", "").c_str()).IsEmpty());
    EXPECT_TRUE(FileMd5(scratch.File(L"missing.bin").c_str()).IsEmpty());
    EXPECT_TRUE(FileMd5(scratch.Path().c_str()).IsEmpty());
    EXPECT_TRUE(FileMd5(CString()).IsEmpty());
}

TEST(FileMd5, LockedFileGivesEmpty)
{
    ScratchFolder scratch;
    const std::wstring path = scratch.Write(L"locked.bin", "abc");
    HANDLE exclusive = CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, exclusive);
    EXPECT_TRUE(FileMd5(path.c_str()).IsEmpty());
    CloseHandle(exclusive);
}
