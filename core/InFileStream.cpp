#include "core/InFileStream.h"

#include <string.h>

namespace
{

// The file calls are cut into pieces the system takes in one call.
const DWORD kMaxFileChunk = 32u << 20;

HRESULT LastErrorResult()
{
    const DWORD error = GetLastError();
    return error ? HRESULT_FROM_WIN32(error) : E_FAIL;
}

}  // namespace

InFileStream::InFileStream()
    : m_nMode(ModeMemory), m_hFile(INVALID_HANDLE_VALUE), m_pMemory(nullptr), m_nPosition(0), m_nSize(0),
      m_nRefs(1)
{
}

InFileStream::~InFileStream()
{
    CloseFile();
}

void InFileStream::CloseFile()
{
    if (m_hFile != INVALID_HANDLE_VALUE)
        CloseHandle(m_hFile);
    m_hFile = INVALID_HANDLE_VALUE;
}

void InFileStream::SetMemory(const void* pData, UINT64 nSize)
{
    CloseFile();
    m_nMode = ModeMemory;
    m_pMemory = static_cast<const BYTE*>(pData);
    m_nPosition = 0;
    m_nSize = pData ? nSize : 0;
}

BOOL InFileStream::OpenFile(LPCWSTR pszPath)
{
    CloseFile();
    m_nMode = ModeFile;
    m_pMemory = nullptr;
    m_nPosition = m_nSize = 0;
    m_hFile = CreateFileW(pszPath, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                          nullptr);
    return m_hFile != INVALID_HANDLE_VALUE;
}

HRESULT STDMETHODCALLTYPE InFileStream::QueryInterface(REFIID iid, void** ppObject)
{
    if (!ppObject)
        return E_POINTER;
    *ppObject = nullptr;
    if (IsEqualGUID(iid, IID_IUnknown) || IsEqualGUID(iid, IID_ISequentialInStream) ||
        IsEqualGUID(iid, IID_IInStream))
        *ppObject = static_cast<IInStream*>(this);
    else if (IsEqualGUID(iid, IID_IStreamGetSize))
        *ppObject = static_cast<IStreamGetSize*>(this);
    else
        return E_NOINTERFACE;
    AddRef();
    return S_OK;
}

ULONG STDMETHODCALLTYPE InFileStream::AddRef()
{
    return ULONG(InterlockedIncrement(&m_nRefs));
}

ULONG STDMETHODCALLTYPE InFileStream::Release()
{
    const LONG refs = InterlockedDecrement(&m_nRefs);
    if (refs == 0)
        delete this;
    return ULONG(refs);
}

HRESULT STDMETHODCALLTYPE InFileStream::Read(void* pData, UINT32 nSize, UINT32* pProcessed)
{
    if (pProcessed)
        *pProcessed = 0;
    if (m_nMode == ModeFile) {
        DWORD done = 0;
        if (!ReadFile(m_hFile, pData, nSize < kMaxFileChunk ? nSize : kMaxFileChunk, &done, nullptr))
            return LastErrorResult();
        if (pProcessed)
            *pProcessed = done;
        return S_OK;
    }
    if (nSize > m_nSize - m_nPosition)
        return E_FAIL;
    if (nSize) {
        if (!pData || !m_pMemory)
            return E_FAIL;
        memcpy(pData, m_pMemory + m_nPosition, nSize);
    }
    m_nPosition += nSize;
    if (pProcessed)
        *pProcessed = nSize;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE InFileStream::Seek(INT64 nOffset, UINT32 nOrigin, UINT64* pNewPosition)
{
    if (nOrigin > STREAM_SEEK_END)
        return STG_E_INVALIDFUNCTION;
    if (m_nMode == ModeFile) {
        LARGE_INTEGER distance, moved;
        distance.QuadPart = nOffset;
        if (!SetFilePointerEx(m_hFile, distance, &moved, nOrigin))
            return LastErrorResult();
        if (pNewPosition)
            *pNewPosition = UINT64(moved.QuadPart);
        return S_OK;
    }
    const UINT64 base = nOrigin == STREAM_SEEK_SET ? 0 : nOrigin == STREAM_SEEK_CUR ? m_nPosition : m_nSize;
    if (nOffset < 0 ? UINT64(-(nOffset + 1)) + 1 > base : UINT64(nOffset) > m_nSize - base)
        return E_FAIL;
    m_nPosition = base + UINT64(nOffset);
    if (pNewPosition)
        *pNewPosition = m_nPosition;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE InFileStream::GetSize(UINT64* pSize)
{
    if (!pSize)
        return E_POINTER;
    if (m_nMode == ModeFile) {
        LARGE_INTEGER size;
        if (!GetFileSizeEx(m_hFile, &size))
            return LastErrorResult();
        *pSize = UINT64(size.QuadPart);
        return S_OK;
    }
    *pSize = m_nSize;
    return S_OK;
}
