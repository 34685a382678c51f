#include "simmachine/DevicePaths.h"

#include "simmachine/Text.h"

#include <wctype.h>

namespace simmachine
{
namespace
{
bool ReadNumber(const std::wstring& text, size_t& at, ULONGLONG& out)
{
    size_t start = at;
    out = 0;
    while (at < text.size() && iswdigit(text[at]) && at - start < 6)
        out = out * 10 + (text[at++] - L'0');
    return at > start;
}
}

DeviceName ParseDeviceName(const std::wstring& name)
{
    DeviceName out;
    if (name.size() < 5 || !(StartsWithNoCase(name, L"\\\\.\\") || StartsWithNoCase(name, L"\\\\?\\")))
        return out;
    std::wstring rest = name.substr(4);
    ULONGLONG a = 0, b = 0;
    size_t at = 0;
    if (StartsWithNoCase(rest, L"PhysicalDrive"))
    {
        at = 13;
        if (ReadNumber(rest, at, a) && at == rest.size())
        {
            out.kind = DeviceName::DiskNumber;
            out.disk = (int)a;
        }
        return out;
    }
    if (rest.size() == 2 && rest[1] == L':' && iswalpha(rest[0]))
    {
        out.kind = DeviceName::Letter;
        out.letter = (wchar_t)towupper(rest[0]);
        return out;
    }
    if (StartsWithNoCase(rest, L"Volume{"))
    {
        std::wstring guid = rest.substr(6);
        if (!guid.empty() && guid.back() == L'\\')
            guid.pop_back();
        if (guid.size() == 38 && ParseGuid(guid, out.guid))
            out.kind = DeviceName::VolumeGuid;
        return out;
    }
    std::wstring harddisk;
    if (StartsWithNoCase(rest, L"GLOBALROOT\\Device\\Harddisk"))
        harddisk = rest.substr(26);
    else if (StartsWithNoCase(rest, L"Harddisk"))
        harddisk = rest.substr(8);
    if (!harddisk.empty())
    {
        at = 0;
        if (!ReadNumber(harddisk, at, a))
            return out;
        std::wstring tail = harddisk.substr(at);
        size_t skip = StartsWithNoCase(tail, L"\\Partition") ? 10 : StartsWithNoCase(tail, L"Partition") ? 9 : 0;
        if (skip == 0)
            return out;
        at = skip;
        if (!ReadNumber(tail, at, b) || at != tail.size())
            return out;
        out.disk = (int)a;
        out.partition = (DWORD)b;
        out.kind = b == 0 ? DeviceName::DiskNumber : DeviceName::Partition;
        return out;
    }
    if (rest.find(L'#') != std::wstring::npos)
    {
        out.kind = DeviceName::DiskPath;
        out.path = L"\\\\?\\" + rest;
    }
    return out;
}

DeviceName ParseTarget(const std::wstring& target)
{
    if (StartsWithNoCase(target, L"\\Device\\"))
        return ParseDeviceName(L"\\\\?\\GLOBALROOT" + target);
    if (StartsWithNoCase(target, L"\\??\\"))
        return ParseDeviceName(L"\\\\?\\" + target.substr(4));
    return ParseDeviceName(target);
}

wchar_t RootLetter(LPCWSTR root, bool& trailingSlash)
{
    trailingSlash = false;
    if (root == NULL || !iswalpha(root[0]) || root[1] != L':')
        return 0;
    if (root[2] == 0)
        return (wchar_t)towupper(root[0]);
    if (root[2] == L'\\' && root[3] == 0)
    {
        trailingSlash = true;
        return (wchar_t)towupper(root[0]);
    }
    return 0;
}

std::wstring VolumeName(const Volume& volume)
{
    return L"\\\\?\\Volume" + Lower(GuidText(volume.guid)) + L"\\";
}

std::wstring PartitionDevice(int disk, DWORD partition)
{
    return L"\\Device\\Harddisk" + std::to_wstring(disk) + L"\\Partition" + std::to_wstring(partition);
}
}
