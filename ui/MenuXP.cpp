/*
 * Measures and paints owner-drawn menu items from records whose addresses travel as the items'
 * data. The system asks MeasureItem for a size and DrawItem for the picture; both turn the item
 * data back into a record through FromItemData and do nothing when that fails. DrawItem picks side
 * bar, separator or text item, in that order, and text items go through DrawBackground, DrawText
 * and DrawMenuText. The menu owns the records, the background bitmap and its CMenuXP submenus, and
 * ClearItemData releases them before the menu handle goes.
 */
#include "ui/MenuXP.h"

#include <vector>

#include "core/Literal.h"

// --- records -----------------------------------------------------------------

CMenuXPItem::CMenuXPItem()
    : m_dwMagicNum(kMagic),
      m_dwID(0),
      m_bSeparator(false),
      m_bSideBar(false),
      m_bButtonOnly(false),
      m_hIcon(NULL),
      m_nSize(20)
{
}

// The record owns its icon, so the same handle must not be given to two records.
CMenuXPItem::~CMenuXPItem()
{
    if (m_hIcon != NULL)
        ::DestroyIcon(m_hIcon);
}

// The magic number tells these records from other item data. It is read through the pointer, so a
// non-null value must point to readable memory.
CMenuXPItem* CMenuXPItem::FromItemData(ULONG_PTR itemData)
{
    CMenuXPItem* pItem = reinterpret_cast<CMenuXPItem*>(itemData);
    if (pItem == nullptr || pItem->m_dwMagicNum != kMagic)
        return nullptr;
    return pItem;
}

CMenuXPText::CMenuXPText(UINT nID, LPCWSTR lpszText)
{
    m_dwID = nID;
    m_strText = lpszText != NULL ? lpszText : L"";
}

CMenuXPSeparator::CMenuXPSeparator()
{
    m_bSeparator = true;
}

// --- the menu ----------------------------------------------------------------

CMenuXP::CMenuXP()
    : m_clrBackGround(::GetSysColor(COLOR_MENU)),
      m_clrSelectedBar(::GetSysColor(COLOR_HIGHLIGHT)),
      m_clrText(::GetSysColor(COLOR_MENUTEXT)),
      m_clrSelectedText(::GetSysColor(COLOR_HIGHLIGHTTEXT)),
      m_clrDisabledText(::GetSysColor(COLOR_GRAYTEXT)),
      m_clrIconArea(::GetSysColor(COLOR_MENU)),
      m_clrSideBarStart(RGB(0, 0, 0xC0)),
      m_clrSideBarEnd(RGB(0, 0, 0)),
      m_hBitmap(NULL)
{
    NONCLIENTMETRICSW metrics = {};
    metrics.cbSize = sizeof(metrics);
    if (::SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0))
        m_fontMenu.CreateFontIndirect(&metrics.lfMenuFont);
    else
        m_fontMenu.Attach(::GetStockObject(DEFAULT_GUI_FONT));
}

CMenuXP::~CMenuXP()
{
    ClearItemData();
}

// The new font is made in a local object first, so a failure leaves the current menu font in use.
// nHeight goes straight into lfHeight, where a negative value asks for a character height and a
// positive one for a cell height.
BOOL CMenuXP::SetMenuFont(int nHeight, LPCWSTR lpszFaceName, BOOL bBold, BOOL bItalic)
{
    LOGFONTW lf = {};
    lf.lfHeight = nHeight;
    lf.lfWeight = bBold ? FW_BOLD : FW_NORMAL;
    lf.lfItalic = bItalic ? 1 : 0;
    lf.lfCharSet = DEFAULT_CHARSET;
    lstrcpynW(lf.lfFaceName, lpszFaceName != NULL ? lpszFaceName : L"", LF_FACESIZE);
    CFont font;
    if (!font.CreateFontIndirect(&lf))
        return FALSE;
    m_fontMenu.DeleteObject();
    m_fontMenu.Attach(font.Detach());
    return TRUE;
}

BOOL CMenuXP::MakeBoldFont(CFont& font) const
{
    LOGFONTW lf = {};
    if (m_fontMenu.GetSafeHandle() == NULL || m_fontMenu.GetLogFont(&lf) == 0)
        return FALSE;
    lf.lfWeight = FW_BOLD;
    return font.CreateFontIndirect(&lf);
}

void CMenuXP::ClearItemData()
{
    if (m_hBitmap != NULL)
    {
        ::DeleteObject(m_hBitmap);
        m_hBitmap = NULL;
    }
    if (m_hMenu == NULL)
        return;
    // Runs from the last item up, because removing a submenu shifts the items after it: taking out
    // item 2 leaves 1 and 0 where they were. A failed count of -1 starts the loop at -2, so it
    // ends at once.
    for (int i = (int)GetMenuItemCount() - 1; i >= 0; --i)
    {
        MENUITEMINFOW info = {sizeof(info)};
        info.fMask = MIIM_FTYPE | MIIM_DATA | MIIM_SUBMENU;
        if (!GetMenuItemInfo((UINT)i, &info, TRUE))
            continue;
        if ((info.fType & MFT_OWNERDRAW) != 0)
        {
            if (CMenuXPItem* pItem = CMenuXPItem::FromItemData(info.dwItemData))
            {
                // Cleared first: a draw that still comes must not find a freed record.
                MENUITEMINFOW clear = {sizeof(clear)};
                clear.fMask = MIIM_DATA;
                ::SetMenuItemInfoW(m_hMenu, (UINT)i, TRUE, &clear);
                delete pItem;
            }
        }
        if (info.hSubMenu != NULL)
        {
            if (CMenuXP* pSub = dynamic_cast<CMenuXP*>(CMenu::FromHandlePermanent(info.hSubMenu)))
            {
                // Out of this menu first, so destroying it does not destroy the submenu twice.
                RemoveMenu((UINT)i, MF_BYPOSITION);
                delete pSub;
            }
        }
    }
}

void CMenuXP::MeasureItem(LPMEASUREITEMSTRUCT lpMeasureItemStruct)
{
    if (lpMeasureItemStruct == NULL || lpMeasureItemStruct->CtlType != ODT_MENU)
        return;
    CMenuXPItem* pItem = CMenuXPItem::FromItemData(lpMeasureItemStruct->itemData);
    if (pItem == nullptr)
        return;

    if (pItem->m_bSideBar)
    {
        lpMeasureItemStruct->itemWidth = (UINT)pItem->m_nSize;
        lpMeasureItemStruct->itemHeight = 0;
    }
    else if (pItem->m_bSeparator)
    {
        lpMeasureItemStruct->itemHeight = (UINT)(::GetSystemMetrics(SM_CYMENUCHECK) / 2);
        lpMeasureItemStruct->itemWidth = 0;
    }
    else
    {
        // Measured in bold because the default item is drawn in bold and must fit as well.
        CRect rcText(0, 0, 0, 0);
        HDC hdc = ::GetDC(NULL);
        if (hdc != NULL)
        {
            CFont bold;
            HGDIOBJ oldFont = NULL;
            if (MakeBoldFont(bold))
                oldFont = ::SelectObject(hdc, bold.GetSafeHandle());
            ::DrawTextW(hdc, pItem->m_strText, pItem->m_strText.GetLength(), &rcText,
                        DT_CALCRECT | DT_SINGLELINE | DT_VCENTER);
            if (oldFont != NULL)
                ::SelectObject(hdc, oldFont);
            ::ReleaseDC(NULL, hdc);
        }
        int height = pItem->m_nSize + 4;
        if (rcText.Height() > height)
            height = rcText.Height();
        lpMeasureItemStruct->itemHeight = (UINT)height;
        // With m_nSize 20 and text 100 wide this gives 2 * 20 + 100 + 12 = 152; a button-only item
        // is as wide as it is high.
        lpMeasureItemStruct->itemWidth = pItem->m_bButtonOnly
                                             ? (UINT)height
                                             : (UINT)(2 * pItem->m_nSize + rcText.Width() + 12);
    }
    // The system adds room for a check mark to every item's width.
    lpMeasureItemStruct->itemWidth += (UINT)(1 - ::GetSystemMetrics(SM_CXMENUCHECK));
}

void CMenuXP::DrawItem(LPDRAWITEMSTRUCT lpDrawItemStruct)
{
    if (lpDrawItemStruct == NULL || lpDrawItemStruct->CtlType != ODT_MENU)
        return;
    CMenuXPItem* pItem = CMenuXPItem::FromItemData(lpDrawItemStruct->itemData);
    if (pItem == nullptr)
        return;
    CDC* pDC = CDC::FromHandle(lpDrawItemStruct->hDC);
    if (pDC == NULL)
        return;
    CRect rect(lpDrawItemStruct->rcItem);
    const UINT state = lpDrawItemStruct->itemState;

    if (pItem->m_bSideBar)
    {
        // The side bar was measured with height 0, so its own rectangle cannot tell how tall it
        // must be; the clip box gives the top and bottom.
        CRect clip;
        pDC->GetClipBox(&clip);
        CRect bar(rect.left, clip.top, rect.right, clip.bottom);
        DrawSideBar(pDC, bar, pItem->m_strText);
    }
    else if (pItem->m_bSeparator)
    {
        DrawBackground(pDC, rect, FALSE, FALSE);
        CRect line = rect;
        // BF_TOP draws just the top edge, so the top moves to the middle: 4 pixels down in a row 8
        // high.
        line.top += rect.Height() / 2;
        ::DrawEdge(pDC->GetSafeHdc(), &line, EDGE_ETCHED, BF_TOP);
    }
    else
    {
        const BOOL selected = (state & ODS_SELECTED) != 0;
        const BOOL disabled = (state & ODS_GRAYED) != 0;
        DrawBackground(pDC, rect, selected, disabled);
        CRect text(rect.left + 2, rect.top, rect.right - pItem->m_nSize, rect.bottom);
        // Wine leaves ODS_DEFAULT out: the menu's own default item counts as well.
        const BOOL isDefault =
            (state & ODS_DEFAULT) != 0 ||
            ::GetMenuDefaultItem((HMENU)lpDrawItemStruct->hwndItem, FALSE, GMDI_USEDISABLED) ==
                lpDrawItemStruct->itemID;
        DrawText(pDC, text, pItem->m_strText, isDefault, selected, disabled);
    }
}

// The bitmap is read at the same coordinates as the target, so neighbouring items show one
// continuous picture: an item at top 24 copies from row 24 on. A selected, enabled item gets the
// solid bar instead, and a disabled one keeps the picture even when selected. Without a bitmap,
// selection alone picks the colour.
void CMenuXP::DrawBackground(CDC* pDC, CRect rect, BOOL bSelected, BOOL bDisabled)
{
    if (m_hBitmap != NULL && (!bSelected || bDisabled) &&
        (m_memDC.GetSafeHdc() != NULL || m_memDC.CreateCompatibleDC(pDC)))
    {
        // Selected for the copy only: ClearItemData could not delete a bitmap still held by
        // m_memDC.
        HGDIOBJ old = ::SelectObject(m_memDC.GetSafeHdc(), m_hBitmap);
        pDC->BitBlt(rect.left, rect.top, rect.Width(), rect.Height(), &m_memDC, rect.left,
                    rect.top, SRCCOPY);
        ::SelectObject(m_memDC.GetSafeHdc(), old);
        return;
    }
    CBrush brush(bSelected ? m_clrSelectedBar : m_clrBackGround);
    CBrush* pOld = pDC->SelectObject(&brush);
    ::PatBlt(pDC->GetSafeHdc(), rect.left, rect.top, rect.Width(), rect.Height(), PATCOPY);
    if (pOld != NULL)
        pDC->SelectObject(pOld);
}

// Checked wins over selected: a checked item stays sunken while it is selected, and a disabled one
// has no frame.
void CMenuXP::DrawButtonFrame(CDC* pDC, CRect rect, BOOL bSelected, BOOL bDisabled, BOOL bChecked)
{
    if (bDisabled)
        return;
    if (bChecked)
        ::DrawEdge(pDC->GetSafeHdc(), &rect, BDR_SUNKENOUTER, BF_RECT);
    else if (bSelected)
        ::DrawEdge(pDC->GetSafeHdc(), &rect, BDR_RAISEDINNER, BF_RECT);
}

void CMenuXP::DrawIcon(CDC* pDC, CRect rect, HICON hIcon, BOOL bDisabled)
{
    if (hIcon == NULL)
        return;
    const int cx = ::GetSystemMetrics(SM_CXSMICON);
    const int cy = ::GetSystemMetrics(SM_CYSMICON);
    // Centred: a 16-pixel icon in a rectangle 20 wide starts 2 pixels in. An icon larger than the
    // rectangle gets a negative offset and sticks out on both sides.
    const int x = rect.left + (rect.Width() - cx) / 2;
    const int y = rect.top + (rect.Height() - cy) / 2;
    if (bDisabled)
        ::DrawStateW(pDC->GetSafeHdc(), NULL, NULL, (LPARAM)hIcon, 0, x, y, cx, cy,
                     DST_ICON | DSS_DISABLED);
    else
        ::DrawIconEx(pDC->GetSafeHdc(), x, y, hIcon, cx, cy, 0, NULL, DI_NORMAL);
}

void CMenuXP::DrawSideBar(CDC* pDC, CRect rect, const CString& strText)
{
    const int width = rect.Width() + 3;
    const int height = rect.Height();
    if (width <= 0 || height <= 0)
        return;

    // 256 steps from the top colour to the bottom colour; row r takes step 256 r / height.
    COLORREF table[256];
    // Dividing by 255 makes entry 0 the start colour and entry 255 exactly the end colour. For a
    // blue part going from 192 to 0, entry 128 is 192 - 96 = 96.
    for (int i = 0; i < 256; ++i)
    {
        const int r = GetRValue(m_clrSideBarStart) +
                      (GetRValue(m_clrSideBarEnd) - GetRValue(m_clrSideBarStart)) * i / 255;
        const int g = GetGValue(m_clrSideBarStart) +
                      (GetGValue(m_clrSideBarEnd) - GetGValue(m_clrSideBarStart)) * i / 255;
        const int b = GetBValue(m_clrSideBarStart) +
                      (GetBValue(m_clrSideBarEnd) - GetBValue(m_clrSideBarStart)) * i / 255;
        table[i] = RGB(r, g, b);
    }
    CDC mem;
    CBitmap bitmap;
    if (!mem.CreateCompatibleDC(pDC) || !bitmap.CreateCompatibleBitmap(pDC, width, height))
        return;
    CBitmap* pOld = mem.SelectObject(&bitmap);
    for (int row = 0; row < height; ++row)
    {
        // For a bar 512 high each step covers two rows, and the last row gives 256 * 511 / 512 =
        // 255. The 64-bit product cannot overflow with a large height.
        int step = (int)(256LL * row / height);
        if (step > 255)
            step = 255;
        mem.FillSolidRect(0, row, width, 1, table[step]);
    }
    pDC->BitBlt(rect.left, rect.top, rect.Width(), height, &mem, 0, 0, SRCCOPY);
    if (pOld != NULL)
        mem.SelectObject(pOld);

    if (strText.IsEmpty())
        return;
    CFont font;
    // 900 tenths of a degree turn the text upright, reading from bottom to top, so it is placed by
    // the bottom left corner of the bar.
    if (!font.CreateFontW(16, 0, 900, 900, FW_BOLD, 0, 0, 0, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                          CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, LW(L"Tahoma")))
        return;
    CFont* pOldFont = pDC->SelectObject(&font);
    const int oldMode = pDC->SetBkMode(TRANSPARENT);
    const COLORREF oldColour = pDC->SetTextColor(RGB(255, 255, 255));
    pDC->TextOut(rect.left + 2, rect.bottom - 4, strText);
    pDC->SetTextColor(oldColour);
    pDC->SetBkMode(oldMode);
    if (pOldFont != NULL)
        pDC->SelectObject(pOldFont);
}

void CMenuXP::DrawText(CDC* pDC, CRect rect, const CString& strText, BOOL bDefault,
                       BOOL bSelected, BOOL bDisabled)
{
    CFont bold;
    CFont* pFont = &m_fontMenu;
    // If the bold copy cannot be made, the default item falls back to the normal menu font.
    if (bDefault && MakeBoldFont(bold))
        pFont = &bold;
    CFont* pOldFont = pFont->GetSafeHandle() != NULL ? pDC->SelectObject(pFont) : NULL;
    const int oldMode = pDC->SetBkMode(TRANSPARENT);

    if (!bDisabled)
    {
        DrawMenuText(pDC, rect, strText, bSelected ? m_clrSelectedText : m_clrText);
    }
    else
    {
        // Embossed: a light copy one pixel down and right, the grey text on top.
        if (!bSelected)
        {
            CRect shadow = rect;
            shadow.OffsetRect(1, 1);
            DrawMenuText(pDC, shadow, strText, m_clrSelectedText);
        }
        DrawMenuText(pDC, rect, strText, m_clrDisabledText);
    }

    pDC->SetBkMode(oldMode);
    if (pOldFont != NULL)
        pDC->SelectObject(pOldFont);
}

// The mark fits a 7 by 7 box centred in the rectangle. Three copies of one stroke, each a pixel
// lower, make it three pixels thick; LineTo leaves out its end point, so the last column drawn is
// x + 6.
void CMenuXP::DrawCheckMark(CDC* pDC, CRect rect)
{
    CPen pen(PS_SOLID, 1, RGB(0, 0, 0));
    CPen* pOld = pDC->SelectObject(&pen);
    const int x = rect.left + (rect.Width() - 7) / 2;
    const int y = rect.top + (rect.Height() - 7) / 2;
    for (int stroke = 0; stroke < 3; ++stroke)
    {
        pDC->MoveTo(x, y + 2 + stroke);
        pDC->LineTo(x + 2, y + 4 + stroke);
        pDC->LineTo(x + 7, y - 1 + stroke);
    }
    if (pOld != NULL)
        pDC->SelectObject(pOld);
}

void CMenuXP::DrawMenuText(CDC* pDC, CRect rect, const CString& strText, COLORREF clr)
{
    const COLORREF old = pDC->SetTextColor(clr);
    // Text before the first tab goes left and the rest goes right in the same rectangle: "Open", a
    // tab and "Ctrl+O" put Ctrl+O at the right edge, like a shortcut column.
    const int tab = strText.Find(L'\t');
    if (tab < 0)
    {
        pDC->DrawText(strText, &rect, DT_SINGLELINE | DT_VCENTER);
    }
    else
    {
        CString left = strText.Left(tab);
        CString right = strText.Mid(tab + 1);
        pDC->DrawText(left, &rect, DT_SINGLELINE | DT_VCENTER);
        pDC->DrawText(right, &rect, DT_SINGLELINE | DT_VCENTER | DT_RIGHT);
    }
    pDC->SetTextColor(old);
}
