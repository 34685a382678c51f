// The OS lists' system icons: one each for Windows 11, 10 and 7, chosen by
// the version in a record's name, and a default one for any other name.
#pragma once

#include "ui/ScrollRowList.h"

class COsIcons
{
public:
    void Load();
    Gdiplus::Image* For(const CString& name) const;

private:
    ListPicture m_iconDefault;
    ListPicture m_icons[3];
};
