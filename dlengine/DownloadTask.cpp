#include "dlengine/DownloadTask.h"

#include "dlengine/FileWriter.h"
#include "dlengine/TlsReadAhead.h"

#include <winsock2.h>

#include <curl/curl.h>
#include <openssl/crypto.h>

#include <string.h>
#include <wchar.h>

namespace
{

// Few, big system calls: under Wine each one costs far more than copying the
// data. With libcurl's largest receive buffer the engine runs about twice as
// fast on loopback as with a 2 MiB one; writes go out in 2 MiB pieces from a
// ring of four on the writer's thread.
const size_t kWriteBuffers = 4;
const size_t kWriteBufferBytes = 2 << 20;
const long kReceiveBufferBytes = CURL_MAX_READ_SIZE;
const long kMaxRedirects = 10;

const wchar_t kPartSuffix[] = L".part";
const wchar_t kTestCaVariable[] = L"QUORVAN_DLENGINE_TEST_CAFILE";

std::string ToUtf8(const std::wstring& s)
{
    if (s.empty())
        return std::string();
    int n = WideCharToMultiByte(CP_UTF8, 0, s.c_str(), static_cast<int>(s.size()), nullptr, 0, nullptr, nullptr);
    if (n <= 0)
        return std::string();
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, s.c_str(), static_cast<int>(s.size()), &out[0], n, nullptr, nullptr);
    return out;
}

// A text field of the record: non-empty and terminated inside the field.
bool ReadField(const wchar_t* field, size_t capacity, std::wstring& out)
{
    size_t n = wcsnlen(field, capacity);
    if (n == 0 || n == capacity)
        return false;
    out.assign(field, n);
    return true;
}

// The name comes from the catalogue: it must stay inside the save folder.
bool IsPlainFileName(const std::wstring& name)
{
    if (name == L"." || name == L"..")
        return false;
    for (wchar_t c : name)
        if (c < 32 || c == L'\\' || c == L'/' || c == L':')
            return false;
    return true;
}

// Absolute form of a path, in extended-length form when it is too long for
// the plain one (a 259-character name in a deep folder).
std::wstring ToLongCapablePath(const std::wstring& path)
{
    if (path.size() < MAX_PATH || path.compare(0, 4, L"\\\\?\\") == 0)
        return path;
    if (path.compare(0, 2, L"\\\\") == 0)
        return L"\\\\?\\UNC\\" + path.substr(2);
    return L"\\\\?\\" + path;
}

bool FullFolderPath(const std::wstring& folder, std::wstring& out)
{
    DWORD n = GetFullPathNameW(folder.c_str(), 0, nullptr, nullptr);
    if (n == 0)
        return false;
    std::wstring full(n, L'\0');
    n = GetFullPathNameW(folder.c_str(), n, &full[0], nullptr);
    if (n == 0 || n >= full.size())
        return false;
    full.resize(n);
    while (full.size() > 3 && (full.back() == L'\\' || full.back() == L'/'))
        full.pop_back();
    out = full;
    return true;
}

int32_t MapCurlError(CURLcode rc)
{
    switch (rc)
    {
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
        return ENGINE_ERROR_BAD_URL;
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
        return ENGINE_ERROR_CONNECT;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_USE_SSL_FAILED:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
        return ENGINE_ERROR_TLS;
    case CURLE_TOO_MANY_REDIRECTS:
        return ENGINE_ERROR_REDIRECTS;
    case CURLE_OUT_OF_MEMORY:
    case CURLE_FAILED_INIT:
        return ENGINE_ERROR_INTERNAL;
    default:
        return ENGINE_ERROR_TRANSFER;
    }
}

struct EasyDeleter
{
    void operator()(CURL* p) const { curl_easy_cleanup(p); }
};
struct MultiDeleter
{
    void operator()(CURLM* p) const { curl_multi_cleanup(p); }
};
struct SlistDeleter
{
    void operator()(curl_slist* p) const { curl_slist_free_all(p); }
};

}  // namespace

// One request, from the first byte of the file or from where the partial file
// ends, through any redirects, until the reply has been written or refused.
class DownloadTask::Transfer
{
public:
    enum Result
    {
        kDone,      // the file is complete under its final name
        kStopped,   // Stop was asked; the partial file is closed and kept
        kRestart,   // the server cannot continue this partial file: start over
        kFailed,
    };

    explicit Transfer(DownloadTask& task) : m_task(task) {}

    Result Run(int32_t& error);

private:
    static size_t OnHeader(char* data, size_t size, size_t count, void* self);
    static size_t OnBody(char* data, size_t size, size_t count, void* self);
    static int OnResolverStart(void* resolver, void* reserved, void* self);
    static curl_socket_t OnOpenSocket(void* self, curlsocktype purpose, curl_sockaddr* address);

    bool Configure(CURL* easy, curl_slist*& headers);
    bool AcceptReply();
    bool ContinuesSameContent(int64_t total) const;
    bool OpenFile(int64_t start, bool& lost);
    bool FinishWrites();
    Result Finish(int32_t& error);

    DownloadTask& m_task;
    int64_t m_offset = 0;           // first byte asked for
    int64_t m_start = 0;            // first byte of the accepted reply
    HttpReply m_reply;
    bool m_replyHandled = false;
    bool m_accepted = false;
    bool m_restart = false;
    int32_t m_failure = ENGINE_ERROR_NONE;
    bool m_resolving = false;
    OwnedHandle m_file;
    std::unique_ptr<FileWriter> m_writer;
};

DownloadTask::Transfer::Result DownloadTask::Transfer::Run(int32_t& error)
{
    m_offset = m_task.m_fileBytes;
    std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
    std::unique_ptr<CURLM, MultiDeleter> multi(curl_multi_init());
    if (!easy || !multi)
    {
        error = ENGINE_ERROR_INTERNAL;
        return kFailed;
    }
    curl_slist* rawHeaders = nullptr;
    bool configured = Configure(easy.get(), rawHeaders);
    std::unique_ptr<curl_slist, SlistDeleter> headers(rawHeaders);
    if (!configured || curl_multi_add_handle(multi.get(), easy.get()) != CURLM_OK)
    {
        error = ENGINE_ERROR_INTERNAL;
        return kFailed;
    }

    {
        SrwGuard g(m_task.m_progressLock);
        m_task.m_multi = multi.get();
    }
    bool finished = false, multiFailed = false;
    int running = 1;
    for (;;)
    {
        if (curl_multi_perform(multi.get(), &running) != CURLM_OK)
        {
            multiFailed = true;
            break;
        }
        if (running == 0)
            break;
        // A name lookup cannot be cancelled: libcurl would leave its resolver
        // thread behind, running our code after the library is unloaded.
        // Let it end; the socket callback then refuses to connect.
        bool stop = m_task.m_stopRequested.load();
        if (stop && !m_resolving)
            break;
        if (curl_multi_poll(multi.get(), nullptr, 0, stop ? 50 : 1000, nullptr) != CURLM_OK)
        {
            multiFailed = true;
            break;
        }
    }
    {
        SrwGuard g(m_task.m_progressLock);
        m_task.m_multi = nullptr;
    }

    CURLcode rc = CURLE_OK;
    int queued = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi.get(), &queued))
    {
        if (msg->msg == CURLMSG_DONE)
        {
            rc = msg->data.result;
            finished = true;
        }
    }
    curl_multi_remove_handle(multi.get(), easy.get());
    easy.reset();
    multi.reset();

    bool flushed = FinishWrites();
    if (finished && rc == CURLE_OK && m_accepted && m_failure == ENGINE_ERROR_NONE && !m_restart)
    {
        if (!flushed)
        {
            error = ENGINE_ERROR_LOCAL_FILE;
            return kFailed;
        }
        return Finish(error);
    }
    m_file.Reset();
    if (m_restart)
        return kRestart;
    if (m_failure != ENGINE_ERROR_NONE)
    {
        error = m_failure;
        return kFailed;
    }
    if (!flushed)
    {
        error = ENGINE_ERROR_LOCAL_FILE;
        return kFailed;
    }
    if (m_task.m_stopRequested.load())
        return kStopped;
    if (multiFailed || !finished)
        error = ENGINE_ERROR_INTERNAL;
    else if (rc == CURLE_OK)
        error = ENGINE_ERROR_TRANSFER;  // no reply that could be the file
    else
        error = MapCurlError(rc);
    return kFailed;
}

bool DownloadTask::Transfer::Configure(CURL* easy, curl_slist*& headers)
{
    bool ok = curl_easy_setopt(easy, CURLOPT_URL, m_task.m_url.c_str()) == CURLE_OK;
    // Environment proxies would also catch loopback; the engine connects directly.
    ok = ok && curl_easy_setopt(easy, CURLOPT_NOPROXY, "*") == CURLE_OK;
    ok = ok && curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK;
    ok = ok && curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https") == CURLE_OK;
    ok = ok && curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L) == CURLE_OK;
    ok = ok && curl_easy_setopt(easy, CURLOPT_MAXREDIRS, kMaxRedirects) == CURLE_OK;
    ok = ok && curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK;
    ok = ok && curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK;
    ok = ok && curl_easy_setopt(easy, CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_NATIVE_CA)) == CURLE_OK;
    ok = ok && curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L) == CURLE_OK;
    ok = ok && curl_easy_setopt(easy, CURLOPT_TCP_KEEPALIVE, 1L) == CURLE_OK;
    ok = ok && EnableTlsReadAhead(easy);
    ok = ok && curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, kReceiveBufferBytes) == CURLE_OK;
    ok = ok && curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Transfer::OnHeader) == CURLE_OK;
    ok = ok && curl_easy_setopt(easy, CURLOPT_HEADERDATA, this) == CURLE_OK;
    ok = ok && curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Transfer::OnBody) == CURLE_OK;
    ok = ok && curl_easy_setopt(easy, CURLOPT_WRITEDATA, this) == CURLE_OK;
    ok = ok && curl_easy_setopt(easy, CURLOPT_RESOLVER_START_FUNCTION, &Transfer::OnResolverStart) == CURLE_OK;
    ok = ok && curl_easy_setopt(easy, CURLOPT_RESOLVER_START_DATA, this) == CURLE_OK;
    ok = ok && curl_easy_setopt(easy, CURLOPT_OPENSOCKETFUNCTION, &Transfer::OnOpenSocket) == CURLE_OK;
    ok = ok && curl_easy_setopt(easy, CURLOPT_OPENSOCKETDATA, this) == CURLE_OK;
    if (!ok)
        return false;

    wchar_t caFile[MAX_PATH];
    DWORD n = GetEnvironmentVariableW(kTestCaVariable, caFile, MAX_PATH);
    if (n > 0 && n < MAX_PATH &&
        curl_easy_setopt(easy, CURLOPT_CAINFO, ToUtf8(caFile).c_str()) != CURLE_OK)
        return false;

    if (m_offset > 0)
    {
        std::string range = std::to_string(m_offset) + "-";
        if (curl_easy_setopt(easy, CURLOPT_RANGE, range.c_str()) != CURLE_OK)
            return false;
        // Without a validator the range is still asked for; the reply's size
        // then has to match the one seen before (ContinuesSameContent).
        const std::string& validator = !m_task.m_etag.empty() ? m_task.m_etag : m_task.m_lastModified;
        if (!validator.empty())
        {
            curl_slist* list = curl_slist_append(nullptr, ("If-Range: " + validator).c_str());
            if (list == nullptr)
                return false;
            headers = list;
            if (curl_easy_setopt(easy, CURLOPT_HTTPHEADER, list) != CURLE_OK)
                return false;
        }
    }
    return true;
}

size_t DownloadTask::Transfer::OnHeader(char* data, size_t size, size_t count, void* self)
{
    Transfer& t = *static_cast<Transfer*>(self);
    size_t n = size * count;
    try
    {
        t.m_reply.AddLine(data, n);
        // Trailer lines of a chunked body come after the reply was handled.
        if (t.m_reply.bComplete && !t.m_replyHandled && t.m_reply.nStatus >= 200 && !t.m_reply.IsRedirect())
        {
            t.m_replyHandled = true;
            if (!t.AcceptReply())
                return 0;
        }
        return n;
    }
    catch (...)
    {
        t.m_failure = ENGINE_ERROR_INTERNAL;
        return 0;
    }
}

size_t DownloadTask::Transfer::OnBody(char* data, size_t size, size_t count, void* self)
{
    Transfer& t = *static_cast<Transfer*>(self);
    size_t n = size * count;
    // On a fast link one perform call can run for the whole file: the stop
    // has to be seen here too.
    if (t.m_task.m_stopRequested.load())
        return 0;
    if (!t.m_accepted)
        return t.m_reply.IsRedirect() ? n : 0;
    if (!t.m_writer->Append(data, n))
    {
        t.m_failure = ENGINE_ERROR_LOCAL_FILE;
        return 0;
    }
    SrwGuard g(t.m_task.m_progressLock);
    t.m_task.m_done += static_cast<int64_t>(n);
    t.m_task.m_meter.Add(GetTickCount64(), t.m_task.m_done);
    return n;
}

int DownloadTask::Transfer::OnResolverStart(void*, void*, void* self)
{
    static_cast<Transfer*>(self)->m_resolving = true;
    return 0;
}

curl_socket_t DownloadTask::Transfer::OnOpenSocket(void* self, curlsocktype, curl_sockaddr* address)
{
    Transfer& t = *static_cast<Transfer*>(self);
    t.m_resolving = false;
    if (t.m_task.m_stopRequested.load())
        return CURL_SOCKET_BAD;
    return socket(address->family, address->socktype, address->protocol);
}

// Decides, once the final reply's headers are in, whether its body is the file
// (from the first byte or from where the partial file ends).
bool DownloadTask::Transfer::AcceptReply()
{
    const HttpReply& r = m_reply;
    int64_t start = 0, total = -1;
    if (r.nStatus == 206)
    {
        if (!r.bHasContentRange || r.nRangeFirst != m_offset)
        {
            if (m_offset > 0)
                m_restart = true;
            else
                m_failure = ENGINE_ERROR_TRANSFER;
            return false;
        }
        total = r.nRangeTotal;
        if (total < 0 && r.nContentLength >= 0)
            total = m_offset + r.nContentLength;
        if (m_offset > 0 && !ContinuesSameContent(total))
        {
            m_restart = true;
            return false;
        }
        start = m_offset;
    }
    else if (r.nStatus == 200)
    {
        // A whole file, asked for or not: a server that ignores Range, or an
        // If-Range that no longer matches, starts the file over. Other 2xx
        // replies (204 No Content and the like) do not carry the file.
        total = r.nContentLength;
    }
    else if (r.nStatus == 416 && m_offset > 0)
    {
        m_restart = true;
        return false;
    }
    else
    {
        m_failure = ENGINE_ERROR_HTTP_BASE + r.nStatus;
        return false;
    }

    bool lost = false;
    if (!OpenFile(start, lost))
    {
        if (lost)
            m_restart = true;
        else
            m_failure = ENGINE_ERROR_LOCAL_FILE;
        return false;
    }
    m_writer.reset(new FileWriter(kWriteBuffers, kWriteBufferBytes));
    if (!m_writer->Start(m_file.Get()))
    {
        m_writer.reset();
        m_failure = ENGINE_ERROR_INTERNAL;
        return false;
    }
    m_start = start;
    m_task.m_fileBytes = start;
    if (start == 0)
    {
        m_task.m_etag = r.strEtag;
        m_task.m_lastModified = r.strLastModified;
    }
    m_task.m_knownTotal = total;
    m_accepted = true;

    SrwGuard g(m_task.m_progressLock);
    m_task.m_total = total > 0 ? total : 0;
    m_task.m_done = start;
    m_task.m_meter.Reset(GetTickCount64(), start);
    m_task.m_status = ENGINE_STATUS_DOWNLOADING;
    m_task.m_error = ENGINE_ERROR_NONE;
    return true;
}

bool DownloadTask::Transfer::ContinuesSameContent(int64_t total) const
{
    const HttpReply& r = m_reply;
    if (!r.strEtag.empty() && !m_task.m_etag.empty() && r.strEtag != m_task.m_etag)
        return false;
    if (m_task.m_knownTotal >= 0 && total >= 0 && total != m_task.m_knownTotal)
        return false;
    bool validatorSent = !m_task.m_etag.empty() || !m_task.m_lastModified.empty();
    return validatorSent || (m_task.m_knownTotal >= 0 && total >= 0);
}

// Opens the partial file for writing at start; lost: it no longer holds the
// bytes it should, so only a fresh start can help.
bool DownloadTask::Transfer::OpenFile(int64_t start, bool& lost)
{
    const wchar_t* path = m_task.m_partPath.c_str();
    if (start == 0)
    {
        m_file.Reset(CreateFileW(path, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                                 FILE_ATTRIBUTE_NORMAL, nullptr));
        return m_file.IsValid();
    }
    m_file.Reset(CreateFileW(path, GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!m_file.IsValid())
    {
        DWORD e = GetLastError();
        lost = e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND;
        return false;
    }
    LARGE_INTEGER size, pos;
    pos.QuadPart = start;
    if (!GetFileSizeEx(m_file.Get(), &size))
        return false;
    if (size.QuadPart < start)
    {
        lost = true;
        m_file.Reset();
        return false;
    }
    return SetFilePointerEx(m_file.Get(), pos, nullptr, FILE_BEGIN) && SetEndOfFile(m_file.Get());
}

// Waits for the writer; afterwards the task's byte count is what the partial
// file holds, so a resume continues right after it.
bool DownloadTask::Transfer::FinishWrites()
{
    if (!m_writer)
        return true;
    bool ok = m_writer->Drain();
    m_writer->Stop();
    m_task.m_fileBytes = m_start + m_writer->Written();
    m_writer.reset();
    return ok;
}

DownloadTask::Transfer::Result DownloadTask::Transfer::Finish(int32_t& error)
{
    int64_t total;
    {
        SrwGuard g(m_task.m_progressLock);
        total = m_task.m_total;
    }
    // A reply that ended before its stated size (a short 206 range).
    if (total > 0 && m_task.m_fileBytes != total)
    {
        m_file.Reset();
        error = ENGINE_ERROR_TRANSFER;
        return kFailed;
    }
    bool closed = CloseHandle(m_file.Release()) != FALSE;
    if (!closed || !MoveFileExW(m_task.m_partPath.c_str(), m_task.m_finalPath.c_str(), MOVEFILE_REPLACE_EXISTING))
    {
        error = ENGINE_ERROR_LOCAL_FILE;
        return kFailed;
    }
    return kDone;
}

std::shared_ptr<DownloadTask> DownloadTask::Create(const ENGINE_TASK_PARAM& param)
{
    std::wstring url, name, folder, full;
    if (!ReadField(param.szTaskUrl, sizeof(param.szTaskUrl) / sizeof(wchar_t), url) ||
        !ReadField(param.szFileName, sizeof(param.szFileName) / sizeof(wchar_t), name) ||
        !ReadField(param.szSaveFolder, sizeof(param.szSaveFolder) / sizeof(wchar_t), folder) ||
        !IsPlainFileName(name) || !FullFolderPath(folder, full))
        return nullptr;
    std::shared_ptr<DownloadTask> task(new DownloadTask());
    task->m_url = ToUtf8(url);
    if (task->m_url.empty())
        return nullptr;
    task->m_fileName = name;
    std::wstring finalPath = full;
    if (finalPath.back() != L'\\')
        finalPath += L'\\';
    finalPath += name;
    task->m_finalPath = ToLongCapablePath(finalPath);
    // File systems take 255 characters per name; a long name loses its tail.
    const size_t suffix = wcslen(kPartSuffix);
    std::wstring partName = name.size() + suffix > 255 ? name.substr(0, 255 - suffix) : name;
    task->m_partPath = ToLongCapablePath(finalPath.substr(0, finalPath.size() - name.size()) + partName + kPartSuffix);
    return task;
}

DownloadTask::~DownloadTask() = default;

namespace
{
struct WorkerStart
{
    DownloadTask* task;
    HMODULE pin;
};
}  // namespace

DWORD WINAPI DownloadTask::ThreadMain(void* arg)
{
    WorkerStart start = *static_cast<WorkerStart*>(arg);
    delete static_cast<WorkerStart*>(arg);
    try
    {
        start.task->Run();
    }
    catch (...)
    {
        start.task->SetStatus(ENGINE_STATUS_FAILED, ENGINE_ERROR_INTERNAL);
    }
    OPENSSL_thread_stop();
    // The thread holds its own reference on the library, so an unload without
    // EngineUninit never pulls the code from under it.
    FreeLibraryAndExitThread(start.pin, 0);
    return 0;
}

void DownloadTask::Run()
{
    bool restarted = false;
    for (;;)
    {
        int32_t error = ENGINE_ERROR_NONE;
        Transfer::Result r;
        {
            Transfer transfer(*this);
            r = transfer.Run(error);
        }
        if (r == Transfer::kRestart && !restarted && !m_stopRequested.load())
        {
            restarted = true;
            m_fileBytes = 0;
            m_knownTotal = -1;
            m_etag.clear();
            m_lastModified.clear();
            continue;
        }
        switch (r)
        {
        case Transfer::kDone:
        {
            SrwGuard g(m_progressLock);
            m_total = m_fileBytes;
            m_done = m_fileBytes;
            m_status = ENGINE_STATUS_FINISHED;
            m_error = ENGINE_ERROR_NONE;
            break;
        }
        case Transfer::kStopped:
            SetStatus(ENGINE_STATUS_STOPPED, ENGINE_ERROR_NONE);
            break;
        case Transfer::kRestart:
            if (m_stopRequested.load())
                SetStatus(ENGINE_STATUS_STOPPED, ENGINE_ERROR_NONE);
            else
                SetStatus(ENGINE_STATUS_FAILED, ENGINE_ERROR_TRANSFER);
            break;
        case Transfer::kFailed:
            SetStatus(ENGINE_STATUS_FAILED, error);
            break;
        }
        return;
    }
}

void DownloadTask::SetStatus(int32_t status, int32_t error)
{
    SrwGuard g(m_progressLock);
    m_status = status;
    m_error = error;
    if (status != ENGINE_STATUS_DOWNLOADING)
        m_done = m_fileBytes;
}

bool DownloadTask::Start()
{
    SrwGuard g(m_control);
    if (m_discarded)
        return false;
    {
        SrwGuard p(m_progressLock);
        if (m_status == ENGINE_STATUS_FINISHED)
            return true;
    }
    if (m_worker.IsValid())
    {
        if (WaitForSingleObject(m_worker.Get(), 0) == WAIT_TIMEOUT)
            return true;
        m_worker.Reset();
    }
    HMODULE pin = nullptr;
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                            reinterpret_cast<LPCWSTR>(&DownloadTask::ThreadMain), &pin))
        return false;
    m_stopRequested = false;
    SetStatus(ENGINE_STATUS_WAITING, ENGINE_ERROR_NONE);
    WorkerStart* start = new WorkerStart{this, pin};
    HANDLE h = CreateThread(nullptr, 0, &DownloadTask::ThreadMain, start, 0, nullptr);
    if (h == nullptr)
    {
        delete start;
        FreeLibrary(pin);
        SetStatus(ENGINE_STATUS_FAILED, ENGINE_ERROR_INTERNAL);
        return false;
    }
    m_worker.Reset(h);
    return true;
}

void DownloadTask::JoinWorker()
{
    if (!m_worker.IsValid())
        return;
    m_stopRequested = true;
    {
        SrwGuard g(m_progressLock);
        if (m_multi != nullptr)
            curl_multi_wakeup(m_multi);
    }
    WaitForSingleObject(m_worker.Get(), INFINITE);
    m_worker.Reset();
}

void DownloadTask::Stop()
{
    SrwGuard g(m_control);
    JoinWorker();
    SrwGuard p(m_progressLock);
    if (m_status == ENGINE_STATUS_WAITING || m_status == ENGINE_STATUS_DOWNLOADING)
        m_status = ENGINE_STATUS_STOPPED;
}

void DownloadTask::Discard()
{
    SrwGuard g(m_control);
    JoinWorker();
    m_discarded = true;
    bool finished;
    {
        SrwGuard p(m_progressLock);
        finished = m_status == ENGINE_STATUS_FINISHED;
        if (!finished)
            m_status = ENGINE_STATUS_STOPPED;
    }
    if (!finished)
        DeleteFileW(m_partPath.c_str());
}

void DownloadTask::Query(ENGINE_TASK_INFO& info)
{
    memset(&info, 0, sizeof(info));
    size_t n = m_fileName.size() < 259 ? m_fileName.size() : 259;
    wmemcpy(info.szFileName, m_fileName.c_str(), n);
    SrwGuard g(m_progressLock);
    info.nStatus = m_status;
    info.nErrorCode = m_error;
    info.nTotalSize = m_total;
    info.nDownloaded = m_done;
    if (m_status == ENGINE_STATUS_FINISHED)
        info.fProgress = 1.0f;
    else if (m_total > 0)
        info.fProgress = m_done >= m_total ? 1.0f : static_cast<float>(static_cast<double>(m_done) / m_total);
    if (m_status == ENGINE_STATUS_DOWNLOADING)
        info.nSpeed = m_meter.BytesPerSecond(GetTickCount64(), m_done);
}
