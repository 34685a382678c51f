#pragma once

#include <windows.h>

#include "framework/String.h"
#include "sevenzip/ArchiveInterfaces.h"

class OutFileStream;

// Optional progress observers of an extraction: the total, the bytes done,
// and the index of each item as it starts.
typedef void (*ArchiveProgressHook)(UINT64 nValue);

// Creates each item of the archive under the output folder and records what
// went wrong.
class ArchiveExtractCallBack final : public IArchiveExtractCallback, public ICryptoGetTextPassword
{
public:
    enum
    {
        ErrorNone = 0,
        ErrorRemoveExisting = 1,    // an existing file could not be removed
        ErrorCreateFile = 2,        // a file could not be created
        ErrorPassword = 3,          // a password was asked for
    };

    ArchiveExtractCallBack();

    ArchiveExtractCallBack(const ArchiveExtractCallBack&) = delete;
    ArchiveExtractCallBack& operator=(const ArchiveExtractCallBack&) = delete;

    // Holds a reference to the archive whose items are asked about.
    void SetArchive(IInArchive* pArchive);

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** ppObject) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;

    HRESULT STDMETHODCALLTYPE SetTotal(UINT64 nTotal) override;
    HRESULT STDMETHODCALLTYPE SetCompleted(const UINT64* pCompleted) override;
    HRESULT STDMETHODCALLTYPE GetStream(UINT32 nIndex, ISequentialOutStream** ppOutStream,
                                        INT32 nAskExtractMode) override;
    HRESULT STDMETHODCALLTYPE PrepareOperation(INT32 nAskExtractMode) override;
    HRESULT STDMETHODCALLTYPE SetOperationResult(INT32 nResult) override;
    HRESULT STDMETHODCALLTYPE CryptoGetTextPassword(BSTR* pPassword) override;

    BOOL m_bPasswordDefined;
    CString m_strPassword;
    IInArchive* m_pArchive;
    OutFileStream* m_pOutStream;
    CString m_strItemPath;
    CString m_strOutputFolder;      // ends with a backslash
    CString m_strFullPath;
    DWORD m_dwAttributes;
    BOOL m_bAttributesDefined;
    BOOL m_bIsDirectory;
    FILETIME m_ftModified;
    BOOL m_bTimeDefined;
    BOOL m_bExtractMode;
    int m_nErrorCode;
    ArchiveProgressHook m_pfnOnTotal;
    ArchiveProgressHook m_pfnOnCompleted;
    ArchiveProgressHook m_pfnOnItem;

    // Items whose result was not OK (damaged data, unsupported method...),
    // with the first such item's path and result code.
    int m_nFailedItems;
    CString m_strFirstFailedItem;
    INT32 m_nFirstFailedResult;

private:
    ~ArchiveExtractCallBack();
    void ReleaseOutStream();

    CString m_strMadeFolder;        // the last folder made along an item path

    LONG m_nRefs;
};

// Creates every folder along strPath (each text up to a backslash); folders
// that exist already are fine.
void CreateFoldersAlongPath(const CString& strPath);
