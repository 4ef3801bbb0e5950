/*
 * Holds one heap block and its byte count, and passes both through a meta stream. SetData does the
 * allocating for copies and stream reads alike, and it empties the buffer first, so a failed call
 * leaves a null pointer and a size of 0. Reading from a stream checks the stored size before any
 * memory is requested.
 */
#include "GameEngine/animation/BinaryBuffer.h"

#include "GameEngine/animation/KeyframedValueMeta.h"
#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/meta/MetaStream.h"

#include <cstring>
#include <utility>

BinaryBuffer::BinaryBuffer(const BinaryBuffer& other) { SetData(other.mDataSize, other.mpData); }

BinaryBuffer& BinaryBuffer::operator=(const BinaryBuffer& other) {
    if (this != &other) {
        // The copy is made before the old bytes are touched; after the swap they belong to the
        // local, whose destructor frees them. If the copy got no memory, this buffer ends up
        // empty.
        BinaryBuffer copy(other);
        Swap(copy);
    }
    return *this;
}

void BinaryBuffer::Clear() {
    if (mpData) EngineHeap::Free(mpData);
    mpData = nullptr;
    mDataSize = 0;
}

bool BinaryBuffer::SetData(int32_t size, const void* source) {
    Clear();
    if (size == 0) return true;
    // Must come before the unsigned cast below, where -1 would become a request for 4294967295
    // bytes.
    if (size < 0) return false;
    mpData = static_cast<uint8_t*>(EngineHeap::AllocCategory(eErrorAlloc, uint32_t(size), 32));
    if (!mpData) return false;
    if (source)
        std::memcpy(mpData, source, size_t(size));
    else
        std::memset(mpData, 0, size_t(size));
    // Set only once the block exists, so no early return leaves a size without bytes.
    mDataSize = size;
    return true;
}

void BinaryBuffer::Swap(BinaryBuffer& other) {
    std::swap(mpData, other.mpData);
    std::swap(mDataSize, other.mDataSize);
}

int32_t BinaryBuffer::MetaOperation_StreamMembers(void* object, MetaClassDescription*, MetaMemberEntry*,
                                                  void* userData) {
    auto* stream = static_cast<MetaStream*>(userData);
    if (!object || !stream) return eMetaOp_Fail;
    BinaryBuffer& buffer = *static_cast<BinaryBuffer*>(object);
    if (stream->mMode == eMetaStream_Read) {
        buffer.Clear();
        int32_t size = 0;
        if (!stream->Value32(&size)) return eMetaOp_Fail;
        if (size == 0) return eMetaOp_Succeed;
        if (size < 0) {
            stream->AddError(0, String::Format("A stored BinaryBuffer has a negative size (%d)", int(size)));
            return eMetaOp_Failed3;
        }
        // A damaged size is refused before it reaches the heap: 1000 stored with 200 bytes left
        // reports an error and allocates nothing.
        const uint64_t left = KeyframedMetaDetail::BytesLeftInBlock(*stream);
        if (uint64_t(size) > left) {
            stream->AddError(0, String::Format("A stored BinaryBuffer of %d bytes is longer than the %llu left",
                                               int(size), (unsigned long long)left));
            return eMetaOp_Failed3;
        }
        if (!buffer.SetData(size, nullptr)) {
            // The stream stands just after the size here, so the bytes are stepped over to reach
            // the next member.
            stream->AdvanceBytes(size);
            return eMetaOp_Failed3;
        }
        if (!stream->RawBytes(buffer.mpData, uint32_t(size))) {
            buffer.Clear();
            return eMetaOp_Fail;
        }
        return eMetaOp_Succeed;
    }
    // Modes other than reading arrive here; the stream is given a local copy of the size, and an
    // empty buffer sends the size alone.
    int32_t size = buffer.mDataSize;
    if (!stream->Value32(&size)) return eMetaOp_Fail;
    if (size > 0 && !stream->RawBytes(buffer.mpData, uint32_t(size))) return eMetaOp_Fail;
    return eMetaOp_Succeed;
}

void MetaTypeSetUp<BinaryBuffer>::Describe(MetaTypeBuilder<BinaryBuffer>& b) {
    b.Member("mDataSize", &BinaryBuffer::mDataSize);
    b.Operation(MetaOperation_StreamMembers, &BinaryBuffer::MetaOperation_StreamMembers);
}
