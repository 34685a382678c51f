#include "sevenzip/ArchiveReader.h"

#include <new>

namespace sz
{
namespace
{

// Headers larger than this are refused rather than allocated.
const uint64_t kMaxHeaderSize = 1u << 28;
const int kMaxHeaderLevels = 4;

// Fuzzing builds pass every header checksum, so mutated headers reach the parser.
bool HeaderCrcMatches(const std::vector<uint8_t>& bytes, uint32_t crc)
{
#ifdef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
    (void)bytes;
    (void)crc;
    return true;
#else
    return Crc32(bytes.data(), bytes.size()) == crc;
#endif
}

ReadStatus ReadDatabaseOrThrow(PackSource& source, ArchiveDatabase& db, int32_t* readError)
{
    const uint64_t size = source.Size();
    if (size < kSignatureHeaderSize)
        return ReadStatus::NotArchive;
    uint8_t signature[kSignatureHeaderSize];
    if ((*readError = source.ReadAt(0, signature, sizeof(signature))) != 0)
        return ReadStatus::ReadError;
    StartHeader start;
    if (ParseSignatureHeader(signature, start) != SignatureResult::Ok)
        return ReadStatus::NotArchive;

    const uint64_t rest = size - kSignatureHeaderSize;
    if (start.nextHeaderSize == 0)
        return ReadStatus::Ok;      // an archive without items
    if (start.nextHeaderOffset > rest || start.nextHeaderSize > rest - start.nextHeaderOffset ||
        start.nextHeaderSize > kMaxHeaderSize)
        return ReadStatus::NotArchive;
    std::vector<uint8_t> header(size_t(start.nextHeaderSize));
    if ((*readError = source.ReadAt(kSignatureHeaderSize + start.nextHeaderOffset, header.data(), header.size())) != 0)
        return ReadStatus::ReadError;
    if (!HeaderCrcMatches(header, start.nextHeaderCrc))
        return ReadStatus::NotArchive;

    // An encoded header holds the streams of the real one, which may itself be
    // encoded again.
    for (int level = 0;; level++) {
        StreamsInfo packed;
        if (!ParseHeader(header.data(), header.size(), db, packed))
            return ReadStatus::Ok;
        if (level == kMaxHeaderLevels)
            return ReadStatus::NotArchive;
        const Folder& folder = packed.folders[0];
        if (folder.IsEncrypted())
            return ReadStatus::EncryptedHeader;
        if (folder.packedStreams.size() != 1)
            return ReadStatus::NotArchive;
        const std::vector<uint64_t> offsets = PackOffsets(packed);
        std::vector<uint8_t> decoded;
        switch (DecodeFolderToMemory(folder, offsets[folder.firstPackStream], packed.packSizes[folder.firstPackStream],
                                     source, size_t(kMaxHeaderSize), decoded, readError)) {
        case DecodeStatus::Ok:
            break;
        case DecodeStatus::ReadError:
            return ReadStatus::ReadError;
        case DecodeStatus::OutOfMemory:
            return ReadStatus::OutOfMemory;
        default:
            return ReadStatus::NotArchive;
        }
        if (folder.crcDefined && !HeaderCrcMatches(decoded, folder.crc))
            return ReadStatus::NotArchive;
        header.swap(decoded);
    }
}

}  // namespace

ReadStatus ReadDatabase(PackSource& source, ArchiveDatabase& db, int32_t* readError)
{
    int32_t ignored = 0;
    if (!readError)
        readError = &ignored;
    *readError = 0;
    db.Clear();
    ReadStatus status;
    try {
        status = ReadDatabaseOrThrow(source, db, readError);
    } catch (const FormatError&) {
        status = ReadStatus::NotArchive;
    } catch (const std::bad_alloc&) {
        status = ReadStatus::OutOfMemory;
    }
    if (status != ReadStatus::Ok)
        db.Clear();
    return status;
}

}  // namespace sz
