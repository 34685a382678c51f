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
#include "tests/usbtools/RunTool.h"
#include "tests/usbtools/TwoSticksModel.h"
#include "tests/usbmaker/support/StickChecker.h"

inline std::wstring BuiltTool(const char* unixPath) {
    std::wstring path;
    simmachine::DosPathOf(unixPath, path);
    return path;
}

inline std::wstring W(const std::string& text) { return simmachine::Utf8ToWide(text); }

// The machine of TwoSticksModel runs behind the seam and QUORVAN_MACHINE
// names its model for the tools.
class ToolMachineTest : public ::testing::Test {
protected:
    void SetUp() override {
        Json::Value m = TwoSticksModel();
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
