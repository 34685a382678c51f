#include "core/SystemActions.h"

#include "core/Literal.h"
#include "core/ShellHelpers.h"

#include <shellapi.h>

#include <atomic>

namespace
{
SystemActions g_realActions;
std::atomic<SystemActions*> g_actions{&g_realActions};
}

INT_PTR SystemActions::ShellOpen(const wchar_t* verb, const wchar_t* target, int show)
{
    return (INT_PTR)ShellExecuteW(NULL, verb, target, NULL, NULL, show);
}

UINT SystemActions::StartCommandLine(const char* commandLine, int show)
{
    return WinExec(commandLine, (UINT)show);
}

void SystemActions::RestartWindows()
{
    EnablePrivilege(GetCurrentProcess(), LW(L"SeShutdownPrivilege"));
    ExitWindowsEx(EWX_REBOOT, 0);
}

SystemActions& GetSystemActions()
{
    return *g_actions.load();
}

SystemActions* SetSystemActions(SystemActions* actions)
{
    return g_actions.exchange(actions != nullptr ? actions : &g_realActions);
}
