// CFileDialog: the common open and save dialogs (GetOpenFileNameW,
// GetSaveFileNameW). The filter is given as MFC gives it, "Name|*.ext||".
// A process may put a chooser in place of the real dialog (tests pick a file
// without a window); the real dialog stays the default.
#pragma once

#include <windows.h>
#include <commdlg.h>

#include <functional>

#include "framework/String.h"
#include "framework/Wnd.h"

class CFileDialog
{
public:
    // Answers DoModal in place of the dialog: IDOK with *pPath set, or IDCANCEL.
    typedef std::function<INT_PTR(const CFileDialog& dialog, CString* pPath)> Chooser;

    CFileDialog(BOOL bOpenFileDialog, LPCWSTR lpszDefExt = NULL, LPCWSTR lpszFileName = NULL,
                DWORD dwFlags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, LPCWSTR lpszFilter = NULL,
                CWnd* pParentWnd = NULL);
    virtual ~CFileDialog();
    CFileDialog(const CFileDialog&) = delete;
    CFileDialog& operator=(const CFileDialog&) = delete;

    // IDOK or IDCANCEL (also when the dialog could not be shown).
    virtual INT_PTR DoModal();
    // The chosen file's full path; empty before an IDOK.
    CString GetPathName() const;
    CString GetFileExt() const;

    // What the dialog was asked for, as the chooser sees it.
    BOOL IsOpenDialog() const { return m_bOpenFileDialog; }
    CString GetDefExt() const { return m_strDefExt; }
    CString GetFilter() const { return m_strFilter; }
    CString GetInitialName() const { return m_strInitialName; }

    // Returns the chooser in place before; an empty one restores the real dialog.
    static Chooser SetChooser(Chooser chooser);

    // lpstrTitle and lpstrInitialDir may be set by the caller before DoModal.
    OPENFILENAMEW m_ofn;

protected:
    BOOL m_bOpenFileDialog;
    CString m_strDefExt;
    CString m_strFilter;      // as given, '|' between the parts
    CString m_strInitialName;
    wchar_t* m_pszFilter;     // the same with nulls, for m_ofn
    wchar_t m_szFileName[MAX_PATH * 2];
    wchar_t m_szFileTitle[MAX_PATH];
};
