#include "framework/String.h"

#include "StringPrinters.h"

#include <gtest/gtest.h>

namespace {

template <class... Args>
CString FormatW(const wchar_t* format, const Args&... args) {
    CString s;
    s.Format(format, args...);
    return s;
}

template <class... Args>
CStringA FormatA(const char* format, const Args&... args) {
    CStringA s;
    s.Format(format, args...);
    return s;
}

}  // namespace

// Windows code relies on the system library's rules, which MinGW's own
// printf family does not follow (%s in a wide format, %I64d).
TEST(StringFormat, FollowsTheSystemLibraryRules) {
    EXPECT_EQ(FormatW(L"%s|%d|%S", L"wide", 5, "narrow"), CString(L"wide|5|narrow"));
    EXPECT_EQ(FormatW(L"%I64d", -1234567890123LL), CString(L"-1234567890123"));
    EXPECT_EQ(FormatW(L"%I64u", 18446744073709551615ULL), CString(L"18446744073709551615"));
    EXPECT_EQ(FormatW(L"%08X|%x", 0xBEEFu, 255u), CString(L"0000BEEF|ff"));
    EXPECT_EQ(FormatW(L"%.2f|%5.1f", 3.14159, 2.26), CString(L"3.14|  2.3"));
    EXPECT_EQ(FormatW(L"%c%c", L'中', 'x'), CString(L"中x"));
    EXPECT_EQ(FormatW(L"%-4s|%4s|%%", L"ab", L"cd"), CString(L"ab  |  cd|%"));
    EXPECT_EQ(FormatW(L"%ls|%hs", L"long", "short"), CString(L"long|short"));
    EXPECT_EQ(FormatW(L"no arguments"), CString(L"no arguments"));

    EXPECT_EQ(FormatA("%s|%d|%S", "narrow", -7, L"wide"), CStringA("narrow|-7|wide"));
    EXPECT_EQ(FormatA("%I64d|%02X", 4294967296LL, 10u), CStringA("4294967296|0A"));
}

TEST(StringFormat, StringObjectsPassAsTheirText) {
    const CString wide(L"C:\\data");
    const CStringA narrow("mirror");
    EXPECT_EQ(FormatW(L"%s\\%S", wide, narrow), CString(L"C:\\data\\mirror"));
    EXPECT_EQ(FormatA("%S/%s", wide, narrow), CStringA("C:\\data/mirror"));
}

TEST(StringFormat, LongOutputsAreComplete) {
    for (int length : {0, 1, 510, 511, 512, 513, 4096, 100000}) {
        const CString fill(L'x', length);
        const CString s = FormatW(L"<%s>", fill);
        EXPECT_EQ(s.GetLength(), length + 2) << length;
        EXPECT_EQ(s, L"<" + fill + L">") << length;

        const CStringA a = FormatA("%s!", CStringA('y', length));
        EXPECT_EQ(a.GetLength(), length + 1) << length;
        EXPECT_EQ(a.ReverseFind('!'), length) << length;
    }
}

TEST(StringFormat, OwnTextMayBeAnArgument) {
    CString s(L"old");
    s.Format(L"[%s]", s);
    EXPECT_EQ(s, CString(L"[old]"));
    s.AppendFormat(L"+%s", s);
    EXPECT_EQ(s, CString(L"[old]+[old]"));
}

TEST(StringFormat, AppendFormatAddsToTheEnd) {
    CString s(L"size=");
    s.AppendFormat(L"%d MiB", 4096);
    s.AppendFormat(L"%s", L"");
    EXPECT_EQ(s, CString(L"size=4096 MiB"));
    CStringA a("n=");
    a.AppendFormat("%u", 3u);
    EXPECT_EQ(a, CStringA("n=3"));
}

TEST(StringFormat, RejectedFormatEmptiesFormatAndLeavesAppendFormatAlone) {
    CString s(L"kept");
    s.AppendFormat(nullptr);
    EXPECT_EQ(s, CString(L"kept"));
    s.Format(nullptr);
    EXPECT_TRUE(s.IsEmpty());
    CStringA a("kept");
    a.Format(nullptr);
    EXPECT_TRUE(a.IsEmpty());
}
