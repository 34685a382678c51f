#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <string>

#include "core/ResourceZip.h"
#include "core/SkinPack.h"
#include "tests/core/ResourceTestSupport.h"

namespace
{
// Entries of sample.zip, in archive order.
enum
{
    kPicturesDir = 0,     // "pictures/"
    kFirstBtnOk = 1,      // "pictures/btn_ok.png"
    kSecondBtnOk = 2,     // "other/btn_ok.png"
    kLogoBig = 3,         // "logo_big.png"
    kReadme = 4,          // "Docs/Readme.TXT"
    kStored = 5,          // "stored.bin", not compressed
    kDeflated = 6,        // "deflated.bin"
    kEmpty = 7,           // "empty.txt"
    kOkDir = 8,           // "ok/"
    kEntryCount = 9,
};

class SampleZipTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_zip.LoadFromResource(GetModuleHandleW(nullptr), kSampleZipId, L"BINARY"));
    }

    // The index FindNextEntry stops at, or -1.
    int Find(int mode, int start, const wchar_t* pattern)
    {
        m_zip.SetSearch(mode, start, pattern);
        zip_entry_info info;
        if (!m_zip.FindNextEntry(&info))
            return -1;
        EXPECT_EQ(info.index, m_zip.GetSearchIndex());
        return info.index;
    }

    CResourceZip m_zip;
};

TEST_F(SampleZipTest, EntriesDescribeTheArchive)
{
    zip_entry_info info;
    ASSERT_TRUE(m_zip.GetEntry(-1, &info));
    EXPECT_EQ(kEntryCount, info.index);

    ASSERT_TRUE(m_zip.GetEntry(kFirstBtnOk, &info));
    EXPECT_EQ(kFirstBtnOk, info.index);
    EXPECT_STREQ(L"pictures/btn_ok.png", info.name);
    EXPECT_EQ(12u, info.unc_size);
    EXPECT_EQ(0u, info.attr & FILE_ATTRIBUTE_DIRECTORY);
    FILETIME local;
    SYSTEMTIME when;
    ASSERT_TRUE(FileTimeToLocalFileTime(&info.mtime, &local));
    ASSERT_TRUE(FileTimeToSystemTime(&local, &when));
    EXPECT_EQ(2021, when.wYear);
    EXPECT_EQ(6, when.wMonth);
    EXPECT_EQ(15, when.wDay);
    EXPECT_EQ(10, when.wHour);
    EXPECT_EQ(30, when.wMinute);

    ASSERT_TRUE(m_zip.GetEntry(kStored, &info));
    EXPECT_EQ(1024u, info.comp_size);
    ASSERT_TRUE(m_zip.GetEntry(kPicturesDir, &info));
    EXPECT_NE(0u, info.attr & FILE_ATTRIBUTE_DIRECTORY);

    EXPECT_FALSE(m_zip.GetEntry(kEntryCount, &info));
    EXPECT_FALSE(m_zip.GetEntry(-2, &info));
}

TEST_F(SampleZipTest, SearchFindsByModeWithoutRegardToCase)
{
    struct Case
    {
        const char* what;
        int mode;
        int start;
        const wchar_t* pattern;
        int expected;
    };
    const Case cases[] = {
        {"only the last part of the path", CResourceZip::MatchSuffix, 0, L"btn_ok.png", kFirstBtnOk},
        {"first of two matches wins", CResourceZip::MatchSuffix, 0, L"/btn_ok.png", kFirstBtnOk},
        {"search resumes at its start index", CResourceZip::MatchSuffix, kSecondBtnOk, L"btn_ok.png", kSecondBtnOk},
        {"nothing after the last match", CResourceZip::MatchSuffix, kSecondBtnOk + 1, L"btn_ok.png", -1},
        {"case ignored", CResourceZip::MatchSuffix, 0, L"README.txt", kReadme},
        {"start of a name is not its end", CResourceZip::MatchSuffix, 0, L"logo", -1},
        {"directory never returned", CResourceZip::MatchSuffix, 0, L"pictures/", -1},
        {"directory at the end never returned", CResourceZip::MatchSuffix, 0, L"ok/", -1},
        {"empty pattern: first file", CResourceZip::MatchSuffix, 0, L"", kFirstBtnOk},
        {"prefix", CResourceZip::MatchPrefix, 0, L"OTHER/", kSecondBtnOk},
        {"prefix needs the start", CResourceZip::MatchPrefix, 0, L"btn_ok", -1},
        {"substring skips the directory", CResourceZip::MatchSubstring, 0, L"pictures", kFirstBtnOk},
        {"substring inside", CResourceZip::MatchSubstring, 0, L"EFLATE", kDeflated},
        {"negative start reads as 0", CResourceZip::MatchSubstring, -1, L"btn", kFirstBtnOk},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.expected, Find(c.mode, c.start, c.pattern));
    }
}

TEST_F(SampleZipTest, RepeatedSearchFindsTheSameEntry)
{
    EXPECT_EQ(kFirstBtnOk, Find(CResourceZip::MatchSuffix, 0, L"btn_ok.png"));
    zip_entry_info info;
    ASSERT_TRUE(m_zip.FindNextEntry(&info));
    EXPECT_EQ(kFirstBtnOk, info.index);
}

TEST_F(SampleZipTest, LongPatternIsCutNotOverrun)
{
    std::wstring pattern(2000, L'x');
    pattern += L"btn_ok.png";
    EXPECT_EQ(-1, Find(CResourceZip::MatchSuffix, 0, pattern.c_str()));
}

TEST_F(SampleZipTest, ExtractGivesTheBytesAndTwoZeros)
{
    std::string stored;
    for (int i = 0; i < 4; ++i)
        for (int b = 0; b < 256; ++b)
            stored += static_cast<char>(b);
    struct Case
    {
        int index;
        std::string content;
    };
    const Case cases[] = {
        {kFirstBtnOk, "first btn_ok"},
        {kSecondBtnOk, "second btn_ok"},
        {kStored, stored},
        {kEmpty, ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.index);
        MallocBytes bytes(m_zip.ExtractEntry(c.index));
        ASSERT_NE(nullptr, bytes.p);
        const int size = static_cast<int>(c.content.size());
        EXPECT_EQ(c.content, bytes.Text(size));
        EXPECT_EQ(std::string(2, '\0'), std::string(reinterpret_cast<const char*>(bytes.p) + size, 2));
    }

    zip_entry_info info;
    ASSERT_TRUE(m_zip.GetEntry(kDeflated, &info));
    MallocBytes deflated(m_zip.ExtractEntry(kDeflated));
    ASSERT_NE(nullptr, deflated.p);
    ASSERT_EQ(83000u, info.unc_size);
    std::string tail;
    for (int i = 0; i < 20000; ++i)
        tail += "ABCD";
    EXPECT_EQ(tail, std::string(reinterpret_cast<const char*>(deflated.p) + 3000, 80000));
}

TEST_F(SampleZipTest, ExtractRefusesDirectoriesAndBadIndexes)
{
    EXPECT_EQ(nullptr, m_zip.ExtractEntry(kPicturesDir));
    EXPECT_EQ(nullptr, m_zip.ExtractEntry(kOkDir));
    EXPECT_EQ(nullptr, m_zip.ExtractEntry(kEntryCount));
    EXPECT_EQ(nullptr, m_zip.ExtractEntry(-1));
}

TEST_F(SampleZipTest, ReleaseClosesTheArchive)
{
    m_zip.Release();
    zip_entry_info info;
    EXPECT_FALSE(m_zip.IsOpen());
    EXPECT_FALSE(m_zip.GetEntry(-1, &info));
    m_zip.SetSearch(CResourceZip::MatchSuffix, 0, L"btn_ok.png");
    EXPECT_FALSE(m_zip.FindNextEntry(&info));
    EXPECT_EQ(nullptr, m_zip.ExtractEntry(kFirstBtnOk));
}

TEST(ResourceZipTest, SpoiledEntryFailsAndTheOthersStillExtract)
{
    CResourceZip zip;
    ASSERT_TRUE(zip.LoadFromResource(GetModuleHandleW(nullptr), kDamagedCrcId, L"BINARY"));
    EXPECT_EQ(kEntryCount, zip.GetEntryCount());
    EXPECT_EQ(nullptr, zip.ExtractEntry(kDeflated));
    MallocBytes ok(zip.ExtractEntry(kFirstBtnOk));
    ASSERT_NE(nullptr, ok.p);
    EXPECT_EQ("first btn_ok", ok.Text(12));
}

TEST(ResourceZipTest, BlobsThatAreNoArchiveAreReleased)
{
    const UINT ids[] = {kTruncatedId, kGarbageId, kBlobId, kSampleXteaId};
    for (UINT id : ids)
    {
        SCOPED_TRACE(id);
        CResourceZip zip;
        EXPECT_FALSE(zip.LoadFromResource(GetModuleHandleW(nullptr), id, L"BINARY"));
        EXPECT_FALSE(zip.IsOpen());
        zip_entry_info info;
        EXPECT_FALSE(zip.GetEntry(-1, &info));
        EXPECT_FALSE(zip.FindNextEntry(&info));
        EXPECT_EQ(nullptr, zip.ExtractEntry(0));

        // The same bytes attached: refused, and the caller's buffer is left alone.
        std::string bytes = ResourceBytes(id);
        zip.Attach(reinterpret_cast<BYTE*>(&bytes[0]), static_cast<int>(bytes.size()), TRUE);
        EXPECT_FALSE(zip.IsOpen());
        EXPECT_EQ(ResourceBytes(id), bytes);
    }
}

TEST(ResourceZipTest, AttachOpensAnOwnedCopyAndReplacesTheOldArchive)
{
    CResourceZip zip;
    ASSERT_TRUE(zip.LoadFromResource(GetModuleHandleW(nullptr), kSampleZipId, L"BINARY"));
    const std::string damaged = ResourceBytes(kDamagedCrcId);
    BYTE* copy = static_cast<BYTE*>(malloc(damaged.size()));
    memcpy(copy, damaged.data(), damaged.size());
    zip.Attach(copy, static_cast<int>(damaged.size()), FALSE);
    ASSERT_TRUE(zip.IsOpen());
    EXPECT_EQ(copy, zip.GetBuffer());
    EXPECT_FALSE(zip.IsNotOwned());
    EXPECT_EQ(nullptr, zip.ExtractEntry(kDeflated));
}

TEST(FindNoCaseTest, FindsTheFirstOccurrence)
{
    struct Case
    {
        const wchar_t* text;
        const wchar_t* part;
        int offset;   // -1: null
    };
    const Case cases[] = {
        {L"Hello World", L"WORLD", 6},
        {L"aXbxc", L"XC", 3},
        {L"abcabc", L"BC", 1},
        {L"abc", L"abcd", -1},
        {L"abc", L"x", -1},
        {L"abc", L"", 0},
        {L"abc", nullptr, 0},
        {L"", L"", 0},
        {L"", L"a", -1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << static_cast<int>(&c - cases));
        const wchar_t* found = FindNoCase(c.text, c.part);
        if (c.offset < 0)
            EXPECT_EQ(nullptr, found);
        else
            EXPECT_EQ(c.text + c.offset, found);
    }
    EXPECT_EQ(nullptr, FindNoCase(nullptr, L"a"));
}
} // namespace
