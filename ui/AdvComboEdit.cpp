/*
 * Offers keys, wheel turns and focus losses to the owning combo, and leaves the rest to CEdit.
 */
#include "ui/AdvComboEdit.h"

#include "ui/AdvComboBox.h"

LRESULT CAdvComboEdit::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message)
    {
    case WM_KEYDOWN:
        // A key the combo uses ends here, so the caret does not move as well.
        if (m_pCombo->HandleKey((UINT)wParam))
            return 0;
        break;
    case WM_GETDLGCODE:
        return CEdit::WindowProc(message, wParam, lParam) | DLGC_WANTARROWS;
    case WM_MOUSEWHEEL:
        // The combo reads the wheel, whichever part has the focus.
        return m_pCombo->SendMessage(message, wParam, lParam);
    case WM_SETFOCUS:
    {
        LRESULT result = CEdit::WindowProc(message, wParam, lParam);
        m_pCombo->Invalidate(FALSE);
        return result;
    }
    case WM_KILLFOCUS:
    {
        LRESULT result = CEdit::WindowProc(message, wParam, lParam);
        HWND hNew = (HWND)wParam;
        // Focus moving to the combo itself or its drop-down does not count as leaving.
        if (!m_pCombo->IsComboPart(hNew))
            m_pCombo->OnFocusLeft(hNew);
        return result;
    }
    default:
        break;
    }
    return CEdit::WindowProc(message, wParam, lParam);
}
