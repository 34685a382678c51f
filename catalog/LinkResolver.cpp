#include "catalog/LinkResolver.h"

#include <curl/curl.h>
#include <json/json.h>
#include <string.h>

#include <atomic>
#include <exception>
#include <memory>

#include "catalog/CatalogRecords.h"
#include "core/Literal.h"
#include "core/TextHelpers.h"
#include "framework/StringArray.h"
#include "framework/TextConvert.h"

namespace {

// Without a limit an unresponsive server would hold the page's worker for ever.
const long kDefaultTimeoutMs = 60000;
// libcurl follows redirects without end unless told otherwise.
const long kMaxRedirects = 20;

std::atomic<long> g_timeoutMs{kDefaultTimeoutMs};
std::string g_testCaPem;

INIT_ONCE g_curlInitOnce = INIT_ONCE_STATIC_INIT;
bool g_curlReady = false;

BOOL CALLBACK InitCurl(PINIT_ONCE, PVOID, PVOID*) {
    g_curlReady = curl_global_init(CURL_GLOBAL_ALL) == CURLE_OK;
    return TRUE;
}

// The library's global set-up is not thread-safe: it runs once, before any request.
bool CurlReady() {
    InitOnceExecuteOnce(&g_curlInitOnce, InitCurl, nullptr, nullptr);
    return g_curlReady;
}

struct EasyDeleter {
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct SlistDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
typedef std::unique_ptr<CURL, EasyDeleter> EasyHandle;
typedef std::unique_ptr<curl_slist, SlistDeleter> HeaderList;

std::string ToStd(const CStringA& text) { return std::string(text.GetString(), text.GetLength()); }

bool StartsWithNoCase(const std::string& text, const char* prefix) {
    size_t n = strlen(prefix);
    return text.size() >= n && _strnicmp(text.c_str(), prefix, n) == 0;
}

// URLs that reach the download engine or a request come from servers: only
// http and https, and nothing that could cut or extend the text on its way.
bool IsWebUrl(const std::string& url) {
    size_t schemeLength = StartsWithNoCase(url, LA("https://"))  ? 8
                          : StartsWithNoCase(url, LA("http://")) ? 7
                                                                  : 0;
    if (schemeLength == 0 || url.size() == schemeLength)
        return false;
    for (unsigned char ch : url) {
        if (ch <= 0x20 || ch == 0x7F)
            return false;
    }
    return true;
}

// Options every request shares: direct connection, http and https only,
// verification of the certificate and the host name, a time limit.
bool SetCommonOptions(CURL* easy, const std::string& url, bool tlsVersion) {
    bool ok = curl_easy_setopt(easy, CURLOPT_URL, url.c_str()) == CURLE_OK;
    // Proxies from the environment would also catch loopback hosts.
    ok = ok && curl_easy_setopt(easy, CURLOPT_NOPROXY, LA("*")) == CURLE_OK;
    ok = ok && curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, LA("http,https")) == CURLE_OK;
    ok = ok && curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, LA("http,https")) == CURLE_OK;
    ok = ok && curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L) == CURLE_OK;
    ok = ok && curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, g_timeoutMs.load()) == CURLE_OK;
    ok = ok && curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK;
    ok = ok && curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK;
    // The library carries no CA bundle of its own: the system's store is the trust.
    ok = ok && curl_easy_setopt(easy, CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_NATIVE_CA)) ==
                   CURLE_OK;
    if (ok && !g_testCaPem.empty()) {
        curl_blob blob = {const_cast<char*>(g_testCaPem.data()), g_testCaPem.size(), CURL_BLOB_COPY};
        ok = curl_easy_setopt(easy, CURLOPT_CAINFO_BLOB, &blob) == CURLE_OK;
    }
    if (ok && tlsVersion)
        ok = curl_easy_setopt(easy, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1)) ==
             CURLE_OK;
    return ok;
}

bool SetFollowRedirects(CURL* easy) {
    return curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L) == CURLE_OK &&
           curl_easy_setopt(easy, CURLOPT_MAXREDIRS, kMaxRedirects) == CURLE_OK;
}

bool SetUserAgent(CURL* easy) {
    return curl_easy_setopt(easy, CURLOPT_USERAGENT,
                            LA("Mozilla/5.0 (Windows NT 6.1; WOW64; rv:25.0) Gecko/20100101 "
                               "Firefox/25.0")) == CURLE_OK;
}

bool SetWriteToString(CURL* easy, std::string* target) {
    return curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &CurlWriteToString) == CURLE_OK &&
           curl_easy_setopt(easy, CURLOPT_WRITEDATA, target) == CURLE_OK;
}

bool EffectiveUrl(CURL* easy, std::string& out) {
    char* url = nullptr;
    if (curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &url) != CURLE_OK || url == nullptr)
        return false;
    out = url;
    return true;
}

// The page is searched byte for byte: each byte becomes one code unit of the
// same value, so the captures come back exactly as the server sent them. A
// zero byte is moved out of the byte range so that it does not end the text.
const wchar_t kZeroByteUnit = 0x100;

std::wstring BytesToUnits(const std::string& bytes) {
    std::wstring units(bytes.size(), L'\0');
    for (size_t i = 0; i < bytes.size(); ++i) {
        unsigned char b = static_cast<unsigned char>(bytes[i]);
        units[i] = b == 0 ? kZeroByteUnit : static_cast<wchar_t>(b);
    }
    return units;
}

std::string UnitsToBytes(const CString& units) {
    std::string bytes(units.GetLength(), '\0');
    for (int i = 0; i < units.GetLength(); ++i) {
        wchar_t unit = units[i];
        bytes[i] = unit == kZeroByteUnit ? '\0' : static_cast<char>(unit);
    }
    return bytes;
}

bool CaptureFirstGroup(const wchar_t* pattern, const std::wstring& text, std::string& out) {
    CStringArray groups;
    if (!RegexCaptureAll(pattern, text.c_str(), groups) || groups.GetSize() < 2 ||
        groups[1].IsEmpty())
        return false;
    out = UnitsToBytes(groups[1]);
    return true;
}

// The download URL of a reply {"data": {"downloadurl": "..."}}; empty for any
// other reply, including one that is not JSON at all.
std::string DownloadUrlFromReply(const std::string& body) {
    try {
        Json::CharReaderBuilder builder;
        std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
        Json::Value root;
        std::string errors;
        if (!reader->parse(body.data(), body.data() + body.size(), &root, &errors) || !root.isObject())
            return std::string();
        const Json::Value& data = root[LA("data")];
        if (!data.isObject())
            return std::string();
        const Json::Value& url = data[LA("downloadurl")];
        return url.isString() ? url.asString() : std::string();
    } catch (const std::exception&) {
        // The reader throws on nesting deeper than its limit.
        return std::string();
    }
}

}  // namespace

size_t CurlWriteToString(char* data, size_t size, size_t count, void* userdata) {
    if (userdata == nullptr)
        return 0;
    size_t bytes = size * count;
    try {
        static_cast<std::string*>(userdata)->append(data, bytes);
    } catch (const std::exception&) {
        return 0;  // out of memory: the transfer fails instead of the program
    }
    return bytes;
}

BOOL ResolveFinalUrl(const CString& url, CString& out) {
    if (!CurlReady())
        return FALSE;
    std::string ansiUrl = ToStd(ToAnsi(url));
    EasyHandle easy(curl_easy_init());
    if (!easy)
        return FALSE;
    bool ok = SetCommonOptions(easy.get(), ansiUrl, true) && SetFollowRedirects(easy.get()) &&
              curl_easy_setopt(easy.get(), CURLOPT_NOBODY, 1L) == CURLE_OK && SetUserAgent(easy.get());
    if (!ok || curl_easy_perform(easy.get()) != CURLE_OK)
        return FALSE;
    std::string finalUrl;
    if (!EffectiveUrl(easy.get(), finalUrl) || !IsWebUrl(finalUrl))
        return FALSE;
    out = FromAnsi(finalUrl.c_str(), static_cast<int>(finalUrl.size()));
    return TRUE;
}

BOOL HttpGetPage(const std::string& url, SharePageBuffer& page) {
    page.body.clear();
    if (!CurlReady())
        return FALSE;
    EasyHandle easy(curl_easy_init());
    if (!easy)
        return FALSE;
    bool ok = SetCommonOptions(easy.get(), url, StartsWithNoCase(url, LA("https"))) &&
              SetFollowRedirects(easy.get()) && SetWriteToString(easy.get(), &page.body) &&
              SetUserAgent(easy.get());
    if (!ok || curl_easy_perform(easy.get()) != CURLE_OK)
        return FALSE;
    return EffectiveUrl(easy.get(), page.effective_url) ? TRUE : FALSE;
}

BOOL ParseSharePage(const SharePageBuffer& page, ShareRecord& share) {
    share.page_url = page.effective_url;
    std::wstring text = BytesToUnits(page.body);
    if (!CaptureFirstGroup(LW(L"surl : '([^']+)'"), text, share.surl))
        return FALSE;
    if (!CaptureFirstGroup(LW(L"download_permit_token: '([^']+)'"), text, share.download_permit_token))
        return FALSE;
    if (!CaptureFirstGroup(LW(L"\"nid\": \"([^\"]+)\""), text, share.nid))
        return FALSE;
    return TRUE;
}

BOOL RequestShareDownloadUrl(ShareRecord& share, SharePageBuffer& page) {
    share.download_url.clear();
    std::string link = std::string(LA("lk/")) + share.surl;
    size_t at = share.page_url.find(link);
    if (at == std::string::npos)
        return FALSE;
    std::string postUrl = share.page_url;
    postUrl.replace(at, link.size(), LA("share/downloadfile"));
    // The page URL came from the server's redirects.
    if (!IsWebUrl(postUrl) || !IsWebUrl(share.page_url))
        return FALSE;

    page.body.clear();
    if (!CurlReady())
        return FALSE;
    EasyHandle easy(curl_easy_init());
    if (!easy)
        return FALSE;
    HeaderList headers(curl_slist_append(nullptr, (std::string(LA("Referer:")) + share.page_url).c_str()));
    if (!headers)
        return FALSE;
    std::string fields = std::string(LA("shorturl=")) + share.surl + LA("&nid=") + share.nid +
                         LA("&download_permit_token=") + share.download_permit_token;
    bool ok = SetCommonOptions(easy.get(), postUrl, StartsWithNoCase(postUrl, LA("https"))) &&
              curl_easy_setopt(easy.get(), CURLOPT_HTTPHEADER, headers.get()) == CURLE_OK &&
              curl_easy_setopt(easy.get(), CURLOPT_POSTFIELDSIZE, static_cast<long>(fields.size())) ==
                  CURLE_OK &&
              curl_easy_setopt(easy.get(), CURLOPT_POSTFIELDS, fields.c_str()) == CURLE_OK &&
              curl_easy_setopt(easy.get(), CURLOPT_POST, 1L) == CURLE_OK &&
              SetWriteToString(easy.get(), &page.body);
    if (!ok || curl_easy_perform(easy.get()) != CURLE_OK)
        return FALSE;

    std::string url = DownloadUrlFromReply(page.body);
    if (IsWebUrl(url))
        share.download_url = url;
    return TRUE;
}

BOOL ResolveShareLink(const CString& url, CString& out) {
    std::string ansiUrl = ToStd(ToAnsi(url));
    SharePageBuffer page;
    ShareRecord share;
    if (!HttpGetPage(ansiUrl, page))
        return FALSE;
    if (!ParseSharePage(page, share) || !RequestShareDownloadUrl(share, page))
        return FALSE;
    // JSON text is UTF-8 whatever the machine's code page.
    CString resolved = FromUtf8(share.download_url.c_str(), static_cast<int>(share.download_url.size()));
    if (resolved.IsEmpty())
        return FALSE;
    out = resolved;
    return TRUE;
}

CString CFileLinkInfo::GetUrl() const {
    CString resolved;
    if (m_nKind == 1 && ResolveFinalUrl(m_strUrl, resolved))
        return resolved;
    if (m_nKind == 2 && ResolveShareLink(m_strUrl, resolved))
        return resolved;
    return m_strUrl;
}

void SetLinkResolverTestTrust(const std::string& caPem) { g_testCaPem = caPem; }

void SetLinkResolverTimeoutMs(long timeoutMs) {
    g_timeoutMs = timeoutMs > 0 ? timeoutMs : kDefaultTimeoutMs;
}
