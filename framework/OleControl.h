// ActiveX controls in windows and dialogs, hosted by the system's atl.dll.
// A dialog template carries a control as an item of class "AtlAxWin" whose
// text is the control's CLSID in braces; the host window creates the control
// when the dialog creates the item. The host class exists only once
// AfxInitControlHosting has run, after AfxOleInit on the same (UI) thread.
#pragma once

#include <windows.h>
#include <ole2.h>

class CWnd;

// Window class of atl.dll's control host.
#define AFX_AXHOST_CLASS L"AtlAxWin"

// Starts OLE on the calling thread (a single-threaded apartment). FALSE, and
// logged, when it cannot, e.g. on a thread already in the multithreaded
// apartment. A second call on the same thread does nothing and returns TRUE.
BOOL AfxOleInit();
// Ends what AfxOleInit started on the calling thread; nothing otherwise.
void AfxOleTerm();

// Loads atl.dll and registers its host window class (AtlAxWinInit). Needs
// AfxOleInit on the calling thread: FALSE, logged, without it, when atl.dll
// or its entries are missing, or when AtlAxWinInit fails. Once it has worked
// the class stays for the process and later calls only check the thread.
BOOL AfxInitControlHosting();

// Creates pWnd as a host window holding a new control of class clsid, bound
// to pWnd like CWnd::Create; WS_CHILD is added. The window name is not used:
// the host's text names the control.
BOOL AfxCreateControl(CWnd* pWnd, REFCLSID clsid, LPCWSTR lpszWindowName, DWORD dwStyle,
                      const RECT& rect, CWnd* pParentWnd, UINT nID);

// The IDispatch of the control hosted by hWnd, with a reference the caller
// releases; NULL when hWnd hosts none.
IDispatch* AfxGetControlDispatch(HWND hWnd);

// Calls member dispid of the control hosted by hWnd. args are in the
// member's own order (first parameter first) and stay the caller's; wFlags is
// DISPATCH_METHOD, DISPATCH_PROPERTYGET or DISPATCH_PROPERTYPUT (which takes
// one argument, the new value). pResult may be NULL. Apartment rules hold:
// from a thread other than the window's the call is refused with
// RPC_E_WRONG_THREAD; E_NOINTERFACE when hWnd hosts no control.
HRESULT AfxInvokeControl(HWND hWnd, DISPID dispid, WORD wFlags, VARIANT* args, UINT nArgs,
                         VARIANT* pResult);
