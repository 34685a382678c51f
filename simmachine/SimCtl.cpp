// simctl: prints and changes the simulated machine's model while the program
// runs, under the same lock as the program, and announces the changes.

#include "simmachine/DiskImage.h"
#include "simmachine/Letters.h"
#include "simmachine/MachineOps.h"
#include "simmachine/Model.h"
#include "simmachine/Text.h"

#include <fcntl.h>
#include <io.h>
#include <stdio.h>

#include <map>
#include <string>
#include <vector>

using namespace simmachine;

namespace
{
const char kUsage[] =
    "usage: simctl [--machine MODEL] COMMAND [ARGUMENTS]\n"
    "  MODEL defaults to the QUORVAN_MACHINE environment variable.\n"
    "commands:\n"
    "  show                         print the model\n"
    "  init                         check the model; write missing sector images, folders, system files\n"
    "  add-stick [OPTIONS]          plug in a USB stick with one FAT32 partition:\n"
    "      --number N --letter X|none --size-mb N --free-mb N --fs NAME --label TEXT\n"
    "      --vendor TEXT --product TEXT --folder DIR --raw (no partition at all)\n"
    "  add-disk FILE                plug in the disk of FILE: {\"disk\": {...}, \"volumes\": [...]}\n"
    "  remove-disk N                pull disk N out\n"
    "  set-protection X VALUE [PERCENT]\n"
    "                               set volume X:'s protection property value (and share encrypted)\n"
    "  freeze-protection X on|off   stop (or let go on) turning protection off on volume X:\n"
    "  tool-fault N fail K|hang|drop|none\n"
    "                               the stand-in disk tools acting on disk N fail their next K runs,\n"
    "                               never end, pull the stick out mid-run, or behave again\n"
    "  in-use X on|off              volume X: holds open files (locks fail until it is dismounted)\n"
    "  log                          print the log, one entry a line\n"
    "  bind-all | unbind-all        bind or remove the letters of all volumes\n";

void Print(const std::string& text)
{
    fwrite(text.data(), 1, text.size(), stdout);
    fflush(stdout);
}

int Fail(const std::wstring& error)
{
    std::string text = "simctl: " + WideToUtf8(error) + "\n";
    fwrite(text.data(), 1, text.size(), stderr);
    fflush(stderr);
    return 1;
}

int Usage()
{
    fputs(kUsage, stderr);
    return 2;
}

bool ParseInt(const std::wstring& text, long long low, long long high, long long& out)
{
    wchar_t* end = NULL;
    out = wcstoll(text.c_str(), &end, 10);
    return !text.empty() && end != NULL && *end == 0 && out >= low && out <= high;
}

// The first letter from D that neither the model nor the prefix uses.
wchar_t FreeLetter(const Machine& machine)
{
    for (wchar_t l = L'D'; l <= L'Y'; ++l)
    {
        bool used = false;
        for (const Volume& v : machine.volumes)
            used = used || v.HasLetter(l);
        if (!used && GetDriveTypeW((std::wstring(1, l) + L":\\").c_str()) == DRIVE_NO_ROOT_DIR)
            return l;
    }
    return 0;
}

int AddStick(const ModelFile& model, const std::vector<std::wstring>& args)
{
    std::map<std::wstring, std::wstring> options;
    bool raw = false;
    for (size_t i = 0; i < args.size(); ++i)
    {
        if (args[i] == L"--raw")
            raw = true;
        else if (args[i].compare(0, 2, L"--") == 0 && i + 1 < args.size())
        {
            options[args[i].substr(2)] = args[i + 1];
            ++i;
        }
        else
            return Usage();
    }
    for (const auto& o : options)
        if (o.first != L"number" && o.first != L"letter" && o.first != L"size-mb" && o.first != L"free-mb" &&
            o.first != L"fs" && o.first != L"label" && o.first != L"vendor" && o.first != L"product" &&
            o.first != L"folder")
            return Fail(L"unknown option --" + o.first);
    Machine machine;
    std::wstring error;
    if (!model.Read(machine, error))
        return Fail(error);

    long long sizeMb = 15267, freeMb = -1, number = -1;
    if (options.count(L"size-mb") && !ParseInt(options[L"size-mb"], 64, 1LL << 24, sizeMb))
        return Fail(L"--size-mb must be a number of MiB from 64");
    if (options.count(L"free-mb") && !ParseInt(options[L"free-mb"], 0, sizeMb, freeMb))
        return Fail(L"--free-mb must lie between 0 and the size");
    if (options.count(L"number") && !ParseInt(options[L"number"], 0, 999, number))
        return Fail(L"--number must lie between 0 and 999");

    Json::Value disk;
    if (number >= 0)
        disk["number"] = (int)number;
    disk["bus"] = "usb";
    disk["removable"] = true;
    disk["vendor"] = options.count(L"vendor") ? WideToUtf8(options[L"vendor"]) : "SanDisk";
    disk["product"] = options.count(L"product") ? WideToUtf8(options[L"product"]) : "Cruzer Blade";
    disk["revision"] = "1.00";
    disk["size"] = (Json::UInt64)sizeMb * 1048576;
    disk["style"] = raw ? "raw" : "mbr";
    Json::Value volumes(Json::arrayValue);
    if (!raw)
    {
        Json::Value partition;
        partition["number"] = 1;
        partition["offset"] = 1048576;
        partition["length"] = (Json::UInt64)(sizeMb - 1) * 1048576;
        partition["type"] = "0x0C";
        disk["partitions"].append(partition);

        Json::Value volume;
        volume["partition"] = 1;
        std::wstring letter = options.count(L"letter") ? options[L"letter"] : std::wstring();
        if (letter.empty())
        {
            wchar_t free = FreeLetter(machine);
            if (free == 0)
                return Fail(L"no drive letter is free");
            letter = std::wstring(1, free);
        }
        if (letter != L"none")
            volume["letter"] = WideToUtf8(letter);
        volume["file_system"] = options.count(L"fs") ? WideToUtf8(options[L"fs"]) : "FAT32";
        volume["label"] = options.count(L"label") ? WideToUtf8(options[L"label"]) : "";
        volume["free_mb"] = (double)(freeMb >= 0 ? freeMb : sizeMb - 16);
        if (options.count(L"folder"))
            volume["folder"] = WideToUtf8(options[L"folder"]);
        volumes.append(volume);
    }
    int added = 0;
    if (!PlugDisk(model, disk, volumes, Announce::Now, added, error))
        return Fail(error);
    Print("disk " + std::to_string(added) + "\n");
    return 0;
}

int AddDisk(const ModelFile& model, const std::wstring& file)
{
    HANDLE h = CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0, NULL);
    if (h == INVALID_HANDLE_VALUE)
        return Fail(L"cannot open " + file);
    std::string text;
    char buffer[8192];
    DWORD read = 0;
    while (ReadFile(h, buffer, sizeof(buffer), &read, NULL) && read > 0)
        text.append(buffer, read);
    CloseHandle(h);
    Json::CharReaderBuilder builder;
    Json::CharReaderBuilder::strictMode(&builder.settings_);
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value root;
    std::string problems;
    if (!reader->parse(text.data(), text.data() + text.size(), &root, &problems) || !root.isObject() ||
        !root["disk"].isObject())
        return Fail(file + L" must hold {\"disk\": {...}, \"volumes\": [...]}: " + Utf8ToWide(problems));
    int added = 0;
    std::wstring error;
    if (!PlugDisk(model, root["disk"], root["volumes"], Announce::Now, added, error))
        return Fail(error);
    Print("disk " + std::to_string(added) + "\n");
    return 0;
}

int Run(const std::vector<std::wstring>& all)
{
    std::vector<std::wstring> args = all;
    std::wstring path;
    if (args.size() >= 2 && args[0] == L"--machine")
    {
        path = args[1];
        args.erase(args.begin(), args.begin() + 2);
    }
    if (path.empty())
    {
        wchar_t value[MAX_PATH * 2] = {};
        DWORD n = GetEnvironmentVariableW(L"QUORVAN_MACHINE", value, MAX_PATH * 2);
        if (n > 0 && n < MAX_PATH * 2)
            path = value;
    }
    if (args.empty())
        return Usage();
    if (path.empty())
        return Fail(L"no model: give --machine MODEL or set QUORVAN_MACHINE");
    ModelFile model(path);
    const std::wstring& command = args[0];
    std::vector<std::wstring> rest(args.begin() + 1, args.end());
    std::wstring error;
    Machine machine;

    if (command == L"show" && rest.empty())
    {
        Json::Value root;
        if (!model.ReadJson(root, error))
            return Fail(error);
        Print(ToJsonText(root) + "\n");
        return 0;
    }
    if (command == L"init" && rest.empty())
    {
        if (!model.Read(machine, error) || !PrepareMachine(machine, error))
            return Fail(error);
        return 0;
    }
    if (command == L"add-stick")
        return AddStick(model, rest);
    if (command == L"add-disk" && rest.size() == 1)
        return AddDisk(model, rest[0]);
    long long n = 0;
    if (command == L"remove-disk" && rest.size() == 1)
    {
        if (!ParseInt(rest[0], 0, 999, n))
            return Usage();
        return UnplugDisk(model, (int)n, Announce::Now, error) ? 0 : Fail(error);
    }
    if (command == L"set-protection" && (rest.size() == 2 || rest.size() == 3))
    {
        long long value = 0, percent = 0;
        wchar_t letter = ParseLetter(rest[0]);
        if (letter == 0 || !ParseInt(rest[1], 0, 8, value) || (rest.size() == 3 && !ParseInt(rest[2], 0, 100, percent)))
            return Usage();
        if (rest.size() == 2)
        {
            if (!model.Read(machine, error))
                return Fail(error);
            const Volume* v = machine.FindVolumeByLetter(letter);
            percent = v != NULL ? v->protectionPercent : 0;
        }
        return SetProtection(model, letter, (int)value, (int)percent, error) ? 0 : Fail(error);
    }
    if (command == L"freeze-protection" && rest.size() == 2 && (rest[1] == L"on" || rest[1] == L"off"))
    {
        wchar_t letter = ParseLetter(rest[0]);
        if (letter == 0)
            return Usage();
        return SetDecryptionFrozen(model, letter, rest[1] == L"on", error) ? 0 : Fail(error);
    }
    if (command == L"tool-fault" && rest.size() >= 2 && ParseInt(rest[0], 0, 999, n))
    {
        long long runs = 0;
        const std::wstring& what = rest[1];
        bool fail = what == L"fail" && rest.size() == 3 && ParseInt(rest[2], 0, 1000, runs);
        if (!fail && (rest.size() != 2 || (what != L"hang" && what != L"drop" && what != L"none")))
            return Usage();
        bool ok = model.Edit(
            [&](Json::Value& root, std::wstring& e) {
                Json::Value* disk = FindDiskJson(root, (int)n);
                if (disk == NULL)
                {
                    e = L"the model has no disk " + std::to_wstring(n);
                    return false;
                }
                Json::Value& faults = (*disk)["tool_faults"];
                if (what == L"none")
                    disk->removeMember("tool_faults");
                else if (fail)
                    faults["fail_runs"] = (int)runs;
                else
                    faults[WideToUtf8(what)] = true;
                return true;
            },
            error);
        return ok ? 0 : Fail(error);
    }
    if (command == L"in-use" && rest.size() == 2 && ParseLetter(rest[0]) != 0 && (rest[1] == L"on" || rest[1] == L"off"))
    {
        wchar_t letter = ParseLetter(rest[0]);
        bool ok = model.Edit(
            [&](Json::Value& root, std::wstring& e) {
                Json::Value* volume = FindVolumeJson(root, letter);
                if (volume == NULL)
                {
                    e = std::wstring(L"the model has no volume ") + letter + L":";
                    return false;
                }
                if (rest[1] == L"on")
                    (*volume)["in_use"] = true;
                else
                    volume->removeMember("in_use");
                return true;
            },
            error);
        return ok ? 0 : Fail(error);
    }
    if (command == L"log" && rest.empty())
    {
        Json::Value root;
        if (!model.ReadJson(root, error))
            return Fail(error);
        Json::StreamWriterBuilder builder;
        builder["indentation"] = "";
        builder["emitUTF8"] = true;
        for (const Json::Value& entry : root["log"])
            Print(Json::writeString(builder, entry) + "\n");
        return 0;
    }
    if ((command == L"bind-all" || command == L"unbind-all") && rest.empty())
    {
        if (!model.Read(machine, error))
            return Fail(error);
        if (command == L"unbind-all")
        {
            UnbindLetters(machine);
            return 0;
        }
        return BindLetters(machine, error) ? 0 : Fail(error);
    }
    return Usage();
}
}

int wmain(int argc, wchar_t** argv)
{
    // UTF-8 lines ending in LF, whoever reads them (scripts, tests).
    _setmode(_fileno(stdout), _O_BINARY);
    std::vector<std::wstring> args(argv + 1, argv + argc);
    return Run(args);
}
