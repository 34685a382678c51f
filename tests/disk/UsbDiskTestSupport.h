// What the USB disk and sector tests read back after the program has worked
// on a simulated machine: the program's log, the machine's own log of what it
// was asked to do, and the disks' sector images.
#pragma once

#include "tests/disk/DiskTestMachine.h"
#include "tests/support/TestFiles.h"

#include "core/QuorvanApp.h"

#include <string>

// The program's log goes to a file of its own for the test's life.
class LogCapture {
public:
    LogCapture() {
        m_path = m_folder / L"quorvan.log";
        theApp.m_log.SetLogFile(m_path.c_str(), true);
        theApp.m_log.SetOutputs(MyLog::OutputFile);
    }
    ~LogCapture() { theApp.m_log.SetOutputs(MyLog::OutputDebugger); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // What was logged so far; the logger lets go of the file and takes it up again.
    std::string Text() {
        theApp.m_log.SetOutputs(MyLog::OutputDebugger);
        std::string text = ReadBytes(m_path);
        theApp.m_log.SetOutputs(MyLog::OutputFile);
        return text;
    }
    int Count(const std::string& part) {
        const std::string text = Text();
        int count = 0;
        for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
            ++count;
        return count;
    }

    // Empty when the file cannot be read.
    static std::string ReadBytes(const std::wstring& path) { return testsupport::ReadBytes(path, std::string()); }

private:
    TestFolder m_folder;
    std::wstring m_path;
};

// Entries of the machine's log with this action (and disk, and partition when
// given, -1 for any).
inline int CountMachineLog(const TestMachine& machine, const char* action, int disk = -1, int partition = -1) {
    Json::Value root;
    std::wstring error;
    EXPECT_TRUE(simmachine::ModelFile(machine.ModelPath()).ReadJson(root, error)) << simmachine::WideToUtf8(error);
    int count = 0;
    for (const Json::Value& entry : root["log"]) {
        if (entry["action"].asString() != action)
            continue;
        if (disk >= 0 && !(entry["disk"].isInt() && entry["disk"].asInt() == disk))
            continue;
        if (partition >= 0 && !(entry["partition"].isInt() && entry["partition"].asInt() == partition))
            continue;
        ++count;
    }
    return count;
}

// The sector image of a disk (its first sectors as the machine stores them).
inline std::string DiskImageBytes(const TestMachine& machine, int disk) {
    const simmachine::Machine model = machine.Read();
    const simmachine::Disk* d = model.FindDisk(disk);
    return d != nullptr ? LogCapture::ReadBytes(d->imagePath) : std::string();
}
