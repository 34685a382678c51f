#include "core/ResourceP7z.h"

#include "core/ArchiveExtractCallBack.h"
#include "core/ArchivePluginClient.h"
#include "core/Literal.h"
#include "core/QuorvanApp.h"

namespace
{

// What went wrong in the last failed attempt, for the report.
struct AttemptFailure
{
    int nLoad = ArchivePluginClient::LoadOk;
    HRESULT hrOpen = S_OK;
    int nExtract = ArchivePluginClient::ExtractOk;
    CString strItem;
    INT32 nItemResult = 0;
};

void ReportExtractionFailure(const CString& strOutputFolder, const AttemptFailure& failure)
{
    CString text;
    text.Format(LW(L"7z extraction to %s failed after %d attempts: load %d, open 0x%08lX, extract %d, "
                   L"first bad item \"%s\" (result %d)"),
                strOutputFolder.GetString(), CResourceP7z::kAttempts, failure.nLoad,
                static_cast<unsigned long>(failure.hrOpen), failure.nExtract, failure.strItem.GetString(),
                static_cast<int>(failure.nItemResult));
    theApp.m_log.Log(1, L"%s", text.GetString());
}

}  // namespace

CResourceP7z::CResourceP7z(const CString& strPluginPath) : m_strPluginPath(strPluginPath)
{
}

int CResourceP7z::ExtractAll(const CString& strOutputFolder)
{
    if (!m_bOpen)
        return 0;
    AttemptFailure failure;
    for (int attempt = 1; attempt <= kAttempts; attempt++) {
        // Each attempt starts from a freshly loaded plug-in and is judged on
        // its own; files written by a failed one are replaced by the next.
        ArchivePluginClient client;
        failure = AttemptFailure();
        failure.nLoad = client.LoadPlugin(m_strPluginPath);
        bool ok = failure.nLoad == ArchivePluginClient::LoadOk;
        if (ok && m_pBuffer && m_nSize > 0) {
            failure.hrOpen = client.OpenArchive(m_pBuffer, UINT64(m_nSize));
            ok = failure.hrOpen == S_OK;
        }
        if (ok) {
            failure.nExtract = client.ExtractAllTo(strOutputFolder);
            ok = failure.nExtract == ArchivePluginClient::ExtractOk;
            if (client.m_pExtractCallBack) {
                failure.strItem = client.m_pExtractCallBack->m_strFirstFailedItem;
                failure.nItemResult = client.m_pExtractCallBack->m_nFirstFailedResult;
            }
        }
        client.ReleasePlugin();
        if (ok)
            return attempt;
    }
    ReportExtractionFailure(strOutputFolder, failure);
    return 0;
}
