#include "simmachine/Model.h"

#include "simmachine/Letters.h"
#include "simmachine/Text.h"

#include <algorithm>
#include <memory>
#include <sstream>

namespace simmachine
{
const GUID kDiskInterfaceGuid = {0x53f56307, 0xb6bf, 0x11d0, {0x94, 0xf2, 0x00, 0xa0, 0xc9, 0x1e, 0xfb, 0x8b}};

namespace
{
const wchar_t kModelMutex[] = L"QuorvanMachineModel";

// Collects the first problem with the path of the field it concerns.
struct Checker
{
    std::wstring& error;

    bool Fail(const std::string& where, const std::string& what)
    {
        if (error.empty())
            error = Utf8ToWide(where + ": " + what);
        return false;
    }

    bool Fields(const Json::Value& object, const std::string& where, std::initializer_list<const char*> allowed)
    {
        if (!object.isObject())
            return Fail(where, "must be a JSON object");
        for (const std::string& name : object.getMemberNames())
        {
            bool known = false;
            for (const char* a : allowed)
                known = known || name == a;
            if (!known)
                return Fail(where, "unknown field \"" + name + "\"");
        }
        return true;
    }

    // An unsigned integer: a JSON number, or a text in decimal or 0x hex.
    bool Unsigned(const Json::Value& object, const char* key, const std::string& where, bool required,
                  ULONGLONG fallback, ULONGLONG max, ULONGLONG& out)
    {
        const Json::Value& v = object[key];
        std::string at = where + "." + key;
        if (v.isNull())
        {
            out = fallback;
            return !required || Fail(at, "is required");
        }
        if (v.isString())
        {
            std::string text = v.asString();
            char* end = NULL;
            bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
            if (text.empty() || text[0] == '-')
                return Fail(at, "must be an unsigned number");
            out = strtoull(text.c_str(), &end, hex ? 16 : 10);
            if (end == NULL || *end != '\0')
                return Fail(at, "must be an unsigned number");
        }
        else if (v.isUInt64())
            out = v.asUInt64();
        else
            return Fail(at, "must be an unsigned number");
        if (out > max)
            return Fail(at, "is too large");
        return true;
    }

    bool Integer(const Json::Value& object, const char* key, const std::string& where, bool required,
                 int fallback, int low, int high, int& out)
    {
        const Json::Value& v = object[key];
        std::string at = where + "." + key;
        if (v.isNull())
        {
            out = fallback;
            return !required || Fail(at, "is required");
        }
        if (!v.isInt())
            return Fail(at, "must be a whole number");
        out = v.asInt();
        if (out < low || out > high)
            return Fail(at, "must lie between " + std::to_string(low) + " and " + std::to_string(high));
        return true;
    }

    bool Bool(const Json::Value& object, const char* key, const std::string& where, bool fallback, bool& out)
    {
        const Json::Value& v = object[key];
        if (v.isNull())
        {
            out = fallback;
            return true;
        }
        if (!v.isBool())
            return Fail(where + "." + key, "must be true or false");
        out = v.asBool();
        return true;
    }

    bool Text(const Json::Value& object, const char* key, const std::string& where, bool required,
              std::wstring& out)
    {
        const Json::Value& v = object[key];
        if (v.isNull())
            return !required || Fail(where + "." + key, "is required");
        if (!v.isString())
            return Fail(where + "." + key, "must be a text");
        out = Utf8ToWide(v.asString());
        return true;
    }

    // Device-descriptor texts are ANSI: printable ASCII only.
    bool Ascii(const Json::Value& object, const char* key, const std::string& where,
               std::optional<std::string>& out)
    {
        const Json::Value& v = object[key];
        if (v.isNull())
            return true;
        if (!v.isString())
            return Fail(where + "." + key, "must be a text");
        std::string text = v.asString();
        for (char c : text)
            if (c < 0x20 || c > 0x7E)
                return Fail(where + "." + key, "must be printable ASCII");
        // Long texts are allowed on purpose: they overrun a caller's descriptor buffer.
        if (text.size() > 1024)
            return Fail(where + "." + key, "is longer than 1024 characters");
        out = text;
        return true;
    }

    bool Guid(const Json::Value& object, const char* key, const std::string& where, GUID& out, bool& given)
    {
        std::wstring text;
        given = false;
        if (!Text(object, key, where, false, text))
            return false;
        if (object[key].isNull())
            return true;
        if (!ParseGuid(text, out))
            return Fail(where + "." + key, "is not a GUID");
        given = true;
        return true;
    }

    bool Failing(const Json::Value& object, const std::string& where, std::initializer_list<const char*> known,
                 std::set<std::string>& out)
    {
        const Json::Value& v = object["fail"];
        if (v.isNull())
            return true;
        if (!v.isArray())
            return Fail(where + ".fail", "must be a list of request names");
        for (const Json::Value& item : v)
        {
            if (!item.isString())
                return Fail(where + ".fail", "must be a list of request names");
            bool listed = false;
            for (const char* k : known)
                listed = listed || item.asString() == k;
            if (!listed)
                return Fail(where + ".fail", "\"" + item.asString() + "\" is not a request that can be made to fail");
            out.insert(item.asString());
        }
        return true;
    }

    // A path inside the model's folder: no drive, no root, no "..".
    bool RelativePath(const std::wstring& path, const std::string& where)
    {
        if (path.empty())
            return Fail(where, "is empty");
        if (path.find(L':') != std::wstring::npos || path[0] == L'\\' || path[0] == L'/')
            return Fail(where, "must be relative to the model's folder");
        std::wstring part;
        for (size_t i = 0; i <= path.size(); ++i)
        {
            if (i == path.size() || path[i] == L'\\' || path[i] == L'/')
            {
                if (part == L"..")
                    return Fail(where, "must stay inside the model's folder");
                part.clear();
            }
            else
                part += path[i];
        }
        return true;
    }
};

struct BusName
{
    const char* name;
    STORAGE_BUS_TYPE type;
};
const BusName kBuses[] = {{"scsi", BusTypeScsi}, {"atapi", BusTypeAtapi}, {"ata", BusTypeAta},
                          {"usb", BusTypeUsb},   {"raid", BusTypeRAID},   {"sas", BusTypeSas},
                          {"sata", BusTypeSata}, {"sd", BusTypeSd},       {"mmc", BusTypeMmc},
                          {"virtual", BusTypeVirtual}, {"nvme", BusTypeNvme}};

struct GptAlias
{
    const char* name;
    GUID type;
};
const GptAlias kGptAliases[] = {
    {"esp", {0xC12A7328, 0xF81F, 0x11D2, {0xBA, 0x4B, 0x00, 0xA0, 0xC9, 0x3E, 0xC9, 0x3B}}},
    {"msr", {0xE3C9E316, 0x0B5C, 0x4DB8, {0x81, 0x7D, 0xF9, 0x2D, 0xF0, 0x02, 0x15, 0xAE}}},
    {"basic", {0xEBD0A0A2, 0xB9E5, 0x4433, {0x87, 0xC0, 0x68, 0xB6, 0xB7, 0x26, 0x99, 0xC7}}},
    {"recovery", {0xDE94BBA4, 0x06D1, 0x4D40, {0xA1, 0x6A, 0xBF, 0xD5, 0x01, 0x79, 0xD6, 0xAC}}},
};

// Identities the model may leave out are derived from stable texts, so they
// stay the same from one run to the next.
GUID DerivedGuid(DWORD first, DWORD a, DWORD b)
{
    GUID g{};
    g.Data1 = first;
    g.Data2 = (USHORT)(a & 0xFFFF);
    g.Data3 = (USHORT)(0x4000 | ((a >> 16) & 0x0FFF));
    g.Data4[0] = 0x80;
    g.Data4[1] = (BYTE)(b >> 24);
    g.Data4[2] = (BYTE)(b >> 16);
    g.Data4[3] = (BYTE)(b >> 8);
    g.Data4[4] = (BYTE)b;
    g.Data4[5] = 0x51;
    g.Data4[6] = 0xD0;
    g.Data4[7] = 0x01;
    return g;
}

std::string InterfaceToken(const std::optional<std::string>& text, const char* fallback)
{
    std::string t = text && !text->empty() ? *text : fallback;
    while (!t.empty() && t.back() == ' ')
        t.pop_back();
    for (char& c : t)
        c = (c == ' ' || c == '#' || c == '\\') ? '_' : (char)tolower((unsigned char)c);
    return t;
}

std::wstring DefaultInterfacePath(const Disk& d)
{
    std::string path = std::string("\\\\?\\") + (d.busType == BusTypeUsb ? "usbstor" : "scsi") + "#disk&ven_" +
                       InterfaceToken(d.vendor, "sim") + "&prod_" + InterfaceToken(d.product, "disk") +
                       "#sim" + std::to_string(d.number) + "&0#{53f56307-b6bf-11d0-94f2-00a0c91efb8b}";
    return Utf8ToWide(path);
}

// "\\?\usbstor#disk&ven_x#id#{guid}" is the interface of device "USBSTOR\DISK&VEN_X\ID".
std::wstring InstanceIdOf(const std::wstring& interfacePath)
{
    std::wstring id = interfacePath;
    if (id.compare(0, 4, L"\\\\?\\") == 0 || id.compare(0, 4, L"\\\\.\\") == 0)
        id = id.substr(4);
    size_t guid = id.rfind(L"#{");
    if (guid != std::wstring::npos)
        id = id.substr(0, guid);
    for (wchar_t& c : id)
        c = c == L'#' ? L'\\' : (wchar_t)towupper(c);
    return id;
}

bool ParseVersion(const std::wstring& text)
{
    int parts = 0;
    std::wstring number;
    for (size_t i = 0; i <= text.size(); ++i)
    {
        if (i == text.size() || text[i] == L'.')
        {
            if (number.empty() || number.size() > 5 || wcstoul(number.c_str(), NULL, 10) > 65535)
                return false;
            ++parts;
            number.clear();
        }
        else if (iswdigit(text[i]))
            number += text[i];
        else
            return false;
    }
    return parts == 4;
}

bool ParsePartition(Checker& c, const Json::Value& p, const std::string& where, Disk& disk, Partition& out)
{
    bool mbr = disk.style == PARTITION_STYLE_MBR;
    if (mbr ? !c.Fields(p, where, {"number", "offset", "length", "type", "boot", "hidden_sectors", "recognized"})
            : !c.Fields(p, where, {"number", "offset", "length", "type", "id", "name", "attributes"}))
        return false;
    ULONGLONG v = 0;
    if (!c.Unsigned(p, "number", where, true, 0, 1000, v))
        return false;
    out.number = (DWORD)v;
    if (!mbr && out.number == 0)
        return c.Fail(where + ".number", "GPT partitions are numbered from 1");
    bool used = !mbr || out.number != 0 || !p["type"].isNull();
    if (!c.Unsigned(p, "offset", where, used, 0, ~0ULL, out.offset) ||
        !c.Unsigned(p, "length", where, used, 0, ~0ULL, out.length))
        return false;
    if (out.offset % disk.sectorSize != 0 || out.length % disk.sectorSize != 0)
        return c.Fail(where, "offset and length must be whole sectors");
    if (used && (out.length == 0 || out.offset < disk.sectorSize || out.offset > disk.size ||
                 out.length > disk.size - out.offset))
        return c.Fail(where, "does not lie inside the disk");
    if (mbr)
    {
        if (!c.Unsigned(p, "type", where, out.number != 0, 0, 0xFF, v))
            return false;
        out.mbrType = (BYTE)v;
        if (!c.Bool(p, "boot", where, false, out.boot) ||
            !c.Unsigned(p, "hidden_sectors", where, false, used ? out.offset / disk.sectorSize : 0, 0xFFFFFFFF, v) ||
            !c.Bool(p, "recognized", where, out.number != 0, out.recognized))
            return false;
        out.hiddenSectors = (DWORD)v;
        return true;
    }
    std::wstring type;
    if (!c.Text(p, "type", where, true, type))
        return false;
    bool aliased = false;
    for (const GptAlias& a : kGptAliases)
        if (EqualsNoCase(type, Utf8ToWide(a.name)))
        {
            out.gptType = a.type;
            aliased = true;
        }
    if (!aliased && !ParseGuid(type, out.gptType))
        return c.Fail(where + ".type", "must be a GUID or one of esp, msr, basic, recovery");
    bool given = false;
    if (!c.Guid(p, "id", where, out.gptId, given))
        return false;
    if (!given)
        out.gptId = DerivedGuid(0x5100B000u | out.number, disk.number, HashText(disk.interfacePath));
    if (!c.Text(p, "name", where, false, out.gptName))
        return false;
    if (out.gptName.size() > 36)
        return c.Fail(where + ".name", "is longer than 36 characters");
    return c.Unsigned(p, "attributes", where, false, 0, ~0ULL, out.gptAttributes);
}

bool ParseDisk(Checker& c, const Json::Value& d, const std::string& where, int index, const std::wstring& dir,
               Disk& disk)
{
    if (!c.Fields(d, where, {"number", "interface_path", "interface_order", "bus", "removable", "vendor", "product",
                             "revision", "serial", "size", "sector_size", "style", "signature", "disk_id", "image",
                             "offline", "read_only", "enabled", "fail", "eject_veto", "partitions", "tool_faults"}))
        return false;
    ULONGLONG v = 0;
    if (!c.Integer(d, "number", where, true, 0, 0, 999, disk.number) ||
        !c.Integer(d, "interface_order", where, false, index, 0, 9999, disk.interfaceOrder))
        return false;
    const Json::Value& bus = d["bus"];
    if (bus.isString())
    {
        bool found = false;
        for (const BusName& b : kBuses)
            if (bus.asString() == b.name)
            {
                disk.busType = b.type;
                found = true;
            }
        if (!found)
            return c.Fail(where + ".bus", "\"" + bus.asString() + "\" is not a known bus (or give its number)");
    }
    else
    {
        if (!c.Unsigned(d, "bus", where, true, 0, 0x7F, v))
            return false;
        disk.busType = (STORAGE_BUS_TYPE)v;
    }
    if (!c.Bool(d, "removable", where, false, disk.removable) || !c.Ascii(d, "vendor", where, disk.vendor) ||
        !c.Ascii(d, "product", where, disk.product) || !c.Ascii(d, "revision", where, disk.revision) ||
        !c.Ascii(d, "serial", where, disk.serial))
        return false;
    if (!c.Unsigned(d, "sector_size", where, false, 512, 4096, v))
        return false;
    disk.sectorSize = (DWORD)v;
    if (disk.sectorSize != 512 && disk.sectorSize != 4096)
        return c.Fail(where + ".sector_size", "must be 512 or 4096");
    if (!c.Unsigned(d, "size", where, true, 0, ~0ULL, disk.size))
        return false;
    if (disk.size < 64ULL * 1024 || disk.size % disk.sectorSize != 0)
        return c.Fail(where + ".size", "must be whole sectors and at least 64 KiB");
    std::wstring text;
    if (!c.Text(d, "interface_path", where, false, disk.interfacePath))
        return false;
    if (disk.interfacePath.empty())
        disk.interfacePath = DefaultInterfacePath(disk);
    else if (!StartsWithNoCase(disk.interfacePath, L"\\\\?\\") || disk.interfacePath.find(L'#') == std::wstring::npos)
        return c.Fail(where + ".interface_path", "must look like \\\\?\\bus#device#instance#{class}");
    if (!c.Text(d, "style", where, true, text))
        return false;
    if (text == L"mbr")
        disk.style = PARTITION_STYLE_MBR;
    else if (text == L"gpt")
        disk.style = PARTITION_STYLE_GPT;
    else if (text == L"raw")
        disk.style = PARTITION_STYLE_RAW;
    else
        return c.Fail(where + ".style", "must be mbr, gpt or raw");
    DWORD hash = HashText(Lower(disk.interfacePath));
    if (!c.Unsigned(d, "signature", where, false, hash, 0xFFFFFFFF, v))
        return false;
    disk.signature = (DWORD)v;
    bool given = false;
    if (!c.Guid(d, "disk_id", where, disk.diskId, given))
        return false;
    if (!given)
        disk.diskId = DerivedGuid(0x5100D000u | (DWORD)disk.number, (DWORD)disk.number, hash);
    std::wstring image = L"images\\disk" + std::to_wstring(disk.number) + L".img";
    if (!c.Text(d, "image", where, false, image) || !c.RelativePath(image, where + ".image"))
        return false;
    disk.imagePath = JoinPath(dir, image);
    if (!c.Bool(d, "offline", where, false, disk.offline) || !c.Bool(d, "read_only", where, false, disk.readOnly) ||
        !c.Bool(d, "enabled", where, true, disk.enabled) ||
        !c.Failing(d, where,
                   {"open", "property", "media_types", "device_number", "geometry", "layout", "interface_detail",
                    "lock"},
                   disk.failing) ||
        !c.Text(d, "eject_veto", where, false, disk.ejectVeto))
        return false;
    const Json::Value& faults = d["tool_faults"];
    if (!faults.isNull())
    {
        std::string at = where + ".tool_faults";
        if (!c.Fields(faults, at, {"fail_runs", "hang", "drop"}) ||
            !c.Integer(faults, "fail_runs", at, false, 0, 0, 1000, disk.toolFailRuns) ||
            !c.Bool(faults, "hang", at, false, disk.toolHang) || !c.Bool(faults, "drop", at, false, disk.toolDrop))
            return false;
    }

    const Json::Value& parts = d["partitions"];
    if (!parts.isNull() && !parts.isArray())
        return c.Fail(where + ".partitions", "must be a list");
    if (disk.style == PARTITION_STYLE_RAW && parts.size() != 0)
        return c.Fail(where + ".partitions", "a raw disk has no partitions");
    if (disk.style == PARTITION_STYLE_GPT && parts.size() > 128)
        return c.Fail(where + ".partitions", "a GPT disk holds at most 128 partitions");
    for (Json::ArrayIndex i = 0; i < parts.size(); ++i)
    {
        Partition p;
        std::string at = where + ".partitions[" + std::to_string(i) + "]";
        if (!ParsePartition(c, parts[i], at, disk, p))
            return false;
        for (const Partition& other : disk.partitions)
        {
            if (p.number != 0 && other.number == p.number)
                return c.Fail(at, "partition number " + std::to_string(p.number) + " is used twice");
            bool both = p.number != 0 && other.number != 0;
            if (both && p.offset < other.offset + other.length && other.offset < p.offset + p.length)
                return c.Fail(at, "overlaps partition " + std::to_string(other.number));
        }
        disk.partitions.push_back(p);
    }
    if (disk.style == PARTITION_STYLE_MBR)
        while (disk.partitions.empty() || disk.partitions.size() % 4 != 0)
            disk.partitions.push_back(Partition());

    disk.instanceId = InstanceIdOf(disk.interfacePath);
    disk.devNode = kDevNodeBase | ((hash & 0xFFFFF) << 4) | 1;
    disk.parentDevNode = kDevNodeBase | ((hash & 0xFFFFF) << 4) | 2;
    return true;
}

bool ParseVolume(Checker& c, const Json::Value& v, const std::string& where, Machine& m, Volume& volume)
{
    if (!c.Fields(v, where, {"disk", "partition", "letter", "temp_letter", "file_system", "label", "free_mb", "windows",
                             "protection", "protection_percent", "decryption_started", "decryption_seconds",
                             "decryption_frozen", "folder", "guid", "serial", "fail", "in_use"}))
        return false;
    ULONGLONG n = 0;
    if (!c.Integer(v, "disk", where, true, 0, 0, 999, volume.disk) ||
        !c.Unsigned(v, "partition", where, true, 0, 1000, n))
        return false;
    volume.partition = (DWORD)n;
    const Disk* disk = m.FindDisk(volume.disk);
    if (disk == NULL)
        return c.Fail(where + ".disk", "names disk " + std::to_string(volume.disk) + ", which the model does not have");
    const Partition* partition = volume.partition != 0 ? disk->FindPartition(volume.partition) : NULL;
    if (partition == NULL)
        return c.Fail(where + ".partition", "names partition " + std::to_string(volume.partition) + ", which disk " +
                                                std::to_string(volume.disk) + " does not have");
    for (const char* key : {"letter", "temp_letter"})
    {
        std::wstring text;
        if (!c.Text(v, key, where, false, text))
            return false;
        if (text.empty())
            continue;
        wchar_t l = ParseLetter(text);
        if (l == 0)
            return c.Fail(where + "." + key, "must be a drive letter");
        if (l == L'Z')
            return c.Fail(where + "." + key, "Z: is kept for the Wine prefix's Unix root");
        if (l == L'A' || l == L'B' || (l == L'C' && std::string(key) == "temp_letter"))
            return c.Fail(where + "." + key, "must be a letter from D to Y (or C for the system volume)");
        (std::string(key) == "letter" ? volume.letter : volume.tempLetter) = l;
    }
    if (!c.Text(v, "file_system", where, false, volume.fileSystem) || !c.Bool(v, "in_use", where, false, volume.inUse))
        return false;
    if (v["file_system"].isNull())
        volume.fileSystem = L"NTFS";
    if (!c.Text(v, "label", where, false, volume.label) || !c.Text(v, "windows", where, false, volume.windowsVersion))
        return false;
    if (!volume.windowsVersion.empty() && !ParseVersion(volume.windowsVersion))
        return c.Fail(where + ".windows", "must be a version of four numbers such as 10.0.19041.1");
    const Json::Value& free = v["free_mb"];
    if (!free.isNull() && !free.isNumeric())
        return c.Fail(where + ".free_mb", "must be a number");
    volume.freeMb = free.isNull() ? 0 : free.asDouble();
    if (volume.freeMb < 0 || volume.freeMb * 1048576.0 > (double)partition->length)
        return c.Fail(where + ".free_mb", "must lie between 0 and the partition's size");
    if (!c.Integer(v, "protection", where, false, 0, 0, 8, volume.protection) ||
        !c.Integer(v, "protection_percent", where, false, 0, 0, 100, volume.protectionPercent) ||
        !c.Unsigned(v, "decryption_started", where, false, 0, ~0ULL, volume.decryptionStarted) ||
        !c.Bool(v, "decryption_frozen", where, false, volume.decryptionFrozen))
        return false;
    const Json::Value& seconds = v["decryption_seconds"];
    if (!seconds.isNull() && (!seconds.isNumeric() || seconds.asDouble() <= 0))
        return c.Fail(where + ".decryption_seconds", "must be a number above 0");
    if (!seconds.isNull())
        volume.decryptionSeconds = seconds.asDouble();
    std::wstring folder;
    if (!c.Text(v, "folder", where, false, folder))
        return false;
    if (volume.letter == L'C')
    {
        if (!v["folder"].isNull())
            return c.Fail(where + ".folder", "C: is the Wine prefix's own drive and has no folder");
        if (volume.tempLetter != 0)
            return c.Fail(where + ".temp_letter", "C: is the Wine prefix's own drive and takes no other letter");
    }
    else
    {
        if (v["folder"].isNull())
            folder = L"volumes\\" + std::to_wstring(volume.disk) + L"-" + std::to_wstring(volume.partition);
        if (!c.RelativePath(folder, where + ".folder"))
            return false;
        volume.folder = JoinPath(m.modelDir, folder);
    }
    bool given = false;
    if (!c.Guid(v, "guid", where, volume.guid, given))
        return false;
    if (!given)
        volume.guid = DerivedGuid(0x5100A000u | volume.partition, (DWORD)volume.disk, HashText(Lower(disk->interfacePath)));
    ULONGLONG serial = 0;
    if (!c.Unsigned(v, "serial", where, false, HashText(GuidText(volume.guid)), 0xFFFFFFFF, serial))
        return false;
    volume.serial = (DWORD)serial;
    return c.Failing(v, where,
                     {"open", "device_number", "lock", "volume_information", "free_space", "volume_name",
                      "encryption_off", "encryption_status"},
                     volume.failing);
}
}

const Partition* Disk::FindPartition(DWORD number) const
{
    for (const Partition& p : partitions)
        if (p.number == number)
            return &p;
    return NULL;
}

void Volume::ProtectionAt(ULONGLONG nowMs, int& value, double& percent) const
{
    value = protection;
    percent = protectionPercent;
    if (decryptionStarted == 0 || decryptionFrozen)
        return;
    double elapsed = nowMs > decryptionStarted ? (double)(nowMs - decryptionStarted) / 1000.0 : 0.0;
    percent = protectionPercent * (1.0 - elapsed / decryptionSeconds);
    if (percent <= 0)
    {
        value = 2;
        percent = 0;
    }
}

ULONGLONG ModelClockMs()
{
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    return (((ULONGLONG)now.dwHighDateTime << 32) | now.dwLowDateTime) / 10000;
}

std::wstring Volume::Root() const
{
    if (!folder.empty())
        return folder;
    return std::wstring(1, letter != 0 ? letter : tempLetter) + L":\\";
}

const Disk* Machine::FindDisk(int number) const
{
    for (const Disk& d : disks)
        if (d.number == number)
            return &d;
    return NULL;
}

const Disk* Machine::FindDiskByPath(const std::wstring& path) const
{
    for (const Disk& d : disks)
        if (EqualsNoCase(d.interfacePath, path))
            return &d;
    return NULL;
}

const Disk* Machine::FindDiskByDevNode(DEVINST devNode) const
{
    for (const Disk& d : disks)
        if (d.devNode == devNode || d.parentDevNode == devNode)
            return &d;
    return NULL;
}

bool Machine::DiskEnabled(int number) const
{
    const Disk* d = FindDisk(number);
    return d != NULL && d->enabled;
}

const Volume* Machine::FindVolumeByLetter(wchar_t letter) const
{
    letter = (wchar_t)towupper(letter);
    for (const Volume& v : volumes)
        if (v.HasLetter(letter) && DiskEnabled(v.disk))
            return &v;
    return NULL;
}

const Volume* Machine::FindVolume(int disk, DWORD partition) const
{
    for (const Volume& v : volumes)
        if (v.disk == disk && v.partition == partition)
            return &v;
    return NULL;
}

const Volume* Machine::FindVolumeByGuid(const GUID& guid) const
{
    for (const Volume& v : volumes)
        if (IsEqualGUID(v.guid, guid) && DiskEnabled(v.disk))
            return &v;
    return NULL;
}

wchar_t ParseLetter(const std::wstring& text)
{
    if (text.empty() || text.size() > 2 || (text.size() == 2 && text[1] != L':'))
        return 0;
    wchar_t l = (wchar_t)towupper(text[0]);
    return l >= L'A' && l <= L'Z' ? l : 0;
}

bool ParseMachine(const Json::Value& root, const std::wstring& modelPath, Machine& m, std::wstring& error)
{
    error.clear();
    Checker c{error};
    m = Machine();
    m.modelPath = modelPath;
    m.modelDir = FolderOf(modelPath);
    if (!c.Fields(root, "model", {"firmware", "firmware_variables", "memory_mb", "windows_system_file", "disks",
                                  "volumes", "log"}))
        return false;
    std::wstring text;
    if (!c.Text(root, "firmware", "model", true, text))
        return false;
    if (text != L"bios" && text != L"uefi")
        return c.Fail("model.firmware", "must be bios or uefi");
    m.uefi = text == L"uefi";
    const Json::Value& variables = root["firmware_variables"];
    if (!variables.isNull() && !variables.isArray())
        return c.Fail("model.firmware_variables", "must be a list");
    for (Json::ArrayIndex i = 0; i < variables.size(); ++i)
    {
        std::string where = "model.firmware_variables[" + std::to_string(i) + "]";
        FirmwareVariable var;
        bool given = false;
        std::wstring data;
        if (!c.Fields(variables[i], where, {"name", "guid", "data"}) || !c.Text(variables[i], "name", where, true, var.name) ||
            !c.Guid(variables[i], "guid", where, var.guid, given) || !c.Text(variables[i], "data", where, true, data))
            return false;
        if (!given)
            return c.Fail(where + ".guid", "is required");
        if (data.size() % 2 != 0 || data.find_first_not_of(L"0123456789abcdefABCDEF") != std::wstring::npos)
            return c.Fail(where + ".data", "must be hexadecimal bytes");
        for (size_t k = 0; k < data.size(); k += 2)
            var.data.push_back((BYTE)wcstoul(data.substr(k, 2).c_str(), NULL, 16));
        m.variables.push_back(var);
    }
    if (!c.Unsigned(root, "memory_mb", "model", true, 0, 1ULL << 32, m.memoryMb))
        return false;
    if (m.memoryMb == 0)
        return c.Fail("model.memory_mb", "must be above 0");
    m.systemFile = L"Windows\\System32\\winlogon.exe";
    if (!c.Text(root, "windows_system_file", "model", false, m.systemFile) ||
        !c.RelativePath(m.systemFile, "model.windows_system_file"))
        return false;
    m.systemFile = JoinPath(L"", m.systemFile);

    const Json::Value& disks = root["disks"];
    if (!disks.isArray())
        return c.Fail("model.disks", "must be a list");
    for (Json::ArrayIndex i = 0; i < disks.size(); ++i)
    {
        Disk d;
        std::string where = "model.disks[" + std::to_string(i) + "]";
        if (!ParseDisk(c, disks[i], where, (int)i, m.modelDir, d))
            return false;
        if (m.FindDisk(d.number) != NULL)
            return c.Fail(where + ".number", "disk number " + std::to_string(d.number) + " is used twice");
        if (m.FindDiskByPath(d.interfacePath) != NULL)
            return c.Fail(where + ".interface_path", "is used twice");
        for (const Disk& other : m.disks)
            if (EqualsNoCase(other.imagePath, d.imagePath))
                return c.Fail(where + ".image", "is used by two disks");
        m.disks.push_back(d);
    }
    const Json::Value& volumes = root["volumes"];
    if (!volumes.isNull() && !volumes.isArray())
        return c.Fail("model.volumes", "must be a list");
    std::set<wchar_t> letters;
    for (Json::ArrayIndex i = 0; i < volumes.size(); ++i)
    {
        Volume v;
        std::string where = "model.volumes[" + std::to_string(i) + "]";
        if (!ParseVolume(c, volumes[i], where, m, v))
            return false;
        if (m.FindVolume(v.disk, v.partition) != NULL)
            return c.Fail(where, "partition " + std::to_string(v.partition) + " of disk " + std::to_string(v.disk) +
                                     " has two volumes");
        for (wchar_t l : {v.letter, v.tempLetter})
            if (l != 0 && !letters.insert(l).second)
                return c.Fail(where, std::string("letter ") + (char)l + ": is used twice");
        for (const Volume& other : m.volumes)
            if (!v.folder.empty() && EqualsNoCase(other.folder, v.folder))
                return c.Fail(where + ".folder", "is the folder of another volume");
        m.volumes.push_back(v);
    }
    const Json::Value& log = root["log"];
    if (!log.isNull() && !log.isArray())
        return c.Fail("model.log", "must be a list");
    return true;
}

ModelLock::ModelLock()
{
    m_mutex = CreateMutexW(NULL, FALSE, kModelMutex);
    // An owner that died leaves an abandoned mutex; the file it wrote is whole
    // (atomic replace), so taking over is safe.
    if (m_mutex != NULL)
        WaitForSingleObject(m_mutex, INFINITE);
}

ModelLock::~ModelLock()
{
    if (m_mutex != NULL)
    {
        ReleaseMutex(m_mutex);
        CloseHandle(m_mutex);
    }
}

ModelFile::ModelFile(const std::wstring& path)
{
    std::wstring windowsPath = path;
    if (!path.empty() && path[0] == L'/')
        DosPathOf(WideToUtf8(path), windowsPath);
    wchar_t full[MAX_PATH * 2];
    DWORD n = GetFullPathNameW(windowsPath.c_str(), MAX_PATH * 2, full, NULL);
    m_path = n > 0 && n < MAX_PATH * 2 ? std::wstring(full, n) : windowsPath;
}

bool ModelFile::ReadUnlocked(Json::Value& root, std::wstring& error) const
{
    HANDLE file = CreateFileW(m_path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              NULL, OPEN_EXISTING, 0, NULL);
    if (file == INVALID_HANDLE_VALUE)
    {
        DWORD code = GetLastError();
        error = L"the machine model " + m_path +
                (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND
                     ? std::wstring(L" does not exist")
                     : L" cannot be opened (error " + std::to_wstring(code) + L")");
        return false;
    }
    std::string text;
    char buffer[16384];
    DWORD read = 0;
    while (::ReadFile(file, buffer, sizeof(buffer), &read, NULL) && read > 0)
        text.append(buffer, read);
    ::CloseHandle(file);

    Json::CharReaderBuilder builder;
    Json::CharReaderBuilder::strictMode(&builder.settings_);
    builder["skipBom"] = true;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    std::string problems;
    if (text.empty() || !reader->parse(text.data(), text.data() + text.size(), &root, &problems))
    {
        while (!problems.empty() && (problems.back() == '\n' || problems.back() == ' '))
            problems.pop_back();
        error = L"the machine model " + m_path + L" is not valid JSON: " +
                (text.empty() ? std::wstring(L"the file is empty") : Utf8ToWide(problems));
        return false;
    }
    return true;
}

bool ModelFile::WriteUnlocked(const Json::Value& root, std::wstring& error) const
{
    std::string text = ToJsonText(root) + "\n";
    std::wstring temp = m_path + L".new" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                        std::to_wstring(GetCurrentThreadId());
    HANDLE file = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE)
    {
        error = L"cannot write " + temp + L" (error " + std::to_wstring(GetLastError()) + L")";
        return false;
    }
    DWORD written = 0;
    BOOL ok = ::WriteFile(file, text.data(), (DWORD)text.size(), &written, NULL) && written == text.size();
    ok = FlushFileBuffers(file) && ok;
    ::CloseHandle(file);
    // Readers see the old file or the new one, never a half-written one.
    if (!ok || !MoveFileExW(temp.c_str(), m_path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    {
        error = L"cannot replace " + m_path + L" (error " + std::to_wstring(GetLastError()) + L")";
        DeleteFileW(temp.c_str());
        return false;
    }
    return true;
}

bool ModelFile::ReadJson(Json::Value& root, std::wstring& error) const
{
    ModelLock lock;
    return ReadUnlocked(root, error);
}

bool ModelFile::Read(Machine& machine, std::wstring& error) const
{
    Json::Value root;
    if (!ReadJson(root, error))
        return false;
    if (!ParseMachine(root, m_path, machine, error))
    {
        error = L"the machine model " + m_path + L" is inconsistent: " + error;
        return false;
    }
    return true;
}

bool ModelFile::Edit(const std::function<bool(Json::Value& root, std::wstring& error)>& change, std::wstring& error,
                     Machine* after) const
{
    ModelLock lock;
    Json::Value root;
    if (!ReadUnlocked(root, error))
        return false;
    error.clear();
    if (!change(root, error))
        return false;
    Machine machine;
    if (!ParseMachine(root, m_path, machine, error))
    {
        error = L"the change would leave the model inconsistent: " + error;
        return false;
    }
    if (!WriteUnlocked(root, error))
        return false;
    if (after != NULL)
        *after = machine;
    return true;
}

bool ModelFile::AppendLog(const std::string& action, const Json::Value& details, std::wstring& error) const
{
    return Edit(
        [&](Json::Value& root, std::wstring&) {
            Json::Value entry = details.isObject() ? details : Json::Value(Json::objectValue);
            entry["action"] = action;
            entry["pid"] = (Json::UInt)GetCurrentProcessId();
            if (!root["log"].isArray())
                root["log"] = Json::Value(Json::arrayValue);
            root["log"].append(entry);
            return true;
        },
        error);
}

Json::Value* FindDiskJson(Json::Value& root, int number)
{
    Json::Value& disks = root["disks"];
    if (!disks.isArray())
        return NULL;
    for (Json::Value& d : disks)
        if (d["number"].isInt() && d["number"].asInt() == number)
            return &d;
    return NULL;
}

Json::Value* FindVolumeJson(Json::Value& root, wchar_t letter)
{
    Json::Value& volumes = root["volumes"];
    if (!volumes.isArray())
        return NULL;
    // Read through a const view: a lookup must not add empty fields to the model.
    for (Json::Value& v : volumes)
    {
        const Json::Value& view = v;
        for (const char* key : {"letter", "temp_letter"})
            if (view[key].isString() && ParseLetter(Utf8ToWide(view[key].asString())) == towupper(letter))
                return &v;
    }
    return NULL;
}

Json::Value* FindVolumeJson(Json::Value& root, int disk, DWORD partition)
{
    Json::Value& volumes = root["volumes"];
    if (!volumes.isArray())
        return NULL;
    for (Json::Value& v : volumes)
        if (v["disk"].isInt() && v["disk"].asInt() == disk && v["partition"].isUInt() &&
            v["partition"].asUInt() == partition)
            return &v;
    return NULL;
}

std::string ToJsonText(const Json::Value& value)
{
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "  ";
    builder["emitUTF8"] = true;
    return Json::writeString(builder, value);
}
}
