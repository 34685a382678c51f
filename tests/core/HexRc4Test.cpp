#include "core/HexRc4.h"

#include <gtest/gtest.h>

#include <string.h>

#include <string>

namespace
{
std::wstring Wide(const CString& text)
{
    return std::wstring(text.GetString(), text.GetLength());
}

// RC4 keyed with the 16 bytes of MD5("correct horse") over "Hello, world",
// computed apart from CryptoAPI; the other environment on Windows reads this.
const wchar_t kPinnedPassword[] = L"correct horse";
const wchar_t kPinnedText[] = L"Hello, world";
const wchar_t kPinnedHex[] = L"938B29571A373139F8CF1E05";
} // namespace

TEST(HexRc4, MatchesPinnedVector)
{
    EXPECT_EQ(kPinnedHex, Wide(EncryptStringHex(kPinnedText, kPinnedPassword)));
    EXPECT_EQ(kPinnedText, Wide(DecryptStringHex(kPinnedHex, kPinnedPassword)));

    const char text[] = "Hello, world";
    const char password[] = "correct horse";
    BYTE out[64];
    DWORD length = sizeof(out);
    ASSERT_TRUE(Rc4EncryptBuffer(out, &length, reinterpret_cast<const BYTE*>(text), 12,
                                 reinterpret_cast<const BYTE*>(password), 13));
    ASSERT_EQ(12u, length);
    const BYTE expected[] = { 0x93, 0x8B, 0x29, 0x57, 0x1A, 0x37, 0x31, 0x39, 0xF8, 0xCF, 0x1E, 0x05 };
    EXPECT_EQ(0, memcmp(expected, out, sizeof(expected)));
}

TEST(HexRc4, RoundTripsWithTwoUpperCaseDigitsPerByte)
{
    const std::wstring longText(6000, L'x');
    const wchar_t* texts[] = { L"a", L"abc 123", L"caf\u00e9", longText.c_str() };
    for (const wchar_t* text : texts)
    {
        const CString hex = EncryptStringHex(text, L"pw");
        EXPECT_EQ(2 * wcslen(text), static_cast<size_t>(hex.GetLength()));
        for (int i = 0; i < hex.GetLength(); ++i)
            EXPECT_TRUE(wcschr(L"0123456789ABCDEF", hex[i]) != nullptr) << "position " << i;
        EXPECT_EQ(text, Wide(DecryptStringHex(hex, L"pw")));
    }
}

TEST(HexRc4, PasswordChangesTheText)
{
    const CString hex = EncryptStringHex(L"secret value", L"one");
    EXPECT_NE(Wide(hex), Wide(EncryptStringHex(L"secret value", L"two")));
    EXPECT_NE(L"secret value", Wide(DecryptStringHex(hex, L"two")));
    // An empty password is a key like any other.
    EXPECT_EQ(L"v", Wide(DecryptStringHex(EncryptStringHex(L"v", L""), L"")));
}

TEST(HexRc4, MalformedHexDecodesOnlyTheDigitPairs)
{
    const CString hex = EncryptStringHex(L"AB", kPinnedPassword);
    ASSERT_EQ(4, hex.GetLength());
    const std::wstring h = Wide(hex);
    struct
    {
        std::wstring input;
        const wchar_t* expected;
    } const cases[] = {
        { h, L"AB" },
        { h + L"7", L"AB" },                                    // odd length: the lone digit is dropped
        { h.substr(0, 2) + L" - " + h.substr(2) + L"\r\n", L"AB" },  // separators are skipped
        { h.substr(0, 2), L"A" },
        { L"", L"" },
        { L"zz-yy", L"" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.expected, Wide(DecryptStringHex(c.input.c_str(), kPinnedPassword)))
            << std::string(c.input.begin(), c.input.end());
    EXPECT_TRUE(EncryptStringHex(L"", kPinnedPassword).IsEmpty());
}

TEST(HexRc4, DecodedTextEndsAtFirstZeroByte)
{
    const BYTE plain[] = { 'A', 'B', 0, 'C', 'D' };
    BYTE out[8];
    DWORD length = sizeof(out);
    ASSERT_TRUE(Rc4EncryptBuffer(out, &length, plain, sizeof(plain), reinterpret_cast<const BYTE*>("k"), 1));
    wchar_t hex[16] = {};
    for (DWORD i = 0; i < length; ++i)
        wsprintfW(hex + 2 * i, L"%02X", out[i]);
    EXPECT_EQ(L"AB", Wide(DecryptStringHex(hex, L"k")));
}

TEST(HexRc4, BufferTooSmallFails)
{
    BYTE out[4];
    DWORD length = sizeof(out);
    EXPECT_FALSE(Rc4EncryptBuffer(out, &length, reinterpret_cast<const BYTE*>("12345"), 5,
                                  reinterpret_cast<const BYTE*>("k"), 1));
    EXPECT_FALSE(Rc4DecryptBuffer(out, nullptr, out, 1, reinterpret_cast<const BYTE*>("k"), 1));
}

TEST(HexToBytes, SkipsNonDigitsAndDropsLoneDigit)
{
    struct
    {
        const char* text;
        std::string bytes;
    } const cases[] = {
        { "0a 1B-c", "\x0a\x1b" },
        { "FFff", "\xff\xff" },
        { "", "" },
        { "xyz", "" },
        { "7", "" },
        { "00", std::string("\0", 1) },
    };
    for (const auto& c : cases)
    {
        unsigned char out[16];
        memset(out, 0xEE, sizeof(out));
        const int result = HexToBytes(c.text, out);
        EXPECT_EQ(static_cast<int>(c.bytes.size()) + 1, result) << '"' << c.text << '"';
        EXPECT_EQ(c.bytes, std::string(reinterpret_cast<char*>(out), c.bytes.size())) << '"' << c.text << '"';
        EXPECT_EQ(0, out[c.bytes.size()]) << "terminator after \"" << c.text << '"';
    }
}
