#include "catalog/StoragePaths.h"

#include "core/Literal.h"

CString g_strDownloadFolder;
CString g_strAltFolder;
CString g_strDigestIniName;
CString g_strDigestIniPath;
CString g_strDigestSection;
CString g_strDigestPassword;

void SetStoragePaths(const CString& downloadFolder, const CString& iniName,
                     const CString& section, const CString& password, const CString& altFolder) {
    g_strDownloadFolder = downloadFolder;
    g_strDigestIniName = iniName;
    g_strDigestIniPath = downloadFolder + LW(L"\\") + iniName;
    g_strDigestSection = section;
    g_strDigestPassword = password;
    g_strAltFolder = altFolder;
}
