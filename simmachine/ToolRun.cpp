#include "simmachine/ToolRun.h"

#include "simmachine/DiskImage.h"
#include "simmachine/Letters.h"
#include "simmachine/MachineOps.h"
#include "simmachine/Text.h"

#include <stdio.h>

#include <memory>

namespace simmachine
{
namespace
{
std::wstring Variable(const wchar_t* name)
{
    wchar_t value[2048];
    DWORD n = GetEnvironmentVariableW(name, value, 2048);
    return n > 0 && n < 2048 ? std::wstring(value, n) : std::wstring();
}

std::string Joined(const std::vector<std::wstring>& args)
{
    std::string text;
    for (const std::wstring& a : args)
        text += (text.empty() ? "" : " ") + WideToUtf8(a);
    return text;
}
}

ToolRun::ToolRun(const char* tool, int argc, wchar_t** argv) : m_tool(tool), m_args(argv + 1, argv + argc) {}

bool ToolRun::Open()
{
    std::wstring path = Variable(L"QUORVAN_MACHINE");
    if (path.empty())
    {
        Fail(L"no simulated machine: QUORVAN_MACHINE names no model, and this stand-in never works on a real machine");
        return false;
    }
    m_model.reset(new ModelFile(path));
    return Reload();
}

bool ToolRun::Reload()
{
    std::wstring error;
    if (m_model->Read(m_machine, error))
        return true;
    Fail(L"the simulated machine's model cannot be read: " + error);
    return false;
}

int ToolRun::Faults(int disk)
{
    const Disk* d = m_machine.FindDisk(disk);
    if (d == NULL)
        return kToolOk;
    if (d->toolHang)
    {
        Log(disk, "hang");
        for (;;)
            Sleep(INFINITE);
    }
    if (d->toolFailRuns <= 0)
        return kToolOk;
    std::wstring error;
    m_model->Edit(
        [&](Json::Value& root, std::wstring&) {
            Json::Value* j = FindDiskJson(root, disk);
            if (j == NULL)
                return false;
            int left = (*j)["tool_faults"]["fail_runs"].asInt() - 1;
            if (left > 0)
                (*j)["tool_faults"]["fail_runs"] = left;
            else
            {
                (*j)["tool_faults"].removeMember("fail_runs");
                if ((*j)["tool_faults"].empty())
                    j->removeMember("tool_faults");
            }
            return true;
        },
        error);
    Log(disk, "injected failure");
    Reload();
    return Fail(L"disk " + std::to_wstring(disk) + L": the run failed (a fault set on the disk)", kToolInjected);
}

bool ToolRun::DropIfAsked(int disk)
{
    const Disk* d = m_machine.FindDisk(disk);
    if (d == NULL || !d->toolDrop)
        return false;
    Log(disk, "the stick was pulled out");
    std::wstring error;
    if (!UnplugDisk(*m_model, disk, Announce::Now, error))
        Fail(L"pulling disk " + std::to_wstring(disk) + L" out: " + error);
    Reload();
    return true;
}

int ToolRun::StopsBeforeStart(int disk, const std::wstring& named)
{
    int fault = Faults(disk);
    if (fault != kToolOk)
        return fault;
    if (DropIfAsked(disk))
        return Fail(L"disk " + named + L" went away", kToolDiskGone);
    return kToolOk;
}

int ToolRun::StartOnDisk(int disk, bool pullsLater)
{
    if (!HasDisk(disk))
        return Fail(L"there is no disk " + std::to_wstring(disk), kToolNoDisk);
    return pullsLater ? Faults(disk) : StopsBeforeStart(disk, std::to_wstring(disk));
}

bool ToolRun::ChangeDisk(int disk,
                         const std::function<bool(Json::Value& root, Json::Value& diskJson, std::wstring&)>& change,
                         std::wstring& error)
{
    Machine before = m_machine, after;
    m_fresh.clear();
    bool edited = m_model->Edit(
        [&](Json::Value& root, std::wstring& why) {
            if (!ParseMachine(root, m_model->Path(), before, why))
                return false;
            Json::Value* j = FindDiskJson(root, disk);
            if (j == NULL)
            {
                why = L"the model has no disk " + std::to_wstring(disk);
                return false;
            }
            return change(root, *j, why);
        },
        error, &after);
    if (!edited)
        return false;
    m_machine = after;
    const Disk* d = after.FindDisk(disk);
    if (d == NULL)
        return true;
    if (!PrepareMachine(after, error))
        return false;
    // Letters that went away or now name other files, then the new ones.
    // A volume is the same one where its folder is (unless marked new).
    auto sameFolder = [](const Machine& m, int disk, const std::wstring& folder) -> const Volume* {
        for (const Volume& v : m.volumes)
            if (v.disk == disk && v.folder == folder)
                return &v;
        return NULL;
    };
    for (const Volume& old : before.volumes)
    {
        if (old.disk != disk)
            continue;
        for (wchar_t l : {old.letter, old.tempLetter})
        {
            if (l == 0 || l == L'C')
                continue;
            const Volume* now = sameFolder(after, disk, old.folder);
            if (now == NULL || !now->HasLetter(l) || m_fresh.count(now->partition))
            {
                std::wstring ignored;
                UnbindLetter(l, ignored);
            }
        }
    }
    DeviceChange arrived;
    for (const Volume& v : after.volumes)
    {
        if (v.disk != disk)
            continue;
        bool fresh = m_fresh.count(v.partition) != 0;
        const Volume* old = fresh ? NULL : sameFolder(before, disk, v.folder);
        if (fresh && !v.folder.empty())
        {
            CreateDirectoryW(v.folder.c_str(), NULL);
            EmptyFolder(v.folder);
        }
        for (wchar_t l : {v.letter, v.tempLetter})
            if (l != 0 && (old == NULL || !old->HasLetter(l)))
            {
                if (!BindVolumeLetter(after, v, l, error))
                    return false;
                arrived.letters += l;
            }
    }
    if (!EnsureDiskImage(*d, error) || !WriteDiskTable(*d, error))
        return false;
    arrived.interfacePaths.push_back(d->interfacePath);
    Send(arrived, Announce::Now);
    return true;
}

void ToolRun::Log(int disk, const std::string& change, Json::Value details)
{
    details["disk"] = disk;
    details["command"] = Joined(m_args);
    details["change"] = change;
    std::wstring error;
    if (m_model && !m_model->AppendLog(m_tool, details, error))
        Fail(L"writing the machine's log: " + error);
}

int ToolRun::Fail(const std::wstring& message, int code) const
{
    std::string text = m_tool + ": " + WideToUtf8(message) + "\n";
    fwrite(text.data(), 1, text.size(), stderr);
    fflush(stderr);
    return code;
}

int ToolRun::Usage(const char* usage) const
{
    fputs(usage, stderr);
    fflush(stderr);
    return kToolUsage;
}

wchar_t ToolRun::FreeLetter(const Json::Value& root)
{
    for (wchar_t l = L'D'; l <= L'Y'; ++l)
    {
        bool used = false;
        for (const Json::Value& v : root["volumes"])
            for (const char* key : {"letter", "temp_letter"})
                used = used || (v[key].isString() && ParseLetter(Utf8ToWide(v[key].asString())) == l);
        if (!used && GetDriveTypeW((std::wstring(1, l) + L":\\").c_str()) == DRIVE_NO_ROOT_DIR)
            return l;
    }
    return 0;
}

const Volume* ToolRun::VolumeOfRoot(const Machine& machine, const std::wstring& root)
{
    std::wstring r = root;
    while (r.size() > 3 && (r.back() == L'\\' || r.back() == L'/'))
        r.pop_back();
    if (r.size() >= 2 && r.size() <= 3 && r[1] == L':' && (r.size() == 2 || r[2] == L'\\'))
        return machine.FindVolumeByLetter((wchar_t)towupper(r[0]));
    for (const Volume& v : machine.volumes)
        if (!v.folder.empty() && Lower(v.folder) == Lower(r) && machine.DiskEnabled(v.disk))
            return &v;
    return NULL;
}

Json::Value& PartitionsOf(Json::Value& disk)
{
    Json::Value kept(Json::arrayValue);
    for (const Json::Value& p : disk["partitions"])
        if (p["number"].isUInt() && p["number"].asUInt() != 0)
            kept.append(p);
    disk["partitions"] = kept;
    return disk["partitions"];
}

Json::Value* FindPartitionJson(Json::Value& disk, DWORD number)
{
    for (Json::Value& p : disk["partitions"])
        if (p["number"].isUInt() && p["number"].asUInt() == number)
            return &p;
    return NULL;
}

void RemoveVolume(Json::Value& root, int disk, DWORD partition)
{
    Json::Value kept(Json::arrayValue);
    for (const Json::Value& v : root["volumes"])
        if (!(v["disk"].asInt() == disk && (partition == 0 || v["partition"].asUInt() == partition)))
            kept.append(v);
    root["volumes"] = kept;
}

void ClearLayout(Json::Value& root, Json::Value& disk)
{
    disk["style"] = "mbr";
    disk["partitions"] = Json::Value(Json::arrayValue);
    RemoveVolume(root, disk["number"].asInt(), 0);
}

bool ParseNumber(const std::wstring& text, long long low, long long high, long long& out)
{
    wchar_t* end = NULL;
    out = wcstoll(text.c_str(), &end, 10);
    return !text.empty() && end != NULL && *end == 0 && out >= low && out <= high;
}

void PrintOut(const std::string& text)
{
    fwrite(text.data(), 1, text.size(), stdout);
    fflush(stdout);
}

bool EmptyFolder(const std::wstring& folder)
{
    WIN32_FIND_DATAW found;
    HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &found);
    if (find == INVALID_HANDLE_VALUE)
        return true;
    bool ok = true;
    do
    {
        std::wstring name = found.cFileName;
        if (name == L"." || name == L"..")
            continue;
        std::wstring path = folder + L"\\" + name;
        SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            ok = EmptyFolder(path) && RemoveDirectoryW(path.c_str()) && ok;
        else
            ok = DeleteFileW(path.c_str()) && ok;
    } while (FindNextFileW(find, &found));
    FindClose(find);
    return ok;
}

bool ReadImage(const Disk& disk, ULONGLONG offset, std::vector<BYTE>& bytes)
{
    std::fill(bytes.begin(), bytes.end(), 0);
    HANDLE file = CreateFileW(disk.imagePath.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL,
                              OPEN_EXISTING, 0, NULL);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    LARGE_INTEGER at;
    at.QuadPart = (LONGLONG)offset;
    DWORD read = 0;
    bool ok = SetFilePointerEx(file, at, NULL, FILE_BEGIN) &&
              ReadFile(file, bytes.data(), (DWORD)bytes.size(), &read, NULL);
    CloseHandle(file);
    return ok;
}

bool WriteImage(const Disk& disk, ULONGLONG offset, const std::vector<BYTE>& bytes)
{
    HANDLE file = CreateFileW(disk.imagePath.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              NULL, OPEN_ALWAYS, 0, NULL);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    LARGE_INTEGER at;
    at.QuadPart = (LONGLONG)offset;
    DWORD written = 0;
    bool ok = SetFilePointerEx(file, at, NULL, FILE_BEGIN) &&
              WriteFile(file, bytes.data(), (DWORD)bytes.size(), &written, NULL) && written == bytes.size();
    CloseHandle(file);
    return ok;
}
}
