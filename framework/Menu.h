// CMenu: a C++ object bound to a menu handle. Bound menus sit in a
// process-wide handle map, so the owner window's WM_MEASUREITEM and
// WM_DRAWITEM for an owner-drawn item reach the menu object's MeasureItem
// and DrawItem (CWnd's window procedure looks the menu up).
#pragma once

#include <windows.h>

#include "framework/Object.h"

class CWnd;

class CMenu : public CObject
{
public:
    CMenu();
    // Destroys the menu it holds (DestroyMenu).
    virtual ~CMenu();

    CMenu(const CMenu&) = delete;
    CMenu& operator=(const CMenu&) = delete;

    HMENU m_hMenu;

    operator HMENU() const { return m_hMenu; }
    // The same as m_hMenu: a null object pointer must be tested by the caller.
    HMENU GetSafeHmenu() const { return m_hMenu; }

    // The bound object, or NULL.
    static CMenu* FromHandlePermanent(HMENU hMenu);
    // The bound object, else a wrapper owned by the calling thread that lives
    // until the thread's outermost framework loop next goes idle (or the
    // thread ends): use it at once, never keep it.
    static CMenu* FromHandle(HMENU hMenu);
    static void DeleteTempMap();

    BOOL Attach(HMENU hMenu);
    HMENU Detach();

    BOOL CreateMenu();
    BOOL CreatePopupMenu();
    // Unbinds and destroys the menu (and its submenus).
    BOOL DestroyMenu();

    // MF_OWNERDRAW items pass their item data as lpszNewItem.
    BOOL AppendMenu(UINT nFlags, UINT_PTR nIDNewItem = 0, LPCWSTR lpszNewItem = NULL);
    BOOL RemoveMenu(UINT nPosition, UINT nFlags);
    UINT EnableMenuItem(UINT nIDEnableItem, UINT nEnable);
    UINT GetMenuItemCount() const;
    UINT GetMenuItemID(int nPos) const;
    // The popup at that position, or NULL.
    CMenu* GetSubMenu(int nPos) const;
    BOOL GetMenuItemInfo(UINT uItem, LPMENUITEMINFOW lpMenuItemInfo, BOOL fByPos = FALSE) const;
    BOOL SetDefaultItem(UINT uItem, BOOL fByPos = FALSE);
    UINT GetDefaultItem(UINT gmdiFlags, BOOL fByPos = FALSE) const;

    // Tracks the popup for pWnd, which gets its WM_COMMAND and the
    // measure and draw messages of the owner-drawn items meanwhile.
    BOOL TrackPopupMenu(UINT nFlags, int x, int y, CWnd* pWnd, LPCRECT lpRect = NULL);

    // Owner-drawn items of this menu; the base does nothing.
    virtual void DrawItem(LPDRAWITEMSTRUCT lpDrawItemStruct);
    virtual void MeasureItem(LPMEASUREITEMSTRUCT lpMeasureItemStruct);

private:
    friend struct CMenuTempMap;
    bool m_bTemporary;
};

// Called by CWnd's window procedure: the menu object of an owner-drawn menu
// item handles the message; FALSE when no bound menu holds the item.
BOOL AfxDispatchMenuDrawItem(LPDRAWITEMSTRUCT lpDrawItemStruct);
BOOL AfxDispatchMenuMeasureItem(HWND hWndOwner, LPMEASUREITEMSTRUCT lpMeasureItemStruct);
