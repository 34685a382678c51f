#include "catalog/CatalogRecords.h"

#include "catalog/StoragePaths.h"
#include "core/Literal.h"

namespace {

struct NamePair {
    const wchar_t* first;
    const wchar_t* second;
};

// Categories and entry tokens use tables of their own, in the same bit order;
// the first pair holding a match wins.
BYTE BitFromPairs(const CString& name, const NamePair (&pairs)[7]) {
    for (int i = 0; i < 7; ++i) {
        if (name.CompareNoCase(pairs[i].first) == 0 || name.CompareNoCase(pairs[i].second) == 0)
            return static_cast<BYTE>(0x40 >> i);
    }
    return 0;
}

const wchar_t* PathJoiner() { return LW(L"\\"); }

}  // namespace

BYTE CategoryBitForName(const CString& name) {
    const NamePair pairs[7] = {
        {LW(L"Win11"), LW(L"Windows11")},
        {LW(L"Win10"), LW(L"Windows10")},
        {LW(L"Win81"), LW(L"Windows8")},
        {LW(L"Win7"), LW(L"Windows7")},
        {LW(L"WinXP"), LW(L"WindowsXP")},
        {LW(L"Server"), LW(L"WindowsServer")},
        {LW(L"Lite"), LW(L"LiteEdition")},
    };
    return BitFromPairs(name, pairs);
}

BYTE CategoryBitForToken(const CString& token) {
    const NamePair pairs[7] = {
        {LW(L"w11"), LW(L"win11")},
        {LW(L"w10"), LW(L"win10")},
        {LW(L"w81"), LW(L"win81")},
        {LW(L"w7"), LW(L"win7")},
        {LW(L"xp"), LW(L"winxp")},
        {LW(L"srv"), LW(L"server")},
        {LW(L"lite"), LW(L"mini")},
    };
    return BitFromPairs(token, pairs);
}

COsCatInfo::COsCatInfo()
    : m_strName(LW(L"")), m_strText1(LW(L"")), m_strText2(LW(L"")),
      m_nBadge(0), m_byCatBits(0x80), m_bHasEntries(1) {}

void COsCatInfo::InitByName(const CString& name, int badge) {
    *this = COsCatInfo();
    m_strName = name;
    m_nBadge = badge;
    m_byCatBits = static_cast<BYTE>(0x80 | CategoryBitForName(name));
}

COnlinefileinfo::COnlinefileinfo() : m_hFile(INVALID_HANDLE_VALUE) {
    m_bForUsb = 0;
    SetDefaults();
}

COnlinefileinfo::COnlinefileinfo(const COnlinefileinfo& other) : m_hFile(INVALID_HANDLE_VALUE) {
    CopyFields(other);
}

COnlinefileinfo::~COnlinefileinfo() {
    if (m_hFile != INVALID_HANDLE_VALUE)
        CloseHandle(m_hFile);
}

COnlinefileinfo& COnlinefileinfo::operator=(const COnlinefileinfo& other) {
    if (this != &other)
        CopyFields(other);
    return *this;
}

COnlinefileinfo::COnlinefileinfo(COnlinefileinfo&& other) noexcept : m_hFile(INVALID_HANDLE_VALUE) {
    *this = static_cast<COnlinefileinfo&&>(other);
}

COnlinefileinfo& COnlinefileinfo::operator=(COnlinefileinfo&& other) noexcept {
    if (this != &other) {
        CopyFields(other);
        if (m_hFile != INVALID_HANDLE_VALUE)
            CloseHandle(m_hFile);
        m_hFile = other.m_hFile;
        other.m_hFile = INVALID_HANDLE_VALUE;
    }
    return *this;
}

void COnlinefileinfo::SetDefaults() {
    m_strName = LW(L"未命名");
    m_nType = 1;
    m_strId = LW(L"");
    m_strTitle = LW(L"");
    m_strDetail1 = LW(L"");
    m_strDetail2 = LW(L"");
    m_strDetail3 = LW(L"");
    m_strFileName = LW(L"");
    m_strMd5List = LW(L"");
    // Empty, so the verified-digest cache is gathered on first use.
    m_strDigestCache = LW(L"");
    m_strListTag = LW(L"");
    m_strCatTokens = LW(L"");
    m_nVerify = 1;
    m_nCompanion = -1;
    m_bRequired = 1;
    m_bPeRequired = 0;
    m_nBadge = 0;
    m_byCatBits = 0x80;
    m_nMinSizeMb = 5;
    m_mirrorsA = MirrorList();
    m_mirrorsB = MirrorList();
    m_bUseMirrorsB = 0;
    // Empty, so files without a folder of their own go to the download folder.
    m_strFolder = LW(L"");
    m_nState = 0;
    m_nFileSize = 0;
    m_strVerifiedMd5 = LW(L"");
}

// Every field but the file handle, which stays the record's own.
void COnlinefileinfo::CopyFields(const COnlinefileinfo& o) {
    m_strName = o.m_strName;
    m_nType = o.m_nType;
    m_strId = o.m_strId;
    m_strTitle = o.m_strTitle;
    m_strDetail1 = o.m_strDetail1;
    m_strDetail2 = o.m_strDetail2;
    m_strDetail3 = o.m_strDetail3;
    m_strFileName = o.m_strFileName;
    m_strMd5List = o.m_strMd5List;
    m_strDigestCache = o.m_strDigestCache;
    m_strListTag = o.m_strListTag;
    m_strCatTokens = o.m_strCatTokens;
    m_nVerify = o.m_nVerify;
    m_nCompanion = o.m_nCompanion;
    m_bRequired = o.m_bRequired;
    m_bPeRequired = o.m_bPeRequired;
    m_bForUsb = o.m_bForUsb;
    m_nBadge = o.m_nBadge;
    m_byCatBits = o.m_byCatBits;
    m_nMinSizeMb = o.m_nMinSizeMb;
    m_mirrorsA = o.m_mirrorsA;
    m_mirrorsB = o.m_mirrorsB;
    m_bUseMirrorsB = o.m_bUseMirrorsB;
    m_strFolder = o.m_strFolder;
    m_nState = o.m_nState;
    m_nFileSize = o.m_nFileSize;
    m_strVerifiedMd5 = o.m_strVerifiedMd5;
}

void COnlinefileinfo::InitFromSection(const CString& section, int badge) {
    SetDefaults();
    m_strName = LW(L"内置项目");
    m_strTitle = LW(L"内置项目");
    m_strId = section;
    m_nBadge = badge;
}

void COnlinefileinfo::Reset() {
    SetDefaults();
    // Scratch records never hold a file; should one ever, it must not leak.
    if (m_hFile != INVALID_HANDLE_VALUE)
        CloseHandle(m_hFile);
    m_hFile = INVALID_HANDLE_VALUE;
}

void COnlinefileinfo::ParseCatFlags() {
    if (m_strCatTokens.IsEmpty())
        return;
    int pos = 0;
    for (;;) {
        CString token = m_strCatTokens.Tokenize(LW(L"|"), pos);
        if (pos < 0)
            break;
        token.Trim();
        m_byCatBits = static_cast<BYTE>(m_byCatBits | CategoryBitForToken(token));
    }
}

CString COnlinefileinfo::GetLocalPath() const {
    if (!m_strFolder.IsEmpty())
        return m_strFolder + PathJoiner() + m_strFileName;
    if (!g_strDownloadFolder.IsEmpty())
        return g_strDownloadFolder + PathJoiner() + m_strFileName;
    return m_strFileName;
}

void COnlinefileinfo::OpenLocalFile() {
    if (m_hFile != INVALID_HANDLE_VALUE)
        return;
    CString path = GetLocalPath();
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(path, GetFileExInfoStandard, &data) ||
        (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return;
    m_nFileSize = (static_cast<ULONGLONG>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    m_hFile = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                          FILE_ATTRIBUTE_NORMAL, nullptr);
}

BOOL COnlinefileinfo::NextMirror(int* pIndex, BOOL bListB) {
    MirrorList& list = bListB ? m_mirrorsB : m_mirrorsA;
    if (list.m_nCursor >= 0 && list.m_nCursor < list.m_nCount &&
        list.m_nCursor < MirrorList::kMaxLinks) {
        *pIndex = list.m_anLinks[list.m_nCursor];
        ++list.m_nCursor;
        return TRUE;
    }
    *pIndex = -1;
    return FALSE;
}
