// A control's tooltip as one tool over its whole client area.
#pragma once

#include <windows.h>

#include "framework/CommonControls.h"
#include "framework/Wnd.h"

// Makes the tooltip and its one tool at once (the link texts).
void AddClientToolTip(CToolTipCtrl& tip, CWnd* pOwner, LPCWSTR lpszText, UINT_PTR nToolId);

// Makes the tooltip, inactive until a text is set, once the owner has a
// window (the skinned button and the progress bar make it lazily).
void CreateIdleToolTip(CToolTipCtrl& tip, CWnd* pOwner, int nMaxTipWidth);
// Sets the text of a tooltip made by CreateIdleToolTip, adding the tool the
// first time, and activates it.
void SetClientToolText(CToolTipCtrl& tip, CWnd* pOwner, LPCWSTR lpszText, UINT_PTR nToolId);

// Lets the tooltip see the owner's mouse messages, once it exists.
void RelayToToolTip(CToolTipCtrl& tip, MSG* pMsg);
