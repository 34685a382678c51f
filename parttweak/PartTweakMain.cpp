// qvtweak: the stand-in partition tweak. It changes what the disk's listing
// shows, never a partition's place or data:
//
//   qvtweak swap N           the first two table entries change places (and numbers)
//   qvtweak hide N P         partition P's type gets the hidden bit; its volume loses its letter
//   qvtweak unhide N P       the hidden bit goes; its volume gets the first free letter
//   qvtweak type N P TYPE    partition P gets MBR type TYPE (hex, e.g. 0C)
//   qvtweak active N P       partition P becomes the active one
//
// Exit codes: 0 done, 1 failed, 2 usage, 3 no such disk, 6 the stick went
// away, 7 a fault put on the disk.

#include "simmachine/Text.h"
#include "simmachine/ToolRun.h"

using namespace simmachine;

namespace
{
const char kUsage[] = "usage: qvtweak swap N | hide N P | unhide N P | type N P TYPE | active N P\n";
}

int wmain(int argc, wchar_t** argv)
{
    ToolRun run("qvtweak", argc, argv);
    const std::vector<std::wstring>& a = run.Args();
    long long n = 0, p = 0;
    if (a.size() < 2 || !ParseNumber(a[1], 0, 999, n))
        return run.Usage(kUsage);
    const std::wstring& verb = a[0];
    bool needsPartition = verb == L"hide" || verb == L"unhide" || verb == L"type" || verb == L"active";
    unsigned long type = 0;
    if (verb == L"swap" ? a.size() != 2
                        : (!needsPartition || a.size() != (verb == L"type" ? 4u : 3u) || !ParseNumber(a[2], 1, 128, p)))
        return run.Usage(kUsage);
    if (verb == L"type")
    {
        wchar_t* end = NULL;
        type = wcstoul(a[3].c_str(), &end, 16);
        if (a[3].empty() || *end != 0 || type == 0 || type > 0xFF)
            return run.Usage(kUsage);
    }
    if (!run.Open())
        return kToolFailed;
    int disk = (int)n;
    int stop = run.StartOnDisk(disk);
    if (stop != kToolOk)
        return stop;

    std::string change;
    std::wstring error;
    bool ok = run.ChangeDisk(
        disk, [&](Json::Value& root, Json::Value& d, std::wstring& why) {
            if (d["style"].asString() != "mbr")
            {
                why = L"disk " + std::to_wstring(disk) + L" has no MBR table";
                return false;
            }
            Json::Value& parts = PartitionsOf(d);
            if (verb == L"swap")
            {
                if (parts.size() < 2)
                {
                    why = L"disk " + std::to_wstring(disk) + L" has fewer than two partitions";
                    return false;
                }
                DWORD first = parts[0]["number"].asUInt(), second = parts[1]["number"].asUInt();
                Json::Value a0 = parts[0];
                parts[0] = parts[1];
                parts[1] = a0;
                parts[0]["number"] = (Json::UInt)first;
                parts[1]["number"] = (Json::UInt)second;
                for (Json::Value& v : root["volumes"])
                    if (v["disk"].asInt() == disk)
                    {
                        DWORD at = v["partition"].asUInt();
                        if (at == first || at == second)
                        {
                            v["partition"] = (Json::UInt)(at == first ? second : first);
                            // The same files under the other number.
                            if (v["folder"].isNull())
                                v["folder"] = "volumes/" + std::to_string(disk) + "-" + std::to_string(at);
                        }
                    }
                change = "swap partitions " + std::to_string(first) + " and " + std::to_string(second);
                return true;
            }
            Json::Value* part = FindPartitionJson(d, (DWORD)p);
            if (part == NULL)
            {
                why = L"disk " + std::to_wstring(disk) + L" has no partition " + std::to_wstring(p);
                return false;
            }
            std::string which = " partition " + std::to_string(p);
            Json::Value* v = FindVolumeJson(root, disk, (DWORD)p);
            unsigned current = (unsigned)std::stoul((*part)["type"].isString() ? (*part)["type"].asString() : std::to_string((*part)["type"].asUInt()), nullptr, 0);
            if (verb == L"hide" || verb == L"unhide")
            {
                bool hide = verb == L"hide";
                (*part)["type"] = hide ? (current | 0x10) : (current & ~0x10u);
                if (v != NULL && hide)
                    v->removeMember("letter");
                if (v != NULL && !hide && !(*v)["letter"].isString())
                {
                    wchar_t l = ToolRun::FreeLetter(root);
                    if (l != 0)
                        (*v)["letter"] = WideToUtf8(std::wstring(1, l));
                }
                change = (hide ? "hide" : "unhide") + which;
            }
            else if (verb == L"type")
            {
                (*part)["type"] = (unsigned)type;
                change = "type" + which + " " + std::to_string(type);
            }
            else
            {
                for (Json::Value& other : parts)
                    other.removeMember("boot");
                (*part)["boot"] = true;
                change = "active" + which;
            }
            return true;
        },
        error);
    if (!ok)
        return run.Fail(error);
    run.Log(disk, change);
    return kToolOk;
}
