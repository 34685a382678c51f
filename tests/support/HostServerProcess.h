// Runs a Python server script on the host and reads the facts it reports.
// Wine starts Linux programs through CreateProcessW, but such a child gets no
// pipes and is not our child, so the two talk through a control folder under
// the host's /tmp, passed as --control-dir: the script writes key=value lines
// and then "ready" (or a line error=...) to facts.txt, removes facts.txt as it
// ends, and ends when a file named stop appears or when this process stops
// touching the file named alive, so it also ends a few seconds after a crash.
#pragma once

#include <windows.h>

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/TestFiles.h"

namespace testsupport
{

// The complete lines of a text (a last line without its line end is not yet complete).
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

class HostServerProcess
{
public:
    HostServerProcess() = default;
    ~HostServerProcess() { Stop(); }
    HostServerProcess(const HostServerProcess&) = delete;
    HostServerProcess& operator=(const HostServerProcess&) = delete;

    // Runs the script (a host path) with `arguments` and waits until it is
    // ready. Empty on success, else what went wrong.
    std::string Start(const std::string& scriptUnix, const std::string& arguments)
    {
        Stop();
        m_control.reset(new ScratchFolder(L"qvserver-", ScratchFolder::Place::HostTmp));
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

        const std::string line =
            "/usr/bin/python3 " + scriptUnix + " " + arguments + " --control-dir " + m_control->UnixPath();
        std::wstring cmd(line.begin(), line.end());
        STARTUPINFOW si = {};
        si.cb = sizeof(si);
        PROCESS_INFORMATION pi = {};
        // Wine leaves pi's handles as whatever its stack held for a host
        // program: closing them would close unrelated handles of this process.
        if (!CreateProcessW(nullptr, &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
            return "cannot start /usr/bin/python3 (error " + std::to_string(GetLastError()) + ")";

        const ULONGLONG end = GetTickCount64() + 30000;
        while (GetTickCount64() < end)
        {
            const std::vector<std::string> lines = SplitLines(ReadBytes(m_control->File(L"facts.txt"), ""));
            for (const std::string& fact : lines)
            {
                const size_t eq = fact.find('=');
                if (eq != std::string::npos)
                    m_facts[fact.substr(0, eq)] = fact.substr(eq + 1);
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

    // Asks the script to end, gives it a moment to, and removes the control folder.
    void Stop()
    {
        m_beating = false;
        if (m_heartbeat.joinable())
            m_heartbeat.join();
        if (!m_control)
            return;
        Touch(L"stop");
        const std::wstring facts = m_control->File(L"facts.txt");
        const ULONGLONG end = GetTickCount64() + 3000;
        while (Exists(facts) && GetTickCount64() < end)
            Sleep(20);
        m_control.reset();
        m_facts.clear();
    }

    // A key=value fact of the script; empty when it stated none.
    std::string Fact(const std::string& key) const
    {
        auto it = m_facts.find(key);
        return it == m_facts.end() ? std::string() : it->second;
    }

private:
    // Creates the file or renews its modification time.
    void Touch(const wchar_t* name)
    {
        HANDLE h = CreateFileW(m_control->File(name).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                               0, nullptr);
        if (h == INVALID_HANDLE_VALUE)
            return;
        FILETIME now;
        GetSystemTimeAsFileTime(&now);
        SetFileTime(h, nullptr, nullptr, &now);
        CloseHandle(h);
    }

    std::unique_ptr<ScratchFolder> m_control;
    std::atomic<bool> m_beating{false};
    std::thread m_heartbeat;
    std::map<std::string, std::string> m_facts;
};

}  // namespace testsupport
