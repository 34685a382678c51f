#pragma once

// Drive letters for the simulated volumes. Under Wine, a letter made with
// DefineDosDeviceW cannot be used for file I/O; Wine's mount manager instead
// binds a letter to a Unix folder at once, for every process of the prefix,
// so ordinary file calls on "E:\..." reach the volume's folder.

#include <windows.h>

#include <string>

namespace simmachine
{
bool RunningUnderWine();
// Wine's Unix path of a Windows path, and the Windows path of a Unix one.
bool UnixPathOf(const std::wstring& windowsPath, std::string& unixPath);
bool DosPathOf(const std::string& unixPath, std::wstring& windowsPath);

// The binding stays in the prefix (a dosdevices link and a registry entry)
// until it is removed, so whoever binds a letter removes it again.
bool BindLetter(wchar_t letter, const std::wstring& folder, bool removable, const std::wstring& fileSystem,
                std::wstring& error);
bool UnbindLetter(wchar_t letter, std::wstring& error);
}
