/*
 * Places a window over a source stream and answers synchronous reads from a weakly held copy when
 * the copy covers them. Each transfer is first moved from window offsets to source offsets, which
 * serve for the copy as well, so either stream can take the same record. Writes and the
 * asynchronous calls go to the source.
 */
#include "GameEngine/stream/DataStreamCached.h"

#include <algorithm>

bool DataStreamCached::Read(DataStreamOp& op) {
    op.mTransferred = 0;
    DataStreamOp inner = op;
    if (!FitStreamOp(mOffset, mSize, inner)) return true;
    DataStream* pCache = mCache.Get();
    // The copy serves a read only if the whole range lies in it; comparing the size first keeps
    // the subtraction from wrapping. With mCacheSize 1000, 200 bytes at 800 come from the copy,
    // 201 bytes at 800 from the source.
    const bool fromCache = pCache && inner.mSize <= mCacheSize && inner.mOffset <= mCacheSize - inner.mSize;
    const bool result = (fromCache ? pCache : mpSource.Get())->Read(inner);
    op.mTransferred = std::min(inner.mTransferred, inner.mSize);
    return result;
}

bool DataStreamCached::Write(DataStreamOp& op) {
    op.mTransferred = 0;
    DataStreamOp inner = op;
    if (!FitStreamOp(mOffset, mSize, inner)) return true;
    const bool result = mpSource->Write(inner);
    op.mTransferred = std::min(inner.mTransferred, inner.mSize);
    if (result) {
        // The copy no longer matches the source.
        mCache.Release();
        mCacheSize = 0;
    }
    return result;
}

bool DataStreamCached::GetInfo(DataStreamInfo& info) {
    mpSource->GetInfo(info);
    info.mSize = ClampStreamWindowSize(info.mSize, mOffset, mSize);
    return true;
}

Ptr<DataStream> DataStreamCached::CreateSubStream(const DataStreamSubStreamRequest& request) {
    uint64_t offset, size;
    if (!ComposeStreamWindow(offset, size, mOffset, mSize, request.mOffset, request.mSize)) return nullptr;
    // Once the copy is gone the window is opened on the source itself, which spares later reads
    // the detour through this class.
    if (mCache.Get())
        return Ptr<DataStream>(new DataStreamCached(request.mAddress, mpSource, mCache, mCacheSize, offset, size));
    DataStreamSubStreamRequest inner;
    inner.mAddress = request.mAddress;
    inner.mOffset = offset;
    inner.mSize = size;
    return mpSource->CreateSubStream(inner);
}

// The caller's record is moved into the window in place: the source may complete it later.
void DataStreamCached::ReadAsync(const DataStreamCallback& callback, DataStreamOp& op) {
    op.mTransferred = 0;
    if (!FitStreamOp(mOffset, mSize, op)) {
        callback.Call(true, 0);
        return;
    }
    mpSource->ReadAsync(callback, op);
}

void DataStreamCached::WriteAsync(const DataStreamCallback& callback, DataStreamOp& op) {
    op.mTransferred = 0;
    if (!FitStreamOp(mOffset, mSize, op)) {
        callback.Call(true, 0);
        return;
    }
    mpSource->WriteAsync(callback, op);
}

void DataStreamCached::CopyAsync(const DataStreamCallback& callback, DataStreamCopyRequest& request) {
    DataStreamCopyRequest inner = request;
    inner.mCopied = 0;
    if (!FitStreamCopy(mOffset, mSize, inner)) {
        callback.Call(true, 0);
        return;
    }
    mpSource->CopyAsync(callback, inner);
}

Ptr<DataStream> CreateCachedStream(const WeakPtr<DataStream>& cache, const Ptr<DataStream>& source) {
    if (!source) return nullptr;
    DataStream* pCache = cache.Get();
    if (!pCache) return source;
    // Offset 0 and size 0 make the window span the whole source.
    return Ptr<DataStream>(new DataStreamCached(source->GetResourceAddress(), source, cache, pCache->GetSize(), 0, 0));
}
