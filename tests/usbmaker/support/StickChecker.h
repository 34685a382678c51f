// The stick checker: what a make left on a stick, read from the simulated
// machine's model and the stick's folders, against what the test expects.
// Every check that fails adds one line to the result; an empty result is a
// good stick.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "simmachine/Model.h"

namespace stickcheck {

struct PartitionExpect {
    ULONGLONG sizeMb = 0;  // 0: any size
    bool active = false;
};

// A file the make copied: where it is on the stick and what it came from.
struct CopiedFile {
    std::wstring onStick;  // relative to the partition's root
    std::wstring source;   // full path
    std::wstring recordId; // PE files: the key of its digest in the digest INI
};

struct StickExpect {
    int disk = -1;
    std::vector<PartitionExpect> partitions;  // in table order; empty: not checked

    // The PE partition and its files.
    DWORD pePartition = 1;
    std::vector<CopiedFile> peFiles;         // entry 0 and the first present of entries 1 and 2
    std::vector<std::wstring> absentFiles;   // what must not be there (the entry not chosen)
    std::vector<std::wstring> supportFiles;  // relative to the PE root
    std::wstring digestIni;                  // relative to the PE root
    std::wstring dateFile;                   // relative to the PE root: one line holding today's date
    std::wstring dateFormat = L"%04d-%02d-%02d";  // year, month, day as the line begins
    std::vector<std::wstring> systemFiles;   // must carry read-only, hidden and system (7)

    // Files the console tool wrote (a write in the model's log for this disk).
    std::vector<CopiedFile> consoleFiles;

    // The partition handed back: its label, the root the make named, the images copied there.
    DWORD finalPartition = 0;  // 0: not checked
    std::wstring label;        // ExpectedLabel()
    std::wstring targetRoot;   // "X:\" as the make handed it back
    std::vector<CopiedFile> imageCopies;  // relative to the target root

    // A new disk signature: the one the stick had before (0: not checked).
    DWORD signatureBefore = 0;

    // Whether it boots: sector 0's boot code and 0x55AA, one active partition,
    // and a loader file at its root whose "pe=" line names a PE image on the
    // stick whose digest the digest INI holds.
    bool mustBoot = true;
    std::wstring loaderFile = L"qvboot.ini";
};

// The label a make gives the final partition.
inline std::wstring ExpectedLabel(bool iniBootSystem, const std::wstring& label, const std::wstring& alternative) {
    return iniBootSystem ? alternative : label;
}

// The problems found; empty when the stick is as expected.
std::vector<std::string> CheckStick(const simmachine::Machine& machine, const StickExpect& expect);
std::vector<std::string> CheckStick(const std::wstring& modelPath, const StickExpect& expect);

// Every disk other than `stick` byte-equal to a snapshot taken before (image,
// volume folders, the model's records of it), and no log entry naming another disk.
struct MachineSnapshot {
    // path -> MD5 of every image and volume file; "model: ..." -> the record's JSON
    std::vector<std::pair<std::wstring, std::string>> digests;
};
MachineSnapshot TakeSnapshot(const simmachine::Machine& machine, int exceptDisk);
std::vector<std::string> CompareSnapshot(const simmachine::Machine& machine, const MachineSnapshot& before,
                                         int exceptDisk);

}  // namespace stickcheck
