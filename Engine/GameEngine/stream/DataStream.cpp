/*
 * Implements the default behaviour of data streams and two composites: a window onto a parent
 * stream, and a list of streams read end to end. A composite translates the request's offsets,
 * then hands the work to the streams it holds, so calls may pass through several layers before
 * reaching real data. The helpers FitStreamWindow and ComposeStreamWindow do the window
 * arithmetic, in which a window size of 0 means "no end". The base asynchronous calls run the
 * synchronous ones and report through the callback before returning, so a request record may be
 * gone by the time such a call returns.
 */
#include "GameEngine/stream/DataStream.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/core/LockedHeap.h"
#include "GameEngine/core/MemoryPool.h"
#include "GameEngine/core/TempBuffer.h"
#include "GameEngine/core/ThreadContext.h"

namespace {

// With less free scratch than this, DataStream::Copy takes a heap buffer of exactly this size
// instead.
constexpr uint32_t kCopyBufferMin = 8192;
// Upper limit of the scratch memory one copy takes, however much is free.
constexpr uint32_t kCopyBufferMax = 0x80000;

} // namespace

// ---------------------------------------------------------------------------------------------------------
// Pooled objects

MemoryPool* DataStreamFindPool(size_t size) {
    // Null here is not an error: DataStreamPoolAlloc and DataStreamPoolFree take a null pool to
    // mean the engine heap.
    return size <= UINT32_MAX ? MemoryPool::FindForSize(static_cast<uint32_t>(size)) : nullptr;
}

// The heap takes 32-bit sizes, so a larger request gives null instead of a silently shortened
// block.
void* DataStreamPoolAlloc(MemoryPool* pool, size_t size, const char* tag) {
    if (pool) return pool->Alloc(static_cast<uint32_t>(size), tag);
    if (size > UINT32_MAX) return nullptr;
    return EngineHeap::Alloc(static_cast<uint32_t>(size), 16);
}

// The pool must be the one the block was allocated with, null included, since it alone decides
// which allocator gets the block back.
void DataStreamPoolFree(MemoryPool* pool, void* block) {
    if (!block) return;
    if (pool)
        pool->Free(block);
    else
        EngineHeap::Free(block);
}

// ---------------------------------------------------------------------------------------------------------
// Window arithmetic

uint64_t ClampStreamWindowSize(uint64_t dataSize, uint64_t windowOffset, uint64_t windowSize) {
    // For 100 bytes of data and a window at 30, a window size of 50 gives 50 and a size of 0 gives
    // the remaining 70. A window starting at 120 gives 0 rather than a wrapped difference.
    uint64_t size = dataSize >= windowOffset ? dataSize - windowOffset : 0;
    if (windowSize != 0 && size >= windowSize) size = windowSize;
    return size;
}

// Turns a window inside a window into one window on the outermost data. Outer offset 100 and size
// 50 with inner offset 20 and size 0 gives offset 120 and size 30. On false the outputs are not to
// be used: offset may already have been written.
bool ComposeStreamWindow(uint64_t& offset, uint64_t& size, uint64_t outerOffset, uint64_t outerSize,
                         uint64_t innerOffset, uint64_t innerSize) {
    if (innerOffset > UINT64_MAX - outerOffset) return false;
    offset = outerOffset + innerOffset;
    if (outerSize == 0) {
        size = innerSize;
        return true;
    }
    // A start exactly at the outer end must be refused too: the rest would be 0, which as a window
    // size means no end and would open the window up.
    if (innerOffset >= outerSize) return false;
    const uint64_t rest = outerSize - innerOffset;
    size = innerSize == 0 ? rest : std::min(rest, innerSize);
    return true;
}

// Moves a transfer from window to parent coordinates. In a window at 100 of size 50, offset 40
// with size 20 becomes offset 140 with size 10. The size is cut first, while the offset still
// counts from the window's start.
bool FitStreamWindow(uint64_t windowOffset, uint64_t windowSize, uint64_t& offset, uint64_t& size) {
    if (windowSize != 0) {
        // A transfer at or past the window's end must not wrap the cut size into a huge one.
        if (offset >= windowSize) return false;
        size = std::min(size, windowSize - offset);
    }
    // An open-ended window gets no cut, but its start must still be representable after the shift.
    if (offset > UINT64_MAX - windowOffset) return false;
    offset += windowOffset;
    return true;
}

// Works on 64-bit locals, so a refused op keeps its offset and size. The size can only shrink from
// the op's own value, so narrowing it back loses nothing.
bool FitStreamOp(uint64_t windowOffset, uint64_t windowSize, DataStreamOp& op) {
    uint64_t offset = op.mOffset;
    uint64_t size = op.mSize;
    if (!FitStreamWindow(windowOffset, windowSize, offset, size)) return false;
    op.mOffset = offset;
    op.mSize = static_cast<uint32_t>(size);
    return true;
}

bool FitStreamCopy(uint64_t windowOffset, uint64_t windowSize, DataStreamCopyRequest& request) {
    uint64_t offset = request.mSrcOffset;
    uint64_t size = request.mSize;
    if (!FitStreamWindow(windowOffset, windowSize, offset, size)) return false;
    request.mSrcOffset = offset;
    request.mSize = size;
    return true;
}

// If the first stream is itself a wrapper, its inner class is passed on, so nested composites
// still report the device class beneath them.
void MergeCompositeStreamKind(DataStreamInfo& info, const DataStreamInfo& first) {
    info.mDeviceClass = eDataStreamDevice_Wrapper;
    info.mInnerDeviceClass =
        first.mDeviceClass == eDataStreamDevice_Wrapper ? first.mInnerDeviceClass : first.mDeviceClass;
}

// ---------------------------------------------------------------------------------------------------------
// DataStream defaults

uint64_t DataStream::GetSize() {
    DataStreamInfo info;
    GetInfo(info);
    return info.mSize;
}

// The size is the wanted count on entry and the lent count on return. The base stream lends
// nothing, so callers need Read as a fallback.
const void* DataStream::LendBytes(uint64_t, uint64_t& size) {
    size = 0;
    return nullptr;
}

// Moves the range through one buffer by alternating Read and Write. A source that ends early is
// not a failure: the result is true and mCopied is below mSize, so callers who need the whole
// range must compare the two.
bool DataStream::Copy(DataStreamCopyRequest& request) {
    request.mCopied = 0;
    if (!request.mpDest) return false;
    if (request.mSize == 0) return true;

    // The calling thread's scratch stack serves the buffer when it has room; otherwise the heap.
    const uint32_t freeScratch = ScratchStack::FreeSize();
    // Declared outside the branch because the scratch memory must last through the whole loop; its
    // destructor gives it back.
    TempBuffer scratch;
    void* pHeapBuffer = nullptr;
    uint8_t* pBuffer;
    uint32_t bufferSize;
    if (freeScratch < kCopyBufferMin) {
        bufferSize = kCopyBufferMin;
        pHeapBuffer = EngineHeap::Alloc(bufferSize, 32);
        pBuffer = static_cast<uint8_t*>(pHeapBuffer);
    } else {
        bufferSize = std::min(freeScratch, kCopyBufferMax);
        pBuffer = static_cast<uint8_t*>(scratch.Allocate(bufferSize, 1));
    }
    if (!pBuffer) return false;

    bool result = true;
    uint64_t remaining = request.mSize;
    uint64_t done = 0;
    while (remaining != 0) {
        // Checked before each addition, so an offset that would wrap ends the copy with false, and
        // mCopied still tells how much arrived before.
        if (request.mSrcOffset > UINT64_MAX - done || request.mDestOffset > UINT64_MAX - done) {
            result = false;
            break;
        }
        DataStreamOp read;
        read.mpBuffer = pBuffer;
        // With a 20000-byte buffer, 50000 bytes travel as 20000, 20000 and 10000.
        read.mSize = static_cast<uint32_t>(std::min<uint64_t>(remaining, bufferSize));
        read.mOffset = request.mSrcOffset + done;
        read.mPriorityClass = request.mPriorityClass;
        read.mPriority = request.mPriority;
        result = Read(read);
        // Capped at the requested size, so a stream that reports too much cannot make the write
        // run past the buffer.
        const uint32_t got = std::min(read.mTransferred, read.mSize);
        if (!result || got == 0) break;

        DataStreamOp write;
        write.mpBuffer = pBuffer;
        write.mSize = got;
        write.mOffset = request.mDestOffset + done;
        // Only the write that completes the range carries the final mark. If the source runs out
        // first, no write carries it.
        write.mbFinal = request.mbFinal && got >= remaining;
        write.mPriorityClass = request.mPriorityClass;
        write.mPriority = request.mPriority;
        result = request.mpDest->Write(write);
        const uint32_t written = std::min(write.mTransferred, got);
        // Counted before the result is tested, so mCopied includes what a failing write still
        // took.
        done += written;
        remaining -= written;
        if (!result) break;
        // A destination that takes fewer bytes than offered has not received the copy.
        if (written != got) {
            result = false;
            break;
        }
    }
    request.mCopied = done;
    // Null when the scratch stack supplied the buffer.
    EngineHeap::Free(pHeapBuffer);
    return result;
}

// A request for the whole stream under its own address needs no wrapper and gets this stream
// itself. Any other request gets a window that holds a reference to this stream; the range is not
// checked against the data size here.
Ptr<DataStream> DataStream::CreateSubStream(const DataStreamSubStreamRequest& request) {
    if (request.mAddress == mResourceAddress && request.mOffset == 0 && request.mSize == 0)
        return Ptr<DataStream>(this);
    return Ptr<DataStream>(
        new DataStreamSubStream(request.mAddress, Ptr<DataStream>(this), request.mOffset, request.mSize));
}

// Builds a new stream over both and changes neither. If a piece cannot be added, the local Ptr
// releases the partly filled result and null is returned.
Ptr<DataStream> DataStream::Append(const Ptr<DataStream>& stream) {
    if (!stream) return nullptr;
    Ptr<DataStream> result(new DataStreamAppendStream(mResourceAddress));
    if (!result) return nullptr;
    auto* pAppend = static_cast<DataStreamAppendStream*>(result.Get());
    if (!pAppend->AddPieces(Ptr<DataStream>(this)) || !pAppend->AddPieces(stream)) return nullptr;
    return result;
}

bool DataStream::Truncate(uint64_t) { return false; }

// The callback may delete the record that holds op, as AsyncCopyRequest does, so op must not be
// touched after the call.
void DataStream::ReadAsync(const DataStreamCallback& callback, DataStreamOp& op) {
    const bool result = Read(op);
    callback.Call(result, op.mTransferred);
}

void DataStream::WriteAsync(const DataStreamCallback& callback, DataStreamOp& op) {
    const bool result = Write(op);
    callback.Call(result, op.mTransferred);
}

namespace {

// One asynchronous copy in flight: the whole range travels through one locked-heap buffer.
struct AsyncCopyRequest {
    DATASTREAM_POOLED_CLASS(AsyncCopyRequest)

    Ptr<DataStream> mpSource; // kept alive until the copy completes
    // A copy of the caller's request, so the caller's record need not outlive CopyAsync.
    DataStreamCopyRequest mRequest;
    DataStreamCallback mCallback;
    void* mpBuffer = nullptr;
    DataStreamOp mReadOp;
    DataStreamOp mWriteOp;

    // Deleting the record also frees its buffer, whichever way the copy ended.
    ~AsyncCopyRequest() { LockedHeap::Free(mpBuffer); }

    static void OnRead(const DataStreamAsyncResult& result);
    static void OnWrite(const DataStreamAsyncResult& result);
};

// Second stage of the copy: sends on the bytes that were read, which may be fewer than requested.
// On failure the record is deleted here; otherwise OnWrite deletes it.
void AsyncCopyRequest::OnRead(const DataStreamAsyncResult& result) {
    auto* pCopy = static_cast<AsyncCopyRequest*>(result.mpUserData);
    const uint32_t got = static_cast<uint32_t>(std::min<uint64_t>(result.mTransferred, pCopy->mReadOp.mSize));
    if (!result.mbSuccess) {
        // The callback is stored in the record, so it is copied out before the delete. Calling it
        // last lets it start new work without this copy's buffer still being held.
        const DataStreamCallback callback = pCopy->mCallback;
        delete pCopy;
        callback.Call(false, got);
        return;
    }
    DataStreamOp& write = pCopy->mWriteOp;
    write.mpBuffer = pCopy->mpBuffer;
    write.mSize = got;
    write.mOffset = pCopy->mRequest.mDestOffset;
    write.mbFinal = pCopy->mRequest.mbFinal;
    write.mPriorityClass = pCopy->mRequest.mPriorityClass;
    write.mPriority = pCopy->mRequest.mPriority;
    // WriteAsync may complete at once and delete the record with its reference to the destination.
    // This local reference keeps the destination alive until the call returns.
    const Ptr<DataStream> dest = pCopy->mRequest.mpDest;
    dest->WriteAsync(DataStreamCallback{&AsyncCopyRequest::OnWrite, pCopy}, write);
}

void AsyncCopyRequest::OnWrite(const DataStreamAsyncResult& result) {
    auto* pCopy = static_cast<AsyncCopyRequest*>(result.mpUserData);
    // Read before the delete because mWriteOp is part of the record. A short write keeps the
    // success flag it came with, so the count tells how much was copied.
    const uint64_t written = std::min<uint64_t>(result.mTransferred, pCopy->mWriteOp.mSize);
    const DataStreamCallback callback = pCopy->mCallback;
    delete pCopy;
    callback.Call(result.mbSuccess, written);
}

} // namespace

// Read, then write, each as a single transfer. The outcome arrives only through the callback; the
// caller's mCopied is not updated.
void DataStream::CopyAsync(const DataStreamCallback& callback, DataStreamCopyRequest& request) {
    // The range travels in one buffer, so it must fit one transfer.
    if (!request.mpDest || request.mSize > UINT32_MAX) {
        callback.Call(false, 0);
        return;
    }
    AsyncCopyRequest* pCopy = new AsyncCopyRequest;
    if (!pCopy) {
        callback.Call(false, 0);
        return;
    }
    pCopy->mpSource = this;
    pCopy->mRequest = request;
    pCopy->mCallback = callback;
    // An empty copy needs no buffer but still passes through both stages, so it completes by the
    // same path as any other.
    if (request.mSize != 0) {
        pCopy->mpBuffer = LockedHeap::Alloc(static_cast<uint32_t>(request.mSize), 4);
        if (!pCopy->mpBuffer) {
            delete pCopy;
            callback.Call(false, 0);
            return;
        }
    }
    DataStreamOp& read = pCopy->mReadOp;
    read.mpBuffer = pCopy->mpBuffer;
    read.mSize = static_cast<uint32_t>(request.mSize);
    read.mOffset = request.mSrcOffset;
    read.mPriorityClass = request.mPriorityClass;
    read.mPriority = request.mPriority;
    // Must stay the last statement: the read may complete inside the call, and pCopy and read may
    // then already be deleted.
    ReadAsync(DataStreamCallback{&AsyncCopyRequest::OnRead, pCopy}, read);
}

// A size of 0 asks for the full stream size, even with a source offset: on 100 bytes from offset
// 30 it asks for 100 and the copy ends with the data. The request form's success flag is dropped,
// so only the count is returned.
uint64_t DataStream::Copy(const Ptr<DataStream>& dest, uint64_t destOffset, uint64_t srcOffset, uint64_t size) {
    DataStreamCopyRequest request;
    request.mpDest = dest;
    request.mDestOffset = destOffset;
    request.mSrcOffset = srcOffset;
    request.mSize = size != 0 ? size : GetSize();
    Copy(request);
    return request.mCopied;
}

Ptr<DataStream> DataStream::CreateSubStream(uint64_t offset, uint64_t size) {
    DataStreamSubStreamRequest request;
    request.mAddress = mResourceAddress;
    request.mOffset = offset;
    request.mSize = size;
    return CreateSubStream(request);
}

// ---------------------------------------------------------------------------------------------------------
// DataStreamSubStream

bool DataStreamSubStream::FitOp(const DataStreamOp& op, DataStreamOp& inner) const {
    inner = op;
    inner.mTransferred = 0;
    return FitStreamOp(mOffset, mSize, inner);
}

bool DataStreamSubStream::FitCopy(const DataStreamCopyRequest& request, DataStreamCopyRequest& inner) const {
    inner = request;
    inner.mCopied = 0;
    return FitStreamCopy(mOffset, mSize, inner);
}

// Shared by Read and Write; the call through the member pointer still reaches the parent's
// override. Only the count is copied back, so the caller's op keeps its window-relative offset and
// its size.
bool DataStreamSubStream::Transfer(DataStreamOp& op, bool (DataStream::*transfer)(DataStreamOp&)) {
    DataStreamOp inner;
    op.mTransferred = 0;
    if (!FitOp(op, inner)) return true; // nothing of the window lies there
    const bool result = (mpParent.Get()->*transfer)(inner);
    op.mTransferred = std::min(inner.mTransferred, inner.mSize);
    return result;
}

bool DataStreamSubStream::Read(DataStreamOp& op) { return Transfer(op, &DataStream::Read); }

bool DataStreamSubStream::Write(DataStreamOp& op) { return Transfer(op, &DataStream::Write); }

bool DataStreamSubStream::GetInfo(DataStreamInfo& info) {
    mpParent->GetInfo(info);
    // A window of 50 at offset 80 on a 100-byte parent reports 20, the part that has data.
    info.mSize = ClampStreamWindowSize(info.mSize, mOffset, mSize);
    return true;
}

bool DataStreamSubStream::Copy(DataStreamCopyRequest& request) {
    DataStreamCopyRequest inner;
    request.mCopied = 0;
    if (!FitCopy(request, inner)) return true;
    const bool result = mpParent->Copy(inner);
    request.mCopied = std::min(inner.mCopied, inner.mSize);
    return result;
}

// The offset is a by-value parameter, so shifting it into the parent stays local, while the cut
// size goes back to the caller.
const void* DataStreamSubStream::LendBytes(uint64_t offset, uint64_t& size) {
    if (!FitStreamWindow(mOffset, mSize, offset, size)) {
        size = 0;
        return nullptr;
    }
    return mpParent->LendBytes(offset, size);
}

// Attaches the new window directly to this window's parent, so windows of windows do not build a
// chain. A start outside this window gives null.
Ptr<DataStream> DataStreamSubStream::CreateSubStream(const DataStreamSubStreamRequest& request) {
    uint64_t offset, size;
    if (!ComposeStreamWindow(offset, size, mOffset, mSize, request.mOffset, request.mSize)) return nullptr;
    return Ptr<DataStream>(new DataStreamSubStream(request.mAddress, mpParent, offset, size));
}

// The asynchronous forms move the caller's own record into the window in place: the parent may complete it
// after this call has returned, so it cannot be a local copy.
void DataStreamSubStream::ReadAsync(const DataStreamCallback& callback, DataStreamOp& op) {
    op.mTransferred = 0;
    // On success op now holds parent coordinates: in a window at 100, offset 10 becomes 110. A
    // record must have its offset and size set again before it is reused.
    if (!FitStreamOp(mOffset, mSize, op)) {
        callback.Call(true, 0);
        return;
    }
    mpParent->ReadAsync(callback, op);
}

void DataStreamSubStream::WriteAsync(const DataStreamCallback& callback, DataStreamOp& op) {
    op.mTransferred = 0;
    if (!FitStreamOp(mOffset, mSize, op)) {
        callback.Call(true, 0);
        return;
    }
    mpParent->WriteAsync(callback, op);
}

void DataStreamSubStream::CopyAsync(const DataStreamCallback& callback, DataStreamCopyRequest& request) {
    // A local record is enough here, unlike in ReadAsync, because DataStream::CopyAsync copies the
    // request before it starts. An override of CopyAsync must do the same.
    DataStreamCopyRequest inner;
    if (!FitCopy(request, inner)) {
        callback.Call(true, 0);
        return;
    }
    mpParent->CopyAsync(callback, inner);
}

// ---------------------------------------------------------------------------------------------------------
// DataStreamAppendStream

DataStreamAppendStream::~DataStreamAppendStream() {
    // The table is raw heap memory, so each reference is released by hand before the block is
    // freed.
    for (uint32_t i = 0; i < mCount; ++i) mpStreams[i].~Ptr<DataStream>();
    EngineHeap::Free(mpStreams);
}

bool DataStreamAppendStream::AddPiece(const Ptr<DataStream>& stream) {
    if (mCount == mCapacity) {
        // Grows from 0 to 10, then doubles to 20, 40 and so on. The 64-bit arithmetic keeps the
        // size check below from wrapping.
        const uint64_t capacity = uint64_t(mCapacity) + std::max<uint32_t>(mCapacity, 10);
        if (capacity * sizeof(Ptr<DataStream>) > UINT32_MAX) return false;
        auto* pStreams = static_cast<Ptr<DataStream>*>(
            EngineHeap::Alloc(static_cast<uint32_t>(capacity * sizeof(Ptr<DataStream>)), alignof(Ptr<DataStream>)));
        if (!pStreams) return false;
        // The old table stays in use until the new one is allocated, so a failed allocation leaves
        // the list as it was.
        for (uint32_t i = 0; i < mCount; ++i) {
            new (&pStreams[i]) Ptr<DataStream>(std::move(mpStreams[i]));
            mpStreams[i].~Ptr<DataStream>();
        }
        EngineHeap::Free(mpStreams);
        mpStreams = pStreams;
        mCapacity = static_cast<uint32_t>(capacity);
    }
    new (&mpStreams[mCount++]) Ptr<DataStream>(stream);
    return true;
}

// Adds an append stream's pieces one by one instead of the stream itself, which keeps the list
// flat. A failure midway leaves the pieces already added in place.
bool DataStreamAppendStream::AddPieces(const Ptr<DataStream>& stream) {
    if (!stream) return false;
    if (auto* pAppend = dynamic_cast<DataStreamAppendStream*>(stream.Get())) {
        // Copy the list first: appending a stream to itself must not walk a growing table.
        const Ptr<DataStream> keep = stream;
        const uint32_t count = pAppend->mCount;
        // The temporary Ptr matters when pAppend is this stream: AddPiece may move and free the
        // table, and a reference into it would dangle.
        for (uint32_t i = 0; i < count; ++i)
            if (!AddPiece(Ptr<DataStream>(pAppend->mpStreams[i]))) return false;
        return true;
    }
    return AddPiece(stream);
}

// Asked anew on each use, not cached, so a piece that changes size shifts the offsets of those
// after it.
uint64_t DataStreamAppendStream::PieceSize(DataStream* piece) {
    DataStreamInfo info;
    piece->GetInfo(info);
    return info.mSize;
}

// With pieces of 10, 20 and 30 bytes, offset 25 gives piece 1 at 15. Offset 70 gives the last
// piece at 40, past its end, which callers detect by comparing with its size. Callers rule out an
// empty list first.
void DataStreamAppendStream::Locate(uint64_t offset, uint32_t& piece, uint64_t& pieceOffset) const {
    piece = 0;
    while (piece + 1 < mCount) {
        const uint64_t size = PieceSize(mpStreams[piece].Get());
        if (offset < size) break;
        offset -= size;
        ++piece;
    }
    pieceOffset = offset;
}

bool DataStreamAppendStream::Read(DataStreamOp& op) {
    op.mTransferred = 0;
    uint64_t remaining = op.mSize;
    if (remaining == 0 || mCount == 0) return true;
    uint32_t piece;
    uint64_t pieceOffset;
    Locate(op.mOffset, piece, pieceOffset);
    // Only the first piece is entered partway. With pieces of 10 and 20 bytes, 15 bytes from
    // offset 5 are read as 5 from the first and 10 from the second.
    for (; piece < mCount && remaining != 0; ++piece, pieceOffset = 0) {
        const uint64_t size = PieceSize(mpStreams[piece].Get());
        if (pieceOffset >= size) continue;
        DataStreamOp read;
        read.mpBuffer = static_cast<uint8_t*>(op.mpBuffer) + op.mTransferred;
        read.mSize = static_cast<uint32_t>(std::min(remaining, size - pieceOffset));
        read.mOffset = pieceOffset;
        // A short piece ends the read as a failure, because bytes from the next piece would land
        // directly after it and hide the gap. Running out of pieces, by contrast, returns true
        // with a smaller count.
        if (!mpStreams[piece]->Read(read) || read.mTransferred != read.mSize) {
            op.mTransferred += std::min(read.mTransferred, read.mSize);
            return false;
        }
        remaining -= read.mSize;
        op.mTransferred += read.mSize;
    }
    return true;
}

// The composite is read-only, whatever its pieces allow.
bool DataStreamAppendStream::Write(DataStreamOp& op) {
    op.mTransferred = 0;
    return false;
}

bool DataStreamAppendStream::GetInfo(DataStreamInfo& info) {
    uint64_t total = 0;
    for (uint32_t i = 0; i < mCount; ++i) {
        const uint64_t size = PieceSize(mpStreams[i].Get());
        // Stays at the maximum instead of wrapping to a small total.
        total = size > UINT64_MAX - total ? UINT64_MAX : total + size;
    }
    info.mSize = total;
    DataStreamInfo first;
    if (mCount != 0) mpStreams[0]->GetInfo(first);
    MergeCompositeStreamKind(info, first);
    return true;
}

// Lends from one piece at a time, since separate pieces are not contiguous in memory. With pieces
// of 10 and 20 bytes, a request for 20 at offset 5 offers at most 5, so callers must check the
// returned size.
const void* DataStreamAppendStream::LendBytes(uint64_t offset, uint64_t& size) {
    const uint64_t wanted = size;
    size = 0;
    if (wanted == 0 || mCount == 0) return nullptr;
    uint32_t piece;
    uint64_t pieceOffset;
    Locate(offset, piece, pieceOffset);
    // Empty pieces hold nothing to lend: the bytes are in the next one with any.
    for (; piece < mCount; ++piece, pieceOffset = 0) {
        const uint64_t pieceSize = PieceSize(mpStreams[piece].Get());
        if (pieceOffset >= pieceSize) continue;
        size = std::min(wanted, pieceSize - pieceOffset);
        return mpStreams[piece]->LendBytes(pieceOffset, size);
    }
    return nullptr;
}

// Hands each part to the piece's own Copy, so no buffer is needed at this level. If the pieces end
// before the range does, the result is true with mCopied below mSize.
bool DataStreamAppendStream::Copy(DataStreamCopyRequest& request) {
    request.mCopied = 0;
    if (!request.mpDest) return false;
    uint64_t remaining = request.mSize;
    if (remaining == 0 || mCount == 0) return true;
    uint32_t piece;
    uint64_t pieceOffset;
    Locate(request.mSrcOffset, piece, pieceOffset);
    for (; piece < mCount && remaining != 0; ++piece, pieceOffset = 0) {
        const uint64_t size = PieceSize(mpStreams[piece].Get());
        if (pieceOffset >= size) continue;
        if (request.mDestOffset > UINT64_MAX - request.mCopied) return false;
        const uint64_t n = std::min(remaining, size - pieceOffset);
        DataStreamCopyRequest part;
        part.mpDest = request.mpDest;
        part.mDestOffset = request.mDestOffset + request.mCopied;
        part.mSrcOffset = pieceOffset;
        part.mSize = n;
        // Set only on the part that completes the range, as a final mark on an earlier part would
        // come before data still to be written.
        part.mbFinal = request.mbFinal && n == remaining;
        part.mPriorityClass = request.mPriorityClass;
        part.mPriority = request.mPriority;
        const bool ok = mpStreams[piece]->Copy(part);
        request.mCopied += std::min(part.mCopied, n);
        // A part that stops short ends the whole copy; going on would put the next piece's bytes
        // at the wrong place in the destination.
        if (!ok || part.mCopied != n) return false;
        remaining -= n;
    }
    return true;
}

// Since AddPieces expands both sides, appending C to a stream of A and B gives a new list of A, B
// and C, and this stream keeps its two.
Ptr<DataStream> DataStreamAppendStream::Append(const Ptr<DataStream>& stream) {
    if (!stream) return nullptr;
    Ptr<DataStream> result(new DataStreamAppendStream(mResourceAddress));
    if (!result) return nullptr;
    auto* pAppend = static_cast<DataStreamAppendStream*>(result.Get());
    if (!pAppend->AddPieces(Ptr<DataStream>(this)) || !pAppend->AddPieces(stream)) return nullptr;
    return result;
}
