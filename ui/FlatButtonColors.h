// The colour set of the flat owner-drawn buttons: a text colour and a fill
// for the normal, the hover and the disabled look, each fill kept as a brush
// that is rebuilt with its colour. The buttons hold it as a private base and
// name its members as their own.
#pragma once

#include <windows.h>

#include "ui/FlatBrush.h"

class CFlatButtonColors
{
protected:
    CFlatButtonColors();

    void SetColors(COLORREF crText, COLORREF crBk, COLORREF crHoverText, COLORREF crHoverBk);
    void SetDisabledColors(COLORREF crText, COLORREF crBk);
    COLORREF TextColor(bool disabled, bool hover) const;

    COLORREF m_crText;
    COLORREF m_crBk;
    COLORREF m_crHoverText;
    COLORREF m_crHoverBk;
    COLORREF m_crDisabledText;
    COLORREF m_crDisabledBk;
    BOOL m_bHoverEnabled;

    CFlatBrush m_brBk;
    CFlatBrush m_brHoverBk;
    CFlatBrush m_brDisabledBk;
};
