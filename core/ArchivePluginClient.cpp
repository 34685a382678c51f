#include "core/ArchivePluginClient.h"

#include "core/ArchiveExtractCallBack.h"
#include "core/ArchiveOpenCallBack.h"
#include "core/InFileStream.h"
#include "core/Literal.h"

namespace
{

template <typename T>
void ReleaseRef(T*& p)
{
    if (p)
        p->Release();
    p = nullptr;
}

}  // namespace

ArchivePluginClient::ArchivePluginClient()
    : m_hModule(nullptr), m_pArchive(nullptr), m_pInStream(nullptr), m_pOpenCallBack(nullptr),
      m_pExtractCallBack(nullptr)
{
}

ArchivePluginClient::~ArchivePluginClient()
{
    ReleasePlugin();
}

int ArchivePluginClient::LoadPlugin(const CString& strPluginPath)
{
    ReleasePlugin();
    m_hModule = LoadLibraryW(strPluginPath);
    if (!m_hModule)
        return LoadNoLibrary;
    CreateObjectFunc createObject = reinterpret_cast<CreateObjectFunc>(
        reinterpret_cast<void*>(GetProcAddress(m_hModule, LA("CreateObject"))));
    if (!createObject)
        return LoadNoEntry;
    void* handler = nullptr;
    if (createObject(&CLSID_CFormat7z, &IID_IInArchive, &handler) != S_OK || !handler)
        return LoadNoHandler;
    m_pArchive = static_cast<IInArchive*>(handler);
    m_pInStream = new InFileStream();
    m_pOpenCallBack = new ArchiveOpenCallBack();
    m_pExtractCallBack = new ArchiveExtractCallBack();
    return LoadOk;
}

HRESULT ArchivePluginClient::OpenArchive(const void* pData, UINT64 nSize)
{
    if (!m_pArchive || !m_pInStream)
        return E_UNEXPECTED;
    m_pInStream->SetMemory(pData, nSize);
    return m_pArchive->Open(m_pInStream, nullptr, m_pOpenCallBack);
}

int ArchivePluginClient::ExtractAllTo(const CString& strOutputFolder)
{
    if (!m_pArchive || !m_pExtractCallBack)
        return ExtractHandlerFailed;
    ArchiveExtractCallBack& callback = *m_pExtractCallBack;
    callback.SetArchive(m_pArchive);
    callback.m_strOutputFolder = strOutputFolder;
    if (callback.m_strOutputFolder.IsEmpty() ||
        callback.m_strOutputFolder[callback.m_strOutputFolder.GetLength() - 1] != L'\\')
        callback.m_strOutputFolder += L'\\';
    callback.m_pfnOnTotal = callback.m_pfnOnCompleted = callback.m_pfnOnItem = nullptr;

    const HRESULT hr = m_pArchive->Extract(nullptr, UINT32(-1), FALSE, &callback);
    if (hr == S_OK)
        return callback.m_nFailedItems ? ExtractItemsFailed : ExtractOk;
    return callback.m_nErrorCode ? callback.m_nErrorCode : ExtractHandlerFailed;
}

void ArchivePluginClient::ReleasePlugin()
{
    // The callbacks and the stream go before the handler, and every object of
    // the library before the library itself.
    ReleaseRef(m_pExtractCallBack);
    ReleaseRef(m_pOpenCallBack);
    ReleaseRef(m_pInStream);
    ReleaseRef(m_pArchive);
    if (m_hModule)
        FreeLibrary(m_hModule);
    m_hModule = nullptr;
}
