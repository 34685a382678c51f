// The USB page's flat list of system images, a radio mark before each row.
#pragma once

#include "ui/MyOsListbox.h"

class CMyUsbOsListbox : public CMyOsListbox
{
public:
    CMyUsbOsListbox();

protected:
    void DrawListItem(CDC* pDC, const CRect& rcItem, OSLIST_ITEM* pItem) override;
    void OnLButtonUp(UINT nFlags, CPoint point) override;

private:
    ListPicture m_radioOff;
    ListPicture m_radioOn;
};
