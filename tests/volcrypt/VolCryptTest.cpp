// The stand-in volume-encryption tool on a scratch copy of the
// encrypted-volumes machine: "-off" turns a volume's protection off over its
// decryption time as the program sees it through the seam, "-status" reports
// it in the system tool's shape, a frozen volume never turns off, and what the
// tool refuses leaves the model as it was.
#include <windows.h>

#include <gtest/gtest.h>

#include <stdio.h>

#include <functional>
#include <memory>
#include <string>

#include "core/Platform.h"
#include "core/SysInfo.h"
#include "simmachine/MachineOps.h"
#include "tests/simmachine/SimTestSupport.h"
#include "tests/support/ScopedVariable.h"
#include "wizard/AdInfo.h"

namespace {

std::wstring ToolPath() {
    return WindowsPathOf(QUORVAN_VOLCRYPT_PATH);
}

// The value of "Name: value" in a status report; "<none>" when it has no such line.
std::string Field(const std::string& report, const std::string& name) {
    const size_t at = report.find(name + ":");
    if (at == std::string::npos)
        return "<none>";
    size_t begin = report.find_first_not_of(' ', at + name.size() + 1);
    size_t end = report.find_first_of("\r\n", begin);
    return report.substr(begin, end - begin);
}

double PercentOf(const std::string& report) {
    double percent = -1;
    sscanf(Field(report, "Percentage Encrypted").c_str(), "%lf%%", &percent);
    // The drive popup reads the same share from the report, as a whole number.
    int read = -1;
    EXPECT_TRUE(CAdInfo::ReadEncryptedPercent(simmachine::Utf8ToWide(report).c_str(), read)) << report;
    EXPECT_EQ(read, static_cast<int>(percent)) << report;
    return percent;
}

class VolCryptTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_machine.reset(new ScratchMachine(L"encrypted-volumes"));
        IPlatform* platform = m_machine->Start();
        ASSERT_NE(platform, nullptr);
        SetPlatformForTest(platform);
        m_model.reset(new testsupport::ScopedVariable(L"QUORVAN_MACHINE", m_machine->ModelPath()));
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    }
    void TearDown() override {
        CoUninitialize();
        m_model.reset();
        SetPlatformForTest(nullptr);
        m_machine.reset();
    }

    int Tool(const std::wstring& arguments, std::string* output = nullptr) {
        std::string ignored;
        return RunAndWait(L"\"" + ToolPath() + L"\" " + arguments, output ? output : &ignored);
    }
    std::string Status(const wchar_t* drive) {
        std::string report;
        EXPECT_EQ(Tool(std::wstring(L"-status ") + drive, &report), 0);
        return report;
    }
    // The raw protection value the program reads through the seam.
    int Raw(const wchar_t* drive) {
        int raw = -1;
        GetVolumeEncryption(drive, raw);
        return raw;
    }
    bool WaitForRaw(const wchar_t* drive, int value, DWORD timeoutMs) {
        const DWORD start = GetTickCount();
        while (Raw(drive) != value) {
            if (GetTickCount() - start > timeoutMs)
                return false;
            Sleep(100);
        }
        return true;
    }
    void EditVolume(wchar_t letter, const std::function<void(Json::Value&)>& change) {
        std::wstring error;
        ASSERT_TRUE(simmachine::ModelFile(m_machine->ModelPath())
                        .Edit(
                            [&](Json::Value& root, std::wstring&) {
                                change(*simmachine::FindVolumeJson(root, letter));
                                return true;
                            },
                            error))
            << simmachine::WideToUtf8(error);
    }
    std::string ModelBytes() { return ReadBytes(m_machine->ModelPath()); }

    std::unique_ptr<ScratchMachine> m_machine;
    std::unique_ptr<testsupport::ScopedVariable> m_model;
};

TEST_F(VolCryptTest, OffTurnsProtectionOffOverTheVolumesDecryptionTime) {
    std::string before = Status(L"D:");
    EXPECT_EQ(Field(before, "Conversion Status"), "Fully Encrypted");
    EXPECT_EQ(Field(before, "Protection Status"), "Protection On");
    EXPECT_EQ(PercentOf(before), 100.0);
    EXPECT_NE(before.find("Volume D: [Work]"), std::string::npos) << before;
    ASSERT_EQ(Raw(L"D:"), 1);

    std::string said;
    const DWORD start = GetTickCount();
    ASSERT_EQ(Tool(L"-off D:", &said), 0);
    EXPECT_NE(said.find("Decryption is now in progress."), std::string::npos) << said;
    // Still counted as encrypted while the share falls.
    int raw = 0;
    EXPECT_EQ(GetVolumeEncryption(L"D:", raw), 1);
    EXPECT_EQ(raw, 4);
    const double first = PercentOf(Status(L"D:"));
    Sleep(700);
    std::string during = Status(L"D:");
    EXPECT_EQ(Field(during, "Conversion Status"), "Decryption in Progress");
    EXPECT_LT(PercentOf(during), first);
    EXPECT_GT(PercentOf(during), 0.0);

    ASSERT_TRUE(WaitForRaw(L"D:", 2, 8000));
    EXPECT_GE(GetTickCount() - start, 2500u);
    std::string after = Status(L"D:");
    EXPECT_EQ(Field(after, "Conversion Status"), "Fully Decrypted");
    EXPECT_EQ(Field(after, "Protection Status"), "Protection Off");
    EXPECT_EQ(PercentOf(after), 0.0);
    // The other protected volume was not touched.
    EXPECT_EQ(Raw(L"E:"), 1);
    // A second "-off" on a volume that is off now is refused.
    EXPECT_EQ(Tool(L"-off D:"), 1);
}

TEST_F(VolCryptTest, AFrozenVolumeStaysBeingDecryptedForEver) {
    ASSERT_EQ(m_machine->Simctl(L"freeze-protection E on"), 0);
    ASSERT_EQ(Tool(L"-off E:"), 0);
    Sleep(3500);  // past its decryption time
    EXPECT_EQ(Raw(L"E:"), 4);
    std::string report = Status(L"E:");
    EXPECT_EQ(PercentOf(report), 100.0);
    EXPECT_EQ(Field(report, "Conversion Status"), "Decryption Paused");
    // Let go, it goes on from where it started.
    ASSERT_EQ(m_machine->Simctl(L"freeze-protection E off"), 0);
    EXPECT_TRUE(WaitForRaw(L"E:", 2, 1000));
}

TEST_F(VolCryptTest, RefusedCommandsLeaveTheModelAsItWas) {
    const struct {
        const wchar_t* arguments;
        const char* why;
    } cases[] = {
        {L"-off C:", "not encrypted"},
        {L"-off G:", "no such volume"},
        {L"-off D:\\", "a root, not a drive text"},
        {L"-off \\\\server\\share", "a network path"},
        {L"-off D:&calc", "more than a drive text"},
        {L"-off", "no drive"},
        {L"-off D: E:", "two drives"},
        {L"-on D:", "a command it does not know"},
        {L"", "nothing"},
    };
    const std::string model = ModelBytes();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(Tool(c.arguments), 1);
        EXPECT_EQ(ModelBytes(), model);
    }
    EXPECT_EQ(Raw(L"D:"), 1);

    m_model.reset();  // no simulated machine: it never works on a real one
    EXPECT_EQ(Tool(L"-off D:"), 1);
    EXPECT_EQ(Tool(L"-status D:"), 1);
    EXPECT_EQ(ModelBytes(), model);
}

TEST_F(VolCryptTest, FailingRequestsOfTheModelFailTheTool) {
    EditVolume(L'D', [](Json::Value& v) {
        v["fail"].append("encryption_status");
        v["fail"].append("encryption_off");
    });
    std::string report;
    EXPECT_EQ(Tool(L"-status D:", &report), 1);
    EXPECT_EQ(Field(report, "Percentage Encrypted"), "<none>");
    EXPECT_EQ(Tool(L"-off D:"), 1);
    EXPECT_EQ(Raw(L"D:"), 1);
    // The other volumes still answer.
    EXPECT_EQ(PercentOf(Status(L"E:")), 100.0);
}

}  // namespace
