#pragma once

#include <windows.h>

#include "sevenzip/ArchiveInterfaces.h"

// One extracted file being written; owns its handle, closed by Close or
// when the last reference goes.
class OutFileStream final : public IOutStream
{
public:
    explicit OutFileStream(HANDLE hFile);

    OutFileStream(const OutFileStream&) = delete;
    OutFileStream& operator=(const OutFileStream&) = delete;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** ppObject) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;

    HRESULT STDMETHODCALLTYPE Write(const void* pData, UINT32 nSize, UINT32* pProcessed) override;
    HRESULT STDMETHODCALLTYPE Seek(INT64 nOffset, UINT32 nOrigin, UINT64* pNewPosition) override;
    // Sets the end of file and keeps the file pointer where it was.
    HRESULT STDMETHODCALLTYPE SetSize(UINT64 nNewSize) override;

    BOOL SetLastWriteTime(const FILETIME& ftTime);
    // Closes the file now; the system's error when closing fails.
    HRESULT Close();

    HANDLE m_hFile;

private:
    ~OutFileStream();

    LONG m_nRefs;
};
