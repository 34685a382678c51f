#include "framework/Wnd.h"

#include <atomic>
#include <exception>
#include <memory>
#include <unordered_map>
#include <vector>

#include "framework/Check.h"
#include "framework/Gdi.h"
#include "framework/Menu.h"
#include "framework/Trace.h"
#include "framework/WinApp.h"
#include "framework/WndInternal.h"

namespace {

// Signed client coordinates of a mouse message (windowsx.h is not included:
// its message-cracker macros clash with member names such as SubclassWindow).
inline CPoint PointFromLParam(LPARAM lParam)
{
    return CPoint((int)(short)LOWORD(lParam), (int)(short)HIWORD(lParam));
}

// Handle -> object for every bound window of the process. Worker threads look
// windows up too, so the map is locked; it is never destroyed, because
// global window objects may be torn down after other statics.
SRWLOCK g_mapLock = SRWLOCK_INIT;

std::unordered_map<HWND, CWnd*>& PermanentMap()
{
    static auto* map = new std::unordered_map<HWND, CWnd*>();
    return *map;
}

// Wrappers made by FromHandle for windows without an object, per thread. The
// map hangs in a fiber-local slot whose callback frees it when the thread
// ends (a thread_local object with a destructor is not safe with this
// tool chain's threads).
struct TempMap
{
    std::unordered_map<HWND, CWnd*> map;
    ~TempMap() { Clear(); }
    void Clear()
    {
        std::unordered_map<HWND, CWnd*> old;
        old.swap(map);
        for (auto& entry : old)
            delete entry.second;
    }
};

void WINAPI FreeTempMap(void* data)
{
    delete static_cast<TempMap*>(data);
}

DWORD TempMapSlot()
{
    static const DWORD slot = [] {
        DWORD index = FlsAlloc(FreeTempMap);
        if (index == FLS_OUT_OF_INDEXES)
            AfxTraceLastError(L"FlsAlloc", L"window wrappers");
        return index;
    }();
    return slot;
}

// The calling thread's wrappers; NULL when there are none and create is false.
TempMap* ThreadTempMap(bool create)
{
    DWORD slot = TempMapSlot();
    if (slot == FLS_OUT_OF_INDEXES)
        return nullptr;
    auto* temps = static_cast<TempMap*>(FlsGetValue(slot));
    if (temps == nullptr && create)
    {
        temps = new TempMap;
        FlsSetValue(slot, temps);
    }
    return temps;
}

// The object whose window the calling thread is creating, picked up by the
// creation hook on the window's HCBT_CREATEWND.
thread_local CWnd* t_pWndInit = nullptr;
thread_local HHOOK t_hCbtHook = nullptr;
thread_local int t_nHookUsers = 0;

thread_local MSG t_currentMsg = {};

// How deep the calling thread is in the framework's message loops.
thread_local int t_nLoopDepth = 0;

void TraceException(const wchar_t* where, HWND hWnd, UINT message, const std::exception* e)
{
    if (e != nullptr)
        AfxTrace(L"%s: exception for window %p, message 0x%04X: %hs", where, (void*)hWnd, message,
                 e->what());
    else
        AfxTrace(L"%s: unknown exception for window %p, message 0x%04X", where, (void*)hWnd,
                 message);
}

// The system creates IME windows of its own on the thread while a top-level
// window comes up; they must not take the object meant for ours.
bool IsImeWindow(HWND hWnd)
{
    wchar_t name[32];
    if (GetClassNameW(hWnd, name, 32) == 0)
        return false;
    return lstrcmpiW(name, L"IME") == 0 || lstrcmpiW(name, L"MSCTFIME UI") == 0;
}

LRESULT CALLBACK CbtFilterHook(int code, WPARAM wParam, LPARAM lParam);

// Window property holding the procedure a subclassed window had before ours.
const wchar_t kSuperProcProp[] = L"FwSuperProc";

}  // namespace

// Binding steps shared by creation, subclassing and destruction.
struct CWndImpl
{
    static bool Bind(CWnd* pWnd, HWND hWnd)
    {
        AcquireSRWLockExclusive(&g_mapLock);
        bool inserted = PermanentMap().emplace(hWnd, pWnd).second;
        ReleaseSRWLockExclusive(&g_mapLock);
        if (inserted)
            pWnd->m_hWnd = hWnd;
        return inserted;
    }

    static void Unbind(CWnd* pWnd)
    {
        AcquireSRWLockExclusive(&g_mapLock);
        auto& map = PermanentMap();
        auto it = map.find(pWnd->m_hWnd);
        if (it != map.end() && it->second == pWnd)
            map.erase(it);
        ReleaseSRWLockExclusive(&g_mapLock);
        pWnd->m_hWnd = NULL;
    }

    // Routes the window's messages to AfxWndProc. The previous procedure is
    // also kept with the window, so that it still gets the messages should
    // the object let go while another subclasser sits on top of us.
    static void HookProc(CWnd* pWnd)
    {
        WNDPROC current = (WNDPROC)GetWindowLongPtrW(pWnd->m_hWnd, GWLP_WNDPROC);
        if (current == AfxWndProc)
        {
            // Ours already: the framework's own class (nothing to restore), or
            // a window an earlier object detached from.
            pWnd->m_pfnSuper = (WNDPROC)GetPropW(pWnd->m_hWnd, kSuperProcProp);
            return;
        }
        SetLastError(0);
        WNDPROC old = (WNDPROC)SetWindowLongPtrW(pWnd->m_hWnd, GWLP_WNDPROC, (LONG_PTR)AfxWndProc);
        if (old == NULL && GetLastError() != 0)
            AfxTraceLastError(L"SetWindowLongPtrW", L"GWLP_WNDPROC");
        pWnd->m_pfnSuper = old;
        if (old != NULL)
            SetPropW(pWnd->m_hWnd, kSuperProcProp, (HANDLE)old);
    }

    // Puts the previous procedure back when ours is still the window's.
    static void UnhookProc(CWnd* pWnd)
    {
        if (pWnd->m_pfnSuper == NULL)
            return;
        WNDPROC current = (WNDPROC)GetWindowLongPtrW(pWnd->m_hWnd, GWLP_WNDPROC);
        if (current == AfxWndProc)
        {
            SetWindowLongPtrW(pWnd->m_hWnd, GWLP_WNDPROC, (LONG_PTR)pWnd->m_pfnSuper);
            RemovePropW(pWnd->m_hWnd, kSuperProcProp);
        }
        else
        {
            AfxTrace(L"CWnd: window %p was subclassed again after us; its procedure is left as is",
                     (void*)pWnd->m_hWnd);
        }
        pWnd->m_pfnSuper = NULL;
    }

    static bool IsSubclassedBy(CWnd* pWnd, HWND hWnd)
    {
        return CWnd::FromHandlePermanent(hWnd) == pWnd &&
               (WNDPROC)GetWindowLongPtrW(hWnd, GWLP_WNDPROC) == AfxWndProc;
    }

    // A window made by Create: bound and subclassed before its first message.
    static void BindOnCreate(CWnd* pWnd, HWND hWnd)
    {
        if (!Bind(pWnd, hWnd))
            return;
        pWnd->PreSubclassWindow();
        HookProc(pWnd);
    }

    // After WM_NCDESTROY: the object lets go of the window, whatever its
    // handlers did, and may then delete itself.
    static void FinishNcDestroy(CWnd* pWnd, HWND hWnd)
    {
        if (CWnd::FromHandlePermanent(hWnd) != pWnd)
            return;
        UnhookProc(pWnd);
        Unbind(pWnd);
        CWinApp* app = AfxGetApp();
        if (app != nullptr && app->m_pMainWnd == pWnd)
            app->m_pMainWnd = NULL;
        try
        {
            pWnd->PostNcDestroy();
        }
        catch (const std::exception& e)
        {
            TraceException(L"PostNcDestroy", hWnd, WM_NCDESTROY, &e);
        }
        catch (...)
        {
            TraceException(L"PostNcDestroy", hWnd, WM_NCDESTROY, nullptr);
        }
    }

    static CWnd* MakeTemporary(HWND hWnd) { return new CWnd(hWnd); }

    // Installs the creation hook for pWnd; returns the previous pending object.
    static CWnd* BeginCreate(CWnd* pWnd)
    {
        if (t_nHookUsers++ == 0)
        {
            t_hCbtHook = SetWindowsHookExW(WH_CBT, CbtFilterHook, NULL, GetCurrentThreadId());
            if (t_hCbtHook == NULL)
                AfxTraceLastError(L"SetWindowsHookExW", L"WH_CBT");
        }
        CWnd* previous = t_pWndInit;
        t_pWndInit = pWnd;
        return previous;
    }

    static void EndCreate(CWnd* previous)
    {
        t_pWndInit = previous;
        if (--t_nHookUsers == 0 && t_hCbtHook != NULL)
        {
            UnhookWindowsHookEx(t_hCbtHook);
            t_hCbtHook = NULL;
        }
    }
};

namespace {

LRESULT CALLBACK CbtFilterHook(int code, WPARAM wParam, LPARAM lParam)
{
    if (code == HCBT_CREATEWND && t_pWndInit != nullptr)
    {
        HWND hWnd = (HWND)wParam;
        if (!IsImeWindow(hWnd))
        {
            CWnd* pWnd = t_pWndInit;
            t_pWndInit = nullptr;
            try
            {
                CWndImpl::BindOnCreate(pWnd, hWnd);
            }
            catch (const std::exception& e)
            {
                TraceException(L"PreSubclassWindow", hWnd, 0, &e);
            }
            catch (...)
            {
                TraceException(L"PreSubclassWindow", hWnd, 0, nullptr);
            }
        }
    }
    return CallNextHookEx(t_hCbtHook, code, wParam, lParam);
}

}  // namespace

CWnd* AfxBeginWindowCreate(CWnd* pWnd)
{
    return CWndImpl::BeginCreate(pWnd);
}

void AfxEndWindowCreate(CWnd* previous)
{
    CWndImpl::EndCreate(previous);
}

MSG AfxExchangeCurrentMessage(const MSG& msg)
{
    MSG previous = t_currentMsg;
    t_currentMsg = msg;
    return previous;
}

CMessageLoopScope::CMessageLoopScope()
{
    ++t_nLoopDepth;
}

CMessageLoopScope::~CMessageLoopScope()
{
    --t_nLoopDepth;
}

void CMessageLoopScope::OnIdle()
{
    // Only the outermost loop frees wrappers: below a nested loop (a modal
    // box opened by a handler) the handler may still hold one.
    if (t_nLoopDepth == 1)
    {
        CWnd::DeleteTempMap();
        CMenu::DeleteTempMap();
        AfxDeleteGdiTempMaps();
    }
}

const CWnd CWnd::wndTop(HWND_TOP);
const CWnd CWnd::wndBottom(HWND_BOTTOM);
const CWnd CWnd::wndTopMost(HWND_TOPMOST);
const CWnd CWnd::wndNoTopMost(HWND_NOTOPMOST);

CWnd::CWnd() : m_hWnd(NULL), m_pfnSuper(NULL), m_bTemporary(false)
{
}

CWnd::CWnd(HWND hWndPlaceholder) : m_hWnd(hWndPlaceholder), m_pfnSuper(NULL), m_bTemporary(true)
{
}

CWnd::~CWnd()
{
    if (m_bTemporary || m_hWnd == NULL)
        return;
    HWND hWnd = m_hWnd;
    if (FromHandlePermanent(hWnd) != this)
    {
        m_hWnd = NULL;
        return;
    }
    // The derived parts are gone: what the window still receives goes to
    // CWnd's own handlers, which only pass it on.
    if (GetWindowThreadProcessId(hWnd, NULL) == GetCurrentThreadId())
        ::DestroyWindow(hWnd);
    if (m_hWnd != NULL)
    {
        CWndImpl::UnhookProc(this);
        CWndImpl::Unbind(this);
    }
}

CWnd* CWnd::FromHandlePermanent(HWND hWnd)
{
    if (hWnd == NULL)
        return NULL;
    AcquireSRWLockShared(&g_mapLock);
    auto& map = PermanentMap();
    auto it = map.find(hWnd);
    CWnd* pWnd = it != map.end() ? it->second : NULL;
    ReleaseSRWLockShared(&g_mapLock);
    return pWnd;
}

CWnd* CWnd::FromHandle(HWND hWnd)
{
    if (hWnd == NULL)
        return NULL;
    CWnd* pWnd = FromHandlePermanent(hWnd);
    if (pWnd != NULL)
        return pWnd;
    TempMap* temps = ThreadTempMap(true);
    if (temps == nullptr)
        return NULL;
    auto it = temps->map.find(hWnd);
    if (it != temps->map.end())
        return it->second;
    pWnd = CWndImpl::MakeTemporary(hWnd);
    temps->map.emplace(hWnd, pWnd);
    return pWnd;
}

void CWnd::DeleteTempMap()
{
    if (TempMap* temps = ThreadTempMap(false))
        temps->Clear();
}

BOOL CWnd::Attach(HWND hWndNew)
{
    if (m_bTemporary || hWndNew == NULL || m_hWnd != NULL)
        return FALSE;
    if (!CWndImpl::Bind(this, hWndNew))
    {
        AfxTrace(L"CWnd::Attach: window %p already has an object", (void*)hWndNew);
        return FALSE;
    }
    return TRUE;
}

HWND CWnd::Detach()
{
    HWND hWnd = m_hWnd;
    if (m_bTemporary || hWnd == NULL)
        return NULL;
    CWndImpl::Unbind(this);
    m_pfnSuper = NULL;
    return hWnd;
}

BOOL CWnd::SubclassWindow(HWND hWnd)
{
    if (!::IsWindow(hWnd) || !Attach(hWnd))
        return FALSE;
    PreSubclassWindow();
    CWndImpl::HookProc(this);
    return TRUE;
}

BOOL CWnd::SubclassDlgItem(UINT nID, CWnd* pParent)
{
    if (pParent == NULL || pParent->m_hWnd == NULL)
        return FALSE;
    HWND hWndCtl = ::GetDlgItem(pParent->m_hWnd, (int)nID);
    if (hWndCtl == NULL)
    {
        AfxTrace(L"CWnd::SubclassDlgItem: no control %u in window %p", nID, (void*)pParent->m_hWnd);
        return FALSE;
    }
    return SubclassWindow(hWndCtl);
}

HWND CWnd::UnsubclassWindow()
{
    if (m_bTemporary || m_hWnd == NULL)
        return NULL;
    CWndImpl::UnhookProc(this);
    return Detach();
}

BOOL CWnd::Create(LPCWSTR lpszClassName, LPCWSTR lpszWindowName, DWORD dwStyle, const RECT& rect,
                  CWnd* pParentWnd, UINT nID)
{
    return CreateEx(0, lpszClassName, lpszWindowName, dwStyle | WS_CHILD, rect, pParentWnd, nID);
}

BOOL CWnd::CreateEx(DWORD dwExStyle, LPCWSTR lpszClassName, LPCWSTR lpszWindowName, DWORD dwStyle,
                    const RECT& rect, CWnd* pParentWnd, UINT nID, LPVOID lpParam)
{
    return CreateEx(dwExStyle, lpszClassName, lpszWindowName, dwStyle, rect.left, rect.top,
                    rect.right - rect.left, rect.bottom - rect.top,
                    pParentWnd != NULL ? pParentWnd->m_hWnd : NULL, (HMENU)(UINT_PTR)nID, lpParam);
}

BOOL CWnd::CreateEx(DWORD dwExStyle, LPCWSTR lpszClassName, LPCWSTR lpszWindowName, DWORD dwStyle,
                    int x, int y, int nWidth, int nHeight, HWND hWndParent, HMENU nIDorHMenu,
                    LPVOID lpParam)
{
    if (m_bTemporary || m_hWnd != NULL)
    {
        AfxTrace(L"CWnd::CreateEx: the object already has window %p", (void*)m_hWnd);
        return FALSE;
    }
    CREATESTRUCTW cs = {};
    cs.dwExStyle = dwExStyle;
    cs.lpszClass = lpszClassName;
    cs.lpszName = lpszWindowName;
    cs.style = dwStyle;
    cs.x = x;
    cs.y = y;
    cs.cx = nWidth;
    cs.cy = nHeight;
    cs.hwndParent = hWndParent;
    cs.hMenu = nIDorHMenu;
    cs.hInstance = AfxGetInstanceHandle();
    cs.lpCreateParams = lpParam;
    if (!PreCreateWindow(cs))
    {
        PostNcDestroy();
        return FALSE;
    }

    CWnd* previous = CWndImpl::BeginCreate(this);
    HWND hWnd = ::CreateWindowExW(cs.dwExStyle, cs.lpszClass, cs.lpszName, cs.style, cs.x, cs.y,
                                  cs.cx, cs.cy, cs.hwndParent, cs.hMenu, cs.hInstance,
                                  cs.lpCreateParams);
    DWORD error = GetLastError();
    CWndImpl::EndCreate(previous);

    if (hWnd == NULL)
    {
        AfxTraceError(L"CreateWindowExW",
                      IS_INTRESOURCE(cs.lpszClass) ? L"(class atom)" : cs.lpszClass, error);
        // A window that failed in WM_CREATE has been destroyed and unbound already.
        return FALSE;
    }
    if (m_hWnd != hWnd)
    {
        // The hook did not see the window (no hook could be installed): bind
        // it now; its creation messages are lost.
        AfxTrace(L"CWnd::CreateEx: window %p bound after creation", (void*)hWnd);
        if (m_hWnd == NULL)
            SubclassWindow(hWnd);
    }
    return m_hWnd == hWnd;
}

BOOL CWnd::DestroyWindow()
{
    if (m_bTemporary || m_hWnd == NULL)
        return FALSE;
    HWND hWnd = m_hWnd;
    // A subclassed object is unbound by WM_NCDESTROY and may delete itself
    // there: it must not be touched after the call.
    if (CWndImpl::IsSubclassedBy(this, hWnd))
        return ::DestroyWindow(hWnd);
    BOOL ok = ::DestroyWindow(hWnd);
    if (m_hWnd == hWnd && !::IsWindow(hWnd))
        Detach();
    return ok;
}

BOOL CWnd::PreCreateWindow(CREATESTRUCTW& cs)
{
    if (cs.lpszClass == NULL)
        cs.lpszClass = AfxGetDefaultWndClass();
    return cs.lpszClass != NULL;
}

void CWnd::PreSubclassWindow()
{
}

void CWnd::PostNcDestroy()
{
}

BOOL CWnd::PreTranslateMessage(MSG*)
{
    return FALSE;
}

LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (m_pfnSuper != NULL)
        return ::CallWindowProcW(m_pfnSuper, m_hWnd, message, wParam, lParam);
    return ::DefWindowProcW(m_hWnd, message, wParam, lParam);
}

LRESULT CWnd::Default()
{
    const MSG& msg = t_currentMsg;
    return DefWindowProc(msg.message, msg.wParam, msg.lParam);
}

const MSG* CWnd::GetCurrentMessage()
{
    return &t_currentMsg;
}

BOOL CWnd::ReflectToChild(HWND hWndChild, UINT message, WPARAM wParam, LPARAM lParam,
                          LRESULT* pResult)
{
    if (hWndChild == NULL || hWndChild == m_hWnd)
        return FALSE;
    CWnd* pChild = FromHandlePermanent(hWndChild);
    if (pChild == NULL)
        return FALSE;
    LRESULT result = 0;
    if (!pChild->OnChildNotify(message, wParam, lParam, &result))
        return FALSE;
    *pResult = result;
    return TRUE;
}

BOOL CWnd::OnChildNotify(UINT message, WPARAM wParam, LPARAM, LRESULT* pResult)
{
    if (message >= WM_CTLCOLORMSGBOX && message <= WM_CTLCOLORSTATIC)
    {
        HBRUSH hBrush = CtlColor(CDC::FromHandle((HDC)wParam), message - WM_CTLCOLORMSGBOX);
        if (hBrush != NULL)
        {
            *pResult = (LRESULT)hBrush;
            return TRUE;
        }
    }
    return FALSE;
}

HBRUSH CWnd::CtlColor(CDC*, UINT)
{
    return NULL;
}

BOOL CWnd::OnCommand(WPARAM, LPARAM)
{
    return FALSE;
}

BOOL CWnd::OnNotify(WPARAM, LPARAM, LRESULT*)
{
    return FALSE;
}

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    LRESULT result = 0;
    switch (message)
    {
    case WM_CREATE:
        return OnCreate((LPCREATESTRUCTW)lParam);
    case WM_DESTROY:
        OnDestroy();
        return 0;
    case WM_NCDESTROY:
        OnNcDestroy();
        return 0;
    case WM_PAINT:
        OnPaint();
        return 0;
    case WM_ERASEBKGND:
        return OnEraseBkgnd(CDC::FromHandle((HDC)wParam));
    case WM_NCPAINT:
        OnNcPaint();
        return 0;
    case WM_TIMER:
        OnTimer((UINT_PTR)wParam);
        return 0;
    case WM_SIZE:
        OnSize((UINT)wParam, LOWORD(lParam), HIWORD(lParam));
        return 0;
    case WM_MOUSEMOVE:
        OnMouseMove((UINT)wParam, PointFromLParam(lParam));
        return 0;
    case WM_LBUTTONDOWN:
        OnLButtonDown((UINT)wParam, PointFromLParam(lParam));
        return 0;
    case WM_LBUTTONUP:
        OnLButtonUp((UINT)wParam, PointFromLParam(lParam));
        return 0;
    case WM_LBUTTONDBLCLK:
        OnLButtonDblClk((UINT)wParam, PointFromLParam(lParam));
        return 0;
    case WM_RBUTTONDOWN:
        OnRButtonDown((UINT)wParam, PointFromLParam(lParam));
        return 0;
    case WM_RBUTTONDBLCLK:
        OnRButtonDblClk((UINT)wParam, PointFromLParam(lParam));
        return 0;
    case WM_MOUSEWHEEL:
        return OnMouseWheel(GET_KEYSTATE_WPARAM(wParam), GET_WHEEL_DELTA_WPARAM(wParam),
                            PointFromLParam(lParam));
    case WM_MOUSELEAVE:
        OnMouseLeave();
        return 0;
    case WM_SETCURSOR:
        return OnSetCursor(FromHandle((HWND)wParam), LOWORD(lParam), HIWORD(lParam));
    case WM_SETFOCUS:
        OnSetFocus(FromHandle((HWND)wParam));
        return 0;
    case WM_KILLFOCUS:
        OnKillFocus(FromHandle((HWND)wParam));
        return 0;
    case WM_CTLCOLORMSGBOX:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSCROLLBAR:
    case WM_CTLCOLORSTATIC:
        if (ReflectToChild((HWND)lParam, message, wParam, lParam, &result))
            return result;
        return (LRESULT)OnCtlColor(CDC::FromHandle((HDC)wParam), FromHandle((HWND)lParam),
                                   message - WM_CTLCOLORMSGBOX);
    case WM_DRAWITEM:
    {
        LPDRAWITEMSTRUCT lpDis = (LPDRAWITEMSTRUCT)lParam;
        if (lpDis != NULL && lpDis->CtlType != ODT_MENU &&
            ReflectToChild(lpDis->hwndItem, message, wParam, lParam, &result))
            return result;
        if (AfxDispatchMenuDrawItem(lpDis))
            return TRUE;
        OnDrawItem((int)wParam, lpDis);
        return TRUE;
    }
    case WM_MEASUREITEM:
    {
        LPMEASUREITEMSTRUCT lpMis = (LPMEASUREITEMSTRUCT)lParam;
        if (lpMis != NULL && lpMis->CtlType != ODT_MENU &&
            ReflectToChild(::GetDlgItem(m_hWnd, (int)lpMis->CtlID), message, wParam, lParam,
                           &result))
            return result;
        if (AfxDispatchMenuMeasureItem(m_hWnd, lpMis))
            return TRUE;
        OnMeasureItem((int)wParam, lpMis);
        return TRUE;
    }
    case WM_COMPAREITEM:
        if (lParam != 0 &&
            ReflectToChild(((LPCOMPAREITEMSTRUCT)lParam)->hwndItem, message, wParam, lParam, &result))
            return result;
        break;
    case WM_DELETEITEM:
        if (lParam != 0 &&
            ReflectToChild(((LPDELETEITEMSTRUCT)lParam)->hwndItem, message, wParam, lParam, &result))
            return result;
        break;
    case WM_CHARTOITEM:
    case WM_VKEYTOITEM:
    case WM_HSCROLL:
    case WM_VSCROLL:
        if (ReflectToChild((HWND)lParam, message, wParam, lParam, &result))
            return result;
        break;
    case WM_COMMAND:
        if (lParam != 0 && ReflectToChild((HWND)lParam, message, wParam, lParam, &result))
            return result;
        if (OnCommand(wParam, lParam))
            return 0;
        break;
    case WM_NOTIFY:
    {
        LPNMHDR lpNm = (LPNMHDR)lParam;
        if (lpNm != NULL && ReflectToChild(lpNm->hwndFrom, message, wParam, lParam, &result))
            return result;
        result = 0;
        if (OnNotify(wParam, lParam, &result))
            return result;
        break;
    }
    case WM_CLOSE:
        OnClose();
        return 0;
    case WM_SHOWWINDOW:
        OnShowWindow((BOOL)wParam, (UINT)lParam);
        return 0;
    case WM_KEYDOWN:
        OnKeyDown((UINT)wParam, LOWORD(lParam), HIWORD(lParam));
        return 0;
    case WM_DEVICECHANGE:
        return OnDeviceChange((UINT)wParam, (DWORD_PTR)lParam);
    default:
        break;
    }
    return DefWindowProc(message, wParam, lParam);
}

int CWnd::OnCreate(LPCREATESTRUCTW)
{
    return (int)Default();
}

void CWnd::OnDestroy()
{
    Default();
}

void CWnd::OnNcDestroy()
{
    Default();
}

void CWnd::OnPaint()
{
    Default();
}

BOOL CWnd::OnEraseBkgnd(CDC*)
{
    return (BOOL)Default();
}

void CWnd::OnNcPaint()
{
    Default();
}

void CWnd::OnTimer(UINT_PTR)
{
    Default();
}

void CWnd::OnSize(UINT, int, int)
{
    Default();
}

void CWnd::OnMouseMove(UINT, CPoint)
{
    Default();
}

void CWnd::OnLButtonDown(UINT, CPoint)
{
    Default();
}

void CWnd::OnLButtonUp(UINT, CPoint)
{
    Default();
}

void CWnd::OnLButtonDblClk(UINT, CPoint)
{
    Default();
}

void CWnd::OnRButtonDown(UINT, CPoint)
{
    Default();
}

void CWnd::OnRButtonDblClk(UINT, CPoint)
{
    Default();
}

BOOL CWnd::OnMouseWheel(UINT, short, CPoint)
{
    return (BOOL)Default();
}

void CWnd::OnMouseLeave()
{
    Default();
}

BOOL CWnd::OnSetCursor(CWnd*, UINT, UINT)
{
    return (BOOL)Default();
}

void CWnd::OnSetFocus(CWnd*)
{
    Default();
}

void CWnd::OnKillFocus(CWnd*)
{
    Default();
}

HBRUSH CWnd::OnCtlColor(CDC*, CWnd*, UINT)
{
    return (HBRUSH)Default();
}

void CWnd::OnDrawItem(int, LPDRAWITEMSTRUCT)
{
    Default();
}

void CWnd::OnMeasureItem(int, LPMEASUREITEMSTRUCT)
{
    Default();
}

void CWnd::OnClose()
{
    Default();
}

void CWnd::OnShowWindow(BOOL, UINT)
{
    Default();
}

void CWnd::OnKeyDown(UINT, UINT, UINT)
{
    Default();
}

BOOL CWnd::OnDeviceChange(UINT, DWORD_PTR)
{
    return (BOOL)Default();
}

// --- thin wrappers -----------------------------------------------------------

BOOL CWnd::ShowWindow(int nCmdShow)
{
    return ::ShowWindow(m_hWnd, nCmdShow);
}

BOOL CWnd::IsWindowVisible() const
{
    return ::IsWindowVisible(m_hWnd);
}

BOOL CWnd::EnableWindow(BOOL bEnable)
{
    return ::EnableWindow(m_hWnd, bEnable);
}

BOOL CWnd::IsWindowEnabled() const
{
    return ::IsWindowEnabled(m_hWnd);
}

void CWnd::MoveWindow(int x, int y, int nWidth, int nHeight, BOOL bRepaint)
{
    ::MoveWindow(m_hWnd, x, y, nWidth, nHeight, bRepaint);
}

void CWnd::MoveWindow(LPCRECT lpRect, BOOL bRepaint)
{
    ::MoveWindow(m_hWnd, lpRect->left, lpRect->top, lpRect->right - lpRect->left,
                 lpRect->bottom - lpRect->top, bRepaint);
}

BOOL CWnd::SetWindowPos(const CWnd* pWndInsertAfter, int x, int y, int cx, int cy, UINT nFlags)
{
    return ::SetWindowPos(m_hWnd, pWndInsertAfter != NULL ? pWndInsertAfter->m_hWnd : NULL, x, y,
                          cx, cy, nFlags);
}

void CWnd::GetWindowRect(LPRECT lpRect) const
{
    ::GetWindowRect(m_hWnd, lpRect);
}

void CWnd::GetClientRect(LPRECT lpRect) const
{
    ::GetClientRect(m_hWnd, lpRect);
}

void CWnd::ScreenToClient(LPPOINT lpPoint) const
{
    ::ScreenToClient(m_hWnd, lpPoint);
}

void CWnd::ScreenToClient(LPRECT lpRect) const
{
    ::MapWindowPoints(NULL, m_hWnd, (LPPOINT)lpRect, 2);
}

void CWnd::ClientToScreen(LPPOINT lpPoint) const
{
    ::ClientToScreen(m_hWnd, lpPoint);
}

void CWnd::ClientToScreen(LPRECT lpRect) const
{
    ::MapWindowPoints(m_hWnd, NULL, (LPPOINT)lpRect, 2);
}

void CWnd::SetWindowText(LPCWSTR lpszString)
{
    ::SetWindowTextW(m_hWnd, lpszString != NULL ? lpszString : L"");
}

int CWnd::GetWindowText(LPWSTR lpszStringBuf, int nMaxCount) const
{
    return ::GetWindowTextW(m_hWnd, lpszStringBuf, nMaxCount);
}

void CWnd::GetWindowText(CString& rString) const
{
    int length = ::GetWindowTextLengthW(m_hWnd);
    std::vector<wchar_t> buffer((size_t)(length > 0 ? length : 0) + 1, L'\0');
    ::GetWindowTextW(m_hWnd, buffer.data(), (int)buffer.size());
    rString = buffer.data();
}

int CWnd::GetWindowTextLength() const
{
    return ::GetWindowTextLengthW(m_hWnd);
}

void CWnd::Invalidate(BOOL bErase)
{
    ::InvalidateRect(m_hWnd, NULL, bErase);
}

void CWnd::InvalidateRect(LPCRECT lpRect, BOOL bErase)
{
    ::InvalidateRect(m_hWnd, lpRect, bErase);
}

void CWnd::UpdateWindow()
{
    ::UpdateWindow(m_hWnd);
}

BOOL CWnd::RedrawWindow(LPCRECT lpRectUpdate, HRGN hrgnUpdate, UINT flags)
{
    return ::RedrawWindow(m_hWnd, lpRectUpdate, hrgnUpdate, flags);
}

LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam) const
{
    return ::SendMessageW(m_hWnd, message, wParam, lParam);
}

BOOL CWnd::PostMessage(UINT message, WPARAM wParam, LPARAM lParam) const
{
    return ::PostMessageW(m_hWnd, message, wParam, lParam);
}

namespace {

// Timers belong to the window's thread: Windows refuses them from any other
// thread while Wine lets them through, so the framework refuses them on both.
bool IsOwnWindowThread(HWND hWnd)
{
    return hWnd == NULL || !::IsWindow(hWnd) ||
           ::GetWindowThreadProcessId(hWnd, NULL) == ::GetCurrentThreadId();
}

}  // namespace

UINT_PTR CWnd::SetTimer(UINT_PTR nIDEvent, UINT nElapse, TIMERPROC lpfnTimer)
{
    if (!FW_CHECK(IsOwnWindowThread(m_hWnd) && "SetTimer from a thread that does not own the window"))
    {
        ::SetLastError(ERROR_ACCESS_DENIED);
        return 0;
    }
    return ::SetTimer(m_hWnd, nIDEvent, nElapse, lpfnTimer);
}

BOOL CWnd::KillTimer(UINT_PTR nIDEvent)
{
    if (!FW_CHECK(IsOwnWindowThread(m_hWnd) && "KillTimer from a thread that does not own the window"))
    {
        ::SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    return ::KillTimer(m_hWnd, nIDEvent);
}

CWnd* CWnd::GetDlgItem(int nID) const
{
    return FromHandle(::GetDlgItem(m_hWnd, nID));
}

int CWnd::GetDlgCtrlID() const
{
    return ::GetDlgCtrlID(m_hWnd);
}

CWnd* CWnd::GetParent() const
{
    return FromHandle(::GetParent(m_hWnd));
}

void CWnd::SetFont(HFONT hFont, BOOL bRedraw)
{
    ::SendMessageW(m_hWnd, WM_SETFONT, (WPARAM)hFont, bRedraw);
}

HFONT CWnd::GetFont() const
{
    return (HFONT)::SendMessageW(m_hWnd, WM_GETFONT, 0, 0);
}

HICON CWnd::SetIcon(HICON hIcon, BOOL bBigIcon)
{
    return (HICON)::SendMessageW(m_hWnd, WM_SETICON, bBigIcon ? ICON_BIG : ICON_SMALL,
                                 (LPARAM)hIcon);
}

HICON CWnd::GetIcon(BOOL bBigIcon) const
{
    return (HICON)::SendMessageW(m_hWnd, WM_GETICON, bBigIcon ? ICON_BIG : ICON_SMALL, 0);
}

CWnd* CWnd::SetFocus()
{
    return FromHandle(::SetFocus(m_hWnd));
}

CWnd* CWnd::GetFocus()
{
    return FromHandle(::GetFocus());
}

CWnd* CWnd::SetCapture()
{
    return FromHandle(::SetCapture(m_hWnd));
}

BOOL CWnd::ReleaseCapture()
{
    return ::ReleaseCapture();
}

CWnd* CWnd::GetCapture()
{
    return FromHandle(::GetCapture());
}

DWORD CWnd::GetStyle() const
{
    return (DWORD)::GetWindowLongW(m_hWnd, GWL_STYLE);
}

DWORD CWnd::GetExStyle() const
{
    return (DWORD)::GetWindowLongW(m_hWnd, GWL_EXSTYLE);
}

namespace {

BOOL ModifyStyleBits(HWND hWnd, int index, DWORD dwRemove, DWORD dwAdd, UINT nFlags)
{
    DWORD style = (DWORD)::GetWindowLongW(hWnd, index);
    DWORD newStyle = (style & ~dwRemove) | dwAdd;
    if (style == newStyle)
        return FALSE;
    ::SetWindowLongW(hWnd, index, (LONG)newStyle);
    if (nFlags != 0)
        ::SetWindowPos(hWnd, NULL, 0, 0, 0, 0,
                       SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | nFlags);
    return TRUE;
}

}  // namespace

BOOL CWnd::ModifyStyle(DWORD dwRemove, DWORD dwAdd, UINT nFlags)
{
    return ModifyStyleBits(m_hWnd, GWL_STYLE, dwRemove, dwAdd, nFlags);
}

BOOL CWnd::ModifyStyleEx(DWORD dwRemove, DWORD dwAdd, UINT nFlags)
{
    return ModifyStyleBits(m_hWnd, GWL_EXSTYLE, dwRemove, dwAdd, nFlags);
}

BOOL CWnd::SetForegroundWindow()
{
    return ::SetForegroundWindow(m_hWnd);
}

BOOL CWnd::BringWindowToTop()
{
    return ::BringWindowToTop(m_hWnd);
}

BOOL CWnd::IsWindow() const
{
    return m_hWnd != NULL && ::IsWindow(m_hWnd);
}

BOOL CWnd::IsIconic() const
{
    return ::IsIconic(m_hWnd);
}

void CWnd::CenterWindow(CWnd* pAlternateOwner)
{
    DWORD style = GetStyle();
    HWND hWndCenter = pAlternateOwner != NULL ? pAlternateOwner->m_hWnd : NULL;
    if (hWndCenter == NULL)
        hWndCenter = (style & WS_CHILD) ? ::GetParent(m_hWnd) : ::GetWindow(m_hWnd, GW_OWNER);

    RECT rcWnd;
    ::GetWindowRect(m_hWnd, &rcWnd);
    int width = rcWnd.right - rcWnd.left;
    int height = rcWnd.bottom - rcWnd.top;

    RECT rcArea;
    RECT rcCenter;
    if (style & WS_CHILD)
    {
        // In the parent's client coordinates, inside its client area.
        HWND hWndParent = ::GetParent(m_hWnd);
        ::GetClientRect(hWndParent, &rcArea);
        rcCenter = rcArea;
        if (hWndCenter != NULL && hWndCenter != hWndParent)
        {
            ::GetWindowRect(hWndCenter, &rcCenter);
            ::MapWindowPoints(NULL, hWndParent, (LPPOINT)&rcCenter, 2);
        }
    }
    else
    {
        HMONITOR hMonitor =
            ::MonitorFromWindow(hWndCenter != NULL ? hWndCenter : m_hWnd, MONITOR_DEFAULTTONEAREST);
        MONITORINFO mi = {};
        mi.cbSize = sizeof(mi);
        if (!::GetMonitorInfoW(hMonitor, &mi))
            ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &mi.rcWork, 0);
        rcArea = mi.rcWork;
        if (hWndCenter != NULL && ::IsWindowVisible(hWndCenter) && !::IsIconic(hWndCenter))
            ::GetWindowRect(hWndCenter, &rcCenter);
        else
            rcCenter = rcArea;
    }

    int x = (rcCenter.left + rcCenter.right) / 2 - width / 2;
    int y = (rcCenter.top + rcCenter.bottom) / 2 - height / 2;
    if (x + width > rcArea.right)
        x = rcArea.right - width;
    if (x < rcArea.left)
        x = rcArea.left;
    if (y + height > rcArea.bottom)
        y = rcArea.bottom - height;
    if (y < rcArea.top)
        y = rcArea.top;
    ::SetWindowPos(m_hWnd, NULL, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// --- running on the window's thread ---------------------------------------------

namespace {

// The private message that carries a call to the window's thread; lParam is
// a heap-held reference to the call, which the receiver frees.
UINT RunOnThreadMessage()
{
    static const UINT message = ::RegisterWindowMessageW(L"FwRunOnWindowThread");
    return message;
}

struct ThreadCall
{
    enum State : LONG
    {
        kPending,
        kRunning,
        kDone,
        kAbandoned
    };

    explicit ThreadCall(const std::function<void()>& f) : fn(f), done(::CreateEventW(NULL, TRUE, FALSE, NULL)) {}
    ~ThreadCall()
    {
        if (done != NULL)
            ::CloseHandle(done);
    }

    std::function<void()> fn;
    std::atomic<LONG> state{kPending};
    HANDLE done;
};

void RunGuarded(const std::function<void()>& fn, HWND hWnd)
{
    try
    {
        fn();
    }
    catch (const std::exception& e)
    {
        TraceException(L"AfxRunOnWindowThread", hWnd, RunOnThreadMessage(), &e);
    }
    catch (...)
    {
        TraceException(L"AfxRunOnWindowThread", hWnd, RunOnThreadMessage(), nullptr);
    }
}

// The receiving side: runs the call unless its sender gave up on it.
LRESULT RunSentCall(HWND hWnd, LPARAM lParam)
{
    std::unique_ptr<std::shared_ptr<ThreadCall>> holder(
        reinterpret_cast<std::shared_ptr<ThreadCall>*>(lParam));
    if (!holder)
        return FALSE;
    ThreadCall& call = **holder;
    LONG expected = ThreadCall::kPending;
    if (!call.state.compare_exchange_strong(expected, ThreadCall::kRunning))
        return FALSE;
    RunGuarded(call.fn, hWnd);
    call.state = ThreadCall::kDone;
    ::SetEvent(call.done);
    return TRUE;
}

bool IsFrameworkWindow(HWND hWnd)
{
    return ::IsWindow(hWnd) && (WNDPROC)::GetWindowLongPtrW(hWnd, GWLP_WNDPROC) == AfxWndProc;
}

}  // namespace

BOOL AfxRunOnWindowThread(HWND hWnd, const std::function<void()>& fn)
{
    if (!fn || !IsFrameworkWindow(hWnd))
        return FALSE;
    if (::GetWindowThreadProcessId(hWnd, NULL) == ::GetCurrentThreadId())
    {
        RunGuarded(fn, hWnd);
        return TRUE;
    }
    auto call = std::make_shared<ThreadCall>(fn);
    auto* holder = new std::shared_ptr<ThreadCall>(call);
    if (::SendMessageW(hWnd, RunOnThreadMessage(), 0, (LPARAM)holder) == TRUE)
        return TRUE;
    // Not delivered (the window went away before its thread took the
    // message) or not run: nothing runs it later.
    LONG expected = ThreadCall::kPending;
    if (call->state.compare_exchange_strong(expected, ThreadCall::kAbandoned))
        return FALSE;
    return call->state == ThreadCall::kDone;
}

BOOL AfxRunOnWindowThread(HWND hWnd, const std::function<void()>& fn, DWORD timeoutMs)
{
    if (!fn || !IsFrameworkWindow(hWnd))
        return FALSE;
    if (::GetWindowThreadProcessId(hWnd, NULL) == ::GetCurrentThreadId())
    {
        RunGuarded(fn, hWnd);
        return TRUE;
    }
    auto call = std::make_shared<ThreadCall>(fn);
    if (call->done == NULL)
        return FALSE;
    // The receiver owns the holder: a message that times out here may still
    // be taken later, and must find the call alive.
    auto* holder = new std::shared_ptr<ThreadCall>(call);
    DWORD_PTR result = 0;
    if (::SendMessageTimeoutW(hWnd, RunOnThreadMessage(), 0, (LPARAM)holder,
                              SMTO_NORMAL | SMTO_ABORTIFHUNG, timeoutMs, &result) &&
        result == TRUE)
        return TRUE;
    LONG expected = ThreadCall::kPending;
    if (call->state.compare_exchange_strong(expected, ThreadCall::kAbandoned))
        return FALSE;
    // Already running on the window's thread: the caller's data is in use.
    ::WaitForSingleObject(call->done, INFINITE);
    return TRUE;
}

// --- shared procedure, class and pre-translation --------------------------------

LRESULT CALLBACK AfxWndProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == RunOnThreadMessage() && message != 0)
        return RunSentCall(hWnd, lParam);

    CWnd* pWnd = CWnd::FromHandlePermanent(hWnd);
    if (pWnd == NULL)
    {
        // No object (any more): the framework's own class, or a window whose
        // object let go while our procedure could not be taken out.
        WNDPROC super = (WNDPROC)GetPropW(hWnd, kSuperProcProp);
        if (message == WM_NCDESTROY)
            RemovePropW(hWnd, kSuperProcProp);
        if (super != NULL)
            return ::CallWindowProcW(super, hWnd, message, wParam, lParam);
        return ::DefWindowProcW(hWnd, message, wParam, lParam);
    }

    MSG saved = t_currentMsg;
    t_currentMsg.hwnd = hWnd;
    t_currentMsg.message = message;
    t_currentMsg.wParam = wParam;
    t_currentMsg.lParam = lParam;
    LRESULT result = 0;
    bool failed = false;
    try
    {
        result = pWnd->WindowProc(message, wParam, lParam);
    }
    catch (const std::exception& e)
    {
        TraceException(L"WindowProc", hWnd, message, &e);
        failed = true;
    }
    catch (...)
    {
        TraceException(L"WindowProc", hWnd, message, nullptr);
        failed = true;
    }
    if (failed && CWnd::FromHandlePermanent(hWnd) == pWnd)
    {
        try
        {
            result = pWnd->DefWindowProc(message, wParam, lParam);
        }
        catch (...)
        {
            result = 0;
        }
    }
    t_currentMsg = saved;
    if (message == WM_NCDESTROY)
        CWndImpl::FinishNcDestroy(pWnd, hWnd);
    return result;
}

LPCWSTR AfxGetDefaultWndClass()
{
    static const wchar_t kClassName[] = L"FwWindow";
    static const bool registered = [] {
        WNDCLASSEXW wc = {};
        wc.cbSize = sizeof(wc);
        wc.style = CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW;
        wc.lpfnWndProc = AfxWndProc;
        wc.hInstance = AfxGetInstanceHandle();
        wc.hCursor = ::LoadCursorW(NULL, IDC_ARROW);
        wc.hbrBackground = (HBRUSH)(COLOR_WINDOW + 1);
        wc.lpszClassName = kClassName;
        if (::RegisterClassExW(&wc) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS)
            return true;
        AfxTraceLastError(L"RegisterClassExW", kClassName);
        return false;
    }();
    return registered ? kClassName : NULL;
}

BOOL AfxPreTranslateMessage(MSG* pMsg)
{
    for (HWND hWnd = pMsg->hwnd; hWnd != NULL;)
    {
        CWnd* pWnd = CWnd::FromHandlePermanent(hWnd);
        if (pWnd != NULL)
        {
            BOOL handled = FALSE;
            try
            {
                handled = pWnd->PreTranslateMessage(pMsg);
            }
            catch (const std::exception& e)
            {
                TraceException(L"PreTranslateMessage", hWnd, pMsg->message, &e);
            }
            catch (...)
            {
                TraceException(L"PreTranslateMessage", hWnd, pMsg->message, nullptr);
            }
            if (handled)
                return TRUE;
        }
        // The walk ends at the top-level window: owners are not parents.
        if (!(::GetWindowLongW(hWnd, GWL_STYLE) & WS_CHILD))
            break;
        hWnd = ::GetParent(hWnd);
    }
    return FALSE;
}
