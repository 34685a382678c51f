// Host check of the threaded decode pipeline under ThreadSanitizer, built and
// run by scripts/fuzz-7z-host.sh: HostPipelineCheck ARCHIVE decodes every
// folder through the pipeline, in whole and stopped half-way, and compares
// the bytes with a plain decode on one thread.
#include <stdio.h>
#include <string.h>

#include <fstream>
#include <iterator>
#include <vector>

#include "sevenzip/ArchiveReader.h"
#include "sevenzip/DecodePipeline.h"

namespace
{

class MemorySource final : public sz::PackSource
{
public:
    explicit MemorySource(const std::vector<uint8_t>& bytes) : m_bytes(bytes) {}
    uint64_t Size() const override { return m_bytes.size(); }
    int32_t ReadAt(uint64_t offset, void* buffer, size_t size) override
    {
        if (offset > m_bytes.size() || size > m_bytes.size() - offset)
            return -1;
        memcpy(buffer, m_bytes.data() + offset, size);
        return 0;
    }

private:
    const std::vector<uint8_t>& m_bytes;
};

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: HostPipelineCheck ARCHIVE\n");
        return 2;
    }
    std::ifstream file(argv[1], std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    MemorySource source(bytes);
    sz::ArchiveDatabase db;
    if (sz::ReadDatabase(source, db, nullptr) != sz::ReadStatus::Ok) {
        fprintf(stderr, "%s: not an archive\n", argv[1]);
        return 1;
    }
    int failures = 0;
    for (uint32_t f = 0; f < db.folders.size(); f++) {
        sz::FolderDecoder plain;
        std::vector<uint8_t> expected(size_t(db.folders[f].UnpackSize()));
        if (plain.Init(db, f, source) != sz::DecodeStatus::Ok ||
            plain.Read(expected.data(), expected.size()) != sz::DecodeStatus::Ok) {
            fprintf(stderr, "folder %u: plain decode failed\n", f);
            return 1;
        }
        sz::DecodePipeline pipeline;
        for (uint64_t limit : {uint64_t(expected.size()), uint64_t(expected.size() / 2)}) {
            if (pipeline.Start(db, f, source, limit) != sz::DecodeStatus::Ok) {
                fprintf(stderr, "folder %u: pipeline start failed\n", f);
                return 1;
            }
            // Odd-sized takes cross the chunk boundaries.
            uint64_t got = 0;
            while (got < limit) {
                const uint8_t* data;
                size_t n;
                if (pipeline.Next(size_t(100003), &data, &n) != sz::DecodeStatus::Ok ||
                    memcmp(data, expected.data() + got, n) != 0) {
                    fprintf(stderr, "folder %u: pipeline differs at %llu\n", f, (unsigned long long)got);
                    failures++;
                    break;
                }
                got += n;
            }
        }
        // Stopped while the worker is busy.
        pipeline.Start(db, f, source, expected.size());
        const uint8_t* data;
        size_t n;
        pipeline.Next(1, &data, &n);
        pipeline.Stop();
        printf("folder %u: %zu bytes checked\n", f, expected.size());
    }
    return failures ? 1 : 0;
}
