#pragma once

#include <cstdint>

#include "GameEngine/stream/DataStream.h"

// Reads from an in-memory copy of its source while that copy is alive, otherwise from the source itself.
// The source is held strongly and the copy weakly, so whoever owns the copy decides how long reads are
// served from memory. A successful write goes to the source and drops the copy for good. Like the weak
// pointer it holds, a cached stream is used from one thread at a time.
class DataStreamCached final : public DataStream {
public:
    DATASTREAM_POOLED_CLASS(DataStreamCached)

    DataStreamCached(const ResourceAddress& address, const Ptr<DataStream>& source, const WeakPtr<DataStream>& cache,
                     uint64_t cacheSize, uint64_t offset, uint64_t size)
        : DataStream(address), mpSource(source), mCache(cache), mCacheSize(cacheSize), mOffset(offset), mSize(size) {}

    using DataStream::CreateSubStream;

    bool Read(DataStreamOp& op) override;
    bool Write(DataStreamOp& op) override;
    bool GetInfo(DataStreamInfo& info) override;
    Ptr<DataStream> CreateSubStream(const DataStreamSubStreamRequest& request) override;
    // Forwarded to the source, never to the copy; an asynchronous write does not drop the copy.
    void ReadAsync(const DataStreamCallback& callback, DataStreamOp& op) override;
    void WriteAsync(const DataStreamCallback& callback, DataStreamOp& op) override;
    void CopyAsync(const DataStreamCallback& callback, DataStreamCopyRequest& request) override;

    bool IsCacheAlive() const { return mCache.Get() != nullptr; }

private:
    Ptr<DataStream> mpSource;
    WeakPtr<DataStream> mCache;
    uint64_t mCacheSize; // 0 once a write has dropped the copy
    uint64_t mOffset;
    uint64_t mSize;      // 0: to the end of the source
};

// A cached stream over the source with the source's address, or the source itself when the copy is no
// longer alive.
Ptr<DataStream> CreateCachedStream(const WeakPtr<DataStream>& cache, const Ptr<DataStream>& source);
