/*
 * Keeps the button colours and their fill brushes in step: each setter stores the new colours
 * first, then rebuilds the matching brushes, so a paint can use either form.
 */
#include "ui/FlatButtonColors.h"

// The brushes are built from the colour members, which works because the header declares those
// colours ahead of the brushes.
CFlatButtonColors::CFlatButtonColors()
    : m_crText(RGB(255, 255, 255)),
      m_crBk(::GetSysColor(COLOR_BTNFACE)),
      m_crHoverText(RGB(0, 0, 0)),
      m_crHoverBk(::GetSysColor(COLOR_BTNFACE)),
      m_crDisabledText(::GetSysColor(COLOR_GRAYTEXT)),
      m_crDisabledBk(::GetSysColor(COLOR_BTNFACE)),
      m_bHoverEnabled(TRUE),
      m_brBk(m_crBk),
      m_brHoverBk(m_crHoverBk),
      m_brDisabledBk(m_crDisabledBk)
{
}

void CFlatButtonColors::SetColors(COLORREF crText, COLORREF crBk, COLORREF crHoverText, COLORREF crHoverBk)
{
    m_crText = crText;
    m_crBk = crBk;
    m_crHoverText = crHoverText;
    m_crHoverBk = crHoverBk;
    m_brBk.Rebuild(crBk);
    m_brHoverBk.Rebuild(crHoverBk);
}

void CFlatButtonColors::SetDisabledColors(COLORREF crText, COLORREF crBk)
{
    m_crDisabledText = crText;
    m_crDisabledBk = crBk;
    m_brDisabledBk.Rebuild(crBk);
}

COLORREF CFlatButtonColors::TextColor(bool disabled, bool hover) const
{
    return disabled ? m_crDisabledText : hover ? m_crHoverText : m_crText;
}
