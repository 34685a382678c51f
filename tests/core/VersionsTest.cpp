#include "core/Versions.h"

#include <gtest/gtest.h>

#include <ostream>

#include <wctype.h>

#include <string>

struct VersionCase
{
    const wchar_t* first;
    const wchar_t* second;
    int expected;
};

// Shown in the test's name.
void PrintTo(const VersionCase& c, std::ostream* os)
{
    const wchar_t* texts[] = {c.first, c.second};
    for (int i = 0; i < 2; ++i)
    {
        const wchar_t* text = texts[i];
        *os << (i == 1 ? " vs " : "");
        if (text == nullptr)
            *os << "null";
        for (const wchar_t* p = text; p != nullptr && *p; ++p)
            *os << static_cast<char>(*p);
    }
}

class CompareVersionsCases : public ::testing::TestWithParam<VersionCase>
{
};

TEST_P(CompareVersionsCases, ComparesNumberByNumber)
{
    const VersionCase& c = GetParam();
    EXPECT_EQ(c.expected, CompareVersions(c.first, c.second));
}

INSTANTIATE_TEST_SUITE_P(
    Versions, CompareVersionsCases,
    ::testing::Values(
        // Numbers, not texts: 10 is more than 9, and 10 more than 2.
        VersionCase{L"1.2.10.0", L"1.2.9.9", 1}, VersionCase{L"2.0.0.0", L"10.0.0.0", -1},
        VersionCase{L"1.0.0.2", L"1.0.0.1", 1}, VersionCase{L"1.0.0.1", L"1.0.0.1", 0},
        VersionCase{L"0.9.9.9", L"1.0.0.0", -1},
        // The first part that differs decides.
        VersionCase{L"2.0.0.0", L"1.99.99.99", 1}, VersionCase{L"1.3.0.0", L"1.2.99.0", 1},
        // Missing parts are zeros.
        VersionCase{L"1.2", L"1.2.0.0", 0}, VersionCase{L"1.2", L"1.2.0.1", -1}, VersionCase{L"3", L"2.9", 1},
        // Parsing stops at the first part that is no number; "" and junk are 0.0.0.0.
        VersionCase{L"", L"1.0.0.1", -1}, VersionCase{L"1.0.0.1", L"", 1}, VersionCase{L"abc", L"0.0.0.0", 0},
        VersionCase{L"1.x.3.4", L"1.0.0.0", 0}, VersionCase{L"v2.0", L"1.0", -1},
        VersionCase{L"1.2.3.4.5", L"1.2.3.4", 0},
        // Either null: -2.
        VersionCase{nullptr, L"1.0.0.0", -2}, VersionCase{L"1.0.0.0", nullptr, -2}, VersionCase{nullptr, nullptr, -2}),
    [](const ::testing::TestParamInfo<VersionCase>& info) {
        // "1.2.10.0 vs 1.2.9.9" as a test name: letters, digits and underscores only.
        std::string name = std::to_string(info.index) + "_";
        for (const wchar_t* text : {info.param.first, info.param.second})
        {
            name += "_";
            for (const wchar_t* p = text ? text : L"null"; *p; ++p)
                name += iswalnum(*p) ? static_cast<char>(*p) : '_';
        }
        return name;
    });
