#pragma once

#include <windows.h>

#include "sevenzip/ArchiveInterfaces.h"

// The archive input of the extraction plug-in: a file, or bytes in memory
// that the stream does not own (the program uses memory only).
class InFileStream final : public IInStream, public IStreamGetSize
{
public:
    enum
    {
        ModeFile = 0,
        ModeMemory = 1,
    };

    InFileStream();

    InFileStream(const InFileStream&) = delete;
    InFileStream& operator=(const InFileStream&) = delete;

    // Reads from memory at position 0; the bytes must outlive the stream.
    void SetMemory(const void* pData, UINT64 nSize);
    // Reads from a file opened for reading; FALSE when it cannot be opened.
    BOOL OpenFile(LPCWSTR pszPath);

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** ppObject) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;

    // In memory a read beyond the end fails as a whole and copies nothing.
    HRESULT STDMETHODCALLTYPE Read(void* pData, UINT32 nSize, UINT32* pProcessed) override;
    // A target before the start or beyond the end fails.
    HRESULT STDMETHODCALLTYPE Seek(INT64 nOffset, UINT32 nOrigin, UINT64* pNewPosition) override;
    HRESULT STDMETHODCALLTYPE GetSize(UINT64* pSize) override;

    int m_nMode;
    HANDLE m_hFile;
    const BYTE* m_pMemory;
    UINT64 m_nPosition;
    UINT64 m_nSize;

private:
    ~InFileStream();
    void CloseFile();

    LONG m_nRefs;
};
