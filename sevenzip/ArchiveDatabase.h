#pragma once

// The decoded header of a 7z archive: pack streams, folders (coder graphs with
// their unpacked sizes and checksums) and file items. Portable code: no Win32
// types, so the parser can also be built for the host with sanitizers.

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

namespace sz
{

// Thrown by the parser for anything that is not a well-formed header; never
// leaves the plug-in.
struct FormatError
{
    const char* what;
};

enum class MethodKind
{
    Copy,
    Lzma,
    Lzma2,
    BcjX86,
    Aes,
    Other,
};

struct Coder
{
    std::vector<uint8_t> methodId;
    uint32_t numInStreams = 1;      // packed side
    uint32_t numOutStreams = 1;     // unpacked side
    std::vector<uint8_t> props;

    MethodKind Kind() const;
};

struct BindPair
{
    uint32_t inIndex;
    uint32_t outIndex;
};

struct Folder
{
    std::vector<Coder> coders;
    std::vector<BindPair> bindPairs;
    std::vector<uint32_t> packedStreams;    // folder in-stream fed by each pack stream
    std::vector<uint64_t> unpackSizes;      // one per coder out-stream, in coder order
    bool crcDefined = false;
    uint32_t crc = 0;

    uint32_t firstPackStream = 0;           // index into the archive's pack streams
    uint32_t numUnpackStreams = 1;          // files (sub-streams) held by the folder

    // The out-stream not bound to another coder: the folder's output.
    uint32_t MainOutStream() const;
    uint64_t UnpackSize() const { return unpackSizes[MainOutStream()]; }
    bool IsEncrypted() const;
};

struct StreamsInfo
{
    uint64_t packPos = 0;                   // relative to the end of the signature header
    std::vector<uint64_t> packSizes;
    std::vector<Folder> folders;
    std::vector<uint64_t> subSizes;         // every folder's sub-streams, in order
    std::vector<uint8_t> subCrcDefined;
    std::vector<uint32_t> subCrcs;
};

struct FileItem
{
    std::u16string name;
    bool hasName = false;
    bool hasStream = false;
    bool isDir = false;
    bool isAnti = false;
    uint64_t size = 0;
    bool crcDefined = false;
    uint32_t crc = 0;
    bool attribDefined = false;
    uint32_t attrib = 0;
    bool ctimeDefined = false, atimeDefined = false, mtimeDefined = false;
    uint64_t ctime = 0, atime = 0, mtime = 0;
    int32_t folderIndex = -1;               // -1: no data
    uint32_t indexInFolder = 0;
};

struct ArchiveDatabase
{
    std::vector<uint64_t> packOffsets;      // absolute offsets in the archive
    std::vector<uint64_t> packSizes;
    std::vector<Folder> folders;
    std::vector<FileItem> files;

    void Clear();
};

// The 32-byte signature header.
enum class SignatureResult
{
    Ok,
    NotArchive,
    UnsupportedVersion,
    BadCrc,
};

struct StartHeader
{
    uint64_t nextHeaderOffset = 0;          // from the end of the signature header
    uint64_t nextHeaderSize = 0;
    uint32_t nextHeaderCrc = 0;
};

const size_t kSignatureHeaderSize = 32;

SignatureResult ParseSignatureHeader(const uint8_t* bytes, StartHeader& out);

// Parses a (decoded) header. A plain header fills db and returns false; an
// encoded header fills packed with the streams that hold the real header and
// returns true. Throws FormatError.
bool ParseHeader(const uint8_t* data, size_t size, ArchiveDatabase& db, StreamsInfo& packed);

// Absolute pack-stream offsets of a streams record; throws FormatError on overflow.
std::vector<uint64_t> PackOffsets(const StreamsInfo& info);

uint32_t Crc32(const void* data, size_t size, uint32_t crc = 0);

}  // namespace sz
