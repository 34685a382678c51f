/*
 * Redirects one paint into a bitmap and copies it out on destruction. Build picks the area and
 * decides between buffer and target; the destructor follows m_bMemDC to either copy the bitmap or
 * give up the borrowed handles, so the target DC must outlive this object.
 */
#include "ui/MyMemDC.h"

CMyMemDC::CMyMemDC(CDC* pDC) : m_oldBitmap(NULL), m_pDC(pDC), m_bMemDC(FALSE)
{
    Build(pDC, NULL, true, true);
}

CMyMemDC::CMyMemDC(CDC* pDC, const CRect* pRect) : m_oldBitmap(NULL), m_pDC(pDC), m_bMemDC(FALSE)
{
    Build(pDC, pRect, false, false);
}

void CMyMemDC::Build(CDC* pDC, const CRect* pRect, bool copyMapMode, bool fill)
{
    if (pDC == NULL || pDC->GetSafeHdc() == NULL)
        return;
    if (pRect != NULL)
        m_rect = *pRect;
    else
        pDC->GetClipBox(&m_rect);
    m_bMemDC = !pDC->IsPrinting();
    if (m_bMemDC)
    {
        if (!CreateCompatibleDC(pDC) ||
            !m_bitmap.CreateCompatibleBitmap(pDC, m_rect.Width(), m_rect.Height()))
        {
            // No buffer to be had: draw straight to the target instead.
            DeleteDC();
            m_bMemDC = FALSE;
        }
    }
    if (m_bMemDC)
    {
        m_oldBitmap = SelectObject(&m_bitmap);
        if (copyMapMode)
            SetMapMode(pDC->GetMapMode());
        // With m_rect starting at (100, 50), drawing at (110, 60) lands on bitmap pixel (10, 10),
        // so callers keep the target's coordinates.
        SetWindowOrg(m_rect.left, m_rect.top);
    }
    else
    {
        m_bPrinting = pDC->m_bPrinting;
        m_hDC = pDC->m_hDC;
        m_hAttribDC = pDC->m_hAttribDC;
    }
    if (fill)
        FillSolidRect(&m_rect, RGB(255, 255, 255));
}

CMyMemDC::~CMyMemDC()
{
    if (m_pDC == NULL)
        return;
    if (m_bMemDC)
    {
        m_pDC->BitBlt(m_rect.left, m_rect.top, m_rect.Width(), m_rect.Height(), this, m_rect.left,
                      m_rect.top, SRCCOPY);
        // A bitmap still selected into a DC cannot be deleted.
        if (m_oldBitmap != NULL)
            SelectObject(m_oldBitmap);
    }
    else
    {
        // The target's handles were only borrowed.
        m_hDC = m_hAttribDC = NULL;
    }
}
