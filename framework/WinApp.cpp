#include "framework/WinApp.h"

#include <atomic>
#include <exception>

#include "framework/Trace.h"
#include "framework/Wnd.h"
#include "framework/WndInternal.h"

namespace {

std::atomic<CWinApp*> g_pApp{nullptr};
std::atomic<HINSTANCE> g_hResource{nullptr};
std::atomic<bool> g_bControlContainer{false};

// The command line after the program's name (quoted or not) and the blanks after it.
LPWSTR SkipProgramName(LPWSTR cmd)
{
    if (cmd == NULL)
        return NULL;
    if (*cmd == L'"')
    {
        ++cmd;
        while (*cmd != L'\0' && *cmd != L'"')
            ++cmd;
        if (*cmd == L'"')
            ++cmd;
    }
    else
    {
        while (*cmd != L'\0' && *cmd != L' ' && *cmd != L'\t')
            ++cmd;
    }
    while (*cmd == L' ' || *cmd == L'\t')
        ++cmd;
    return cmd;
}

// The program file's name without folder and extension.
CString ModuleBaseName()
{
    wchar_t path[MAX_PATH] = L"";
    DWORD length = GetModuleFileNameW(NULL, path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return CString();
    wchar_t* name = path;
    for (wchar_t* p = path; *p != L'\0'; ++p)
    {
        if (*p == L'\\' || *p == L'/')
            name = p + 1;
    }
    wchar_t* dot = NULL;
    for (wchar_t* p = name; *p != L'\0'; ++p)
    {
        if (*p == L'.')
            dot = p;
    }
    if (dot != NULL)
        *dot = L'\0';
    return CString(name);
}

void TraceException(const wchar_t* where, const std::exception* e)
{
    if (e != nullptr)
        AfxTrace(L"%s: exception: %hs", where, e->what());
    else
        AfxTrace(L"%s: unknown exception", where);
}

}  // namespace

CWinApp::CWinApp(LPCWSTR lpszAppName)
    : m_pMainWnd(NULL),
      m_hInstance(GetModuleHandleW(NULL)),
      m_lpCmdLine(NULL),
      m_nCmdShow(SW_SHOWNORMAL),
      m_nExitCode(0)
{
    if (lpszAppName != NULL)
        m_strAppName = lpszAppName;
    else
        m_strAppName = ModuleBaseName();
    CWinApp* expected = nullptr;
    if (!g_pApp.compare_exchange_strong(expected, this))
        AfxTrace(L"CWinApp: a second application object is ignored");
}

CWinApp::~CWinApp()
{
    CWinApp* expected = this;
    g_pApp.compare_exchange_strong(expected, nullptr);
}

BOOL CWinApp::InitInstance()
{
    return TRUE;
}

int CWinApp::ExitInstance()
{
    return m_nExitCode;
}

BOOL CWinApp::PreTranslateMessage(MSG* pMsg)
{
    return AfxPreTranslateMessage(pMsg);
}

int CWinApp::Run()
{
    CMessageLoopScope loop;
    MSG msg;
    for (;;)
    {
        if (!PeekMessageW(&msg, NULL, 0, 0, PM_NOREMOVE))
            loop.OnIdle();
        BOOL got = GetMessageW(&msg, NULL, 0, 0);
        if (got == 0)
        {
            m_nExitCode = (int)msg.wParam;
            break;
        }
        if (got == -1)
        {
            AfxTraceLastError(L"GetMessageW", L"application loop");
            m_nExitCode = -1;
            break;
        }
        BOOL handled = FALSE;
        try
        {
            handled = PreTranslateMessage(&msg);
        }
        catch (const std::exception& e)
        {
            TraceException(L"CWinApp::PreTranslateMessage", &e);
        }
        catch (...)
        {
            TraceException(L"CWinApp::PreTranslateMessage", nullptr);
        }
        if (!handled)
        {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
    return ExitInstance();
}

void CWinApp::SetRegistryKey(LPCWSTR lpszRegistryKey)
{
    m_strRegistryKey = lpszRegistryKey != NULL ? lpszRegistryKey : L"";
}

CWinApp* AfxGetApp()
{
    return g_pApp.load();
}

HINSTANCE AfxGetInstanceHandle()
{
    CWinApp* app = g_pApp.load();
    if (app != nullptr && app->m_hInstance != NULL)
        return app->m_hInstance;
    return GetModuleHandleW(NULL);
}

HINSTANCE AfxGetResourceHandle()
{
    HINSTANCE h = g_hResource.load();
    return h != NULL ? h : AfxGetInstanceHandle();
}

void AfxSetResourceHandle(HINSTANCE hInstResource)
{
    g_hResource.store(hInstResource);
}

void AfxEnableControlContainer()
{
    g_bControlContainer.store(true);
}

BOOL AfxIsControlContainerEnabled()
{
    return g_bControlContainer.load() ? TRUE : FALSE;
}

int AfxWinMain(HINSTANCE hInstance, LPWSTR lpCmdLine, int nCmdShow)
{
    CWinApp* app = g_pApp.load();
    if (app == nullptr)
    {
        AfxTrace(L"AfxWinMain: no application object");
        return -1;
    }
    app->m_hInstance = hInstance;
    app->m_lpCmdLine = lpCmdLine;
    app->m_nCmdShow = nCmdShow;

    // No exception leaves the program's entry: one from InitInstance counts
    // as a failed start, so ExitInstance still releases what start-up made.
    BOOL started = FALSE;
    try
    {
        started = app->InitInstance();
    }
    catch (const std::exception& e)
    {
        TraceException(L"InitInstance", &e);
    }
    catch (...)
    {
        TraceException(L"InitInstance", nullptr);
    }
    try
    {
        return started ? app->Run() : app->ExitInstance();
    }
    catch (const std::exception& e)
    {
        TraceException(started ? L"Run" : L"ExitInstance", &e);
    }
    catch (...)
    {
        TraceException(started ? L"Run" : L"ExitInstance", nullptr);
    }
    return -1;
}

// Both entry names are defined so the program links whether or not it is
// built with -municode; this file is always linked because the application
// object's constructor lives here.
extern "C" int WINAPI wWinMain(HINSTANCE hInstance, HINSTANCE, LPWSTR, int nCmdShow)
{
    return AfxWinMain(hInstance, SkipProgramName(GetCommandLineW()), nCmdShow);
}

extern "C" int WINAPI WinMain(HINSTANCE hInstance, HINSTANCE, LPSTR, int nCmdShow)
{
    return AfxWinMain(hInstance, SkipProgramName(GetCommandLineW()), nCmdShow);
}
