// CImageList: a common-controls image list as a framework object. One made by
// Create owns its list and destroys it; Attach and Detach move a list in or
// out without destroying it.
#pragma once

#include <windows.h>

#include <commctrl.h>

#include "framework/Gdi.h"
#include "framework/Object.h"

class CImageList : public CObject
{
public:
    CImageList() : m_hImageList(NULL) {}
    ~CImageList() override;

    CImageList(const CImageList&) = delete;
    CImageList& operator=(const CImageList&) = delete;

    HIMAGELIST m_hImageList;

    operator HIMAGELIST() const { return m_hImageList; }
    HIMAGELIST GetSafeHandle() const { return m_hImageList; }

    // nFlags are ILC_*; FALSE when the object already holds a list.
    BOOL Create(int cx, int cy, UINT nFlags, int nInitial, int nGrow);
    BOOL DeleteImageList();
    BOOL Attach(HIMAGELIST hImageList);
    HIMAGELIST Detach();

    int GetImageCount() const;
    // The new image's index, or -1. The bitmap is copied; the caller keeps it.
    int Add(CBitmap* pbmImage, COLORREF crMask);
    int Add(HICON hIcon);
    BOOL GetImageInfo(int nImage, IMAGEINFO* pImageInfo) const;
    // nStyle is ILD_*.
    BOOL Draw(CDC* pDC, int nImage, POINT pt, UINT nStyle);
};
