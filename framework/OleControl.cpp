#include "framework/OleControl.h"

#include "framework/Check.h"
#include "framework/Trace.h"
#include "framework/Wnd.h"

namespace {

using PfnAtlAxWinInit = BOOL(WINAPI*)();
using PfnAtlAxGetControl = HRESULT(WINAPI*)(HWND, IUnknown**);

// Set on a thread by a successful AfxOleInit, cleared by AfxOleTerm.
thread_local bool t_bOleStarted = false;

// atl.dll stays loaded once AtlAxWinInit has been called: the class it
// registers points into it, even when the call failed half way.
SRWLOCK g_hostLock = SRWLOCK_INIT;
HMODULE g_hAtl = NULL;
PfnAtlAxGetControl g_pfnGetControl = NULL;  // non-null once hosting works

PfnAtlAxGetControl HostGetControl()
{
    AcquireSRWLockShared(&g_hostLock);
    PfnAtlAxGetControl pfn = g_pfnGetControl;
    ReleaseSRWLockShared(&g_hostLock);
    return pfn;
}

// Called with the lock held.
BOOL LoadHost()
{
    if (g_hAtl == NULL)
    {
        // From the system folder only, never from the program's or the
        // current folder.
        wchar_t path[MAX_PATH + 16];
        UINT len = GetSystemDirectoryW(path, MAX_PATH);
        if (len == 0 || len >= MAX_PATH)
        {
            AfxTraceLastError(L"GetSystemDirectoryW", L"atl.dll");
            return FALSE;
        }
        lstrcatW(path, L"\\atl.dll");
        g_hAtl = LoadLibraryW(path);
        if (g_hAtl == NULL)
        {
            AfxTraceLastError(L"LoadLibraryW", path);
            return FALSE;
        }
    }
    auto pfnInit = (PfnAtlAxWinInit)(void*)GetProcAddress(g_hAtl, "AtlAxWinInit");
    auto pfnGetControl = (PfnAtlAxGetControl)(void*)GetProcAddress(g_hAtl, "AtlAxGetControl");
    if (pfnInit == NULL || pfnGetControl == NULL)
    {
        AfxTraceLastError(L"GetProcAddress", pfnInit == NULL ? L"AtlAxWinInit" : L"AtlAxGetControl");
        return FALSE;
    }
    if (!pfnInit())
    {
        AfxTraceLastError(L"AtlAxWinInit", AFX_AXHOST_CLASS);
        return FALSE;
    }
    g_pfnGetControl = pfnGetControl;
    return TRUE;
}

bool OnWindowThread(HWND hWnd)
{
    return GetWindowThreadProcessId(hWnd, NULL) == GetCurrentThreadId();
}

}  // namespace

BOOL AfxOleInit()
{
    if (t_bOleStarted)
        return TRUE;
    HRESULT hr = OleInitialize(NULL);
    if (FAILED(hr))
    {
        AfxTraceError(L"OleInitialize", L"the UI thread", (DWORD)hr);
        return FALSE;
    }
    t_bOleStarted = true;
    return TRUE;
}

void AfxOleTerm()
{
    if (!t_bOleStarted)
        return;
    t_bOleStarted = false;
    OleUninitialize();
}

BOOL AfxInitControlHosting()
{
    if (!t_bOleStarted)
    {
        AfxTrace(L"AfxInitControlHosting: OLE is not started on thread %lu (AfxOleInit)",
                 GetCurrentThreadId());
        return FALSE;
    }
    AcquireSRWLockExclusive(&g_hostLock);
    BOOL ok = g_pfnGetControl != NULL || LoadHost();
    ReleaseSRWLockExclusive(&g_hostLock);
    return ok;
}

BOOL AfxCreateControl(CWnd* pWnd, REFCLSID clsid, LPCWSTR, DWORD dwStyle, const RECT& rect,
                      CWnd* pParentWnd, UINT nID)
{
    if (!FW_CHECK(pWnd != NULL))
        return FALSE;
    if (HostGetControl() == NULL)
    {
        AfxTrace(L"AfxCreateControl: control hosting is not ready (AfxInitControlHosting)");
        return FALSE;
    }
    wchar_t clsidText[40];
    if (StringFromGUID2(clsid, clsidText, 40) == 0)
        return FALSE;
    // CWnd's own Create: a derived Create may be the caller.
    if (!pWnd->CWnd::Create(AFX_AXHOST_CLASS, clsidText, dwStyle, rect, pParentWnd, nID))
        return FALSE;
    // The host window exists even when the control could not be made.
    IDispatch* pDisp = AfxGetControlDispatch(pWnd->m_hWnd);
    if (pDisp == NULL)
    {
        AfxTrace(L"AfxCreateControl: no control of class %s could be hosted", clsidText);
        pWnd->DestroyWindow();
        return FALSE;
    }
    pDisp->Release();
    return TRUE;
}

IDispatch* AfxGetControlDispatch(HWND hWnd)
{
    PfnAtlAxGetControl pfnGetControl = HostGetControl();
    if (pfnGetControl == NULL || hWnd == NULL || !::IsWindow(hWnd))
        return NULL;
    IUnknown* pUnk = NULL;
    if (FAILED(pfnGetControl(hWnd, &pUnk)) || pUnk == NULL)
        return NULL;
    IDispatch* pDisp = NULL;
    if (FAILED(pUnk->QueryInterface(IID_IDispatch, (void**)&pDisp)))
        pDisp = NULL;
    pUnk->Release();
    return pDisp;
}

HRESULT AfxInvokeControl(HWND hWnd, DISPID dispid, WORD wFlags, VARIANT* args, UINT nArgs,
                         VARIANT* pResult)
{
    if (!FW_CHECK(nArgs <= 16 && (args != NULL || nArgs == 0)))
        return E_INVALIDARG;
    if (wFlags == DISPATCH_PROPERTYPUT && !FW_CHECK(nArgs == 1))
        return E_INVALIDARG;
    if (hWnd != NULL && ::IsWindow(hWnd) && !FW_CHECK(OnWindowThread(hWnd)))
        return RPC_E_WRONG_THREAD;
    IDispatch* pDisp = AfxGetControlDispatch(hWnd);
    if (pDisp == NULL)
        return E_NOINTERFACE;

    // IDispatch takes the arguments last first.
    VARIANTARG reversed[16];
    for (UINT i = 0; i < nArgs; ++i)
        reversed[i] = args[nArgs - 1 - i];
    DISPID putId = DISPID_PROPERTYPUT;
    DISPPARAMS params = {};
    params.rgvarg = nArgs > 0 ? reversed : NULL;
    params.cArgs = nArgs;
    if (wFlags == DISPATCH_PROPERTYPUT)
    {
        params.rgdispidNamedArgs = &putId;
        params.cNamedArgs = 1;
    }
    if (pResult != NULL)
        VariantInit(pResult);
    EXCEPINFO excep = {};
    UINT argErr = 0;
    HRESULT hr = pDisp->Invoke(dispid, IID_NULL, LOCALE_USER_DEFAULT, wFlags, &params, pResult,
                               &excep, &argErr);
    pDisp->Release();
    if (hr == DISP_E_EXCEPTION)
    {
        if (excep.pfnDeferredFillIn != NULL)
            excep.pfnDeferredFillIn(&excep);
        AfxTrace(L"IDispatch::Invoke(%ld) raised %s", (long)dispid,
                 excep.bstrDescription != NULL ? excep.bstrDescription : L"an exception");
        SysFreeString(excep.bstrSource);
        SysFreeString(excep.bstrDescription);
        SysFreeString(excep.bstrHelpFile);
    }
    else if (FAILED(hr))
    {
        AfxTrace(L"IDispatch::Invoke(%ld) failed: 0x%08lX", (long)dispid, (unsigned long)hr);
    }
    return hr;
}
