#include "sevenzip/DecodePipeline.h"

#include <string.h>

#include <system_error>

namespace sz
{
namespace
{

const size_t kInChunkSize = 1u << 20;
const size_t kOutChunkSize = 4u << 20;
// Below this a worker thread costs more than it saves.
const uint64_t kThreadedMinimum = 8u << 20;

// Error codes of the queued source; negative like the platform's.
const int32_t kCancelled = -2;
const int32_t kInputEnded = -3;

}  // namespace

// The worker's view of the packed bytes: the chunks the calling thread has
// read, taken in order.
class DecodePipeline::QueuedSource final : public PackSource
{
public:
    QueuedSource(DecodePipeline& owner, uint64_t size) : m_owner(owner), m_size(size) {}

    uint64_t Size() const override { return m_size; }

    int32_t ReadAt(uint64_t, void* buffer, size_t size) override
    {
        DecodePipeline& o = m_owner;
        uint8_t* out = static_cast<uint8_t*>(buffer);
        std::unique_lock<std::mutex> lock(o.m_lock);
        while (size > 0) {
            o.m_changed.wait(lock, [&] { return o.m_cancel || o.m_inCount > 0 || o.m_packLeft == 0; });
            if (o.m_cancel)
                return kCancelled;
            if (o.m_inCount == 0)
                return o.m_inputError ? o.m_inputError : kInputEnded;
            // The head chunk is left alone by the calling thread until it is
            // handed back, so it is copied without the lock.
            const Chunk& chunk = o.m_in[o.m_inHead];
            const size_t n = size < chunk.size - m_taken ? size : chunk.size - m_taken;
            lock.unlock();
            memcpy(out, chunk.data.get() + m_taken, n);
            lock.lock();
            out += n;
            size -= n;
            m_taken += n;
            if (m_taken == chunk.size) {
                m_taken = 0;
                o.m_inHead = (o.m_inHead + 1) % kInChunks;
                o.m_inCount--;
                o.m_changed.notify_all();
            }
        }
        return 0;
    }

private:
    DecodePipeline& m_owner;
    uint64_t m_size;
    size_t m_taken = 0;     // bytes of the head chunk already copied
};

DecodePipeline::DecodePipeline() = default;

DecodePipeline::~DecodePipeline()
{
    Stop();
}

void DecodePipeline::Stop()
{
    if (m_worker.joinable()) {
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_cancel = true;
        }
        m_changed.notify_all();
        m_worker.join();
    }
    m_decoder.reset();
    m_queued.reset();
    m_threaded = false;
    m_inHead = m_inCount = m_outHead = m_outCount = m_outTaken = 0;
    m_packPos = m_packLeft = 0;
    m_inputError = 0;
    m_workerDone = false;
    m_workerStatus = DecodeStatus::Ok;
    m_cancel = false;
}

DecodeStatus DecodePipeline::Start(const ArchiveDatabase& db, uint32_t folderIndex, PackSource& source,
                                   uint64_t limit)
{
    Stop();
    m_source = &source;
    m_delivered = 0;
    m_readError = 0;
    if (folderIndex >= db.folders.size())
        return DecodeStatus::DataError;
    const Folder& folder = db.folders[folderIndex];
    m_limit = limit < folder.UnpackSize() ? limit : folder.UnpackSize();
    const size_t outSize = size_t(m_limit < kOutChunkSize ? (m_limit ? m_limit : 1) : kOutChunkSize);

    m_decoder.reset(new FolderDecoder());
    if (m_limit < kThreadedMinimum) {
        m_out[0].Reserve(outSize);
        return m_decoder->Init(db, folderIndex, source);
    }

    m_queued.reset(new QueuedSource(*this, source.Size()));
    const DecodeStatus status = m_decoder->Init(db, folderIndex, *m_queued);
    if (status != DecodeStatus::Ok)
        return status;
    for (Chunk& c : m_in)
        c.Reserve(kInChunkSize);
    for (Chunk& c : m_out)
        c.Reserve(outSize);
    m_packPos = db.packOffsets[folder.firstPackStream];
    m_packLeft = db.packSizes[folder.firstPackStream];
    try {
        m_worker = std::thread(&DecodePipeline::RunWorker, this);
    } catch (const std::system_error&) {
        // No thread to be had: decode on the calling thread instead.
        m_queued.reset();
        m_decoder.reset(new FolderDecoder());
        return m_decoder->Init(db, folderIndex, source);
    }
    m_threaded = true;
    return DecodeStatus::Ok;
}

void DecodePipeline::RunWorker()
{
    DecodeStatus status = DecodeStatus::Ok;
    uint64_t produced = 0;
    while (produced < m_limit) {
        size_t slot;
        {
            std::unique_lock<std::mutex> lock(m_lock);
            m_changed.wait(lock, [&] { return m_cancel || m_outCount < kOutChunks; });
            if (m_cancel) {
                status = DecodeStatus::ReadError;
                break;
            }
            slot = (m_outHead + m_outCount) % kOutChunks;
        }
        const uint64_t left = m_limit - produced;
        const size_t n = size_t(left < m_out[slot].capacity ? left : m_out[slot].capacity);
        status = m_decoder->Read(m_out[slot].data.get(), n);
        if (status != DecodeStatus::Ok)
            break;
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_out[slot].size = n;
            m_outCount++;
        }
        m_changed.notify_all();
        produced += n;
    }
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_workerDone = true;
        m_workerStatus = status;
    }
    m_changed.notify_all();
}

bool DecodePipeline::FeedInput(std::unique_lock<std::mutex>& lock)
{
    if (m_inCount == kInChunks || m_packLeft == 0 || m_workerDone)
        return false;
    const size_t slot = (m_inHead + m_inCount) % kInChunks;
    const size_t n = size_t(m_packLeft < kInChunkSize ? m_packLeft : kInChunkSize);
    const uint64_t pos = m_packPos;
    lock.unlock();
    const int32_t err = m_source->ReadAt(pos, m_in[slot].data.get(), n);
    lock.lock();
    if (err != 0) {
        m_inputError = err;
        m_packLeft = 0;
    } else {
        m_in[slot].size = n;
        m_inCount++;
        m_packPos += n;
        m_packLeft -= n;
    }
    m_changed.notify_all();
    return true;
}

DecodeStatus DecodePipeline::NextDirect(size_t max, const uint8_t** data, size_t* size)
{
    const uint64_t left = m_limit - m_delivered;
    size_t n = max < m_out[0].capacity ? max : m_out[0].capacity;
    if (n > left)
        n = size_t(left);
    const DecodeStatus status = m_decoder->Read(m_out[0].data.get(), n);
    if (status != DecodeStatus::Ok) {
        m_readError = m_decoder->ReadErrorCode();
        return status;
    }
    *data = m_out[0].data.get();
    *size = n;
    m_delivered += n;
    return DecodeStatus::Ok;
}

DecodeStatus DecodePipeline::Next(size_t max, const uint8_t** data, size_t* size)
{
    *data = nullptr;
    *size = 0;
    if (!m_decoder || m_delivered >= m_limit || max == 0)
        return DecodeStatus::DataError;
    if (!m_threaded)
        return NextDirect(max, data, size);

    std::unique_lock<std::mutex> lock(m_lock);
    if (m_outCount > 0 && m_outTaken == m_out[m_outHead].size) {
        m_outHead = (m_outHead + 1) % kOutChunks;
        m_outCount--;
        m_outTaken = 0;
        m_changed.notify_all();
    }
    // Keep the worker supplied before handing out output: the caller may be
    // away writing it for a while.
    while (FeedInput(lock)) {
    }
    for (;;) {
        if (m_outCount > 0) {
            const Chunk& chunk = m_out[m_outHead];
            const size_t n = max < chunk.size - m_outTaken ? max : chunk.size - m_outTaken;
            *data = chunk.data.get() + m_outTaken;
            *size = n;
            m_outTaken += n;
            m_delivered += n;
            return DecodeStatus::Ok;
        }
        if (m_workerDone) {
            if (m_workerStatus == DecodeStatus::Ok)
                return DecodeStatus::DataError;
            m_readError = m_decoder->ReadErrorCode();
            return m_workerStatus;
        }
        if (!FeedInput(lock))
            m_changed.wait(lock);
    }
}

}  // namespace sz
