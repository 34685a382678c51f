#include "framework/Dialog.h"

#include <exception>

#include "framework/Trace.h"
#include "framework/WinApp.h"
#include "framework/WndInternal.h"

namespace {

// A template name for log lines: "#id" or the name itself.
struct TemplateName
{
    explicit TemplateName(LPCWSTR name)
    {
        if (name == NULL)
            lstrcpynW(text, L"(none)", 32);
        else if (IS_INTRESOURCE(name))
            wsprintfW(text, L"#%u", (unsigned)(UINT_PTR)name);
        else
            lstrcpynW(text, name, 32);
    }
    wchar_t text[32];
};

// No parent given: the application's main window owns the dialog, as long as
// it is a live window other than the dialog itself.
HWND ParentOrMainWindow(CWnd* pParentWnd, const CWnd* pSelf)
{
    if (pParentWnd != NULL)
        return pParentWnd->m_hWnd;
    CWinApp* app = AfxGetApp();
    if (app != nullptr && app->m_pMainWnd != NULL && app->m_pMainWnd != pSelf &&
        ::IsWindow(app->m_pMainWnd->m_hWnd))
        return app->m_pMainWnd->m_hWnd;
    return NULL;
}

}  // namespace

CDialog::CDialog()
    : m_pParentWnd(NULL),
      m_lpszTemplateName(NULL),
      m_lpDialogTemplate(NULL),
      m_bPassEscEnter(FALSE),
      m_bModal(FALSE),
      m_bEndModal(0),
      m_nModalResult(-1)
{
}

CDialog::CDialog(UINT nIDTemplate, CWnd* pParentWnd) : CDialog()
{
    m_lpszTemplateName = MAKEINTRESOURCEW(nIDTemplate);
    m_pParentWnd = pParentWnd;
}

CDialog::CDialog(LPCWSTR lpszTemplateName, CWnd* pParentWnd) : CDialog()
{
    m_lpszTemplateName = lpszTemplateName;
    m_pParentWnd = pParentWnd;
}

CDialog::~CDialog()
{
}

LPCDLGTEMPLATEW CDialog::LoadTemplate() const
{
    if (m_lpszTemplateName == NULL)
    {
        AfxTrace(L"CDialog: no dialog template given");
        return NULL;
    }
    HINSTANCE hInst = AfxGetResourceHandle();
    HRSRC hRes = ::FindResourceW(hInst, m_lpszTemplateName, RT_DIALOG);
    if (hRes == NULL)
    {
        AfxTraceLastError(L"FindResourceW", TemplateName(m_lpszTemplateName).text);
        return NULL;
    }
    HGLOBAL hData = ::LoadResource(hInst, hRes);
    LPCDLGTEMPLATEW lpTemplate = hData != NULL ? (LPCDLGTEMPLATEW)::LockResource(hData) : NULL;
    if (lpTemplate == NULL)
        AfxTraceLastError(L"LoadResource", TemplateName(m_lpszTemplateName).text);
    return lpTemplate;
}

BOOL CDialog::CreateFromTemplate(LPCDLGTEMPLATEW lpTemplate, HWND hWndParent)
{
    if (m_hWnd != NULL)
    {
        AfxTrace(L"CDialog: the object already has window %p", (void*)m_hWnd);
        return FALSE;
    }
    if (lpTemplate == NULL)
        return FALSE;
    CWnd* previous = AfxBeginWindowCreate(this);
    HWND hWnd = ::CreateDialogIndirectParamW(AfxGetResourceHandle(), lpTemplate, hWndParent,
                                             AfxDlgProc, (LPARAM)this);
    DWORD error = GetLastError();
    AfxEndWindowCreate(previous);
    if (hWnd == NULL)
    {
        AfxTraceError(L"CreateDialogIndirectParamW", TemplateName(m_lpszTemplateName).text, error);
        return FALSE;
    }
    return m_hWnd == hWnd;
}

BOOL CDialog::Create(UINT nIDTemplate, CWnd* pParentWnd)
{
    return Create(MAKEINTRESOURCEW(nIDTemplate), pParentWnd);
}

BOOL CDialog::Create(LPCWSTR lpszTemplateName, CWnd* pParentWnd)
{
    if (m_hWnd != NULL)
        return FALSE;
    m_lpszTemplateName = lpszTemplateName;
    m_pParentWnd = pParentWnd;
    m_bModal = FALSE;
    return CreateFromTemplate(LoadTemplate(), ParentOrMainWindow(pParentWnd, this));
}

BOOL CDialog::CreateIndirect(LPCDLGTEMPLATEW lpDialogTemplate, CWnd* pParentWnd)
{
    if (m_hWnd != NULL)
        return FALSE;
    m_pParentWnd = pParentWnd;
    m_bModal = FALSE;
    return CreateFromTemplate(lpDialogTemplate, ParentOrMainWindow(pParentWnd, this));
}

BOOL CDialog::InitModalIndirect(LPCDLGTEMPLATEW lpDialogTemplate, CWnd* pParentWnd)
{
    m_lpDialogTemplate = lpDialogTemplate;
    m_pParentWnd = pParentWnd;
    return lpDialogTemplate != NULL;
}

INT_PTR CDialog::DoModal()
{
    if (m_hWnd != NULL)
    {
        AfxTrace(L"CDialog::DoModal: the dialog already has window %p", (void*)m_hWnd);
        return -1;
    }
    LPCDLGTEMPLATEW lpTemplate = m_lpDialogTemplate != NULL ? m_lpDialogTemplate : LoadTemplate();
    if (lpTemplate == NULL)
        return -1;

    HWND hWndOwner = ParentOrMainWindow(m_pParentWnd, this);
    if (hWndOwner != NULL)
        hWndOwner = ::GetAncestor(hWndOwner, GA_ROOT);
    bool ownerDisabled = false;
    if (hWndOwner != NULL && ::IsWindowEnabled(hWndOwner))
    {
        ::EnableWindow(hWndOwner, FALSE);
        ownerDisabled = true;
    }

    m_bModal = TRUE;
    InterlockedExchange(&m_bEndModal, 0);
    InterlockedExchange(&m_nModalResult, -1);

    if (CreateFromTemplate(lpTemplate, hWndOwner))
    {
        HWND hWnd = m_hWnd;
        if (!m_bEndModal && !::IsWindowVisible(hWnd))
            ::ShowWindow(hWnd, SW_SHOWNORMAL);

        CMessageLoopScope loop;
        MSG msg;
        while (!m_bEndModal && m_hWnd == hWnd)
        {
            if (!::PeekMessageW(&msg, NULL, 0, 0, PM_REMOVE))
            {
                loop.OnIdle();
                if (m_bEndModal || m_hWnd != hWnd)
                    break;
                ::WaitMessage();
                continue;
            }
            if (msg.message == WM_QUIT)
            {
                // The loop outside must see it too.
                ::PostQuitMessage((int)msg.wParam);
                break;
            }
            if (!AfxPreTranslateMessage(&msg))
            {
                ::TranslateMessage(&msg);
                ::DispatchMessageW(&msg);
            }
        }
    }

    // Hidden before the owner is enabled again, so activation returns to the owner.
    if (m_hWnd != NULL)
        ::SetWindowPos(m_hWnd, NULL, 0, 0, 0, 0,
                       SWP_HIDEWINDOW | SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    if (ownerDisabled)
        ::EnableWindow(hWndOwner, TRUE);
    if (hWndOwner != NULL && m_hWnd != NULL && ::GetActiveWindow() == m_hWnd)
        ::SetActiveWindow(hWndOwner);

    INT_PTR result = m_nModalResult;
    m_bModal = FALSE;
    if (m_hWnd != NULL)
        DestroyWindow();
    return result;
}

void CDialog::EndDialog(int nResult)
{
    if (m_bModal)
    {
        InterlockedExchange(&m_nModalResult, nResult);
        InterlockedExchange(&m_bEndModal, 1);
        // Wakes the loop when the call comes from another thread or a timer.
        HWND hWnd = m_hWnd;
        if (hWnd != NULL)
            ::PostMessageW(hWnd, WM_NULL, 0, 0);
    }
    else if (m_hWnd != NULL)
    {
        ::EndDialog(m_hWnd, nResult);
    }
}

BOOL CDialog::OnInitDialog()
{
    UpdateData(FALSE);
    return TRUE;
}

void CDialog::DoDataExchange(CDataExchange*)
{
}

BOOL CDialog::UpdateData(BOOL bSaveAndValidate)
{
    if (m_hWnd == NULL)
        return FALSE;
    CDataExchange dx(this, bSaveAndValidate);
    DoDataExchange(&dx);
    return !dx.m_bFailed;
}

void DDX_Control(CDataExchange* pDX, int nIDC, CWnd& rControl)
{
    if (rControl.m_hWnd != NULL)
        return;
    if (!rControl.SubclassDlgItem((UINT)nIDC, pDX->m_pDlgWnd))
        pDX->m_bFailed = TRUE;
}

void CDialog::OnOK()
{
    if (m_bModal)
        EndDialog(IDOK);
    else
        DestroyWindow();
}

void CDialog::OnCancel()
{
    if (m_bModal)
        EndDialog(IDCANCEL);
    else
        DestroyWindow();
}

BOOL CDialog::PreTranslateMessage(MSG* pMsg)
{
    if (m_hWnd == NULL || pMsg->message < WM_KEYFIRST || pMsg->message > WM_KEYLAST)
        return FALSE;
    if (pMsg->hwnd != m_hWnd && !::IsChild(m_hWnd, pMsg->hwnd))
        return FALSE;
    if (!m_bPassEscEnter && pMsg->message == WM_KEYDOWN &&
        (pMsg->wParam == VK_ESCAPE || pMsg->wParam == VK_RETURN))
        return TRUE;
    return ::IsDialogMessageW(m_hWnd, pMsg);
}

LRESULT CDialog::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_INITDIALOG)
        return OnInitDialog();
    return CWnd::WindowProc(message, wParam, lParam);
}

BOOL CDialog::OnCommand(WPARAM wParam, LPARAM lParam)
{
    // A click (code 0) or an accelerator (code 1, no control); not a list
    // box's LBN_SELCHANGE from a control that happens to have id 1.
    UINT code = HIWORD(wParam);
    if (code == BN_CLICKED || (code == 1 && lParam == 0))
    {
        switch (LOWORD(wParam))
        {
        case IDOK:
            OnOK();
            return TRUE;
        case IDCANCEL:
            OnCancel();
            return TRUE;
        default:
            break;
        }
    }
    return CWnd::OnCommand(wParam, lParam);
}

INT_PTR CALLBACK AfxDlgProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message != WM_INITDIALOG)
        return FALSE;  // everything else is handled through the object's WindowProc
    // Reached only when the creation hook did not bind the window: bind it
    // now and let the object see WM_INITDIALOG.
    CWnd* pBound = CWnd::FromHandlePermanent(hWnd);
    CDialog* pDlg = (CDialog*)lParam;
    if (pBound != NULL || pDlg == NULL)
        return TRUE;
    if (!pDlg->SubclassWindow(hWnd))
        return TRUE;
    MSG msg = {};
    msg.hwnd = hWnd;
    msg.message = message;
    msg.wParam = wParam;
    msg.lParam = lParam;
    MSG saved = AfxExchangeCurrentMessage(msg);
    INT_PTR result = TRUE;
    try
    {
        result = pDlg->WindowProc(message, wParam, lParam);
    }
    catch (const std::exception& e)
    {
        AfxTrace(L"OnInitDialog: exception for window %p: %hs", (void*)hWnd, e.what());
    }
    catch (...)
    {
        AfxTrace(L"OnInitDialog: unknown exception for window %p", (void*)hWnd);
    }
    AfxExchangeCurrentMessage(saved);
    return result;
}
