// A simulated machine for the disk tests: a fixture copied into a scratch
// folder, or a model built by the test, started behind the platform seam.
// Destroying it takes the seam back and ends the machine, which removes its
// drive letters (temporary ones included), also after a failed assertion.
#pragma once

#include <gtest/gtest.h>
#include <json/json.h>

#include <windows.h>

#include <memory>
#include <string>

#include "core/Platform.h"
#include "simmachine/Letters.h"
#include "simmachine/Model.h"
#include "simmachine/SimPlatform.h"
#include "simmachine/Text.h"
#include "tests/support/TestFiles.h"

// Every fixture and test model names the system file the inventory reads.
#define TEST_SYSTEM_FILE "Windows\\System32\\winlogon.exe"

// The disk tests' scratch folder; CopyTree fills one from a fixture.
using TestFolder = testsupport::ScratchFolder;

inline std::wstring FixtureMachineFolder(const std::wstring& name) {
    const char* source = getenv("QUORVAN_TEST_SOURCE");
    std::wstring windowsPath;
    if (source == nullptr || !simmachine::DosPathOf(source, windowsPath))
        return std::wstring();
    return windowsPath + L"\\fixtures\\machines\\" + name;
}

class TestMachine {
public:
    // A fixture machine (tests/fixtures/machines/NAME), edited by `change`.
    static std::unique_ptr<TestMachine> FromFixture(const std::wstring& name,
                                                    void (*change)(Json::Value&) = nullptr) {
        std::unique_ptr<TestMachine> m(new TestMachine());
        testsupport::CopyTree(FixtureMachineFolder(name), m->m_folder.Path());
        Json::Value root;
        std::wstring error;
        EXPECT_TRUE(simmachine::ModelFile(m->ModelPath()).ReadJson(root, error)) << simmachine::WideToUtf8(error);
        if (change != nullptr)
            change(root);
        m->Write(root);
        return m;
    }
    // A model built by the test.
    static std::unique_ptr<TestMachine> FromModel(const Json::Value& root) {
        std::unique_ptr<TestMachine> m(new TestMachine());
        m->Write(root);
        return m;
    }

    ~TestMachine() { Stop(); }

    // Starts the machine and puts it behind the seam; false (with a failure
    // recorded) when the model does not start.
    bool Start() {
        std::wstring error;
        m_platform = simmachine::CreateSimPlatform(ModelPath(), error);
        EXPECT_NE(m_platform, nullptr) << simmachine::WideToUtf8(error);
        if (m_platform == nullptr)
            return false;
        SetPlatformForTest(m_platform.get());
        // C: is the prefix's own drive: a system file an earlier machine put
        // there must not show through on a C: that names no Windows.
        simmachine::Machine machine = Read();
        const simmachine::Volume* c = machine.FindVolumeByLetter(L'C');
        if (c != nullptr && c->windowsVersion.empty())
            DeleteFileW((L"C:\\" + machine.systemFile).c_str());
        return true;
    }
    void Stop() {
        if (m_platform == nullptr)
            return;
        SetPlatformForTest(nullptr);
        m_platform.reset();
    }

    std::wstring ModelPath() const { return m_folder / L"machine.json"; }
    std::wstring operator/(const std::wstring& relative) const { return m_folder / relative; }

    simmachine::Machine Read() const {
        simmachine::Machine machine;
        std::wstring error;
        EXPECT_TRUE(simmachine::ModelFile(ModelPath()).Read(machine, error)) << simmachine::WideToUtf8(error);
        return machine;
    }

private:
    TestMachine() = default;

    void Write(Json::Value root) {
        if (!root.isMember("windows_system_file"))
            root["windows_system_file"] = TEST_SYSTEM_FILE;
        Json::StreamWriterBuilder builder;
        std::string text = Json::writeString(builder, root);
        HANDLE h = CreateFileW(ModelPath().c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        DWORD written = 0;
        WriteFile(h, text.data(), (DWORD)text.size(), &written, nullptr);
        CloseHandle(h);
    }

    TestFolder m_folder;
    std::unique_ptr<IPlatform> m_platform;
};

// The drive type of a letter past the simulated machine.
inline UINT RealDriveType(wchar_t letter) {
    wchar_t root[4] = {letter, L':', L'\\', 0};
    return ::GetDriveTypeW(root);
}
