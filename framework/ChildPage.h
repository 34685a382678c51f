// Pages: modeless dialogs from templates that live as children of another
// dialog and are shown one at a time in its client area.
#pragma once

#include <windows.h>

#include "framework/Dialog.h"

// Creates page from template nIDTemplate as a child of pParent and places it
// at rect (parent client coordinates, z-order kept). The template must be a
// child window (WS_CHILD); one without WS_VISIBLE stays hidden. FALSE
// (logged) when the window could not be made or the template is no child.
BOOL AfxCreateChildPage(CDialog& page, UINT nIDTemplate, CWnd* pParent);
BOOL AfxPlaceChildPage(CDialog& page, const RECT& rect);
