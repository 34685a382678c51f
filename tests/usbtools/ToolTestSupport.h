// Runs of the stand-in disk tools against a test machine: two sticks with an
// internal disk numbered between them, besides the system disk.
#pragma once

#include <gtest/gtest.h>
#include <json/json.h>

#include <windows.h>

#include <string>

#include "simmachine/Letters.h"
#include "simmachine/Model.h"
#include "simmachine/Text.h"
#include "tests/disk/DiskTestMachine.h"
#include "tests/disk/ModelBuilder.h"
#include "tests/support/ScopedVariable.h"
#include "tests/support/TestFiles.h"
#include "tests/usbmaker/support/StickChecker.h"

inline std::wstring BuiltTool(const char* unixPath) {
    std::wstring path;
    simmachine::DosPathOf(unixPath, path);
    return path;
}

struct ToolResult {
    int code = -1;  // -2: still running when the wait ended (then ended by the test)
    std::string out;
    std::string err;
};

inline std::string DrainPipe(HANDLE pipe) {
    std::string text;
    char buffer[4096];
    DWORD read = 0;
    while (ReadFile(pipe, buffer, sizeof(buffer), &read, nullptr) && read > 0)
        text.append(buffer, read);
    return text;
}

// One run with its standard output and error (small outputs only: the pipes
// are read after the tool ends).
inline ToolResult RunTool(const std::wstring& program, const std::wstring& arguments, DWORD waitMs = 60000) {
    ToolResult result;
    SECURITY_ATTRIBUTES inherit = {sizeof(inherit), nullptr, TRUE};
    HANDLE outRead = nullptr, outWrite = nullptr, errRead = nullptr, errWrite = nullptr;
    if (!CreatePipe(&outRead, &outWrite, &inherit, 1 << 16) || !CreatePipe(&errRead, &errWrite, &inherit, 1 << 16))
        return result;
    SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(errRead, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW si = {};
    si.cb = sizeof(si);
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdOutput = outWrite;
    si.hStdError = errWrite;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    PROCESS_INFORMATION pi = {};
    std::wstring line = L"\"" + program + L"\" " + arguments;
    BOOL started = CreateProcessW(nullptr, &line[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi);
    CloseHandle(outWrite);
    CloseHandle(errWrite);
    if (started) {
        DWORD code = (DWORD)-1;
        if (WaitForSingleObject(pi.hProcess, waitMs) == WAIT_OBJECT_0) {
            GetExitCodeProcess(pi.hProcess, &code);
        } else {
            TerminateProcess(pi.hProcess, 99);
            WaitForSingleObject(pi.hProcess, 10000);
            code = (DWORD)-2;
        }
        result.code = (int)code;
        result.out = DrainPipe(outRead);
        result.err = DrainPipe(errRead);
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
    }
    CloseHandle(outRead);
    CloseHandle(errRead);
    return result;
}

inline std::wstring W(const std::string& text) { return simmachine::Utf8ToWide(text); }

// Disk 0 the system (C:, D:), disk 1 an 8 GB stick E:, disk 2 an internal
// disk F:, disk 3 a 32 GB stick G:; the machine runs behind the seam and
// QUORVAN_MACHINE names its model for the tools.
class ToolMachineTest : public ::testing::Test {
protected:
    void SetUp() override {
        Json::Value m = model::Machine();
        Json::Value& system = model::AddDisk(m, 0, "mbr", 20480);
        model::AddPartition(system, 1, 1, 10000, "0x07");
        model::AddPartition(system, 2, 10001, 10000, "0x07");
        model::AddVolume(m, 0, 1, "C", "NTFS", 5000);
        model::AddVolume(m, 0, 2, "D", "NTFS", 9000);
        Json::Value& stick = model::AddDisk(m, 1, "mbr", 8192, "usb");
        stick["removable"] = true;
        model::AddPartition(stick, 1, 1, 8191, "0x0C");
        model::AddVolume(m, 1, 1, "E", "FAT32", 8000);
        model::AddPartition(model::AddDisk(m, 2, "mbr", 8192, "sata"), 1, 1, 8000, "0x07");
        model::AddVolume(m, 2, 1, "F", "NTFS", 7000);
        Json::Value& big = model::AddDisk(m, 3, "mbr", 32768, "usb");
        big["removable"] = true;
        model::AddPartition(big, 1, 1, 32000, "0x0C");
        model::AddVolume(m, 3, 1, "G", "FAT32", 30000);
        Change(m);
        m_machine = TestMachine::FromModel(m);
        ASSERT_TRUE(m_machine->Start());
        m_model.reset(new testsupport::ScopedVariable(L"QUORVAN_MACHINE", m_machine->ModelPath()));
        m_before = stickcheck::TakeSnapshot(m_machine->Read(), 1);
    }

    // Lets a test change the model before the machine starts.
    virtual void Change(Json::Value&) {}

    simmachine::Machine Now() const { return m_machine->Read(); }
    Json::Value DiskJson(int number) const {
        Json::Value root;
        std::wstring error;
        simmachine::ModelFile(m_machine->ModelPath()).ReadJson(root, error);
        for (const Json::Value& d : root["disks"])
            if (d["number"].asInt() == number)
                return d;
        return Json::Value();
    }
    Json::Value Log() const {
        Json::Value root;
        std::wstring error;
        simmachine::ModelFile(m_machine->ModelPath()).ReadJson(root, error);
        return root["log"];
    }
    // Every other disk as before, and no tool changed one.
    void ExpectOnlyStickChanged(int stick = 1) {
        for (const std::string& p : stickcheck::CompareSnapshot(Now(), m_before, stick))
            ADD_FAILURE() << p;
    }
    std::wstring Folder(int disk, DWORD partition) const {
        const simmachine::Machine now = Now();
        const simmachine::Volume* v = now.FindVolume(disk, partition);
        return v != nullptr ? v->folder : std::wstring();
    }

    std::unique_ptr<TestMachine> m_machine;
    std::unique_ptr<testsupport::ScopedVariable> m_model;
    stickcheck::MachineSnapshot m_before;
    testsupport::ScratchFolder m_scratch;
};
