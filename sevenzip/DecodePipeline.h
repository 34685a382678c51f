#pragma once

// Decodes a folder on a worker thread while the calling thread reads the
// packed bytes from the archive and takes the unpacked ones, so decoding
// overlaps with writing the files. The archive's source is only ever read on
// the calling thread. Small folders are decoded on the calling thread alone.

#include <stddef.h>
#include <stdint.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "sevenzip/FolderDecoder.h"

namespace sz
{

class DecodePipeline
{
public:
    DecodePipeline();
    ~DecodePipeline();

    DecodePipeline(const DecodePipeline&) = delete;
    DecodePipeline& operator=(const DecodePipeline&) = delete;

    // Starts on the first limit unpacked bytes of the folder (at most all of them).
    DecodeStatus Start(const ArchiveDatabase& db, uint32_t folderIndex, PackSource& source, uint64_t limit);
    // The next unpacked bytes, at most max of them; *data stays valid until
    // the next call. Asking past the limit is a DataError.
    DecodeStatus Next(size_t max, const uint8_t** data, size_t* size);
    // Ends the worker; Start may follow.
    void Stop();

    int32_t ReadErrorCode() const { return m_readError; }

private:
    class QueuedSource;
    struct Chunk
    {
        std::unique_ptr<uint8_t[]> data;
        size_t capacity = 0;
        size_t size = 0;        // bytes it holds

        void Reserve(size_t bytes)
        {
            if (capacity < bytes) {
                data.reset(new uint8_t[bytes]);
                capacity = bytes;
            }
        }
    };

    static const size_t kInChunks = 4;
    static const size_t kOutChunks = 4;

    void RunWorker();
    DecodeStatus NextDirect(size_t max, const uint8_t** data, size_t* size);
    bool FeedInput(std::unique_lock<std::mutex>& lock);

    std::unique_ptr<FolderDecoder> m_decoder;
    std::unique_ptr<QueuedSource> m_queued;
    PackSource* m_source = nullptr;
    uint64_t m_limit = 0;
    uint64_t m_delivered = 0;
    int32_t m_readError = 0;
    bool m_threaded = false;

    // Shared with the worker under m_lock.
    std::mutex m_lock;
    std::condition_variable m_changed;
    Chunk m_in[kInChunks];
    size_t m_inHead = 0, m_inCount = 0;
    uint64_t m_packPos = 0, m_packLeft = 0;
    int32_t m_inputError = 0;
    Chunk m_out[kOutChunks];
    size_t m_outHead = 0, m_outCount = 0;
    size_t m_outTaken = 0;          // bytes of the head chunk already handed out
    bool m_workerDone = false;
    DecodeStatus m_workerStatus = DecodeStatus::Ok;
    bool m_cancel = false;
    std::thread m_worker;
};

}  // namespace sz
