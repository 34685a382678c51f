#include "ui/WebBrowser2.h"

#include <utility>

#include "framework/OleControl.h"

namespace {

const CLSID kClsidWebBrowser = {0x8856F961, 0x340A, 0x11D0,
                                {0xA9, 0x6B, 0x00, 0xC0, 0x4F, 0xD7, 0x05, 0xA2}};
const DISPID kDispidNavigate = 104;
const DISPID kDispidSilent = 551;

SRWLOCK g_recorderLock = SRWLOCK_INIT;

CWebBrowser2::NavigateRecorder& Recorder()
{
    // Never destroyed: a report thread may still navigate during exit.
    static auto* recorder = new CWebBrowser2::NavigateRecorder();
    return *recorder;
}

// A by-reference variant argument pointing at the caller's value, or at an
// empty one when the caller gave none.
VARIANT ByRef(VARIANT* value, VARIANT* empty)
{
    VARIANT arg;
    VariantInit(&arg);
    arg.vt = VT_BYREF | VT_VARIANT;
    arg.pvarVal = value != NULL ? value : empty;
    return arg;
}

}  // namespace

CLSID CWebBrowser2::GetClsid()
{
    return kClsidWebBrowser;
}

BOOL CWebBrowser2::Create(LPCWSTR, LPCWSTR lpszWindowName, DWORD dwStyle, const RECT& rect,
                          CWnd* pParentWnd, UINT nID)
{
    return AfxCreateControl(this, kClsidWebBrowser, lpszWindowName, dwStyle, rect, pParentWnd,
                            nID);
}

HRESULT CWebBrowser2::Navigate(LPCWSTR lpszURL, VARIANT* Flags, VARIANT* TargetFrameName,
                               VARIANT* PostData, VARIANT* Headers)
{
    NavigateRecorder recorder;
    AcquireSRWLockShared(&g_recorderLock);
    recorder = Recorder();
    ReleaseSRWLockShared(&g_recorderLock);
    if (recorder)
        recorder(lpszURL != NULL ? lpszURL : L"");

    VARIANT empty[4];
    for (VARIANT& v : empty)
        VariantInit(&v);
    VARIANT args[5];
    VariantInit(&args[0]);
    args[0].vt = VT_BSTR;
    args[0].bstrVal = SysAllocString(lpszURL != NULL ? lpszURL : L"");
    if (args[0].bstrVal == NULL)
        return E_OUTOFMEMORY;
    args[1] = ByRef(Flags, &empty[0]);
    args[2] = ByRef(TargetFrameName, &empty[1]);
    args[3] = ByRef(PostData, &empty[2]);
    args[4] = ByRef(Headers, &empty[3]);
    HRESULT hr = AfxInvokeControl(m_hWnd, kDispidNavigate, DISPATCH_METHOD, args, 5, NULL);
    SysFreeString(args[0].bstrVal);
    // The control may have stored values in the empty variants.
    for (VARIANT& v : empty)
        VariantClear(&v);
    return hr;
}

HRESULT CWebBrowser2::SetSilent(BOOL bNewValue)
{
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_BOOL;
    value.boolVal = bNewValue ? VARIANT_TRUE : VARIANT_FALSE;
    return AfxInvokeControl(m_hWnd, kDispidSilent, DISPATCH_PROPERTYPUT, &value, 1, NULL);
}

CWebBrowser2::NavigateRecorder CWebBrowser2::SetNavigateRecorder(NavigateRecorder recorder)
{
    AcquireSRWLockExclusive(&g_recorderLock);
    std::swap(Recorder(), recorder);
    ReleaseSRWLockExclusive(&g_recorderLock);
    return recorder;
}

LRESULT CWebBrowser2::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    // atl.dll's host puts back the procedure it replaced when it sees
    // WM_DESTROY, dropping ours when we were bound after it (a template
    // item): WM_NCDESTROY would never reach us and the object would stay
    // bound to a dead handle. Let go of the window here instead.
    if (message == WM_DESTROY && m_pfnSuper != NULL &&
        (WNDPROC)GetWindowLongPtrW(m_hWnd, GWLP_WNDPROC) == AfxWndProc)
    {
        HWND hWnd = m_hWnd;
        WNDPROC next = m_pfnSuper;
        UnsubclassWindow();
        return ::CallWindowProcW(next, hWnd, message, wParam, lParam);
    }
    return CWnd::WindowProc(message, wParam, lParam);
}
