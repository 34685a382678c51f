#include "core/TextHelpers.h"

#include <gtest/gtest.h>

#include <time.h>

#include <string>
#include <vector>

namespace
{
std::vector<std::wstring> Items(const CStringArray& array)
{
    std::vector<std::wstring> items;
    for (INT_PTR i = 0; i < array.GetSize(); ++i)
        items.push_back((const wchar_t*)array[i]);
    return items;
}

std::string Narrow(const wchar_t* text)
{
    std::string out;
    for (; *text; ++text)
        out += (*text < 128) ? (char)*text : '?';
    return out;
}
}  // namespace

TEST(FormatByteSizeShort, PicksTheLargestUnitBelow1024)
{
    struct Case
    {
        ULONGLONG bytes;
        const wchar_t* text;
    } cases[] = {
        {0, L"0.0 bytes"},
        {1023, L"1023.0 bytes"},
        {1024, L"1.0 KB"},
        {1536, L"1.5 KB"},
        {1048575, L"1.0 MB"},  // 1023.999 KB is above 1,023 and moves on
        {5ull * 1024 * 1024, L"5.0 MB"},
        {8ull * 1024 * 1024 * 1024 - 512ull * 1024 * 1024, L"7.5 GB"},
        {1024ull * 1024 * 1024 * 1024, L"1.00 TB"},
        {3ull << 50, L"3.00 PB"},
        {~0ull, L"16.00 EB"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FormatByteSizeShort(c.bytes), CString(c.text)) << c.bytes;
}

TEST(FormatDuration, HoursMinutesSecondsWithoutDays)
{
    struct Case
    {
        ULONGLONG seconds;
        const wchar_t* text;
    } cases[] = {
        {0, L"00:00:00"},      {59, L"00:00:59"},     {61, L"00:01:01"},
        {3600, L"01:00:00"},   {86399, L"23:59:59"},  {86400, L"00:00:00"},
        {90061, L"01:01:01"},  {10ull * 86400 + 7322, L"02:02:02"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FormatDuration(c.seconds), CString(c.text)) << c.seconds;
}

TEST(SplitTexts, SplitByCharKeepsEmptyFieldsButNotAFinalOne)
{
    struct Case
    {
        const wchar_t* text;
        std::vector<std::wstring> fields;
    } cases[] = {
        {L"a,b,,c", {L"a", L"b", L"", L"c"}},
        {L"a,b,", {L"a", L"b"}},
        {L",a", {L"", L"a"}},
        {L"", {}},
        {L",", {L""}},
        {L"single", {L"single"}},
    };
    for (const Case& c : cases)
    {
        CStringArray out;
        out.Add(CString(L"stale"));
        SplitByChar(c.text, L',', out);
        EXPECT_EQ(Items(out), c.fields) << Narrow(c.text);
    }
}

TEST(SplitTexts, SplitStringSkipsEmptyTokens)
{
    struct Case
    {
        const wchar_t* text;
        const wchar_t* separators;
        std::vector<std::wstring> tokens;
    } cases[] = {
        {L"a,b,,c", L",", {L"a", L"b", L"c"}},
        {L"a,b,", L",", {L"a", L"b"}},
        {L" one; two ;;three ", L" ;", {L"one", L"two", L"three"}},
        {L",,,", L",", {}},
        {L"", L",", {}},
        {L"whole", L",", {L"whole"}},
    };
    for (const Case& c : cases)
    {
        CStringArray out;
        out.Add(CString(L"stale"));
        SplitString(c.text, c.separators, out);
        EXPECT_EQ(Items(out), c.tokens) << Narrow(c.text);
    }
}

TEST(CollapseSpaces, RunsBecomeOneSpace)
{
    struct Case
    {
        const wchar_t* text;
        const wchar_t* collapsed;
    } cases[] = {
        {L"Kingston  DataTraveler    3.0", L"Kingston DataTraveler 3.0"},
        {L"   leading and trailing   ", L" leading and trailing "},
        {L"tabs\t\tstay", L"tabs\t\tstay"},
        {L"", L""},
        {L"none", L"none"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CollapseSpaces(c.text), CString(c.collapsed)) << Narrow(c.text);
}

TEST(RegexCaptureAll, ReturnsTheWholeMatchAndEveryGroup)
{
    struct Case
    {
        const wchar_t* pattern;
        const wchar_t* text;
        BOOL matched;
        std::vector<std::wstring> groups;
    } cases[] = {
        {L"Percentage Encrypted: +([0-9.]+)%", L"Status\r\n    Percentage Encrypted: 42.5%\r\n", TRUE,
         {L"Percentage Encrypted: 42.5%", L"42.5"}},
        {L"(\\w+)@(\\w+)\\.(com|org)", L"mail bob@example.org now", TRUE,
         {L"bob@example.org", L"bob", L"example", L"org"}},
        // An unset group in the middle is an empty text; unset trailing groups are left out.
        {L"(a)(x)?(b)(y)?", L"ab", TRUE, {L"ab", L"a", L"", L"b"}},
        {L"\u52a0\u5bc6\u767e\u5206\u6bd4: (\\d+)", L"\u52a0\u5bc6\u767e\u5206\u6bd4: 73", TRUE,
         {L"\u52a0\u5bc6\u767e\u5206\u6bd4: 73", L"73"}},
        {L"only once (\\d)", L"only once 1, only once 2", TRUE, {L"only once 1", L"1"}},
        {L"absent (\\d+)", L"nothing to see", FALSE, {}},
        {L"unbalanced (group", L"unbalanced (group", FALSE, {}},
        {L"[z-a]", L"z", FALSE, {}},
    };
    for (const Case& c : cases)
    {
        CStringArray out;
        out.Add(CString(L"stale"));
        EXPECT_EQ(RegexCaptureAll(c.pattern, c.text, out), c.matched) << Narrow(c.pattern);
        EXPECT_EQ(Items(out), c.groups) << Narrow(c.pattern);
    }
}

TEST(RandomName10, TenLettersAndDigitsSameWithinOneSecond)
{
    wchar_t first[11], second[11];
    for (int attempt = 0; attempt < 5; ++attempt)
    {
        time_t before = time(NULL);
        RandomName10(first);
        RandomName10(second);
        if (time(NULL) == before)
            break;
    }
    EXPECT_EQ(std::wstring(first), std::wstring(second));
    ASSERT_EQ(wcslen(first), 10u);
    for (int i = 0; i < 10; ++i)
        EXPECT_TRUE(iswalnum(first[i]) && first[i] < 128) << i;
}
