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

BOOL CHttpFile::SetOption(DWORD dwOption, DWORD dwValue, DWORD)
{
    return InternetSetOptionW(m_hFile, dwOption, &dwValue, sizeof(dwValue));
}

BOOL CHttpFile::SendRequest(LPCWSTR pstrHeaders, DWORD dwHeadersLen, LPVOID lpOptional, DWORD dwOptionalLen)
{
    if (!HttpSendRequestW(m_hFile, pstrHeaders, dwHeadersLen, lpOptional, dwOptionalLen))
        throw CInternetException(GetLastError(), m_dwContext);
    return TRUE;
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

CHttpConnection::CHttpConnection(HINTERNET hConnect, DWORD_PTR dwContext)
    : m_hConnect(hConnect), m_dwContext(dwContext)
{
}

CHttpConnection::~CHttpConnection()
{
    Close();
}

void CHttpConnection::Close()
{
    if (m_hConnect != NULL)
    {
        InternetCloseHandle(m_hConnect);
        m_hConnect = NULL;
    }
}

BOOL CHttpConnection::SetOption(DWORD dwOption, DWORD dwValue, DWORD)
{
    return InternetSetOptionW(m_hConnect, dwOption, &dwValue, sizeof(dwValue));
}

std::unique_ptr<CHttpFile> CHttpConnection::OpenRequest(LPCWSTR pstrVerb, LPCWSTR pstrObjectName,
                                                        LPCWSTR pstrReferer, DWORD_PTR dwContext,
                                                        LPCWSTR* ppstrAcceptTypes, LPCWSTR pstrVersion,
                                                        DWORD dwFlags)
{
    if (m_hConnect == NULL)
        throw CInternetException(ERROR_INVALID_HANDLE, dwContext);
    HINTERNET hFile = HttpOpenRequestW(m_hConnect, pstrVerb, pstrObjectName, pstrVersion, pstrReferer,
                                       ppstrAcceptTypes, dwFlags, dwContext);
    if (hFile == NULL)
        throw CInternetException(GetLastError(), dwContext);
    return std::unique_ptr<CHttpFile>(new CHttpFile(hFile, dwContext));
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

std::unique_ptr<CHttpConnection> CInternetSession::GetHttpConnection(LPCWSTR pstrServer, DWORD dwFlags,
                                                                     INTERNET_PORT nPort, LPCWSTR pstrUserName,
                                                                     LPCWSTR pstrPassword)
{
    if (m_hSession == NULL)
        throw CInternetException(ERROR_INVALID_HANDLE, m_dwContext);
    HINTERNET hConnect = InternetConnectW(m_hSession, pstrServer, nPort, pstrUserName, pstrPassword,
                                          INTERNET_SERVICE_HTTP, dwFlags, m_dwContext);
    if (hConnect == NULL)
        throw CInternetException(GetLastError(), m_dwContext);
    return std::unique_ptr<CHttpConnection>(new CHttpConnection(hConnect, m_dwContext));
}

BOOL CInternetSession::SetOption(DWORD dwOption, DWORD dwValue, DWORD)
{
    return InternetSetOptionW(m_hSession, dwOption, &dwValue, sizeof(dwValue));
}
