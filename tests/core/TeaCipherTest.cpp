#include "core/Tea.h"
#include "core/TeaCipher.h"

#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

namespace
{
uint32_t BigEndianWord(const unsigned char* p)
{
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 | p[3];
}

uint32_t LittleEndianWord(const char* p)
{
    const unsigned char* u = reinterpret_cast<const unsigned char*>(p);
    return static_cast<uint32_t>(u[3]) << 24 | static_cast<uint32_t>(u[2]) << 16 | static_cast<uint32_t>(u[1]) << 8 | u[0];
}

std::vector<uint32_t> LittleEndianWords(const char* bytes, size_t count)
{
    std::vector<uint32_t> words;
    for (size_t i = 0; i + 4 <= count; i += 4)
        words.push_back(LittleEndianWord(bytes + i));
    return words;
}

std::string BytesOf(const std::vector<uint32_t>& words)
{
    std::string bytes;
    for (uint32_t w : words)
        for (int i = 0; i < 4; ++i)
            bytes += static_cast<char>(w >> (8 * i));
    return bytes;
}
} // namespace

// Published vectors use big-endian words (byte strings read four at a time).
TEST(TeaBlockCiphers, DecipherPublishedVectors)
{
    struct
    {
        bool xtea;
        unsigned char key[16];
        unsigned char plain[8];
        unsigned char cipher[8];
    } const cases[] = {
        { false, {}, {}, { 0x41, 0xea, 0x3a, 0x0a, 0x94, 0xba, 0xa9, 0x40 } },
        { true, {}, {}, { 0xde, 0xe9, 0xd4, 0xd8, 0xf7, 0x13, 0x1e, 0xd9 } },
        { true,
          { 0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f },
          { 'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H' },
          { 0x49, 0x7d, 0xf3, 0xd0, 0x72, 0x61, 0x2c, 0xb5 } },
    };
    for (const auto& c : cases)
    {
        const uint32_t key[4] = { BigEndianWord(c.key), BigEndianWord(c.key + 4), BigEndianWord(c.key + 8),
                                  BigEndianWord(c.key + 12) };
        const uint32_t in[2] = { BigEndianWord(c.cipher), BigEndianWord(c.cipher + 4) };
        uint32_t out[2] = {};
        if (c.xtea)
            XteaDecipher(key, in, out);
        else
            TeaDecipher(key, in, out);
        EXPECT_EQ(BigEndianWord(c.plain), out[0]) << (c.xtea ? "XTEA" : "TEA");
        EXPECT_EQ(BigEndianWord(c.plain + 4), out[1]) << (c.xtea ? "XTEA" : "TEA");
    }
}

TEST(TeaBlockCiphers, XxteaDeciphersPublishedVectors)
{
    // Key and text as little-endian words, as the reference code reads them.
    {
        std::vector<uint32_t> words = { 0x9d204ce7, 0xc03677f6, 0x320f0555, 0x499c703c, 0x8b8af399, 0x061b6314,
                                        0x7d410085, 0xe65b712c, 0xb7d23609, 0x0270cd59, 0xa23dc8d1 };
        const std::vector<uint32_t> key = LittleEndianWords("0123456789ABCDEF", 16);
        XxteaDecipher(words.data(), static_cast<int>(words.size()), key.data());
        EXPECT_EQ(std::string("All work and no play makes Jack a dull boy.\0", 44), BytesOf(words));
    }
    {
        const unsigned char cipher[] = { 0x78, 0xf4, 0x65, 0xeb, 0x1b, 0x49, 0x85, 0x88,
                                         0x7d, 0x11, 0x84, 0x2e, 0xde, 0x85, 0x36, 0x21 };
        std::vector<uint32_t> words = LittleEndianWords(reinterpret_cast<const char*>(cipher), sizeof(cipher));
        const std::vector<uint32_t> key = LittleEndianWords("Fine. And you?  ", 16);
        XxteaDecipher(words.data(), static_cast<int>(words.size()), key.data());
        EXPECT_EQ(std::string("How do you do?\x02\x02"), BytesOf(words));
    }
}

TEST(TeaBlockCiphers, XxteaLeavesFewerThanTwoWordsAlone)
{
    const uint32_t key[4] = { 1, 2, 3, 4 };
    uint32_t one = 0x12345678;
    XxteaDecipher(&one, 1, key);
    EXPECT_EQ(0x12345678u, one);
    XxteaDecipher(nullptr, 0, key);
}

TEST(TeaCipher, DeciphersNumberListToText)
{
    // XXTEA under MD5("mirror-key"); each word carries one UTF-16 unit in its
    // low half and noise in its high half.
    const char key[] = "mirror-key";
    CTeaCipher cipher(reinterpret_cast<const unsigned char*>(key), static_cast<int>(strlen(key)));
    cipher.ParseNumberList(L"1524693744, 3001674729, 390022309, 875821990, 2642077150, 1047005225, 1569923221, "
                           L"4005239201, 3673453861, 2894985255, 4027351493, 3559289892, 897901059, 1478108025");
    ASSERT_EQ(14u, cipher.m_words.size());
    CString text = L"stale";
    cipher.DecipherToString(text);
    EXPECT_EQ(std::wstring(L"\u955c\u50cf mirror list"), std::wstring(text.GetString(), text.GetLength()));
    // The words themselves stay enciphered: a second call gives the same text.
    CString again;
    cipher.DecipherToString(again);
    EXPECT_TRUE(again == text);
}

TEST(TeaCipher, NumberListStopsAtFirstBadField)
{
    struct
    {
        const wchar_t* list;
        std::vector<uint32_t> words;
    } const cases[] = {
        { L"12, 34, , 56", { 12, 34 } },
        { L"12,34,,56", { 12, 34 } },
        { L" 7 ,\t8 ", { 7, 8 } },
        { L"5,", { 5 } },
        { L"", {} },
        { L"   ", {} },
        { L"1,abc,2", { 1 } },
        { L"1,0,2", { 1 } },
        { L"1,4294967295,2", { 1 } },
        { L"1,99999999999,2", { 1 } },
        { L"4294967294", { 4294967294u } },
    };
    const unsigned char key[] = { 1 };
    for (const auto& c : cases)
    {
        CTeaCipher cipher(key, 1);
        cipher.ParseNumberList(c.list);
        EXPECT_EQ(c.words, cipher.m_words) << '"' << std::string(c.list, c.list + wcslen(c.list)) << '"';
    }
}

TEST(TeaCipher, XteaVariantDeciphersPairs)
{
    const unsigned char unused[] = { 0 };
    CTeaCipher cipher(unused, 1);
    cipher.m_nVariant = CTeaCipher::VariantXtea;
    const uint32_t key[4] = { 0x00010203, 0x04050607, 0x08090a0b, 0x0c0d0e0f };
    memcpy(cipher.m_key, key, sizeof(key));
    cipher.m_words = { 0x497df3d0, 0x72612cb5, 0x0000004A };   // a last odd word is left as it is
    CString text;
    cipher.DecipherToString(text);
    EXPECT_EQ(std::wstring(L"\x4344\x4748\x004A"), std::wstring(text.GetString(), text.GetLength()));
}
