#include "dlengine/TlsReadAhead.h"

#include <openssl/ssl.h>

// A server that writes in small pieces sends one small TLS record per write.
// Under Wine every socket call is a round trip to the Wine server (from tens
// to a couple of hundred microseconds, with the machine's load), so two reads
// and a readiness poll per record hold a TLS download to a few thousand
// records a second on a busy machine, far below what the same server delivers
// over plain HTTP, where one read takes everything queued.
//
// With read-ahead one socket read fills a large buffer with many records.
// libcurl 7.88 then asks SSL_pending whether to go on reading before it polls
// the socket again; SSL_pending counts only the record being read, not the
// records read ahead, so libcurl would poll a drained socket and wait while
// whole records sit in the buffer. The engine links with SSL_pending wrapped
// (see CMakeLists.txt) to answer whether anything at all is buffered.

namespace
{

// Enough for many records per read without holding much per connection.
const long kReadBufferBytes = 256 * 1024;

CURLcode OnSslContext(CURL*, void* context, void*)
{
    SSL_CTX* ctx = static_cast<SSL_CTX*>(context);
    SSL_CTX_set_read_ahead(ctx, 1);
    SSL_CTX_set_default_read_buffer_len(ctx, kReadBufferBytes);
    return CURLE_OK;
}

}  // namespace

extern "C" int __real_SSL_pending(const SSL* ssl);

// A partial record also counts: libcurl's next read then ends with "again"
// and it waits on the socket for the rest, as it should.
extern "C" int __wrap_SSL_pending(const SSL* ssl)
{
    int n = __real_SSL_pending(ssl);
    if (n > 0)
        return n;
    return SSL_has_pending(ssl) ? 1 : 0;
}

bool EnableTlsReadAhead(CURL* easy)
{
    return curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, &OnSslContext) == CURLE_OK;
}
