// Process-wide storage paths of downloads and of the verified-digest INI.
#pragma once

#include "framework/String.h"

extern CString g_strDownloadFolder;
extern CString g_strAltFolder;
extern CString g_strDigestIniName;
extern CString g_strDigestIniPath;
extern CString g_strDigestSection;
extern CString g_strDigestPassword;

void SetStoragePaths(const CString& downloadFolder, const CString& iniName,
                     const CString& section, const CString& password, const CString& altFolder);
