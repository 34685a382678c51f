#include "disk/DiskInfoManager.h"

#include "core/QuorvanApp.h"

// The inventory is filled by the disk layer; until then it stays empty and no
// data folder is found.
CDiskInfoManager::CDiskInfoManager() : m_nInterfaceCount(0), m_bTempLettersMounted(false) {}

CDiskInfoManager::~CDiskInfoManager() { UnmountTempLetters(); }

void CDiskInfoManager::Refresh() {}

CString CDiskInfoManager::ChooseDataFolder(const CString&, int, int, double) {
    theApp.m_nDataDirPlacement = 0;
    return CString();
}

void CDiskInfoManager::UnmountTempLetters() { m_bTempLettersMounted = false; }

CString DetectInstalledWindows(const CString&) { return CString(); }
