#include "framework/FileDialog.h"

#include <stdlib.h>
#include <string.h>
#include <wchar.h>

#include <mutex>

namespace {

std::mutex g_chooserLock;
CFileDialog::Chooser g_chooser;

}  // namespace

CFileDialog::CFileDialog(BOOL bOpenFileDialog, LPCWSTR lpszDefExt, LPCWSTR lpszFileName, DWORD dwFlags,
                         LPCWSTR lpszFilter, CWnd* pParentWnd)
    : m_bOpenFileDialog(bOpenFileDialog),
      m_strDefExt(lpszDefExt ? lpszDefExt : L""),
      m_strFilter(lpszFilter ? lpszFilter : L""),
      m_strInitialName(lpszFileName ? lpszFileName : L""),
      m_pszFilter(nullptr)
{
    memset(&m_ofn, 0, sizeof(m_ofn));
    memset(m_szFileName, 0, sizeof(m_szFileName));
    memset(m_szFileTitle, 0, sizeof(m_szFileTitle));
    if (lpszFileName)
        lstrcpynW(m_szFileName, lpszFileName, MAX_PATH * 2);

    // "a|b||" -> "a\0b\0\0": the dialog's own filter form.
    if (!m_strFilter.IsEmpty())
    {
        const int length = m_strFilter.GetLength();
        m_pszFilter = static_cast<wchar_t*>(calloc(static_cast<size_t>(length) + 2, sizeof(wchar_t)));
        if (m_pszFilter)
        {
            wmemcpy(m_pszFilter, m_strFilter.GetString(), static_cast<size_t>(length));
            for (int i = 0; i < length; ++i)
                if (m_pszFilter[i] == L'|')
                    m_pszFilter[i] = L'\0';
        }
    }

    m_ofn.lStructSize = sizeof(m_ofn);
    m_ofn.hwndOwner = pParentWnd ? pParentWnd->m_hWnd : nullptr;
    m_ofn.lpstrFilter = m_pszFilter;
    m_ofn.lpstrFile = m_szFileName;
    m_ofn.nMaxFile = MAX_PATH * 2;
    m_ofn.lpstrFileTitle = m_szFileTitle;
    m_ofn.nMaxFileTitle = MAX_PATH;
    m_ofn.lpstrDefExt = m_strDefExt.IsEmpty() ? nullptr : m_strDefExt.GetString();
    m_ofn.Flags = dwFlags | OFN_EXPLORER | OFN_ENABLESIZING;
}

CFileDialog::~CFileDialog()
{
    free(m_pszFilter);
}

CFileDialog::Chooser CFileDialog::SetChooser(Chooser chooser)
{
    std::lock_guard<std::mutex> lock(g_chooserLock);
    Chooser previous = g_chooser;
    g_chooser = chooser;
    return previous;
}

INT_PTR CFileDialog::DoModal()
{
    Chooser chooser;
    {
        std::lock_guard<std::mutex> lock(g_chooserLock);
        chooser = g_chooser;
    }
    if (chooser)
    {
        CString path;
        const INT_PTR result = chooser(*this, &path);
        if (result != IDOK)
            return IDCANCEL;
        lstrcpynW(m_szFileName, path.GetString(), MAX_PATH * 2);
        return IDOK;
    }
    const BOOL ok = m_bOpenFileDialog ? GetOpenFileNameW(&m_ofn) : GetSaveFileNameW(&m_ofn);
    return ok ? IDOK : IDCANCEL;
}

CString CFileDialog::GetPathName() const
{
    return CString(m_szFileName);
}

CString CFileDialog::GetFileExt() const
{
    const wchar_t* name = wcsrchr(m_szFileName, L'\\');
    name = name ? name + 1 : m_szFileName;
    const wchar_t* dot = wcsrchr(name, L'.');
    return dot ? CString(dot + 1) : CString();
}
