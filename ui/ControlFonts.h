// The font-setter family shared by the skinned text controls: each control
// owns at most one font, replaced by every setter; a font that cannot be made
// leaves the control with none (the parent's or the system font is used).
#pragma once

#include <windows.h>

// A font of nPointSize tenths of a point, measured against the screen's
// vertical resolution. NULL when it cannot be made.
HFONT CreatePointFontHandle(int nPointSize, LPCWSTR lpszFaceName);
// The same for a LOGFONT whose lfHeight holds tenths of a point.
HFONT CreatePointFontIndirectHandle(const LOGFONTW* lpLogFont);
// CreateFontIndirectW, NULL for a missing LOGFONT.
HFONT CreateFontIndirectHandle(const LOGFONTW* lpLogFont);

// The buttons' setters: a point size (whole points) or a LOGFONT height, a
// face, and bold and italic.
HFONT CreateStyledPointFont(int nPoints, LPCWSTR lpszFaceName, BOOL bBold, BOOL bItalic);
HFONT CreateStyledHeightFont(int nHeight, LPCWSTR lpszFaceName, BOOL bBold, BOOL bItalic);

// Puts hNew in place of the control's font, deleting the old one.
void ReplaceOwnFont(HFONT& hOwn, HFONT hNew);
