#pragma once

// What every stand-in disk tool shares: the model named by QUORVAN_MACHINE,
// the faults simctl puts on a disk (fail the next runs, never end, pull the
// stick out mid-run), layout changes carried into the disk's image, its
// letters and the device-change notices, and one log entry per change with
// the disk's number. The tools act on any disk they are given: guarding a
// disk is the program's job, not theirs.

#include "simmachine/Model.h"

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace simmachine
{
// Exit codes shared by the stand-in disk tools.
enum ToolExit
{
    kToolOk = 0,
    kToolFailed = 1,
    kToolUsage = 2,
    kToolNoDisk = 3,
    kToolNoSpace = 4,
    kToolInUse = 5,
    kToolDiskGone = 6,
    kToolInjected = 7,
};

class ToolRun
{
public:
    ToolRun(const char* tool, int argc, wchar_t** argv);

    const std::vector<std::wstring>& Args() const { return m_args; }
    // Reads the model; false (message printed) when there is none or it does not read.
    bool Open();
    bool Reload();
    const Machine& Now() const { return m_machine; }
    const ModelFile& Model() const { return *m_model; }

    // The faults put on the disk: a failing run uses up one of its runs and
    // returns kToolInjected, a hanging run never returns; else kToolOk.
    int Faults(int disk);
    // When the disk is to be pulled out mid-run: pulls it and returns true.
    bool DropIfAsked(int disk);
    // What stops a run on the disk before it starts: the faults put on it,
    // then a pull-out asked for ("disk N went away", kToolDiskGone, N as
    // the command line named the disk); kToolOk when the run goes on.
    int StopsBeforeStart(int disk, const std::wstring& named);
    // The disk is in the model and enabled.
    bool HasDisk(int disk) const { return m_machine.FindDisk(disk) != NULL && m_machine.DiskEnabled(disk); }
    // For a disk numbered from 0: "there is no disk N" (kToolNoDisk) unless
    // HasDisk, then StopsBeforeStart, or only the faults for a tool that
    // pulls the stick out mid-run itself.
    int StartOnDisk(int disk, bool pullsLater = false);

    // Changes the disk's JSON (and the volumes of the whole root) under the
    // model lock, then writes its table into its image, makes new volumes'
    // folders empty, binds and removes letters and announces the change.
    // A change that fails (or leaves a model that does not check) changes nothing.
    bool ChangeDisk(int disk, const std::function<bool(Json::Value& root, Json::Value& diskJson, std::wstring&)>& change,
                    std::wstring& error);
    // Inside a change: the volume of this partition is new (its folder is
    // emptied and its letters bound even where an old one had the same).
    void MarkFresh(DWORD partition) { m_fresh.insert(partition); }
    // One log entry {"action": tool, "disk": N, "command": ..., "change": ...}.
    void Log(int disk, const std::string& change, Json::Value details = Json::Value(Json::objectValue));

    // Prints "tool: message" on standard error and returns code.
    int Fail(const std::wstring& message, int code = kToolFailed) const;
    int Usage(const char* usage) const;

    // The first letter from D that neither the model nor the prefix uses.
    static wchar_t FreeLetter(const Json::Value& root);
    // The volume whose root ("E:\", "E:") or folder the path names.
    static const Volume* VolumeOfRoot(const Machine& machine, const std::wstring& root);

private:
    std::string m_tool;
    std::vector<std::wstring> m_args;
    std::unique_ptr<ModelFile> m_model;
    Machine m_machine;
    std::set<DWORD> m_fresh;
};

// Layout edits on the model's JSON, for the tools' changes.
// The disk's real layout entries (an MBR's empty slots dropped).
Json::Value& PartitionsOf(Json::Value& disk);
Json::Value* FindPartitionJson(Json::Value& disk, DWORD number);
// An empty MBR table: no partitions, no volumes on the disk.
void ClearLayout(Json::Value& root, Json::Value& disk);
void RemoveVolume(Json::Value& root, int disk, DWORD partition);

bool ParseNumber(const std::wstring& text, long long low, long long high, long long& out);
// Writes text to standard output at once (UTF-8).
void PrintOut(const std::string& text);
// Empties a folder of the model (files and sub-folders), keeping the folder.
bool EmptyFolder(const std::wstring& folder);
// The disk's image bytes from offset (zeros past its end), and a write into it.
bool ReadImage(const Disk& disk, ULONGLONG offset, std::vector<BYTE>& bytes);
bool WriteImage(const Disk& disk, ULONGLONG offset, const std::vector<BYTE>& bytes);
}
