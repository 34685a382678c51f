// An HTTP or HTTPS server on 127.0.0.1, on a port of the system's choice, for
// tests. Every request (method, target, headers, body) is recorded and
// answered by the test's handler with bytes sent as they stand (so a reply may
// lie about its length or redirect anywhere), or the connection is held open
// without an answer, or after part of one.
#pragma once

#include <winsock2.h>

#include <openssl/ssl.h>

#include <stdlib.h>

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testsupport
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
    bool hang = false;   // read the request, then never answer
    bool stall = false;  // send the bytes, then nothing more, keeping the connection open

    // The response exactly as given.
    static HttpReply Raw(const std::string& bytes)
    {
        HttpReply reply;
        reply.bytes = bytes;
        return reply;
    }
    // The status line with its reason, a Content-Length unless withLength is
    // false, the extra header lines, then the body.
    static HttpReply Status(int status, const std::string& reason, const std::string& body, bool withLength = true,
                            const std::string& extraHeaders = "")
    {
        std::string head = "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\n";
        if (withLength)
            head += "Content-Length: " + std::to_string(body.size()) + "\r\n";
        return Raw(head + extraHeaders + "Connection: close\r\n\r\n" + body);
    }
    static HttpReply Make(int status, const std::string& body, const std::string& extraHeaders = "")
    {
        return Status(status, "X", body, true, extraHeaders);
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
    // A server that stops sending in the middle: the bytes (headers, or
    // headers and part of the body), then silence until the client gives up.
    static HttpReply Stall(const std::string& bytes)
    {
        HttpReply reply = Raw(bytes);
        reply.stall = true;
        return reply;
    }
};

typedef std::function<HttpReply(const HttpRequest&)> HttpHandler;

// Replies by "METHOD target", else by the target whatever the method; a 404 for anything else.
class HttpRoutes
{
public:
    void Add(const std::string& method, const std::string& target, const HttpReply& reply)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_replies[method + " " + target] = reply;
    }
    void Add(const std::string& target, const HttpReply& reply) { Add("*", target, reply); }

    HttpHandler Handler()
    {
        return [this](const HttpRequest& request) {
            std::lock_guard<std::mutex> lock(m_mutex);
            auto it = m_replies.find(request.method + " " + request.target);
            if (it == m_replies.end())
                it = m_replies.find("* " + request.target);
            return it != m_replies.end() ? it->second : HttpReply::Make(404, "not found");
        };
    }

private:
    std::mutex m_mutex;
    std::map<std::string, HttpReply> m_replies;
};

class LoopbackHttpServer
{
public:
    // tls null: plain HTTP.
    explicit LoopbackHttpServer(HttpHandler handler, SSL_CTX* tls = nullptr)
        : m_handler(std::move(handler)), m_tls(tls)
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

    ~LoopbackHttpServer()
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

    LoopbackHttpServer(const LoopbackHttpServer&) = delete;
    LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

    bool IsRunning() const { return m_port != 0; }
    unsigned short Port() const { return m_port; }

    std::string Origin() const
    {
        return std::string(m_tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(m_port);
    }
    std::string Url(const std::string& target) const { return Origin() + target; }
    std::wstring WideUrl(const std::string& target) const
    {
        const std::string url = Url(target);
        return std::wstring(url.begin(), url.end());
    }

    // Requests so far, in the order they were read.
    std::vector<HttpRequest> Requests()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_requests;
    }

    // A loopback port that nothing listens on: connecting to it is refused.
    static unsigned short ClosedPort()
    {
        WSADATA wsa;
        if (WSAStartup(MAKEWORD(2, 2), &wsa) != 0)
            return 0;
        unsigned short port = 0;
        SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (s != INVALID_SOCKET && bind(s, (sockaddr*)&address, sizeof(address)) == 0)
        {
            int length = sizeof(address);
            if (getsockname(s, (sockaddr*)&address, &length) == 0)
                port = ntohs(address.sin_port);
        }
        if (s != INVALID_SOCKET)
            closesocket(s);
        WSACleanup();
        return port;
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
                SSL_free(m_ssl);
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
        // Ends our side of the stream: the client then sees its end, not a
        // reset, also when a reply is shorter than it says.
        void Finish()
        {
            if (m_ssl && m_ok)
                SSL_shutdown(m_ssl);
            shutdown(m_socket, SD_SEND);
        }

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
        if (!reply.hang)
        {
            connection.Write(reply.bytes);
            if (!reply.stall)
                connection.Finish();
        }
        HoldUntilClosed(client);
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

    // Keeps the connection open until the client closes it or the server stops.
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

    HttpHandler m_handler;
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

}  // namespace testsupport
