// Links opened on the simulated machine: its log records every shell launch
// and WinExec instead of carrying them out, so no test starts a browser.
#pragma once

#include <windows.h>

#include <json/json.h>

#include <string>
#include <vector>

#include "core/Platform.h"
#include "tests/simmachine/SimTestSupport.h"

namespace textctl
{

// One recorded launch: "ShellExecuteW" or "WinExec" and its details.
struct Launch
{
    std::string action;
    Json::Value details;
};

// A scratch simulated machine installed as the platform for one test.
class RecordingMachine
{
public:
    RecordingMachine() : m_machine(L"bios-mbr-desktop")
    {
        m_platform = m_machine.Start();
        // Without the machine nothing may reach the real shell either.
        if (m_platform == nullptr)
            m_platform = &m_refusing;
        m_previous = SetPlatformForTest(m_platform);
    }
    ~RecordingMachine() { SetPlatformForTest(m_previous); }
    RecordingMachine(const RecordingMachine&) = delete;
    RecordingMachine& operator=(const RecordingMachine&) = delete;

    IPlatform* Platform() const { return m_platform; }
    // Puts a platform over the machine (one that forwards to it), or the machine back with null.
    void Install(IPlatform* over) { SetPlatformForTest(over != nullptr ? over : m_platform); }

    std::vector<Launch> Launches() const
    {
        std::vector<Launch> launches;
        Json::Value root;
        std::wstring error;
        if (!simmachine::ModelFile(m_machine.ModelPath()).ReadJson(root, error))
        {
            ADD_FAILURE() << simmachine::WideToUtf8(error);
            return launches;
        }
        for (const Json::Value& entry : root["log"])
        {
            std::string action = entry["action"].asString();
            if (action == "ShellExecuteW" || action == "WinExec")
                launches.push_back({action, entry});
        }
        return launches;
    }

private:
    // Launches fail and are not carried out.
    class Refusing : public IPlatform
    {
    public:
        HINSTANCE ShellExecuteW(HWND, LPCWSTR, LPCWSTR, LPCWSTR, LPCWSTR, INT) override
        {
            return (HINSTANCE)SE_ERR_ACCESSDENIED;
        }
        UINT WinExec(LPCSTR, UINT) override { return 0; }
        BOOL ExitWindowsEx(UINT, DWORD) override { return FALSE; }
    };

    ScratchMachine m_machine;
    Refusing m_refusing;
    IPlatform* m_platform = nullptr;
    IPlatform* m_previous = nullptr;
};

// The machine's shell, failing: every launch is still recorded, the answer
// is "no program for this", so the registered-browser fallback runs.
class FailingShell : public IPlatform
{
public:
    explicit FailingShell(IPlatform* machine) : m_machine(machine) {}

    HINSTANCE ShellExecuteW(HWND window, LPCWSTR verb, LPCWSTR file, LPCWSTR parameters, LPCWSTR directory,
                            INT show) override
    {
        m_machine->ShellExecuteW(window, verb, file, parameters, directory, show);
        return (HINSTANCE)SE_ERR_NOASSOC;
    }
    UINT WinExec(LPCSTR commandLine, UINT show) override { return m_machine->WinExec(commandLine, show); }

private:
    IPlatform* m_machine;
};

}  // namespace textctl
