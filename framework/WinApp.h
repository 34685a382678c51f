// CWinApp: the application object. The program defines exactly one global
// object of a class derived from it (its constructor registers it); the
// framework's WinMain finds it through AfxGetApp and runs it:
//   InitInstance; FALSE -> ExitInstance, whose result is the exit code;
//   TRUE -> Run (message loop until WM_QUIT), which ends with ExitInstance.
#pragma once

#include <windows.h>

#include "framework/Object.h"
#include "framework/String.h"

class CWnd;

class CWinApp : public CObject
{
public:
    explicit CWinApp(LPCWSTR lpszAppName = NULL);
    virtual ~CWinApp();

    CWinApp(const CWinApp&) = delete;
    CWinApp& operator=(const CWinApp&) = delete;

    // The base returns TRUE.
    virtual BOOL InitInstance();
    // The base returns the exit code of the WM_QUIT that ended Run, else 0.
    virtual int ExitInstance();
    // Message loop of the application's thread; returns ExitInstance's result.
    virtual int Run();
    // The pre-translation of Run's loop; the base walks the target window's
    // parents (AfxPreTranslateMessage).
    virtual BOOL PreTranslateMessage(MSG* pMsg);

    // Stores the key under which the program's profile would live; nothing
    // is written to the registry by the framework.
    void SetRegistryKey(LPCWSTR lpszRegistryKey);
    const CString& GetRegistryKey() const { return m_strRegistryKey; }

    // The main window: messages from workers go here. Cleared by the framework
    // when that window is destroyed.
    CWnd* m_pMainWnd;
    HINSTANCE m_hInstance;
    LPWSTR m_lpCmdLine;   // the command line after the program's name
    int m_nCmdShow;
    CString m_strAppName; // as given, else the program file's name without extension

protected:
    int m_nExitCode;      // wParam of the WM_QUIT that ended Run

private:
    CString m_strRegistryKey;
};

// The application object, or NULL before it is constructed / after it is destroyed.
CWinApp* AfxGetApp();
HINSTANCE AfxGetInstanceHandle();
// Module whose resources (dialog templates, icons, pictures) are loaded.
HINSTANCE AfxGetResourceHandle();
void AfxSetResourceHandle(HINSTANCE hInstResource);

// Enables hosting of ActiveX controls in dialogs. For now it only records the
// request; AfxIsControlContainerEnabled reports it.
void AfxEnableControlContainer();
BOOL AfxIsControlContainerEnabled();

// The run sequence behind the framework's WinMain; exposed for tests.
int AfxWinMain(HINSTANCE hInstance, LPWSTR lpCmdLine, int nCmdShow);
