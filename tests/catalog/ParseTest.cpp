#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "catalog/CatalogFetch.h"
#include "core/Versions.h"
#include "tests/catalog/CatalogTestSupport.h"

using namespace cattest;

namespace
{

const ULONGLONG kEightGiB = 8192ULL * 1024 * 1024;

// The skeleton the parser completes: the lists of a machine with plenty of
// memory and an MBR disk, and the local PE entries of start-up.
void PrepareSkeleton(const CString& logFile = CString())
{
    ResetCatalogState(logFile);
    theApp.BuildBuiltinLists(L"", kEightGiB, FALSE);
    AddLocalPeEntries();
}

std::vector<std::string> LinkRows()
{
    std::vector<std::string> rows;
    for (int i = 0; i < theApp.m_fileLinks.GetSize(); ++i)
        rows.push_back(std::to_string(theApp.m_fileLinks[i].m_nKind) + " " + Narrow(W(theApp.m_fileLinks[i].m_strUrl)));
    return rows;
}

int IndexOf(const wchar_t* id)
{
    for (int i = 0; i < theApp.m_osEntries.GetSize(); ++i)
        if (theApp.m_osEntries[i].m_strId == id)
            return i;
    return -1;
}

const COnlinefileinfo& Entry(const wchar_t* id)
{
    const int index = IndexOf(id);
    EXPECT_GE(index, 0) << Narrow(id);
    return theApp.m_osEntries[index < 0 ? 0 : index];
}

// A group element that the catalogue did not describe: as the built-in list made it.
RecordView BuiltinView(const wchar_t* id, int badge, const wchar_t* tag)
{
    COnlinefileinfo builtin;
    builtin.InitFromSection(id, badge);
    RecordView v = View(builtin);
    v.listTag = tag;
    return v;
}

}  // namespace

TEST(CatalogParse, SampleCatalogueFillsEveryContainer)
{
    PrepareSkeleton();
    ASSERT_TRUE(ParseCatalogIni(SampleCatalogPath().c_str(), FALSE));

    // Tab 1 holds the accepted entries of the three described categories; an
    // entry without its presence key is left out.
    EXPECT_EQ(5, theApp.m_nTabEnd1);
    EXPECT_EQ(13, theApp.m_nTabEnd2);
    EXPECT_EQ(16, theApp.m_nTabEnd3);
    EXPECT_EQ(24, theApp.m_osEntries.GetSize());
    EXPECT_EQ(-1, IndexOf(L"Win7_Pro_X86"));

    const std::map<std::string, std::string> categories = {
        {"Win10", "1 Windows 10|稳定兼容，适合大多数电脑"}, {"Win11", "1 Windows 11|最新系统，需要 UEFI 与 TPM 2.0"},
        {"Win7", "1 Windows 7|经典系统，适合老旧电脑"},      {"Win81", "0 |"},
        {"Server", "0 |"},                                     {"Lite", "0 |"},
        {"WinXP", "0 |"},                                      {"Featured", "0 |"}};
    for (int i = 0; i < theApp.m_osCategories.GetSize(); ++i)
    {
        const COsCatInfo& c = theApp.m_osCategories[i];
        const auto it = categories.find(Narrow(W(c.m_strName)));
        ASSERT_NE(categories.end(), it) << Narrow(W(c.m_strName));
        const CStringA text = ToUtf8(c.m_strText1 + L"|" + c.m_strText2);
        EXPECT_EQ(it->second, std::to_string(c.m_bHasEntries) + " " + text.GetString()) << it->first;
    }

    EXPECT_EQ((std::vector<std::string>{
                  "0 http://127.0.0.1:28731/missing/os-win10.img", "0 http://127.0.0.1:28731/files/os-win10.img",
                  "0 http://127.0.0.1:28731/files/pack.zip", "1 http://127.0.0.1:28731/redirect/files/os-win10.img",
                  "0 http://127.0.0.1:28731/files/os-win11.img", "0 http://127.0.0.1:28731/files/os-win7.img",
                  "0 http://127.0.0.1:28731/truncated/files/os-win10.img", "0 http://127.0.0.1:28731/files/pe.wim",
                  "1 http://127.0.0.1:28731/redirect/files/pe.wim"}),
              LinkRows());

    RecordView pro = FreshView();
    pro.name = L"Windows 10 专业版 22H2 64 位";
    pro.id = L"Win10_Pro_22H2";
    pro.title = L"Windows 10 专业版 22H2";
    pro.detail1 = L"64 位 · 简体中文";
    pro.detail2 = L"集成 2024 年累积更新，纯净安装";
    pro.detail3 = L"建议 4 GB 以上内存";
    pro.fileName = L"Win10_Pro_22H2_x64.img";
    pro.md5List = L"9B08EF91DFBC533C5BC69F1029ED5497|0F3C2B8E8D0A4C1E9A7B6D5C4E3F2A1B";
    pro.listTag = L"cat";
    pro.catTokens = L"Win10";
    pro.verify = 2;
    pro.companion = 0;
    pro.forUsb = 1;
    pro.catBits = 0xA0;
    pro.mirrorsA = {0, 1};
    ExpectRecord(pro, View(theApp.m_osEntries[0]), "Win10_Pro_22H2");

    RecordView ltsc = FreshView();
    ltsc.name = L"Windows 10 企业版 LTSC 2021";
    ltsc.id = L"Win10_Ent_LTSC";
    ltsc.title = L"Windows 10 企业版 LTSC";
    ltsc.detail1 = L"64 位 · 长期服务版";
    ltsc.detail2 = L"无应用商店，更新少，适合办公";
    ltsc.detail3 = L"建议 4 GB 以上内存";
    ltsc.fileName = L"Win10_Ent_LTSC_x64.img";
    ltsc.md5List = L"9B08EF91DFBC533C5BC69F1029ED5497";
    ltsc.listTag = L"cat";
    ltsc.catTokens = L"Win10";
    ltsc.verify = 1;
    ltsc.companion = 0;
    ltsc.forUsb = 1;
    ltsc.catBits = 0xA0;
    ltsc.mirrorsA = {1, 3};
    ExpectRecord(ltsc, View(theApp.m_osEntries[1]), "Win10_Ent_LTSC (ids from the count key)");

    RecordView win7 = FreshView();
    win7.name = L"Windows 7 旗舰版 SP1 64 位";
    win7.id = L"Win7_Ult_SP1";
    win7.title = L"Windows 7 旗舰版 SP1";
    win7.detail1 = L"64 位 · 集成 USB 3.0 驱动";
    win7.detail2 = L"老电脑首选，兼容性最好";
    win7.detail3 = L"建议 2 GB 以上内存";
    win7.fileName = L"Win7_Ult_SP1_x64.img";
    win7.md5List = L"5F1B9D9265B9C25D4DB48E8768A928C7";
    win7.listTag = L"cat";
    win7.catTokens = L"Win7";
    win7.type = 2;
    win7.verify = 1;
    win7.companion = 1;
    win7.forUsb = 1;
    win7.catBits = 0x88;
    win7.mirrorsA = {5};
    ExpectRecord(win7, View(theApp.m_osEntries[4]), "Win7_Ult_SP1");

    RecordView orig = FreshView();
    orig.name = L"Windows 10 22H2 原版";
    orig.id = L"Orig_Win10_22H2";
    orig.title = L"原版 Windows 10 22H2";
    orig.detail1 = L"微软原版镜像";
    orig.detail2 = L"多版本合一";
    orig.detail3 = L"64 位";
    orig.fileName = L"Orig_Win10_22H2.img";
    orig.md5List = L"9B08EF91DFBC533C5BC69F1029ED5497";
    orig.listTag = L"tab2";
    orig.catTokens = L"group";
    orig.verify = 2;
    orig.companion = 0;
    orig.forUsb = 1;
    orig.badge = 1;
    orig.mirrorsA = {1};
    orig.mirrorsB = {6, 1};
    orig.useMirrorsB = 1;
    ExpectRecord(orig, View(theApp.m_osEntries[theApp.m_nTabEnd1]), "Orig_Win10_22H2 (group 1, list B)");
    ExpectRecord(BuiltinView(L"Orig_Win11_LTSC", 0, L"tab2"), View(Entry(L"Orig_Win11_LTSC")),
                 "group entry without a section");
    EXPECT_EQ(L"tab3", W(Entry(L"Tool_DriverPack").m_strListTag));
    EXPECT_EQ(L"tab4", W(Entry(L"Lite_Win7_X86").m_strListTag));

    ASSERT_EQ(2, theApp.m_extraPackages.GetSize());
    RecordView drivers = FreshView();
    drivers.name = L"配套组件";
    drivers.title = L"配套组件";
    drivers.id = L"Pack_Drivers_Win10";
    drivers.catTokens = L"extra";
    drivers.fileName = L"Pack_Drivers_Win10.zip";
    drivers.verify = 1;
    drivers.detail1 = L"Windows 10 网卡驱动";
    drivers.detail2 = L"装机后可直接上网";
    drivers.md5List = L"73433454A9A07024C9997A13AF97045E";
    drivers.mirrorsA = {2};
    ExpectRecord(drivers, View(theApp.m_extraPackages[0]), "companion Pack_Drivers_Win10");
    EXPECT_EQ(L"Pack_Runtime", W(theApp.m_extraPackages[1].m_strId));
    EXPECT_EQ(0, theApp.m_extraPackages[1].m_nVerify);
    EXPECT_TRUE(View(theApp.m_extraPackages[1]).mirrorsA.empty()) << "a count of 1 names no mirror";

    // Local PE entries are refreshed in place: their own fields stay.
    RecordView pe = View(theApp.m_localPeEntries[2]);
    EXPECT_EQ(L"Quorvan10pe", pe.id);
    EXPECT_EQ(L"Quorvan10pe.wim", pe.fileName);
    EXPECT_EQ(1, pe.peRequired);
    EXPECT_EQ(2, pe.verify);
    EXPECT_EQ(L"Win10 内核 PE", pe.title);
    EXPECT_EQ(L"支持 NVMe 固态硬盘与 UEFI", pe.detail1);
    EXPECT_EQ(L"7689E06970CDE3045DA8281088AC21A4", pe.md5List);
    EXPECT_EQ((std::vector<int>{7, 8}), pe.mirrorsA);
    EXPECT_EQ(L"", W(theApp.m_localPeEntries[3].m_strTitle)) << "only the first three are refreshed";

    RecordView usb = FreshView();
    usb.name = L"U 盘启动镜像";
    usb.title = L"U 盘启动镜像";
    usb.id = L"FixedUsbImage";
    usb.catTokens = L"fixed";
    usb.verify = 2;
    usb.detail1 = L"U 盘启动镜像";
    usb.detail2 = L"制作 U 盘时一并写入";
    usb.fileName = L"QvUsbBoot.img";
    usb.md5List = L"7689E06970CDE3045DA8281088AC21A4";
    usb.mirrorsA = {7};
    ExpectRecord(usb, View(theApp.m_fixedEntry4), "fixed entry 4");
    EXPECT_EQ(L"FIXEDBACKUP-NOMD5", W(theApp.m_fixedEntry1.m_strMd5List)) << "an empty value takes the default";
    EXPECT_EQ(L"QvDriverPack.zip", W(theApp.m_fixedEntry2.m_strFileName));
    EXPECT_EQ(L"FixedSetupPack", W(theApp.m_fixedEntry3.m_strId));

    EXPECT_EQ(L"http://127.0.0.1:28731/help/index.html", W(theApp.m_strTitleLinkUrl));
    EXPECT_EQ(L"http://127.0.0.1:28731/help/usb.html", W(theApp.m_strUsbLinkUrl));
    EXPECT_EQ(L"http://127.0.0.1:28731/help/home.html", W(theApp.m_strHomeLinkUrl));
    EXPECT_EQ(30, theApp.m_nZeroSpeedLimit);
    EXPECT_EQ(25, theApp.m_nLowSpeedLimit);
    EXPECT_EQ(65536, theApp.m_nLowSpeedBytes);
    EXPECT_EQ(1, theApp.m_bDefaultTab2);
    EXPECT_EQ(L"http://127.0.0.1:28731/update/index.html", W(theApp.m_strUpdaterPath));
    EXPECT_EQ(L"1.0.0.0", W(theApp.m_strMinVersion));
    EXPECT_EQ(L"1.0.0.1", W(theApp.m_strLatestVersion));
}

namespace
{

// Everything the parser wrote, with the texts as one string per record.
struct Snapshot
{
    std::vector<RecordView> records;
    std::vector<std::string> links;
    std::vector<std::wstring> categoryTexts;
    std::vector<int> numbers;
    std::vector<std::wstring> settings;
};

Snapshot Take()
{
    Snapshot s;
    for (int i = 0; i < theApp.m_osEntries.GetSize(); ++i)
        s.records.push_back(View(theApp.m_osEntries[i]));
    for (int i = 0; i < theApp.m_extraPackages.GetSize(); ++i)
        s.records.push_back(View(theApp.m_extraPackages[i]));
    for (int i = 0; i < theApp.m_localPeEntries.GetSize(); ++i)
        s.records.push_back(View(theApp.m_localPeEntries[i]));
    for (const COnlinefileinfo* f : {&theApp.m_fixedEntry1, &theApp.m_fixedEntry2, &theApp.m_fixedEntry3,
                                     &theApp.m_fixedEntry4})
        s.records.push_back(View(*f));
    s.links = LinkRows();
    for (int i = 0; i < theApp.m_osCategories.GetSize(); ++i)
    {
        const COsCatInfo& c = theApp.m_osCategories[i];
        s.categoryTexts.push_back(W(c.m_strText1) + L"|" + W(c.m_strText2) + L"|" + std::to_wstring(c.m_bHasEntries));
    }
    s.numbers = {theApp.m_nTabEnd1, theApp.m_nTabEnd2,      theApp.m_nTabEnd3,      theApp.m_nZeroSpeedLimit,
                 theApp.m_nLowSpeedLimit, theApp.m_nLowSpeedBytes, theApp.m_bDefaultTab2};
    s.settings = {W(theApp.m_strTitleLinkUrl), W(theApp.m_strUsbLinkUrl), W(theApp.m_strHomeLinkUrl),
                  W(theApp.m_strUpdaterPath), W(theApp.m_strMinVersion), W(theApp.m_strLatestVersion)};
    return s;
}

std::string BytesIn(UINT codePage, const std::wstring& text)
{
    const int n = WideCharToMultiByte(codePage, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0, nullptr,
                                      nullptr);
    std::string bytes(n, '\0');
    WideCharToMultiByte(codePage, 0, text.c_str(), static_cast<int>(text.size()), &bytes[0], n, nullptr, nullptr);
    return bytes;
}

// The enciphered catalogue carries its texts as code page 936 bytes, and the
// program reads them in its own ANSI code page (the same on a Chinese
// system): put back into that code page, a text read from the document gives
// the document's bytes again. Texts the program makes itself (defaults, fixed
// names) never pass through a code page.
void ExpectSameText(const std::wstring& plain, const std::wstring& enciphered, const std::string& where)
{
    if (enciphered == plain)
        return;
    EXPECT_EQ(BytesIn(936, plain), BytesIn(CP_ACP, enciphered)) << where;
}

}  // namespace

TEST(CatalogParse, EncipheredFormReadsAsThePlainOne)
{
    PrepareSkeleton();
    ASSERT_TRUE(ParseCatalogIni(SampleCatalogPath().c_str(), FALSE));
    Snapshot plain = Take();

    PrepareSkeleton();
    ASSERT_TRUE(ParseCatalogIni(WinePath(QUORVAN_CATALOG_ENCIPHERED).c_str(), TRUE));
    const Snapshot enciphered = Take();

    ASSERT_EQ(plain.records.size(), enciphered.records.size());
    for (size_t i = 0; i < plain.records.size(); ++i)
    {
        RecordView expected = plain.records[i];
        const RecordView& actual = enciphered.records[i];
        const std::string where = "record " + std::to_string(i) + " " + Narrow(expected.id);
        for (std::wstring RecordView::*text : {&RecordView::name, &RecordView::title, &RecordView::detail1,
                                               &RecordView::detail2, &RecordView::detail3})
        {
            ExpectSameText(expected.*text, actual.*text, where);
            expected.*text = actual.*text;
        }
        ExpectRecord(expected, actual, where);
    }
    EXPECT_EQ(plain.links, enciphered.links);
    ASSERT_EQ(plain.categoryTexts.size(), enciphered.categoryTexts.size());
    for (size_t i = 0; i < plain.categoryTexts.size(); ++i)
        ExpectSameText(plain.categoryTexts[i], enciphered.categoryTexts[i], "category " + std::to_string(i));
    EXPECT_EQ(plain.numbers, enciphered.numbers);
    EXPECT_EQ(plain.settings, enciphered.settings);

    // Texts of the document with their code page 936 bytes, written out: a
    // document enciphered in another code page, or read in another than the
    // ANSI one, gives other bytes.
    const struct
    {
        const wchar_t* id;
        std::wstring RecordView::*field;
        const char* bytes;
    } fixed[] = {
        {L"Win10_Pro_22H2", &RecordView::title, "Windows 10 \xD7\xA8\xD2\xB5\xB0\xE6 22H2"},
        {L"Win10_Pro_22H2", &RecordView::detail2,
         "\xBC\xAF\xB3\xC9 2024 \xC4\xEA\xC0\xDB\xBB\xFD\xB8\xFC\xD0\xC2\xA3\xAC\xB4\xBF\xBE\xBB\xB0\xB2\xD7\xB0"},
        {L"Orig_Win10_22H2", &RecordView::name, "Windows 10 22H2 \xD4\xAD\xB0\xE6"},
        {L"Pack_Drivers_Win10", &RecordView::detail1, "Windows 10 \xCD\xF8\xBF\xA8\xC7\xFD\xB6\xAF"},
        {L"Quorvan10pe", &RecordView::title, "Win10 \xC4\xDA\xBA\xCB PE"},
        {L"FixedUsbImage", &RecordView::detail1, "U \xC5\xCC\xC6\xF4\xB6\xAF\xBE\xB5\xCF\xF1"},
    };
    for (const auto& f : fixed)
    {
        const RecordView* record = nullptr;
        for (const RecordView& r : enciphered.records)
            if (r.id == f.id && record == nullptr)
                record = &r;
        ASSERT_NE(nullptr, record) << Narrow(f.id);
        EXPECT_EQ(std::string(f.bytes), BytesIn(CP_ACP, (*record).*f.field)) << Narrow(f.id);
    }
    EXPECT_EQ(std::string("Windows 10|\xCE\xC8\xB6\xA8\xBC\xE6\xC8\xDD\xA3\xAC\xCA\xCA\xBA\xCF\xB4\xF3\xB6\xE0"
                          "\xCA\xFD\xB5\xE7\xC4\xD4|1"),
              BytesIn(CP_ACP, enciphered.categoryTexts[0]));
}

TEST(CatalogParse, MissingFileChangesNothing)
{
    PrepareSkeleton();
    ASSERT_TRUE(ParseCatalogIni(SampleCatalogPath().c_str(), FALSE));
    const Snapshot before = Take();
    EXPECT_FALSE(ParseCatalogIni(FixturePath(L"no-such-catalogue.ini").c_str(), FALSE));
    const Snapshot after = Take();
    EXPECT_EQ(before.links, after.links);
    EXPECT_EQ(before.records.size(), after.records.size());
    EXPECT_EQ(before.numbers, after.numbers);
}

TEST(CatalogParse, MissingSectionsKeepTheDefaults)
{
    PrepareSkeleton();
    theApp.m_nLowSpeedBytes = 50000;
    ASSERT_TRUE(ParseCatalogIni(FixturePath(L"missing-sections.ini").c_str(), FALSE));

    // The one category names entries that do not exist: none is listed.
    EXPECT_EQ(0, theApp.m_nTabEnd1);
    EXPECT_EQ(1, theApp.m_osCategories[0].m_bHasEntries);
    for (int i = 1; i < theApp.m_osCategories.GetSize(); ++i)
        EXPECT_EQ(0, theApp.m_osCategories[i].m_bHasEntries);
    EXPECT_EQ(19, theApp.m_osEntries.GetSize());
    ExpectRecord(BuiltinView(L"Orig_Win10_22H2", 1, L"tab2"), View(theApp.m_osEntries[0]), "group entry");
    EXPECT_EQ(0, theApp.m_fileLinks.GetSize());
    EXPECT_EQ(0, theApp.m_extraPackages.GetSize());

    RecordView pe = View(theApp.m_localPeEntries[2]);
    EXPECT_EQ(1, pe.verify);
    EXPECT_EQ(L"PE 维护系统 Win10pe", pe.title);
    EXPECT_EQ(L"QUORVAN10PE-NOMD5", pe.md5List);
    EXPECT_TRUE(pe.mirrorsA.empty());

    RecordView fixed = FreshView();
    fixed.name = L"驱动程序包";
    fixed.title = L"驱动程序包";
    fixed.id = L"FixedDriverPack";
    fixed.catTokens = L"fixed";
    fixed.verify = 0;
    fixed.fileName = L"QvDriverPack.7z";
    fixed.md5List = L"FIXEDDRIVERPACK-NOMD5";
    ExpectRecord(fixed, View(theApp.m_fixedEntry2), "fixed entry 2");

    EXPECT_EQ(20, theApp.m_nZeroSpeedLimit);
    EXPECT_EQ(20, theApp.m_nLowSpeedLimit);
    EXPECT_EQ(50000, theApp.m_nLowSpeedBytes);
    EXPECT_EQ(1, theApp.m_bDefaultTab2);
    EXPECT_EQ(L"", W(theApp.m_strUpdaterPath));
    EXPECT_EQ(L"0.0.0.0", W(theApp.m_strLatestVersion));
}

TEST(CatalogParse, MissingKeysTakeTheirDefaults)
{
    PrepareSkeleton();
    ASSERT_TRUE(ParseCatalogIni(FixturePath(L"missing-keys.ini").c_str(), FALSE));

    // A category without its texts is still listed, under a placeholder.
    const COsCatInfo& win10 = theApp.m_osCategories[0];
    ASSERT_EQ(L"Win10", W(win10.m_strName));
    EXPECT_EQ(1, win10.m_bHasEntries);
    EXPECT_EQ(L"Windows 系统", W(win10.m_strText1));
    EXPECT_EQ(L"", W(win10.m_strText2));
    const COsCatInfo& win11 = theApp.m_osCategories[1];
    ASSERT_EQ(L"Win11", W(win11.m_strName));
    EXPECT_EQ(L"Windows 11", W(win11.m_strText1));
    EXPECT_EQ(L"", W(win11.m_strText2));

    RecordView bare = FreshView();
    bare.name = L"未命名系统";
    bare.id = L"Bare";
    bare.title = L"未命名的系统镜像";
    bare.fileName = L"Bare_未命名系统";
    bare.md5List = L"BARE-NOMD5";
    bare.listTag = L"cat";
    bare.catTokens = L"Win10";
    bare.catBits = 0xA0;
    bare.verify = 0;
    ASSERT_EQ(2, theApp.m_nTabEnd1);
    ExpectRecord(bare, View(theApp.m_osEntries[0]), "category entry with its presence key only");

    RecordView group = BuiltinView(L"Orig_Win10_22H2", 1, L"tab2");
    group.name = L"未命名系统";
    group.title = L"只有标题的分组条目";
    group.fileName = L"Orig_Win10_22H2_未命名系统";
    group.md5List = L"ORIG_WIN10_22H2-NOMD5";
    group.catTokens = L"group";
    group.verify = 0;
    ExpectRecord(group, View(theApp.m_osEntries[theApp.m_nTabEnd1]), "group entry with its title only");

    // Without the update section the running version is the newest and the
    // minimum: no update link and no forced update.
    EXPECT_EQ(L"", W(theApp.m_strUpdaterPath));
    EXPECT_EQ(L"0.0.0.0", W(theApp.m_strMinVersion));
    EXPECT_EQ(L"0.0.0.0", W(theApp.m_strLatestVersion));
    for (const wchar_t* running : {L"0.0.0.0", L"0.0.0.1", theApp.m_strVersion.GetString()})
    {
        EXPECT_NE(1, CompareVersions(theApp.m_strLatestVersion, running)) << Narrow(running);
        EXPECT_NE(1, CompareVersions(theApp.m_strMinVersion, running)) << Narrow(running);
    }
}

TEST(CatalogParse, NumbersThatAreNotNumbersKeepTheirDefaults)
{
    HostFolder scratch;
    const CString log = scratch.File(L"quorvan.log");
    PrepareSkeleton(log);
    theApp.m_nZeroSpeedLimit = 7;
    ASSERT_TRUE(ParseCatalogIni(FixturePath(L"bad-numbers.ini").c_str(), FALSE));

    RecordView bad = FreshView();
    bad.name = L"数字写错的条目";
    bad.title = L"未命名的系统镜像";
    bad.id = L"Bad_Numbers";
    bad.fileName = L"bad.img";
    bad.md5List = L"ABC";
    bad.listTag = L"cat";
    bad.catTokens = L"Win10";
    bad.catBits = 0xA0;
    bad.type = 1;
    bad.verify = 0;
    bad.forUsb = 0;
    ASSERT_EQ(1, theApp.m_nTabEnd1);
    ExpectRecord(bad, View(theApp.m_osEntries[0]), "Bad_Numbers (a bad count names no mirror)");

    const COnlinefileinfo& group = theApp.m_osEntries[1];
    EXPECT_EQ(1, group.m_nType) << "too large for an int";
    EXPECT_EQ(2, group.m_nVerify);
    ASSERT_EQ(1, group.m_mirrorsA.m_nCount);
    EXPECT_EQ(0, theApp.m_fileLinks[group.m_mirrorsA.m_anLinks[0]].m_nKind);
    EXPECT_EQ(1, theApp.m_localPeEntries[2].m_nVerify);

    EXPECT_EQ(20, theApp.m_nZeroSpeedLimit);
    EXPECT_EQ(20, theApp.m_nLowSpeedLimit);
    EXPECT_EQ(102400, theApp.m_nLowSpeedBytes);

    const std::string text = ReadLog(log);
    EXPECT_NE(std::string::npos, text.find("[Bad_Numbers] Verify = \"abc\" is not a number; 0 kept")) << text;
    EXPECT_NE(std::string::npos, text.find("ZeroSpeedPolls = \"fast\"")) << text;
}

TEST(CatalogParse, TruncatedDocumentKeepsWhatArrived)
{
    PrepareSkeleton();
    ASSERT_TRUE(ParseCatalogIni(FixturePath(L"truncated.ini").c_str(), FALSE));
    EXPECT_EQ(40, theApp.m_nZeroSpeedLimit);
    ASSERT_EQ(1, theApp.m_nTabEnd1);
    const COnlinefileinfo& cut = theApp.m_osEntries[0];
    EXPECT_EQ(L"Cut_Entry", W(cut.m_strId));
    EXPECT_EQ(L"cut.img", W(cut.m_strFileName));
    EXPECT_EQ(L"0123456789ABCDEF0123456789ABCDEF", W(cut.m_strMd5List));
    EXPECT_EQ((std::vector<std::string>{"0 http://mirror.test/a.img", "0 http://mirror.test/b.i"}), LinkRows());
    EXPECT_EQ(L"截断的分类", W(theApp.m_osCategories[0].m_strText2));
    EXPECT_EQ(L"0.0.0.0", W(theApp.m_strLatestVersion));
}

TEST(CatalogParse, FileNamesThatLeaveTheDataFolderAreRefused)
{
    HostFolder scratch;
    const CString log = scratch.File(L"quorvan.log");
    PrepareSkeleton(log);
    theApp.m_fixedEntry2.m_strFileName = L"kept.7z";
    theApp.m_fixedEntry2.m_strId = L"FixedDriverPack";
    ASSERT_TRUE(ParseCatalogIni(FixturePath(L"path-traversal.ini").c_str(), FALSE));

    // Without storage folders the long name still fits.
    ASSERT_EQ(2, theApp.m_nTabEnd1);
    RecordView fine = FreshView();
    fine.name = L"正常的条目";
    fine.title = L"未命名的系统镜像";
    fine.id = L"Fine";
    fine.fileName = L"fine.img";
    fine.md5List = L"FINE-NOMD5";
    fine.listTag = L"cat";
    fine.catTokens = L"Win10";
    fine.catBits = 0xA0;
    fine.verify = 0;
    fine.companion = -1;
    ExpectRecord(fine, View(theApp.m_osEntries[0]), "the one plain file name");
    EXPECT_EQ(L"Long_Name", W(theApp.m_osEntries[1].m_strId));
    EXPECT_EQ(0, theApp.m_extraPackages.GetSize()) << "the companion's file name would climb out too";
    ExpectRecord(BuiltinView(L"Orig_Win10_22H2", 1, L"tab2"), View(theApp.m_osEntries[2]),
                 "group entry keeps its built-in state");
    EXPECT_EQ(L"kept.7z", W(theApp.m_fixedEntry2.m_strFileName));
    EXPECT_EQ(0, theApp.m_fixedEntry2.m_mirrorsA.m_nCount);

    const std::string text = ReadLog(log);
    for (const char* id : {"[Up_Two]", "[Drive]", "[Sub_Dir]", "[Forward]", "[Stream]", "[..\\Sneaky]",
                           "[..\\..\\Escape]", "[Orig_Win10_22H2]", "[FixedDriverPack]"})
        EXPECT_NE(std::string::npos, text.find(std::string("Catalogue: entry ") + id + " refused")) << id << "\n" << text;

    // With a download folder the long name would reach MAX_PATH.
    PrepareSkeleton();
    g_strDownloadFolder = CString(L"D:\\") + CString(L'x', 67);
    ASSERT_TRUE(ParseCatalogIni(FixturePath(L"path-traversal.ini").c_str(), FALSE));
    EXPECT_EQ(1, theApp.m_nTabEnd1);
    EXPECT_EQ(-1, IndexOf(L"Long_Name"));
}

TEST(CatalogParse, ReservedDeviceNamesAreRefused)
{
    HostFolder scratch;
    const CString log = scratch.File(L"quorvan.log");
    PrepareSkeleton(log);
    theApp.m_fixedEntry3.m_strFileName = L"kept.7z";
    ASSERT_TRUE(ParseCatalogIni(FixturePath(L"device-names.ini").c_str(), FALSE));

    // Names that only begin or end like a device are plain files.
    ASSERT_EQ(3, theApp.m_nTabEnd1);
    EXPECT_EQ(L"console.img", W(theApp.m_osEntries[0].m_strFileName));
    EXPECT_EQ(L"COM10.img", W(theApp.m_osEntries[1].m_strFileName));
    EXPECT_EQ(L"image.nul", W(theApp.m_osEntries[2].m_strFileName));
    EXPECT_EQ(L"kept.7z", W(theApp.m_fixedEntry3.m_strFileName));

    const std::string text = ReadLog(log);
    for (const char* id : {"[Con]", "[Aux_7z]", "[Nul_Dots]", "[Com1_Space]", "[Lpt9_Two]", "[Con_Space_Ext]",
                           "[Conin]", "[Com_Super]", "[FixedSetupPack]"})
        EXPECT_NE(std::string::npos,
                  text.find(std::string("Catalogue: entry ") + id + " refused: file name is a reserved device name"))
            << id << "\n" << text;
}

TEST(CatalogParse, MirrorListsKeepTenLinksAndShareEqualOnes)
{
    PrepareSkeleton();
    ASSERT_TRUE(ParseCatalogIni(FixturePath(L"mirror-lists.ini").c_str(), FALSE));
    ASSERT_EQ(5, theApp.m_nTabEnd1);
    EXPECT_TRUE(View(Entry(L"Count_One")).mirrorsA.empty());
    EXPECT_EQ((std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}), View(Entry(L"Count_Many")).mirrorsA);
    EXPECT_EQ((std::vector<int>{10, 11, 12, 13, 14, 15, 16, 17, 18, 19}), View(Entry(L"Twelve_Ids")).mirrorsA);
    EXPECT_EQ(L"http://mirror.test/t-j.img", W(theApp.m_fileLinks[19].m_strUrl));
    EXPECT_EQ((std::vector<int>{20, 20}), View(Entry(L"Same_Url")).mirrorsA);
    EXPECT_EQ((std::vector<int>{21, 20}), View(Entry(L"Other_Kind")).mirrorsA);
    EXPECT_EQ(1, theApp.m_fileLinks[21].m_nKind);

    const COnlinefileinfo& group = Entry(L"Orig_Win10_22H2");
    EXPECT_EQ((std::vector<int>{22}), View(group).mirrorsA);
    EXPECT_TRUE(View(group).mirrorsB.empty());
    EXPECT_EQ(1, group.m_bUseMirrorsB) << "list B names ids, even without addresses";
    EXPECT_EQ(23, theApp.m_fileLinks.GetSize());

    COnlinefileinfo twelve = Entry(L"Twelve_Ids");
    int index = -1;
    for (int i = 0; i < 10; ++i)
        ASSERT_TRUE(twelve.NextMirror(&index, FALSE));
    EXPECT_FALSE(twelve.NextMirror(&index, FALSE));
}

namespace
{

void ParseSettings(const HostFolder& scratch, const wchar_t* body)
{
    const CString path = scratch.File(L"settings.ini");
    ASSERT_TRUE(WriteBytes(path, Utf8((std::wstring(L"; QuorvanCatalog 设置\r\n") + body).c_str())));
    ASSERT_TRUE(ParseCatalogIni(path, FALSE));
}

}  // namespace

TEST(CatalogParse, TabLayoutPairsTheDigitWithTheOtherLetter)
{
    HostFolder scratch;
    const struct
    {
        const wchar_t* layout;
        int before;
        int after;
    } cases[] = {
        {L"mf01", 0, 1}, {L"fm10", 0, 1}, {L"mf10", 1, 0}, {L"fm01", 1, 0}, {L"mf00", 1, 1},
        {L"mf00", 0, 0}, {L"mm01", 0, 0}, {L"tab", 0, 0},  {L"f-m 1-0", 0, 0}, {L"x fm-10", 0, 1},
    };
    for (const auto& c : cases)
    {
        ResetCatalogState();
        theApp.m_bDefaultTab2 = c.before;
        ParseSettings(scratch, (std::wstring(L"[Settings]\r\nTabLayout=") + c.layout + L"\r\n").c_str());
        EXPECT_EQ(c.after, theApp.m_bDefaultTab2) << Narrow(c.layout) << " from " << c.before;
    }
}

TEST(CatalogParse, LowSpeedValueOneHundredKeepsTheThreshold)
{
    HostFolder scratch;
    const struct
    {
        const wchar_t* body;
        int bytes;
    } cases[] = {{L"[Settings]\r\nLowSpeedBytes=100\r\n", 102400},
                 {L"[Settings]\r\nLowSpeedBytes=200\r\n", 200},
                 {L"[Settings]\r\n", 102400}};
    for (const auto& c : cases)
    {
        ResetCatalogState();
        ParseSettings(scratch, c.body);
        EXPECT_EQ(c.bytes, theApp.m_nLowSpeedBytes) << Narrow(c.body);
    }
}

// The links and the updater target are opened with the shell: a catalogue
// must not be able to make that start a program.
TEST(CatalogParse, OnlyWebAddressesReachTheShell)
{
    HostFolder scratch;
    ResetCatalogState();
    const CString before = theApp.m_strUsbLinkUrl;
    ParseSettings(scratch, L"[Settings]\r\nTitleLink=HTTPS://example.test/a\r\nUsbLink=C:\\Windows\\System32\\calc.exe\r\n"
                           L"HomeLink=file:///C:/x.exe\r\n[Update]\r\nUpdater=\\\\server\\share\\setup.exe\r\n");
    EXPECT_EQ(L"HTTPS://example.test/a", W(theApp.m_strTitleLinkUrl));
    EXPECT_EQ(W(before), W(theApp.m_strUsbLinkUrl));
    EXPECT_NE(L"file:///C:/x.exe", W(theApp.m_strHomeLinkUrl));
    EXPECT_EQ(L"", W(theApp.m_strUpdaterPath));
}
