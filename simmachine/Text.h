#pragma once

// Text, GUID and path helpers shared by the simulated machine and its tools.

#include <windows.h>

#include <string>

namespace simmachine
{
std::wstring Utf8ToWide(const std::string& text);
std::string WideToUtf8(const std::wstring& text);
std::wstring Lower(std::wstring text);
bool EqualsNoCase(const std::wstring& a, const std::wstring& b);
bool StartsWithNoCase(const std::wstring& text, const std::wstring& prefix);

// {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}, upper case.
std::wstring GuidText(const GUID& guid);
// Accepts the form above with or without braces, in either case.
bool ParseGuid(const std::wstring& text, GUID& guid);

// A stable 32-bit hash (FNV-1a) of a text, for derived identities.
DWORD HashText(const std::wstring& text);

// Joins a folder and a relative path with backslashes ("a/b" becomes "a\b").
std::wstring JoinPath(const std::wstring& folder, const std::wstring& relative);
// The folder part of a path (without its last backslash).
std::wstring FolderOf(const std::wstring& path);
// Creates a folder with all its parents; true when it exists afterwards.
bool MakeFolders(const std::wstring& path);
}
