#include "framework/Internet.h"

CHttpFile::CHttpFile(HINTERNET hFile, DWORD_PTR dwContext) : m_hFile(hFile), m_dwContext(dwContext)
{
}

CHttpFile::~CHttpFile()
{
    Close();
}

void CHttpFile::Close()
{
    if (m_hFile != NULL)
    {
        InternetCloseHandle(m_hFile);
        m_hFile = NULL;
    }
}

BOOL CHttpFile::QueryInfo(DWORD dwInfoLevel, LPVOID lpvBuffer, LPDWORD lpdwBufferLength,
                          LPDWORD lpdwIndex) const
{
    if (m_hFile == NULL)
    {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return HttpQueryInfoW(m_hFile, dwInfoLevel, lpvBuffer, lpdwBufferLength, lpdwIndex);
}

BOOL CHttpFile::QueryInfoStatusCode(DWORD& dwStatusCode) const
{
    DWORD size = sizeof(dwStatusCode);
    dwStatusCode = 0;
    return QueryInfo(HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &dwStatusCode, &size);
}

DWORD CHttpFile::GetLength() const
{
    DWORD available = 0;
    if (!InternetQueryDataAvailable(m_hFile, &available, 0, 0))
        throw CInternetException(GetLastError(), m_dwContext);
    return available;
}

UINT CHttpFile::Read(void* lpBuf, UINT nCount)
{
    DWORD read = 0;
    if (!InternetReadFile(m_hFile, lpBuf, nCount, &read))
        throw CInternetException(GetLastError(), m_dwContext);
    return read;
}

CInternetSession::CInternetSession(LPCWSTR pstrAgent, DWORD_PTR dwContext, DWORD dwAccessType,
                                   LPCWSTR pstrProxyName, LPCWSTR pstrProxyBypass, DWORD dwFlags)
    : m_hSession(NULL), m_dwContext(dwContext)
{
    m_hSession = InternetOpenW(pstrAgent, dwAccessType, pstrProxyName, pstrProxyBypass, dwFlags);
    if (m_hSession == NULL)
        throw CInternetException(GetLastError(), dwContext);
}

CInternetSession::~CInternetSession()
{
    Close();
}

void CInternetSession::Close()
{
    if (m_hSession != NULL)
    {
        InternetCloseHandle(m_hSession);
        m_hSession = NULL;
    }
}

std::unique_ptr<CHttpFile> CInternetSession::OpenURL(LPCWSTR pstrURL, DWORD_PTR dwContext,
                                                     DWORD dwFlags, LPCWSTR pstrHeaders,
                                                     DWORD dwHeadersLength)
{
    if (m_hSession == NULL)
        throw CInternetException(ERROR_INVALID_HANDLE, dwContext);
    HINTERNET hFile = InternetOpenUrlW(m_hSession, pstrURL, pstrHeaders, dwHeadersLength, dwFlags,
                                       dwContext);
    if (hFile == NULL)
        throw CInternetException(GetLastError(), dwContext);
    return std::unique_ptr<CHttpFile>(new CHttpFile(hFile, dwContext));
}
