#pragma once

// Our container of files: the packer's packages of a PE record, the image
// files the image builder makes, and the boot-file packages the preparation
// tool unpacks onto a stick. Little-endian:
//
//   "QVPK" u32 version (1) u32 kind u32 note-bytes, note (UTF-8) u32 count
//   count x { u32 path-bytes, path (UTF-8, relative, '\' between parts)
//             u64 size u32 crc32 u32 attributes, size bytes of data }
//
// A reader checks every length against the file and every file's CRC, so a
// truncated or damaged container is refused as a whole.

#include <windows.h>

#include <string>
#include <vector>

#include "simmachine/DiskImage.h"

namespace qvpack
{
enum Kind
{
    kPackage = 0,
    kImage = 1,
};

struct Entry
{
    std::wstring path; // relative
    ULONGLONG size = 0;
    DWORD crc = 0;
    DWORD attributes = 0;
    ULONGLONG dataOffset = 0; // in the container
};

struct Contents
{
    DWORD kind = kPackage;
    std::wstring note; // the record's id, or the image's option text
    std::vector<Entry> entries;
};

// The CRC of every file, the one the GPT headers carry.
using simmachine::Crc32;

// Packs every file under folder (sorted, sub-folders included) into target,
// through a temporary file that replaces target only when complete.
bool Pack(const std::wstring& folder, const std::wstring& target, DWORD kind, const std::wstring& note,
          std::wstring& error);
// Reads the table and checks the whole container.
bool Read(const std::wstring& file, Contents& contents, std::wstring& error);
// Writes the container's files under folder (folders made as needed); on a
// failure the files written so far are deleted again.
bool Unpack(const std::wstring& file, const std::wstring& folder, std::wstring& error);
// A relative path that stays inside its folder.
bool SafeRelativePath(const std::wstring& path);
}
