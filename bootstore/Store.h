#pragma once

// The boot store of the stand-in boot-store tool: a small text file at the
// store path on a simulated partition, shared by the tool and the tests'
// boot checker. Objects and their elements keep the order they were made in,
// so removing what was added gives back the same bytes.
//
//     QUORVAN-BOOT-STORE 1
//     [{bootmgr}]
//     type=bootmgr
//     default={...}
//     [{GUID}]
//     type=osloader
//     device=partition=mbr:5A3C1D0E:1048576
//
// A partition is kept by its identity, never by a drive letter (letters are
// gone after a restart): "mbr:SIGNATURE:OFFSET" or "gpt:{DISK}:{PARTITION}".

#include <windows.h>

#include <string>
#include <vector>

namespace bootstore
{
struct Element
{
    std::wstring name;
    std::wstring value;
};

struct Object
{
    std::wstring id; // "{bootmgr}" or an upper-case "{GUID}"
    std::vector<Element> elements;

    const std::wstring* Find(const std::wstring& name) const;
    // Replaces the value in place, or appends the element.
    void Set(const std::wstring& name, const std::wstring& value);
    bool Remove(const std::wstring& name);
};

enum class LoadResult
{
    Ok,
    Missing,   // no file at the path
    NotAStore, // a file, but not one this tool wrote (never changed)
    Unreadable,
};

class Store
{
public:
    LoadResult Load(const std::wstring& path, std::wstring& error);
    // Writes a sibling file and moves it over the store, so a failed write
    // never leaves half a store behind.
    bool Save(const std::wstring& path, std::wstring& error) const;

    bool Parse(const std::string& utf8, std::wstring& error);
    std::string Text() const;

    Object* Find(const std::wstring& id);
    const Object* Find(const std::wstring& id) const;
    Object& Add(const std::wstring& id);
    bool Remove(const std::wstring& id);

    std::vector<Object> objects;
};

// "{bootmgr}" and "{GUID}" (any case) in their stored spelling; empty for
// anything else.
std::wstring NormaliseId(const std::wstring& text);
const wchar_t* const kBootManagerId = L"{bootmgr}";

// The identifiers of a list element ("displayorder"), separated by spaces.
std::vector<std::wstring> SplitList(const std::wstring& value);
std::wstring JoinList(const std::vector<std::wstring>& ids);
} // namespace bootstore
