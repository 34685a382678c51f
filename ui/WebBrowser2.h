// The WebBrowser ActiveX control through which the main window sends its
// usage reports. The control lives in atl.dll's host window that this object
// is bound to: a dialog template item (DDX_Control) or a window made by Create.
#pragma once

#include <windows.h>
#include <ole2.h>

#include <functional>

#include "framework/Wnd.h"

class CWebBrowser2 : public CWnd
{
public:
    CWebBrowser2() = default;

    // {8856F961-340A-11D0-A96B-00C04FD705A2}
    static CLSID GetClsid();

    // Hosts a new WebBrowser control in the rectangle; lpszClassName and
    // lpszWindowName are not used. Needs the framework's control hosting.
    BOOL Create(LPCWSTR lpszClassName, LPCWSTR lpszWindowName, DWORD dwStyle, const RECT& rect,
                CWnd* pParentWnd, UINT nID) override;

    // The control's Navigate method (dispatch id 104). A null optional
    // argument goes out as an empty one. Call it on the window's thread
    // (RPC_E_WRONG_THREAD otherwise); the result is the control's.
    HRESULT Navigate(LPCWSTR lpszURL, VARIANT* Flags = NULL, VARIANT* TargetFrameName = NULL,
                     VARIANT* PostData = NULL, VARIANT* Headers = NULL);
    // The Silent property (dispatch id 551): no dialog boxes from the control.
    HRESULT SetSilent(BOOL bNewValue);

    // Every address handed to Navigate, on the calling thread, before the
    // control sees it: lets a test record where reports would go. An empty
    // recorder removes it; the previous one is returned.
    using NavigateRecorder = std::function<void(LPCWSTR lpszURL)>;
    static NavigateRecorder SetNavigateRecorder(NavigateRecorder recorder);

protected:
    // Lets go of the window at WM_DESTROY (see the definition).
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
};
