#include "framework/TextConvert.h"

#include "StringPrinters.h"

#include <gtest/gtest.h>

#include <string.h>

TEST(Utf8, RoundTripsTextOutsideTheAnsiCodePage) {
    const wchar_t* texts[] = {
        L"",
        L"plain",
        L"中文镜像 ISO",
        L"Ünïcödé – ПРИВЕТ",
        L"\xD83D\xDE00 beyond the basic plane",
    };
    for (const wchar_t* text : texts) {
        const CStringA utf8 = ToUtf8(text);
        EXPECT_EQ(FromUtf8(utf8), CString(text));
        EXPECT_EQ(FromUtf8(utf8.GetString()), CString(text));
    }
}

TEST(Utf8, EncodesToTheExpectedBytes) {
    struct Case {
        const wchar_t* text;
        const char* bytes;
    } cases[] = {
        {L"A", "A"},
        {L"é", "\xC3\xA9"},
        {L"中", "\xE4\xB8\xAD"},
        {L"\xD83D\xDE00", "\xF0\x9F\x98\x80"},
        // An unpaired surrogate cannot be encoded.
        {L"\xD800", "\xEF\xBF\xBD"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ToUtf8(c.text), CStringA(c.bytes)) << c.bytes;
}

TEST(Utf8, DecodesAnExactByteCountZerosIncluded) {
    const char bytes[] = "ab\0\xE4\xB8\xAD" "tail";
    const CString s = FromUtf8(bytes, 6);
    EXPECT_EQ(s.GetLength(), 4);
    EXPECT_EQ(s.GetAt(2), L'\0');
    EXPECT_EQ(s.GetAt(3), L'中');
    EXPECT_EQ(FromUtf8(bytes), CString(L"ab"));
    EXPECT_TRUE(FromUtf8(nullptr).IsEmpty());
    EXPECT_TRUE(FromUtf8(bytes, 0).IsEmpty());
}

TEST(Utf8, MalformedBytesBecomeReplacementCharacters) {
    const struct {
        const char* bytes;
        const wchar_t* want;
    } cases[] = {
        {"a\xFF" "b", L"a\xFFFD" "b"},
        {"\xC3", L"\xFFFD"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FromUtf8(c.bytes), CString(c.want)) << c.bytes;
}

TEST(Ansi, AsciiRoundTripsAndMatchesTheImplicitConversions) {
    const CString text(L"Setup 1.0 (x86)");
    const CStringA ansi = ToAnsi(text);
    EXPECT_EQ(ansi, CStringA("Setup 1.0 (x86)"));
    EXPECT_EQ(FromAnsi(ansi), text);
    EXPECT_EQ(FromAnsi("Setup 1.0", 5), CString(L"Setup"));
    EXPECT_EQ(CStringA(text), ansi);
    EXPECT_EQ(CString(ansi), text);
}

// Whatever the code page, a character it lacks must not vanish silently.
TEST(Ansi, UnmappableCharactersLeaveAPlaceholder) {
    const CStringA ansi = ToAnsi(L"a\xD83D\xDE00" L"b");
    ASSERT_GE(ansi.GetLength(), 3);
    EXPECT_EQ(ansi.GetAt(0), 'a');
    EXPECT_EQ(ansi.GetAt(ansi.GetLength() - 1), 'b');
}
