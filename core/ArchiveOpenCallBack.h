#pragma once

#include <windows.h>

#include "framework/String.h"
#include "sevenzip/ArchiveInterfaces.h"

// The plug-in's open callback: progress is ignored; a password is given only
// when one was defined (the program defines none).
class ArchiveOpenCallBack final : public IArchiveOpenCallback, public ICryptoGetTextPassword
{
public:
    ArchiveOpenCallBack();

    ArchiveOpenCallBack(const ArchiveOpenCallBack&) = delete;
    ArchiveOpenCallBack& operator=(const ArchiveOpenCallBack&) = delete;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** ppObject) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;

    HRESULT STDMETHODCALLTYPE SetTotal(const UINT64* pFiles, const UINT64* pBytes) override;
    HRESULT STDMETHODCALLTYPE SetCompleted(const UINT64* pFiles, const UINT64* pBytes) override;
    HRESULT STDMETHODCALLTYPE CryptoGetTextPassword(BSTR* pPassword) override;

    BOOL m_bPasswordDefined;
    CString m_strPassword;

private:
    ~ArchiveOpenCallBack() = default;

    LONG m_nRefs;
};
