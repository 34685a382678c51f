// The font-setter family shared by the skinned text controls: each control
// owns at most one font, replaced by every setter; a font that cannot be made
// leaves the control with none (the parent's or the system font is used).
#pragma once

#include <windows.h>

#include "framework/Gdi.h"

// Each returns a new font object, or NULL when the font cannot be made.
// Tenths of a point through the screen's vertical resolution.
CFont* MakePointFont(int nPointSize, LPCWSTR lpszFaceName);
// lfHeight in tenths of a point.
CFont* MakePointFontIndirect(const LOGFONTW* lpLogFont);
CFont* MakeFontIndirect(const LOGFONTW* lpLogFont);
// The buttons' setters: whole points (bold is weight 700), or a LOGFONT
// height with weight 700 or 0.
CFont* MakeStyledPointFont(int nPoints, LPCWSTR lpszFaceName, BOOL bBold, BOOL bItalic);
CFont* MakeStyledHeightFont(int nHeight, LPCWSTR lpszFaceName, BOOL bBold, BOOL bItalic);

// A font's LOGFONT with its height as tenths of a point, the unit the
// point-font setters read, so that a copy comes out the size of its source.
// FALSE when the font cannot be read.
BOOL GetPointLogFont(CFont* pFont, LOGFONTW* pLogFont);

// Puts pNew (which may be NULL) in place of the control's font object.
void ReplaceOwnFont(CFont*& pOwn, CFont* pNew);
