#include "framework/String.h"

#include "CheckRecorder.h"
#include "StringPrinters.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

std::vector<CString> AllTokens(const CString& text, const wchar_t* delims, int* finalPos) {
    std::vector<CString> tokens;
    int pos = 0;
    for (int guard = 0; guard < 100; ++guard) {
        CString token = text.Tokenize(delims, pos);
        if (pos < 0) {
            EXPECT_TRUE(token.IsEmpty());
            break;
        }
        tokens.push_back(token);
    }
    *finalPos = pos;
    return tokens;
}

}  // namespace

TEST(StringExtract, LeftMidRightClampOutOfRangeArguments) {
    const CString s(L"abcdef");
    struct Case {
        CString got;
        const wchar_t* want;
    } cases[] = {
        {s.Left(2), L"ab"},      {s.Left(0), L""},         {s.Left(-3), L""},
        {s.Left(99), L"abcdef"}, {s.Right(2), L"ef"},      {s.Right(-1), L""},
        {s.Right(99), L"abcdef"}, {s.Mid(2), L"cdef"},     {s.Mid(2, 3), L"cde"},
        {s.Mid(4, 99), L"ef"},   {s.Mid(-2, 3), L"abc"},   {s.Mid(6), L""},
        {s.Mid(99, 2), L""},     {s.Mid(1, -1), L""},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(c.got, c.want);
}

TEST(StringSearch, FindFromAStartPosition) {
    const CString s(L"a.b.c");
    struct Case {
        int got;
        int want;
    } cases[] = {
        {s.Find(L'.'), 1},        {s.Find(L'.', 2), 3},    {s.Find(L'.', 4), -1},
        {s.Find(L'.', -5), 1},    {s.Find(L'.', 99), -1},  {s.Find(L'x'), -1},
        {s.Find(L"b.c"), 2},      {s.Find(L"b.c", 3), -1}, {s.Find(L"", 2), 2},
        {s.Find(L"c", 99), -1},   {s.Find(L"a.b.c.d"), -1},
        {s.ReverseFind(L'.'), 3}, {s.ReverseFind(L'x'), -1},
        {s.FindOneOf(L"cb"), 2},  {s.FindOneOf(L"xyz"), -1}, {s.FindOneOf(L""), -1},
    };
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i)
        EXPECT_EQ(cases[i].got, cases[i].want) << "case " << i;
}

TEST(StringTokenize, SkipsEmptyTokensAndEndsWithMinusOne) {
    struct Case {
        const wchar_t* text;
        const wchar_t* delims;
        std::vector<CString> want;
    } cases[] = {
        {L"w10|w7|xp", L"|", {L"w10", L"w7", L"xp"}},
        {L"||a|||b||", L"|", {L"a", L"b"}},
        {L"one", L"|", {L"one"}},
        {L"", L"|", {}},
        {L"|||", L"|", {}},
        {L" a ,b;c ", L",; ", {L"a", L"b", L"c"}},
        {L"a|b", L"", {L"a|b"}},
    };
    for (const Case& c : cases) {
        int pos = 0;
        EXPECT_EQ(AllTokens(c.text, c.delims, &pos), c.want) << c.text;
        EXPECT_EQ(pos, -1) << c.text;
    }
}

TEST(StringTokenize, NextPositionIsPastTheEndingDelimiter) {
    const CString s(L"ab|cd");
    int pos = 0;
    EXPECT_STREQ(s.Tokenize(L"|", pos), L"ab");
    EXPECT_EQ(pos, 3);
    EXPECT_STREQ(s.Tokenize(L"|", pos), L"cd");
    pos = -1;
    EXPECT_STREQ(s.Tokenize(L"|", pos), L"");
    EXPECT_EQ(pos, -1);
}

TEST(StringEdit, ReplaceCountsNonOverlappingOccurrences) {
    struct Case {
        const wchar_t* text;
        const wchar_t* from;
        const wchar_t* to;
        int count;
        const wchar_t* want;
    } cases[] = {
        {L"aaaa", L"aa", L"b", 2, L"bb"},
        {L"aaa", L"aa", L"b", 1, L"ba"},
        {L"a.b.c", L".", L"\\\\", 2, L"a\\\\b\\\\c"},
        {L"path\\\\to", L"\\\\", L"\\", 1, L"path\\to"},
        {L"abc", L"", L"x", 0, L"abc"},
        {L"abc", L"b", L"", 1, L"ac"},
        {L"abc", L"x", L"y", 0, L"abc"},
    };
    for (const Case& c : cases) {
        CString s(c.text);
        EXPECT_EQ(s.Replace(c.from, c.to), c.count) << c.text;
        EXPECT_STREQ(s, c.want) << c.text;
    }
}

TEST(StringEdit, ReplaceAcceptsItsOwnTextAsArgument) {
    CString s(L"abc");
    EXPECT_EQ(s.Replace(L"b", s), 1);
    EXPECT_STREQ(s, L"aabcc");
}

TEST(StringEdit, ReplaceAndRemoveCharacters) {
    CString s(L"a/b/c/");
    EXPECT_EQ(s.Replace(L'/', L'\\'), 3);
    EXPECT_STREQ(s, L"a\\b\\c\\");
    EXPECT_EQ(s.Remove(L'\\'), 3);
    EXPECT_STREQ(s, L"abc");
    EXPECT_EQ(s.Remove(L'x'), 0);
}

TEST(StringEdit, InsertAndDeleteClampPositions) {
    struct Case {
        CString (*edit)();
        const wchar_t* want;
    } cases[] = {
        {[] { CString s(L"abc"); s.Insert(1, L'x'); return s; }, L"axbc"},
        {[] { CString s(L"abc"); s.Insert(-4, L"xy"); return s; }, L"xyabc"},
        {[] { CString s(L"abc"); s.Insert(99, L"xy"); return s; }, L"abcxy"},
        {[] { CString s(L"abcdef"); s.Delete(1, 2); return s; }, L"adef"},
        {[] { CString s(L"abcdef"); s.Delete(4, 99); return s; }, L"abcd"},
        {[] { CString s(L"abcdef"); s.Delete(-1, 2); return s; }, L"cdef"},
        {[] { CString s(L"abcdef"); s.Delete(6); return s; }, L"abcdef"},
        {[] { CString s(L"abcdef"); s.Delete(2, -1); return s; }, L"abcdef"},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(c.edit(), c.want);
    CString s(L"abc");
    EXPECT_EQ(s.Insert(0, L"12"), 5);
    EXPECT_EQ(s.Delete(0, 4), 1);
}

TEST(StringEdit, TrimWhiteSpaceOrGivenCharacters) {
    struct Case {
        CString (*edit)();
        const wchar_t* want;
    } cases[] = {
        {[] { CString s(L" \t a b \r\n"); return s.Trim(); }, L"a b"},
        {[] { CString s(L"  a  "); return s.TrimLeft(); }, L"a  "},
        {[] { CString s(L"  a  "); return s.TrimRight(); }, L"  a"},
        {[] { CString s(L" \t\r\n"); return s.Trim(); }, L""},
        {[] { CString s(L"\\\\dir\\\\"); return s.TrimRight(L'\\'); }, L"\\\\dir"},
        {[] { CString s(L"\"x\""); return s.Trim(L'"'); }, L"x"},
        {[] { CString s(L"/\\a/b\\/"); return s.Trim(L"/\\"); }, L"a/b"},
        {[] { CString s(L"xxxx"); return s.TrimLeft(L"x"); }, L""},
        {[] { CString s(L"\x3000" L"全角\x3000"); return s.Trim(); }, L"全角"},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(c.edit(), c.want);
}

TEST(StringCase, CompareNoCaseFoldsBeyondAscii) {
    struct Case {
        const wchar_t* a;
        const wchar_t* b;
        int sign;
    } cases[] = {
        {L"C:\\Windows", L"c:\\WINDOWS", 0},
        {L"ÄÖÜ", L"äöü", 0},
        {L"ПРИВЕТ", L"привет", 0},
        {L"中文", L"中文", 0},
        {L"a", L"B", -1},
        {L"B", L"a", 1},
        {L"ab", L"AB c", -1},
        {L"", L"", 0},
        // Ordered as lower case, like _wcsicmp: '_' sorts before 'z'.
        {L"a_", L"AZ", -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CString(c.a).CompareNoCase(c.b), c.sign) << c.a << L" / " << c.b;
        EXPECT_EQ(CString(c.b).CompareNoCase(c.a), -c.sign) << c.b << L" / " << c.a;
    }
}

TEST(StringCase, MakeUpperAndLowerMapAllLettersAndChain) {
    CString s(L"Abc-Äé-Я");
    EXPECT_STREQ(s.MakeUpper(), L"ABC-ÄÉ-Я");
    EXPECT_STREQ(s.MakeLower(), L"abc-äé-я");
    EXPECT_EQ(CString(L"x").MakeUpper().GetLength(), 1);
}

TEST(StringCompare, OrdinalOrderAndEquality) {
    const CString a(L"abc");
    EXPECT_TRUE(a == L"abc");
    EXPECT_TRUE(L"abc" == a);
    EXPECT_TRUE(a != CString(L"ABC"));
    EXPECT_TRUE(a != L"ab");
    EXPECT_EQ(a.Compare(L"abd"), -1);
    EXPECT_EQ(a.Compare(L"abc"), 0);
    EXPECT_EQ(a.Compare(L"ab"), 1);
    EXPECT_EQ(a.Compare(nullptr), 1);

    std::vector<CString> v = {L"b", L"B", L"a", L"ab", L""};
    std::sort(v.begin(), v.end());
    EXPECT_EQ(v, (std::vector<CString>{L"", L"B", L"a", L"ab", L"b"}));
}

TEST(StringConcat, OperatorsAcceptStringsPointersAndCharacters) {
    const CString dir(L"C:\\data");
    EXPECT_STREQ(dir + L"\\" + CString(L"file.iso"), L"C:\\data\\file.iso");
    EXPECT_STREQ(L"[" + dir + L']', L"[C:\\data]");
    EXPECT_STREQ(L'<' + dir, L"<C:\\data");
    CString s(L"ab");
    s += s;
    s += L'c';
    s += static_cast<const wchar_t*>(nullptr);
    EXPECT_STREQ(s, L"ababc");
}

TEST(StringConstruct, FromNarrowRepeatCountAndNull) {
    EXPECT_STREQ(CString("narrow text"), L"narrow text");
    EXPECT_STREQ(CString("abcdef", 3), L"abc");
    EXPECT_STREQ(CString(L"abcdef", 4), L"abcd");
    EXPECT_STREQ(CString(L'-', 3), L"---");
    EXPECT_TRUE(CString(L'-', 0).IsEmpty());
    EXPECT_TRUE(CString(static_cast<const wchar_t*>(nullptr)).IsEmpty());
    EXPECT_TRUE(CString(static_cast<const char*>(nullptr)).IsEmpty());
    CString s;
    s = "narrow";
    EXPECT_STREQ(s, L"narrow");
    s = L'x';
    EXPECT_STREQ(s, L"x");
}

TEST(StringBuffer, SystemCallFillsBufferAndReleaseCutsAtZero) {
    CString path;
    const DWORD n = GetSystemDirectoryW(path.GetBuffer(MAX_PATH), MAX_PATH);
    path.ReleaseBuffer();
    ASSERT_GT(n, 0u);
    EXPECT_EQ(path.GetLength(), static_cast<int>(n));
    EXPECT_EQ(path.Find(L'\0'), -1);
    EXPECT_EQ(path[1], L':');
}

TEST(StringBuffer, GetBufferKeepsTextAndReleaseTakesAnExplicitLength) {
    CString s(L"abc");
    wchar_t* p = s.GetBuffer(10);
    EXPECT_EQ(wcscmp(p, L"abc"), 0);
    p[3] = L'd';
    p[4] = L'e';
    s.ReleaseBuffer(4);
    EXPECT_STREQ(s, L"abcd");

    p = s.GetBufferSetLength(2);
    EXPECT_EQ(s.GetLength(), 2);
    p[1] = L'z';
    s.ReleaseBuffer();
    EXPECT_STREQ(s, L"az");

    // A smaller request never shortens the text.
    s.GetBuffer(0);
    s.ReleaseBuffer();
    EXPECT_STREQ(s, L"az");
}

using StringMisuse = CheckRecorder;

TEST_F(StringMisuse, CharacterAccessOutsideTheTextIsReportedAndHarmless) {
    CString s(L"ab");
    EXPECT_EQ(s.GetAt(2), L'\0');
    EXPECT_EQ(s[-1], L'\0');
    s.SetAt(5, L'x');
    EXPECT_EQ(TakeFailures(), 3);
    EXPECT_STREQ(s, L"ab");

    s.SetAt(1, L'x');
    EXPECT_EQ(s.GetAt(1), L'x');
    EXPECT_EQ(TakeFailures(), 0);
}

TEST_F(StringMisuse, ReleaseBufferBeyondTheBufferIsReportedAndIgnored) {
    CString s(L"abc");
    s.GetBuffer(4);
    s.ReleaseBuffer(50);
    EXPECT_EQ(TakeFailures(), 1);
    EXPECT_EQ(s.GetLength(), 4);
}
