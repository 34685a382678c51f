// CxSkinButton: the button of every page. It draws one of four pictures of
// the skin pack (normal, down, over, disabled) over a copy of the parent's
// pixels under it, so transparent parts of a picture show the page. By its
// style it is a push button, a check box (BS_AUTOCHECKBOX) or a radio button
// (BS_AUTORADIOBUTTON) whose checking unchecks the rest of its dialog group.
#pragma once

#include <windows.h>

#include "framework/CommonControls.h"
#include "framework/Controls.h"
#include "framework/Gdi.h"
#include "framework/String.h"

namespace Gdiplus
{
class Image;
}

// Posted to the other controls of a radio button's dialog group when it
// becomes checked; wParam and lParam 0.
#define UM_SKIN_UNCHECK (WM_USER + 256)

class CxSkinButton : public CButton
{
public:
    enum
    {
        kPush = 0,
        kCheckBox = 2,
        kRadio = 4
    };

    CxSkinButton();
    ~CxSkinButton() override;

    // Replaces the four pictures; the next draw shows the new ones. Each is
    // decoded when a draw first needs it, not here: a window of many buttons
    // shows sooner. Over and disabled exist only for names that are not
    // empty; a name the skin pack lacks leaves that picture absent, and
    // drawing falls back to another one.
    void SetSkin(const CString& normal, const CString& down, const CString& over,
                 const CString& disabled);
    // One tip over the whole button; NULL is ignored.
    void SetToolTipText(LPCWSTR text);

    void PreSubclassWindow() override;
    BOOL PreTranslateMessage(MSG* pMsg) override;
    void DrawItem(LPDRAWITEMSTRUCT lpDrawItemStruct) override;

    // kPush, kCheckBox or kRadio, from the style when the window was taken over.
    int GetKind() const { return m_nKind; }
    // The picture chosen by the last draw (NULL: none to draw).
    Gdiplus::Image* GetCurrentPicture() const { return m_pCurrent; }

protected:
    void InitToolTip();

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    void OnLButtonDown(UINT nFlags, CPoint point) override;
    void OnLButtonUp(UINT nFlags, CPoint point) override;
    void OnMouseMove(UINT nFlags, CPoint point) override;
    void OnLButtonDblClk(UINT nFlags, CPoint point) override;
    void OnKillFocus(CWnd* pNewWnd) override;
    void OnKeyDown(UINT nChar, UINT nRepCnt, UINT nFlags) override;
    void OnMouseLeave() override;
    // Takes the copy of the parent's pixels the first time; no brush.
    HBRUSH CtlColor(CDC* pDC, UINT nCtlColor) override;

    LRESULT OnSetCheck(WPARAM wParam);
    LRESULT OnSkinUncheck();
    // The check-box and radio kinds: what a click or the space bar does.
    void ToggleFromUser();
    bool IsCursorOverButton() const;
    void DeletePictures();
    enum Slot
    {
        kNormal,
        kDown,
        kOver,
        kDisabled,
        kSlots
    };
    // The picture of a slot, decoded from the skin pack on first use.
    Gdiplus::Image* Picture(Slot slot);

    bool m_bChecked;
    int m_nKind;
    bool m_bHovering;
    bool m_bPressed;
    CToolTipCtrl m_toolTip;
    CDC m_dcBk;
    CBitmap m_bmpBk;
    CBitmap* m_pOldBmpBk;
    CString m_pictureNames[kSlots];
    Gdiplus::Image* m_pictures[kSlots];
    bool m_pictureTried[kSlots];  // decoded already, or found absent
    Gdiplus::Image* m_pCurrent;
    bool m_bCheckKind;
    HBRUSH m_hBrush;
};
