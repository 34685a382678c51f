#include "framework/File.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A scratch folder of its own under the temporary folder, removed afterwards.
class FileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        wchar_t temp[MAX_PATH];
        ASSERT_GT(GetTempPathW(MAX_PATH, temp), 0u);
        m_dir = std::wstring(temp) + L"fwfile-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                std::to_wstring(GetTickCount());
        ASSERT_TRUE(CreateDirectoryW(m_dir.c_str(), NULL));
    }
    void TearDown() override
    {
        for (const std::wstring& name : m_files)
            DeleteFileW(name.c_str());
        RemoveDirectoryW(m_dir.c_str());
    }
    std::wstring PathOf(const wchar_t* name)
    {
        m_files.push_back(m_dir + L"\\" + name);
        return m_files.back();
    }
    void WriteText(const std::wstring& path, const char* bytes)
    {
        CFile f;
        ASSERT_TRUE(f.Open(path.c_str(), CFile::modeCreate | CFile::modeWrite));
        ASSERT_TRUE(f.Write(bytes, (UINT)strlen(bytes)));
    }
    std::string ReadAll(const std::wstring& path)
    {
        CFile f;
        if (!f.Open(path.c_str(), CFile::modeRead | CFile::shareDenyNone))
            return "<cannot open>";
        std::string text;
        char buffer[4];
        UINT n;
        while ((n = f.Read(buffer, sizeof(buffer))) > 0)
            text.append(buffer, n);
        return text;
    }

    std::wstring m_dir;
    std::vector<std::wstring> m_files;
};

TEST_F(FileTest, WrittenBytesReadBackWithLengthAndSeek)
{
    std::wstring path = PathOf(L"data.bin");
    WriteText(path, "hello world");
    EXPECT_EQ("hello world", ReadAll(path));

    CFile f;
    ASSERT_TRUE(f.Open(path.c_str(), CFile::modeReadWrite));
    EXPECT_STREQ(path.c_str(), (const wchar_t*)f.GetFilePath());
    EXPECT_EQ(11u, f.GetLength());
    EXPECT_EQ(6u, f.Seek(6, CFile::begin));
    char word[8] = {};
    EXPECT_EQ(5u, f.Read(word, 8));
    EXPECT_STREQ("world", word);
    EXPECT_EQ(0u, f.Read(word, 8));  // at the end
    EXPECT_EQ(10u, f.Seek(-1, CFile::end));
    EXPECT_EQ(11u, f.SeekToEnd());
    ASSERT_TRUE(f.Write("!", 1));
    EXPECT_EQ(12u, f.GetPosition());
    f.Close();
    EXPECT_FALSE(f.IsOpen());
    EXPECT_EQ("hello world!", ReadAll(path));
}

TEST_F(FileTest, OpenModesDecideWhatHappensToAnExistingFile)
{
    struct Case
    {
        const char* name;
        UINT flags;
        bool opens;
        const char* contentAfter;
    };
    const Case cases[] = {
        {"create truncates", CFile::modeCreate | CFile::modeWrite, true, ""},
        {"create without truncation keeps", CFile::modeCreate | CFile::modeNoTruncate | CFile::modeWrite,
         true, "old"},
        {"plain open keeps", CFile::modeRead, true, "old"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::wstring path = PathOf(L"existing.txt");
        WriteText(path, "old");
        {
            CFile f;
            EXPECT_EQ(c.opens, !!f.Open(path.c_str(), c.flags));
        }
        EXPECT_EQ(c.contentAfter, ReadAll(path));
    }
}

TEST_F(FileTest, FailuresAreReportedAsResults)
{
    std::wstring missing = PathOf(L"missing.txt");
    CFile f;
    EXPECT_FALSE(f.Open(missing.c_str(), CFile::modeRead));
    EXPECT_EQ((DWORD)ERROR_FILE_NOT_FOUND, GetLastError());
    EXPECT_FALSE(f.IsOpen());
    EXPECT_FALSE(f.Open(L"", CFile::modeRead));
    EXPECT_FALSE(f.Open(NULL, CFile::modeRead));

    // Calls on a closed file fail instead of touching a stale handle.
    char byte;
    EXPECT_EQ(0u, f.Read(&byte, 1));
    EXPECT_FALSE(f.Write("x", 1));
    EXPECT_EQ(CFile::SeekFailed, f.Seek(0, CFile::begin));
    EXPECT_EQ(CFile::SeekFailed, f.GetLength());

    // An exclusive opener keeps others out; a bad origin is refused.
    std::wstring path = PathOf(L"locked.txt");
    WriteText(path, "x");
    CFile exclusive;
    ASSERT_TRUE(exclusive.Open(path.c_str(), CFile::modeRead | CFile::shareExclusive));
    CFile other;
    EXPECT_FALSE(other.Open(path.c_str(), CFile::modeRead | CFile::shareDenyNone));
    EXPECT_EQ((DWORD)ERROR_SHARING_VIOLATION, GetLastError());
    EXPECT_EQ(CFile::SeekFailed, exclusive.Seek(0, 7));
}

TEST_F(FileTest, TheDestructorClosesTheFile)
{
    std::wstring path = PathOf(L"closed.txt");
    {
        CFile f;
        ASSERT_TRUE(f.Open(path.c_str(), CFile::modeCreate | CFile::modeWrite | CFile::shareExclusive));
    }
    // Nothing holds the file any more.
    EXPECT_TRUE(DeleteFileW(path.c_str()));
}

}  // namespace
