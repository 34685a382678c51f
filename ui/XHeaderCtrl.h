// CXHeaderCtrl: the header of CXListCtrl. It paints every column itself: a
// check box where the column asks for one, the column's bitmap and its text,
// with separators between columns. A column's check box state is its header
// item's image index: 0 no box, 1 unchecked, 2 checked.
#pragma once

#include <windows.h>

#include "framework/Gdi.h"
#include "framework/HeaderCtrl.h"

class CXHeaderCtrl : public CHeaderCtrl
{
public:
    enum
    {
        kNoCheckbox = 0,
        kUnchecked = 1,
        kChecked = 2,
    };
    // The box drawn when the header has no image list.
    static const int kBoxSize = 13;

    CXHeaderCtrl();

    // The margin on both sides of a column's contents, also the gap after
    // the check box and before the bitmap.
    int GetSpacing() const { return m_nSpace; }
    // -1: each column's own alignment; else HDF_LEFT, HDF_CENTER or HDF_RIGHT.
    void SetAlignment(int nFormat) { m_nFormat = nFormat; }
    void EnableDividerLines(BOOL bEnable) { m_bDividerLines = bEnable; }
    void EnableDoubleBuffering(BOOL bEnable) { m_bDoubleBuffer = bEnable; }
    // The size of the header image list's first image (0 x 0 without one).
    CSize GetImageSize() const { return m_sizeImage; }

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    // Draws one column's contents inside rect (the column less the margins).
    virtual void DrawColumn(CDC* pDC, CRect rect, const HDITEMW& hdi);

protected:
    BOOL OnEraseBkgnd(CDC* pDC) override;
    void OnPaint() override;
    void OnLButtonDblClk(UINT nFlags, CPoint point) override;
    void LoadColours();
    void PaintColumns(CDC* pDC, const CRect& clip);
    // Returns the width it took (0 when the column has no box).
    int DrawCheckbox(CDC* pDC, const CRect& rect, int nState);

    COLORREF m_cr3DHighLight;
    COLORREF m_cr3DShadow;
    COLORREF m_cr3DFace;
    COLORREF m_crBtnText;
    int m_nFormat;
    BOOL m_bDividerLines;
    BOOL m_bDoubleBuffer;
    int m_nSpace;
    CSize m_sizeImage;
};

// The check box both the header and the list cells draw: filled with the
// window colour, framed, and ticked in the tick colour when bChecked.
void DrawXListCheckbox(CDC* pDC, const CRect& box, BOOL bChecked, COLORREF crTick);
// The frame and the enabled tick of every check box.
const COLORREF kXListBoxFrame = 0x996633;
const COLORREF kXListTick = 0x339933;
