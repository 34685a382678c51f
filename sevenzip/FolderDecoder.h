#pragma once

// Produces a folder's unpacked bytes from its packed stream: Copy, LZMA, LZMA2
// and the x86 branch filter, in any linear chain, through liblzma's raw
// decoders. Portable code, like the header parser.

#include <stddef.h>
#include <stdint.h>

#include <memory>
#include <vector>

#include <lzma.h>

#include "sevenzip/ArchiveDatabase.h"

namespace sz
{

// Random access to the archive's bytes.
class PackSource
{
public:
    virtual ~PackSource() = default;
    virtual uint64_t Size() const = 0;
    // Reads exactly size bytes at offset; 0 or the failing call's error code
    // (an HRESULT on Windows, always negative).
    virtual int32_t ReadAt(uint64_t offset, void* buffer, size_t size) = 0;
};

enum class DecodeStatus
{
    Ok,
    Unsupported,    // a method or coder graph this decoder does not handle
    Encrypted,      // the folder needs a password
    DataError,      // corrupt or truncated packed data
    OutOfMemory,
    ReadError,      // the source failed: see ReadErrorCode
};

class FolderDecoder
{
public:
    FolderDecoder();
    ~FolderDecoder();

    FolderDecoder(const FolderDecoder&) = delete;
    FolderDecoder& operator=(const FolderDecoder&) = delete;

    DecodeStatus Init(const ArchiveDatabase& db, uint32_t folderIndex, PackSource& source);
    DecodeStatus Init(const Folder& folder, uint64_t packOffset, uint64_t packSize, PackSource& source);

    // Produces exactly size bytes (at most Remaining()).
    DecodeStatus Read(void* buffer, size_t size);

    uint64_t Remaining() const { return m_remaining; }
    int32_t ReadErrorCode() const { return m_readError; }

private:
    DecodeStatus Fill();
    bool InputLeft() const;
    DecodeStatus SetUpFilters(const Folder& folder);

    PackSource* m_source = nullptr;
    uint64_t m_packPos = 0;
    uint64_t m_packLeft = 0;
    uint64_t m_remaining = 0;
    int32_t m_readError = 0;

    bool m_copyOnly = false;
    bool m_wrapStored = false;      // stored data fed to liblzma as LZMA2 chunks
    bool m_wrapStarted = false;
    bool m_wrapEnded = false;
    bool m_lzmaReady = false;
    lzma_stream m_strm;
    lzma_options_lzma m_lzmaOptions;
    lzma_options_bcj m_bcjOptions;
    std::vector<uint8_t> m_in;
};

// Decodes a whole folder into memory (the packed header); fails above maxSize.
DecodeStatus DecodeFolderToMemory(const Folder& folder, uint64_t packOffset, uint64_t packSize,
                                  PackSource& source, size_t maxSize, std::vector<uint8_t>& out,
                                  int32_t* readError);

}  // namespace sz
