// Shared pieces of the catalogue tests: host folders reached through Wine's
// Z: drive, fixture paths, whole-record comparison and a clean catalogue
// state in theApp before each test.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "catalog/CatalogRecords.h"
#include "catalog/StoragePaths.h"
#include "core/FileHelpers.h"
#include "core/QuorvanApp.h"
#include "framework/TextConvert.h"
#include "tests/support/TestFiles.h"

namespace cattest
{

inline std::wstring Widen(const std::string& s)
{
    return std::wstring(s.begin(), s.end());
}

inline std::string Narrow(const std::wstring& s)
{
    std::string out;
    for (wchar_t c : s)
        out += static_cast<char>(c);
    return out;
}

using testsupport::FileExists;
using testsupport::ReadBytes;
using testsupport::TestSourceUnix;
using testsupport::WinePath;
using testsupport::WriteBytes;

inline std::wstring FixturePath(const wchar_t* name)
{
    return testsupport::FixturePath(L"catalog", name);
}

inline std::string SampleCatalogUnix()
{
    return TestSourceUnix() + "/../res/catalog/catalog.ini";
}

inline std::wstring SampleCatalogPath()
{
    return WinePath(SampleCatalogUnix());
}

// A scratch folder under the host's /tmp, so a host program (the mirror
// server) can use it too, with its paths as the catalogue's functions take them.
class HostFolder
{
public:
    const std::string& Unix() const { return m_folder.UnixPath(); }
    CString Path() const { return CString(m_folder.Path().c_str()); }
    CString File(const wchar_t* name) const { return CString(m_folder.File(name).c_str()); }
    CString Sub(const wchar_t* name) const { return CString(m_folder.SubFolder(name).c_str()); }

private:
    testsupport::ScratchFolder m_folder{L"qvcat-", testsupport::ScratchFolder::Place::HostTmp};
};

// The text as UTF-8 bytes, for writing fixture INI files from a test.
inline std::string Utf8(const wchar_t* text)
{
    const CStringA bytes = ToUtf8(CString(text));
    return std::string(bytes.GetString(), bytes.GetLength());
}

inline std::wstring W(const CString& s)
{
    return std::wstring(s.GetString(), s.GetLength());
}

// Every field of a COnlinefileinfo, for comparing whole records.
struct RecordView
{
    std::wstring name, id, title, detail1, detail2, detail3, fileName, md5List, digestCache, listTag, catTokens,
        folder, verifiedMd5;
    int type = 1, verify = 1, companion = -1, required = 1, peRequired = 0, forUsb = 0, badge = 0, catBits = 0x80,
        minSizeMb = 5, useMirrorsB = 0, state = 0;
    std::vector<int> mirrorsA, mirrorsB;  // the stored link indices, in order
    int cursorA = 0, cursorB = 0;
    bool fileOpen = false;
    ULONGLONG fileSize = 0;
};

inline std::vector<int> Links(const MirrorList& list)
{
    std::vector<int> out;
    for (int i = 0; i < list.m_nCount && i < MirrorList::kMaxLinks; ++i)
        out.push_back(list.m_anLinks[i]);
    return out;
}

inline RecordView View(const COnlinefileinfo& r)
{
    RecordView v;
    v.name = W(r.m_strName);
    v.id = W(r.m_strId);
    v.title = W(r.m_strTitle);
    v.detail1 = W(r.m_strDetail1);
    v.detail2 = W(r.m_strDetail2);
    v.detail3 = W(r.m_strDetail3);
    v.fileName = W(r.m_strFileName);
    v.md5List = W(r.m_strMd5List);
    v.digestCache = W(r.m_strDigestCache);
    v.listTag = W(r.m_strListTag);
    v.catTokens = W(r.m_strCatTokens);
    v.folder = W(r.m_strFolder);
    v.verifiedMd5 = W(r.m_strVerifiedMd5);
    v.type = r.m_nType;
    v.verify = r.m_nVerify;
    v.companion = r.m_nCompanion;
    v.required = r.m_bRequired;
    v.peRequired = r.m_bPeRequired;
    v.forUsb = r.m_bForUsb;
    v.badge = r.m_nBadge;
    v.catBits = r.m_byCatBits;
    v.minSizeMb = r.m_nMinSizeMb;
    v.useMirrorsB = r.m_bUseMirrorsB;
    v.state = r.m_nState;
    v.mirrorsA = Links(r.m_mirrorsA);
    v.mirrorsB = Links(r.m_mirrorsB);
    v.cursorA = r.m_mirrorsA.m_nCursor;
    v.cursorB = r.m_mirrorsB.m_nCursor;
    v.fileOpen = r.m_hFile != INVALID_HANDLE_VALUE;
    v.fileSize = r.m_nFileSize;
    return v;
}

// A record as the parser starts it (a fresh record's fields).
inline RecordView FreshView()
{
    COnlinefileinfo fresh;
    return View(fresh);
}

#define CATTEST_FIELD(f) EXPECT_EQ(expected.f, actual.f) << where << ": field " #f
inline void ExpectRecord(const RecordView& expected, const RecordView& actual, const std::string& where)
{
    CATTEST_FIELD(name);
    CATTEST_FIELD(id);
    CATTEST_FIELD(title);
    CATTEST_FIELD(detail1);
    CATTEST_FIELD(detail2);
    CATTEST_FIELD(detail3);
    CATTEST_FIELD(fileName);
    CATTEST_FIELD(md5List);
    CATTEST_FIELD(digestCache);
    CATTEST_FIELD(listTag);
    CATTEST_FIELD(catTokens);
    CATTEST_FIELD(folder);
    CATTEST_FIELD(verifiedMd5);
    CATTEST_FIELD(type);
    CATTEST_FIELD(verify);
    CATTEST_FIELD(companion);
    CATTEST_FIELD(required);
    CATTEST_FIELD(peRequired);
    CATTEST_FIELD(forUsb);
    CATTEST_FIELD(badge);
    CATTEST_FIELD(catBits);
    CATTEST_FIELD(minSizeMb);
    CATTEST_FIELD(useMirrorsB);
    CATTEST_FIELD(state);
    CATTEST_FIELD(mirrorsA);
    CATTEST_FIELD(mirrorsB);
    CATTEST_FIELD(cursorA);
    CATTEST_FIELD(cursorB);
    CATTEST_FIELD(fileOpen);
    CATTEST_FIELD(fileSize);
}
#undef CATTEST_FIELD

// theApp's catalogue containers and catalogue-driven values back to what the
// constructor made, the storage paths empty and the log going to `logFile`
// (or nowhere).
inline void ResetCatalogState(const CString& logFile = CString())
{
    static const CString titleLink = theApp.m_strTitleLinkUrl;
    static const CString usbLink = theApp.m_strUsbLinkUrl;
    static const CString homeLink = theApp.m_strHomeLinkUrl;
    CQuorvanApp& app = theApp;
    app.m_osCategories.RemoveAll();
    app.m_builtinEntries.RemoveAll();
    app.m_builtinEntries2.RemoveAll();
    app.m_builtinEntries3.RemoveAll();
    app.m_osEntries.RemoveAll();
    app.m_localPeEntries.RemoveAll();
    app.m_extraPackages.RemoveAll();
    app.m_fileLinks.RemoveAll();
    app.m_fixedEntry1 = COnlinefileinfo();
    app.m_fixedEntry2 = COnlinefileinfo();
    app.m_fixedEntry3 = COnlinefileinfo();
    app.m_fixedEntry4 = COnlinefileinfo();
    app.m_nTabEnd1 = app.m_nTabEnd2 = app.m_nTabEnd3 = 0;
    app.m_bDefaultTab2 = 1;
    app.m_nZeroSpeedLimit = 20;
    app.m_nLowSpeedBytes = 102400;
    app.m_nLowSpeedLimit = 20;
    app.m_strTitleLinkUrl = titleLink;
    app.m_strUsbLinkUrl = usbLink;
    app.m_strHomeLinkUrl = homeLink;
    app.m_strUpdaterPath.Empty();
    app.m_strMinVersion.Empty();
    app.m_strLatestVersion.Empty();
    app.m_bCatalogLoaded = 0;
    app.m_nPeIndex = 2;
    // No system-information thread runs in the tests: its results are the test's.
    SetEvent(app.m_hSystemInfoReady);
    app.m_strDataDir.Empty();
    g_strDownloadFolder.Empty();
    g_strAltFolder.Empty();
    g_strDigestIniName.Empty();
    g_strDigestIniPath.Empty();
    g_strDigestSection.Empty();
    g_strDigestPassword.Empty();
    if (logFile.IsEmpty())
    {
        app.m_log.SetOutputs(MyLog::OutputDebugger);
    }
    else
    {
        app.m_log.SetLogFile(logFile, true);
        app.m_log.SetOutputs(MyLog::OutputFile);
    }
}

// The log file's text once the logger has let go of it.
inline std::string ReadLog(const CString& logFile)
{
    theApp.m_log.SetOutputs(MyLog::OutputDebugger);
    return ReadBytes(logFile);
}

}  // namespace cattest
