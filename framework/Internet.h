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

// One open request handle from CInternetSession::OpenURL; closed on destruction.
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

    // InternetOpenUrlW; throws CInternetException when the request fails
    // (no connection, bad address...). An HTTP error status is not a failure.
    std::unique_ptr<CHttpFile> OpenURL(LPCWSTR pstrURL, DWORD_PTR dwContext = 1,
                                       DWORD dwFlags = INTERNET_FLAG_TRANSFER_ASCII,
                                       LPCWSTR pstrHeaders = NULL, DWORD dwHeadersLength = 0);
    void Close();

    operator HINTERNET() const { return m_hSession; }

private:
    HINTERNET m_hSession;
    DWORD_PTR m_dwContext;
};
