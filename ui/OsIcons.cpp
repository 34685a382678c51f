/*
 * Loads the icons and picks one by the first version fragment found in the upper-cased name.
 */
#include "ui/OsIcons.h"

#include <wchar.h>

#include "core/Literal.h"

void COsIcons::Load()
{
    m_iconDefault = LoadListPicture(LW(L"oslist_icon_default.png"));
    m_icons[0] = LoadListPicture(LW(L"oslist_icon_win11.png"));
    m_icons[1] = LoadListPicture(LW(L"oslist_icon_win10.png"));
    m_icons[2] = LoadListPicture(LW(L"oslist_icon_win7.png"));
}

Gdiplus::Image* COsIcons::For(const CString& name) const
{
    CString upper = name;
    upper.MakeUpper();
    // Each fragment shares its position with its icon in m_icons. The first match wins: "Win7 to
    // Win10" gets the WIN10 icon.
    const wchar_t* fragments[3] = {LW(L"WIN11"), LW(L"WIN10"), LW(L"WIN7")};
    for (int n = 0; n < 3; ++n)
    {
        if (wcsstr(upper, fragments[n]) != NULL)
            return m_icons[n].get();
    }
    return m_iconDefault.get();
}
