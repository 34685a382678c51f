#include "core/NetHelpers.h"

#include "core/Literal.h"
#include "framework/Internet.h"

#include <stdlib.h>
#include <string.h>

#include <new>
#include <string>
#include <vector>

namespace
{
const DWORD kRequestFlags = INTERNET_FLAG_RELOAD | INTERNET_FLAG_TRANSFER_ASCII;  // 0x80000001
// WinINet under some hosts follows a redirect loop without end, so redirects
// are followed here, a bounded number of times.
const int kMaxRedirects = 10;
const DWORD kMinChunk = 4096;
const DWORD kMaxChunk = 1024 * 1024;

DWORD g_connectTimeoutMs = kHttpConnectTimeoutMs;
DWORD g_receiveTimeoutMs = kHttpReceiveTimeoutMs;

bool IsRedirectStatus(DWORD status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

bool QueryHeaderText(const CHttpFile& file, DWORD infoLevel, std::wstring& value)
{
    std::vector<wchar_t> buf(256);
    for (int attempt = 0; attempt < 2; ++attempt)
    {
        DWORD bytes = (DWORD)(buf.size() * sizeof(wchar_t));
        if (file.QueryInfo(infoLevel, buf.data(), &bytes))
        {
            value.assign(buf.data(), bytes / sizeof(wchar_t));
            return true;
        }
        if (GetLastError() != ERROR_INSUFFICIENT_BUFFER)
            return false;
        buf.resize(bytes / sizeof(wchar_t) + 1);
    }
    return false;
}

// The body's announced size; false when there is none or it is not a number.
bool QueryContentLength(const CHttpFile& file, ULONGLONG& length)
{
    std::wstring text;
    if (!QueryHeaderText(file, HTTP_QUERY_CONTENT_LENGTH, text) || text.empty())
        return false;
    for (wchar_t c : text)
        if (c < L'0' || c > L'9')
            return false;
    length = _wcstoui64(text.c_str(), NULL, 10);
    return true;
}

bool CombineUrl(const std::wstring& base, const std::wstring& relative, std::wstring& out)
{
    std::vector<wchar_t> buf(INTERNET_MAX_URL_LENGTH + 1);
    for (int attempt = 0; attempt < 2; ++attempt)
    {
        DWORD chars = (DWORD)buf.size();
        if (InternetCombineUrlW(base.c_str(), relative.c_str(), buf.data(), &chars,
                                ICU_BROWSER_MODE))
        {
            out.assign(buf.data());
            return true;
        }
        if (GetLastError() != ERROR_INSUFFICIENT_BUFFER)
            return false;
        buf.resize(chars + 1);
    }
    return false;
}

// The output file while it is being written: removed again unless Keep() is
// called, so a failed download never leaves a partial file behind.
class PartialFile
{
public:
    explicit PartialFile(const wchar_t* path) : m_path(path)
    {
        m_h = CreateFileW(path, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    }
    ~PartialFile()
    {
        if (m_h != INVALID_HANDLE_VALUE)
        {
            CloseHandle(m_h);
            if (!m_keep)
                DeleteFileW(m_path);
        }
    }
    PartialFile(const PartialFile&) = delete;
    PartialFile& operator=(const PartialFile&) = delete;

    bool IsOpen() const { return m_h != INVALID_HANDLE_VALUE; }
    bool Write(const void* data, DWORD size)
    {
        DWORD written = 0;
        return WriteFile(m_h, data, size, &written, NULL) && written == size;
    }
    void Keep() { m_keep = true; }

private:
    const wchar_t* m_path;
    HANDLE m_h;
    bool m_keep = false;
};

// One GET through its own connection, so that the time limits are on every
// handle before anything is sent: a request opened from a whole URL waits for
// its answer without the session's receive limit under some hosts.
struct OpenGet
{
    std::unique_ptr<CHttpConnection> connection;
    std::unique_ptr<CHttpFile> response;

    // FALSE for an address that is not http or https; throws when the
    // request fails or a time limit passes.
    bool Send(CInternetSession& session, const std::wstring& url)
    {
        Close();
        wchar_t host[INTERNET_MAX_HOST_NAME_LENGTH + 1] = {};
        std::vector<wchar_t> path(INTERNET_MAX_URL_LENGTH + 1);
        std::vector<wchar_t> extra(INTERNET_MAX_URL_LENGTH + 1);
        URL_COMPONENTSW parts = {};
        parts.dwStructSize = sizeof(parts);
        parts.lpszHostName = host;
        parts.dwHostNameLength = INTERNET_MAX_HOST_NAME_LENGTH + 1;
        parts.lpszUrlPath = path.data();
        parts.dwUrlPathLength = (DWORD)path.size();
        parts.lpszExtraInfo = extra.data();
        parts.dwExtraInfoLength = (DWORD)extra.size();
        if (!InternetCrackUrlW(url.c_str(), 0, 0, &parts) || host[0] == L'\0' ||
            (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS))
            return false;
        std::wstring object = path.data();
        if (object.empty())
            object = L"/";
        object += extra.data();
        DWORD flags = kRequestFlags | INTERNET_FLAG_NO_AUTO_REDIRECT;
        if (parts.nScheme == INTERNET_SCHEME_HTTPS)
            flags |= INTERNET_FLAG_SECURE;

        connection = session.GetHttpConnection(host, 0, parts.nPort);
        SetTimeouts(*connection);
        LPCWSTR acceptTypes[] = {LW(L"*/*"), NULL};
        response = connection->OpenRequest(LW(L"GET"), object.c_str(), NULL, 1, acceptTypes, NULL, flags);
        SetTimeouts(*response);
        response->SendRequest();
        return true;
    }

    template <class Handle>
    static void SetTimeouts(Handle& handle)
    {
        handle.SetOption(INTERNET_OPTION_CONNECT_TIMEOUT, g_connectTimeoutMs);
        handle.SetOption(INTERNET_OPTION_SEND_TIMEOUT, g_receiveTimeoutMs);
        handle.SetOption(INTERNET_OPTION_RECEIVE_TIMEOUT, g_receiveTimeoutMs);
    }

    // The request goes before the connection it was opened on.
    void Close()
    {
        response.reset();
        connection.reset();
    }
};

int DownloadBody(CHttpFile& response, const wchar_t* filePath)
{
    ULONGLONG expected = 0;
    bool hasLength = QueryContentLength(response, expected);

    DWORD chunk = response.GetLength();
    if (chunk < kMinChunk)
        chunk = kMinChunk;
    if (chunk > kMaxChunk)
        chunk = kMaxChunk;
    std::vector<BYTE> buf(chunk);

    PartialFile out(filePath);
    if (!out.IsOpen())
        return 3;

    ULONGLONG total = 0;
    for (;;)
    {
        memset(buf.data(), 0, buf.size());
        UINT n = response.Read(buf.data(), chunk);
        if (n == 0)
            break;
        if (!out.Write(buf.data(), n))
            return 3;
        total += n;
    }

    // WinINet may report a connection closed early as a normal end of body.
    if (hasLength && total < expected)
        return 3;

    out.Keep();
    return 0;
}
}  // namespace

void SetHttpTimeouts(DWORD connectMs, DWORD receiveMs)
{
    g_connectTimeoutMs = connectMs;
    g_receiveTimeoutMs = receiveMs;
}

int HttpGetToFile(const wchar_t* url, const wchar_t* filePath)
{
    if (url == NULL || url[0] == L'\0')
        return 1;
    if (filePath == NULL || filePath[0] == L'\0')
        return 2;

    try
    {
        CInternetSession session(LW(L"Mozilla/4.0 (compatible; MSIE 8.0; Windows NT 6.1)"), 1,
                                 INTERNET_OPEN_TYPE_DIRECT);
        std::wstring current = url;
        OpenGet request;
        DWORD status = 0;
        for (int hop = 0;; ++hop)
        {
            if (!request.Send(session, current))
                return 3;
            if (!request.response->QueryInfoStatusCode(status))
                status = 0;
            std::wstring location;
            if (!IsRedirectStatus(status) ||
                !QueryHeaderText(*request.response, HTTP_QUERY_LOCATION, location))
                break;
            if (hop >= kMaxRedirects)
                return 3;
            std::wstring next;
            if (!CombineUrl(current, location, next))
                return 3;
            current = next;
        }

        int result = 0;
        if (status == 200)
            result = DownloadBody(*request.response, filePath);
        request.Close();
        session.Close();
        return result;
    }
    catch (const CInternetException&)
    {
        return 3;
    }
    catch (const std::bad_alloc&)
    {
        return 3;
    }
}
