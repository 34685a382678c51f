#include "core/OutFileStream.h"

namespace
{

const DWORD kMaxFileChunk = 32u << 20;

HRESULT LastErrorResult()
{
    const DWORD error = GetLastError();
    return error ? HRESULT_FROM_WIN32(error) : E_FAIL;
}

}  // namespace

OutFileStream::OutFileStream(HANDLE hFile) : m_hFile(hFile), m_nRefs(1)
{
}

OutFileStream::~OutFileStream()
{
    Close();
}

HRESULT STDMETHODCALLTYPE OutFileStream::QueryInterface(REFIID iid, void** ppObject)
{
    if (!ppObject)
        return E_POINTER;
    *ppObject = nullptr;
    if (!IsEqualGUID(iid, IID_IUnknown) && !IsEqualGUID(iid, IID_ISequentialOutStream) &&
        !IsEqualGUID(iid, IID_IOutStream))
        return E_NOINTERFACE;
    *ppObject = static_cast<IOutStream*>(this);
    AddRef();
    return S_OK;
}

ULONG STDMETHODCALLTYPE OutFileStream::AddRef()
{
    return ULONG(InterlockedIncrement(&m_nRefs));
}

ULONG STDMETHODCALLTYPE OutFileStream::Release()
{
    const LONG refs = InterlockedDecrement(&m_nRefs);
    if (refs == 0)
        delete this;
    return ULONG(refs);
}

HRESULT STDMETHODCALLTYPE OutFileStream::Write(const void* pData, UINT32 nSize, UINT32* pProcessed)
{
    if (pProcessed)
        *pProcessed = 0;
    if (m_hFile == INVALID_HANDLE_VALUE)
        return E_FAIL;
    DWORD done = 0;
    if (!WriteFile(m_hFile, pData, nSize < kMaxFileChunk ? nSize : kMaxFileChunk, &done, nullptr))
        return LastErrorResult();
    if (pProcessed)
        *pProcessed = done;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE OutFileStream::Seek(INT64 nOffset, UINT32 nOrigin, UINT64* pNewPosition)
{
    if (nOrigin > STREAM_SEEK_END)
        return STG_E_INVALIDFUNCTION;
    LARGE_INTEGER distance, moved;
    distance.QuadPart = nOffset;
    if (!SetFilePointerEx(m_hFile, distance, &moved, nOrigin))
        return LastErrorResult();
    if (pNewPosition)
        *pNewPosition = UINT64(moved.QuadPart);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE OutFileStream::SetSize(UINT64 nNewSize)
{
    LARGE_INTEGER zero, current, target;
    zero.QuadPart = 0;
    if (!SetFilePointerEx(m_hFile, zero, &current, FILE_CURRENT))
        return LastErrorResult();
    target.QuadPart = LONGLONG(nNewSize);
    if (!SetFilePointerEx(m_hFile, target, nullptr, FILE_BEGIN) || !SetEndOfFile(m_hFile)) {
        const HRESULT hr = LastErrorResult();
        SetFilePointerEx(m_hFile, current, nullptr, FILE_BEGIN);
        return hr;
    }
    if (!SetFilePointerEx(m_hFile, current, nullptr, FILE_BEGIN))
        return LastErrorResult();
    return S_OK;
}

BOOL OutFileStream::SetLastWriteTime(const FILETIME& ftTime)
{
    return m_hFile != INVALID_HANDLE_VALUE && SetFileTime(m_hFile, nullptr, nullptr, &ftTime);
}

HRESULT OutFileStream::Close()
{
    if (m_hFile == INVALID_HANDLE_VALUE)
        return S_OK;
    const HANDLE file = m_hFile;
    m_hFile = INVALID_HANDLE_VALUE;
    return CloseHandle(file) ? S_OK : LastErrorResult();
}
