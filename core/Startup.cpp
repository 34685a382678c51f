// Start-up, the three start-up threads and exit.
#include <windows.h>
#include <commctrl.h>
#include <objidl.h>
#include <gdiplus.h>

#include "catalog/CatalogFetch.h"
#include "catalog/DownWrapper.h"
#include "catalog/StoragePaths.h"
#include "core/Base64.h"
#include "core/FileHelpers.h"
#include "core/Platform.h"
#include "core/ProgramConfig.h"
#include "core/QuorvanApp.h"
#include "core/ResourceFile.h"
#include "core/ResourceLoaders.h"
#include "core/ResourceP7z.h"
#include "core/SkinPack.h"
#include "core/TeaCipher.h"
#include "core/TextHelpers.h"
#include "disk/DiskInfoManager.h"
#include "framework/OleControl.h"
#include "ui/VisualStylesHelper.h"
#include "wizard/QuorvanDlg.h"

namespace {

bool IsDirectory(const CString& path) {
    DWORD attributes = GetFileAttributesW(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

CString NewRandomName() {
    wchar_t name[11] = {};
    RandomName10(name);
    return CString(name);
}

// Exit frees what the start-up threads work with, so it waits for them. They
// end on their own; one still running after this long is logged and left to
// the end of the process.
const DWORD kStartupThreadsExitWaitMs = 15000;

// Test hook: when QUORVAN_TEST_HOLD_STARTUP names an event, threads A and C
// wait for it (a minute at most) in the middle of their work, so that a test
// can close the program while they run.
void HoldStartupThreadForTest() {
    wchar_t name[MAX_PATH] = {};
    DWORD length = GetEnvironmentVariableW(LW(L"QUORVAN_TEST_HOLD_STARTUP"), name, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return;
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, name);
    if (event) {
        WaitForSingleObject(event, 60000);
        CloseHandle(event);
    }
}

// The first picture decoded in the process loads the picture codecs (some
// 30 ms under Wine): a one-pixel picture decoded on a thread of its own at
// start takes that off the UI thread, which soon needs the header picture.
HANDLE g_hCodecWarmUp = nullptr;

DWORD WINAPI WarmUpPictureCodecsThread(LPVOID) {
    static const BYTE kOnePixelPng[] = {
        0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48,
        0x44, 0x52, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00,
        0x00, 0x1F, 0x15, 0xC4, 0x89, 0x00, 0x00, 0x00, 0x0B, 0x49, 0x44, 0x41, 0x54, 0x78,
        0x9C, 0x63, 0x60, 0x00, 0x02, 0x00, 0x00, 0x05, 0x00, 0x01, 0x7A, 0x5E, 0xAB, 0x3F,
        0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};
    const HRESULT com = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    BYTE* bytes = static_cast<BYTE*>(malloc(sizeof(kOnePixelPng)));
    if (bytes) {
        memcpy(bytes, kOnePixelPng, sizeof(kOnePixelPng));
        delete ImageFromMemory(bytes, static_cast<int>(sizeof(kOnePixelPng)));
    }
    if (SUCCEEDED(com))
        CoUninitialize();
    return 0;
}

}  // namespace

BOOL CALLBACK FindRunningInstanceProc(HWND hWnd, LPARAM lParam) {
    DWORD_PTR answer = 0;
    if (!SendMessageTimeoutW(hWnd, WM_INSTANCE_PROBE, 0, 0, SMTO_BLOCK | SMTO_ABORTIFHUNG, 10000,
                             &answer))
        return TRUE;
    if (answer == WM_INSTANCE_PROBE) {
        *reinterpret_cast<HWND*>(lParam) = hWnd;
        return FALSE;
    }
    return TRUE;
}

BOOL CQuorvanApp::InitInstance() {
    m_hMutex = CreateMutexW(nullptr, TRUE, m_strAppName);
    if (m_hMutex && GetLastError() == ERROR_ALREADY_EXISTS) {
        // Closing it would let the mutex vanish with the other copy (a hung
        // one, say), and a third copy would then start beside this one.
        m_hOtherMutex = m_hMutex;
        m_hMutex = nullptr;
        HWND running = nullptr;
        EnumWindows(FindRunningInstanceProc, reinterpret_cast<LPARAM>(&running));
        if (running)
            return FALSE;
    }

    // The machine is chosen once, before anything looks at it: a simulated
    // machine that cannot be loaded must not leave the program half on the
    // real one.
    std::wstring machineError = InitPlatform();
    if (!machineError.empty()) {
        CString text = CString(LW(L"无法载入模拟的计算机：\n")) + machineError.c_str();
        ::MessageBoxW(nullptr, text, m_strAppName, MB_OK | MB_ICONERROR);
        // The same code as a model refused later by Platform(): scripts see the failure.
        m_nExitCode = 3;
        return FALSE;
    }

    Gdiplus::GdiplusStartupInput gdiplusInput;
    Gdiplus::GdiplusStartup(&m_gdiplusToken, &gdiplusInput, nullptr);
    if (m_gdiplusToken)
        g_hCodecWarmUp = CreateThread(nullptr, 0, WarmUpPictureCodecsThread, nullptr, 0, nullptr);

    PrepareStartup();

    INITCOMMONCONTROLSEX controls = {sizeof(controls), ICC_WIN95_CLASSES};
    InitCommonControlsEx(&controls);
    CWinApp::InitInstance();
    // The main window's template hosts an ActiveX control: OLE first, on
    // this (the UI) thread, then atl.dll's host class.
    AfxOleInit();
    AfxEnableControlContainer();
    AfxInitControlHosting();
    SetRegistryKey(LW(L"Quorvan"));

    {
        CQuorvanDlg dlg(nullptr);
        m_pMainWnd = &dlg;
        dlg.DoModal();
        if (m_hMutex)
            ReleaseMutex(m_hMutex);
        m_pMainWnd = nullptr;
    }
    return FALSE;
}

bool CQuorvanApp::StopStartupThreads(bool& extractEnded, bool& sysInfoEnded) {
    struct {
        HANDLE* handle;
        const wchar_t* name;
        bool ended;
    } threads[] = {
        {&m_hThreadExtract, LW(L"tool extraction"), true},
        {&m_hThreadCatalog, LW(L"catalogue"), true},
        {&m_hThreadSysInfo, LW(L"system information"), true},
    };
    const DWORD start = GetTickCount();
    bool allEnded = true;
    for (auto& thread : threads) {
        if (!*thread.handle)
            continue;
        DWORD waited = GetTickCount() - start;
        DWORD left = waited < kStartupThreadsExitWaitMs ? kStartupThreadsExitWaitMs - waited : 0;
        thread.ended = WaitForSingleObject(*thread.handle, left) == WAIT_OBJECT_0;
        if (!thread.ended) {
            m_log.Log(1, LW(L"Exit: the %s thread is still running after %lu ms"), thread.name,
                      static_cast<unsigned long>(kStartupThreadsExitWaitMs));
            allEnded = false;
        }
        CloseHandle(*thread.handle);
        *thread.handle = nullptr;
    }
    extractEnded = threads[0].ended;
    sysInfoEnded = threads[2].ended;
    return allEnded;
}

int CQuorvanApp::ExitInstance() {
    bool extractEnded = true, sysInfoEnded = true;
    const bool threadsEnded = StopStartupThreads(extractEnded, sysInfoEnded);

    if (g_hCodecWarmUp) {
        // A picture still decoding there would outlive GDI+.
        WaitForSingleObject(g_hCodecWarmUp, 5000);
        CloseHandle(g_hCodecWarmUp);
        g_hCodecWarmUp = nullptr;
    }
    if (m_gdiplusToken) {
        Gdiplus::GdiplusShutdown(m_gdiplusToken);
        m_gdiplusToken = 0;
    }
    if (m_pDownWrapper) {
        if (m_pDownWrapper->m_pfnUninit)
            m_pDownWrapper->m_pfnUninit();
        delete m_pDownWrapper;
        m_pDownWrapper = nullptr;
    }
    if (!m_strWorkDir.IsEmpty() && extractEnded)
        DeleteDirectoryTree(m_strWorkDir);
    AfxOleTerm();
    VisualStylesHelper::Free();
    for (HANDLE* mutex : {&m_hMutex, &m_hOtherMutex}) {
        if (*mutex) {
            CloseHandle(*mutex);
            *mutex = nullptr;
        }
    }
    const int result = CWinApp::ExitInstance();
    if (!threadsEnded) {
        // Static destruction would free the texts, containers and caches the
        // thread still uses: end here, once the machine is released.
        ReleaseMachine(!sysInfoEnded);
        TerminateProcess(GetCurrentProcess(), static_cast<UINT>(result));
    }
    return result;
}

void CQuorvanApp::PrepareStartup() {
    wchar_t temp[MAX_PATH + 1] = {};
    DWORD length = GetTempPathW(MAX_PATH, temp);
    if (length > 0 && length <= MAX_PATH) {
        for (int attempt = 0; attempt < 5; ++attempt) {
            m_strWorkDir = CString(temp) + NewRandomName();
            CreateFolderTree(m_strWorkDir);
            if (IsDirectory(m_strWorkDir))
                break;
        }
    }
    if (!IsDirectory(m_strWorkDir)) {
        m_strWorkDir = m_strModuleDir + LW(L"\\QuorvanWork_") + NewRandomName();
        CreateFolderTree(m_strWorkDir);
    }

    m_hThreadExtract = CreateThread(nullptr, 0, ExtractToolsThread, this, 0, nullptr);

    Base64DecodeInPlace(g_skinArchiveText);
    LoadSkinPack(m_skinPack, g_skinArchiveText, ConfiguredSkinPassword());

    m_hThreadCatalog = CreateThread(nullptr, 0, LoadCatalogThread, this, 0, nullptr);
    m_hThreadSysInfo = CreateThread(nullptr, 0, SystemInfoThread, this, 0, nullptr);
}

DWORD WINAPI ExtractToolsThread(LPVOID param) {
    CQuorvanApp& app = *static_cast<CQuorvanApp*>(param);
    CResourceFile plugin;
    app.LoadPluginResource(plugin, CString());
    CString pluginPath = app.m_strWorkDir + LW(L"\\qv7zxa.dll");
    HANDLE file = CreateFileW(pluginPath, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        DWORD written = 0;
        int size = plugin.Read(nullptr, 0);
        BYTE* bytes = plugin.CopyData();
        if (bytes) {
            WriteFile(file, bytes, size, &written, nullptr);
            free(bytes);
        }
        CloseHandle(file);
        HoldStartupThreadForTest();

        CResourceP7z archive(pluginPath);
        app.LoadToolArchiveResource(archive, CString());
        archive.ExtractAll(app.m_strWorkDir);
        archive.Release();

        DWORD attributes = GetFileAttributesW(pluginPath);
        if (attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
            SetFileAttributesW(pluginPath, FILE_ATTRIBUTE_NORMAL);
            DeleteFileW(pluginPath);
        }
    }
    SetEvent(app.m_hResourcesReady);
    return 0;
}

void DecipherMirrorList() {
    CResourceZip& skin = theApp.m_skinPack;
    CTeaCipher cipher(skin.GetBuffer(), skin.GetSize());
    cipher.m_nVariant = CTeaCipher::VariantXxtea;
    for (int i = 0; i < theApp.m_mirrorUrls.GetSize(); ++i) {
        CTeaCipher entry = cipher;
        entry.m_words.clear();
        entry.ParseNumberList(theApp.m_mirrorUrls[i]);
        CString plain;
        entry.DecipherToString(plain);
        theApp.m_mirrorUrls[i] = plain;
    }
    FinishMirrorList(theApp.m_mirrorUrls);
}

DWORD WINAPI LoadCatalogThread(LPVOID param) {
    CQuorvanApp& app = *static_cast<CQuorvanApp*>(param);
    DecipherMirrorList();
    const wchar_t* sections[8] = {
        LW(L"BuiltinPe"),     LW(L"BuiltinPeX64"), LW(L"BuiltinTools"), LW(L"BuiltinDrivers"),
        LW(L"BuiltinBackup"), LW(L"BuiltinUsb"),   LW(L"BuiltinBoot"),  LW(L"BuiltinExtra"),
    };
    for (const wchar_t* section : sections) {
        COnlinefileinfo entry;
        entry.InitFromSection(section, 0);
        app.m_builtinEntries.Add(entry);
    }
    app.DownloadCatalog();
    SetEvent(app.m_hCatalogReady);
    return 0;
}

void AddLocalPeEntries() {
    const wchar_t* names[4] = {LW(L"7pe"), LW(L"8pe"), LW(L"10pe"), LW(L"832pe")};
    for (const wchar_t* name : names) {
        COnlinefileinfo entry;
        entry.m_strName = LW(L"PE 维护系统");
        entry.m_nType = 1;
        entry.m_nCompanion = -1;
        entry.m_bPeRequired = 1;
        entry.m_strCatTokens = LW(L"pe");
        entry.m_nVerify = 1;
        entry.m_strId = theApp.m_strNameStem + name;
        entry.m_strFileName = entry.m_strId + LW(L".wim");
        theApp.m_localPeEntries.Add(entry);
    }
    COnlinefileinfo ud;
    ud.m_strName = LW(L"PE 维护系统");
    ud.m_nType = 1;
    ud.m_nCompanion = -1;
    ud.m_bPeRequired = 1;
    ud.m_strCatTokens = LW(L"pe");
    ud.m_strId = theApp.m_strNameStem + LW(L"ud");
    ud.m_strFileName = LW(L"ud.img");
    ud.m_strTitle = ud.m_strId;
    ud.m_nVerify = 0;
    ud.m_strFolder = theApp.m_strWorkDir + LW(L"\\ud");
    theApp.m_localPeEntries.Add(ud);

    COnlinefileinfo& fixed = theApp.m_fixedEntry1;
    fixed.m_strName = LW(L"系统备份");
    fixed.m_strId = LW(L"FixedBackup");
    fixed.m_strTitle = LW(L"系统备份");
    fixed.m_nType = 1;
    fixed.m_strFileName = theApp.m_strBackupPrefix + LW(L".gho");
    fixed.m_nVerify = 1;
}

DWORD WINAPI SystemInfoThread(LPVOID param) {
    CQuorvanApp& app = *static_cast<CQuorvanApp*>(param);
    AddLocalPeEntries();
    HoldStartupThreadForTest();
    app.m_pDiskManager->Refresh();

    app.m_nSystemRow = -1;
    const CArray<total_partition_info>& rows = app.m_pDiskManager->m_arrTotalPartition;
    for (int i = 0; i < rows.GetSize(); ++i) {
        if (rows[i].drive_letter == app.m_strSystemDrive) {
            app.m_nSystemRow = i;
            break;
        }
    }

    app.m_strDataDir =
        app.m_pDiskManager->ChooseDataFolder(app.m_strDataSubDir, app.m_nSystemRow, 0, 8192.0);
    if (app.m_nDataDirPlacement != 0) {
        SetStoragePaths(app.m_strDataDir, app.m_strNameStem + LW(L"Verified.ini"),
                        app.m_strNameStem + LW(L"Digests"), app.m_strIniKey, app.m_strModuleDir);
    } else {
        app.m_strDataDir = app.m_strModuleDir;
        SetStoragePaths(app.m_strDataDir, app.m_strNameStem + LW(L"Local.ini"),
                        app.m_strNameStem + LW(L"LocalDigests"), app.m_strIniKey,
                        LW(L"C:\\QuorvanData"));
    }
    app.SaveSettings();

    app.m_bSystemDiskGpt =
        app.m_nSystemRow >= 0 && rows[app.m_nSystemRow].partition_style == 1;
    app.m_strSystemOs = DetectInstalledWindows(app.m_strSystemDrive);
    app.m_bIniBootSystem = app.m_strSystemOs == LW(L"Windows XP") ||
                           app.m_strSystemOs == LW(L"Windows 2003") ||
                           app.m_strSystemOs == LW(L"Windows 2000");
    SetEvent(app.m_hSystemInfoReady);
    return 0;
}
