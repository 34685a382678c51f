#include "core/Platform.h"
#include "core/SysInfo.h"

#include "tests/core/TestToolPath.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <ostream>

#include <propidl.h>

#include <string>
#include <vector>

using testsupport::ScratchFolder;

namespace
{
// A volume whose protection property holds a set value.
class FakeVolumeItem : public IShellItem2
{
public:
    PROPVARIANT value = {};
    HRESULT propertyResult = S_OK;
    PROPERTYKEY askedKey = {};
    LONG references = 1;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override
    {
        if (riid == IID_IUnknown || riid == IID_IShellItem || riid == IID_IShellItem2)
        {
            *object = this;
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&references)); }
    ULONG STDMETHODCALLTYPE Release() override { return static_cast<ULONG>(InterlockedDecrement(&references)); }
    HRESULT STDMETHODCALLTYPE BindToHandler(IBindCtx*, REFGUID, REFIID, void**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetParent(IShellItem**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetDisplayName(SIGDN, LPWSTR*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetAttributes(SFGAOF, SFGAOF*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Compare(IShellItem*, SICHINTF, int*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetPropertyStore(GETPROPERTYSTOREFLAGS, REFIID, void**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetPropertyStoreWithCreateObject(GETPROPERTYSTOREFLAGS, IUnknown*, REFIID,
                                                               void**) override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetPropertyStoreForKeys(const PROPERTYKEY*, UINT, GETPROPERTYSTOREFLAGS, REFIID,
                                                      void**) override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetPropertyDescriptionList(REFPROPERTYKEY, REFIID, void**) override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE Update(IBindCtx*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetProperty(REFPROPERTYKEY key, PROPVARIANT* out) override
    {
        askedKey = key;
        if (FAILED(propertyResult))
            return propertyResult;
        *out = value;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetCLSID(REFPROPERTYKEY, CLSID*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetFileTime(REFPROPERTYKEY, FILETIME*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetInt32(REFPROPERTYKEY, int*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetString(REFPROPERTYKEY, LPWSTR*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetUInt32(REFPROPERTYKEY, ULONG*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetUInt64(REFPROPERTYKEY, ULONGLONG*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetBool(REFPROPERTYKEY, WINBOOL*) override { return E_NOTIMPL; }
};

const PROPERTYKEY kProtectionKey = {{0x4a9b3e90, 0x1a07, 0x4c41, {0x9f, 0x9e, 0x2f, 0xbc, 0x1b, 0x8c, 0x1e, 0x7d}}, 7};

// Answers the calls of the system facts as a test sets them, and records them.
class FakePlatform : public IPlatform
{
public:
    // Installed-memory query and memory status.
    BOOL installedOk = TRUE;
    ULONGLONG installedKb = 0;
    int installedCalls = 0;
    BOOL statusOk = TRUE;
    ULONGLONG totalPhys = 0;

    // Firmware variables, in the order asked: result size (0 failure) and error.
    struct VariableAnswer
    {
        DWORD size;
        DWORD error;
        BYTE firstByte;
    };
    std::vector<VariableAnswer> variables;
    std::vector<std::wstring> askedVariables;

    // Shell item and property key.
    HRESULT itemResult = S_OK;
    HRESULT keyResult = S_OK;
    std::wstring askedVolume;
    std::wstring askedProperty;
    FakeVolumeItem item;

    BOOL GetPhysicallyInstalledSystemMemory(PULONGLONG kilobytes) override
    {
        ++installedCalls;
        if (!installedOk)
        {
            SetLastError(ERROR_PROC_NOT_FOUND);
            return FALSE;
        }
        *kilobytes = installedKb;
        return TRUE;
    }
    BOOL GlobalMemoryStatusEx(LPMEMORYSTATUSEX status) override
    {
        if (!statusOk || status->dwLength != sizeof(MEMORYSTATUSEX))
            return FALSE;
        status->ullTotalPhys = totalPhys;
        return TRUE;
    }
    DWORD GetFirmwareEnvironmentVariableW(LPCWSTR name, LPCWSTR guid, PVOID buffer, DWORD size) override
    {
        askedVariables.push_back(std::wstring(name) + L"|" + guid);
        const size_t index = askedVariables.size() - 1;
        if (index >= variables.size() || variables[index].size == 0)
        {
            SetLastError(index < variables.size() ? variables[index].error : ERROR_ENVVAR_NOT_FOUND);
            return 0;
        }
        if (size < 1)
            return 0;
        static_cast<BYTE*>(buffer)[0] = variables[index].firstByte;
        return variables[index].size;
    }
    HRESULT SHCreateItemFromParsingName(PCWSTR name, IBindCtx*, REFIID riid, void** out) override
    {
        askedVolume = name;
        if (FAILED(itemResult))
        {
            *out = nullptr;
            return itemResult;
        }
        return item.QueryInterface(riid, out);
    }
    HRESULT PSGetPropertyKeyFromName(PCWSTR name, PROPERTYKEY* key) override
    {
        askedProperty = name;
        if (SUCCEEDED(keyResult))
            *key = kProtectionKey;
        return keyResult;
    }
};

class SysInfoOnFakePlatform : public ::testing::Test
{
protected:
    void SetUp() override { m_previous = SetPlatformForTest(&m_fake); }
    void TearDown() override { SetPlatformForTest(m_previous); }

    FakePlatform m_fake;

private:
    IPlatform* m_previous = nullptr;
};
} // namespace

// ---- installed memory ----

TEST_F(SysInfoOnFakePlatform, MemoryComesFromTheInstalledMemoryQueryInKilobytes)
{
    m_fake.installedKb = 16ull * 1024 * 1024;
    m_fake.totalPhys = 1234;
    ULONGLONG bytes = 0;
    GetInstalledMemoryBytes(bytes, FALSE);
    EXPECT_EQ(16ull << 30, bytes);
}

TEST_F(SysInfoOnFakePlatform, MemoryFallsBackToTheMemoryStatus)
{
    m_fake.installedKb = 16ull * 1024 * 1024;
    m_fake.totalPhys = (8ull << 30) - 4096;
    ULONGLONG bytes = 0;

    // Told to skip the kernel query: it is not even asked.
    GetInstalledMemoryBytes(bytes, TRUE);
    EXPECT_EQ(m_fake.totalPhys, bytes);
    EXPECT_EQ(0, m_fake.installedCalls);

    m_fake.installedOk = FALSE;
    bytes = 0;
    GetInstalledMemoryBytes(bytes, FALSE);
    EXPECT_EQ(m_fake.totalPhys, bytes);

    m_fake.statusOk = FALSE;
    bytes = 77;
    GetInstalledMemoryBytes(bytes, FALSE);
    EXPECT_EQ(0u, bytes);
}

TEST(SysInfo, InstalledMemoryOfThisMachineIsKnown)
{
    ULONGLONG installed = 0;
    ULONGLONG physical = 0;
    GetInstalledMemoryBytes(installed, FALSE);
    GetInstalledMemoryBytes(physical, TRUE);
    EXPECT_GT(installed, 64ull << 20);
    EXPECT_GT(physical, 64ull << 20);
}

// ---- firmware ----

struct FirmwareCase
{
    const char* name;
    FakePlatform::VariableAnswer probe;
    FakePlatform::VariableAnswer secureBoot;
    int expected;
    BYTE expectedByte;
    size_t variablesAsked;
};

// Shown in the test's name.
void PrintTo(const FirmwareCase& c, std::ostream* os)
{
    *os << c.name;
}

class FirmwareCases : public SysInfoOnFakePlatform, public ::testing::WithParamInterface<FirmwareCase>
{
};

TEST_P(FirmwareCases, TellsUefiFromLegacyBios)
{
    const FirmwareCase& c = GetParam();
    m_fake.variables = {c.probe, c.secureBoot};
    BYTE secureBoot = 0xEE;
    EXPECT_EQ(c.expected, DetectFirmware(secureBoot));
    EXPECT_EQ(c.expectedByte, secureBoot);
    ASSERT_EQ(c.variablesAsked, m_fake.askedVariables.size());
    if (c.variablesAsked == 2)
    {
        EXPECT_EQ(L"SecureBoot|{8BE4DF61-93CA-11D2-AA0D-00E098032B8C}", m_fake.askedVariables[1]);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Machines, FirmwareCases,
    ::testing::Values(FirmwareCase{"LegacyBios", {0, ERROR_INVALID_FUNCTION, 0}, {1, 0, 1}, 0, 0, 1},
                      FirmwareCase{"ProbeAnswered", {4, 0, 9}, {1, 0, 1}, 0, 0, 1},
                      FirmwareCase{"UefiSecureBootOn", {0, ERROR_NOACCESS, 0}, {1, 0, 1}, 1, 1, 2},
                      FirmwareCase{"UefiSecureBootOff", {0, ERROR_ENVVAR_NOT_FOUND, 0}, {1, 0, 0}, 1, 0, 2},
                      FirmwareCase{"UefiWithoutSecureBoot", {0, ERROR_NOACCESS, 0}, {0, ERROR_ENVVAR_NOT_FOUND, 0},
                                   1, 0, 2}),
    [](const ::testing::TestParamInfo<FirmwareCase>& info) { return std::string(info.param.name); });

// ---- volume encryption ----

struct EncryptionCase
{
    int value;
    int expected;
};

// Shown in the test's name.
void PrintTo(const EncryptionCase& c, std::ostream* os)
{
    *os << c.value;
}

class EncryptionStates : public SysInfoOnFakePlatform, public ::testing::WithParamInterface<EncryptionCase>
{
};

TEST_P(EncryptionStates, ProtectionValueDecidesTheResult)
{
    const EncryptionCase& c = GetParam();
    m_fake.item.value.vt = VT_I4;
    m_fake.item.value.lVal = c.value;
    int raw = -99;
    EXPECT_EQ(c.expected, GetVolumeEncryption(L"D:", raw));
    EXPECT_EQ(c.value, raw);
    EXPECT_EQ(L"D:", m_fake.askedVolume);
    EXPECT_EQ(L"System.Volume.BitLockerProtection", m_fake.askedProperty);
    EXPECT_EQ(0, memcmp(&kProtectionKey, &m_fake.item.askedKey, sizeof(PROPERTYKEY)));
    EXPECT_EQ(1, m_fake.item.references) << "the shell item was not released";
}

INSTANTIATE_TEST_SUITE_P(Values, EncryptionStates,
                         ::testing::Values(EncryptionCase{0, 0}, EncryptionCase{1, 1}, EncryptionCase{2, 0},
                                           EncryptionCase{3, 1}, EncryptionCase{4, 1}, EncryptionCase{5, 1},
                                           EncryptionCase{6, 1}, EncryptionCase{7, 0}, EncryptionCase{8, 1},
                                           EncryptionCase{9, 0}),
                         [](const ::testing::TestParamInfo<EncryptionCase>& info) {
                             return "Value" + std::to_string(info.param.value);
                         });

TEST_F(SysInfoOnFakePlatform, EncryptionIsUnknownWhenTheShellCannotTell)
{
    int raw = -99;
    m_fake.itemResult = E_NOTIMPL;
    EXPECT_EQ(2, GetVolumeEncryption(L"C:", raw));
    EXPECT_EQ(0, raw);

    m_fake.itemResult = S_OK;
    m_fake.keyResult = E_NOTIMPL;
    EXPECT_EQ(2, GetVolumeEncryption(L"C:", raw));
    EXPECT_EQ(1, m_fake.item.references);

    m_fake.keyResult = S_OK;
    m_fake.item.propertyResult = E_FAIL;
    EXPECT_EQ(2, GetVolumeEncryption(L"C:", raw));

    m_fake.item.propertyResult = S_OK;
    m_fake.item.value.vt = VT_R8;
    m_fake.item.value.dblVal = 1.0;
    EXPECT_EQ(2, GetVolumeEncryption(L"C:", raw));
    EXPECT_EQ(0, raw);
    EXPECT_EQ(1, m_fake.item.references);

    EXPECT_EQ(2, GetVolumeEncryption(nullptr, raw));
}

TEST_F(SysInfoOnFakePlatform, VolumeWithoutTheProtectionValueIsNotEncrypted)
{
    m_fake.item.value.vt = VT_EMPTY;
    int raw = -99;
    EXPECT_EQ(0, GetVolumeEncryption(L"E:", raw));
    EXPECT_EQ(0, raw);
}

// ---- file versions ----

TEST(GetFileVersionString, GivesTheProductVersion)
{
    // The tool's file version is 5.6.7.8; its product version is what counts.
    EXPECT_TRUE(GetFileVersionString(TestToolPath().c_str()) == L"1.2.30.40000");
}

TEST(GetFileVersionString, SystemLibraryHasFourNumbers)
{
    wchar_t system[MAX_PATH] = {};
    GetSystemDirectoryW(system, MAX_PATH);
    const CString version = GetFileVersionString((std::wstring(system) + L"\\kernel32.dll").c_str());
    unsigned parts[4] = {};
    wchar_t end = 0;
    EXPECT_EQ(4, swscanf(version, L"%u.%u.%u.%u%lc", &parts[0], &parts[1], &parts[2], &parts[3], &end))
        << CStringA(version).GetString();
}

TEST(GetFileVersionString, FilesWithoutAVersionAndMissingPaths)
{
    ScratchFolder folder;
    const std::wstring plain = folder.Write(L"plain.exe", "MZ not really a program");
    EXPECT_TRUE(GetFileVersionString(plain.c_str()) == L"无版本信息");
    EXPECT_TRUE(GetFileVersionString(folder.File(L"missing.dll").c_str()) == L"文件不存在");
    EXPECT_TRUE(GetFileVersionString(folder.Path().c_str()) == L"文件不存在");
    EXPECT_TRUE(GetFileVersionString(L"") == L"文件不存在");
    EXPECT_TRUE(GetFileVersionString(nullptr) == L"文件不存在");
}
