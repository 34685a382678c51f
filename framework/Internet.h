#pragma once

#include <windows.h>
#include <wininet.h>

#include <memory>

// Thrown by the Internet classes when a WinINet call fails; m_dwError is the
// call's GetLastError value.
class CInternetException
{
public:
    explicit CInternetException(DWORD dwError, DWORD_PTR dwContext = 0)
        : m_dwError(dwError), m_dwContext(dwContext)
    {
    }

    DWORD m_dwError;
    DWORD_PTR m_dwContext;
};

// One request handle from CHttpConnection::OpenRequest; closed on destruction.
class CHttpFile
{
public:
    CHttpFile(HINTERNET hFile, DWORD_PTR dwContext);
    ~CHttpFile();

    CHttpFile(const CHttpFile&) = delete;
    CHttpFile& operator=(const CHttpFile&) = delete;

    // HttpQueryInfoW as it stands; FALSE (with GetLastError set) when the
    // header is missing or the buffer is too small.
    BOOL QueryInfo(DWORD dwInfoLevel, LPVOID lpvBuffer, LPDWORD lpdwBufferLength,
                   LPDWORD lpdwIndex = NULL) const;
    BOOL QueryInfoStatusCode(DWORD& dwStatusCode) const;
    // InternetSetOptionW with a DWORD value on the request handle.
    BOOL SetOption(DWORD dwOption, DWORD dwValue, DWORD dwFlags = 0);

    // HttpSendRequestW; throws CInternetException when the request cannot be
    // sent or no answer arrives. An HTTP error status is not a failure.
    BOOL SendRequest(LPCWSTR pstrHeaders = NULL, DWORD dwHeadersLen = 0, LPVOID lpOptional = NULL,
                     DWORD dwOptionalLen = 0);
    // Bytes that can be read without waiting (InternetQueryDataAvailable);
    // throws CInternetException on failure.
    DWORD GetLength() const;
    // Reads up to nCount bytes; 0 at the end of the body. Throws on failure.
    UINT Read(void* lpBuf, UINT nCount);
    void Close();

    operator HINTERNET() const { return m_hFile; }

private:
    HINTERNET m_hFile;
    DWORD_PTR m_dwContext;
};

// One HTTP connection handle from CInternetSession::GetHttpConnection; closed
// on destruction, after the requests opened on it.
class CHttpConnection
{
public:
    CHttpConnection(HINTERNET hConnect, DWORD_PTR dwContext);
    ~CHttpConnection();

    CHttpConnection(const CHttpConnection&) = delete;
    CHttpConnection& operator=(const CHttpConnection&) = delete;

    // HttpOpenRequestW; throws CInternetException when it fails. The request
    // is sent with CHttpFile::SendRequest.
    std::unique_ptr<CHttpFile> OpenRequest(LPCWSTR pstrVerb, LPCWSTR pstrObjectName, LPCWSTR pstrReferer = NULL,
                                           DWORD_PTR dwContext = 1, LPCWSTR* ppstrAcceptTypes = NULL,
                                           LPCWSTR pstrVersion = NULL,
                                           DWORD dwFlags = INTERNET_FLAG_EXISTING_CONNECT);
    // InternetSetOptionW with a DWORD value; requests opened later inherit it.
    BOOL SetOption(DWORD dwOption, DWORD dwValue, DWORD dwFlags = 0);
    void Close();

    operator HINTERNET() const { return m_hConnect; }

private:
    HINTERNET m_hConnect;
    DWORD_PTR m_dwContext;
};

// A WinINet session (InternetOpenW); throws CInternetException when it cannot
// be opened.
class CInternetSession
{
public:
    explicit CInternetSession(LPCWSTR pstrAgent = NULL, DWORD_PTR dwContext = 1,
                              DWORD dwAccessType = INTERNET_OPEN_TYPE_PRECONFIG,
                              LPCWSTR pstrProxyName = NULL, LPCWSTR pstrProxyBypass = NULL,
                              DWORD dwFlags = 0);
    ~CInternetSession();

    CInternetSession(const CInternetSession&) = delete;
    CInternetSession& operator=(const CInternetSession&) = delete;

    // InternetConnectW for HTTP; throws CInternetException when it fails.
    std::unique_ptr<CHttpConnection> GetHttpConnection(LPCWSTR pstrServer, DWORD dwFlags = 0,
                                                       INTERNET_PORT nPort = INTERNET_INVALID_PORT_NUMBER,
                                                       LPCWSTR pstrUserName = NULL, LPCWSTR pstrPassword = NULL);
    void Close();
    // InternetSetOptionW with a DWORD value on the session handle; the
    // connections opened later inherit it.
    BOOL SetOption(DWORD dwOption, DWORD dwValue, DWORD dwFlags = 0);

    operator HINTERNET() const { return m_hSession; }

private:
    HINTERNET m_hSession;
    DWORD_PTR m_dwContext;
};
