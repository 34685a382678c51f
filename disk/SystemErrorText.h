#pragma once

#include <windows.h>

#include "framework/String.h"

// The system's message text for an error code, without its line break.
CString SystemErrorText(DWORD code);
