// The application object: the program's shared state, read and written
// directly by every part of the program.
#pragma once

#include <windows.h>

#include "catalog/CatalogRecords.h"
#include "core/Literal.h"
#include "core/MyLog.h"
#include "core/ResourceZip.h"
#include "framework/Array.h"
#include "framework/String.h"
#include "framework/StringArray.h"
#include "framework/WinApp.h"

class CDiskInfoManager;
class DownWrapper;
class CResourceFile;
class CResourceP7z;

// Name shared by the single-instance mutex and the probe message.
#define QUORVAN_APP_NAME L"Quorvan装机助手"

// The single-instance probe; every source unit registers it for itself.
static const UINT WM_INSTANCE_PROBE = RegisterWindowMessageW(LW(QUORVAN_APP_NAME));

// One usage-report event posted to the main window; the receiver frees it.
struct tagReportEventItem {
    CString strText;
};

#define UM_NAVIGATE (WM_USER + 2)
#define UM_BACKUP_OPTION (WM_USER + 3)
#define UM_HOME_BUTTONS (WM_USER + 4)
#define UM_INSTALL_COPY (WM_USER + 5)
#define UM_CHECK_UPDATE (WM_USER + 6)
#define UM_USB_INIT (WM_USER + 7)
#define UM_CATALOG_READY (WM_USER + 8)
#define UM_GHOST_DEFAULT_PATH (WM_USER + 9)
#define UM_DATA_FOLDER (WM_USER + 10)
#define UM_START_DOWNLOAD (WM_USER + 11)
#define UM_START_DEPLOY (WM_USER + 12)
#define UM_GO_HOME (WM_USER + 13)
#define UM_SHOW_DRIVE_POPUP (WM_USER + 17)
#define UM_REBOOT_EXIT (WM_USER + 21)
#define UM_TASK_ENDED (WM_USER + 200)
#define UM_REPORT_EVENT (WM_USER + 230)
#define UM_BATCH_ITEM_STATUS (WM_USER + 255)

class CQuorvanApp : public CWinApp {
public:
    CQuorvanApp();
    ~CQuorvanApp() override;

    BOOL InitInstance() override;
    int ExitInstance() override;

    void PrepareStartup();
    void SaveSettings();
    void SaveChosenEntry();
    void PostReportEvent(const CString& text);

    // The catalogue (catalog/BuiltinLists.cpp, catalog/CatalogFetch.cpp).
    CString BuildBuiltinLists(const CString& currentOs, ULONGLONG memoryBytes, BOOL systemDiskNotMbr);
    BOOL DownloadCatalog();

    // The download engine (catalog/DownWrapper.cpp): TRUE once it is ready.
    BOOL StartDownloadEngine();

    BOOL LoadPluginResource(CResourceFile& target, const CString& password);
    BOOL LoadToolArchiveResource(CResourceP7z& target, const CString& password);
    void LoadSkinPack(CResourceZip& target, CStringA& decodedSkin, const CString& password);
    // The start-up threads hold their work back until the main window has
    // painted first (a short while at most); the window calls this then.
    void ReleaseStartupThreads();

    // Members in their declaration order.
    ULONG_PTR m_gdiplusToken;
    HANDLE m_hResourcesReady;
    HANDLE m_hSystemInfoReady;
    HANDLE m_hCatalogReady;
    int m_nZeroSpeedLimit;
    int m_nLowSpeedBytes;
    int m_nLowSpeedLimit;
    CString m_strModulePath;
    CString m_strModuleDir;
    CString m_strModuleName;
    BOOL m_bWow64;
    CDiskInfoManager* m_pDiskManager;
    CString m_strSystemDir;
    CString m_strWindowsDir;
    CString m_strSystemDrive;
    int m_nSystemRow;
    int m_nPeIndex;
    int m_nUsbPeIndex;
    CString m_strWorkDir;
    CString m_strDataSubDir;
    CString m_strDataDir;
    CString m_strBackupDir;
    CString m_strNameStem;
    CString m_strBackupPrefix;
    CStringArray m_mirrorUrls;
    CString m_strUsbDirName;
    CString m_strUsbVolumeLabel;
    CString m_strUsbVolumeLabelAlt;
    CString m_strTitleLinkUrl;
    CString m_strUsbLinkUrl;
    CString m_strHomeLinkUrl;
    CString m_strCatalogMarker;
    CString m_strIniKey;
    CString m_strSettingsKey;
    CString m_strAppName;
    CString m_strBootEntryText1;
    CString m_strSettingsText1;
    CString m_strSettingsFileName;
    CString m_strTaskFileName;
    CString m_strBootEntryText2;
    CString m_strTaskSection;
    CString m_strSettingsText3;
    CString m_strSettingsText2;
    CString m_strVersion;
    CString m_strLatestVersion;
    CString m_strMinVersion;
    CString m_strUpdaterPath;
    int m_nChosenOs;
    CResourceZip m_skinPack;
    CString m_strSystemOs;
    BOOL m_bIniBootSystem;
    int m_nDataDirPlacement;
    BOOL m_bCatalogLoaded;
    BOOL m_bCreateShortcut;
    BOOL m_bShortcutCreated;
    int m_nChosenTab;
    CArray<COsCatInfo, COsCatInfo&> m_osCategories;
    CArray<COnlinefileinfo, COnlinefileinfo&> m_builtinEntries;
    CArray<COnlinefileinfo, COnlinefileinfo&> m_builtinEntries2;
    CArray<COnlinefileinfo, COnlinefileinfo&> m_builtinEntries3;
    BOOL m_bSystemDiskGpt;
    CArray<COnlinefileinfo, COnlinefileinfo&> m_osEntries;
    CArray<COnlinefileinfo, COnlinefileinfo&> m_localPeEntries;
    CArray<COnlinefileinfo, COnlinefileinfo&> m_extraPackages;
    COnlinefileinfo m_fixedEntry1;
    COnlinefileinfo m_fixedEntry2;
    COnlinefileinfo m_fixedEntry3;
    COnlinefileinfo m_fixedEntry4;
    CArray<CFileLinkInfo, CFileLinkInfo&> m_fileLinks;
    int m_nTabEnd1;
    int m_nTabEnd2;
    int m_nTabEnd3;
    BOOL m_bDefaultTab2;
    CString m_strUsbModeOrder;
    CString m_strUsbModeEnabled;
    BOOL m_bUsbModeOption;
    BOOL m_bLocalBootInstalled;
    HANDLE m_hEncryptionCheckDone;
    DownWrapper* m_pDownWrapper;
    BOOL m_bDeviceWatch;
    BOOL m_bDeviceWatchBusy;
    bool m_bDebug;
    BOOL m_bRebootOnExit;
    MyLog m_log;
    MyLog m_debugLog;
    CString m_strReportTag;
    CString m_strReportId;
    HANDLE m_hMutex;
    HANDLE m_hThreadExtract;
    HANDLE m_hThreadCatalog;
    HANDLE m_hThreadSysInfo;
    // Another instance's mutex (m_hMutex is then null), kept open until exit
    // so that it outlives that instance and a third copy still finds this one.
    HANDLE m_hOtherMutex;

private:
    // Waits (bounded) for the start-up threads and closes their handles;
    // false when one of them is still running (logged).
    bool StopStartupThreads(bool& extractEnded, bool& sysInfoEnded);
    // Deletes the disk inventory and unloads the machine (unless thread C
    // still uses them), restarting Windows first when asked.
    void ReleaseMachine(bool machineInUse);
};

extern CQuorvanApp theApp;

// Start-up steps, on theApp.
BOOL CALLBACK FindRunningInstanceProc(HWND hWnd, LPARAM lParam);
DWORD WINAPI ExtractToolsThread(LPVOID param);
DWORD WINAPI LoadCatalogThread(LPVOID param);
DWORD WINAPI SystemInfoThread(LPVOID param);
void AddLocalPeEntries();
void DecipherMirrorList();
