#pragma once

#include <windows.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "core/Md5.h"
#include "tests/support/TestFiles.h"

// Build-tree and source-tree files (Unix paths) are read through Wine's Z: drive.
using testsupport::ReadBytes;
using testsupport::WinePath;

// Resources of ResourceTest.rc.
enum
{
    kBlobId = 301,         // "0123456789"
    kSampleZipId = 302,    // the sample archive
    kSampleXteaId = 303,   // the sample archive enciphered under kFixturePassword
    kDamagedCrcId = 304,   // one entry's data spoiled, directory intact
    kTruncatedId = 305,    // the first half of the sample archive
    kGarbageId = 306,      // random bytes
    kCipher16Id = 307,     // "Thirteen bytes!!" enciphered under kFixturePassword
};
const char* const kFixturePassword = RESOURCE_FIXTURE_PASSWORD;

// Frees a malloc'ed buffer at the end of a scope.
struct MallocBytes
{
    BYTE* p;
    explicit MallocBytes(BYTE* bytes) : p(bytes) {}
    ~MallocBytes() { free(p); }
    MallocBytes(const MallocBytes&) = delete;
    MallocBytes& operator=(const MallocBytes&) = delete;
    std::string Text(int size) const { return std::string(reinterpret_cast<const char*>(p), size); }
};

inline void KeyFromPassword(const char* password, uint32_t key[4])
{
    uint8_t digest[16];
    Md5Buffer(password, strlen(password), digest);
    memcpy(key, digest, sizeof(digest));
}

inline std::string ResourceBytes(UINT id)
{
    HMODULE module = GetModuleHandleW(nullptr);
    HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(id), L"BINARY");
    if (!found)
        return std::string();
    const void* data = LockResource(LoadResource(module, found));
    return std::string(static_cast<const char*>(data), SizeofResource(module, found));
}
