// A scratch copy of a fixture machine with its simulated platform, and small
// helpers for running simctl and the test program's own child cases.
#pragma once

#include "simmachine/Letters.h"
#include "simmachine/Model.h"
#include "simmachine/SimPlatform.h"
#include "simmachine/Text.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <memory>
#include <string>

using testsupport::CopyTree;
using testsupport::ReadBytes;
using testsupport::ScratchFolder;
using testsupport::WriteBytes;

inline std::wstring WindowsPathOf(const char* unixPath)
{
    std::wstring path;
    if (unixPath == nullptr || !simmachine::DosPathOf(unixPath, path))
        return std::wstring();
    return path;
}

// tests/fixtures/machines/<name>
inline std::wstring FixtureMachine(const std::wstring& name)
{
    const char* source = getenv("QUORVAN_TEST_SOURCE");
    return WindowsPathOf(source) + L"\\fixtures\\machines\\" + name;
}

inline std::wstring SimctlPath()
{
    return WindowsPathOf(QUORVAN_SIMCTL_PATH);
}

// Runs a command line and waits; its standard output in output. -1 when it does not start.
inline int RunAndWait(const std::wstring& commandLine, std::string* output = nullptr, DWORD timeoutMs = 60000)
{
    SECURITY_ATTRIBUTES inherit = {sizeof(inherit), NULL, TRUE};
    HANDLE readEnd = NULL, writeEnd = NULL;
    if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0))
        return -1;
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW si = {};
    si.cb = sizeof(si);
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdOutput = writeEnd;
    si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    PROCESS_INFORMATION pi = {};
    std::wstring line = commandLine;
    BOOL started = CreateProcessW(NULL, &line[0], NULL, NULL, TRUE, 0, NULL, NULL, &si, &pi);
    CloseHandle(writeEnd);
    if (!started)
    {
        CloseHandle(readEnd);
        return -1;
    }
    std::string text;
    char buffer[4096];
    DWORD read = 0;
    while (ReadFile(readEnd, buffer, sizeof(buffer), &read, NULL) && read > 0)
        text.append(buffer, read);
    CloseHandle(readEnd);
    DWORD code = (DWORD)-1;
    if (WaitForSingleObject(pi.hProcess, timeoutMs) == WAIT_OBJECT_0)
        GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    if (output != nullptr)
        *output = text;
    return (int)code;
}

// The fixture's copy in a scratch folder, so the fixture itself never changes.
// Destroying it ends the machine first, which removes its drive letters, also
// when the test failed on the way.
class ScratchMachine
{
public:
    explicit ScratchMachine(const std::wstring& fixture)
    {
        CopyTree(FixtureMachine(fixture), m_folder.Path());
    }
    ~ScratchMachine() { Stop(); }

    const std::wstring& Folder() const { return m_folder.Path(); }
    std::wstring ModelPath() const { return m_folder / L"machine.json"; }
    std::wstring operator/(const std::wstring& relative) const { return m_folder / relative; }

    // Starts the simulated machine; null (with a failure recorded) when it does not.
    IPlatform* Start()
    {
        std::wstring error;
        m_platform = simmachine::CreateSimPlatform(ModelPath(), error);
        EXPECT_NE(m_platform, nullptr) << simmachine::WideToUtf8(error);
        return m_platform.get();
    }
    void Stop() { m_platform.reset(); }

    simmachine::Machine Read() const
    {
        simmachine::Machine machine;
        std::wstring error;
        EXPECT_TRUE(simmachine::ModelFile(ModelPath()).Read(machine, error)) << simmachine::WideToUtf8(error);
        return machine;
    }

    // simctl with the given arguments on this machine's model.
    int Simctl(const std::wstring& arguments, std::string* output = nullptr) const
    {
        return RunAndWait(L"\"" + SimctlPath() + L"\" --machine \"" + ModelPath() + L"\" " + arguments, output);
    }

private:
    ScratchFolder m_folder;
    std::unique_ptr<IPlatform> m_platform;
};

// The real state of a drive letter, past the simulated machine.
inline UINT RealDriveType(wchar_t letter)
{
    wchar_t root[4] = {letter, L':', L'\\', 0};
    return ::GetDriveTypeW(root);
}
