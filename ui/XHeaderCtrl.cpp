/*
 * Paints the header from its items' own data. PaintColumns walks the columns in display order and
 * hands an owner-drawn one to DrawItem, the others to DrawColumn, which puts the check box at the
 * left, the bitmap at the right and the text in what remains. WindowProc refreshes the cached
 * colours and image size before the base class handles the message, so painting can rely on them.
 */
#include "ui/XHeaderCtrl.h"

#include <vector>

#include "ui/MyMemDC.h"

void DrawXListCheckbox(CDC* pDC, const CRect& box, BOOL bChecked, COLORREF crTick)
{
    pDC->FillSolidRect(&box, ::GetSysColor(COLOR_WINDOW));
    CBrush frame(kXListBoxFrame);
    pDC->FrameRect(&box, &frame);
    if (!bChecked)
        return;
    // Two legs of 1-pixel strokes, 3 pixels high, drawn right to left: four
    // going down, then three going up.
    int x = box.left + 9;
    // With the box at 0,0 the strokes start at x 9, y 3, step down to x 6, y 6 and climb back to x
    // 3, y 3. The offsets are fixed and do not grow with the box.
    int y = box.top + 3;
    for (int i = 0; i < 7; ++i)
    {
        pDC->FillSolidRect(x, y, 1, 3, crTick);
        --x;
        y += i < 3 ? 1 : -1;
    }
}

CXHeaderCtrl::CXHeaderCtrl()
    : m_nFormat(-1), m_bDividerLines(TRUE), m_bDoubleBuffer(TRUE), m_nSpace(6), m_sizeImage(0, 0)
{
    LoadColours();
}

void CXHeaderCtrl::LoadColours()
{
    m_cr3DHighLight = ::GetSysColor(COLOR_3DHIGHLIGHT);
    m_cr3DShadow = ::GetSysColor(COLOR_3DSHADOW);
    m_cr3DFace = ::GetSysColor(COLOR_3DFACE);
    m_crBtnText = ::GetSysColor(COLOR_BTNTEXT);
}

LRESULT CXHeaderCtrl::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message)
    {
    case WM_SYSCOLORCHANGE:
        LoadColours();
        break;
    case HDM_SETIMAGELIST:
    {
        // Only the size is noted here; the base class still gets the message and stores the list.
        // A null or empty list gives 0 x 0, which makes DrawCheckbox fall back to the drawn box.
        IMAGEINFO info = {};
        HIMAGELIST hList = (HIMAGELIST)lParam;
        if (hList != NULL && ::ImageList_GetImageInfo(hList, 0, &info))
            m_sizeImage = CSize(info.rcImage.right - info.rcImage.left,
                                info.rcImage.bottom - info.rcImage.top);
        else
            m_sizeImage = CSize(0, 0);
        break;
    }
    default:
        break;
    }
    return CHeaderCtrl::WindowProc(message, wParam, lParam);
}

BOOL CXHeaderCtrl::OnEraseBkgnd(CDC*)
{
    // Claims the background is done, since PaintColumns fills the whole clip itself; erasing first
    // would flicker.
    return TRUE;
}

void CXHeaderCtrl::OnLButtonDblClk(UINT nFlags, CPoint point)
{
    // A double click on a column's box toggles it twice, as two clicks would.
    SendMessage(WM_LBUTTONDOWN, nFlags, MAKELPARAM(point.x, point.y));
}

void CXHeaderCtrl::OnPaint()
{
    CPaintDC dc(this);
    CRect clip;
    dc.GetClipBox(&clip);
    if (m_bDoubleBuffer)
    {
        // Declared in an inner block so that it is destroyed before the paint DC it was made from.
        CMyMemDC memDC(&dc, NULL);
        PaintColumns(&memDC, clip);
    }
    else
    {
        PaintColumns(&dc, clip);
    }
}

void CXHeaderCtrl::PaintColumns(CDC* pDC, const CRect& clip)
{
    pDC->FillSolidRect(&clip, m_cr3DFace);
    const int saved = pDC->SaveDC();
    HFONT hFont = GetFont();
    if (hFont != NULL)
        ::SelectObject(pDC->GetSafeHdc(), hFont);
    pDC->SetTextColor(m_crBtnText);
    pDC->SetBkColor(m_cr3DFace);
    pDC->SetBkMode(TRANSPARENT);

    CRect client;
    GetClientRect(&client);
    const int count = GetItemCount();
    std::vector<int> order((size_t)(count > 0 ? count : 0));
    // Without a readable order the columns are painted by index.
    if (count > 0 && !GetOrderArray(order.data(), count))
        for (int i = 0; i < count; ++i)
            order[(size_t)i] = i;

    int totalWidth = 0;
    for (int n = 0; n < count; ++n)
    {
        const int column = order[(size_t)n];
        CRect rect;
        if (!GetItemRect(column, &rect))
            continue;
        // Measured before the clip test, so that the outer border spans all the columns even when
        // only one is repainted.
        if (rect.right > totalWidth)
            totalWidth = rect.right;
        CRect test;
        if (!::IntersectRect(&test, &rect, &clip))
            continue;

        // Room for 259 characters and the terminator; a longer title is cut.
        wchar_t text[260] = L"";
        HDITEMW hdi = {};
        hdi.mask = HDI_FORMAT | HDI_TEXT | HDI_IMAGE | HDI_BITMAP | HDI_LPARAM;
        hdi.pszText = text;
        hdi.cchTextMax = 260;
        if (!GetItem(column, &hdi))
            continue;

        if (hdi.fmt & HDF_OWNERDRAW)
        {
            DRAWITEMSTRUCT dis = {};
            dis.CtlType = ODT_HEADER;
            dis.CtlID = (UINT)GetDlgCtrlID();
            dis.itemID = (UINT)column;
            dis.itemAction = ODA_DRAWENTIRE;
            dis.hwndItem = m_hWnd;
            dis.hDC = pDC->GetSafeHdc();
            dis.rcItem = rect;
            dis.itemData = (ULONG_PTR)hdi.lParam;
            DrawItem(&dis);
        }
        else
        {
            CRect inner = rect;
            // With the initial margin of 6, a 100-pixel column leaves 88 for its contents.
            inner.DeflateRect(m_nSpace, 0);
            DrawColumn(pDC, inner, hdi);
        }

        if (m_bDividerLines)
        {
            pDC->FillSolidRect(rect.right - 2, rect.top + 2, 1, rect.Height() - 4, m_cr3DShadow);
            pDC->FillSolidRect(rect.right - 1, rect.top + 2, 1, rect.Height() - 4, m_cr3DHighLight);
        }
    }
    pDC->Draw3dRect(0, 0, totalWidth, client.Height(), m_cr3DHighLight, m_cr3DShadow);
    pDC->RestoreDC(saved);
}

int CXHeaderCtrl::DrawCheckbox(CDC* pDC, const CRect& rect, int nState)
{
    if (nState == kNoCheckbox)
        return 0;
    HIMAGELIST hList = (HIMAGELIST)SendMessage(HDM_GETIMAGELIST);
    // The state serves directly as the image index: image 1 is the unchecked box and image 2 the
    // checked one. Image 0 is not drawn, as state 0 has returned already.
    if (hList != NULL && m_sizeImage.cx > 0)
    {
        const int y = rect.top + (rect.Height() - m_sizeImage.cy) / 2;
        ::ImageList_Draw(hList, nState, pDC->GetSafeHdc(), rect.left, y, ILD_TRANSPARENT);
        return m_sizeImage.cx;
    }
    // In a 20-pixel header the 13-pixel box starts 3 pixels down, the half pixel being dropped.
    const int y = rect.top + (rect.Height() - kBoxSize) / 2;
    DrawXListCheckbox(pDC, CRect(rect.left, y, rect.left + kBoxSize, y + kBoxSize),
                      nState == kChecked, kXListTick);
    return kBoxSize;
}

void CXHeaderCtrl::DrawColumn(CDC* pDC, CRect rect, const HDITEMW& hdi)
{
    const int boxWidth = DrawCheckbox(pDC, rect, hdi.iImage);
    // A 13-pixel box and a gap of 6 move the text 19 pixels to the right.
    if (boxWidth > 0)
        rect.left += boxWidth + m_nSpace;

    if ((hdi.fmt & HDF_BITMAP) && hdi.hbm != NULL)
    {
        BITMAP bm = {};
        // A bitmap wider than the space left is omitted, not cut, and the text keeps the room.
        if (::GetObjectW(hdi.hbm, sizeof(bm), &bm) != 0 && bm.bmWidth <= rect.Width())
        {
            CDC memDC;
            if (memDC.CreateCompatibleDC(pDC))
            {
                // The old bitmap has to go back in before memDC ends, because a bitmap can be
                // selected into only one DC at a time.
                HGDIOBJ old = ::SelectObject(memDC.GetSafeHdc(), hdi.hbm);
                const int x = rect.right - bm.bmWidth;
                const int y = rect.top + (rect.Height() - bm.bmHeight) / 2;
                pDC->BitBlt(x, y, bm.bmWidth, bm.bmHeight, &memDC, 0, 0, SRCCOPY);
                ::SelectObject(memDC.GetSafeHdc(), old);
                rect.right = x - m_nSpace;
            }
        }
    }

    if ((hdi.fmt & HDF_STRING) && hdi.pszText != NULL && rect.Width() > 0)
    {
        int justify = m_nFormat == -1 ? (hdi.fmt & HDF_JUSTIFYMASK) : m_nFormat;
        UINT align = justify == HDF_CENTER ? DT_CENTER : justify == HDF_RIGHT ? DT_RIGHT : DT_LEFT;
        pDC->DrawText(hdi.pszText, -1, &rect,
                      align | DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS | DT_NOPREFIX);
    }
}
