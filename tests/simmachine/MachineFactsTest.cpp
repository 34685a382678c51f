// Firmware, memory, volume encryption, the Windows found on a volume, and
// restart and shell launches, which the simulated machine records instead of
// carrying out.

#include "tests/simmachine/SimTestSupport.h"

#include "core/Platform.h"
#include "core/ShellHelpers.h"

#include <objbase.h>

#include <vector>

namespace
{
const wchar_t kGlobalVariables[] = L"{8BE4DF61-93CA-11D2-AA0D-00E098032B8C}";

std::wstring ProductVersion(const std::wstring& path)
{
    DWORD ignored = 0;
    DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
    if (size == 0)
        return L"<none>";
    std::vector<BYTE> data(size);
    VS_FIXEDFILEINFO* info = nullptr;
    UINT length = 0;
    if (!GetFileVersionInfoW(path.c_str(), 0, size, data.data()) ||
        !VerQueryValueW(data.data(), L"\\", (void**)&info, &length))
        return L"<unreadable>";
    return std::to_wstring(HIWORD(info->dwProductVersionMS)) + L"." + std::to_wstring(LOWORD(info->dwProductVersionMS)) +
           L"." + std::to_wstring(HIWORD(info->dwProductVersionLS)) + L"." +
           std::to_wstring(LOWORD(info->dwProductVersionLS));
}

int Protection(IPlatform& p, const wchar_t* drive)
{
    IShellItem2* item = nullptr;
    HRESULT hr = p.SHCreateItemFromParsingName(drive, NULL, IID_IShellItem2, (void**)&item);
    EXPECT_EQ(hr, S_OK);
    if (FAILED(hr))
        return -1;
    PROPERTYKEY key = {};
    EXPECT_EQ(p.PSGetPropertyKeyFromName(L"System.Volume.BitLockerProtection", &key), S_OK);
    PROPVARIANT value;
    PropVariantInit(&value);
    EXPECT_EQ(item->GetProperty(key, &value), S_OK);
    item->Release();
    EXPECT_EQ(value.vt, VT_I4);
    return value.vt == VT_I4 ? value.lVal : -1;
}
}

TEST(SimulatedFirmware, ALegacyBiosHasNoVariablesAndUefiAnswersItsOwn)
{
    struct Case
    {
        const wchar_t* fixture;
        const wchar_t* name;
        const wchar_t* guid;
        DWORD size;  // 0: the read fails
        DWORD error; // when it fails
        BYTE first;
    } cases[] = {
        {L"bios-mbr-desktop", L"", L"{00000000-0000-0000-0000-000000000000}", 0, ERROR_INVALID_FUNCTION, 0},
        {L"bios-mbr-desktop", L"SecureBoot", kGlobalVariables, 0, ERROR_INVALID_FUNCTION, 0},
        {L"uefi-gpt-laptop", L"", L"{00000000-0000-0000-0000-000000000000}", 0, ERROR_NOACCESS, 0},
        {L"uefi-gpt-laptop", L"SecureBoot", kGlobalVariables, 1, 0, 0x01},
        {L"uefi-gpt-laptop", L"SetupMode", kGlobalVariables, 0, ERROR_ENVVAR_NOT_FOUND, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(simmachine::WideToUtf8(std::wstring(c.fixture) + L" " + c.name));
        ScratchMachine machine(c.fixture);
        IPlatform* p = machine.Start();
        ASSERT_NE(p, nullptr);
        BYTE buffer[200] = {};
        DWORD size = p->GetFirmwareEnvironmentVariableW(c.name, c.guid, buffer, sizeof(buffer));
        EXPECT_EQ(size, c.size);
        if (c.size == 0)
        {
            EXPECT_EQ(GetLastError(), c.error);
        }
        else
        {
            EXPECT_EQ(buffer[0], c.first);
        }
    }
}

TEST(SimulatedMemory, InstalledMemoryIsTheModelsBothWays)
{
    ScratchMachine machine(L"uefi-gpt-laptop");
    IPlatform* p = machine.Start();
    ASSERT_NE(p, nullptr);
    ULONGLONG kilobytes = 0;
    ASSERT_TRUE(p->GetPhysicallyInstalledSystemMemory(&kilobytes));
    EXPECT_EQ(kilobytes, 16384ULL * 1024);
    MEMORYSTATUSEX status = {};
    status.dwLength = sizeof(status);
    ASSERT_TRUE(p->GlobalMemoryStatusEx(&status));
    EXPECT_EQ(status.ullTotalPhys, 16384ULL << 20);
}

TEST(SimulatedEncryption, TheProtectionPropertyFollowsTheModelWhileItChanges)
{
    ScratchMachine machine(L"uefi-gpt-laptop");
    IPlatform* p = machine.Start();
    ASSERT_NE(p, nullptr);
    CoInitializeEx(NULL, COINIT_MULTITHREADED);
    EXPECT_EQ(Protection(*p, L"C:"), 0);
    // The stand-in encryption tool changes it through the model, as simctl does here.
    ASSERT_EQ(machine.Simctl(L"set-protection C 1 100"), 0);
    EXPECT_EQ(Protection(*p, L"C:"), 1);
    EXPECT_EQ(machine.Read().FindVolumeByLetter(L'C')->protectionPercent, 100);
    ASSERT_EQ(machine.Simctl(L"set-protection C: 2 0"), 0);
    EXPECT_EQ(Protection(*p, L"C:\\"), 2);
    EXPECT_EQ(Protection(*p, L"D:"), 0);
    EXPECT_EQ(machine.Simctl(L"set-protection C 9"), 2);
    CoUninitialize();
}

TEST(SimulatedWindows, EachVolumeHoldsTheSystemFileOfItsWindows)
{
    struct Case
    {
        const wchar_t* fixture;
        const wchar_t* root; // relative to the scratch copy; null: the prefix's C:
        const wchar_t* version;
    } cases[] = {
        {L"bios-mbr-desktop", nullptr, L"10.0.19041.1"},
        {L"bios-mbr-desktop", L"volumes\\d", L"<none>"},
        {L"no-data-partition", nullptr, L"6.1.7601.17514"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(simmachine::WideToUtf8(c.version));
        ScratchMachine machine(c.fixture);
        ASSERT_NE(machine.Start(), nullptr);
        std::wstring root = c.root != nullptr ? machine / c.root : std::wstring(L"C:");
        EXPECT_EQ(ProductVersion(root + L"\\Windows\\System32\\winlogon.exe"), c.version);
    }
}

TEST(SimulatedRestart, RestartAndLaunchesAreRecordedNotCarriedOut)
{
    ScratchMachine machine(L"bios-mbr-desktop");
    IPlatform* p = machine.Start();
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(p->ExitWindowsEx(EWX_REBOOT, SHTDN_REASON_MAJOR_OTHER));
    EXPECT_GT((INT_PTR)p->ShellExecuteW(NULL, L"open", L"https://example.test/page", NULL, NULL, SW_SHOWNORMAL), 32);
    EXPECT_EQ(p->WinExec("browser.exe \"https://example.test/page\"", SW_SHOWNORMAL), 33u);

    // The product's own restart helper reaches the same record through Platform().
    IPlatform* previous = SetPlatformForTest(p);
    RebootSystem();
    SetPlatformForTest(previous);

    std::string log;
    ASSERT_EQ(machine.Simctl(L"log", &log), 0);
    std::vector<std::string> lines;
    for (size_t start = 0, end; (end = log.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(log.substr(start, end - start));
    ASSERT_EQ(lines.size(), 4u) << log;
    EXPECT_NE(lines[0].find("\"action\":\"ExitWindowsEx\",\"flags\":2"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("\"file\":\"https://example.test/page\""), std::string::npos) << lines[1];
    EXPECT_NE(lines[2].find("\"action\":\"WinExec\""), std::string::npos) << lines[2];
    EXPECT_NE(lines[3].find("\"action\":\"ExitWindowsEx\",\"flags\":2"), std::string::npos) << lines[3];
}
