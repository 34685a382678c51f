#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "catalog/CatalogFetch.h"
#include "core/Base64.h"
#include "core/MirrorPieces.h"
#include "core/ProgramConfig.h"
#include "core/ResourceLoaders.h"
#include "core/SkinPack.h"
#include "tests/catalog/CatalogTestSupport.h"

using namespace cattest;

namespace
{

std::vector<std::wstring> Urls()
{
    std::vector<std::wstring> out;
    for (int i = 0; i < theApp.m_mirrorUrls.GetSize(); ++i)
        out.push_back(W(theApp.m_mirrorUrls[i]));
    return out;
}

std::vector<std::wstring> Split(const std::wstring& text)
{
    std::vector<std::wstring> out;
    size_t start = 0;
    for (;;)
    {
        const size_t bar = text.find(L'|', start);
        const std::wstring field = text.substr(start, bar == std::wstring::npos ? std::wstring::npos : bar - start);
        if (!field.empty())
            out.push_back(field);
        if (bar == std::wstring::npos)
            return out;
        start = bar + 1;
    }
}

struct MirrorEnvironment
{
    explicit MirrorEnvironment(const wchar_t* value) { SetEnvironmentVariableW(L"QUORVAN_MIRRORS", value); }
    ~MirrorEnvironment() { SetEnvironmentVariableW(L"QUORVAN_MIRRORS", nullptr); }
};

}  // namespace

// The stored pieces, the skin pack as start-up opens it and the decipherer
// together give back the list the build was configured with.
TEST(MirrorList, StoredPiecesDecipherWithTheSkinPackKey)
{
    MirrorEnvironment none(nullptr);
    const CString stored = AssembleMirrorPieces();
    EXPECT_EQ(-1, stored.Find(L"127.0.0.1")) << "the list is not stored in plain text";
    EXPECT_EQ(-1, stored.Find(L"http"));

    CStringA skin = g_skinArchiveText;
    Base64DecodeInPlace(skin);
    LoadSkinPackInto(theApp.m_skinPack, skin, ConfiguredSkinPassword());
    ASSERT_TRUE(theApp.m_skinPack.IsOpen());

    theApp.m_mirrorUrls.RemoveAll();
    theApp.m_mirrorUrls.Add(stored);
    DecipherMirrorList();
    EXPECT_EQ(Split(Widen(QUORVAN_BUILTIN_MIRRORS)), Urls());
    ASSERT_FALSE(Urls().empty());
    EXPECT_EQ(0u, Urls()[0].find(L"http://"));
}

TEST(MirrorList, TextFormSplitsAndTheSettingReplacesIt)
{
    const struct
    {
        const wchar_t* setting;
        std::vector<std::wstring> expected;
    } cases[] = {
        {nullptr, {L"http://a/1.ini", L"http://b/2.ini", L"http://c/3.ini"}},
        {L"http://x/c.ini| http://y/c.ini |", {L"http://x/c.ini", L"http://y/c.ini"}},
        {L"| |", {L"http://a/1.ini", L"http://b/2.ini", L"http://c/3.ini"}},
    };
    for (const auto& c : cases)
    {
        MirrorEnvironment setting(c.setting);
        theApp.m_mirrorUrls.RemoveAll();
        theApp.m_mirrorUrls.Add(L"http://a/1.ini|http://b/2.ini|");
        theApp.m_mirrorUrls.Add(L" http://c/3.ini ||");
        FinishMirrorList(theApp.m_mirrorUrls);
        EXPECT_EQ(c.expected, Urls()) << (c.setting ? Narrow(c.setting) : "no setting");
    }
    theApp.m_mirrorUrls.RemoveAll();
}
