// qvsize: the stand-in size tool. It reports the partitions of disk N in
// 512-byte sectors, whatever the disk's own sector size:
//
//   qvsize N prepare     brings disk N online (a disk that is offline cannot be measured)
//   qvsize N             "disk N: S sectors of 512 bytes", then one line a partition:
//                        "partition P: S sectors"
//
// An offline disk gives the line "disk N is not ready: prepare it again"; a
// read-only one "access refused: disk N is read-only" (exit code 1 both).
// Exit codes: 0 done, 1 failed, 2 usage, 3 no such disk, 6 the stick went
// away, 7 a fault put on the disk.

#include "simmachine/Text.h"
#include "simmachine/ToolRun.h"

#include <string>

using namespace simmachine;

int wmain(int argc, wchar_t** argv)
{
    ToolRun run("qvsize", argc, argv);
    const std::vector<std::wstring>& a = run.Args();
    long long n = 0;
    bool prepare = a.size() == 2 && a[1] == L"prepare";
    if ((a.size() != 1 && !prepare) || !ParseNumber(a[0], 0, 999, n))
        return run.Usage("usage: qvsize N [prepare]\n");
    if (!run.Open())
        return kToolFailed;
    int disk = (int)n;
    std::string number = std::to_string(disk);
    if (!run.HasDisk(disk))
    {
        PrintOut("there is no disk " + number + "\n");
        return kToolNoDisk;
    }
    int stop = run.StopsBeforeStart(disk, std::to_wstring(disk));
    if (stop != kToolOk)
        return stop;
    const Disk& d = *run.Now().FindDisk(disk);
    if (prepare)
    {
        if (!d.offline)
            return kToolOk;
        std::wstring error;
        if (!run.ChangeDisk(
                disk, [](Json::Value&, Json::Value& j, std::wstring&) {
                    j.removeMember("offline");
                    return true;
                },
                error))
            return run.Fail(error);
        run.Log(disk, "online");
        return kToolOk;
    }
    if (d.readOnly)
    {
        PrintOut("access refused: disk " + number + " is read-only\n");
        return kToolFailed;
    }
    if (d.offline)
    {
        PrintOut("disk " + number + " is not ready: prepare it again\n");
        return kToolFailed;
    }
    std::string text = "disk " + number + ": " + std::to_string(d.size / 512) + " sectors of 512 bytes\n";
    for (const Partition& p : d.partitions)
        if (p.number != 0)
            text += "partition " + std::to_string(p.number) + ": " + std::to_string(p.length / 512) + " sectors\n";
    PrintOut(text);
    return kToolOk;
}
