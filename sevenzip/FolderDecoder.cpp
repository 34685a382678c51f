#include "sevenzip/FolderDecoder.h"

#include <string.h>

namespace sz
{
namespace
{

const size_t kInputChunk = 1 << 20;
const size_t kStoredChunk = 1 << 16;    // the largest LZMA2 uncompressed chunk

uint32_t ReadLe32(const uint8_t* p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// A dictionary larger than the data it decodes is never used; capping it
// keeps a 32-bit process from reserving what an encoder's setting asks for.
uint32_t UsefulDictionary(uint64_t dict, uint64_t outSize)
{
    if (dict > outSize)
        dict = outSize;
    if (dict < LZMA_DICT_SIZE_MIN)
        dict = LZMA_DICT_SIZE_MIN;
    return uint32_t(dict);
}

}  // namespace

FolderDecoder::FolderDecoder()
{
    const lzma_stream init = LZMA_STREAM_INIT;
    m_strm = init;
    memset(&m_lzmaOptions, 0, sizeof(m_lzmaOptions));
    memset(&m_bcjOptions, 0, sizeof(m_bcjOptions));
}

FolderDecoder::~FolderDecoder()
{
    if (m_lzmaReady)
        lzma_end(&m_strm);
}

DecodeStatus FolderDecoder::Init(const ArchiveDatabase& db, uint32_t folderIndex, PackSource& source)
{
    if (folderIndex >= db.folders.size())
        return DecodeStatus::DataError;
    const Folder& folder = db.folders[folderIndex];
    if (folder.packedStreams.size() != 1)
        return folder.IsEncrypted() ? DecodeStatus::Encrypted : DecodeStatus::Unsupported;
    const uint32_t pack = folder.firstPackStream;
    if (pack >= db.packOffsets.size())
        return DecodeStatus::DataError;
    return Init(folder, db.packOffsets[pack], db.packSizes[pack], source);
}

DecodeStatus FolderDecoder::Init(const Folder& folder, uint64_t packOffset, uint64_t packSize,
                                 PackSource& source)
{
    if (m_lzmaReady) {
        lzma_end(&m_strm);
        const lzma_stream init = LZMA_STREAM_INIT;
        m_strm = init;
        m_lzmaReady = false;
    }
    m_source = &source;
    m_packPos = packOffset;
    m_packLeft = packSize;
    m_remaining = folder.UnpackSize();
    m_readError = 0;
    m_copyOnly = m_wrapStored = m_wrapStarted = m_wrapEnded = false;

    const DecodeStatus status = SetUpFilters(folder);
    if (status != DecodeStatus::Ok)
        return status;
    // Packed data that runs past the end of the archive: it was cut short.
    const uint64_t size = source.Size();
    if (packOffset > size || packSize > size - packOffset)
        return DecodeStatus::DataError;
    return DecodeStatus::Ok;
}

DecodeStatus FolderDecoder::SetUpFilters(const Folder& folder)
{
    if (folder.IsEncrypted())
        return DecodeStatus::Encrypted;
    if (folder.packedStreams.size() != 1)
        return DecodeStatus::Unsupported;

    const size_t numCoders = folder.coders.size();
    std::vector<uint32_t> inBase(numCoders), outBase(numCoders);
    uint32_t ins = 0, outs = 0;
    for (size_t i = 0; i < numCoders; i++) {
        inBase[i] = ins;
        outBase[i] = outs;
        ins += folder.coders[i].numInStreams;
        outs += folder.coders[i].numOutStreams;
    }

    // Walk from the folder's output back to its packed stream; the coders met
    // on the way are the filter chain in the order the encoder applied them.
    std::vector<size_t> chain;
    uint32_t out = folder.MainOutStream();
    for (;;) {
        if (chain.size() >= numCoders)
            return DecodeStatus::Unsupported;
        size_t c = 0;
        while (c < numCoders && !(out >= outBase[c] && out < outBase[c] + folder.coders[c].numOutStreams))
            c++;
        if (c == numCoders)
            return DecodeStatus::Unsupported;
        if (folder.coders[c].numInStreams != 1 || folder.coders[c].numOutStreams != 1)
            return DecodeStatus::Unsupported;
        chain.push_back(c);
        const uint32_t in = inBase[c];
        const BindPair* bound = nullptr;
        for (const BindPair& bp : folder.bindPairs) {
            if (bp.inIndex == in)
                bound = &bp;
        }
        if (!bound) {
            if (in != folder.packedStreams[0])
                return DecodeStatus::Unsupported;
            break;
        }
        out = bound->outIndex;
    }

    lzma_filter filters[LZMA_FILTERS_MAX + 1];
    size_t numFilters = 0;
    for (size_t c : chain) {
        const Coder& coder = folder.coders[c];
        const uint64_t outSize = folder.unpackSizes[outBase[c]];
        lzma_filter f = {LZMA_VLI_UNKNOWN, nullptr};
        switch (coder.Kind()) {
        case MethodKind::Copy:
            continue;
        case MethodKind::BcjX86:
            f.id = LZMA_FILTER_X86;
            if (coder.props.size() == 4 && ReadLe32(coder.props.data()) != 0) {
                m_bcjOptions.start_offset = ReadLe32(coder.props.data());
                f.options = &m_bcjOptions;
            } else if (!coder.props.empty()) {
                return DecodeStatus::Unsupported;
            }
            break;
        case MethodKind::Lzma: {
            if (coder.props.size() < 5)
                return DecodeStatus::Unsupported;
            uint32_t d = coder.props[0];
            if (d >= 9 * 5 * 5)
                return DecodeStatus::Unsupported;
            m_lzmaOptions.lc = d % 9;
            d /= 9;
            m_lzmaOptions.lp = d % 5;
            m_lzmaOptions.pb = d / 5;
            m_lzmaOptions.dict_size = UsefulDictionary(ReadLe32(coder.props.data() + 1), outSize);
#ifdef LZMA_FILTER_LZMA1EXT
            // With the size known the decoder stops exactly there and also
            // accepts an end marker.
            f.id = LZMA_FILTER_LZMA1EXT;
            m_lzmaOptions.ext_flags = LZMA_LZMA1EXT_ALLOW_EOPM;
            m_lzmaOptions.ext_size_low = uint32_t(outSize);
            m_lzmaOptions.ext_size_high = uint32_t(outSize >> 32);
#else
            f.id = LZMA_FILTER_LZMA1;
#endif
            f.options = &m_lzmaOptions;
            break;
        }
        case MethodKind::Lzma2: {
            if (coder.props.size() < 1 || coder.props[0] > 40)
                return DecodeStatus::Unsupported;
            const uint8_t p = coder.props[0];
            const uint64_t dict = p == 40 ? 0xFFFFFFFFull : uint64_t(2 | (p & 1)) << (p / 2 + 11);
            m_lzmaOptions.dict_size = UsefulDictionary(dict, outSize);
            f.id = LZMA_FILTER_LZMA2;
            f.options = &m_lzmaOptions;
            break;
        }
        default:
            return DecodeStatus::Unsupported;
        }
        // One LZMA options record serves the chain: liblzma takes a single
        // LZMA-family filter, and it must come last.
        if (numFilters == LZMA_FILTERS_MAX || (numFilters > 0 && filters[numFilters - 1].options == &m_lzmaOptions))
            return DecodeStatus::Unsupported;
        filters[numFilters++] = f;
    }

    if (numFilters == 0) {
        m_copyOnly = true;
        return DecodeStatus::Ok;
    }
    if (filters[numFilters - 1].options != &m_lzmaOptions) {
        // Branch filters over stored data: liblzma runs them only ahead of an
        // LZMA-family decoder, so the stored bytes are fed to it as LZMA2
        // uncompressed chunks.
        if (numFilters == LZMA_FILTERS_MAX || m_remaining != m_packLeft)
            return numFilters == LZMA_FILTERS_MAX ? DecodeStatus::Unsupported : DecodeStatus::DataError;
        m_lzmaOptions.dict_size = UsefulDictionary(kInputChunk, m_packLeft);
        filters[numFilters].id = LZMA_FILTER_LZMA2;
        filters[numFilters].options = &m_lzmaOptions;
        numFilters++;
        m_wrapStored = true;
    }
    filters[numFilters].id = LZMA_VLI_UNKNOWN;
    filters[numFilters].options = nullptr;

    const lzma_ret ret = lzma_raw_decoder(&m_strm, filters);
    if (ret == LZMA_MEM_ERROR)
        return DecodeStatus::OutOfMemory;
    if (ret != LZMA_OK)
        return DecodeStatus::Unsupported;
    m_lzmaReady = true;
    if (m_wrapStored)
        m_in.resize(kInputChunk + kInputChunk / kStoredChunk * 3 + 4);
    else
        m_in.resize(size_t(m_packLeft < kInputChunk ? (m_packLeft ? m_packLeft : 1) : kInputChunk));
    return DecodeStatus::Ok;
}

bool FolderDecoder::InputLeft() const
{
    return m_packLeft > 0 || (m_wrapStored && !m_wrapEnded);
}

DecodeStatus FolderDecoder::Fill()
{
    size_t filled = 0;
    if (!m_wrapStored) {
        filled = size_t(m_packLeft < m_in.size() ? m_packLeft : m_in.size());
        const int32_t err = m_source->ReadAt(m_packPos, m_in.data(), filled);
        if (err != 0) {
            m_readError = err;
            return DecodeStatus::ReadError;
        }
        m_packPos += filled;
        m_packLeft -= filled;
    } else {
        // Each chunk: control byte (1 resets the dictionary, 2 keeps it), the
        // size less one in big-endian, the bytes; a zero byte ends the stream.
        while (m_packLeft > 0 && m_in.size() - filled > 3 + 1) {
            size_t n = m_in.size() - filled - 3 - 1;
            if (n > kStoredChunk)
                n = kStoredChunk;
            if (n > m_packLeft)
                n = size_t(m_packLeft);
            uint8_t* chunk = m_in.data() + filled;
            chunk[0] = m_wrapStarted ? 2 : 1;
            chunk[1] = uint8_t((n - 1) >> 8);
            chunk[2] = uint8_t(n - 1);
            const int32_t err = m_source->ReadAt(m_packPos, chunk + 3, n);
            if (err != 0) {
                m_readError = err;
                return DecodeStatus::ReadError;
            }
            m_wrapStarted = true;
            m_packPos += n;
            m_packLeft -= n;
            filled += 3 + n;
        }
        if (m_packLeft == 0 && !m_wrapEnded && filled < m_in.size()) {
            m_in[filled++] = 0;
            m_wrapEnded = true;
        }
    }
    m_strm.next_in = m_in.data();
    m_strm.avail_in = filled;
    return DecodeStatus::Ok;
}

DecodeStatus FolderDecoder::Read(void* buffer, size_t size)
{
    if (!m_source || size > m_remaining)
        return DecodeStatus::DataError;
    if (size == 0)
        return DecodeStatus::Ok;

    if (m_copyOnly) {
        if (size > m_packLeft)
            return DecodeStatus::DataError;
        const int32_t err = m_source->ReadAt(m_packPos, buffer, size);
        if (err != 0) {
            m_readError = err;
            return DecodeStatus::ReadError;
        }
        m_packPos += size;
        m_packLeft -= size;
        m_remaining -= size;
        return DecodeStatus::Ok;
    }
    if (!m_lzmaReady)
        return DecodeStatus::DataError;

    m_strm.next_out = static_cast<uint8_t*>(buffer);
    m_strm.avail_out = size;
    while (m_strm.avail_out > 0) {
        if (m_strm.avail_in == 0 && InputLeft()) {
            const DecodeStatus status = Fill();
            if (status != DecodeStatus::Ok)
                return status;
        }
        const lzma_action action = (m_strm.avail_in == 0 && !InputLeft()) ? LZMA_FINISH : LZMA_RUN;
        const lzma_ret ret = lzma_code(&m_strm, action);
        if (ret == LZMA_OK)
            continue;
        if (ret == LZMA_STREAM_END) {
            if (m_strm.avail_out != 0)
                return DecodeStatus::DataError;
            break;
        }
        if (ret == LZMA_MEM_ERROR)
            return DecodeStatus::OutOfMemory;
        // Corrupt data, or packed data that ends before the output does.
        return DecodeStatus::DataError;
    }
    m_remaining -= size;
    return DecodeStatus::Ok;
}

DecodeStatus DecodeFolderToMemory(const Folder& folder, uint64_t packOffset, uint64_t packSize,
                                  PackSource& source, size_t maxSize, std::vector<uint8_t>& out,
                                  int32_t* readError)
{
    FolderDecoder decoder;
    DecodeStatus status = decoder.Init(folder, packOffset, packSize, source);
    if (status == DecodeStatus::Ok) {
        if (decoder.Remaining() > maxSize)
            return DecodeStatus::Unsupported;
        out.resize(size_t(decoder.Remaining()));
        status = decoder.Read(out.data(), out.size());
    }
    if (readError)
        *readError = decoder.ReadErrorCode();
    return status;
}

}  // namespace sz
