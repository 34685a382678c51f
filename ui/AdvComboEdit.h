// The edit part of an editable CAdvComboBox (control id 108): it passes the
// combo's keys (arrows, pages, Enter, Escape) and its focus changes to the
// combo.
#pragma once

#include "framework/Controls.h"

class CAdvComboBox;

class CAdvComboEdit : public CEdit
{
public:
    explicit CAdvComboEdit(CAdvComboBox* pCombo) : m_pCombo(pCombo) {}

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    CAdvComboBox* m_pCombo;
};
