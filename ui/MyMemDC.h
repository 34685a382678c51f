// CMyMemDC: a double buffer over a paint DC for one paint. Callers draw on it
// in the target's coordinates; its destruction copies the buffer to the
// target. On a printer DC it draws straight to the target.
#pragma once

#include <windows.h>

#include "framework/Gdi.h"

class CMyMemDC : public CDC
{
public:
    // A buffer over the target's clip box with the target's mapping mode,
    // filled with white.
    explicit CMyMemDC(CDC* pDC);
    // The header form: a buffer over pRect (the clip box when NULL), with
    // neither the mapping mode copied nor the buffer filled.
    CMyMemDC(CDC* pDC, const CRect* pRect);
    ~CMyMemDC() override;

    CMyMemDC(const CMyMemDC&) = delete;
    CMyMemDC& operator=(const CMyMemDC&) = delete;

private:
    void Build(CDC* pDC, const CRect* pRect, bool copyMapMode, bool fill);

    CBitmap m_bitmap;
    CBitmap* m_oldBitmap;
    CDC* m_pDC;
    CRect m_rect;
    BOOL m_bMemDC;
};
