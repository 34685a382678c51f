#include "core/Ini.h"

#include <gtest/gtest.h>

#include <string>

#include "core/HexRc4.h"
#include "framework/WinApp.h"
#include "tests/support/TestFiles.h"

using testsupport::FixturePath;
using testsupport::ReadBytes;
using testsupport::ScratchFolder;

namespace
{
std::wstring Wide(const CString& text)
{
    return std::wstring(text.GetString(), text.GetLength());
}

std::wstring ModuleFolderAndBase(std::wstring* baseName)
{
    wchar_t module[MAX_PATH];
    const DWORD n = GetModuleFileNameW(nullptr, module, MAX_PATH);
    std::wstring path(module, n);
    const size_t slash = path.find_last_of(L"\\/");
    std::wstring name = path.substr(slash + 1);
    *baseName = name.substr(0, name.rfind(L'.'));
    return path.substr(0, slash + 1);
}

const wchar_t kKey[] = L"entry password";
} // namespace

TEST(Ini, PlainModeReadsWhatWasWritten)
{
    ScratchFolder scratch;
    CIni ini(scratch.File(L"plain.ini").c_str());
    ini.SetSection(L"Main");
    ASSERT_TRUE(ini.WriteString(L"name", L"value one"));
    ini.WriteString(L"number", L"-17");
    ini.WriteString(L"trailing", L"12abc");
    ini.WriteString(L"word", L"abc");

    EXPECT_EQ(L"value one", Wide(ini.GetString(L"name", L"default")));
    EXPECT_EQ(L"value one", Wide(ini.ReadString(L"name", nullptr)));
    EXPECT_EQ(L"value one", std::wstring(ini.m_szValue));
    EXPECT_EQ(-17, ini.GetInt(L"number", 5));
    EXPECT_EQ(12, ini.GetInt(L"trailing", 5));
    EXPECT_EQ(0, ini.GetInt(L"word", 5));

    EXPECT_EQ(L"default", Wide(ini.GetString(L"absent", L"default")));
    EXPECT_EQ(5, ini.GetInt(L"absent", 5));
    EXPECT_EQ(L"", Wide(ini.ReadString(L"absent", nullptr)));
    ini.SetSection(L"Other");
    EXPECT_EQ(L"default", Wide(ini.GetString(L"name", L"default")));
}

TEST(Ini, MissingFileGivesDefaults)
{
    ScratchFolder scratch;
    CIni ini(scratch.File(L"no-such.ini").c_str());
    ini.SetSection(L"Main");
    EXPECT_EQ(L"d", Wide(ini.GetString(L"k", L"d")));
    EXPECT_EQ(-3, ini.GetInt(L"k", -3));
    EXPECT_EQ(L"", Wide(ini.ReadString(L"k", nullptr)));
    ini.m_bUtf8 = TRUE;
    EXPECT_EQ(L"d", Wide(ini.GetString(L"k", L"d")));
    ini.SetEntryKey(kKey);
    ini.SetSection(L"Main");
    EXPECT_EQ(L"d", Wide(ini.GetString(L"k", L"d")));
    EXPECT_EQ(-3, ini.GetInt(L"k", -3));

    CIni nowhere(scratch.File(L"missing-folder\\x.ini").c_str());
    nowhere.SetSection(L"Main");
    EXPECT_FALSE(nowhere.WriteString(L"k", L"v"));
}

TEST(Ini, LongValueIsCutAt1023Characters)
{
    ScratchFolder scratch;
    CIni ini(scratch.File(L"long.ini").c_str());
    ini.SetSection(L"Main");
    const std::wstring value(1500, L'v');
    ini.WriteString(L"long", value.c_str());
    EXPECT_EQ(value.substr(0, 1023), Wide(ini.GetString(L"long", L"")));
    EXPECT_EQ(value.substr(0, 1023), Wide(ini.ReadString(L"long", nullptr)));
}

TEST(Ini, EntryKeyModeHidesNamesAndValues)
{
    ScratchFolder scratch;
    const std::wstring path = scratch.File(L"hidden.ini");
    {
        CIni writer(path.c_str());
        writer.SetEntryKey(kKey);
        writer.SetSection(L"Catalog");
        EXPECT_EQ(Wide(EncryptStringHex(L"Catalog", kKey)), Wide(writer.m_strSection));
        EXPECT_EQ(L"Catalog", Wide(writer.m_strSectionPlain));
        writer.WriteString(EncryptStringHex(L"title", kKey), EncryptStringHex(L"Visible title", kKey));
        writer.WriteString(EncryptStringHex(L"count", kKey), EncryptStringHex(L"42", kKey));
        writer.WriteString(L"plain", L"written in the clear");
        writer.WriteString(EncryptStringHex(L"broken", kKey), L"zz");
    }
    const std::string file = ReadBytes(path);
    for (const char* clear : { "Catalog", "title", "Visible", "count" })
        EXPECT_EQ(std::string::npos, file.find(clear)) << clear;

    CIni reader(path.c_str());
    reader.SetEntryKey(kKey);
    reader.SetSection(L"Catalog");
    EXPECT_EQ(L"Visible title", Wide(reader.GetString(L"title", L"d")));
    EXPECT_EQ(42, reader.GetInt(L"count", 7));
    // A plain name is looked up in its encoded form, so it is not found.
    EXPECT_EQ(L"d", Wide(reader.GetString(L"plain", L"d")));
    EXPECT_EQ(L"written in the clear", Wide(reader.ReadString(L"plain", nullptr)));
    // A value that decodes to nothing counts as missing.
    EXPECT_EQ(L"d", Wide(reader.GetString(L"broken", L"d")));
    EXPECT_EQ(7, reader.GetInt(L"broken", 7));

    CIni otherKey(path.c_str());
    otherKey.SetEntryKey(L"another password");
    otherKey.SetSection(L"Catalog");
    EXPECT_EQ(L"d", Wide(otherKey.GetString(L"title", L"d")));
}

TEST(Ini, EmptyEntryKeyChangesNothing)
{
    CIni ini(L"C:\\x.ini");
    ini.SetEntryKey(L"");
    EXPECT_FALSE(ini.m_bEntryKeyMode);
    ini.SetSection(L"Plain");
    EXPECT_EQ(L"Plain", Wide(ini.m_strSection));

    ini.SetEntryKey(kKey);
    ini.SetEntryKey(L"");
    EXPECT_TRUE(ini.m_bEntryKeyMode);
    EXPECT_EQ(kKey, Wide(ini.m_strEntryKey));
}

TEST(Ini, PathsAreCompletedFromTheProgramFolder)
{
    std::wstring base;
    const std::wstring folder = ModuleFolderAndBase(&base);

    CIni byDefault(L"");
    EXPECT_EQ(folder + base + L".ini", Wide(byDefault.m_strPath));
    EXPECT_TRUE(byDefault.m_bRelativeToModule);

    CIni relative(L"sub\\settings.ini");
    EXPECT_EQ(folder + L"sub\\settings.ini", Wide(relative.m_strPath));

    CIni absolute(L"D:\\data\\settings.ini");
    EXPECT_EQ(L"D:\\data\\settings.ini", Wide(absolute.m_strPath));

    CString path = L"x.ini";
    MakeIniPathAbsolute(path, FALSE);
    wchar_t current[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, current);
    std::wstring expected = current;
    while (!expected.empty() && (expected.back() == L'\\' || expected.back() == L'/'))
        expected.pop_back();
    EXPECT_EQ(expected + L"\\x.ini", Wide(path));
}

TEST(Ini, SectionStartsAsTheApplicationName)
{
    {
        CWinApp app(L"Quorvan Test");
        CIni ini(L"C:\\x.ini");
        EXPECT_EQ(L"Quorvan Test", Wide(ini.m_strSection));
        EXPECT_EQ(L"Quorvan Test", Wide(ini.m_strSectionPlain));
    }
    CIni withoutApp(L"C:\\x.ini");
    EXPECT_TRUE(withoutApp.m_strSection.IsEmpty());
}

// The same catalogue saved in three encodings reads the same.
TEST(Ini, ReadsUtf8WithAndWithoutMarkAndUtf16)
{
    struct
    {
        const wchar_t* fixture;
        BOOL utf8;
    } const cases[] = {
        { L"ini-utf8-nobom.ini", TRUE },
        { L"ini-utf8-bom.ini", TRUE },
        { L"ini-utf16le.ini", FALSE },
        { L"ini-utf16le.ini", TRUE },
    };
    for (const auto& c : cases)
    {
        CIni ini(FixturePath(L"core", c.fixture).c_str());
        ini.m_bUtf8 = c.utf8;
        ini.SetSection(L"Catalog");
        const std::string label = std::string(c.fixture, c.fixture + wcslen(c.fixture)) + (c.utf8 ? " utf8" : "");
        EXPECT_EQ(L"\u7b80\u4f53\u4e2d\u6587\u7248", Wide(ini.GetString(L"name", L"d"))) << label;
        EXPECT_EQ(L"plain value", Wide(ini.GetString(L"ascii", L"d"))) << label;
        EXPECT_EQ(42, ini.GetInt(L"count", 0)) << label;
        EXPECT_EQ(L"d", Wide(ini.GetString(L"absent", L"d"))) << label;
    }
}

TEST(Ini, Utf8ReaderDecodesEncodedEntries)
{
    ScratchFolder scratch;
    const std::wstring path = scratch.File(L"utf8-hidden.ini");
    {
        CIni writer(path.c_str());
        writer.SetEntryKey(kKey);
        writer.SetSection(L"S");
        writer.WriteString(EncryptStringHex(L"k", kKey), EncryptStringHex(L"value", kKey));
    }
    CIni reader(path.c_str());
    reader.m_bUtf8 = TRUE;
    reader.SetEntryKey(kKey);
    reader.SetSection(L"S");
    EXPECT_EQ(L"value", Wide(reader.GetString(L"k", L"d")));
}
