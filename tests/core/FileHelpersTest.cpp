#include "core/FileHelpers.h"
#include "core/ShellHelpers.h"

#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

using testsupport::Exists;
using testsupport::ReadBytes;
using testsupport::ScratchFolder;
using testsupport::WriteBytes;

namespace
{
struct FileHelpersTest : ::testing::Test
{
    ScratchFolder folder;
    std::wstring P(const std::wstring& relative) const { return folder / relative; }

    void MakeFolder(const std::wstring& relative) { ASSERT_TRUE(CreateFolderTree(P(relative).c_str())); }
    void MakeFile(const std::wstring& relative, const std::string& bytes, DWORD attributes = 0)
    {
        size_t slash = relative.rfind(L'\\');
        if (slash != std::wstring::npos)
            MakeFolder(relative.substr(0, slash));
        ASSERT_TRUE(WriteBytes(P(relative), bytes));
        if (attributes != 0)
        {
            ASSERT_TRUE(SetFileAttributesW(P(relative).c_str(), attributes));
        }
    }
};

std::string Narrow(const wchar_t* text)
{
    std::string out;
    for (; *text; ++text)
        out += (char)*text;
    return out;
}
}  // namespace

TEST_F(FileHelpersTest, CopyResultCodes)
{
    MakeFile(L"source.txt", "source");
    MakeFile(L"existing.txt", "old");
    MakeFile(L"blocker", "a file where a folder is needed");
    MakeFolder(L"sub");

    struct Case
    {
        const wchar_t* source;
        const wchar_t* target;
        BOOL failIfExists;
        int result;
    } cases[] = {
        {L"missing.txt", L"out.txt", FALSE, kCopySourceMissing},
        {L"sub", L"out.txt", FALSE, kCopySourceIsFolder},
        {L"source.txt", L"existing.txt", TRUE, kCopyTargetExists},
        {L"source.txt", L"blocker\\inside\\out.txt", FALSE, kCopyNoTargetFolder},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(CopyFileMakeDir(P(c.source).c_str(), P(c.target).c_str(), c.failIfExists), c.result)
            << Narrow(c.source) << " -> " << Narrow(c.target);
    }
    EXPECT_EQ(ReadBytes(P(L"existing.txt")), "old");
    EXPECT_FALSE(Exists(P(L"out.txt")));
    EXPECT_EQ(CopyFileMakeDir(NULL, P(L"out.txt").c_str(), FALSE), kCopySourceMissing);
}

TEST_F(FileHelpersTest, CopyCreatesNestedTargetFolders)
{
    MakeFile(L"source.bin", std::string("a\0b\0c", 5));
    EXPECT_NE(CopyFileMakeDir(P(L"source.bin").c_str(), P(L"one\\two\\three\\copy.bin").c_str(), TRUE), 0);
    EXPECT_EQ(ReadBytes(P(L"one\\two\\three\\copy.bin")), std::string("a\0b\0c", 5));
    EXPECT_EQ(ReadBytes(P(L"source.bin")), std::string("a\0b\0c", 5));
}

TEST_F(FileHelpersTest, CopyIntoAnExistingFolderKeepsTheSourceName)
{
    MakeFile(L"data\\report.txt", "report");
    MakeFolder(L"plain");
    MakeFolder(L"slashed");
    MakeFolder(L"made\\later");

    EXPECT_NE(CopyFileMakeDir(P(L"data\\report.txt").c_str(), P(L"plain").c_str(), FALSE), 0);
    EXPECT_NE(CopyFileMakeDir(P(L"data\\report.txt").c_str(), P(L"slashed\\").c_str(), FALSE), 0);
    // A target ending in a backslash names a folder, created when missing.
    EXPECT_NE(CopyFileMakeDir(P(L"data\\report.txt").c_str(), P(L"new folder\\").c_str(), FALSE), 0);

    EXPECT_EQ(ReadBytes(P(L"plain\\report.txt")), "report");
    EXPECT_EQ(ReadBytes(P(L"slashed\\report.txt")), "report");
    EXPECT_EQ(ReadBytes(P(L"new folder\\report.txt")), "report");
}

TEST_F(FileHelpersTest, CopyOverwritesOnlyWhenAllowed)
{
    MakeFile(L"source.txt", "new");
    MakeFile(L"target.txt", "old");
    EXPECT_NE(CopyFileMakeDir(P(L"source.txt").c_str(), P(L"target.txt").c_str(), FALSE), 0);
    EXPECT_EQ(ReadBytes(P(L"target.txt")), "new");

    // With fail-if-exists even a read-only or hidden target is left alone.
    MakeFile(L"locked.txt", "locked", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN);
    EXPECT_EQ(CopyFileMakeDir(P(L"source.txt").c_str(), P(L"locked.txt").c_str(), TRUE), kCopyTargetExists);
    EXPECT_EQ(ReadBytes(P(L"locked.txt")), "locked");
}

TEST_F(FileHelpersTest, MoveResultCodesAndReplacement)
{
    MakeFile(L"source.txt", "moved");
    MakeFile(L"blocker", "file");
    MakeFolder(L"sub");
    EXPECT_EQ(MoveFileMakeDir(P(L"missing").c_str(), P(L"x").c_str()), kCopySourceMissing);
    EXPECT_EQ(MoveFileMakeDir(P(L"sub").c_str(), P(L"x").c_str()), kCopySourceIsFolder);
    EXPECT_EQ(MoveFileMakeDir(P(L"source.txt").c_str(), P(L"blocker\\x").c_str()), kCopyNoTargetFolder);
    EXPECT_TRUE(Exists(P(L"source.txt")));

    MakeFile(L"deep\\down\\target.txt", "replaced");
    EXPECT_NE(MoveFileMakeDir(P(L"source.txt").c_str(), P(L"deep\\down\\target.txt").c_str()), 0);
    EXPECT_EQ(ReadBytes(P(L"deep\\down\\target.txt")), "moved");
    EXPECT_FALSE(Exists(P(L"source.txt")));

    MakeFile(L"second.txt", "second");
    EXPECT_NE(MoveFileMakeDir(P(L"second.txt").c_str(), P(L"fresh\\nested\\second.txt").c_str()), 0);
    EXPECT_EQ(ReadBytes(P(L"fresh\\nested\\second.txt")), "second");
    EXPECT_NE(MoveFileMakeDir(P(L"fresh\\nested\\second.txt").c_str(), P(L"sub").c_str()), 0);
    EXPECT_EQ(ReadBytes(P(L"sub\\second.txt")), "second");
}

TEST_F(FileHelpersTest, ForceDeleteResultCodes)
{
    MakeFolder(L"sub");
    MakeFile(L"plain.txt", "x");
    MakeFile(L"locked.txt", "x", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);

    EXPECT_EQ(ForceDeleteFile(NULL), FALSE);
    EXPECT_EQ(ForceDeleteFile(P(L"sub").c_str()), FALSE);
    EXPECT_TRUE(Exists(P(L"sub")));
    EXPECT_EQ(ForceDeleteFile(P(L"never there.txt").c_str()), 1);
    EXPECT_NE(ForceDeleteFile(P(L"plain.txt").c_str()), FALSE);
    EXPECT_NE(ForceDeleteFile(P(L"locked.txt").c_str()), FALSE);
    EXPECT_FALSE(Exists(P(L"plain.txt")));
    EXPECT_FALSE(Exists(P(L"locked.txt")));
}

TEST_F(FileHelpersTest, DeleteDirectoryTreeRemovesReadOnlyAndHiddenEntries)
{
    MakeFile(L"tree\\top.txt", "1", FILE_ATTRIBUTE_READONLY);
    MakeFile(L"tree\\a\\b\\c\\deep.txt", "2", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
    MakeFile(L"tree\\a\\ro.txt", "3", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
    MakeFolder(L"tree\\empty");
    MakeFolder(L"tree\\hidden folder");
    ASSERT_TRUE(SetFileAttributesW(P(L"tree\\hidden folder").c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY));
    MakeFile(L"keep.txt", "outside the tree");

    EXPECT_TRUE(DeleteDirectoryTree(P(L"tree").c_str()));
    EXPECT_FALSE(Exists(P(L"tree")));
    EXPECT_EQ(ReadBytes(P(L"keep.txt")), "outside the tree");

    // A trailing backslash names the same folder.
    MakeFile(L"again\\x.txt", "x");
    EXPECT_TRUE(DeleteDirectoryTree(P(L"again\\").c_str()));
    EXPECT_FALSE(Exists(P(L"again")));
}

TEST_F(FileHelpersTest, DeleteDirectoryTreeRefusesWhatIsNotAFolder)
{
    MakeFile(L"file.txt", "x");
    EXPECT_FALSE(DeleteDirectoryTree(NULL));
    EXPECT_FALSE(DeleteDirectoryTree(P(L"file.txt").c_str()));
    EXPECT_FALSE(DeleteDirectoryTree(P(L"missing").c_str()));
    EXPECT_TRUE(Exists(P(L"file.txt")));
}

TEST_F(FileHelpersTest, DeleteDirectoryTreeRemovesALinkButNotItsTarget)
{
    MakeFile(L"precious\\data.txt", "keep me");
    MakeFolder(L"tree");
    if (!CreateSymbolicLinkW(P(L"tree\\link").c_str(), P(L"precious").c_str(), SYMBOLIC_LINK_FLAG_DIRECTORY))
        GTEST_SKIP() << "folder links are not available here (error " << GetLastError() << ")";
    DWORD attributes = GetFileAttributesW(P(L"tree\\link").c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        GTEST_SKIP() << "the link does not show as a reparse point here";

    EXPECT_TRUE(DeleteDirectoryTree(P(L"tree").c_str()));
    EXPECT_FALSE(Exists(P(L"tree")));
    EXPECT_EQ(ReadBytes(P(L"precious\\data.txt")), "keep me");
}

TEST_F(FileHelpersTest, ListFolderFilesAppendsEveryFileWithItsSize)
{
    MakeFile(L"tree\\a.txt", "12345");
    MakeFile(L"tree\\sub\\b.bin", std::string(70000, 'b'));
    MakeFile(L"tree\\sub\\deeper\\c", "", FILE_ATTRIBUTE_HIDDEN);
    MakeFolder(L"tree\\empty");

    CArray<_File_PATH_INFO> files;
    _File_PATH_INFO earlier;
    earlier.strPath = L"earlier";
    files.Add(earlier);
    ListFolderFiles(P(L"tree").c_str(), files);

    ASSERT_EQ(files.GetSize(), 4);
    EXPECT_EQ(files[0].strPath, CString(L"earlier"));
    std::map<std::wstring, ULONGLONG> found;
    for (INT_PTR i = 1; i < files.GetSize(); ++i)
        found[(const wchar_t*)files[i].strPath] = files[i].nSize;
    std::map<std::wstring, ULONGLONG> expected = {
        {P(L"tree\\a.txt"), 5},
        {P(L"tree\\sub\\b.bin"), 70000},
        {P(L"tree\\sub\\deeper\\c"), 0},
    };
    EXPECT_EQ(found, expected);
}

TEST(ListFolderFilesLinks, LinksBackUpTheTreeAreNotFollowedWithoutEnd)
{
    // Two links to the top in one folder would make 2^depth paths if followed.
    ScratchFolder tree(L"qvloop-", ScratchFolder::Place::HostTmp);
    tree.Write(L"top.txt", "top");
    tree.SubFolder(L"sub");
    tree.Write(L"sub\\inner.txt", "inner");
    ASSERT_TRUE(testsupport::MakeHostLink(tree.UnixPath(), tree.UnixPath() + "/sub/up"));
    ASSERT_TRUE(testsupport::MakeHostLink(tree.UnixPath(), tree.UnixPath() + "/sub/again"));
    ASSERT_TRUE(testsupport::MakeHostLink(tree.UnixPath() + "/sub", tree.UnixPath() + "/side"));

    CArray<_File_PATH_INFO> files;
    const ULONGLONG start = GetTickCount64();
    ListFolderFiles(tree.Path().c_str(), files);
    EXPECT_LT(GetTickCount64() - start, 5000u);

    std::map<std::wstring, int> found;
    for (INT_PTR i = 0; i < files.GetSize(); ++i)
        ++found[(const wchar_t*)files[i].strPath];
    // Each file once; through which name the shared folder shows depends on the listing order.
    EXPECT_EQ(files.GetSize(), 2);
    EXPECT_EQ(found[tree.Path() + L"\\top.txt"], 1);
    // The host removes links as links.
    std::string output;
    testsupport::RunHostShell("rm -rf '" + tree.UnixPath() + "'", output);
}

TEST_F(FileHelpersTest, FileSizeIsZeroWhenTheFileCannotBeExamined)
{
    MakeFile(L"sized", std::string(1234, 's'));
    EXPECT_EQ(GetFileSize64(P(L"sized").c_str()), 1234u);
    EXPECT_EQ(GetFileSize64(P(L"missing").c_str()), 0u);
    EXPECT_EQ(GetFileSize64(NULL), 0u);
}

TEST(PathParts, FolderNameAndExtension)
{
    struct Case
    {
        const wchar_t* path;
        const wchar_t* folder;
        const wchar_t* name;
        const wchar_t* extension;
    } cases[] = {
        {L"C:\\data\\image.iso", L"C:\\data", L"image.iso", L".iso"},
        {L"C:\\data\\sub\\", L"C:\\data\\sub", L"sub\\", L""},
        {L"C:\\image.iso", L"C:\\", L"image.iso", L".iso"},
        {L"C:\\", L"C:\\", L"C:\\", L""},
        {L"image", L"", L"image", L""},
        {L"C:\\v1.2\\readme", L"C:\\v1.2", L"readme", L""},
        {L"C:\\data\\archive.tar.gz", L"C:\\data", L"archive.tar.gz", L".gz"},
        {L"\\\\server\\share\\file.txt", L"\\\\server\\share", L"file.txt", L".txt"},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(GetFolderPart(c.path), CString(c.folder)) << Narrow(c.path);
        EXPECT_EQ(GetFileNamePart(c.path), CString(c.name)) << Narrow(c.path);
        EXPECT_EQ(GetExtensionPart(c.path), CString(c.extension)) << Narrow(c.path);
    }
}

TEST(PathParts, FolderPartOfAPathBeyondTheClassicLimit)
{
    std::wstring folder = L"C:\\" + std::wstring(300, L'f');
    std::wstring path = folder + L"\\name.txt";
    EXPECT_EQ(GetFolderPart(path.c_str()), CString(folder.c_str()));
    EXPECT_EQ(GetFileNamePart(path.c_str()), CString(L"name.txt"));
    std::wstring rooted = L"C:\\" + std::wstring(300, L'n');
    EXPECT_EQ(GetFolderPart(rooted.c_str()), CString(L"C:\\"));
}

TEST_F(FileHelpersTest, ShortcutIsWrittenForAnExistingTarget)
{
    MakeFile(L"program.exe", "MZ");
    EXPECT_EQ(CreateShortcut(P(L"program.exe").c_str(), P(L"links\\desk").c_str()), 1);
    EXPECT_TRUE(Exists(P(L"links\\desk\\program.lnk")));

    EXPECT_EQ(CreateShortcut(P(L"absent.exe").c_str(), P(L"links").c_str()), 0);
    EXPECT_FALSE(Exists(P(L"links\\absent.lnk")));

    // The link folder is a file: nothing can be written there.
    MakeFile(L"notafolder", "x");
    EXPECT_EQ(CreateShortcut(P(L"program.exe").c_str(), P(L"notafolder").c_str()), 0);
}
