// The update target named by the catalogue is opened with the shell's
// default action, so it is checked first: only a web address, or a file
// inside the program's own folder, may be opened.
#pragma once

#include <windows.h>

#include "framework/String.h"

// TRUE for an http or https address, or for a file name inside moduleDir
// (relative to it, or a full path under it) with no ".." part; *pOpen
// receives what to hand to the shell (a relative name made full).
BOOL ResolveUpdateTarget(const CString& target, const CString& moduleDir, CString* pOpen);
