#include "framework/File.h"

#include "framework/Trace.h"

CFile::CFile() : m_hFile(INVALID_HANDLE_VALUE)
{
}

CFile::CFile(HANDLE hFile) : m_hFile(hFile != NULL ? hFile : INVALID_HANDLE_VALUE)
{
}

CFile::~CFile()
{
    Close();
}

BOOL CFile::Open(LPCWSTR lpszFileName, UINT nOpenFlags)
{
    Close();
    if (lpszFileName == NULL || *lpszFileName == L'\0')
    {
        SetLastError(ERROR_INVALID_NAME);
        AfxTraceLastError(L"CFile::Open", L"(no name)");
        return FALSE;
    }

    DWORD access;
    switch (nOpenFlags & 3)
    {
    case modeRead:
        access = GENERIC_READ;
        break;
    case modeWrite:
        access = GENERIC_WRITE;
        break;
    case modeReadWrite:
        access = GENERIC_READ | GENERIC_WRITE;
        break;
    default:
        SetLastError(ERROR_INVALID_PARAMETER);
        AfxTraceLastError(L"CFile::Open (access mode)", lpszFileName);
        return FALSE;
    }

    DWORD share;
    switch (nOpenFlags & 0x70)
    {
    case shareCompat:
    case shareExclusive:
        share = 0;
        break;
    case shareDenyWrite:
        share = FILE_SHARE_READ;
        break;
    case shareDenyRead:
        share = FILE_SHARE_WRITE;
        break;
    case shareDenyNone:
        share = FILE_SHARE_READ | FILE_SHARE_WRITE;
        break;
    default:
        SetLastError(ERROR_INVALID_PARAMETER);
        AfxTraceLastError(L"CFile::Open (share mode)", lpszFileName);
        return FALSE;
    }

    DWORD disposition = OPEN_EXISTING;
    if (nOpenFlags & modeCreate)
        disposition = (nOpenFlags & modeNoTruncate) ? OPEN_ALWAYS : CREATE_ALWAYS;

    SECURITY_ATTRIBUTES sa = {};
    sa.nLength = sizeof(sa);
    sa.bInheritHandle = (nOpenFlags & modeNoInherit) ? FALSE : TRUE;

    HANDLE hFile = ::CreateFileW(lpszFileName, access, share, &sa, disposition,
                                 FILE_ATTRIBUTE_NORMAL, NULL);
    if (hFile == INVALID_HANDLE_VALUE)
    {
        AfxTraceLastError(L"CreateFileW", lpszFileName);
        return FALSE;
    }
    m_hFile = hFile;
    m_strFileName = lpszFileName;
    return TRUE;
}

void CFile::Close()
{
    if (m_hFile != INVALID_HANDLE_VALUE)
    {
        if (!::CloseHandle(m_hFile))
            AfxTraceLastError(L"CloseHandle", m_strFileName);
        m_hFile = INVALID_HANDLE_VALUE;
    }
    m_strFileName = L"";
}

UINT CFile::Read(void* lpBuf, UINT nCount)
{
    if (m_hFile == INVALID_HANDLE_VALUE)
    {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    if (nCount == 0)
        return 0;
    DWORD read = 0;
    if (!::ReadFile(m_hFile, lpBuf, nCount, &read, NULL))
    {
        AfxTraceLastError(L"ReadFile", m_strFileName);
        return 0;
    }
    SetLastError(ERROR_SUCCESS);
    return read;
}

BOOL CFile::Write(const void* lpBuf, UINT nCount)
{
    if (m_hFile == INVALID_HANDLE_VALUE)
    {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (nCount == 0)
        return TRUE;
    DWORD written = 0;
    if (!::WriteFile(m_hFile, lpBuf, nCount, &written, NULL))
    {
        AfxTraceLastError(L"WriteFile", m_strFileName);
        return FALSE;
    }
    if (written != nCount)
    {
        SetLastError(ERROR_DISK_FULL);
        AfxTraceLastError(L"WriteFile (short write)", m_strFileName);
        return FALSE;
    }
    return TRUE;
}

ULONGLONG CFile::Seek(LONGLONG lOff, UINT nFrom)
{
    if (m_hFile == INVALID_HANDLE_VALUE)
    {
        SetLastError(ERROR_INVALID_HANDLE);
        return SeekFailed;
    }
    if (nFrom != begin && nFrom != current && nFrom != end)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return SeekFailed;
    }
    LARGE_INTEGER distance;
    distance.QuadPart = lOff;
    LARGE_INTEGER position;
    if (!::SetFilePointerEx(m_hFile, distance, &position, nFrom))
    {
        AfxTraceLastError(L"SetFilePointerEx", m_strFileName);
        return SeekFailed;
    }
    return (ULONGLONG)position.QuadPart;
}

void CFile::SeekToBegin()
{
    Seek(0, begin);
}

ULONGLONG CFile::SeekToEnd()
{
    return Seek(0, end);
}

ULONGLONG CFile::GetLength() const
{
    LARGE_INTEGER size;
    if (m_hFile == INVALID_HANDLE_VALUE)
    {
        SetLastError(ERROR_INVALID_HANDLE);
        return SeekFailed;
    }
    if (!::GetFileSizeEx(m_hFile, &size))
    {
        AfxTraceLastError(L"GetFileSizeEx", m_strFileName);
        return SeekFailed;
    }
    return (ULONGLONG)size.QuadPart;
}

ULONGLONG CFile::GetPosition() const
{
    if (m_hFile == INVALID_HANDLE_VALUE)
    {
        SetLastError(ERROR_INVALID_HANDLE);
        return SeekFailed;
    }
    LARGE_INTEGER zero = {};
    LARGE_INTEGER position;
    if (!::SetFilePointerEx(m_hFile, zero, &position, FILE_CURRENT))
        return SeekFailed;
    return (ULONGLONG)position.QuadPart;
}

BOOL CFile::Flush()
{
    if (m_hFile == INVALID_HANDLE_VALUE)
    {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (!::FlushFileBuffers(m_hFile))
    {
        AfxTraceLastError(L"FlushFileBuffers", m_strFileName);
        return FALSE;
    }
    return TRUE;
}
