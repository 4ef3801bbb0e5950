/*
 * Serves reads, writes and loans straight from one block of memory. Transfers pass through
 * InsideBuffer, which cuts them at the block's end, so one that starts at or past the end succeeds
 * with 0 bytes moved. Sub-streams are new buffer streams over the same bytes, so a write through
 * one shows in the others.
 */
#include "GameEngine/stream/DataStreamBuffer.h"

#include <algorithm>
#include <cstring>

#include "GameEngine/stream/DataStreamNull.h"

namespace {

// Bytes of a transfer at offset that lie inside a buffer of the given size.
uint64_t InsideBuffer(uint64_t bufferSize, const DataStreamOp& op) {
    // Testing the offset first keeps the subtraction from wrapping: in a buffer of 100 bytes, 30
    // bytes asked for at 90 give 10, and at 100 give 0.
    return op.mOffset < bufferSize ? std::min<uint64_t>(op.mSize, bufferSize - op.mOffset) : 0;
}

} // namespace

bool DataStreamBuffer::Read(DataStreamOp& op) {
    op.mTransferred = 0;
    const uint64_t n = InsideBuffer(mSize, op);
    if (n == 0) return true;
    if (!op.mpBuffer) return false;
    std::memcpy(op.mpBuffer, mpData + op.mOffset, n);
    op.mTransferred = static_cast<uint32_t>(n);
    return true;
}

const void* DataStreamBuffer::LendBytes(uint64_t offset, uint64_t& size) {
    if (offset >= mSize || size == 0) {
        size = 0;
        return nullptr;
    }
    size = std::min(size, mSize - offset);
    return mpData + offset;
}

bool DataStreamBuffer::Write(DataStreamOp& op) {
    op.mTransferred = 0;
    const uint64_t n = InsideBuffer(mSize, op);
    if (n == 0) return true;
    if (!op.mpBuffer) return false;
    // The source may be memory this same stream has lent out, so the ranges can overlap.
    std::memmove(mpData + op.mOffset, op.mpBuffer, n);
    op.mTransferred = static_cast<uint32_t>(n);
    return true;
}

bool DataStreamBuffer::GetInfo(DataStreamInfo& info) {
    info.mSize = mSize;
    info.mDeviceClass = eDataStreamDevice_Memory;
    return true;
}

Ptr<DataStream> DataStreamBuffer::CreateSubStream(const DataStreamSubStreamRequest& request) {
    if (request.mOffset >= mSize) return CreateNullStream(request.mAddress);
    const uint64_t rest = mSize - request.mOffset;
    const uint64_t size = request.mSize == 0 ? rest : std::min(request.mSize, rest);
    return Ptr<DataStream>(new DataStreamBuffer(request.mAddress, mpData + request.mOffset, size));
}

Ptr<DataStream> CreateBufferStream(const ResourceAddress& address, void* pData, uint64_t size) {
    if (!pData || size == 0) return CreateNullStream(address);
    return Ptr<DataStream>(new DataStreamBuffer(address, pData, size));
}

Ptr<DataStream> CreateBufferStream(const Symbol& name, void* pData, uint64_t size) {
    return CreateBufferStream(ResourceAddress(name, eResourceScheme_Memory), pData, size);
}
