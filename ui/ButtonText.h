// The owner-drawn buttons' caption: one line in the state's colour and the
// button's own font, centred vertically and clipped to the button.
#pragma once

#include <windows.h>

#include "framework/Gdi.h"

// nAlign DT_CENTER: centred across the area; DT_LEFT: 5 pixels in from its
// left edge. The DC's font, text colour and background mode are put back.
void DrawButtonText(HDC hDC, const RECT& area, const CString& text, CFont* pFont, COLORREF crText,
                    UINT nAlign);
