// A tiny HTTP server on 127.0.0.1 with an ephemeral port for tests: each
// request path maps to the exact bytes sent back, after which the connection
// is closed. A response may deliberately lie (a body shorter than its
// Content-Length) or redirect anywhere.
#pragma once

#include <winsock2.h>
#include <ws2tcpip.h>

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace helpertest
{
class LoopbackHttpServer
{
public:
    LoopbackHttpServer()
    {
        WSADATA wsa;
        m_wsaReady = WSAStartup(MAKEWORD(2, 2), &wsa) == 0;
        m_listen = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = 0;
        if (m_listen == INVALID_SOCKET || bind(m_listen, (sockaddr*)&address, sizeof(address)) != 0 ||
            listen(m_listen, 16) != 0)
            return;
        int length = sizeof(address);
        getsockname(m_listen, (sockaddr*)&address, &length);
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { Serve(); });
    }

    ~LoopbackHttpServer()
    {
        m_stopping = true;
        if (m_listen != INVALID_SOCKET)
            closesocket(m_listen);
        if (m_thread.joinable())
            m_thread.join();
        if (m_wsaReady)
            WSACleanup();
    }

    LoopbackHttpServer(const LoopbackHttpServer&) = delete;
    LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

    bool IsRunning() const { return m_port != 0; }

    // Full response bytes for a path; unknown paths get a 404.
    void Route(const std::string& path, const std::string& response)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_routes[path] = response;
    }

    static std::string Response(int status, const std::string& reason, const std::string& body,
                                bool withLength = true, const std::string& extraHeaders = "")
    {
        std::string text = "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\n";
        if (withLength)
            text += "Content-Length: " + std::to_string(body.size()) + "\r\n";
        text += extraHeaders;
        text += "Connection: close\r\n\r\n";
        return text + body;
    }

    std::wstring Url(const std::string& path) const
    {
        std::string url = "http://127.0.0.1:" + std::to_string(m_port) + path;
        return std::wstring(url.begin(), url.end());
    }

    // Request paths received so far, in order.
    std::vector<std::string> Requests()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_requests;
    }

    // A loopback port that nothing listens on: connecting to it is refused.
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
    void Serve()
    {
        while (!m_stopping)
        {
            SOCKET client = accept(m_listen, NULL, NULL);
            if (client == INVALID_SOCKET)
                break;
            Answer(client);
            closesocket(client);
        }
    }

    void Answer(SOCKET client)
    {
        DWORD timeout = 5000;
        setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, (const char*)&timeout, sizeof(timeout));
        std::string request;
        char buffer[4096];
        while (request.find("\r\n\r\n") == std::string::npos)
        {
            int n = recv(client, buffer, sizeof(buffer), 0);
            if (n <= 0)
                return;
            request.append(buffer, n);
        }
        size_t first = request.find(' ');
        size_t second = request.find(' ', first + 1);
        std::string path = (first == std::string::npos || second == std::string::npos)
                               ? std::string()
                               : request.substr(first + 1, second - first - 1);
        std::string response;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_requests.push_back(path);
            auto route = m_routes.find(path);
            response = route != m_routes.end() ? route->second
                                                : Response(404, "Not Found", "no such page");
        }
        size_t sent = 0;
        while (sent < response.size())
        {
            int n = send(client, response.data() + sent, (int)(response.size() - sent), 0);
            if (n <= 0)
                return;
            sent += (size_t)n;
        }
        // A clean close after the last byte: the client sees the end of the
        // stream, not a reset, even when the body is short.
        shutdown(client, SD_SEND);
        while (recv(client, buffer, sizeof(buffer), 0) > 0)
        {
        }
    }

    bool m_wsaReady = false;
    SOCKET m_listen = INVALID_SOCKET;
    unsigned short m_port = 0;
    std::atomic<bool> m_stopping{false};
    std::thread m_thread;
    std::mutex m_mutex;
    std::map<std::string, std::string> m_routes;
    std::vector<std::string> m_requests;
};
}  // namespace helpertest
