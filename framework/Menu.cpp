#include "framework/Menu.h"

#include <unordered_map>
#include <vector>

#include "framework/Trace.h"
#include "framework/Wnd.h"

namespace {

// Handle -> object of every bound menu; never destroyed, as the window map.
SRWLOCK g_menuMapLock = SRWLOCK_INIT;

std::unordered_map<HMENU, CMenu*>& PermanentMenus()
{
    static auto* map = new std::unordered_map<HMENU, CMenu*>();
    return *map;
}

// The popup the calling thread tracks through CMenu::TrackPopupMenu, and its
// owner: WM_MEASUREITEM names no menu, so the owner looks there first.
thread_local HMENU t_hTrackingMenu = NULL;
thread_local HWND t_hTrackingWindow = NULL;

}  // namespace

// Wrappers made by FromHandle, per thread, in a fiber-local slot whose
// callback frees them when the thread ends (as the window wrappers).
struct CMenuTempMap
{
    std::unordered_map<HMENU, CMenu*> map;
    ~CMenuTempMap() { Clear(); }
    void Clear()
    {
        std::unordered_map<HMENU, CMenu*> old;
        old.swap(map);
        for (auto& entry : old)
        {
            entry.second->m_hMenu = NULL;
            delete entry.second;
        }
    }
    static void WINAPI Free(void* data) { delete static_cast<CMenuTempMap*>(data); }
    static CMenuTempMap* ForThread(bool create)
    {
        static const DWORD slot = [] {
            DWORD index = FlsAlloc(Free);
            if (index == FLS_OUT_OF_INDEXES)
                AfxTraceLastError(L"FlsAlloc", L"menu wrappers");
            return index;
        }();
        if (slot == FLS_OUT_OF_INDEXES)
            return nullptr;
        auto* temps = static_cast<CMenuTempMap*>(FlsGetValue(slot));
        if (temps == nullptr && create)
        {
            temps = new CMenuTempMap;
            FlsSetValue(slot, temps);
        }
        return temps;
    }
};

CMenu::CMenu() : m_hMenu(NULL), m_bTemporary(false)
{
}

CMenu::~CMenu()
{
    if (!m_bTemporary)
        DestroyMenu();
}

CMenu* CMenu::FromHandlePermanent(HMENU hMenu)
{
    if (hMenu == NULL)
        return NULL;
    AcquireSRWLockShared(&g_menuMapLock);
    auto& map = PermanentMenus();
    auto it = map.find(hMenu);
    CMenu* pMenu = it != map.end() ? it->second : NULL;
    ReleaseSRWLockShared(&g_menuMapLock);
    return pMenu;
}

CMenu* CMenu::FromHandle(HMENU hMenu)
{
    if (hMenu == NULL)
        return NULL;
    if (CMenu* pMenu = FromHandlePermanent(hMenu))
        return pMenu;
    CMenuTempMap* temps = CMenuTempMap::ForThread(true);
    if (temps == nullptr)
        return NULL;
    auto it = temps->map.find(hMenu);
    if (it != temps->map.end())
        return it->second;
    CMenu* pMenu = new CMenu;
    pMenu->m_bTemporary = true;
    pMenu->m_hMenu = hMenu;
    temps->map.emplace(hMenu, pMenu);
    return pMenu;
}

void CMenu::DeleteTempMap()
{
    if (CMenuTempMap* temps = CMenuTempMap::ForThread(false))
        temps->Clear();
}

BOOL CMenu::Attach(HMENU hMenu)
{
    if (m_bTemporary || hMenu == NULL || m_hMenu != NULL)
        return FALSE;
    AcquireSRWLockExclusive(&g_menuMapLock);
    bool inserted = PermanentMenus().emplace(hMenu, this).second;
    ReleaseSRWLockExclusive(&g_menuMapLock);
    if (!inserted)
    {
        AfxTrace(L"CMenu::Attach: menu %p already has an object", (void*)hMenu);
        return FALSE;
    }
    m_hMenu = hMenu;
    return TRUE;
}

HMENU CMenu::Detach()
{
    HMENU hMenu = m_hMenu;
    if (m_bTemporary || hMenu == NULL)
        return NULL;
    AcquireSRWLockExclusive(&g_menuMapLock);
    auto& map = PermanentMenus();
    auto it = map.find(hMenu);
    if (it != map.end() && it->second == this)
        map.erase(it);
    ReleaseSRWLockExclusive(&g_menuMapLock);
    m_hMenu = NULL;
    return hMenu;
}

BOOL CMenu::CreateMenu()
{
    HMENU hMenu = ::CreateMenu();
    if (hMenu == NULL)
    {
        AfxTraceLastError(L"CreateMenu", L"");
        return FALSE;
    }
    if (!Attach(hMenu))
    {
        ::DestroyMenu(hMenu);
        return FALSE;
    }
    return TRUE;
}

BOOL CMenu::CreatePopupMenu()
{
    HMENU hMenu = ::CreatePopupMenu();
    if (hMenu == NULL)
    {
        AfxTraceLastError(L"CreatePopupMenu", L"");
        return FALSE;
    }
    if (!Attach(hMenu))
    {
        ::DestroyMenu(hMenu);
        return FALSE;
    }
    return TRUE;
}

BOOL CMenu::DestroyMenu()
{
    if (m_bTemporary || m_hMenu == NULL)
        return FALSE;
    return ::DestroyMenu(Detach());
}

BOOL CMenu::AppendMenu(UINT nFlags, UINT_PTR nIDNewItem, LPCWSTR lpszNewItem)
{
    return ::AppendMenuW(m_hMenu, nFlags, nIDNewItem, lpszNewItem);
}

BOOL CMenu::RemoveMenu(UINT nPosition, UINT nFlags)
{
    return ::RemoveMenu(m_hMenu, nPosition, nFlags);
}

UINT CMenu::EnableMenuItem(UINT nIDEnableItem, UINT nEnable)
{
    return (UINT)::EnableMenuItem(m_hMenu, nIDEnableItem, nEnable);
}

UINT CMenu::GetMenuItemCount() const
{
    return (UINT)::GetMenuItemCount(m_hMenu);
}

UINT CMenu::GetMenuItemID(int nPos) const
{
    return ::GetMenuItemID(m_hMenu, nPos);
}

CMenu* CMenu::GetSubMenu(int nPos) const
{
    return FromHandle(::GetSubMenu(m_hMenu, nPos));
}

BOOL CMenu::GetMenuItemInfo(UINT uItem, LPMENUITEMINFOW lpMenuItemInfo, BOOL fByPos) const
{
    return ::GetMenuItemInfoW(m_hMenu, uItem, fByPos, lpMenuItemInfo);
}

BOOL CMenu::SetDefaultItem(UINT uItem, BOOL fByPos)
{
    return ::SetMenuDefaultItem(m_hMenu, uItem, fByPos);
}

UINT CMenu::GetDefaultItem(UINT gmdiFlags, BOOL fByPos) const
{
    return ::GetMenuDefaultItem(m_hMenu, fByPos, gmdiFlags);
}

BOOL CMenu::TrackPopupMenu(UINT nFlags, int x, int y, CWnd* pWnd, LPCRECT lpRect)
{
    HWND hWnd = pWnd != NULL ? pWnd->GetSafeHwnd() : NULL;
    HMENU savedMenu = t_hTrackingMenu;
    HWND savedWindow = t_hTrackingWindow;
    t_hTrackingMenu = m_hMenu;
    t_hTrackingWindow = hWnd;
    BOOL result = ::TrackPopupMenu(m_hMenu, nFlags, x, y, 0, hWnd, lpRect);
    t_hTrackingMenu = savedMenu;
    t_hTrackingWindow = savedWindow;
    return result;
}

void CMenu::DrawItem(LPDRAWITEMSTRUCT)
{
}

void CMenu::MeasureItem(LPMEASUREITEMSTRUCT)
{
}

namespace {

// The menu (hMenu or one of its submenus) holding an item of that id and
// item data; separators all share id 0, hence the data as well.
HMENU FindMenuOfItem(HMENU hMenu, UINT itemID, ULONG_PTR itemData, int depth = 0)
{
    if (hMenu == NULL || depth > 16)
        return NULL;
    int count = ::GetMenuItemCount(hMenu);
    for (int i = 0; i < count; ++i)
    {
        MENUITEMINFOW info = {sizeof(info)};
        info.fMask = MIIM_ID | MIIM_DATA | MIIM_SUBMENU;
        if (!::GetMenuItemInfoW(hMenu, (UINT)i, TRUE, &info))
            continue;
        if (info.hSubMenu != NULL)
        {
            if (HMENU found = FindMenuOfItem(info.hSubMenu, itemID, itemData, depth + 1))
                return found;
        }
        else if (info.wID == itemID && info.dwItemData == itemData)
        {
            return hMenu;
        }
    }
    return NULL;
}

}  // namespace

BOOL AfxDispatchMenuDrawItem(LPDRAWITEMSTRUCT lpDrawItemStruct)
{
    if (lpDrawItemStruct == NULL || lpDrawItemStruct->CtlType != ODT_MENU)
        return FALSE;
    CMenu* pMenu = CMenu::FromHandlePermanent((HMENU)lpDrawItemStruct->hwndItem);
    if (pMenu == NULL)
        return FALSE;
    pMenu->DrawItem(lpDrawItemStruct);
    return TRUE;
}

BOOL AfxDispatchMenuMeasureItem(HWND hWndOwner, LPMEASUREITEMSTRUCT lpMeasureItemStruct)
{
    if (lpMeasureItemStruct == NULL || lpMeasureItemStruct->CtlType != ODT_MENU)
        return FALSE;
    HMENU hRoot = t_hTrackingWindow == hWndOwner && t_hTrackingMenu != NULL ? t_hTrackingMenu
                                                                             : ::GetMenu(hWndOwner);
    HMENU hMenu =
        FindMenuOfItem(hRoot, lpMeasureItemStruct->itemID, lpMeasureItemStruct->itemData);
    if (hMenu == NULL)
    {
        // A popup tracked by ::TrackPopupMenu directly: any bound menu that
        // holds the item (its item data is a record of that menu).
        AcquireSRWLockShared(&g_menuMapLock);
        std::vector<HMENU> bound;
        for (const auto& entry : PermanentMenus())
            bound.push_back(entry.first);
        ReleaseSRWLockShared(&g_menuMapLock);
        for (HMENU candidate : bound)
        {
            int count = ::GetMenuItemCount(candidate);
            for (int i = 0; i < count && hMenu == NULL; ++i)
            {
                MENUITEMINFOW info = {sizeof(info)};
                info.fMask = MIIM_ID | MIIM_DATA | MIIM_SUBMENU;
                if (::GetMenuItemInfoW(candidate, (UINT)i, TRUE, &info) && info.hSubMenu == NULL &&
                    info.wID == lpMeasureItemStruct->itemID &&
                    info.dwItemData == lpMeasureItemStruct->itemData)
                    hMenu = candidate;
            }
            if (hMenu != NULL)
                break;
        }
    }
    CMenu* pMenu = CMenu::FromHandlePermanent(hMenu);
    if (pMenu == NULL)
        return FALSE;
    pMenu->MeasureItem(lpMeasureItemStruct);
    return TRUE;
}
