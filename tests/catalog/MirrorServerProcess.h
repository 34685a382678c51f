// Runs scripts/mirror-server.py on the host over a host folder. Wine starts
// Linux programs through CreateProcessW, but such a child gets no pipes and
// is not our child, so the two talk through a control folder: the server
// writes facts.txt (its port, then "ready") and ends when a file named stop
// appears or when this process stops touching the file named alive, so it
// also ends a few seconds after a crashed test.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include <atomic>
#include <string>
#include <thread>

#include "tests/catalog/CatalogTestSupport.h"

namespace cattest
{

class MirrorServerProcess
{
public:
    MirrorServerProcess() = default;
    ~MirrorServerProcess() { Stop(); }
    MirrorServerProcess(const MirrorServerProcess&) = delete;
    MirrorServerProcess& operator=(const MirrorServerProcess&) = delete;

    // Serves `rootUnix`; `extraArgs` are more options of the script. Empty on
    // success, else what went wrong.
    std::string Start(const std::string& rootUnix, const std::string& extraArgs = std::string())
    {
        m_control = new HostFolder();
        Touch(L"alive");
        m_beating = true;
        m_heartbeat = std::thread([this] {
            for (int tick = 0; m_beating; ++tick)
            {
                if (tick % 10 == 0)
                    Touch(L"alive");
                Sleep(50);
            }
        });

        std::wstring cmd = Widen("/usr/bin/python3 " + TestSourceUnix() + "/../scripts/mirror-server.py --root " +
                                 rootUnix + " --control-dir " + m_control->Unix() + " " + extraArgs);
        STARTUPINFOW si = {};
        si.cb = sizeof(si);
        PROCESS_INFORMATION pi = {};
        if (!CreateProcessW(nullptr, &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
            return "cannot start /usr/bin/python3 (error " + std::to_string(GetLastError()) + ")";
        if (pi.hThread)
            CloseHandle(pi.hThread);
        if (pi.hProcess)
            CloseHandle(pi.hProcess);

        const ULONGLONG end = GetTickCount64() + 30000;
        while (GetTickCount64() < end)
        {
            const std::string facts = ReadBytes(m_control->File(L"facts.txt"));
            if (facts.compare(0, 6, "error=") == 0)
                return "the server failed: " + facts;
            const size_t port = facts.find("port=");
            if (port != std::string::npos && facts.find("\nready\n") != std::string::npos)
            {
                m_port = std::stoi(facts.substr(port + 5));
                return std::string();
            }
            Sleep(20);
        }
        return "the server did not report ready within 30 s";
    }

    void Stop()
    {
        m_beating = false;
        if (m_heartbeat.joinable())
            m_heartbeat.join();
        if (!m_control)
            return;
        Touch(L"stop");
        const ULONGLONG end = GetTickCount64() + 3000;
        while (FileExists(m_control->File(L"facts.txt")) && GetTickCount64() < end)
            Sleep(20);
        delete m_control;
        m_control = nullptr;
    }

    int Port() const { return m_port; }

    CString Url(const wchar_t* path) const
    {
        CString url;
        url.Format(L"http://127.0.0.1:%d%s", m_port, path);
        return url;
    }

private:
    // Creates the file or renews its modification time.
    void Touch(const wchar_t* name)
    {
        HANDLE h = CreateFileW(m_control->File(name), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS, 0,
                               nullptr);
        if (h == INVALID_HANDLE_VALUE)
            return;
        FILETIME now;
        GetSystemTimeAsFileTime(&now);
        SetFileTime(h, nullptr, nullptr, &now);
        CloseHandle(h);
    }

    HostFolder* m_control = nullptr;
    std::atomic<bool> m_beating{false};
    std::thread m_heartbeat;
    int m_port = 0;
};

// A loopback port that nothing listens on: bound once by the system's choice,
// then released.
inline int UnusedPort()
{
    WSADATA wsa;
    if (WSAStartup(MAKEWORD(2, 2), &wsa) != 0)
        return 0;
    int port = 0;
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (s != INVALID_SOCKET && bind(s, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0)
    {
        int length = sizeof(address);
        if (getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) == 0)
            port = ntohs(address.sin_port);
    }
    if (s != INVALID_SOCKET)
        closesocket(s);
    WSACleanup();
    return port;
}

}  // namespace cattest
