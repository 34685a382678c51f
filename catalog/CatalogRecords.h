// The records that carry the catalogue through the program: categories,
// downloadable files, mirror links and download-list entries.
#pragma once

#include <windows.h>

#include "framework/String.h"

class CMd5Digest;

// One OS category: a header row of the OS page's first tab and the name of the
// catalogue section that lists its entries.
class COsCatInfo {
public:
    COsCatInfo();
    void InitByName(const CString& name, int badge);

    CString m_strName;
    CString m_strText1;
    CString m_strText2;
    int m_nBadge;
    BYTE m_byCatBits;
    BOOL m_bHasEntries;
};

// Up to ten mirror links of one file, as indices into theApp.m_fileLinks.
struct MirrorList {
    static constexpr int kMaxLinks = 10;
    int m_nCount = 0;
    int m_nCursor = 0;
    int m_anLinks[kMaxLinks] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
};

// One downloadable file: an OS image, a PE package, a companion package or a
// fixed package.
class COnlinefileinfo {
public:
    COnlinefileinfo();
    COnlinefileinfo(const COnlinefileinfo& other);
    ~COnlinefileinfo();
    COnlinefileinfo& operator=(const COnlinefileinfo& other);
    // Moves (an array growing) hand the open file over with the record.
    COnlinefileinfo(COnlinefileinfo&& other) noexcept;
    COnlinefileinfo& operator=(COnlinefileinfo&& other) noexcept;

    void InitFromSection(const CString& section, int badge);
    void Reset();
    void ParseCatFlags();
    CString GetLocalPath() const;
    void OpenLocalFile();
    BOOL NextMirror(int* pIndex, BOOL bListB);

    // Local copies and verification (catalog/LocalCopy.cpp).
    BOOL CheckLocalCopy(CMd5Digest* hasher);
    void FindLocalCopy();
    BOOL VerifyDownloaded(CMd5Digest* hasher);
    // Fills the verified-digest cache on first use, then searches it.
    BOOL LookupVerifiedDigest(const CString& digest);
    void StoreVerifiedDigest(const CString& iniPath);

    CString m_strName;
    int m_nType;
    CString m_strId;
    CString m_strTitle;
    CString m_strDetail1;
    CString m_strDetail2;
    CString m_strDetail3;
    CString m_strFileName;
    CString m_strMd5List;
    CString m_strDigestCache;
    CString m_strListTag;
    CString m_strCatTokens;
    int m_nVerify;
    int m_nCompanion;
    int m_bRequired;
    int m_bPeRequired;
    int m_bForUsb;
    int m_nBadge;
    BYTE m_byCatBits;
    int m_nMinSizeMb;
    MirrorList m_mirrorsA;
    MirrorList m_mirrorsB;
    int m_bUseMirrorsB;
    CString m_strFolder;
    int m_nState;
    HANDLE m_hFile;
    ULONGLONG m_nFileSize;
    CString m_strVerifiedMd5;

private:
    void SetDefaults();
    void CopyFields(const COnlinefileinfo& other);
};

// One mirror link: 1 a redirecting link, 2 a file-share page, else a direct URL.
class CFileLinkInfo {
public:
    CFileLinkInfo() : m_nKind(0) {}
    CFileLinkInfo(int kind, const CString& url) : m_nKind(kind), m_strUrl(url) {}
    CString GetUrl() const;

    int m_nKind;
    CString m_strUrl;
};

// One entry of a page's download list; the record belongs to theApp.
struct tagDownloadTaskItem {
    COnlinefileinfo* pFile;
    int nKind;
};

// Category bit (0x40 .. 0x01) of a category or token name, 0 when none matches.
BYTE CategoryBitForName(const CString& name);
BYTE CategoryBitForToken(const CString& token);
