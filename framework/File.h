// CFile: a file handle that closes itself. Errors are return values: Open
// and Write return FALSE, Read returns 0, Seek returns CFile::SeekFailed, each
// with GetLastError set; the failing call is traced to the debugger.
#pragma once

#include <windows.h>

#include "framework/String.h"

class CFile
{
public:
    enum OpenFlags : UINT
    {
        modeRead = 0x0000,
        modeWrite = 0x0001,
        modeReadWrite = 0x0002,
        shareCompat = 0x0000,     // as shareExclusive
        shareExclusive = 0x0010,
        shareDenyWrite = 0x0020,
        shareDenyRead = 0x0030,
        shareDenyNone = 0x0040,
        modeNoInherit = 0x0080,
        modeCreate = 0x1000,      // create, or truncate an existing file...
        modeNoTruncate = 0x2000,  // ...unless this is given too: then open it as it is
        typeText = 0x4000,        // accepted and ignored: the file is always binary
        typeBinary = 0x8000,
    };
    enum SeekPosition : UINT
    {
        begin = FILE_BEGIN,
        current = FILE_CURRENT,
        end = FILE_END,
    };
    static constexpr ULONGLONG SeekFailed = ~0ULL;

    CFile();
    // Adopts an open handle, which the object then closes.
    explicit CFile(HANDLE hFile);
    virtual ~CFile();

    CFile(const CFile&) = delete;
    CFile& operator=(const CFile&) = delete;

    // An open file is closed first. FALSE when the file cannot be opened.
    virtual BOOL Open(LPCWSTR lpszFileName, UINT nOpenFlags);
    virtual void Close();
    // Bytes read: fewer than asked at the end of the file, 0 at its end or on failure.
    virtual UINT Read(void* lpBuf, UINT nCount);
    // TRUE when all nCount bytes were written.
    virtual BOOL Write(const void* lpBuf, UINT nCount);
    // The new position from the start, or SeekFailed.
    virtual ULONGLONG Seek(LONGLONG lOff, UINT nFrom);
    void SeekToBegin();
    ULONGLONG SeekToEnd();
    // SeekFailed when the file is not open.
    virtual ULONGLONG GetLength() const;
    virtual ULONGLONG GetPosition() const;
    virtual BOOL Flush();

    BOOL IsOpen() const { return m_hFile != INVALID_HANDLE_VALUE; }
    const CString& GetFilePath() const { return m_strFileName; }
    operator HANDLE() const { return m_hFile; }

    HANDLE m_hFile;  // INVALID_HANDLE_VALUE when closed

protected:
    CString m_strFileName;
};
