// libFuzzer target for the plug-in's portable core (header parser, folder
// decoders), built for the host with sanitizers by scripts/fuzz-7z-host.sh.
// It walks an archive the way the handler's extraction does.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <vector>

#include "sevenzip/ArchiveReader.h"

namespace
{

class MemorySource final : public sz::PackSource
{
public:
    MemorySource(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    uint64_t Size() const override { return m_size; }
    int32_t ReadAt(uint64_t offset, void* buffer, size_t size) override
    {
        if (offset > m_size || size > m_size - offset)
            return -1;
        memcpy(buffer, m_data + offset, size);
        return 0;
    }

private:
    const uint8_t* m_data;
    size_t m_size;
};

// Keeps one input from decoding for long: a tiny archive may claim gigabytes.
const uint64_t kMaxOutputPerInput = 64u << 20;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    MemorySource source(data, size);
    sz::ArchiveDatabase db;
    if (sz::ReadDatabase(source, db, nullptr) != sz::ReadStatus::Ok)
        return 0;

    uint64_t budget = kMaxOutputPerInput;
    std::vector<uint8_t> buffer(1 << 16);
    for (uint32_t f = 0; f < db.folders.size(); f++) {
        sz::FolderDecoder decoder;
        if (decoder.Init(db, f, source) != sz::DecodeStatus::Ok)
            continue;
        // Per file of the folder, as the handler hands them out.
        for (const sz::FileItem& item : db.files) {
            if (item.folderIndex != int32_t(f))
                continue;
            uint64_t left = item.size;
            uint32_t crc = 0;
            while (left > 0 && budget > 0) {
                const size_t n = size_t(left < buffer.size() ? left : buffer.size());
                if (decoder.Read(buffer.data(), n) != sz::DecodeStatus::Ok)
                    break;
                crc = sz::Crc32(buffer.data(), n, crc);
                left -= n;
                budget -= n < budget ? n : budget;
            }
            (void)crc;
        }
    }
    return 0;
}
