#include "core/Platform.h"

#include "simmachine/SimPlatform.h"

#include <stdio.h>

#include <atomic>
#include <memory>
#include <mutex>

namespace
{
enum class Choice
{
    Unchosen,
    Real,
    Simulated,
    Refused,
};

// None of these is destroyed at exit: the application object's destructor
// still restarts Windows through the platform during static destruction.
std::mutex& ChoiceMutex()
{
    static std::mutex* mutex = new std::mutex;
    return *mutex;
}
Choice g_choice = Choice::Unchosen;
std::wstring& g_error = *new std::wstring;
IPlatform g_real;
IPlatform* g_simulated = nullptr;
std::atomic<IPlatform*> g_current{nullptr};
std::atomic<IPlatform*> g_replacement{nullptr};

std::wstring MachineVariable()
{
    wchar_t value[MAX_PATH * 2] = {};
    DWORD n = GetEnvironmentVariableW(QUORVAN_MACHINE_VARIABLE, value, MAX_PATH * 2);
    return n > 0 && n < MAX_PATH * 2 ? std::wstring(value, n) : std::wstring();
}
}

std::wstring InitPlatform()
{
    std::lock_guard<std::mutex> guard(ChoiceMutex());
    if (g_choice != Choice::Unchosen)
        return g_error;
    std::wstring model = MachineVariable();
    if (model.empty())
    {
        g_choice = Choice::Real;
        g_current = &g_real;
        return g_error;
    }
    std::wstring error;
    g_simulated = simmachine::CreateSimPlatform(model, error).release();
    if (g_simulated == nullptr)
    {
        g_choice = Choice::Refused;
        g_error = L"The simulated machine named by " QUORVAN_MACHINE_VARIABLE L" cannot start: " + error;
        return g_error;
    }
    g_choice = Choice::Simulated;
    g_current = g_simulated;
    return g_error;
}

IPlatform& Platform()
{
    IPlatform* replacement = g_replacement.load();
    if (replacement != nullptr)
        return *replacement;
    IPlatform* current = g_current.load();
    if (current != nullptr)
        return *current;
    std::wstring error = InitPlatform();
    current = g_current.load();
    if (current == nullptr)
    {
        // A model was named but cannot be used: the real machine must not be touched instead.
        OutputDebugStringW((error + L"\n").c_str());
        fwprintf(stderr, L"%ls\n", error.c_str());
        fflush(stderr);
        ExitProcess(3);
    }
    return *current;
}

void ShutdownPlatform()
{
    std::lock_guard<std::mutex> guard(ChoiceMutex());
    g_current = nullptr;
    delete g_simulated;
    g_simulated = nullptr;
    g_choice = Choice::Unchosen;
    g_error.clear();
}

IPlatform* SetPlatformForTest(IPlatform* platform)
{
    return g_replacement.exchange(platform);
}
