#pragma once

#include <windows.h>

#include "framework/String.h"

// Opens an http or https address with the shell; when the shell cannot, starts
// the browser registered for web pages with it. Returns the shell's result when
// above 32, else the result of starting the browser. Other addresses are
// refused (SE_ERR_ACCESSDENIED) without running anything.
INT_PTR OpenLinkOrBrowser(const wchar_t* url);

// The default value of a key under HKEY_CLASSES_ROOT: 0, else the registry error.
LONG ReadClassesRootDefault(const wchar_t* keyPath, CString& out);

// Waits 2 s, enables the shutdown privilege and asks Windows to restart.
void RebootSystem();

// Enables a privilege in the process's token; TRUE also when it is not held.
BOOL EnablePrivilege(HANDLE process, const wchar_t* privilegeName);

// Writes a shell shortcut to target in folder; 1 when written, else 0.
int CreateShortcut(const wchar_t* target, const wchar_t* folder);
int CreateShortcutLink(const wchar_t* target, const wchar_t* folder);
// 1 when folder exists as a folder (created with its parents when missing).
int EnsureFolderExists(const wchar_t* folder);
