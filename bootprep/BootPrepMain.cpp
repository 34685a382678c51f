// qvprep: the stand-in preparation and boot-record tool.
//
//   qvprep clear N                       an empty MBR table and no boot code; fails (5) while a
//                                        volume of disk N is in use, until it is dismounted
//   qvprep bootcode N [CHOICE]           boot code (and 0x55AA) in sector 0, the table kept
//   qvprep bootarea N CHOICE SECTORS MB  boot code and a boot area of SECTORS sectors after
//                                        sector 0, made for MB megabytes of boot files
//   qvprep files PACKAGE ROOT            the boot files of PACKAGE (our container) onto the
//                                        volume at ROOT
//   qvprep bootrecord PACKAGE ROOT       boot code on ROOT's disk; ROOT's partition active
//
// Exit codes: 0 done, 1 failed, 2 usage, 3 no such disk or volume, 5 in use,
// 6 the stick went away, 7 a fault put on the disk.

#include "bootprep/BootRecord.h"
#include "packer/Container.h"
#include "simmachine/Text.h"
#include "simmachine/ToolRun.h"

#include <string.h>

using namespace simmachine;

namespace
{
const char kUsage[] = "usage: qvprep clear N | bootcode N [CHOICE] | bootarea N CHOICE SECTORS MB\n"
                      "       qvprep files PACKAGE ROOT | bootrecord PACKAGE ROOT\n";

bool WriteBootCode(const Disk& disk, const std::wstring& choice)
{
    std::vector<BYTE> code(bootprep::kBootCodeBytes, 0);
    memcpy(code.data(), bootprep::kBootCodeMark, sizeof(bootprep::kBootCodeMark));
    std::string text = WideToUtf8(choice).substr(0, 64);
    memcpy(code.data() + 16, text.data(), text.size());
    std::vector<BYTE> end = {0x55, 0xAA};
    return WriteImage(disk, 0, code) && WriteImage(disk, 510, end);
}

}

int wmain(int argc, wchar_t** argv)
{
    ToolRun run("qvprep", argc, argv);
    const std::vector<std::wstring>& a = run.Args();
    if (a.size() < 2)
        return run.Usage(kUsage);
    const std::wstring& verb = a[0];
    std::wstring error;
    long long n = 0;

    if (verb == L"clear" || verb == L"bootcode" || verb == L"bootarea")
    {
        long long sectors = 0, mb = 0;
        bool ok = ParseNumber(a[1], 0, 999, n) &&
                  ((verb == L"clear" && a.size() == 2) || (verb == L"bootcode" && a.size() <= 3) ||
                   (verb == L"bootarea" && a.size() == 5 && ParseNumber(a[3], 1, 2047, sectors) &&
                    ParseNumber(a[4], 1, 1 << 24, mb)));
        if (!ok)
            return run.Usage(kUsage);
        if (!run.Open())
            return kToolFailed;
        int disk = (int)n;
        int code = run.StartOnDisk(disk);
        if (code != kToolOk)
            return code;
        if (verb == L"clear")
        {
            for (const Volume& v : run.Now().volumes)
                if (v.disk == disk && v.inUse)
                    return run.Fail(L"a volume of disk " + std::to_wstring(disk) + L" is in use", kToolInUse);
            if (!run.ChangeDisk(
                    disk, [](Json::Value& root, Json::Value& d, std::wstring&) {
                        ClearLayout(root, d);
                        return true;
                    },
                    error))
                return run.Fail(error);
            WriteImage(*run.Now().FindDisk(disk), 0, std::vector<BYTE>(bootprep::kBootCodeBytes, 0));
            run.Log(disk, "clear");
            return kToolOk;
        }
        const Disk& d = *run.Now().FindDisk(disk);
        if (d.style != PARTITION_STYLE_MBR)
            return run.Fail(L"disk " + std::to_wstring(disk) + L" has no MBR table");
        std::wstring choice = a.size() >= 3 ? a[2] : L"";
        if (!WriteBootCode(d, choice))
            return run.Fail(L"writing sector 0 of disk " + std::to_wstring(disk) + L" failed");
        Json::Value details;
        details["choice"] = WideToUtf8(choice);
        if (verb == L"bootarea")
        {
            // The area must end before the first partition.
            for (const Partition& p : d.partitions)
                if (p.number != 0 && p.offset < (ULONGLONG)(sectors + 1) * d.sectorSize)
                    return run.Fail(L"the boot area would overlap partition " + std::to_wstring(p.number),
                                    kToolNoSpace);
            std::vector<BYTE> area((size_t)sectors * d.sectorSize, 0);
            std::string text = std::string(bootprep::kBootAreaMark) + "\nchoice=" + WideToUtf8(choice) +
                               "\nsectors=" + std::to_string(sectors) + "\nsize_mb=" + std::to_string(mb) + "\n";
            memcpy(area.data(), text.data(), std::min(text.size(), area.size()));
            if (!WriteImage(d, d.sectorSize, area))
                return run.Fail(L"writing the boot area of disk " + std::to_wstring(disk) + L" failed");
            details["sectors"] = (int)sectors;
            details["size_mb"] = (int)mb;
        }
        run.Log(disk, verb == L"bootarea" ? "boot code and boot area" : "boot code", details);
        return kToolOk;
    }

    if ((verb == L"files" || verb == L"bootrecord") && a.size() == 3)
    {
        if (!run.Open())
            return kToolFailed;
        const Volume* v = ToolRun::VolumeOfRoot(run.Now(), a[2]);
        if (v == NULL || v->folder.empty())
            return run.Fail(L"no volume of the machine has the root " + a[2], kToolNoDisk);
        int disk = v->disk;
        DWORD partition = v->partition;
        std::wstring folder = v->folder;
        int code = run.StartOnDisk(disk);
        if (code != kToolOk)
            return code;
        qvpack::Contents contents;
        if (!qvpack::Read(a[1], contents, error))
            return run.Fail(error);
        if (verb == L"files")
        {
            if (!qvpack::Unpack(a[1], folder, error))
                return run.Fail(error);
            Json::Value details;
            details["partition"] = (Json::UInt)partition;
            details["files"] = (Json::UInt)contents.entries.size();
            run.Log(disk, "boot files", details);
            return kToolOk;
        }
        if (!run.ChangeDisk(
                disk, [&](Json::Value&, Json::Value& d, std::wstring&) {
                    for (Json::Value& p : PartitionsOf(d))
                        if (p["number"].asUInt() == partition)
                            p["boot"] = true;
                        else
                            p.removeMember("boot");
                    return true;
                },
                error))
            return run.Fail(error);
        if (!WriteBootCode(*run.Now().FindDisk(disk), L""))
            return run.Fail(L"writing sector 0 of disk " + std::to_wstring(disk) + L" failed");
        Json::Value details;
        details["partition"] = (Json::UInt)partition;
        run.Log(disk, "boot record", details);
        return kToolOk;
    }
    return run.Usage(kUsage);
}
