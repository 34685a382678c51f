// The registered window messages of the list control and its in-place
// editors. Each is registered under its own name during static
// initialisation, so every window of the process agrees on the values
// before the first window exists.
#pragma once

#include <windows.h>

// List -> its parent; wParam item, lParam subitem.
extern const UINT WM_XLISTCTRL_CHECKBOX_CLICKED;
extern const UINT WM_XLISTCTRL_COMBO_SELECTION;
extern const UINT WM_XLISTCTRL_EDIT_END;

// Combo editor -> the owner list: a choice was made or the focus went
// elsewhere (commit); Escape (cancel).
extern const UINT WM_XCOMBOLIST_COMPLETE;
extern const UINT WM_XCOMBOLIST_VK_ESCAPE;
// Registered only: nothing sends them.
extern const UINT WM_XCOMBOLIST_KEYDOWN;
extern const UINT WM_XCOMBOLIST_LBUTTONUP;
extern const UINT WM_XCOMBOLIST_VK_RETURN;

// Edit editor -> the owner list: focus lost or Enter (commit); Escape (cancel).
extern const UINT WM_XEDIT_KILL_FOCUS;
extern const UINT WM_XEDIT_VK_ESCAPE;
