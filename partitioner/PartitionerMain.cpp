// qvpart: the stand-in partitioner. Disks are numbered from 1 (disk N of the
// machine is ordinal N + 1). The commands after the ordinal run in order on
// one copy of the layout, which is written only when all of them succeed:
//
//   qvpart ORDINAL clean                 an empty MBR table, no volumes, no boot code
//   qvpart ORDINAL create MB|rest        a primary partition after the last one (1 MiB aligned);
//                                        it becomes the selected one and gets a RAW volume and a letter
//   qvpart ORDINAL select P              select partition P
//   qvpart ORDINAL active                mark the selected partition active (the others not)
//   qvpart ORDINAL format FS [LABEL]     fat32, fat, exfat or ntfs on the selected partition
//   qvpart ORDINAL assign [X] | remove   give the selected volume a letter, or take its letter away
//   qvpart ORDINAL delete                delete the selected partition and its volume
//
// e.g. "qvpart 2 clean", "qvpart 2 create 1200 active format fat32 PE".
// Exit codes: 0 done, 2 usage, 3 no disk of that ordinal, 4 too little space
// (or no free table slot), 1 any other failure, 6 the stick went away, 7 a
// fault put on the disk.

#include "simmachine/Text.h"
#include "simmachine/ToolRun.h"

#include <string>

using namespace simmachine;

namespace
{
const char kUsage[] = "usage: qvpart ORDINAL COMMAND... (clean | create MB|rest | select P | active |\n"
                      "       format FS [LABEL] | assign [X] | remove | delete)\n";
constexpr ULONGLONG kMiB = 1048576;

struct Error
{
    int code;
    std::wstring text;
};

BYTE TypeOf(const std::wstring& fs)
{
    if (fs == L"fat32")
        return 0x0C;
    if (fs == L"fat")
        return 0x06;
    return 0x07; // ntfs, exfat
}

std::wstring FsName(const std::wstring& fs)
{
    if (fs == L"fat32")
        return L"FAT32";
    if (fs == L"fat")
        return L"FAT";
    if (fs == L"exfat")
        return L"exFAT";
    return L"NTFS";
}

class Parter
{
public:
    Parter(ToolRun& run, int disk) : m_run(run), m_disk(disk) {}

    // Applies the commands to the JSON; false with m_error set.
    bool Apply(Json::Value& root, Json::Value& disk, const std::vector<std::wstring>& cmds)
    {
        ULONGLONG size = disk["size"].asUInt64();
        for (size_t i = 0; i < cmds.size(); ++i)
        {
            std::wstring c = cmds[i];
            auto next = [&](std::wstring& out) {
                if (i + 1 >= cmds.size())
                    return false;
                out = cmds[++i];
                return true;
            };
            std::wstring arg;
            if (c == L"clean")
            {
                ClearLayout(root, disk);
                m_selected = 0;
                m_clean = true;
                m_changes.push_back("clean");
            }
            else if (c == L"create")
            {
                if (!next(arg))
                    return Bad(kToolUsage, L"create needs a size in MB or \"rest\"");
                if (disk["style"].asString() != "mbr")
                    return Bad(kToolFailed, L"disk " + std::to_wstring(m_disk) + L" has no MBR table (clean it first)");
                Json::Value& parts = PartitionsOf(disk);
                if (parts.size() >= 4)
                    return Bad(kToolNoSpace, L"the table has no free slot");
                ULONGLONG start = kMiB;
                DWORD number = 1;
                for (const Json::Value& p : parts)
                {
                    ULONGLONG end = p["offset"].asUInt64() + p["length"].asUInt64();
                    start = std::max(start, (end + kMiB - 1) / kMiB * kMiB);
                    number = std::max<DWORD>(number, p["number"].asUInt() + 1);
                }
                ULONGLONG length = 0;
                long long mb = 0;
                if (arg == L"rest")
                    length = start < size ? (size - start) / kMiB * kMiB : 0;
                else if (ParseNumber(arg, 1, 1LL << 30, mb))
                    length = (ULONGLONG)mb * kMiB;
                else
                    return Bad(kToolUsage, L"\"" + arg + L"\" is not a size in MB");
                if (length == 0 || start + length > size)
                    return Bad(kToolNoSpace, L"disk " + std::to_wstring(m_disk) + L" has too little space for " +
                                                 arg + L" MB");
                Json::Value p;
                p["number"] = (Json::UInt)number;
                p["offset"] = (Json::UInt64)start;
                p["length"] = (Json::UInt64)length;
                p["type"] = 0x07;
                parts.append(p);
                Json::Value v;
                v["disk"] = m_disk;
                v["partition"] = (Json::UInt)number;
                v["file_system"] = "RAW";
                v["free_mb"] = 0;
                wchar_t l = ToolRun::FreeLetter(root);
                if (l != 0)
                    v["letter"] = WideToUtf8(std::wstring(1, l));
                root["volumes"].append(v);
                m_run.MarkFresh(number);
                m_selected = number;
                m_changes.push_back("create partition " + std::to_string(number) + " of " +
                                    std::to_string(length / kMiB) + " MB");
            }
            else if (c == L"select")
            {
                long long n = 0;
                if (!next(arg) || !ParseNumber(arg, 1, 128, n))
                    return Bad(kToolUsage, L"select needs a partition number");
                if (FindPartitionJson(disk, (DWORD)n) == NULL)
                    return Bad(kToolFailed, L"disk " + std::to_wstring(m_disk) + L" has no partition " + arg);
                m_selected = (DWORD)n;
            }
            else if (c == L"active" || c == L"format" || c == L"assign" || c == L"remove" || c == L"delete")
            {
                Json::Value* p = m_selected != 0 ? FindPartitionJson(disk, m_selected) : NULL;
                if (p == NULL)
                    return Bad(kToolFailed, L"no partition is selected");
                Json::Value* v = FindVolumeJson(root, m_disk, m_selected);
                std::string which = " partition " + std::to_string(m_selected);
                if (c == L"active")
                {
                    for (Json::Value& other : disk["partitions"])
                        other.removeMember("boot");
                    (*p)["boot"] = true;
                    m_changes.push_back("active" + which);
                }
                else if (c == L"format")
                {
                    if (!next(arg))
                        return Bad(kToolUsage, L"format needs a file system");
                    std::wstring fs = arg;
                    for (wchar_t& ch : fs)
                        ch = (wchar_t)towlower(ch);
                    if (fs != L"fat32" && fs != L"fat" && fs != L"exfat" && fs != L"ntfs")
                        return Bad(kToolUsage, L"unknown file system " + arg);
                    if (v == NULL)
                        return Bad(kToolFailed, L"the selected partition has no volume");
                    (*p)["type"] = TypeOf(fs);
                    (*v)["file_system"] = WideToUtf8(FsName(fs));
                    (*v)["free_mb"] = (double)((*p)["length"].asUInt64() / kMiB) - 1;
                    (*v)["label"] = "";
                    if (i + 1 < cmds.size() && !IsCommand(cmds[i + 1]))
                        (*v)["label"] = WideToUtf8(cmds[++i]);
                    m_run.MarkFresh(m_selected);
                    m_changes.push_back("format" + which + " " + WideToUtf8(FsName(fs)));
                }
                else if (c == L"assign")
                {
                    if (v == NULL)
                        return Bad(kToolFailed, L"the selected partition has no volume");
                    wchar_t l = 0;
                    if (i + 1 < cmds.size() && !IsCommand(cmds[i + 1]))
                    {
                        l = ParseLetter(cmds[++i]);
                        if (l == 0)
                            return Bad(kToolUsage, L"\"" + cmds[i] + L"\" is not a drive letter");
                    }
                    else
                        l = ToolRun::FreeLetter(root);
                    if (l == 0)
                        return Bad(kToolFailed, L"no drive letter is free");
                    (*v)["letter"] = WideToUtf8(std::wstring(1, l));
                    m_changes.push_back("assign" + which + " " + WideToUtf8(std::wstring(1, l)));
                }
                else if (c == L"remove")
                {
                    if (v != NULL)
                        v->removeMember("letter");
                    m_changes.push_back("remove the letter of" + which);
                }
                else
                {
                    Json::Value kept(Json::arrayValue);
                    for (const Json::Value& other : disk["partitions"])
                        if (other["number"].asUInt() != m_selected)
                            kept.append(other);
                    disk["partitions"] = kept;
                    RemoveVolume(root, m_disk, m_selected);
                    m_changes.push_back("delete" + which);
                    m_selected = 0;
                }
            }
            else
                return Bad(kToolUsage, L"unknown command " + c);
        }
        return true;
    }

    static bool IsCommand(const std::wstring& t)
    {
        for (const wchar_t* c : {L"clean", L"create", L"select", L"active", L"format", L"assign", L"remove", L"delete"})
            if (t == c)
                return true;
        return false;
    }

    bool Bad(int code, const std::wstring& text)
    {
        m_error = {code, text};
        return false;
    }

    ToolRun& m_run;
    int m_disk;
    DWORD m_selected = 0;
    bool m_clean = false;
    Error m_error{0, L""};
    std::vector<std::string> m_changes;
};
}

int wmain(int argc, wchar_t** argv)
{
    ToolRun run("qvpart", argc, argv);
    const std::vector<std::wstring>& args = run.Args();
    long long ordinal = 0;
    if (args.size() < 2 || !ParseNumber(args[0], 1, 1000, ordinal))
        return run.Usage(kUsage);
    if (!run.Open())
        return kToolFailed;
    int disk = (int)ordinal - 1;
    if (!run.HasDisk(disk))
        return run.Fail(L"there is no disk " + std::to_wstring(ordinal) + L" (numbered from 1)", kToolNoDisk);
    int stop = run.StopsBeforeStart(disk, std::to_wstring(ordinal));
    if (stop != kToolOk)
        return stop;

    Parter parter(run, disk);
    std::vector<std::wstring> cmds(args.begin() + 1, args.end());
    std::wstring error;
    bool changed = run.ChangeDisk(
        disk, [&](Json::Value& root, Json::Value& d, std::wstring& why) {
            if (!parter.Apply(root, d, cmds))
            {
                why = parter.m_error.text;
                return false;
            }
            return true;
        },
        error);
    if (!changed)
        return run.Fail(error, parter.m_error.code != 0 ? parter.m_error.code : kToolFailed);
    if (parter.m_clean)
    {
        const Disk* d = run.Now().FindDisk(disk);
        if (d != NULL)
            WriteImage(*d, 0, std::vector<BYTE>(440, 0));
    }
    for (const std::string& c : parter.m_changes)
        run.Log(disk, c);
    return kToolOk;
}
