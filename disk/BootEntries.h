// The boot image that the boot entries start, and the record of the local
// boot entry. The entry writers and the remover themselves are members of
// CDiskInfoManager (disk/DiskInfoManager.h, written in disk/BootEntries.cpp).
#pragma once

#include <windows.h>

#include "framework/String.h"

// The PE image the boot entries start: its drive ("D:"), the folder between
// drive and file without leading or trailing slashes, and its file name.
extern CString g_bootImageDrive;
extern CString g_bootImageFolder;
extern CString g_bootImageFile;

// Names the boot image. A path without a drive is taken as relative to the
// data folder (CQuorvanApp::m_strDataDir).
void SetBootImagePath(const CString& path);
// Removes the leading backslashes and slashes of a folder text.
void TrimBootImageFolderLeft(CString& folder);

// The record INI of the local boot entry (CDiskInfoManager::InstallBootEntryOn):
// its path on the system drive, its section and the key holding the target
// drive text.
CString LocalBootRecordPath();
const wchar_t* LocalBootRecordSection();
const wchar_t* LocalBootRecordTargetKey();
