// CDialog: a dialog from a template resource (res/*.rc) or from a template in
// memory, run modally by the framework's own loop (DoModal) or modeless
// (Create). The dialog window is bound to the object from its creation on, so
// WindowProc sees every message, WM_INITDIALOG included (-> OnInitDialog).
#pragma once

#include <windows.h>

#include "framework/Wnd.h"

// Passed to a dialog's DoDataExchange by UpdateData.
class CDataExchange
{
public:
    CDataExchange(CWnd* pDlgWnd, BOOL bSaveAndValidate)
        : m_bSaveAndValidate(bSaveAndValidate), m_pDlgWnd(pDlgWnd), m_bFailed(FALSE)
    {
    }
    BOOL m_bSaveAndValidate;  // TRUE: controls -> members; FALSE: members -> controls
    CWnd* m_pDlgWnd;
    BOOL m_bFailed;           // set by a step that could not be done
};

// Binds rControl to the dialog's control nIDC (SubclassWindow), once; a
// missing control marks the exchange failed.
void DDX_Control(CDataExchange* pDX, int nIDC, CWnd& rControl);

class CDialog : public CWnd
{
public:
    CDialog();
    explicit CDialog(UINT nIDTemplate, CWnd* pParentWnd = NULL);
    explicit CDialog(LPCWSTR lpszTemplateName, CWnd* pParentWnd = NULL);
    virtual ~CDialog();

    // Modeless: the window is created (and OnInitDialog run) before it returns.
    BOOL Create(UINT nIDTemplate, CWnd* pParentWnd = NULL);
    BOOL Create(LPCWSTR lpszTemplateName, CWnd* pParentWnd = NULL);
    // The template must stay valid until the window is created.
    BOOL CreateIndirect(LPCDLGTEMPLATEW lpDialogTemplate, CWnd* pParentWnd = NULL);

    // Makes DoModal use a template in memory; it must stay valid until
    // DoModal returns.
    BOOL InitModalIndirect(LPCDLGTEMPLATEW lpDialogTemplate, CWnd* pParentWnd = NULL);

    // Runs the dialog until EndDialog: the owner (the parent's top-level
    // window, else the application's main window) is disabled meanwhile.
    // Returns EndDialog's value, or -1 when the dialog could not be created
    // or its window went away without EndDialog (also on WM_QUIT, which is
    // posted again for the loop outside).
    virtual INT_PTR DoModal();

    // Modal: the loop ends with nResult. Modeless: the window is hidden
    // (::EndDialog). May be called from OnInitDialog, and from any thread.
    void EndDialog(int nResult);

    // The base runs UpdateData(FALSE) and returns TRUE (the system then gives
    // the first control the focus).
    virtual BOOL OnInitDialog();
    // Binds member controls (DDX_Control) and moves values between members
    // and controls; the base does nothing.
    virtual void DoDataExchange(CDataExchange* pDX);
    // FALSE when a step of DoDataExchange failed.
    BOOL UpdateData(BOOL bSaveAndValidate = TRUE);
    // IDOK / IDCANCEL: the modal dialog ends with that value; a modeless one
    // is destroyed.
    virtual void OnOK();
    virtual void OnCancel();

    // Keyboard messages for the dialog or its controls go through
    // IsDialogMessage (Tab, arrows). The Esc and Enter key-downs are
    // swallowed, so no page or popup closes or clicks on them, unless
    // m_bPassEscEnter is set (then Esc -> IDCANCEL, Enter -> IDOK).
    virtual BOOL PreTranslateMessage(MSG* pMsg) override;

    // WM_INITDIALOG -> OnInitDialog; the rest as CWnd.
    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    // IDOK and IDCANCEL clicks (and Enter / Esc from IsDialogMessage) call OnOK / OnCancel.
    virtual BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

    BOOL IsModal() const { return m_bModal; }
    CWnd* m_pParentWnd;

protected:
    LPCWSTR m_lpszTemplateName;            // resource name or MAKEINTRESOURCE id
    LPCDLGTEMPLATEW m_lpDialogTemplate;    // template in memory, if any
    // Set in the constructor of a dialog that answers Esc and Enter itself
    // (a message box); FALSE by default.
    BOOL m_bPassEscEnter;

private:
    LPCDLGTEMPLATEW LoadTemplate() const;
    BOOL CreateFromTemplate(LPCDLGTEMPLATEW lpTemplate, HWND hWndParent);

    BOOL m_bModal;
    volatile LONG m_bEndModal;
    volatile LONG m_nModalResult;
};

// The dialog procedure handed to the system; the object's WindowProc does the
// real work, so it only binds the window if the creation hook missed it.
INT_PTR CALLBACK AfxDlgProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);

// The base of every dialog of the program; no behaviour beyond CDialog's.
class CDialogEx : public CDialog
{
public:
    using CDialog::CDialog;
};
