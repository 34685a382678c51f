// qvwrite: the stand-in format-and-write console tool. It puts a file onto
// disk N (at the root of the disk's first volume) and shows its progress as
// one '.' per 5 % from the start of the console's first line, nothing else on
// standard output; messages go to standard error.
//
//   qvwrite N KIND NAME PATH     PATH's bytes as NAME; KIND says what it is (logged)
//   qvwrite N PATH               the same under PATH's own file name
//
// QUORVAN_QVWRITE_PACE_MS (tests only) pauses that long after each dot.
// Exit codes: 0 done, 1 failed, 2 usage, 3 no such disk or no volume on it,
// 4 too little free space, 6 the stick went away, 7 a fault put on the disk.

#include "simmachine/Text.h"
#include "simmachine/ToolRun.h"

#include <algorithm>

using namespace simmachine;

namespace
{
const char kUsage[] = "usage: qvwrite N KIND NAME PATH | qvwrite N PATH\n";

DWORD Pace()
{
    wchar_t value[32];
    DWORD n = GetEnvironmentVariableW(L"QUORVAN_QVWRITE_PACE_MS", value, 32);
    return n > 0 && n < 32 ? (DWORD)wcstoul(value, NULL, 10) : 0;
}
}

int wmain(int argc, wchar_t** argv)
{
    ToolRun run("qvwrite", argc, argv);
    const std::vector<std::wstring>& a = run.Args();
    long long n = 0;
    if ((a.size() != 2 && a.size() != 4) || !ParseNumber(a[0], 0, 999, n))
        return run.Usage(kUsage);
    std::wstring kind = a.size() == 4 ? a[1] : L"";
    std::wstring path = a.back();
    std::wstring name = a.size() == 4 ? a[2] : path.substr(path.find_last_of(L"\\/") + 1);
    if (name.empty() || name.find_first_of(L"\\/:") != std::wstring::npos)
        return run.Fail(L"\"" + name + L"\" is not a file name", kToolUsage);
    if (!run.Open())
        return kToolFailed;
    int disk = (int)n;
    // The stick is pulled out mid-write, if at all.
    int stop = run.StartOnDisk(disk, true);
    if (stop != kToolOk)
        return stop;
    const Volume* target = NULL;
    for (const Volume& v : run.Now().volumes)
        if (v.disk == disk && !v.folder.empty() && (target == NULL || v.partition < target->partition))
            target = &v;
    if (target == NULL)
        return run.Fail(L"disk " + std::to_wstring(disk) + L" has no volume to write to", kToolNoDisk);
    std::wstring destination = target->folder + L"\\" + name;
    DWORD partition = target->partition;

    HANDLE in = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0, NULL);
    if (in == INVALID_HANDLE_VALUE)
        return run.Fail(L"cannot open " + path);
    LARGE_INTEGER size{};
    GetFileSizeEx(in, &size);
    ULONGLONG total = (ULONGLONG)size.QuadPart;
    if ((double)total / 1048576.0 > target->freeMb)
    {
        CloseHandle(in);
        return run.Fail(L"disk " + std::to_wstring(disk) + L" has too little free space for " + name, kToolNoSpace);
    }
    SetFileAttributesW(destination.c_str(), FILE_ATTRIBUTE_NORMAL);
    HANDLE out = CreateFileW(destination.c_str(), GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL);
    if (out == INVALID_HANDLE_VALUE)
    {
        CloseHandle(in);
        return run.Fail(L"cannot write " + destination);
    }
    DWORD pace = Pace();
    std::vector<BYTE> buffer(1 << 20);
    ULONGLONG done = 0;
    int dots = 0;
    bool ok = true, gone = false;
    while (ok && dots < 20)
    {
        // Copy up to the next 5 %, then show its dot.
        ULONGLONG until = total * (dots + 1) / 20;
        while (ok && done < until)
        {
            DWORD chunk = (DWORD)std::min<ULONGLONG>(until - done, buffer.size()), got = 0, put = 0;
            ok = ReadFile(in, buffer.data(), chunk, &got, NULL) && got == chunk &&
                 WriteFile(out, buffer.data(), chunk, &put, NULL) && put == chunk;
            done += chunk;
        }
        if (!ok)
            break;
        PrintOut(".");
        ++dots;
        if (pace != 0)
            Sleep(pace);
        if (dots == 10 && run.DropIfAsked(disk))
        {
            gone = true;
            break;
        }
    }
    CloseHandle(in);
    CloseHandle(out);
    if (gone)
        return run.Fail(L"disk " + std::to_wstring(disk) + L" went away while " + name + L" was written",
                        kToolDiskGone);
    if (!ok)
    {
        DeleteFileW(destination.c_str());
        return run.Fail(L"writing " + destination + L" failed");
    }
    // The volume's free space shrinks by what was written.
    std::wstring error;
    run.Model().Edit(
        [&](Json::Value& root, std::wstring&) {
            Json::Value* v = FindVolumeJson(root, disk, partition);
            if (v != NULL)
                (*v)["free_mb"] = std::max(0.0, (*v)["free_mb"].asDouble() - (double)total / 1048576.0);
            return true;
        },
        error);
    Json::Value details;
    details["partition"] = (Json::UInt)partition;
    details["file"] = WideToUtf8(name);
    details["kind"] = WideToUtf8(kind);
    details["bytes"] = (Json::UInt64)total;
    run.Log(disk, "write", details);
    return kToolOk;
}
