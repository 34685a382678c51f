#include "sevenzip/ArchiveDatabase.h"

#include <string.h>

#include <lzma.h>

namespace sz
{
namespace
{

// Property ids of the header.
enum : uint64_t
{
    kEnd = 0x00,
    kHeader = 0x01,
    kArchiveProperties = 0x02,
    kAdditionalStreamsInfo = 0x03,
    kMainStreamsInfo = 0x04,
    kFilesInfo = 0x05,
    kPackInfo = 0x06,
    kUnpackInfo = 0x07,
    kSubStreamsInfo = 0x08,
    kSize = 0x09,
    kCrc = 0x0A,
    kFolder = 0x0B,
    kCodersUnpackSize = 0x0C,
    kNumUnpackStream = 0x0D,
    kEmptyStream = 0x0E,
    kEmptyFile = 0x0F,
    kAnti = 0x10,
    kName = 0x11,
    kCTime = 0x12,
    kATime = 0x13,
    kMTime = 0x14,
    kWinAttributes = 0x15,
    kEncodedHeader = 0x17,
};

// Limits the format itself never reaches; they keep a hostile header from
// making the parser allocate without bound.
const uint32_t kMaxCoders = 64;
const uint32_t kMaxCoderStreams = 64;

[[noreturn]] void Fail(const char* what)
{
    throw FormatError{what};
}

// Every read of the header goes through this cursor, which checks its bounds.
class ByteReader
{
public:
    ByteReader(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}

    size_t Remaining() const { return m_size - m_pos; }

    uint8_t ReadByte()
    {
        if (m_pos >= m_size)
            Fail("header ends early");
        return m_data[m_pos++];
    }

    const uint8_t* ReadBytes(size_t count)
    {
        if (count > Remaining())
            Fail("header ends early");
        const uint8_t* p = m_data + m_pos;
        m_pos += count;
        return p;
    }

    uint32_t ReadUInt32()
    {
        const uint8_t* p = ReadBytes(4);
        return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
    }

    uint64_t ReadUInt64()
    {
        const uint64_t low = ReadUInt32();
        return low | (uint64_t(ReadUInt32()) << 32);
    }

    // The format's variable-length number: the leading one bits of the first
    // byte count the extra little-endian bytes; its remaining bits are the top.
    uint64_t ReadNumber()
    {
        const uint8_t first = ReadByte();
        uint64_t value = 0;
        uint8_t mask = 0x80;
        for (int i = 0; i < 8; i++) {
            if ((first & mask) == 0) {
                const uint64_t high = first & (mask - 1u);
                return value | (high << (8 * i));
            }
            value |= uint64_t(ReadByte()) << (8 * i);
            mask >>= 1;
        }
        return value;
    }

    // A count that must not exceed limit.
    uint32_t ReadCount(uint64_t limit)
    {
        const uint64_t value = ReadNumber();
        if (value > limit || value > 0x7FFFFFFFu)
            Fail("count out of range");
        return uint32_t(value);
    }

    ByteReader SubReader(size_t size)
    {
        const uint8_t* p = ReadBytes(size);
        return ByteReader(p, size);
    }

    void SkipData()
    {
        const uint64_t size = ReadNumber();
        if (size > Remaining())
            Fail("property runs past the header");
        m_pos += size_t(size);
    }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_pos = 0;
};

std::vector<uint8_t> ReadBoolVector(ByteReader& r, uint32_t count)
{
    const size_t bytes = (size_t(count) + 7) / 8;
    const uint8_t* p = r.ReadBytes(bytes);
    std::vector<uint8_t> v(count);
    for (uint32_t i = 0; i < count; i++)
        v[i] = (p[i >> 3] >> (7 - (i & 7))) & 1;
    return v;
}

// A defined-flag vector preceded by its "all are defined" byte.
std::vector<uint8_t> ReadDefinedVector(ByteReader& r, uint32_t count)
{
    if (r.ReadByte() != 0)
        return std::vector<uint8_t>(count, 1);
    return ReadBoolVector(r, count);
}

void ReadDigests(ByteReader& r, uint32_t count, std::vector<uint8_t>& defined, std::vector<uint32_t>& crcs)
{
    defined = ReadDefinedVector(r, count);
    crcs.assign(count, 0);
    for (uint32_t i = 0; i < count; i++) {
        if (defined[i])
            crcs[i] = r.ReadUInt32();
    }
}

void ReadPackInfo(ByteReader& r, StreamsInfo& info)
{
    info.packPos = r.ReadNumber();
    // Every pack stream needs at least one byte for its size.
    const uint32_t count = r.ReadCount(r.Remaining());
    bool haveSizes = false;
    for (;;) {
        const uint64_t type = r.ReadNumber();
        if (type == kEnd)
            break;
        if (type == kSize) {
            info.packSizes.resize(count);
            for (uint32_t i = 0; i < count; i++)
                info.packSizes[i] = r.ReadNumber();
            haveSizes = true;
        } else if (type == kCrc) {
            std::vector<uint8_t> defined;
            std::vector<uint32_t> crcs;
            ReadDigests(r, count, defined, crcs);
        } else {
            r.SkipData();
        }
    }
    if (!haveSizes && count != 0)
        Fail("pack sizes missing");
}

void ReadFolder(ByteReader& r, Folder& f)
{
    const uint32_t numCoders = r.ReadCount(kMaxCoders);
    if (numCoders == 0)
        Fail("folder without coders");
    uint32_t totalIn = 0, totalOut = 0;
    f.coders.resize(numCoders);
    for (Coder& c : f.coders) {
        const uint8_t flags = r.ReadByte();
        if (flags & 0xC0)
            Fail("alternative coder methods");
        const size_t idSize = flags & 0x0F;
        const uint8_t* id = r.ReadBytes(idSize);
        c.methodId.assign(id, id + idSize);
        if (flags & 0x10) {
            c.numInStreams = r.ReadCount(kMaxCoderStreams);
            c.numOutStreams = r.ReadCount(kMaxCoderStreams);
        }
        if (flags & 0x20) {
            const uint32_t propsSize = r.ReadCount(r.Remaining());
            const uint8_t* p = r.ReadBytes(propsSize);
            c.props.assign(p, p + propsSize);
        }
        totalIn += c.numInStreams;
        totalOut += c.numOutStreams;
    }
    if (totalOut == 0 || totalIn > kMaxCoderStreams || totalOut > kMaxCoderStreams)
        Fail("coder stream counts");

    // Every out-stream but the folder's output feeds a coder; at least one
    // in-stream is left over for the packed data.
    const uint32_t numBindPairs = totalOut - 1;
    if (totalIn < numBindPairs + 1)
        Fail("no packed stream");
    std::vector<uint8_t> inBound(totalIn), outBound(totalOut);
    f.bindPairs.resize(numBindPairs);
    for (BindPair& bp : f.bindPairs) {
        bp.inIndex = r.ReadCount(totalIn - 1u);
        bp.outIndex = r.ReadCount(totalOut - 1u);
        if (inBound[bp.inIndex] || outBound[bp.outIndex])
            Fail("bind pair reused");
        inBound[bp.inIndex] = outBound[bp.outIndex] = 1;
    }
    const uint32_t numPacked = totalIn - numBindPairs;
    if (numPacked == 1) {
        for (uint32_t i = 0; i < totalIn; i++) {
            if (!inBound[i]) {
                f.packedStreams.push_back(i);
                break;
            }
        }
    } else {
        for (uint32_t i = 0; i < numPacked; i++) {
            const uint32_t index = r.ReadCount(totalIn - 1u);
            if (inBound[index])
                Fail("packed stream is bound");
            inBound[index] = 1;
            f.packedStreams.push_back(index);
        }
    }
    if (f.packedStreams.size() != numPacked)
        Fail("packed streams");
}

void ReadUnpackInfo(ByteReader& r, StreamsInfo& info)
{
    if (r.ReadNumber() != kFolder)
        Fail("folder list expected");
    // A folder takes at least two bytes (coder count, coder flags).
    const uint32_t numFolders = r.ReadCount(r.Remaining() / 2);
    if (r.ReadByte() != 0)
        Fail("external folders");
    info.folders.resize(numFolders);
    uint32_t packIndex = 0;
    for (Folder& f : info.folders) {
        ReadFolder(r, f);
        f.firstPackStream = packIndex;
        packIndex += uint32_t(f.packedStreams.size());
        if (packIndex > info.packSizes.size())
            Fail("folders use more pack streams than there are");
    }
    if (r.ReadNumber() != kCodersUnpackSize)
        Fail("unpack sizes expected");
    for (Folder& f : info.folders) {
        uint32_t outs = 0;
        for (const Coder& c : f.coders)
            outs += c.numOutStreams;
        f.unpackSizes.resize(outs);
        for (uint64_t& s : f.unpackSizes)
            s = r.ReadNumber();
    }
    for (;;) {
        const uint64_t type = r.ReadNumber();
        if (type == kEnd)
            break;
        if (type == kCrc) {
            std::vector<uint8_t> defined;
            std::vector<uint32_t> crcs;
            ReadDigests(r, numFolders, defined, crcs);
            for (uint32_t i = 0; i < numFolders; i++) {
                info.folders[i].crcDefined = defined[i] != 0;
                info.folders[i].crc = crcs[i];
            }
        } else {
            r.SkipData();
        }
    }
}

void ReadSubStreamsInfo(ByteReader& r, StreamsInfo& info)
{
    uint64_t type = r.ReadNumber();
    if (type == kNumUnpackStream) {
        uint64_t total = 0;
        for (Folder& f : info.folders) {
            f.numUnpackStreams = r.ReadCount(0x7FFFFFFF);
            total += f.numUnpackStreams;
        }
        // A folder with several sub-streams lists all but one size, each at
        // least a byte, so the total is bounded by what is left of the header.
        if (total > r.Remaining() + info.folders.size())
            Fail("too many sub-streams");
        type = r.ReadNumber();
    }
    info.subSizes.clear();
    for (const Folder& f : info.folders) {
        const uint32_t n = f.numUnpackStreams;
        if (n == 0)
            continue;
        const uint64_t folderSize = f.UnpackSize();
        uint64_t sum = 0;
        if (n > 1 && type != kSize)
            Fail("sub-stream sizes missing");
        for (uint32_t j = 1; j < n; j++) {
            const uint64_t s = r.ReadNumber();
            if (s > folderSize - sum)
                Fail("sub-streams exceed their folder");
            sum += s;
            info.subSizes.push_back(s);
        }
        info.subSizes.push_back(folderSize - sum);
    }
    if (type == kSize)
        type = r.ReadNumber();

    // Sub-streams whose CRC is not already the folder's.
    uint32_t numDigests = 0;
    for (const Folder& f : info.folders) {
        if (!(f.numUnpackStreams == 1 && f.crcDefined))
            numDigests += f.numUnpackStreams;
    }
    std::vector<uint8_t> defined;
    std::vector<uint32_t> crcs;
    for (;;) {
        if (type == kEnd)
            break;
        if (type == kCrc)
            ReadDigests(r, numDigests, defined, crcs);
        else
            r.SkipData();
        type = r.ReadNumber();
    }

    info.subCrcDefined.assign(info.subSizes.size(), 0);
    info.subCrcs.assign(info.subSizes.size(), 0);
    size_t k = 0, d = 0;
    for (const Folder& f : info.folders) {
        if (f.numUnpackStreams == 1 && f.crcDefined) {
            info.subCrcDefined[k] = 1;
            info.subCrcs[k] = f.crc;
            k++;
            continue;
        }
        for (uint32_t j = 0; j < f.numUnpackStreams; j++, k++, d++) {
            if (d < defined.size() && defined[d]) {
                info.subCrcDefined[k] = 1;
                info.subCrcs[k] = crcs[d];
            }
        }
    }
}

// Sub-streams when the record has none: one per folder, with the folder's CRC.
void DefaultSubStreams(StreamsInfo& info)
{
    info.subSizes.clear();
    info.subCrcDefined.clear();
    info.subCrcs.clear();
    for (Folder& f : info.folders) {
        f.numUnpackStreams = 1;
        info.subSizes.push_back(f.UnpackSize());
        info.subCrcDefined.push_back(f.crcDefined ? 1 : 0);
        info.subCrcs.push_back(f.crc);
    }
}

void ReadStreamsInfo(ByteReader& r, StreamsInfo& info)
{
    uint64_t type = r.ReadNumber();
    if (type == kPackInfo) {
        ReadPackInfo(r, info);
        type = r.ReadNumber();
    }
    if (type == kUnpackInfo) {
        ReadUnpackInfo(r, info);
        type = r.ReadNumber();
    }
    if (type == kSubStreamsInfo) {
        ReadSubStreamsInfo(r, info);
        type = r.ReadNumber();
    } else {
        DefaultSubStreams(info);
    }
    if (type != kEnd)
        Fail("streams record not closed");
}

// A times or attributes record: defined flags, the external byte, then one
// value per defined item.
template <typename T, typename ReadFn>
void ReadItemValues(ByteReader& r, uint32_t count, std::vector<uint8_t>& defined, std::vector<T>& values,
                    ReadFn read)
{
    defined = ReadDefinedVector(r, count);
    if (r.ReadByte() != 0)
        Fail("external item values");
    values.assign(count, 0);
    for (uint32_t i = 0; i < count; i++) {
        if (defined[i])
            values[i] = read(r);
    }
}

void ReadFilesInfo(ByteReader& r, const StreamsInfo& streams, ArchiveDatabase& db)
{
    const uint64_t numSubStreams = streams.subSizes.size();
    // Files without data are marked in a bit vector, so at most eight per byte
    // beyond the ones that own a sub-stream.
    const uint32_t numFiles = r.ReadCount(numSubStreams + uint64_t(r.Remaining()) * 8);
    db.files.assign(numFiles, FileItem());

    std::vector<uint8_t> emptyStream(numFiles, 0), emptyFile, anti;
    uint32_t numEmptyStreams = 0;
    std::vector<uint8_t> defined;
    std::vector<uint64_t> times;
    std::vector<uint32_t> attribs;

    for (;;) {
        const uint64_t type = r.ReadNumber();
        if (type == kEnd)
            break;
        const uint64_t size = r.ReadNumber();
        if (size > r.Remaining())
            Fail("file property runs past the header");
        ByteReader p = r.SubReader(size_t(size));
        switch (type) {
        case kEmptyStream:
            emptyStream = ReadBoolVector(p, numFiles);
            numEmptyStreams = 0;
            for (uint8_t b : emptyStream)
                numEmptyStreams += b;
            emptyFile.assign(numEmptyStreams, 0);
            anti.assign(numEmptyStreams, 0);
            break;
        case kEmptyFile:
            emptyFile = ReadBoolVector(p, numEmptyStreams);
            break;
        case kAnti:
            anti = ReadBoolVector(p, numEmptyStreams);
            break;
        case kName: {
            if (p.ReadByte() != 0)
                Fail("external names");
            for (FileItem& item : db.files) {
                std::u16string name;
                for (;;) {
                    const uint8_t* c = p.ReadBytes(2);
                    const char16_t ch = char16_t(c[0] | (c[1] << 8));
                    if (ch == 0)
                        break;
                    name.push_back(ch);
                }
                item.name.swap(name);
                item.hasName = true;
            }
            break;
        }
        case kWinAttributes:
            ReadItemValues(p, numFiles, defined, attribs, [](ByteReader& b) { return b.ReadUInt32(); });
            for (uint32_t i = 0; i < numFiles; i++) {
                db.files[i].attribDefined = defined[i] != 0;
                db.files[i].attrib = attribs[i];
            }
            break;
        case kCTime:
        case kATime:
        case kMTime:
            ReadItemValues(p, numFiles, defined, times, [](ByteReader& b) { return b.ReadUInt64(); });
            for (uint32_t i = 0; i < numFiles; i++) {
                FileItem& item = db.files[i];
                bool& has = type == kCTime ? item.ctimeDefined : type == kATime ? item.atimeDefined : item.mtimeDefined;
                uint64_t& t = type == kCTime ? item.ctime : type == kATime ? item.atime : item.mtime;
                has = defined[i] != 0;
                t = times[i];
            }
            break;
        default:
            // Start positions, padding and properties of later versions carry
            // nothing extraction needs.
            break;
        }
    }

    if (uint64_t(numFiles) - numEmptyStreams != numSubStreams)
        Fail("file count does not match the sub-streams");

    size_t stream = 0, emptyIndex = 0;
    uint32_t folder = 0, inFolder = 0;
    for (uint32_t i = 0; i < numFiles; i++) {
        FileItem& item = db.files[i];
        item.hasStream = !emptyStream[i];
        if (!item.hasStream) {
            item.isDir = !emptyFile[emptyIndex];
            item.isAnti = anti[emptyIndex] != 0;
            emptyIndex++;
            continue;
        }
        while (folder < streams.folders.size() && inFolder >= streams.folders[folder].numUnpackStreams) {
            folder++;
            inFolder = 0;
        }
        if (folder >= streams.folders.size())
            Fail("file without a folder");
        item.folderIndex = int32_t(folder);
        item.indexInFolder = inFolder++;
        item.size = streams.subSizes[stream];
        item.crcDefined = streams.subCrcDefined[stream] != 0;
        item.crc = streams.subCrcs[stream];
        stream++;
    }
}

void SkipArchiveProperties(ByteReader& r)
{
    for (;;) {
        if (r.ReadNumber() == kEnd)
            return;
        r.SkipData();
    }
}

void ReadPlainHeader(ByteReader& r, ArchiveDatabase& db)
{
    uint64_t type = r.ReadNumber();
    if (type == kArchiveProperties) {
        SkipArchiveProperties(r);
        type = r.ReadNumber();
    }
    if (type == kAdditionalStreamsInfo) {
        StreamsInfo unused;
        ReadStreamsInfo(r, unused);
        type = r.ReadNumber();
    }
    StreamsInfo streams;
    if (type == kMainStreamsInfo) {
        ReadStreamsInfo(r, streams);
        type = r.ReadNumber();
    }
    if (type == kFilesInfo) {
        ReadFilesInfo(r, streams, db);
        type = r.ReadNumber();
    } else if (!streams.subSizes.empty()) {
        Fail("data without files");
    }
    if (type != kEnd)
        Fail("header not closed");
    db.packOffsets = PackOffsets(streams);
    db.packSizes = streams.packSizes;
    db.folders.swap(streams.folders);
}

}  // namespace

MethodKind Coder::Kind() const
{
    static const struct
    {
        uint8_t id[4];
        size_t size;
        MethodKind kind;
    } kMethods[] = {
        {{0x00}, 1, MethodKind::Copy},
        {{0x21}, 1, MethodKind::Lzma2},
        {{0x03, 0x01, 0x01}, 3, MethodKind::Lzma},
        {{0x03, 0x03, 0x01, 0x03}, 4, MethodKind::BcjX86},
        {{0x06, 0xF1, 0x07, 0x01}, 4, MethodKind::Aes},
    };
    for (const auto& m : kMethods) {
        if (methodId.size() == m.size && memcmp(methodId.data(), m.id, m.size) == 0)
            return m.kind;
    }
    return MethodKind::Other;
}

uint32_t Folder::MainOutStream() const
{
    const uint32_t outs = uint32_t(unpackSizes.size());
    for (uint32_t i = 0; i < outs; i++) {
        bool bound = false;
        for (const BindPair& bp : bindPairs)
            bound = bound || bp.outIndex == i;
        if (!bound)
            return i;
    }
    return 0;
}

bool Folder::IsEncrypted() const
{
    for (const Coder& c : coders) {
        if (c.Kind() == MethodKind::Aes)
            return true;
    }
    return false;
}

void ArchiveDatabase::Clear()
{
    packOffsets.clear();
    packSizes.clear();
    folders.clear();
    files.clear();
}

SignatureResult ParseSignatureHeader(const uint8_t* b, StartHeader& out)
{
    static const uint8_t kSignature[6] = {'7', 'z', 0xBC, 0xAF, 0x27, 0x1C};
    if (memcmp(b, kSignature, sizeof(kSignature)) != 0)
        return SignatureResult::NotArchive;
    if (b[6] != 0)
        return SignatureResult::UnsupportedVersion;
    ByteReader r(b + 8, kSignatureHeaderSize - 8);
    const uint32_t startCrc = r.ReadUInt32();
#ifndef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
    if (Crc32(b + 12, 20) != startCrc)
        return SignatureResult::BadCrc;
#else
    (void)startCrc;
#endif
    out.nextHeaderOffset = r.ReadUInt64();
    out.nextHeaderSize = r.ReadUInt64();
    out.nextHeaderCrc = r.ReadUInt32();
    return SignatureResult::Ok;
}

bool ParseHeader(const uint8_t* data, size_t size, ArchiveDatabase& db, StreamsInfo& packed)
{
    ByteReader r(data, size);
    const uint64_t type = r.ReadNumber();
    if (type == kHeader) {
        ReadPlainHeader(r, db);
        return false;
    }
    if (type != kEncodedHeader)
        Fail("unknown header type");
    packed = StreamsInfo();
    ReadStreamsInfo(r, packed);
    if (packed.folders.empty())
        Fail("encoded header without data");
    return true;
}

std::vector<uint64_t> PackOffsets(const StreamsInfo& info)
{
    std::vector<uint64_t> offsets;
    uint64_t pos = kSignatureHeaderSize + info.packPos;
    if (pos < info.packPos)
        Fail("pack position overflows");
    for (uint64_t s : info.packSizes) {
        offsets.push_back(pos);
        if (pos + s < pos)
            Fail("pack size overflows");
        pos += s;
    }
    return offsets;
}

uint32_t Crc32(const void* data, size_t size, uint32_t crc)
{
    return lzma_crc32(static_cast<const uint8_t*>(data), size, crc);
}

}  // namespace sz
