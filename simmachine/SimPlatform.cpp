#include "simmachine/SimPlatformImpl.h"

#include "simmachine/DiskImage.h"
#include "simmachine/Letters.h"
#include "simmachine/MachineOps.h"
#include "simmachine/SimPlatform.h"
#include "simmachine/Text.h"

namespace simmachine
{
bool SimPlatform::Start(DWORD lockWaitMs, std::wstring& error)
{
    if (!RunningUnderWine())
    {
        error = L"the simulated machine runs only under Wine";
        return false;
    }
    Machine machine;
    if (!m_model.Read(machine, error) || !m_lock.Acquire(lockWaitMs, error))
        return false;
    // A run that ended without unloading leaves temporary letters in the
    // model and bound in the prefix; a restart has none.
    std::wstring ignored;
    for (const Volume& v : machine.volumes)
        if (v.tempLetter != 0)
            UnbindLetter(v.tempLetter, ignored);
    if (!ClearTempLetters(m_model, error) || !m_model.Read(machine, error) || !PrepareMachine(machine, error) ||
        !BindLetters(machine, error))
        return false;
    m_started = true;
    return true;
}

SimPlatform::~SimPlatform()
{
    if (!m_started)
        return;
    Machine machine;
    std::wstring error;
    if (m_model.Read(machine, error))
        UnbindLetters(machine);
}

bool SimPlatform::Load(Machine& m) const
{
    std::wstring error;
    if (m_model.Read(m, error))
        return true;
    Report(L"reading the model", error);
    SetLastError(ERROR_NOT_READY);
    return false;
}

void SimPlatform::Report(const wchar_t* what, const std::wstring& error)
{
    OutputDebugStringW((std::wstring(L"simulated machine: ") + what + L": " + error + L"\n").c_str());
}

bool SimPlatform::Log(const char* action, const Json::Value& details) const
{
    std::wstring error;
    if (m_model.AppendLog(action, details, error))
        return true;
    Report(L"writing the log", error);
    return false;
}

std::set<void*> SimPlatform::UsedValues() const
{
    std::set<void*> used;
    for (const auto& h : m_handles)
        used.insert(h.first);
    for (const auto& s : m_sets)
        used.insert(s.first);
    return used;
}

bool SimPlatform::FindHandle(HANDLE handle, DeviceHandle& h)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    auto found = m_handles.find(handle);
    if (found == m_handles.end())
        return false;
    h = found->second;
    return true;
}

bool SimPlatform::FindSet(HDEVINFO set, std::vector<InterfaceEntry>& entries)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    auto found = m_sets.find(set);
    if (found == m_sets.end())
        return false;
    entries = found->second;
    return true;
}

void SimPlatform::Advance(HANDLE handle, ULONGLONG position)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    auto found = m_handles.find(handle);
    if (found != m_handles.end())
        found->second.position = position;
}

std::unique_ptr<IPlatform> CreateSimPlatform(const std::wstring& modelPath, std::wstring& error, DWORD lockWaitMs)
{
    std::unique_ptr<SimPlatform> platform(new SimPlatform(modelPath));
    if (!platform->Start(lockWaitMs, error))
        return nullptr;
    return std::unique_ptr<IPlatform>(platform.release());
}
}
