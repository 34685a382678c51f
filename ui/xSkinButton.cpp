/*
 * Draws a button from skin pictures and keeps the check state that an owner-drawn button does not
 * keep itself. PreSubclassWindow reads the kind from the style once, before switching the window
 * to owner drawing. After that the mouse, key and check handlers only change the hover, pressed
 * and checked flags and ask for a redraw, and DrawItem turns those flags into one picture.
 * Checking goes through BM_SETCHECK, whether it comes from the user or from code, so a radio
 * button clears its group in both cases.
 */
#include "ui/xSkinButton.h"

#include <objidl.h>
#include <gdiplus.h>

#include <set>

#include "core/SkinPack.h"
#include "ui/ClientToolTip.h"

namespace
{

const int kToolId = 1;
const int kMaxTipWidth = 400;

}  // namespace

CxSkinButton::CxSkinButton()
    : m_bChecked(false),
      m_nKind(kPush),
      m_bHovering(false),
      m_bPressed(false),
      m_pOldBmpBk(NULL),
      m_pictures(),
      m_pictureTried(),
      m_pCurrent(NULL),
      m_bCheckKind(false),
      m_hBrush(NULL)
{
}

CxSkinButton::~CxSkinButton()
{
    DeletePictures();
    if (m_hBrush != NULL)
        ::DeleteObject(m_hBrush);
    // The old bitmap goes back in first, because m_bmpBk cannot be deleted while it is still
    // selected into the DC.
    if (m_dcBk.GetSafeHdc() != NULL && m_pOldBmpBk != NULL)
        m_dcBk.SelectObject(m_pOldBmpBk);
    if (m_toolTip.m_hWnd != NULL)
        m_toolTip.DestroyWindow();
}

// Clearing the tried flags lets Picture decode again under new names. m_pCurrent owns nothing and
// points at one of the deleted images, so it is cleared as well.
void CxSkinButton::DeletePictures()
{
    for (int slot = 0; slot < kSlots; ++slot)
    {
        delete m_pictures[slot];
        m_pictures[slot] = NULL;
        m_pictureTried[slot] = false;
    }
    m_pCurrent = NULL;
}

Gdiplus::Image* CxSkinButton::Picture(Slot slot)
{
    if (!m_pictureTried[slot])
    {
        // Set before the load, so a picture that is absent is looked for once and not at every
        // draw.
        m_pictureTried[slot] = true;
        if (!m_pictureNames[slot].IsEmpty())
            m_pictures[slot] = LoadSkinImage(m_pictureNames[slot]);
    }
    return m_pictures[slot];
}

void CxSkinButton::SetSkin(const CString& normal, const CString& down, const CString& over,
                           const CString& disabled)
{
    DeletePictures();
    m_pictureNames[kNormal] = normal;
    m_pictureNames[kDown] = down;
    m_pictureNames[kOver] = over;
    m_pictureNames[kDisabled] = disabled;
}

void CxSkinButton::InitToolTip()
{
    CreateIdleToolTip(m_toolTip, this, kMaxTipWidth);
}

void CxSkinButton::SetToolTipText(LPCWSTR text)
{
    if (text == NULL)
        return;
    InitToolTip();
    SetClientToolText(m_toolTip, this, text, kToolId);
}

void CxSkinButton::PreSubclassWindow()
{
    const UINT style = GetButtonStyle();
    // BS_AUTOCHECKBOX is 3 and passes the first test. BS_AUTORADIOBUTTON is 9: 9 & 3 is 1, so it
    // fails the first and passes the second. The plain push styles 0 and 1 pass neither.
    if ((style & 0x3) == 0x3)
        m_nKind = kCheckBox;
    else if ((style & 0x9) == 0x9)
        m_nKind = kRadio;
    else
        m_nKind = kPush;
    m_bCheckKind = m_nKind != kPush;
    // The type is replaced rather than or'ed in: types with bit 2 set (the
    // plain radio, the three-state boxes) would otherwise become 0xF, which
    // is not owner-drawn.
    ModifyStyle(BS_TYPEMASK, BS_OWNERDRAW);
    CButton::PreSubclassWindow();
}

BOOL CxSkinButton::PreTranslateMessage(MSG* pMsg)
{
    InitToolTip();
    RelayToToolTip(m_toolTip, pMsg);
    return CButton::PreTranslateMessage(pMsg);
}

bool CxSkinButton::IsCursorOverButton() const
{
    POINT cursor;
    // WindowFromPoint returns the topmost window, so a spot of the button covered by another
    // window counts as outside.
    return ::GetCursorPos(&cursor) && ::WindowFromPoint(cursor) == m_hWnd;
}

void CxSkinButton::DrawItem(LPDRAWITEMSTRUCT lpDrawItemStruct)
{
    // While the mouse holds the button the pushed look follows the cursor;
    // changing it draws the button again, so this draw is skipped.
    if (m_bPressed && ::GetCapture() == m_hWnd)
    {
        POINT cursor;
        if (::GetCursorPos(&cursor))
        {
            const bool over = ::WindowFromPoint(cursor) == m_hWnd;
            const bool pushed = (GetState() & BST_PUSHED) != 0;
            if (over && !pushed)
            {
                SetState(TRUE);
                return;
            }
            if (!over && pushed)
            {
                SetState(FALSE);
                return;
            }
        }
    }

    // The tip is switched off while the button paints and on again at the end. The early returns
    // above come before this, so they cannot leave it off.
    const bool tipShown = m_toolTip.m_hWnd != NULL && m_toolTip.GetToolCount() > 0;
    if (tipShown)
        m_toolTip.Activate(FALSE);

    CDC* pDC = CDC::FromHandle(lpDrawItemStruct->hDC);
    CRect client;
    GetClientRect(&client);
    if (m_dcBk.GetSafeHdc() != NULL)
        pDC->BitBlt(0, 0, client.Width(), client.Height(), &m_dcBk, 0, 0, SRCCOPY);

    const UINT state = lpDrawItemStruct->itemState;
    Gdiplus::Image* picture;
    // Disabled wins over pressed or checked, which wins over hover: a checked radio button under
    // the mouse keeps its down picture. A missing disabled picture falls back to down or normal by
    // the check state, and a missing over picture to down.
    if (state & ODS_DISABLED)
        picture = Picture(kDisabled) != NULL ? Picture(kDisabled)
                                             : Picture(m_bChecked ? kDown : kNormal);
    else if ((state & ODS_SELECTED) || m_bChecked)
        picture = Picture(kDown);
    else if (m_bHovering)
        picture = Picture(kOver) != NULL ? Picture(kOver) : Picture(kDown);
    else
        picture = Picture(kNormal);
    m_pCurrent = picture;

    if (picture != NULL)
    {
        Gdiplus::Graphics graphics(pDC->GetSafeHdc());
        graphics.DrawImage(picture, 0, 0, client.Width(), client.Height());
    }

    if (tipShown)
        m_toolTip.Activate(TRUE);
}

HBRUSH CxSkinButton::CtlColor(CDC*, UINT)
{
    // An existing DC means the copy has been taken, so later calls stop here.
    if (m_dcBk.GetSafeHdc() != NULL)
        return NULL;
    CWnd* pParent = GetParent();
    if (pParent == NULL)
        return NULL;
    CClientDC parentDC(pParent);
    CRect rect;
    GetWindowRect(&rect);
    // The button's place in the parent's client area is where the copy starts in the parent's DC.
    pParent->ScreenToClient(&rect);
    CRect client;
    GetClientRect(&client);
    if (!m_dcBk.CreateCompatibleDC(&parentDC))
        return NULL;
    if (!m_bmpBk.CreateCompatibleBitmap(&parentDC, client.Width(), client.Height()))
    {
        // The DC must go too: left in place, it would pass for a finished copy at the next call.
        m_dcBk.DeleteDC();
        return NULL;
    }
    m_pOldBmpBk = m_dcBk.SelectObject(&m_bmpBk);
    m_dcBk.BitBlt(0, 0, client.Width(), client.Height(), &parentDC, rect.left, rect.top, SRCCOPY);
    return NULL;
}

void CxSkinButton::OnMouseMove(UINT nFlags, CPoint point)
{
    // While the button holds the mouse, moving off it releases the pushed look and moving back
    // restores it. Hover tracking starts only outside such a press.
    if (m_bPressed && ::GetCapture() == m_hWnd)
    {
        const bool over = IsCursorOverButton();
        const bool pushed = (GetState() & BST_PUSHED) != 0;
        if (over != pushed)
        {
            SetState(over ? TRUE : FALSE);
            Invalidate();
        }
    }
    else if (!m_bHovering)
    {
        TRACKMOUSEEVENT tme = {sizeof(tme), TME_LEAVE, m_hWnd, 0};
        // Hover is set only when tracking was granted, because without it no WM_MOUSELEAVE would
        // come to clear the flag.
        if (::TrackMouseEvent(&tme))
        {
            m_bHovering = true;
            Invalidate();
        }
    }
    CButton::OnMouseMove(nFlags, point);
}

void CxSkinButton::OnMouseLeave()
{
    m_bHovering = false;
    Invalidate();
    CButton::OnMouseLeave();
}

void CxSkinButton::OnLButtonDown(UINT nFlags, CPoint point)
{
    if (m_bHovering)
    {
        // A press ends the hover and its tracking; the first move after the release starts both
        // again.
        TRACKMOUSEEVENT tme = {sizeof(tme), TME_CANCEL | TME_LEAVE, m_hWnd, 0};
        if (::TrackMouseEvent(&tme))
            m_bHovering = false;
    }
    CButton::OnLButtonDown(nFlags, point);
    m_bPressed = true;
}

// An owner-drawn button would report the second press as BN_DOUBLECLICKED. Sent as a button-down,
// it runs through OnLButtonDown and ends in a normal click.
void CxSkinButton::OnLButtonDblClk(UINT nFlags, CPoint point)
{
    // A double click counts as a second click.
    SendMessage(WM_LBUTTONDOWN, nFlags, MAKELPARAM(point.x, point.y));
}

// A check box flips, while a radio button can only be switched on: the user clears it by choosing
// another of its group.
void CxSkinButton::ToggleFromUser()
{
    if (m_nKind == kCheckBox)
        SendMessage(BM_SETCHECK, m_bChecked ? BST_UNCHECKED : BST_CHECKED);
    else if (m_nKind == kRadio)
        SendMessage(BM_SETCHECK, BST_CHECKED);
}

void CxSkinButton::OnLButtonUp(UINT nFlags, CPoint point)
{
    // The toggle comes before the base handler, which sends BN_CLICKED, so the parent already
    // reads the new state. A release outside the button changes nothing.
    if (m_bCheckKind)
    {
        POINT screen = point;
        ClientToScreen(&screen);
        if (::WindowFromPoint(screen) == m_hWnd)
            ToggleFromUser();
    }
    m_bPressed = false;
    CButton::OnLButtonUp(nFlags, point);
}

void CxSkinButton::OnKeyDown(UINT nChar, UINT nRepCnt, UINT nFlags)
{
    if (nChar == VK_SPACE && m_bCheckKind)
        ToggleFromUser();
    CButton::OnKeyDown(nChar, nRepCnt, nFlags);
}

void CxSkinButton::OnKillFocus(CWnd* pNewWnd)
{
    if (::GetCapture() == m_hWnd)
    {
        ::ReleaseCapture();
        m_bPressed = false;
    }
    CButton::OnKillFocus(pNewWnd);
}

LRESULT CxSkinButton::OnSetCheck(WPARAM wParam)
{
    // A push button stays unchecked whatever is sent, and for the other kinds a non-zero value
    // means checked, BST_INDETERMINATE included.
    m_bChecked = m_nKind != kPush && wParam != 0;
    if (m_bChecked && m_nKind == kRadio)
    {
        // GetNextDlgGroupItem skips hidden and disabled controls, so from a
        // button that is one of those the walk never comes back to it: it
        // also stops at the first control it meets twice.
        HWND hParent = ::GetParent(m_hWnd);
        // With A, B and C in a group and B checked, the walk posts to C and A and ends on
        // returning to B. The messages are posted, so the others clear once the message loop
        // reaches them.
        std::set<HWND> seen;
        for (HWND hItem = ::GetNextDlgGroupItem(hParent, m_hWnd, FALSE);
             hItem != NULL && hItem != m_hWnd && seen.insert(hItem).second;
             hItem = ::GetNextDlgGroupItem(hParent, hItem, FALSE))
        {
            ::PostMessageW(hItem, UM_SKIN_UNCHECK, 0, 0);
        }
    }
    Invalidate();
    return 0;
}

// Clears the flag directly rather than through BM_SETCHECK, and posts nothing further.
LRESULT CxSkinButton::OnSkinUncheck()
{
    if (m_bChecked)
    {
        m_bChecked = false;
        Invalidate();
    }
    return 0;
}

LRESULT CxSkinButton::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    // The check messages stop here and are answered from m_bChecked, since a BS_OWNERDRAW button
    // has no check state of its own.
    switch (message)
    {
    case BM_SETCHECK:
        return OnSetCheck(wParam);
    case BM_GETCHECK:
        return m_bChecked ? BST_CHECKED : BST_UNCHECKED;
    case UM_SKIN_UNCHECK:
        return OnSkinUncheck();
    default:
        return CButton::WindowProc(message, wParam, lParam);
    }
}
