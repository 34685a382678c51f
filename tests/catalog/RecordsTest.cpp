#include <gtest/gtest.h>

#include "tests/catalog/CatalogTestSupport.h"

using namespace cattest;

TEST(CatalogRecords, CategoryNamesAndEntryTokensGiveTheSameBits)
{
    const struct
    {
        const wchar_t* category;
        int bits;
    } categories[] = {{L"Win11", 0xC0}, {L"windows10", 0xA0}, {L"WIN81", 0x90}, {L"Win7", 0x88},
                      {L"WinXP", 0x84}, {L"Server", 0x82},    {L"Lite", 0x81},  {L"Featured", 0x80}};
    for (const auto& c : categories)
    {
        COsCatInfo category;
        category.InitByName(c.category, 2);
        EXPECT_EQ(c.bits, category.m_byCatBits) << Narrow(c.category);
        EXPECT_EQ(2, category.m_nBadge);
        EXPECT_EQ(1, category.m_bHasEntries);
    }

    const struct
    {
        const wchar_t* tokens;
        int bits;
    } entries[] = {{L"", 0x80}, {L"win10", 0xA0}, {L"W7|xp", 0x8C}, {L"nothing|srv", 0x82}, {L"mini|lite", 0x81}};
    for (const auto& e : entries)
    {
        COnlinefileinfo entry;
        entry.m_strCatTokens = e.tokens;
        entry.ParseCatFlags();
        EXPECT_EQ(e.bits, entry.m_byCatBits) << Narrow(e.tokens);
    }
}

TEST(CatalogRecords, NextMirrorHandsOutTheListOnceAndStops)
{
    COnlinefileinfo record;
    int index = 5;
    EXPECT_FALSE(record.NextMirror(&index, FALSE));
    EXPECT_EQ(-1, index);

    for (int i = 0; i < MirrorList::kMaxLinks; ++i)
        record.m_mirrorsB.m_anLinks[i] = 100 + i;
    record.m_mirrorsB.m_nCount = MirrorList::kMaxLinks;
    for (int i = 0; i < MirrorList::kMaxLinks; ++i)
    {
        ASSERT_TRUE(record.NextMirror(&index, TRUE));
        EXPECT_EQ(100 + i, index);
    }
    EXPECT_FALSE(record.NextMirror(&index, TRUE));
    EXPECT_EQ(-1, index);
    EXPECT_EQ(MirrorList::kMaxLinks, record.m_mirrorsB.m_nCursor);
    EXPECT_EQ(0, record.m_mirrorsA.m_nCursor);
}

TEST(CatalogRecords, LocalPathPrefersTheRecordsFolder)
{
    ResetCatalogState();
    COnlinefileinfo record;
    record.m_strFileName = L"a.img";
    EXPECT_EQ(L"a.img", W(record.GetLocalPath()));
    g_strDownloadFolder = L"D:\\Data";
    EXPECT_EQ(L"D:\\Data\\a.img", W(record.GetLocalPath()));
    record.m_strFolder = L"E:\\Own";
    EXPECT_EQ(L"E:\\Own\\a.img", W(record.GetLocalPath()));
    g_strDownloadFolder.Empty();
}

TEST(CatalogRecords, ACopyNeverSharesTheOpenFile)
{
    ResetCatalogState();
    HostFolder folder;
    ASSERT_TRUE(WriteBytes(folder.File(L"x.img"), "twelve bytes"));
    const CString path = folder.File(L"x.img");
    {
        COnlinefileinfo original;
        original.m_strFolder = folder.Path();
        original.m_strFileName = L"x.img";
        original.OpenLocalFile();
        ASSERT_NE(INVALID_HANDLE_VALUE, original.m_hFile);
        EXPECT_EQ(12u, original.m_nFileSize);
        {
            COnlinefileinfo copy;
            copy = original;
            EXPECT_EQ(INVALID_HANDLE_VALUE, copy.m_hFile);
            EXPECT_EQ(12u, copy.m_nFileSize);
        }
        // The copy is gone and the original's handle still works (and still
        // keeps the file from being deleted).
        LARGE_INTEGER size = {};
        EXPECT_TRUE(GetFileSizeEx(original.m_hFile, &size));
        EXPECT_FALSE(DeleteFileW(path));
    }
    EXPECT_TRUE(DeleteFileW(path));
}

TEST(CatalogRecords, ResetKeepsTheUsbFlagOnly)
{
    COnlinefileinfo record;
    record.m_bForUsb = 1;
    record.m_strId = L"x";
    record.m_nVerify = 2;
    record.m_mirrorsA.m_nCount = 3;
    record.m_nState = 3;
    record.Reset();
    RecordView expected = FreshView();
    expected.forUsb = 1;
    ExpectRecord(expected, View(record), "after Reset");
}
