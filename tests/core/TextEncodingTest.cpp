#include "core/TextEncoding.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/TestFiles.h"

using testsupport::FixturePath;
using testsupport::ScratchFolder;

namespace
{
std::wstring Wide(const CString& text)
{
    return std::wstring(text.GetString(), text.GetLength());
}

const unsigned char* Bytes(const std::string& s)
{
    return reinterpret_cast<const unsigned char*>(s.data());
}
} // namespace

TEST(Utf8ToUtf16, DecodesValidSequences)
{
    struct
    {
        std::string bytes;
        std::wstring units;
    } const cases[] = {
        { "abc", L"abc" },
        { "\xc3\xa9", L"\u00e9" },
        { "\xe4\xbd\xa0\xe5\xa5\xbd", L"\u4f60\u597d" },
        { "\xf0\x9f\x98\x80", L"\xd83d\xde00" },
        { "\xf4\x8f\xbf\xbf", L"\xdbff\xdfff" },   // U+10FFFF, the last value
        { "\xe0\xa0\x80", L"\u0800" },             // the first value that needs three bytes
        { "", L"" },
    };
    for (const auto& c : cases)
    {
        wchar_t out[16];
        const int n = Utf8ToUtf16(Bytes(c.bytes), static_cast<int>(c.bytes.size()), out, 16);
        ASSERT_EQ(static_cast<int>(c.units.size()), n);
        EXPECT_EQ(c.units, std::wstring(out, n));
    }
}

TEST(Utf8ToUtf16, RejectsMalformedSequences)
{
    const std::string cases[] = {
        "\xc0\x80",             // overlong two-byte forms
        "\xc1\xbf",
        "\xe0\x80\x80",         // overlong three-byte form
        "\xf0\x80\x80\x80",     // overlong four-byte form
        "\xf4\x90\x80\x80",     // past U+10FFFF
        "\xf5\x80\x80\x80",
        "\xf8\x88\x80\x80\x80", // five-byte pattern
        "\x80",                 // continuation without a lead
        "a\xe4\xbd",            // cut short
        "\xc3\x41",             // bad continuation
    };
    for (const std::string& bytes : cases)
    {
        wchar_t out[16];
        EXPECT_EQ(-1, Utf8ToUtf16(Bytes(bytes), static_cast<int>(bytes.size()), out, 16)) << bytes.size();
    }
}

TEST(Utf8ToUtf16, StopsWhenOutputIsFull)
{
    wchar_t out[4] = {};
    const std::string text = "a\xc3\xa9z";
    EXPECT_EQ(1, Utf8ToUtf16(Bytes(text), static_cast<int>(text.size()), out, 1));
    EXPECT_EQ(L'a', out[0]);
    // A pair needs two units: with room for one, nothing more is written.
    const std::string emoji = "a\xf0\x9f\x98\x80";
    EXPECT_EQ(1, Utf8ToUtf16(Bytes(emoji), static_cast<int>(emoji.size()), out, 2));
    EXPECT_EQ(3, Utf8ToUtf16(Bytes(emoji), static_cast<int>(emoji.size()), out, 3));
}

TEST(CStringFromUtf8, FallsBackToAnsiForMalformedBytes)
{
    EXPECT_EQ(L"\u7b80\u4f53", Wide(CStringFromUtf8(CStringA("\xe7\xae\x80\xe4\xbd\x93"))));
    EXPECT_EQ(L"plain", Wide(CStringFromUtf8(CStringA("plain"))));
    EXPECT_TRUE(CStringFromUtf8(CStringA()).IsEmpty());

    const char ansi[] = "caf\xe9";
    wchar_t expected[8] = {};
    const int n = MultiByteToWideChar(CP_ACP, 0, ansi, 4, expected, 8);
    EXPECT_EQ(std::wstring(expected, n), Wide(CStringFromUtf8(CStringA(ansi))));
}

TEST(IsValidUtf8, NeedsANonAsciiByteAndClosedSequences)
{
    struct
    {
        std::string bytes;
        bool valid;
    } const cases[] = {
        { "plain ascii", false },
        { "", false },
        { "caf\xc3\xa9", true },
        { "\xe4\xbd\xa0", true },
        { "\xf0\x9f\x98\x80", true },
        { "\xf8\x80\x80\x80\x80", true },       // the historical five- and six-byte forms pass
        { "\xfc\x80\x80\x80\x80\x80", true },
        { "\xe4\xbd", false },                  // left open at the end
        { "\x80 lone continuation", false },
        { "caf\xe9 ansi", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.valid, IsValidUtf8(Bytes(c.bytes), static_cast<int>(c.bytes.size()))) << c.bytes.size();
}

TEST(DetectTextEncoding, JudgesMarksAndTheFirst500Bytes)
{
    ScratchFolder scratch;
    std::string cutInSequence(499, 'a');
    cutInSequence += "\xe4\xbd\xa0 rest of the text";     // the sample ends after the lead byte
    std::string validAfterSample(500, 'a');
    validAfterSample += "\xe4\xbd\xa0";                   // non-ASCII only after the sample
    struct
    {
        const wchar_t* name;
        std::string bytes;
        int code;
    } const cases[] = {
        { L"ascii.txt", "0123456789", kTextAnsi },
        { L"empty.txt", "", kTextAnsi },
        { L"utf8.txt", "name=\xc3\xa9t\xc3\xa9", kTextUtf8 },
        { L"ansi.txt", "name=caf\xe9", kTextAnsi },
        { L"le.txt", std::string("\xff\xfe[\0S\0]\0", 8), kTextUtf16Le },
        { L"be.txt", std::string("\xfe\xff\0[\0S\0]", 8), kTextUtf16Be },
        { L"bom.txt", "\xef\xbb\xbf[S]", kTextUtf8Bom },
        { L"cut.txt", cutInSequence, kTextAnsi },
        { L"late.txt", validAfterSample, kTextAnsi },
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.code, DetectTextEncoding(scratch.Write(c.name, c.bytes).c_str()))
            << std::string(c.name, c.name + wcslen(c.name));
    EXPECT_EQ(kTextUnreadable, DetectTextEncoding(scratch.File(L"missing.txt").c_str()));
}

TEST(DetectTextEncoding, RecognisesTheFixtureFiles)
{
    EXPECT_EQ(kTextUtf8, DetectTextEncoding(FixturePath(L"core", L"ini-utf8-nobom.ini").c_str()));
    EXPECT_EQ(kTextUtf8Bom, DetectTextEncoding(FixturePath(L"core", L"ini-utf8-bom.ini").c_str()));
    EXPECT_EQ(kTextUtf16Le, DetectTextEncoding(FixturePath(L"core", L"ini-utf16le.ini").c_str()));
}
