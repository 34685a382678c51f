#include <gtest/gtest.h>

#include <string>

#include "core/HexRc4.h"
#include "core/Md5Digest.h"
#include "tests/catalog/CatalogTestSupport.h"

using namespace cattest;

namespace
{

const wchar_t kPassword[] = L"digest password";
const wchar_t kIniName[] = L"QuorvanVerified.ini";
const wchar_t kSection[] = L"QuorvanDigests";

// Two copies of the same size: only the digest tells them apart.
const std::string kGood(4096, 'G');
const std::string kBad(4096, 'B');

std::wstring Md5Of(const std::string& bytes)
{
    CMd5Digest digest;
    digest.m_nInputKind = CMd5Digest::InputBuffer;
    digest.m_pBuffer = reinterpret_cast<const BYTE*>(bytes.data());
    digest.m_nBufferLen = static_cast<int>(bytes.size());
    CString text = digest.ComputeDigest();
    text.MakeUpper();
    return W(text);
}

// Download folder, alternative folder and a record's own folder in one scratch folder.
class LocalCopy : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ResetCatalogState();
        m_download = m_scratch.Sub(L"download");
        m_alt = m_scratch.Sub(L"alt");
        m_own = m_scratch.Sub(L"own");
        SetStoragePaths(m_download, kIniName, kSection, kPassword, m_alt);
        m_good = Md5Of(kGood);
        m_bad = Md5Of(kBad);
    }

    COnlinefileinfo Record(int verify, const std::wstring& md5List) const
    {
        COnlinefileinfo r;
        r.m_strId = L"Win10_Pro_22H2";
        r.m_strFileName = L"win10.img";
        r.m_nVerify = verify;
        r.m_strMd5List = md5List.c_str();
        return r;
    }

    CString In(const CString& folder) const { return folder + L"\\win10.img"; }

    // A digest recorded in a folder's verified-digest INI, as the program writes it.
    void Verified(const CString& folder, const std::wstring& digest) const
    {
        WritePrivateProfileStringW(kSection, L"Win10_Pro_22H2", EncryptStringHex(digest.c_str(), kPassword),
                                   folder + L"\\" + kIniName);
    }

    std::wstring StoredDigest(const CString& iniPath) const
    {
        wchar_t value[256] = {};
        GetPrivateProfileStringW(kSection, L"Win10_Pro_22H2", L"", value, 256, iniPath);
        return W(DecryptStringHex(value, kPassword));
    }

    HostFolder m_scratch;
    CString m_download, m_alt, m_own;
    std::wstring m_good, m_bad;
};

}  // namespace

TEST_F(LocalCopy, PolicyZeroTakesACopyFromTheAlternativeFolderUnhashed)
{
    ASSERT_TRUE(WriteBytes(In(m_alt), kBad));
    COnlinefileinfo r = Record(0, L"");
    EXPECT_FALSE(r.CheckLocalCopy(nullptr));
    EXPECT_EQ(2, r.m_nState);
    EXPECT_EQ(L"", W(r.m_strVerifiedMd5));
    EXPECT_EQ(kBad, ReadBytes(In(m_download)));
    EXPECT_NE(INVALID_HANDLE_VALUE, r.m_hFile);
    EXPECT_EQ(kBad.size(), r.m_nFileSize);
    EXPECT_TRUE(FileExists(In(m_alt)));
}

TEST_F(LocalCopy, RightSizeWrongDigestIsDeletedAndTheSearchGoesOn)
{
    ASSERT_EQ(kGood.size(), kBad.size());
    ASSERT_TRUE(WriteBytes(In(m_download), kBad));
    ASSERT_TRUE(WriteBytes(In(m_own), kBad));
    ASSERT_TRUE(WriteBytes(In(m_alt), kGood));
    COnlinefileinfo r = Record(2, m_good);
    r.m_strFolder = m_own;
    CMd5Digest hasher;
    EXPECT_FALSE(r.CheckLocalCopy(&hasher));
    EXPECT_EQ(2, r.m_nState);
    EXPECT_EQ(m_good, W(r.m_strVerifiedMd5));
    EXPECT_EQ(kGood, ReadBytes(In(m_download))) << "the good copy replaced the deleted one";
    EXPECT_EQ(kBad, ReadBytes(In(m_own))) << "a copy outside the download folder is never deleted";
    EXPECT_EQ(L"", StoredDigest(g_strDigestIniPath)) << "a search with the caller's hasher records nothing";
}

TEST_F(LocalCopy, NoAcceptedCandidateMeansDownload)
{
    ASSERT_TRUE(WriteBytes(In(m_alt), kBad));
    COnlinefileinfo r = Record(2, m_good);
    EXPECT_TRUE(r.CheckLocalCopy(nullptr));
    EXPECT_EQ(1, r.m_nState);
    EXPECT_TRUE(FileExists(In(m_alt)));
    EXPECT_FALSE(FileExists(In(m_download)));
    EXPECT_EQ(INVALID_HANDLE_VALUE, r.m_hFile);
}

TEST_F(LocalCopy, DigestVerifiedOnThisMachineCountsForPolicyOneOnly)
{
    // Policy 1: a copy whose digest this machine verified before is accepted
    // although the catalogue now lists another digest.
    ASSERT_TRUE(WriteBytes(In(m_download), kBad));
    Verified(m_download, m_bad);
    COnlinefileinfo one = Record(1, m_good);
    EXPECT_FALSE(one.CheckLocalCopy(nullptr));
    EXPECT_EQ(2, one.m_nState);
    EXPECT_EQ(m_bad, W(one.m_strVerifiedMd5));
    EXPECT_EQ(m_bad, W(one.m_strDigestCache));
    one = COnlinefileinfo();

    // Policy 2 trusts only the catalogue's list: the same copy is deleted.
    COnlinefileinfo two = Record(2, m_good);
    EXPECT_TRUE(two.CheckLocalCopy(nullptr));
    EXPECT_EQ(1, two.m_nState);
    EXPECT_FALSE(FileExists(In(m_download)));
}

TEST_F(LocalCopy, PolicyOneReadsTheAlternativeFoldersDigests)
{
    ASSERT_TRUE(WriteBytes(In(m_alt), kBad));
    Verified(m_alt, m_bad);
    COnlinefileinfo r = Record(1, L"");
    EXPECT_FALSE(r.CheckLocalCopy(nullptr));
    EXPECT_EQ(2, r.m_nState);
    EXPECT_EQ(L"Win10_Pro_22H2#none;" + m_bad, W(r.m_strDigestCache));
    EXPECT_EQ(kBad, ReadBytes(In(m_download)));
}

TEST_F(LocalCopy, EmptyFileIsNotMistakenForAnUnreadableOne)
{
    ASSERT_TRUE(WriteBytes(In(m_download), ""));
    COnlinefileinfo r = Record(1, m_good);
    EXPECT_TRUE(r.CheckLocalCopy(nullptr));
    EXPECT_FALSE(FileExists(In(m_download)));
}

TEST_F(LocalCopy, FindLocalCopyActsOnceAndRecordsTheCopiedDigest)
{
    ASSERT_TRUE(WriteBytes(In(m_alt), kGood));
    COnlinefileinfo r = Record(2, m_good);
    r.FindLocalCopy();
    EXPECT_EQ(2, r.m_nState);
    EXPECT_EQ(kGood, ReadBytes(In(m_download)));
    EXPECT_EQ(m_good, StoredDigest(g_strDigestIniPath));

    for (int state : {1, 2, 3})
    {
        COnlinefileinfo later = Record(2, m_good);
        later.m_nState = state;
        later.FindLocalCopy();
        EXPECT_EQ(state, later.m_nState);
        EXPECT_EQ(INVALID_HANDLE_VALUE, later.m_hFile);
    }
}

TEST_F(LocalCopy, VerifiedDownloadIsRecordedAndReadBack)
{
    ASSERT_TRUE(WriteBytes(In(m_download), kGood));
    COnlinefileinfo r = Record(2, L"OTHER|" + m_good);
    r.m_nState = 1;
    CMd5Digest hasher;
    EXPECT_TRUE(r.VerifyDownloaded(&hasher));
    EXPECT_EQ(3, r.m_nState);
    EXPECT_NE(INVALID_HANDLE_VALUE, r.m_hFile);

    // The stored value is the digest hex-RC4 enciphered: hex text itself.
    wchar_t raw[256] = {};
    GetPrivateProfileStringW(kSection, L"Win10_Pro_22H2", L"", raw, 256, g_strDigestIniPath);
    EXPECT_EQ(64u, wcslen(raw));
    EXPECT_EQ(std::wstring::npos, std::wstring(raw).find_first_not_of(L"0123456789ABCDEF"));
    EXPECT_EQ(m_good, StoredDigest(g_strDigestIniPath));

    // A later run: the record no longer lists the digest but policy 1 finds it.
    COnlinefileinfo later = Record(1, L"");
    EXPECT_TRUE(later.LookupVerifiedDigest(m_good.c_str()));
    EXPECT_FALSE(later.LookupVerifiedDigest(m_bad.c_str()));
    EXPECT_FALSE(later.LookupVerifiedDigest(L""));
}

TEST_F(LocalCopy, RejectedDownloadIsDeleted)
{
    const struct
    {
        int verify;
        bool verifiedBefore;
        BOOL accepted;
    } cases[] = {{2, false, FALSE}, {2, true, FALSE}, {1, false, FALSE}, {1, true, TRUE}, {0, false, TRUE},
                 {7, false, TRUE}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE("policy " + std::to_string(c.verify) + (c.verifiedBefore ? ", verified before" : ""));
        DeleteFileW(g_strDigestIniPath);
        if (c.verifiedBefore)
            Verified(m_download, m_bad);
        ASSERT_TRUE(WriteBytes(In(m_download), kBad));
        {
            COnlinefileinfo r = Record(c.verify, m_good);
            r.m_nState = 1;
            EXPECT_EQ(c.accepted, r.VerifyDownloaded(nullptr));
            EXPECT_EQ(c.accepted ? 3 : 1, r.m_nState);
            EXPECT_EQ(c.accepted == TRUE, FileExists(In(m_download)));
        }
        DeleteFileW(In(m_download));
    }

    // Outside state 1 nothing is judged.
    ASSERT_TRUE(WriteBytes(In(m_download), kBad));
    COnlinefileinfo done = Record(2, m_good);
    done.m_nState = 2;
    EXPECT_TRUE(done.VerifyDownloaded(nullptr));
    EXPECT_EQ(2, done.m_nState);
    EXPECT_TRUE(FileExists(In(m_download)));
}

TEST_F(LocalCopy, StoreVerifiedDigestWritesTheGivenIni)
{
    ASSERT_TRUE(WriteBytes(In(m_download), kGood));
    const CString other = m_scratch.File(L"usb-stick.ini");
    Record(0, L"").StoreVerifiedDigest(other);
    EXPECT_EQ(m_good, StoredDigest(other));
    EXPECT_FALSE(FileExists(g_strDigestIniPath));
}

// A copy held open by another program without read sharing cannot be hashed:
// policies 1 and 2 must not take it for a valid one (policy 0 never reads it).
TEST_F(LocalCopy, UnreadableCopyIsNotValidUnlessNothingIsChecked)
{
    HostFolder logFolder;
    const struct
    {
        int verify;
        BOOL mustDownload;   // CheckLocalCopy
        BOOL downloadKept;   // VerifyDownloaded
    } cases[] = {{1, TRUE, FALSE}, {2, TRUE, FALSE}, {0, FALSE, TRUE}, {7, TRUE, TRUE}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE("policy " + std::to_string(c.verify));
        const CString log = logFolder.File((L"quorvan-" + std::to_wstring(c.verify) + L".log").c_str());
        ResetCatalogState(log);
        SetStoragePaths(m_download, kIniName, kSection, kPassword, m_alt);
        ASSERT_TRUE(WriteBytes(In(m_download), kGood));
        // The digest is listed and was verified before: only reading it can fail.
        Verified(m_download, m_good);
        HANDLE lock = CreateFileW(In(m_download), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(INVALID_HANDLE_VALUE, lock);
        {
            COnlinefileinfo search = Record(c.verify, m_good);
            CMd5Digest hasher;
            EXPECT_EQ(c.mustDownload, search.CheckLocalCopy(&hasher));
            EXPECT_EQ(c.mustDownload ? 1 : 2, search.m_nState);
            EXPECT_EQ(L"", W(search.m_strVerifiedMd5));

            COnlinefileinfo found = Record(c.verify, m_good);
            found.FindLocalCopy();
            EXPECT_EQ(c.mustDownload ? 1 : 2, found.m_nState);

            COnlinefileinfo download = Record(c.verify, m_good);
            download.m_nState = 1;
            EXPECT_EQ(c.downloadKept, download.VerifyDownloaded(nullptr));
            EXPECT_EQ(c.downloadKept ? 3 : 1, download.m_nState);
        }
        CloseHandle(lock);

        const std::string text = ReadLog(log);
        const std::string path = Narrow(W(In(m_download)));
        const bool logged = text.find("Local copy " + path + " of [Win10_Pro_22H2] cannot be read (error 32") !=
                                std::string::npos &&
                            text.find("Download " + path + " of [Win10_Pro_22H2] cannot be read (error 32") !=
                                std::string::npos;
        EXPECT_EQ(c.verify == 1 || c.verify == 2, logged) << text;
        DeleteFileW(In(m_download));
    }
}
