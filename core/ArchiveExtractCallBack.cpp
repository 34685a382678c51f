#include "core/ArchiveExtractCallBack.h"

#include "core/Literal.h"
#include "core/OutFileStream.h"

namespace
{

using namespace NArchive::NExtract;

// One item property, cleared when it goes out of scope.
class ItemProperty
{
public:
    ItemProperty() { PropVariantInit(&m_value); }
    ~ItemProperty() { PropVariantClear(&m_value); }
    ItemProperty(const ItemProperty&) = delete;
    ItemProperty& operator=(const ItemProperty&) = delete;

    HRESULT Read(IInArchive* archive, UINT32 index, PROPID id)
    {
        PropVariantClear(&m_value);
        return archive->GetProperty(index, id, &m_value);
    }
    const PROPVARIANT& operator*() const { return m_value; }
    const PROPVARIANT* operator->() const { return &m_value; }

private:
    PROPVARIANT m_value;
};

bool IsNumericType(VARTYPE vt)
{
    switch (vt) {
    case VT_EMPTY:
    case VT_UI1:
    case VT_UI2:
    case VT_UI4:
    case VT_UI8:
    case VT_I1:
    case VT_I2:
    case VT_I4:
    case VT_I8:
    case VT_UINT:
    case VT_INT:
        return true;
    default:
        return false;
    }
}

// Item paths come from the archive: one that is absolute, names a drive or a
// stream, or climbs out with ".." would write outside the output folder.
bool IsSafeItemPath(const CString& path)
{
    if (path.IsEmpty() || path[0] == L'\\' || path[0] == L'/' || path.Find(L':') >= 0)
        return false;
    int start = 0;
    const int length = path.GetLength();
    for (int i = 0; i <= length; i++) {
        if (i == length || path[i] == L'\\' || path[i] == L'/') {
            if (i - start == 2 && path[start] == L'.' && path[start + 1] == L'.')
                return false;
            start = i + 1;
        }
    }
    return true;
}

}  // namespace

void CreateFoldersAlongPath(const CString& strPath)
{
    CString path = strPath;
    if (path.IsEmpty())
        return;
    if (path[path.GetLength() - 1] != L'\\')
        path += L'\\';
    for (int i = path.Find(L'\\'); i >= 0; i = path.Find(L'\\', i + 1)) {
        if (i > 0)
            CreateDirectoryW(path.Left(i), nullptr);
    }
}

ArchiveExtractCallBack::ArchiveExtractCallBack()
    : m_bPasswordDefined(FALSE), m_pArchive(nullptr), m_pOutStream(nullptr), m_dwAttributes(0),
      m_bAttributesDefined(FALSE), m_bIsDirectory(FALSE), m_ftModified(), m_bTimeDefined(FALSE),
      m_bExtractMode(FALSE), m_nErrorCode(ErrorNone), m_pfnOnTotal(nullptr), m_pfnOnCompleted(nullptr),
      m_pfnOnItem(nullptr), m_nFailedItems(0), m_nFirstFailedResult(NOperationResult::kOK), m_nRefs(1)
{
}

ArchiveExtractCallBack::~ArchiveExtractCallBack()
{
    ReleaseOutStream();
    SetArchive(nullptr);
}

void ArchiveExtractCallBack::SetArchive(IInArchive* pArchive)
{
    if (pArchive)
        pArchive->AddRef();
    if (m_pArchive)
        m_pArchive->Release();
    m_pArchive = pArchive;
}

void ArchiveExtractCallBack::ReleaseOutStream()
{
    if (m_pOutStream)
        m_pOutStream->Release();
    m_pOutStream = nullptr;
}

HRESULT STDMETHODCALLTYPE ArchiveExtractCallBack::QueryInterface(REFIID iid, void** ppObject)
{
    if (!ppObject)
        return E_POINTER;
    *ppObject = nullptr;
    if (IsEqualGUID(iid, IID_IUnknown) || IsEqualGUID(iid, IID_IProgress) ||
        IsEqualGUID(iid, IID_IArchiveExtractCallback))
        *ppObject = static_cast<IArchiveExtractCallback*>(this);
    else if (IsEqualGUID(iid, IID_ICryptoGetTextPassword))
        *ppObject = static_cast<ICryptoGetTextPassword*>(this);
    else
        return E_NOINTERFACE;
    AddRef();
    return S_OK;
}

ULONG STDMETHODCALLTYPE ArchiveExtractCallBack::AddRef()
{
    return ULONG(InterlockedIncrement(&m_nRefs));
}

ULONG STDMETHODCALLTYPE ArchiveExtractCallBack::Release()
{
    const LONG refs = InterlockedDecrement(&m_nRefs);
    if (refs == 0)
        delete this;
    return ULONG(refs);
}

HRESULT STDMETHODCALLTYPE ArchiveExtractCallBack::SetTotal(UINT64 nTotal)
{
    if (m_pfnOnTotal)
        m_pfnOnTotal(nTotal);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE ArchiveExtractCallBack::SetCompleted(const UINT64* pCompleted)
{
    if (m_pfnOnCompleted && pCompleted)
        m_pfnOnCompleted(*pCompleted);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE ArchiveExtractCallBack::GetStream(UINT32 nIndex, ISequentialOutStream** ppOutStream,
                                                            INT32 nAskExtractMode)
{
    if (!ppOutStream)
        return E_POINTER;
    *ppOutStream = nullptr;
    ReleaseOutStream();
    if (!m_pArchive)
        return E_FAIL;
    if (m_pfnOnItem)
        m_pfnOnItem(nIndex);

    ItemProperty prop;
    HRESULT hr = prop.Read(m_pArchive, nIndex, kpidPath);
    if (FAILED(hr))
        return hr;
    if (prop->vt == VT_EMPTY)
        m_strItemPath = LW(L"[Content]");
    else if (prop->vt == VT_BSTR)
        m_strItemPath = prop->bstrVal ? prop->bstrVal : L"";
    else
        return E_FAIL;
    if (nAskExtractMode != NAskMode::kExtract)
        return S_OK;

    hr = prop.Read(m_pArchive, nIndex, kpidAttrib);
    if (FAILED(hr))
        return hr;
    if (prop->vt == VT_EMPTY) {
        m_bAttributesDefined = FALSE;
    } else if (prop->vt == VT_UI4) {
        m_dwAttributes = prop->ulVal;
        m_bAttributesDefined = TRUE;
    } else {
        return E_FAIL;
    }

    hr = prop.Read(m_pArchive, nIndex, kpidIsDir);
    if (FAILED(hr))
        return hr;
    if (prop->vt == VT_EMPTY)
        m_bIsDirectory = FALSE;
    else if (prop->vt == VT_BOOL)
        m_bIsDirectory = prop->boolVal != VARIANT_FALSE;
    else
        return E_FAIL;

    hr = prop.Read(m_pArchive, nIndex, kpidMTime);
    if (FAILED(hr))
        return hr;
    if (prop->vt == VT_EMPTY) {
        m_bTimeDefined = FALSE;
    } else if (prop->vt == VT_FILETIME) {
        m_ftModified = prop->filetime;
        m_bTimeDefined = TRUE;
    } else {
        return E_FAIL;
    }

    hr = prop.Read(m_pArchive, nIndex, kpidSize);
    if (FAILED(hr))
        return hr;
    if (!IsNumericType(prop->vt))
        return E_FAIL;

    if (!IsSafeItemPath(m_strItemPath)) {
        m_nErrorCode = ErrorCreateFile;
        return E_ABORT;
    }
    // Items of one folder come one after another: its folders are made once.
    const int lastSlash = m_strItemPath.ReverseFind(L'\\');
    if (lastSlash >= 0) {
        const CString parent = m_strOutputFolder + m_strItemPath.Left(lastSlash);
        if (parent != m_strMadeFolder) {
            CreateFoldersAlongPath(parent);
            m_strMadeFolder = parent;
        }
    }
    m_strFullPath = m_strOutputFolder + m_strItemPath;

    if (m_bIsDirectory) {
        CreateFoldersAlongPath(m_strFullPath);
        m_strMadeFolder = m_strFullPath;
        return S_OK;
    }

    // A read-only or hidden file from an earlier run is replaced too.
    if (GetFileAttributesW(m_strFullPath) != INVALID_FILE_ATTRIBUTES) {
        SetFileAttributesW(m_strFullPath, FILE_ATTRIBUTE_NORMAL);
        if (!DeleteFileW(m_strFullPath)) {
            m_nErrorCode = ErrorRemoveExisting;
            return E_ABORT;
        }
    }
    HANDLE file = CreateFileW(m_strFullPath, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                              CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        m_nErrorCode = ErrorCreateFile;
        return E_ABORT;
    }
    m_pOutStream = new OutFileStream(file);
    m_pOutStream->AddRef();
    *ppOutStream = m_pOutStream;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE ArchiveExtractCallBack::PrepareOperation(INT32 nAskExtractMode)
{
    m_bExtractMode = nAskExtractMode == NAskMode::kExtract;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE ArchiveExtractCallBack::SetOperationResult(INT32 nResult)
{
    // Damaged or unreadable data must not pass for a sound extraction.
    if (nResult != NOperationResult::kOK) {
        if (m_nFailedItems++ == 0) {
            m_strFirstFailedItem = m_strItemPath;
            m_nFirstFailedResult = nResult;
        }
    }
    if (m_pOutStream) {
        if (m_bTimeDefined)
            m_pOutStream->SetLastWriteTime(m_ftModified);
        const HRESULT hr = m_pOutStream->Close();
        ReleaseOutStream();
        if (FAILED(hr))
            return hr;
    }
    if (m_bExtractMode && m_bAttributesDefined) {
        // Archives made on Unix keep the file mode in the high word, marked
        // by 0x8000; the Windows attributes are the low word.
        DWORD attributes = m_dwAttributes;
        if ((attributes & 0x8000) && (attributes >> 16) != 0)
            attributes &= 0x7FFF;
        SetFileAttributesW(m_strFullPath, attributes);
    }
    return S_OK;
}

HRESULT STDMETHODCALLTYPE ArchiveExtractCallBack::CryptoGetTextPassword(BSTR* pPassword)
{
    if (!pPassword)
        return E_POINTER;
    *pPassword = nullptr;
    if (!m_bPasswordDefined) {
        m_nErrorCode = ErrorPassword;
        return E_ABORT;
    }
    *pPassword = SysAllocString(m_strPassword);
    return *pPassword ? S_OK : E_OUTOFMEMORY;
}
