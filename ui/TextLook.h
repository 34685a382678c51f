// Pieces the skinned text statics share when they answer WM_CTLCOLORSTATIC.
#pragma once

#include <windows.h>

#include "framework/Gdi.h"

// The text colour and, when the control has one, its own font.
void SetTextLook(CDC* pDC, COLORREF crText, CFont* pFont);
// A solid brush made again in a new colour.
void RebuildSolidBrush(CBrush& brush, COLORREF cr);
