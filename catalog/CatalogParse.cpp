// The catalogue INI into theApp's containers: category entries, the three
// built-in groups, companion packages, local PE entries, the four fixed
// packages, mirror links and settings.
#include <regex>
#include <string>

#include "catalog/CatalogFetch.h"
#include "catalog/CatalogFileName.h"
#include "catalog/StoragePaths.h"
#include "core/Ini.h"
#include "core/Literal.h"
#include "core/QuorvanApp.h"
#include "core/TextEncoding.h"
#include "core/TextHelpers.h"
#include "framework/TextConvert.h"

namespace {

// Mirror ids named by a count key are "1" .. "10"; a list stores at most ten.
const int kMaxMirrorIds = MirrorList::kMaxLinks;

// What a catalogue that leaves a key out shows: a category header and an
// entry row that read as placeholders rather than blanks.
const wchar_t* DefaultCategoryText1() { return LW(L"Windows 系统"); }
const wchar_t* DefaultEntryName() { return LW(L"未命名系统"); }
const wchar_t* DefaultEntryTitle() { return LW(L"未命名的系统镜像"); }
// Older than every release: no update link and no forced update.
const wchar_t* DefaultVersion() { return LW(L"0.0.0.0"); }

// An empty value counts as a missing one, as it must in the enciphered form,
// and the default never passes through the INI reader's 8-bit conversion.
CString ReadText(CIni& ini, const wchar_t* key, const CString& defaultValue) {
    const CString value = ini.GetString(CString(key), L"");
    return value.IsEmpty() ? defaultValue : value;
}

// A value from outside, safe to put into a log line.
CString Printable(const CString& text) {
    CString out = text;
    for (int i = 0; i < out.GetLength(); ++i) {
        if (out[i] < 0x20)
            out.SetAt(i, L'?');
    }
    return out;
}

// Whole decimal numbers only: a value such as "abc" or "12x" would read as 0
// or 12 and could switch verification off, so it keeps the default instead.
int ReadInt(CIni& ini, const wchar_t* key, int defaultValue) {
    CString text = ini.GetString(CString(key), L"");
    text.Trim();
    if (text.IsEmpty())
        return defaultValue;
    int i = 0;
    const bool negative = text[0] == L'-';
    if (text[0] == L'-' || text[0] == L'+')
        i = 1;
    long long value = 0;
    bool valid = i < text.GetLength();
    for (; valid && i < text.GetLength(); ++i) {
        const wchar_t c = text[i];
        if (c < L'0' || c > L'9' || value > 0x7FFFFFFFLL) {
            valid = false;
            break;
        }
        value = value * 10 + (c - L'0');
    }
    if (negative)
        value = -value;
    if (!valid || value > 0x7FFFFFFFLL || value < -0x80000000LL) {
        theApp.m_log.Log(1, LW(L"Catalogue: [%s] %s = \"%s\" is not a number; %d kept"),
                         Printable(ini.m_strSectionPlain).GetString(), key, Printable(text).GetString(),
                         defaultValue);
        return defaultValue;
    }
    return static_cast<int>(value);
}

CString ReadMd5List(CIni& ini, const CString& section) {
    CString md5 = ReadText(ini, LW(L"Md5"), section + LW(L"-NOMD5"));
    md5.MakeUpper();
    return md5;
}

void ReadDetails(CIni& ini, COnlinefileinfo& record) {
    record.m_strDetail1 = ReadText(ini, LW(L"Detail1"), LW(L""));
    record.m_strDetail2 = ReadText(ini, LW(L"Detail2"), LW(L""));
    record.m_strDetail3 = ReadText(ini, LW(L"Detail3"), LW(L""));
}

// The longest folder a catalogue file may be placed in or searched in.
CString LongestStorageFolder() {
    const CString* folders[] = {&g_strDownloadFolder, &g_strAltFolder, &theApp.m_strDataDir};
    CString longest;
    for (const CString* folder : folders) {
        if (folder->GetLength() > longest.GetLength())
            longest = *folder;
    }
    return longest;
}

// File names come from the catalogue (or from its section names): one that
// could reach outside the data folder leaves its record out.
bool AcceptFileName(const CString& id, const CString& fileName) {
    const wchar_t* problem = CatalogFileNameProblem(fileName, LongestStorageFolder());
    if (!problem)
        return true;
    theApp.m_log.Log(1, LW(L"Catalogue: entry [%s] refused: %s (\"%s\")"), Printable(id).GetString(),
                     problem, Printable(fileName).GetString());
    return false;
}

int AddFileLink(int kind, const CString& url) {
    CArray<CFileLinkInfo, CFileLinkInfo&>& links = theApp.m_fileLinks;
    for (int i = 0; i < links.GetSize(); ++i) {
        if (links[i].m_nKind == kind && links[i].m_strUrl.CompareNoCase(url) == 0)
            return i;
    }
    CFileLinkInfo link(kind, url);
    return static_cast<int>(links.Add(link));
}

// Gathers the ids of one mirror list and stores the links of the first ten;
// returns how many ids the list named.
int ReadMirrorList(CIni& ini, MirrorList& list, const wchar_t* idsKey, bool countKey) {
    CStringArray ids;
    const CString idText = ReadText(ini, idsKey, LW(L""));
    if (!idText.IsEmpty()) {
        SplitByChar(idText, L'|', ids);
    } else if (countKey) {
        const int count = ReadInt(ini, LW(L"MirrorCount"), 0);
        for (int n = 1; count >= 2 && n <= count && n <= kMaxMirrorIds; ++n) {
            CString id;
            id.Format(LW(L"%d"), n);
            ids.Add(id);
        }
    }

    list.m_nCount = 0;
    for (int i = 0; i < MirrorList::kMaxLinks; ++i)
        list.m_anLinks[i] = -1;
    for (int i = 0; i < ids.GetSize() && i < kMaxMirrorIds; ++i) {
        CString urlKey, kindKey;
        urlKey.Format(LW(L"Url_%s"), ids[i]);
        kindKey.Format(LW(L"Kind_%s"), ids[i]);
        const CString url = ReadText(ini, urlKey, LW(L""));
        if (url.IsEmpty())
            continue;
        const int kind = ReadInt(ini, kindKey, 0);
        list.m_anLinks[list.m_nCount++] = AddFileLink(kind, url);
    }
    return static_cast<int>(ids.GetSize());
}

void ReadMirrorListA(CIni& ini, COnlinefileinfo& record) {
    ReadMirrorList(ini, record.m_mirrorsA, LW(L"Mirrors"), true);
}

void ReadMirrorListB(CIni& ini, COnlinefileinfo& record) {
    if (ReadMirrorList(ini, record.m_mirrorsB, LW(L"MirrorsB"), false) > 0)
        record.m_bUseMirrorsB = 1;
}

// A companion section into a new record; FALSE when its file name is refused.
bool ReadExtraPackage(CIni& ini, const CString& name, COnlinefileinfo& record) {
    record.Reset();
    record.m_strId = name;
    record.m_nCompanion = -1;
    record.m_strName = LW(L"配套组件");
    record.m_strTitle = LW(L"配套组件");
    record.m_strCatTokens = LW(L"extra");
    record.m_strFileName = name + LW(L".zip");
    if (!AcceptFileName(name, record.m_strFileName))
        return false;
    ini.SetSection(name);
    record.m_nVerify = ReadInt(ini, LW(L"Verify"), 0);
    ReadDetails(ini, record);
    record.m_strMd5List = ReadMd5List(ini, name);
    ReadMirrorListA(ini, record);
    return true;
}

// Index of the companion package of that name, read once; -1 when refused.
int FindOrAddExtraPackage(CIni& ini, const CString& name) {
    CArray<COnlinefileinfo, COnlinefileinfo&>& packages = theApp.m_extraPackages;
    for (int i = 0; i < packages.GetSize(); ++i) {
        if (packages[i].m_strId == name)
            return i;
    }
    COnlinefileinfo record;
    if (!ReadExtraPackage(ini, name, record))
        return -1;
    return static_cast<int>(packages.Add(record));
}

void ReadCompanion(CIni& ini, COnlinefileinfo& record) {
    const CString companion = ReadText(ini, LW(L"Companion"), LW(L""));
    record.m_nCompanion = companion.IsEmpty() ? -1 : FindOrAddExtraPackage(ini, companion);
}

// The keys an entry section shares with the others, from the name on.
// FALSE when the entry's file name is refused.
bool ReadEntryBody(CIni& ini, const CString& section, COnlinefileinfo& record, bool titleKey) {
    record.m_strName = ReadText(ini, LW(L"Name"), DefaultEntryName());
    record.m_nType = ReadInt(ini, LW(L"Type"), 1);
    record.m_nVerify = ReadInt(ini, LW(L"Verify"), 0);
    if (titleKey)
        record.m_strTitle = ReadText(ini, LW(L"Title"), DefaultEntryTitle());
    ReadDetails(ini, record);
    record.m_strFileName = ReadText(ini, LW(L"File"), section + LW(L"_") + record.m_strName);
    if (!AcceptFileName(section, record.m_strFileName))
        return false;
    record.m_bForUsb = ReadInt(ini, LW(L"Usb"), 0);
    record.m_strMd5List = ReadMd5List(ini, section);
    return true;
}

BOOL ReadCategoryEntry(CIni& ini, const CString& section, COnlinefileinfo& record,
                       const COsCatInfo& category) {
    record.Reset();
    ini.SetSection(section);
    record.m_strTitle = ReadText(ini, LW(L"Show"), LW(L""));
    if (record.m_strTitle.IsEmpty())
        return FALSE;
    record.m_strId = section;
    if (!ReadEntryBody(ini, section, record, true))
        return FALSE;
    record.m_strCatTokens = category.m_strName;
    if (!record.m_strCatTokens.IsEmpty())
        record.ParseCatFlags();
    ReadMirrorListA(ini, record);
    ReadCompanion(ini, record);
    return TRUE;
}

// Works on the group's own element; an element whose section cannot be used
// stays as the built-in list made it, and is listed all the same.
void ReadGroupEntry(CIni& ini, COnlinefileinfo& record, const CString& tokens) {
    ini.SetSection(record.m_strId);
    const CString title = ReadText(ini, LW(L"Title"), LW(L""));
    if (title.IsEmpty())
        return;
    COnlinefileinfo scratch;
    scratch = record;
    scratch.m_strTitle = title;
    if (!ReadEntryBody(ini, record.m_strId, scratch, false))
        return;
    scratch.m_strCatTokens = tokens;
    scratch.ParseCatFlags();
    ReadMirrorListA(ini, scratch);
    ReadMirrorListB(ini, scratch);
    ReadCompanion(ini, scratch);
    record = scratch;
}

void ReadLocalPeEntry(CIni& ini, COnlinefileinfo& record) {
    ini.SetSection(record.m_strId);
    record.m_nVerify = ReadInt(ini, LW(L"Verify"), 1);
    CString shownId = record.m_strId;
    if (!theApp.m_strNameStem.IsEmpty())
        shownId.Replace(theApp.m_strNameStem, LW(L"Win"));
    record.m_strTitle = ReadText(ini, LW(L"Title"), CString(LW(L"PE 维护系统 ")) + shownId);
    ReadDetails(ini, record);
    record.m_strMd5List = ReadMd5List(ini, record.m_strId);
    ReadMirrorListA(ini, record);
}

void ReadFixedEntries(CIni& ini) {
    struct Fixed {
        const wchar_t* section;
        const wchar_t* name;
        const wchar_t* fileName;
        COnlinefileinfo* target;
    };
    // Read in the order second, third, first, fourth.
    const Fixed fixed[4] = {
        {LW(L"FixedDriverPack"), LW(L"驱动程序包"), LW(L"QvDriverPack.7z"), &theApp.m_fixedEntry2},
        {LW(L"FixedSetupPack"), LW(L"安装组件包"), LW(L"QvSetupPack.7z"), &theApp.m_fixedEntry3},
        {LW(L"FixedBackup"), LW(L"系统备份"), LW(L"QvSysBackup.gho"), &theApp.m_fixedEntry1},
        {LW(L"FixedUsbImage"), LW(L"U 盘启动镜像"), LW(L"QvUsbBoot.img"), &theApp.m_fixedEntry4},
    };
    for (const Fixed& f : fixed) {
        COnlinefileinfo scratch;
        scratch.Reset();
        scratch.m_strId = f.section;
        scratch.m_strName = f.name;
        scratch.m_strTitle = f.name;
        scratch.m_strCatTokens = LW(L"fixed");
        ini.SetSection(f.section);
        scratch.m_nVerify = ReadInt(ini, LW(L"Verify"), 0);
        ReadDetails(ini, scratch);
        scratch.m_strFileName = ReadText(ini, LW(L"File"), f.fileName);
        // A refused file name keeps the record the program had.
        if (!AcceptFileName(scratch.m_strId, scratch.m_strFileName))
            continue;
        scratch.m_strMd5List = ReadMd5List(ini, scratch.m_strId);
        ReadMirrorListA(ini, scratch);
        *f.target = scratch;
    }
}

// Links and the updater target are opened with the shell: only web
// addresses are taken from the catalogue, never a program or a local path.
CString ReadWebAddress(CIni& ini, const wchar_t* key, const CString& current) {
    const CString value = ReadText(ini, key, current);
    if (value == current)
        return current;
    const CString lower = CString(value).MakeLower();
    if (lower.Find(LW(L"http://")) == 0 || lower.Find(LW(L"https://")) == 0)
        return value;
    theApp.m_log.Log(1, LW(L"Catalogue: [%s] %s = \"%s\" is not a web address; kept \"%s\""),
                     Printable(ini.m_strSectionPlain).GetString(), key, Printable(value).GetString(),
                     current.GetString());
    return current;
}

// Two letters and two digits; the digit paired with the letter other than 'm'
// says whether the OS page opens on its second tab.
void ApplyTabLayout(const CString& text) {
    const std::string layout(ToAnsi(text).GetString());
    std::smatch match;
    try {
        static const std::regex pattern(LA("([a-z]{2})[^a-z0-9]*([0-9]{2})"), std::regex::ECMAScript);
        if (!std::regex_search(layout, match, pattern))
            return;
    } catch (const std::exception&) {
        return;
    }
    const std::string letters = match[1].str();
    const std::string digits = match[2].str();
    if (letters[0] == letters[1] || (digits[0] == '0' && digits[1] == '0'))
        return;
    if (letters[0] == 'm')
        theApp.m_bDefaultTab2 = digits[1] != '0';
    else
        theApp.m_bDefaultTab2 = digits[0] != '0';
}

void ReadCatalogSettings(CIni& ini) {
    ini.SetSection(LW(L"Settings"));
    theApp.m_strTitleLinkUrl = ReadWebAddress(ini, LW(L"TitleLink"), theApp.m_strTitleLinkUrl);
    theApp.m_strUsbLinkUrl = ReadWebAddress(ini, LW(L"UsbLink"), theApp.m_strUsbLinkUrl);
    theApp.m_strHomeLinkUrl = ReadWebAddress(ini, LW(L"HomeLink"), theApp.m_strHomeLinkUrl);
    theApp.m_nZeroSpeedLimit = ReadInt(ini, LW(L"ZeroSpeedPolls"), 20);
    theApp.m_nLowSpeedLimit = ReadInt(ini, LW(L"LowSpeedPolls"), 20);
    // 100 is the catalogue's way of saying "keep the built-in threshold".
    const int lowSpeed = ReadInt(ini, LW(L"LowSpeedBytes"), 100);
    if (lowSpeed != 100)
        theApp.m_nLowSpeedBytes = lowSpeed;
    ApplyTabLayout(ReadText(ini, LW(L"TabLayout"), LW(L"mf01")));

    ini.SetSection(LW(L"Update"));
    theApp.m_strUpdaterPath = ReadWebAddress(ini, LW(L"Updater"), LW(L""));
    theApp.m_strMinVersion = ReadText(ini, LW(L"MinVersion"), DefaultVersion());
    theApp.m_strLatestVersion = ReadText(ini, LW(L"LatestVersion"), DefaultVersion());
}

}  // namespace

BOOL ParseCatalogIni(const CString& path, BOOL enciphered) {
    const DWORD attributes = GetFileAttributesW(path);
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY))
        return 0;
    CQuorvanApp& app = theApp;
    app.m_osEntries.RemoveAll();
    app.m_extraPackages.RemoveAll();
    app.m_fileLinks.RemoveAll();

    CIni ini(path);
    if (enciphered)
        ini.SetEntryKey(app.m_strIniKey);
    // UTF-8 with a byte-order mark is decoded by the system's wide reader
    // itself (the 8-bit path would lose it in the ANSI code page); only an
    // unmarked UTF-8 file needs the reader's UTF-8 mode.
    ini.m_bUtf8 = DetectTextEncoding(path) == kTextUtf8;

    for (int c = 0; c < app.m_osCategories.GetSize(); ++c) {
        COsCatInfo& category = app.m_osCategories[c];
        category.m_bHasEntries = 1;
        ini.SetSection(category.m_strName);
        const CString list = ReadText(ini, LW(L"Entries"), LW(L""));
        if (list.IsEmpty()) {
            category.m_bHasEntries = 0;
            continue;
        }
        category.m_strText1 = ReadText(ini, LW(L"Text1"), DefaultCategoryText1());
        if (category.m_strText1.IsEmpty()) {
            category.m_bHasEntries = 0;
            continue;
        }
        category.m_strText2 = ReadText(ini, LW(L"Text2"), LW(L""));
        CStringArray sections;
        SplitByChar(list, L'|', sections);
        for (int s = 0; s < sections.GetSize(); ++s) {
            COnlinefileinfo entry;
            if (!ReadCategoryEntry(ini, sections[s], entry, category))
                continue;
            entry.m_strListTag = LW(L"cat");
            app.m_osEntries.Add(entry);
        }
    }

    struct Group {
        CArray<COnlinefileinfo, COnlinefileinfo&>* entries;
        const wchar_t* tag;
        int* endOfPreviousTab;
    };
    const Group groups[3] = {
        {&app.m_builtinEntries, LW(L"tab2"), &app.m_nTabEnd1},
        {&app.m_builtinEntries2, LW(L"tab3"), &app.m_nTabEnd2},
        {&app.m_builtinEntries3, LW(L"tab4"), &app.m_nTabEnd3},
    };
    for (const Group& group : groups) {
        *group.endOfPreviousTab = static_cast<int>(app.m_osEntries.GetSize());
        for (int i = 0; i < group.entries->GetSize(); ++i) {
            COnlinefileinfo& element = (*group.entries)[i];
            ReadGroupEntry(ini, element, LW(L"group"));
            element.m_strListTag = group.tag;
            app.m_osEntries.Add(element);
        }
    }

    for (int i = 0; i < app.m_localPeEntries.GetSize() && i < 3; ++i)
        ReadLocalPeEntry(ini, app.m_localPeEntries[i]);

    ReadFixedEntries(ini);
    ReadCatalogSettings(ini);
    return 1;
}
