#include "simmachine/MachineOps.h"

#include "simmachine/DiskImage.h"
#include "simmachine/Letters.h"
#include "simmachine/Text.h"

namespace simmachine
{
namespace
{
// The letters of a disk's volumes.
std::wstring LettersOf(const Machine& machine, int disk)
{
    std::wstring letters;
    for (const Volume& v : machine.volumes)
        if (v.disk == disk)
            for (wchar_t l : {v.letter, v.tempLetter})
                if (l != 0)
                    letters += l;
    return letters;
}

void UnbindDiskLetters(const Machine& machine, int disk)
{
    std::wstring ignored;
    for (wchar_t l : LettersOf(machine, disk))
        if (l != L'C')
            UnbindLetter(l, ignored);
}

bool BindDiskLetters(const Machine& machine, int disk, std::wstring& error)
{
    for (const Volume& v : machine.volumes)
        if (v.disk == disk)
            for (wchar_t l : {v.letter, v.tempLetter})
                if (l != 0 && !BindVolumeLetter(machine, v, l, error))
                    return false;
    return true;
}

DeviceChange ChangeOf(const Machine& machine, const Disk& disk, bool arrival)
{
    DeviceChange change;
    change.arrival = arrival;
    change.letters = LettersOf(machine, disk.number);
    change.interfacePaths.push_back(disk.interfacePath);
    return change;
}
}

void Send(const DeviceChange& change, Announce announce)
{
    if (announce == Announce::Now)
        BroadcastDeviceChange(change);
    else if (announce == Announce::Later)
        BroadcastDeviceChangeLater(change);
}

bool BindVolumeLetter(const Machine& machine, const Volume& volume, wchar_t letter, std::wstring& error)
{
    if (letter == L'C' || volume.folder.empty())
        return true;
    const Disk* disk = machine.FindDisk(volume.disk);
    return BindLetter(letter, volume.folder, disk != NULL && disk->removable, volume.fileSystem, error);
}

bool BindLetters(const Machine& machine, std::wstring& error)
{
    for (const Disk& disk : machine.disks)
        if (disk.enabled && !BindDiskLetters(machine, disk.number, error))
        {
            UnbindLetters(machine);
            return false;
        }
    return true;
}

void UnbindLetters(const Machine& machine)
{
    for (const Disk& disk : machine.disks)
        UnbindDiskLetters(machine, disk.number);
}

bool PlugDisk(const ModelFile& model, Json::Value disk, const Json::Value& volumes, Announce announce, int& number,
              std::wstring& error)
{
    Machine after;
    bool edited = model.Edit(
        [&](Json::Value& root, std::wstring& why) {
            if (!root["disks"].isArray())
                root["disks"] = Json::Value(Json::arrayValue);
            if (!disk["number"].isInt())
            {
                number = 0;
                while (FindDiskJson(root, number) != NULL)
                    ++number;
                disk["number"] = number;
            }
            number = disk["number"].asInt();
            if (FindDiskJson(root, number) != NULL)
            {
                why = L"disk " + std::to_wstring(number) + L" is already in the model";
                return false;
            }
            root["disks"].append(disk);
            if (!root["volumes"].isArray())
                root["volumes"] = Json::Value(Json::arrayValue);
            for (Json::Value v : volumes)
            {
                if (v.isObject() && v["disk"].isNull())
                    v["disk"] = number;
                root["volumes"].append(v);
            }
            return true;
        },
        error, &after);
    if (!edited)
        return false;
    const Disk* plugged = after.FindDisk(number);
    if (!PrepareMachine(after, error) || !BindDiskLetters(after, number, error))
        return false;
    Send(ChangeOf(after, *plugged, true), announce);
    return true;
}

bool UnplugDisk(const ModelFile& model, int number, Announce announce, std::wstring& error)
{
    Machine before;
    bool edited = model.Edit(
        [&](Json::Value& root, std::wstring& why) {
            if (!ParseMachine(root, model.Path(), before, why))
                return false;
            if (before.FindDisk(number) == NULL)
            {
                why = L"the model has no disk " + std::to_wstring(number);
                return false;
            }
            Json::Value disks(Json::arrayValue), volumes(Json::arrayValue);
            for (const Json::Value& d : root["disks"])
                if (!(d["number"].isInt() && d["number"].asInt() == number))
                    disks.append(d);
            for (const Json::Value& v : root["volumes"])
                if (!(v["disk"].isInt() && v["disk"].asInt() == number))
                    volumes.append(v);
            root["disks"] = disks;
            root["volumes"] = volumes;
            return true;
        },
        error);
    if (!edited)
        return false;
    const Disk* gone = before.FindDisk(number);
    if (gone->enabled)
    {
        UnbindDiskLetters(before, number);
        Send(ChangeOf(before, *gone, false), announce);
    }
    return true;
}

bool SetDiskEnabled(const ModelFile& model, int number, bool enabled, Announce announce, std::wstring& error)
{
    bool changed = false;
    Machine after;
    bool edited = model.Edit(
        [&](Json::Value& root, std::wstring& why) {
            Json::Value* disk = FindDiskJson(root, number);
            if (disk == NULL)
            {
                why = L"the model has no disk " + std::to_wstring(number);
                return false;
            }
            bool was = !(*disk)["enabled"].isBool() || (*disk)["enabled"].asBool();
            changed = was != enabled;
            if (enabled)
                disk->removeMember("enabled");
            else
                (*disk)["enabled"] = false;
            return true;
        },
        error, &after);
    if (!edited)
        return false;
    if (!changed)
        return true;
    const Disk* disk = after.FindDisk(number);
    if (enabled && !BindDiskLetters(after, number, error))
        return false;
    if (!enabled)
        UnbindDiskLetters(after, number);
    Send(ChangeOf(after, *disk, enabled), announce);
    return true;
}

bool SetProtection(const ModelFile& model, wchar_t letter, int protection, int percent, std::wstring& error)
{
    return model.Edit(
        [&](Json::Value& root, std::wstring& why) {
            Json::Value* volume = FindVolumeJson(root, letter);
            if (volume == NULL)
            {
                why = std::wstring(L"the model has no volume ") + letter + L":";
                return false;
            }
            (*volume)["protection"] = protection;
            (*volume)["protection_percent"] = percent;
            volume->removeMember("decryption_started");
            return true;
        },
        error);
}

namespace
{
Json::Value* VolumeOrWhy(Json::Value& root, wchar_t letter, std::wstring& why)
{
    Json::Value* volume = FindVolumeJson(root, letter);
    if (volume == NULL)
        why = std::wstring(L"the model has no volume ") + letter + L":";
    return volume;
}
}

bool StartDecryption(const ModelFile& model, wchar_t letter, std::wstring& error)
{
    return model.Edit(
        [&](Json::Value& root, std::wstring& why) {
            Json::Value* volume = VolumeOrWhy(root, letter, why);
            if (volume == NULL)
                return false;
            // The typed view of this very volume tells its state now.
            Machine machine;
            if (!ParseMachine(root, model.Path(), machine, why))
                return false;
            const Volume* v = machine.FindVolumeByLetter(letter);
            if (v == NULL)
            {
                why = std::wstring(L"the volume ") + letter + L": is not present";
                return false;
            }
            const ULONGLONG now = ModelClockMs();
            int value = 0;
            double percent = 0;
            v->ProtectionAt(now, value, percent);
            if (value == 0 || value == 2)
            {
                why = std::wstring(L"the volume ") + letter + L": is not encrypted";
                return false;
            }
            if (v->decryptionStarted != 0 && value == 4)
                return true;
            // A volume that names no share is encrypted through and through.
            (*volume)["protection"] = 4;
            (*volume)["protection_percent"] = percent > 0 ? (int)(percent + 0.5) : 100;
            (*volume)["decryption_started"] = Json::UInt64(now);
            return true;
        },
        error);
}

bool SetDecryptionFrozen(const ModelFile& model, wchar_t letter, bool frozen, std::wstring& error)
{
    return model.Edit(
        [&](Json::Value& root, std::wstring& why) {
            Json::Value* volume = VolumeOrWhy(root, letter, why);
            if (volume == NULL)
                return false;
            if (frozen)
                (*volume)["decryption_frozen"] = true;
            else
                volume->removeMember("decryption_frozen");
            return true;
        },
        error);
}

bool ClearTempLetters(const ModelFile& model, std::wstring& error)
{
    Machine machine;
    if (!model.Read(machine, error))
        return false;
    bool any = false;
    for (const Volume& v : machine.volumes)
        any = any || v.tempLetter != 0;
    if (!any)
        return true;
    return model.Edit(
        [](Json::Value& root, std::wstring&) {
            for (Json::Value& v : root["volumes"])
                if (v.isObject())
                    v.removeMember("temp_letter");
            return true;
        },
        error);
}
}
