#include <gtest/gtest.h>

#include <windows.h>
#include <objidl.h>
#include <gdiplus.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/Base64.h"
#include "core/ProgramConfig.h"
#include "core/ResourceLoaders.h"
#include "core/ResourceZip.h"
#include "core/SkinPack.h"
#include "tests/core/ResourceTestSupport.h"

namespace
{
struct SvgPicture
{
    std::wstring name;   // as the program asks for it: <stem>.png
    int width;
    int height;
};

int Attribute(const std::string& svg, const char* name)
{
    const size_t root = svg.find("<svg");
    const size_t at = svg.find(std::string(" ") + name + "=\"", root);
    return at == std::string::npos ? -1 : atoi(svg.c_str() + at + strlen(name) + 3);
}

// Every picture source of res/skin, with the size its root element gives.
std::vector<SvgPicture> SkinSources()
{
    std::vector<SvgPicture> pictures;
    const std::wstring folder = WinePath(QUORVAN_SKIN_SOURCE_DIR);
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((folder + L"\\*.svg").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return pictures;
    do
    {
        std::wstring stem(found.cFileName);
        stem.resize(stem.size() - 4);
        const std::string svg = ReadBytes(folder + L"\\" + found.cFileName);
        pictures.push_back({stem + L".png", Attribute(svg, "width"), Attribute(svg, "height")});
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return pictures;
}

class SkinPackTest : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        Gdiplus::GdiplusStartupInput input;
        ASSERT_EQ(Gdiplus::Ok, Gdiplus::GdiplusStartup(&s_token, &input, nullptr));
    }
    static void TearDownTestSuite() { Gdiplus::GdiplusShutdown(s_token); }
    void TearDown() override { UseSkinPack(nullptr); }

    // The program's way in: the stored text, decoded, opened with the built-in password.
    void OpenProgramPack()
    {
        m_text = g_skinArchiveText;
        Base64DecodeInPlace(m_text);
        LoadSkinPackInto(m_pack, m_text, ConfiguredSkinPassword());
    }

    static ULONG_PTR s_token;
    CStringA m_text;
    CResourceZip m_pack;
};
ULONG_PTR SkinPackTest::s_token = 0;

TEST_F(SkinPackTest, StoredTextOpensAsTheBuiltPack)
{
    ASSERT_GT(g_skinArchiveText.GetLength(), 1000);
    OpenProgramPack();
    ASSERT_TRUE(m_pack.IsOpen());
    const std::string built = ReadBytes(WinePath(QUORVAN_SKIN_ZIP));
    ASSERT_EQ(static_cast<int>(built.size()), m_pack.GetSize());
    EXPECT_EQ(0, memcmp(m_pack.GetBuffer(), built.data(), built.size()));
    // The deciphered copy is the pack's for good; the decoded text is no longer needed.
    EXPECT_TRUE(m_pack.IsNotOwned());
    EXPECT_NE(reinterpret_cast<const BYTE*>(m_text.GetString()), m_pack.GetBuffer());
}

TEST_F(SkinPackTest, EverySourcePictureDecodesAtItsSize)
{
    OpenProgramPack();
    const std::vector<SvgPicture> pictures = SkinSources();
    ASSERT_FALSE(pictures.empty());
    for (const SvgPicture& picture : pictures)
    {
        SCOPED_TRACE(std::string(picture.name.begin(), picture.name.end()));
        int size = 0;
        BYTE* bytes = ReadSkinEntry(CString(picture.name.c_str()), &size);
        ASSERT_NE(nullptr, bytes);
        EXPECT_EQ(0, memcmp(bytes, "\x89PNG", 4));
        std::unique_ptr<Gdiplus::Image> image(ImageFromMemory(bytes, size));
        ASSERT_NE(nullptr, image);
        EXPECT_EQ(static_cast<UINT>(picture.width), image->GetWidth());
        EXPECT_EQ(static_cast<UINT>(picture.height), image->GetHeight());
    }
}

TEST_F(SkinPackTest, LoadSkinImageByNameOrNothing)
{
    OpenProgramPack();
    std::unique_ptr<Gdiplus::Image> header(LoadSkinImage(CString(L"MAIN_HEADER.png")));
    ASSERT_NE(nullptr, header);
    EXPECT_EQ(920u, header->GetWidth());
    EXPECT_EQ(120u, header->GetHeight());
    EXPECT_EQ(nullptr, LoadSkinImage(CString(L"no_such_picture.png")));
    int size = 7;
    EXPECT_EQ(nullptr, LoadSkinData(CString(L"no_such_picture.png"), &size));
    EXPECT_EQ(0, size);
}

TEST_F(SkinPackTest, PicturesByPathAndSuffix)
{
    std::string plain = ResourceBytes(kSampleXteaId);
    CStringA bytes(plain.data(), static_cast<int>(plain.size()));
    LoadSkinPackInto(m_pack, bytes, CString(kFixturePassword));
    ASSERT_TRUE(m_pack.IsOpen());

    struct Case
    {
        const wchar_t* name;
        const char* content;   // null: not found
    };
    const Case cases[] = {
        {L"btn_ok.png", "first btn_ok"},
        {L"other\\btn_ok.png", "second btn_ok"},
        {L"pictures\\btn_ok.png", "first btn_ok"},
        {L"readme.txt", "read me"},
        {L"logo", nullptr},
        {L"pictures/", nullptr},
        {L"pictures\\", nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.name, c.name + wcslen(c.name)));
        int size = -1;
        MallocBytes data(LoadSkinData(CString(c.name), &size));
        if (!c.content)
        {
            EXPECT_EQ(nullptr, data.p);
            continue;
        }
        ASSERT_NE(nullptr, data.p);
        EXPECT_EQ(std::string(c.content), data.Text(size));
    }
}

TEST_F(SkinPackTest, UnusablePackMakesEveryRequestFail)
{
    struct Case
    {
        const char* what;
        std::string bytes;
        CString password;
    };
    const std::string sample = ResourceBytes(kSampleXteaId);
    const Case cases[] = {
        {"wrong password", sample, CString(L"wrong")},
        {"truncated", sample.substr(0, sample.size() / 2), CString(kFixturePassword)},
        {"garbage", ResourceBytes(kGarbageId), CString(kFixturePassword)},
        {"nothing", std::string(), CString(kFixturePassword)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        CResourceZip pack;
        CStringA bytes(c.bytes.data(), static_cast<int>(c.bytes.size()));
        LoadSkinPackInto(pack, bytes, c.password);
        EXPECT_FALSE(pack.IsOpen());
        EXPECT_EQ(nullptr, ReadSkinEntry(CString(L"btn_ok.png"), nullptr));
        EXPECT_EQ(nullptr, LoadSkinImage(CString(L"btn_ok.png")));
        UseSkinPack(nullptr);
    }

    // Text that is not base64 decodes to nothing, and the pack stays closed.
    CStringA text("not base64 at all!");
    Base64DecodeInPlace(text);
    LoadSkinPackInto(m_pack, text, ConfiguredSkinPassword());
    EXPECT_FALSE(m_pack.IsOpen());
    EXPECT_EQ(nullptr, ReadSkinEntry(CString(L"main_header.png"), nullptr));
}

TEST_F(SkinPackTest, WithoutPasswordThePackReadsTheBytesInPlace)
{
    std::string plain = ResourceBytes(kSampleZipId);
    CStringA bytes(plain.data(), static_cast<int>(plain.size()));
    LoadSkinPackInto(m_pack, bytes, CString());
    ASSERT_TRUE(m_pack.IsOpen());
    EXPECT_EQ(reinterpret_cast<const BYTE*>(bytes.GetString()), m_pack.GetBuffer());
    MallocBytes data(ReadSkinEntry(CString(L"btn_ok.png"), nullptr));
    ASSERT_NE(nullptr, data.p);
    EXPECT_EQ("first btn_ok", data.Text(12));
}

TEST_F(SkinPackTest, ImageFromMemoryRejectsWhatIsNoPicture)
{
    const std::string garbage = ResourceBytes(kGarbageId);
    BYTE* bytes = static_cast<BYTE*>(malloc(garbage.size()));
    memcpy(bytes, garbage.data(), garbage.size());
    EXPECT_EQ(nullptr, ImageFromMemory(bytes, static_cast<int>(garbage.size())));
    EXPECT_EQ(nullptr, ImageFromMemory(nullptr, 10));
    EXPECT_EQ(nullptr, ImageFromMemory(static_cast<BYTE*>(malloc(4)), 0));
}

// Pictures decoded ahead on the prefetch thread: each kept one goes to one
// caller only (threads asking at once while it may still be decoding), the
// others decode their own; primed pictures and names outside the prefetch
// load as usual, and ending the prefetch frees what nobody took.
TEST_F(SkinPackTest, PrefetchedPicturesGoToOneCallerEachAndTheRestDecodeAsUsual)
{
    OpenProgramPack();
    const CString prime[] = {CString(L"main_header.png")};
    const CString keep[] = {CString(L"home_install_normal.png"), CString(L"no_such_picture.png"),
                            CString(L"title_min_normal.png")};
    ASSERT_TRUE(PrefetchSkinImages(prime, 1, keep, 3));

    std::vector<std::unique_ptr<Gdiplus::Image>> images(4);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < images.size(); ++t)
        threads.emplace_back([&images, t] { images[t].reset(LoadSkinImage(CString(L"HOME_INSTALL_normal.png"))); });
    for (std::thread& thread : threads)
        thread.join();
    for (size_t t = 0; t < images.size(); ++t)
    {
        ASSERT_NE(nullptr, images[t]) << t;
        EXPECT_EQ(182u, images[t]->GetWidth());
        for (size_t u = 0; u < t; ++u)
            EXPECT_NE(images[u].get(), images[t].get()) << "one picture handed out twice";
    }
    EXPECT_EQ(nullptr, LoadSkinImage(CString(L"no_such_picture.png")));
    std::unique_ptr<Gdiplus::Image> header(LoadSkinImage(CString(L"main_header.png")));
    ASSERT_NE(nullptr, header);
    EXPECT_EQ(920u, header->GetWidth());

    // title_min_normal.png was never asked for: ending frees it, and the
    // name still loads afterwards.
    EXPECT_TRUE(EndSkinPrefetch(5000));
    std::unique_ptr<Gdiplus::Image> button(LoadSkinImage(CString(L"title_min_normal.png")));
    ASSERT_NE(nullptr, button);
    EXPECT_EQ(30u, button->GetWidth());
    EXPECT_TRUE(EndSkinPrefetch(0));
}

TEST_F(SkinPackTest, ConcurrentRequestsAllSucceed)
{
    OpenProgramPack();
    const std::vector<SvgPicture> pictures = SkinSources();
    ASSERT_FALSE(pictures.empty());
    std::atomic<int> failures(0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
    {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 60; ++i)
            {
                const SvgPicture& picture = pictures[static_cast<size_t>(i + t) % pictures.size()];
                int size = 0;
                MallocBytes data(LoadSkinData(CString(picture.name.c_str()), &size));
                if (!data.p || size < 8 || memcmp(data.p, "\x89PNG", 4) != 0)
                    ++failures;
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(0, failures.load());
}
} // namespace
