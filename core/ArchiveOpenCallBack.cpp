#include "core/ArchiveOpenCallBack.h"

ArchiveOpenCallBack::ArchiveOpenCallBack() : m_bPasswordDefined(FALSE), m_nRefs(1)
{
}

HRESULT STDMETHODCALLTYPE ArchiveOpenCallBack::QueryInterface(REFIID iid, void** ppObject)
{
    if (!ppObject)
        return E_POINTER;
    *ppObject = nullptr;
    if (IsEqualGUID(iid, IID_IUnknown) || IsEqualGUID(iid, IID_IArchiveOpenCallback))
        *ppObject = static_cast<IArchiveOpenCallback*>(this);
    else if (IsEqualGUID(iid, IID_ICryptoGetTextPassword))
        *ppObject = static_cast<ICryptoGetTextPassword*>(this);
    else
        return E_NOINTERFACE;
    AddRef();
    return S_OK;
}

ULONG STDMETHODCALLTYPE ArchiveOpenCallBack::AddRef()
{
    return ULONG(InterlockedIncrement(&m_nRefs));
}

ULONG STDMETHODCALLTYPE ArchiveOpenCallBack::Release()
{
    const LONG refs = InterlockedDecrement(&m_nRefs);
    if (refs == 0)
        delete this;
    return ULONG(refs);
}

HRESULT STDMETHODCALLTYPE ArchiveOpenCallBack::SetTotal(const UINT64*, const UINT64*)
{
    return S_OK;
}

HRESULT STDMETHODCALLTYPE ArchiveOpenCallBack::SetCompleted(const UINT64*, const UINT64*)
{
    return S_OK;
}

HRESULT STDMETHODCALLTYPE ArchiveOpenCallBack::CryptoGetTextPassword(BSTR* pPassword)
{
    if (!pPassword)
        return E_POINTER;
    *pPassword = nullptr;
    if (!m_bPasswordDefined)
        return E_ABORT;
    *pPassword = SysAllocString(m_strPassword);
    return *pPassword ? S_OK : E_OUTOFMEMORY;
}
