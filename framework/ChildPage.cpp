#include "framework/ChildPage.h"

#include "framework/Trace.h"

BOOL AfxCreateChildPage(CDialog& page, UINT nIDTemplate, CWnd* pParent)
{
    if (pParent == NULL || pParent->m_hWnd == NULL)
    {
        AfxTrace(L"AfxCreateChildPage: page #%u has no parent window", nIDTemplate);
        return FALSE;
    }
    if (!page.Create(nIDTemplate, pParent))
        return FALSE;
    // A popup template would make a second top-level window.
    if ((page.GetStyle() & WS_CHILD) == 0)
    {
        AfxTrace(L"AfxCreateChildPage: template #%u is not a child window", nIDTemplate);
        page.DestroyWindow();
        return FALSE;
    }
    return TRUE;
}

BOOL AfxPlaceChildPage(CDialog& page, const RECT& rect)
{
    return page.SetWindowPos(NULL, rect.left, rect.top, rect.right - rect.left,
                             rect.bottom - rect.top, SWP_NOZORDER | SWP_NOACTIVATE);
}
