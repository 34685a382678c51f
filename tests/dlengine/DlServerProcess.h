// Runs tests/dlengine/dlserver.py on the host and reads the ports and files it
// reports. Wine starts Linux programs through CreateProcessW, but such a child
// gets no pipes and is not our child, so the two talk through a control
// folder: the server writes facts.txt there and ends when a file named stop
// appears or when this process stops touching the file named alive (so it
// also ends a few seconds after a crash).
#pragma once

#include <windows.h>

#include <stdlib.h>

#include <atomic>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace dltest
{

// "/tmp/x/ca.pem" -> "Z:\tmp\x\ca.pem": Wine's Z: drive is the host's root.
inline std::wstring HostPathToWine(const std::string& unixPath)
{
    std::wstring out = L"Z:";
    for (char c : unixPath)
        out += c == '/' ? L'\\' : static_cast<wchar_t>(static_cast<unsigned char>(c));
    return out;
}

inline std::wstring Widen(const std::string& s) { return std::wstring(s.begin(), s.end()); }

inline std::string ReadSmallFile(const std::wstring& path)
{
    std::string text;
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return text;
    char buf[4096];
    DWORD got;
    while (ReadFile(h, buf, sizeof(buf), &got, nullptr) && got > 0)
        text.append(buf, got);
    CloseHandle(h);
    return text;
}

inline std::vector<std::string> SplitLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::string line;
    for (char c : text)
    {
        if (c == '\n')
        {
            lines.push_back(line);
            line.clear();
        }
        else
            line += c;
    }
    return lines;
}

class DlServerProcess
{
public:
    DlServerProcess() = default;
    ~DlServerProcess() { Stop(); }
    DlServerProcess(const DlServerProcess&) = delete;
    DlServerProcess& operator=(const DlServerProcess&) = delete;

    // Empty on success, else what went wrong.
    std::string Start()
    {
        char source[MAX_PATH];
        DWORD n = GetEnvironmentVariableA("QUORVAN_TEST_SOURCE", source, MAX_PATH);
        if (n == 0 || n >= MAX_PATH)
            return "QUORVAN_TEST_SOURCE is not set";
        static LONG counter = 0;
        std::string dir = "/tmp/dlserver-control-" + std::to_string(GetCurrentProcessId()) + "-" +
                          std::to_string(GetTickCount64()) + "-" + std::to_string(InterlockedIncrement(&counter));
        m_control = HostPathToWine(dir);
        if (!CreateDirectoryW(m_control.c_str(), nullptr))
            return "cannot create the control folder " + dir;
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

        std::wstring cmd = L"/usr/bin/python3 " + Widen(source) + L"/dlengine/dlserver.py --control-dir " +
                           Widen(dir);
        STARTUPINFOW si = {};
        si.cb = sizeof(si);
        PROCESS_INFORMATION pi = {};
        if (!CreateProcessW(nullptr, &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
            return "cannot start /usr/bin/python3 (error " + std::to_string(GetLastError()) + ")";
        if (pi.hThread)
            CloseHandle(pi.hThread);
        if (pi.hProcess)
            CloseHandle(pi.hProcess);

        ULONGLONG end = GetTickCount64() + 30000;
        while (GetTickCount64() < end)
        {
            std::vector<std::string> lines = SplitLines(ReadSmallFile(m_control + L"\\facts.txt"));
            for (const std::string& line : lines)
            {
                size_t eq = line.find('=');
                if (eq != std::string::npos)
                    m_facts[line.substr(0, eq)] = line.substr(eq + 1);
            }
            if (m_facts.count("error"))
                return "the server failed: " + m_facts["error"];
            if (!lines.empty() && lines.back() == "ready")
                return std::string();
            m_facts.clear();
            Sleep(20);
        }
        return "the server did not report ready within 30 s";
    }

    void Stop()
    {
        m_beating = false;
        if (m_heartbeat.joinable())
            m_heartbeat.join();
        if (m_control.empty())
            return;
        Touch(L"stop");
        std::wstring facts = m_control + L"\\facts.txt";
        ULONGLONG end = GetTickCount64() + 3000;
        while (GetFileAttributesW(facts.c_str()) != INVALID_FILE_ATTRIBUTES && GetTickCount64() < end)
            Sleep(20);
        DeleteFileW(facts.c_str());
        DeleteFileW((m_control + L"\\stop").c_str());
        DeleteFileW((m_control + L"\\alive").c_str());
        RemoveDirectoryW(m_control.c_str());
        m_control.clear();
    }

    int Port(const std::string& kind) const
    {
        std::string v = Fact(kind);
        return v.empty() ? 0 : atoi(v.c_str());
    }

    // kind "http", "https", "https_untrusted" or "https_wronghost".
    std::wstring Url(const std::wstring& path, const std::string& kind = "http") const
    {
        std::wstring scheme = kind == "http" ? L"http" : L"https";
        return scheme + L"://127.0.0.1:" + std::to_wstring(Port(kind)) + path;
    }

    std::wstring CaFile() const { return HostPathToWine(Fact("ca")); }

    // Request lines so far, oldest first.
    std::vector<std::string> RequestLog() const { return SplitLines(ReadSmallFile(HostPathToWine(Fact("log")))); }

private:
    // Creates the file or renews its modification time.
    void Touch(const wchar_t* name)
    {
        HANDLE h = CreateFileW((m_control + L"\\" + name).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                               OPEN_ALWAYS, 0, nullptr);
        if (h == INVALID_HANDLE_VALUE)
            return;
        FILETIME now;
        GetSystemTimeAsFileTime(&now);
        SetFileTime(h, nullptr, nullptr, &now);
        CloseHandle(h);
    }

    std::string Fact(const std::string& key) const
    {
        auto it = m_facts.find(key);
        return it == m_facts.end() ? std::string() : it->second;
    }

    std::wstring m_control;
    std::atomic<bool> m_beating{false};
    std::thread m_heartbeat;
    std::map<std::string, std::string> m_facts;
};

}  // namespace dltest
