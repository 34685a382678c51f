// An HTTP and HTTPS server on 127.0.0.1 for the link resolver's tests. Every
// request (method, target, headers, body) is recorded and answered by the
// test's handler, which may also hold the connection without answering. TLS
// certificates are made in memory: a test CA, a server certificate for
// 127.0.0.1 and one for another host signed by it, and a self-signed one.
#pragma once

#include <winsock2.h>
#include <ws2tcpip.h>

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace linktest
{

struct HttpRequest
{
    std::string method;
    std::string target;
    std::map<std::string, std::string> headers;  // names in lower case
    std::string body;

    bool HasHeader(const std::string& lowerName) const { return headers.count(lowerName) != 0; }
    std::string Header(const std::string& lowerName) const
    {
        auto it = headers.find(lowerName);
        return it == headers.end() ? std::string() : it->second;
    }
};

struct HttpReply
{
    std::string bytes;
    bool hang = false;  // read the request, then never answer

    static HttpReply Make(int status, const std::string& body, const std::string& extraHeaders = "")
    {
        HttpReply reply;
        reply.bytes = "HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Length: " +
                      std::to_string(body.size()) + "\r\n" + extraHeaders + "Connection: close\r\n\r\n" + body;
        return reply;
    }
    static HttpReply Redirect(const std::string& location)
    {
        return Make(302, "", "Location: " + location + "\r\n");
    }
    static HttpReply Hang()
    {
        HttpReply reply;
        reply.hang = true;
        return reply;
    }
};

typedef std::function<HttpReply(const HttpRequest&)> Handler;

// Certificates and keys in memory, with the server contexts built on them.
class TestCertificates
{
public:
    TestCertificates()
    {
        m_caKey = NewKey();
        m_ca = NewCertificate(m_caKey, "Link Test CA", nullptr, m_caKey,
                              {{NID_basic_constraints, "critical,CA:TRUE"},
                               {NID_key_usage, "critical,keyCertSign,cRLSign"},
                               {NID_subject_key_identifier, "hash"}});
        EVP_PKEY* goodKey = NewKey();
        X509* good = NewCertificate(goodKey, "127.0.0.1", m_ca, m_caKey, LeafExtensions("IP:127.0.0.1"));
        EVP_PKEY* wrongKey = NewKey();
        X509* wrong = NewCertificate(wrongKey, "wrong-host.invalid", m_ca, m_caKey,
                                     LeafExtensions("DNS:wrong-host.invalid"));
        EVP_PKEY* selfKey = NewKey();
        X509* self = NewCertificate(selfKey, "127.0.0.1", nullptr, selfKey, LeafExtensions("IP:127.0.0.1"));
        m_good = NewContext(good, goodKey);
        m_wrongHost = NewContext(wrong, wrongKey);
        m_selfSigned = NewContext(self, selfKey);
        for (X509* cert : {good, wrong, self})
            X509_free(cert);
        for (EVP_PKEY* key : {goodKey, wrongKey, selfKey})
            EVP_PKEY_free(key);
    }

    ~TestCertificates()
    {
        for (SSL_CTX* ctx : {m_good, m_wrongHost, m_selfSigned})
            SSL_CTX_free(ctx);
        X509_free(m_ca);
        EVP_PKEY_free(m_caKey);
    }

    TestCertificates(const TestCertificates&) = delete;
    TestCertificates& operator=(const TestCertificates&) = delete;

    bool Ready() const { return m_good && m_wrongHost && m_selfSigned; }

    std::string CaPem() const
    {
        BIO* bio = BIO_new(BIO_s_mem());
        PEM_write_bio_X509(bio, m_ca);
        char* data = nullptr;
        long length = BIO_get_mem_data(bio, &data);
        std::string pem(data, static_cast<size_t>(length));
        BIO_free(bio);
        return pem;
    }

    SSL_CTX* Trusted() const { return m_good; }       // signed by the CA, for 127.0.0.1
    SSL_CTX* WrongHost() const { return m_wrongHost; }  // signed by the CA, for another name
    SSL_CTX* SelfSigned() const { return m_selfSigned; }

private:
    typedef std::vector<std::pair<int, const char*>> Extensions;

    static Extensions LeafExtensions(const char* altName)
    {
        return {{NID_basic_constraints, "CA:FALSE"},
                {NID_ext_key_usage, "serverAuth"},
                {NID_subject_alt_name, altName}};
    }

    static EVP_PKEY* NewKey() { return EVP_EC_gen("P-256"); }

    static X509* NewCertificate(EVP_PKEY* key, const char* commonName, X509* issuer, EVP_PKEY* issuerKey,
                                const Extensions& extensions)
    {
        static long serial = 1;
        X509* cert = X509_new();
        X509_set_version(cert, 2);
        ASN1_INTEGER_set(X509_get_serialNumber(cert), ++serial);
        X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
        X509_gmtime_adj(X509_getm_notAfter(cert), 2 * 86400);
        X509_set_pubkey(cert, key);
        X509_NAME* name = X509_get_subject_name(cert);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName),
                                   -1, -1, 0);
        X509_set_issuer_name(cert, issuer ? X509_get_subject_name(issuer) : name);
        X509V3_CTX ctx;
        X509V3_set_ctx_nodb(&ctx);
        X509V3_set_ctx(&ctx, issuer ? issuer : cert, cert, nullptr, nullptr, 0);
        for (const auto& ext : extensions)
        {
            X509_EXTENSION* made = X509V3_EXT_conf_nid(nullptr, &ctx, ext.first, ext.second);
            if (made)
            {
                X509_add_ext(cert, made, -1);
                X509_EXTENSION_free(made);
            }
        }
        X509_sign(cert, issuerKey, EVP_sha256());
        return cert;
    }

    static SSL_CTX* NewContext(X509* cert, EVP_PKEY* key)
    {
        SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
        if (ctx && (SSL_CTX_use_certificate(ctx, cert) != 1 || SSL_CTX_use_PrivateKey(ctx, key) != 1))
        {
            SSL_CTX_free(ctx);
            ctx = nullptr;
        }
        return ctx;
    }

    EVP_PKEY* m_caKey = nullptr;
    X509* m_ca = nullptr;
    SSL_CTX* m_good = nullptr;
    SSL_CTX* m_wrongHost = nullptr;
    SSL_CTX* m_selfSigned = nullptr;
};

class LinkTestServer
{
public:
    // tls null: plain HTTP.
    explicit LinkTestServer(Handler handler, SSL_CTX* tls = nullptr) : m_handler(std::move(handler)), m_tls(tls)
    {
        WSADATA wsa;
        m_wsaReady = WSAStartup(MAKEWORD(2, 2), &wsa) == 0;
        m_listen = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (m_listen == INVALID_SOCKET || bind(m_listen, (sockaddr*)&address, sizeof(address)) != 0 ||
            listen(m_listen, 16) != 0)
            return;
        int length = sizeof(address);
        getsockname(m_listen, (sockaddr*)&address, &length);
        m_port = ntohs(address.sin_port);
        m_acceptor = std::thread([this] { Accept(); });
    }

    ~LinkTestServer()
    {
        m_stopping = true;
        if (m_listen != INVALID_SOCKET)
            closesocket(m_listen);
        if (m_acceptor.joinable())
            m_acceptor.join();
        std::vector<std::thread> workers;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            workers.swap(m_workers);
        }
        for (std::thread& worker : workers)
            worker.join();
        if (m_wsaReady)
            WSACleanup();
    }

    LinkTestServer(const LinkTestServer&) = delete;
    LinkTestServer& operator=(const LinkTestServer&) = delete;

    bool IsRunning() const { return m_port != 0; }
    unsigned short Port() const { return m_port; }

    std::string Origin() const
    {
        return std::string(m_tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(m_port);
    }
    std::string Url(const std::string& target) const { return Origin() + target; }

    std::vector<HttpRequest> Requests()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_requests;
    }

    // A loopback port that nothing listens on.
    static unsigned short ClosedPort()
    {
        SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(s, (sockaddr*)&address, sizeof(address));
        int length = sizeof(address);
        getsockname(s, (sockaddr*)&address, &length);
        closesocket(s);
        return ntohs(address.sin_port);
    }

private:
    // One accepted connection, plain or TLS.
    class Connection
    {
    public:
        Connection(SOCKET socket, SSL_CTX* tls) : m_socket(socket)
        {
            if (tls)
            {
                m_ssl = SSL_new(tls);
                SSL_set_fd(m_ssl, static_cast<int>(socket));
                m_ok = SSL_accept(m_ssl) == 1;
            }
        }
        ~Connection()
        {
            if (m_ssl)
            {
                if (m_ok)
                    SSL_shutdown(m_ssl);
                SSL_free(m_ssl);
            }
            closesocket(m_socket);
        }
        bool Ok() const { return m_ok; }
        int Read(char* buffer, int size)
        {
            return m_ssl ? SSL_read(m_ssl, buffer, size) : recv(m_socket, buffer, size, 0);
        }
        bool Write(const std::string& bytes)
        {
            size_t sent = 0;
            while (sent < bytes.size())
            {
                int n = m_ssl ? SSL_write(m_ssl, bytes.data() + sent, static_cast<int>(bytes.size() - sent))
                              : send(m_socket, bytes.data() + sent, static_cast<int>(bytes.size() - sent), 0);
                if (n <= 0)
                    return false;
                sent += static_cast<size_t>(n);
            }
            return true;
        }
        SOCKET Socket() const { return m_socket; }

    private:
        SOCKET m_socket;
        SSL* m_ssl = nullptr;
        bool m_ok = true;
    };

    void Accept()
    {
        while (!m_stopping)
        {
            SOCKET client = accept(m_listen, nullptr, nullptr);
            if (client == INVALID_SOCKET)
                break;
            std::lock_guard<std::mutex> lock(m_mutex);
            m_workers.emplace_back([this, client] { Serve(client); });
        }
    }

    void Serve(SOCKET client)
    {
        DWORD timeout = 5000;
        setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, (const char*)&timeout, sizeof(timeout));
        Connection connection(client, m_tls);
        if (!connection.Ok())
            return;
        HttpRequest request;
        if (!ReadRequest(connection, request))
            return;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_requests.push_back(request);
        }
        HttpReply reply = m_handler(request);
        if (reply.hang)
        {
            HoldUntilClosed(client);
            return;
        }
        connection.Write(reply.bytes);
    }

    bool ReadRequest(Connection& connection, HttpRequest& request)
    {
        std::string data;
        char buffer[4096];
        size_t headEnd;
        while ((headEnd = data.find("\r\n\r\n")) == std::string::npos)
        {
            int n = connection.Read(buffer, sizeof(buffer));
            if (n <= 0)
                return false;
            data.append(buffer, n);
        }
        std::string head = data.substr(0, headEnd);
        std::string rest = data.substr(headEnd + 4);
        size_t lineEnd = head.find("\r\n");
        std::string requestLine = head.substr(0, lineEnd);
        size_t first = requestLine.find(' ');
        size_t second = requestLine.find(' ', first + 1);
        if (first == std::string::npos || second == std::string::npos)
            return false;
        request.method = requestLine.substr(0, first);
        request.target = requestLine.substr(first + 1, second - first - 1);
        size_t pos = lineEnd == std::string::npos ? head.size() : lineEnd + 2;
        while (pos < head.size())
        {
            size_t end = head.find("\r\n", pos);
            if (end == std::string::npos)
                end = head.size();
            std::string line = head.substr(pos, end - pos);
            size_t colon = line.find(':');
            if (colon != std::string::npos)
            {
                std::string name = line.substr(0, colon);
                for (char& c : name)
                    c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
                size_t valueStart = line.find_first_not_of(' ', colon + 1);
                request.headers[name] = valueStart == std::string::npos ? std::string() : line.substr(valueStart);
            }
            pos = end + 2;
        }
        size_t length = request.HasHeader("content-length") ? strtoul(request.Header("content-length").c_str(), nullptr, 10) : 0;
        if (length > 0 && request.Header("expect") == "100-continue" && !connection.Write("HTTP/1.1 100 Continue\r\n\r\n"))
            return false;
        while (rest.size() < length)
        {
            int n = connection.Read(buffer, sizeof(buffer));
            if (n <= 0)
                return false;
            rest.append(buffer, n);
        }
        request.body = rest.substr(0, length);
        return true;
    }

    // Keeps the connection open, answering nothing, until the client gives up
    // or the server stops.
    void HoldUntilClosed(SOCKET client)
    {
        char buffer[512];
        while (!m_stopping)
        {
            fd_set readable;
            FD_ZERO(&readable);
            FD_SET(client, &readable);
            timeval wait = {0, 100000};
            int ready = select(0, &readable, nullptr, nullptr, &wait);
            if (ready < 0)
                return;
            if (ready > 0 && recv(client, buffer, sizeof(buffer), 0) <= 0)
                return;
        }
    }

    Handler m_handler;
    SSL_CTX* m_tls;
    bool m_wsaReady = false;
    SOCKET m_listen = INVALID_SOCKET;
    unsigned short m_port = 0;
    std::atomic<bool> m_stopping{false};
    std::thread m_acceptor;
    std::mutex m_mutex;
    std::vector<std::thread> m_workers;
    std::vector<HttpRequest> m_requests;
};

}  // namespace linktest
