#include "core/QuorvanApp.h"

#include "catalog/DownWrapper.h"
#include "core/HexRc4.h"
#include "core/Ini.h"
#include "core/MirrorPieces.h"
#include "core/Platform.h"
#include "core/ProgramConfig.h"
#include "core/ResourceLoaders.h"
#include "core/ResourceP7z.h"
#include "core/ShellHelpers.h"
#include "framework/Wnd.h"
#include "disk/DiskInfoManager.h"
#include "ui/VisualStylesHelper.h"
#include "ui/XListMessages.h"

CQuorvanApp theApp;

namespace {

CString FolderOf(const CString& path) {
    int slash = path.ReverseFind(L'\\');
    return slash >= 0 ? path.Left(slash) : CString();
}

CString SettingsIniPath() {
    return theApp.m_strDataDir + LW(L"\\") + theApp.m_strSettingsFileName;
}

}  // namespace

CQuorvanApp::CQuorvanApp()
    : CWinApp(nullptr),
      m_gdiplusToken(0),
      m_hResourcesReady(nullptr),
      m_hSystemInfoReady(nullptr),
      m_hCatalogReady(nullptr),
      m_nZeroSpeedLimit(20),
      m_nLowSpeedBytes(102400),
      m_nLowSpeedLimit(20),
      m_bWow64(0),
      m_pDiskManager(nullptr),
      m_nSystemRow(-1),
      m_nPeIndex(2),
      m_nUsbPeIndex(2),
      m_strDataSubDir(LW(L"QuorvanData")),
      m_strDataDir(LW(L"")),
      m_strBackupDir(LW(L"")),
      m_strNameStem(LW(L"Quorvan")),
      m_strBackupPrefix(LW(L"QvSysBackup")),
      m_strUsbDirName(LW(L"QuorvanPE")),
      m_strUsbVolumeLabel(LW(L"QUORVAN-PE")),
      m_strUsbVolumeLabelAlt(LW(L"QVPE")),
      m_strTitleLinkUrl(LW(L"http://www.quorvan.example/")),
      m_strUsbLinkUrl(LW(L"http://www.quorvan.example/usb/")),
      m_strHomeLinkUrl(LW(L"http://www.quorvan.example/help/")),
      m_strCatalogMarker(LW(L"QuorvanCatalog")),
      m_strIniKey(ConfiguredIniKey()),
      m_strSettingsKey(ConfiguredSettingsKey()),
      m_strAppName(LW(QUORVAN_APP_NAME)),
      m_strBootEntryText1(LW(L"Quorvan PE 系统重装")),
      m_strSettingsText1(LW(L"QuorvanPE")),
      m_strSettingsFileName(LW(L"QuorvanSettings.ini")),
      m_strTaskFileName(LW(L"QuorvanTask.ini")),
      m_strBootEntryText2(LW(L"5")),  // boot menu time-out, seconds
      m_strTaskSection(LW(L"Task")),
      m_strSettingsText3(LW(L"auto")),
      m_strSettingsText2(LW(L"1")),
      m_nChosenOs(-1),
      m_bIniBootSystem(0),
      m_nDataDirPlacement(1),
      m_bCatalogLoaded(0),
      m_bCreateShortcut(0),
      m_bShortcutCreated(0),
      m_nChosenTab(1),
      m_bSystemDiskGpt(0),
      m_nTabEnd1(0),
      m_nTabEnd2(0),
      m_nTabEnd3(0),
      m_bDefaultTab2(1),
      m_strUsbModeOrder(LW(L"12")),
      m_strUsbModeEnabled(LW(L"12")),
      m_bUsbModeOption(1),
      m_bLocalBootInstalled(0),
      m_hEncryptionCheckDone(nullptr),
      m_pDownWrapper(nullptr),
      m_bDeviceWatch(0),
      m_bDeviceWatchBusy(0),
      m_bDebug(false),
      m_bRebootOnExit(0),
      m_strReportTag(LW(L"desktop")),
      m_strReportId(LW(L"qv-2026")),
      m_hMutex(nullptr),
      m_hThreadExtract(nullptr),
      m_hThreadCatalog(nullptr),
      m_hThreadSysInfo(nullptr),
      m_hOtherMutex(nullptr) {
    typedef BOOL(WINAPI * IsWow64Fn)(HANDLE, PBOOL);
    HMODULE kernel = GetModuleHandleW(LW(L"kernel32"));
    IsWow64Fn isWow64 =
        kernel ? reinterpret_cast<IsWow64Fn>(
                     reinterpret_cast<void*>(GetProcAddress(kernel, LA("IsWow64Process"))))
               : nullptr;
    BOOL wow64 = FALSE;
    if (isWow64 && isWow64(GetCurrentProcess(), &wow64))
        m_bWow64 = wow64;

    wchar_t buffer[MAX_PATH + 1] = {};
    GetModuleFileNameW(nullptr, buffer, MAX_PATH);
    m_strModulePath = buffer;
    m_strModuleDir = FolderOf(m_strModulePath);
    m_strModuleName = m_strModulePath.Mid(m_strModuleDir.GetLength() + 1);
    m_hEncryptionCheckDone = CreateEventW(nullptr, TRUE, FALSE, nullptr);

    m_strVersion = LW(L"1.0.0.1");

    buffer[0] = 0;
    GetSystemDirectoryW(buffer, MAX_PATH);
    m_strSystemDir = buffer;
    buffer[0] = 0;
    GetWindowsDirectoryW(buffer, MAX_PATH);
    m_strWindowsDir = buffer;
    // Inside the PE environment the Windows folder is on the RAM drive: no system drive.
    if (m_strWindowsDir.CompareNoCase(LW(L"X:\\Windows")) != 0)
        m_strSystemDrive = m_strWindowsDir.Left(2);

    m_mirrorUrls.Add(AssembleMirrorPieces());

    m_pDiskManager = new CDiskInfoManager();

    m_hResourcesReady = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    m_hSystemInfoReady = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    m_hCatalogReady = CreateEventW(nullptr, TRUE, FALSE, nullptr);

    // The combo family's theme module lives for the process (freed at exit).
    VisualStylesHelper::Load();
    // The list control's ten messages register themselves during static
    // initialisation; this read keeps their unit in every program.
    static_cast<void>(*static_cast<const volatile UINT*>(&WM_XLISTCTRL_CHECKBOX_CLICKED));
}

CQuorvanApp::~CQuorvanApp() {
    ReleaseMachine(false);
    for (HANDLE h : {m_hEncryptionCheckDone, m_hCatalogReady, m_hSystemInfoReady, m_hResourcesReady}) {
        if (h)
            CloseHandle(h);
    }
}

void CQuorvanApp::ReleaseMachine(bool machineInUse) {
    if (!machineInUse) {
        delete m_pDiskManager;
        m_pDiskManager = nullptr;
    }
    if (m_bRebootOnExit) {
        m_bRebootOnExit = 0;
        RebootSystem();
    }
    // Last use of the machine: a simulated one removes the letters it bound.
    if (!machineInUse)
        ShutdownPlatform();
}

void CQuorvanApp::SaveSettings() {
    CString path = SettingsIniPath();
    CIni ini(path);
    ini.SetSection(LW(L"Settings"));
    const struct {
        const wchar_t* key;
        const CString* value;
    } values[] = {
        {LW(L"BootText"), &m_strBootEntryText1},
        {LW(L"IniKey"), &m_strIniKey},
        {LW(L"PeName"), &m_strSettingsText1},
        {LW(L"PeMode"), &m_strSettingsText2},
        {LW(L"PeStart"), &m_strSettingsText3},
    };
    for (const auto& v : values) {
        CString encoded = EncryptStringHex(*v.value, m_strSettingsKey);
        WritePrivateProfileStringW(ini.m_strSection, v.key, encoded, ini.m_strPath);
    }
    SetFileAttributesW(path, FILE_ATTRIBUTE_HIDDEN);
}

void CQuorvanApp::SaveChosenEntry() {
    if (m_nPeIndex < 0 || m_nPeIndex >= m_localPeEntries.GetSize())
        return;
    CIni ini(SettingsIniPath());
    ini.SetSection(LW(L"Settings"));
    CString encoded = EncryptStringHex(m_localPeEntries[m_nPeIndex].m_strFileName, m_strSettingsKey);
    WritePrivateProfileStringW(ini.m_strSection, LW(L"PeFile"), encoded, ini.m_strPath);
}

void CQuorvanApp::PostReportEvent(const CString& text) {
    if (!m_bCatalogLoaded || !m_pMainWnd)
        return;
    tagReportEventItem* item = new tagReportEventItem{text};
    // The receiver frees the record; when the post fails nobody will.
    if (!::PostMessageW(m_pMainWnd->GetSafeHwnd(), UM_REPORT_EVENT, 0, reinterpret_cast<LPARAM>(item)))
        delete item;
    Sleep(50);
}

BOOL CQuorvanApp::LoadPluginResource(CResourceFile& target, const CString& password) {
    return LoadPluginResourceInto(target, password);
}

BOOL CQuorvanApp::LoadToolArchiveResource(CResourceP7z& target, const CString& password) {
    return LoadToolArchiveResourceInto(target, password);
}

void CQuorvanApp::LoadSkinPack(CResourceZip& target, CStringA& decodedSkin, const CString& password) {
    LoadSkinPackInto(target, decodedSkin, password);
}
