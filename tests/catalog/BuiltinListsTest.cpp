#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/catalog/CatalogTestSupport.h"

using namespace cattest;

namespace
{

const ULONGLONG kMiB = 1024ULL * 1024ULL;

// "name:badge" for every element, in order.
template <class Array>
std::vector<std::string> Rows(const Array& list)
{
    std::vector<std::string> rows;
    for (int i = 0; i < list.GetSize(); ++i)
        rows.push_back(Narrow(W(list[i].m_strId)) + ":" + std::to_string(list[i].m_nBadge));
    return rows;
}

std::vector<std::string> CategoryRows()
{
    std::vector<std::string> rows;
    for (int i = 0; i < theApp.m_osCategories.GetSize(); ++i)
        rows.push_back(Narrow(W(theApp.m_osCategories[i].m_strName)) + ":" +
                       std::to_string(theApp.m_osCategories[i].m_nBadge));
    return rows;
}

std::string Badges(const std::vector<std::string>& rows)
{
    std::string out;
    for (const std::string& row : rows)
        out += row.substr(row.rfind(':') + 1);
    return out;
}

struct FactsCase
{
    const char* label;
    BOOL notMbr;
    ULONGLONG memory;
    const wchar_t* os;
    const char* firstCategory;
    const char* categoryBadges;
    const char* group1Badges;
    const char* group3Badges;
    int peIndex;
    const wchar_t* recommendationPart;
};

const FactsCase kFacts[] = {
    {"gpt disk wins over memory and name", TRUE, 1024 * kMiB, L"Windows XP", "Win11", "1000222", "10002222",
     "10002222", 2, L"UEFI"},
    {"old windows with memory", FALSE, 4096 * kMiB, L"Windows 7", "Win7", "10000002", "10000002", "10000002", 2,
     L"Windows 7 或 Windows 10"},
    {"os name compared with case", FALSE, 4096 * kMiB, L"windows 7", "Win10", "10000000", "10000000", "10000000",
     2, L"Windows 10 64 位"},
    {"other windows with memory", FALSE, 3001 * kMiB, L"Windows 10", "Win10", "10000000", "10000000", "10000000",
     2, L"Windows 10 64 位"},
    {"exactly 3000 MiB is little memory", FALSE, 3000 * kMiB, L"Windows 7", "Lite", "10000000", "10000000",
     "10000000", 0, L"3 GB"},
};

}  // namespace

TEST(BuiltinLists, SystemFactsChooseTheVariant)
{
    for (const FactsCase& c : kFacts)
    {
        SCOPED_TRACE(c.label);
        ResetCatalogState();
        theApp.m_nPeIndex = 7;
        const CString recommendation = theApp.BuildBuiltinLists(c.os, c.memory, c.notMbr);

        const std::vector<std::string> categories = CategoryRows();
        ASSERT_FALSE(categories.empty());
        EXPECT_EQ(std::string(c.firstCategory) + ":1", categories[0]);
        EXPECT_EQ(c.categoryBadges, Badges(categories));
        EXPECT_EQ(c.group1Badges, Badges(Rows(theApp.m_builtinEntries)));
        EXPECT_EQ("100", Badges(Rows(theApp.m_builtinEntries2)));
        EXPECT_EQ(c.group3Badges, Badges(Rows(theApp.m_builtinEntries3)));
        EXPECT_EQ(c.peIndex, theApp.m_nPeIndex);
        EXPECT_GE(recommendation.Find(c.recommendationPart), 0) << Narrow(W(recommendation));
    }
}

TEST(BuiltinLists, GptListsAreTheBuiltInSkeleton)
{
    ResetCatalogState();
    theApp.BuildBuiltinLists(L"", 16384 * kMiB, TRUE);
    EXPECT_EQ((std::vector<std::string>{"Win11:1", "Win10:0", "Server:0", "Win81:0", "Win7:2", "WinXP:2", "Lite:2"}),
              CategoryRows());
    EXPECT_EQ((std::vector<std::string>{"Orig_Win11_23H2:1", "Orig_Win11_LTSC:0", "Orig_Win10_22H2:0",
                                        "Orig_Win10_LTSC:0", "Orig_Server2019:2", "Orig_Win81:2", "Orig_Win7_SP1:2",
                                        "Orig_WinXP_SP3:2"}),
              Rows(theApp.m_builtinEntries));
    EXPECT_EQ((std::vector<std::string>{"Tool_DriverPack:1", "Tool_Runtime:0", "Tool_Office:0"}),
              Rows(theApp.m_builtinEntries2));

    // A built-in entry carries only its section and badge; the rest is a fresh record's.
    RecordView expected = FreshView();
    expected.id = L"Orig_Win11_23H2";
    expected.badge = 1;
    expected.name = W(theApp.m_builtinEntries[0].m_strName);
    expected.title = W(theApp.m_builtinEntries[0].m_strTitle);
    ExpectRecord(expected, View(theApp.m_builtinEntries[0]), "first group-1 entry");
}

// Every category header must group entries: its bit comes from the name, and
// the entries read under it get the same bit from their token (the category
// name), except the catch-all category, which lists everything.
TEST(BuiltinLists, EveryCategoryGroupsItsOwnEntries)
{
    const struct
    {
        BOOL notMbr;
        ULONGLONG memory;
        const wchar_t* os;
    } variants[] = {{TRUE, 8192 * kMiB, L""}, {FALSE, 8192 * kMiB, L"Windows XP"}, {FALSE, 8192 * kMiB, L""},
                    {FALSE, 1024 * kMiB, L""}};
    for (const auto& v : variants)
    {
        ResetCatalogState();
        theApp.BuildBuiltinLists(v.os, v.memory, v.notMbr);
        for (int i = 0; i < theApp.m_osCategories.GetSize(); ++i)
        {
            const COsCatInfo& category = theApp.m_osCategories[i];
            COnlinefileinfo entry;
            entry.m_strCatTokens = category.m_strName;
            entry.ParseCatFlags();
            EXPECT_EQ(category.m_byCatBits, entry.m_byCatBits) << Narrow(W(category.m_strName));
            if (category.m_strName != L"Featured")
            {
                EXPECT_NE(0x80, category.m_byCatBits) << Narrow(W(category.m_strName));
            }
        }
    }
}

TEST(BuiltinLists, ASecondRunGivesTheSameLists)
{
    ResetCatalogState();
    theApp.BuildBuiltinLists(L"Windows 10", 8192 * kMiB, FALSE);
    const std::vector<std::string> first = CategoryRows();
    const std::vector<std::string> group1 = Rows(theApp.m_builtinEntries);
    theApp.BuildBuiltinLists(L"Windows 10", 8192 * kMiB, FALSE);
    EXPECT_EQ(first, CategoryRows());
    EXPECT_EQ(group1, Rows(theApp.m_builtinEntries));
    EXPECT_EQ(3, theApp.m_builtinEntries2.GetSize());
    EXPECT_EQ(8, theApp.m_builtinEntries3.GetSize());
}
