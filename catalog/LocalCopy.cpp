// Local copies of catalogue files: finding a valid copy before a download and
// judging a finished download, by the record's verification policy, its
// expected digests and the verified-digest INI files.
#include "catalog/CatalogFileName.h"
#include "catalog/CatalogRecords.h"
#include "catalog/StoragePaths.h"
#include "core/FileHelpers.h"
#include "core/HexRc4.h"
#include "core/Literal.h"
#include "core/Md5Digest.h"
#include "core/QuorvanApp.h"
#include "disk/SystemErrorText.h"

namespace {

enum Verdict { kRejected, kAccepted, kUndecided, kUnreadable };

bool IsFile(const CString& path) {
    const DWORD attributes = GetFileAttributesW(path);
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool IsFolder(const CString& path) {
    const DWORD attributes = GetFileAttributesW(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

CString Join(const CString& folder, const CString& name) {
    return folder + LW(L"\\") + name;
}

// Upper-case MD5 of the file; empty when it cannot be read, with the
// system's error in `error`. An empty file has a digest of its own: it must
// never pass as an unreadable one.
CString DigestOf(const CString& path, CMd5Digest* hasher, DWORD& error) {
    CString digest;
    SetLastError(ERROR_SUCCESS);
    if (hasher) {
        hasher->m_nInputKind = CMd5Digest::InputFile;
        hasher->m_strFilePath = path;
        digest = hasher->ComputeDigest();
        digest.MakeUpper();
    } else {
        digest = FileMd5(path);
    }
    error = GetLastError();
    if (digest.IsEmpty() && IsFile(path) && GetFileSize64(path) == 0)
        digest = LW(L"D41D8CD98F00B204E9800998ECF8427E");
    return digest;
}

// A file that policy 1 or 2 cannot hash has not been shown to be the right
// one: it is not valid, whatever its name and size.
void LogUnreadable(const wchar_t* what, const CString& path, const COnlinefileinfo& record, DWORD error) {
    theApp.m_log.Log(1, LW(L"%s %s of [%s] cannot be read (error %lu: %s): not valid"), what, path.GetString(),
                     record.m_strId.GetString(), error, SystemErrorText(error).GetString());
}

CString ReadDigestValue(const CString& iniPath, const CString& key) {
    wchar_t value[1024] = {};
    GetPrivateProfileStringW(g_strDigestSection, key, L"", value, 1024, iniPath);
    CString stored(value);
    stored.MakeUpper();
    return stored;
}

void WriteDigest(const CString& iniPath, const CString& key, const CString& digest) {
    const CString enciphered = EncryptStringHex(digest, g_strDigestPassword);
    if (!enciphered.IsEmpty())
        WritePrivateProfileStringW(g_strDigestSection, key, enciphered, iniPath);
}

void DeleteCandidate(const CString& path) {
    if (!IsFile(path))
        return;
    SetFileAttributesW(path, FILE_ATTRIBUTE_NORMAL);
    DeleteFileW(path);
}

// The judging rule shared by the local searches and the download check.
Verdict Judge(COnlinefileinfo& record, const CString& path, CMd5Digest* hasher, CString& digest, DWORD& error) {
    digest.Empty();
    error = ERROR_SUCCESS;
    if (record.m_nVerify == 0)
        return kAccepted;
    digest = DigestOf(path, hasher, error);
    if (digest.IsEmpty())
        return record.m_nVerify == 1 || record.m_nVerify == 2 ? kUnreadable : kUndecided;
    switch (record.m_nVerify) {
    case 1:
        return record.m_strMd5List.Find(digest) >= 0 || record.LookupVerifiedDigest(digest) ? kAccepted
                                                                                             : kRejected;
    case 2:
        return record.m_strMd5List.Find(digest) >= 0 ? kAccepted : kRejected;
    default:
        return kUndecided;
    }
}

// Searches the download folder, the record's folder and the alternative
// folder; TRUE when no valid copy was found.
BOOL SearchLocalCopy(COnlinefileinfo& record, CMd5Digest* hasher, bool storeDigest) {
    record.m_nState = 1;
    const CString* folders[3] = {&g_strDownloadFolder, &record.m_strFolder, &g_strAltFolder};
    for (int f = 0; f < 3; ++f) {
        const CString& folder = *folders[f];
        if (folder.IsEmpty())
            continue;
        if (const wchar_t* problem = CatalogFileNameProblem(record.m_strFileName, folder)) {
            theApp.m_log.Log(1, LW(L"Local copy of [%s] not searched in %s: %s"), record.m_strId.GetString(),
                             folder.GetString(), problem);
            continue;
        }
        const CString candidate = Join(folder, record.m_strFileName);
        if (!IsFile(candidate))
            continue;
        CString digest;
        DWORD error = ERROR_SUCCESS;
        // Copies elsewhere belong to someone else: only the download folder's are ours to delete.
        const bool inDownloadFolder = folder.CompareNoCase(g_strDownloadFolder) == 0;
        const Verdict verdict = Judge(record, candidate, hasher, digest, error);
        // Not judged, so not known to be bad: it stays, and the search goes on.
        if (verdict == kUnreadable) {
            LogUnreadable(LW(L"Local copy"), candidate, record, error);
            continue;
        }
        if (verdict == kRejected) {
            theApp.m_log.Log(1, LW(L"Local copy %s of [%s] has digest %s: rejected"), candidate.GetString(),
                             record.m_strId.GetString(), digest.GetString());
            if (inDownloadFolder)
                DeleteCandidate(candidate);
            continue;
        }
        if (verdict == kUndecided)
            continue;

        if (!digest.IsEmpty())
            record.m_strVerifiedMd5 = digest;
        record.m_nState = 2;
        if (!inDownloadFolder && !g_strDownloadFolder.IsEmpty() && IsFolder(g_strDownloadFolder)) {
            const CString target = Join(g_strDownloadFolder, record.m_strFileName);
            CopyFileMakeDir(candidate, target, FALSE);
            if (storeDigest && !digest.IsEmpty())
                WriteDigest(g_strDigestIniPath, record.m_strId, digest);
        }
        record.OpenLocalFile();
        return FALSE;
    }
    return TRUE;
}

}  // namespace

BOOL COnlinefileinfo::CheckLocalCopy(CMd5Digest* hasher) {
    return SearchLocalCopy(*this, hasher, false);
}

void COnlinefileinfo::FindLocalCopy() {
    if (m_nState != 0)
        return;
    SearchLocalCopy(*this, nullptr, true);
}

BOOL COnlinefileinfo::VerifyDownloaded(CMd5Digest* hasher) {
    if (m_nState != 1)
        return TRUE;
    const CString path = GetLocalPath();
    if (m_nVerify != 0) {
        DWORD error = ERROR_SUCCESS;
        const CString digest = DigestOf(path, hasher, error);
        if (digest.IsEmpty() && (m_nVerify == 1 || m_nVerify == 2)) {
            LogUnreadable(LW(L"Download"), path, *this, error);
            DeleteCandidate(path);
            return FALSE;
        }
        if (!digest.IsEmpty()) {
            bool accepted = true;
            if (m_nVerify == 1)
                accepted = m_strMd5List.Find(digest) >= 0 || LookupVerifiedDigest(digest);
            else if (m_nVerify == 2)
                accepted = m_strMd5List.Find(digest) >= 0;
            if (!accepted) {
                theApp.m_log.Log(1, LW(L"Download %s of [%s] has digest %s: rejected"), path.GetString(),
                                 m_strId.GetString(), digest.GetString());
                DeleteCandidate(path);
                return FALSE;
            }
            WriteDigest(g_strDigestIniPath, m_strId, digest);
        }
    }
    OpenLocalFile();
    m_nState = 3;
    return TRUE;
}

BOOL COnlinefileinfo::LookupVerifiedDigest(const CString& digest) {
    if (digest.IsEmpty())
        return FALSE;
    if (m_strDigestCache.IsEmpty()) {
        const CString stored = ReadDigestValue(g_strDigestIniPath, m_strId);
        if (stored.IsEmpty()) {
            m_strDigestCache = m_strId + LW(L"#none");
        } else {
            const CString plain = DecryptStringHex(stored, g_strDigestPassword);
            m_strDigestCache = plain.IsEmpty() ? m_strId + LW(L"#unreadable") : plain;
        }
        const CString* folders[2] = {&g_strAltFolder, &m_strFolder};
        for (const CString* folder : folders) {
            if (folder->IsEmpty())
                continue;
            const CString iniPath = Join(*folder, g_strDigestIniName);
            if (!IsFile(iniPath))
                continue;
            m_strDigestCache += LW(L";");
            m_strDigestCache += DecryptStringHex(ReadDigestValue(iniPath, m_strId), g_strDigestPassword);
        }
    }
    return m_strDigestCache.Find(digest) >= 0;
}

void COnlinefileinfo::StoreVerifiedDigest(const CString& iniPath) {
    WriteDigest(iniPath, m_strId, FileMd5(GetLocalPath()));
}
