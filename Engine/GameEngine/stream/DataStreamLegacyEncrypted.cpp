/*
 * Serves a read-only decoded view of a source stream whose leading words are plain and whose
 * remaining data is cut into fixed-size blocks, each deciphered, bit-inverted or left alone
 * according to its index. Read copies from the single decoded block the stream keeps and calls
 * LoadBlock when the offset falls in another one. Decoding keeps every byte at its source offset.
 */
#include "GameEngine/stream/DataStreamLegacyEncrypted.h"

#include <algorithm>
#include <cstring>

#include "GameEngine/core/EngineHeap.h"

namespace {

struct LegacyLayout {
    uint32_t mBlockSize;
    uint32_t mCipherStride;
    uint32_t mInvertStride;
};

// Every kind other than 1 and 2 gets the last layout. There 24 is a multiple of 8, so no full
// block stays plain: each is deciphered or inverted.
LegacyLayout LayoutOfKind(int32_t kind) {
    switch (kind) {
    case 1: return {64, 64, 100};
    case 2: return {128, 32, 80};
    default: return {256, 8, 24};
    }
}

} // namespace

DataStreamLegacyEncrypted::DataStreamLegacyEncrypted(const Ptr<DataStream>& source, const ResourceAddress& address,
                                                     const Ptr<Blowfish>& cipher, int32_t kind, uint32_t dataStart)
    : DataStream(address), mpSource(source), mpCipher(cipher), mDataStart(dataStart) {
    const LegacyLayout layout = LayoutOfKind(kind);
    mBlockSize = layout.mBlockSize;
    mCipherStride = layout.mCipherStride;
    mInvertStride = layout.mInvertStride;
}

// Being noexcept, a null result makes the new expression yield null without running the
// constructor.
void* DataStreamLegacyEncrypted::operator new(size_t size) noexcept {
    return size <= UINT32_MAX ? EngineHeap::Alloc(static_cast<uint32_t>(size), alignof(DataStreamLegacyEncrypted))
                              : nullptr;
}

void DataStreamLegacyEncrypted::operator delete(void* block, size_t) noexcept { EngineHeap::Free(block); }

// Fills mBlock with decoded block k, using the priority of the read that needs it. The block
// counts as current only once decoding is done, so after a failure the next read loads it again.
bool DataStreamLegacyEncrypted::LoadBlock(uint64_t k, const DataStreamOp& op) {
    // Invalidated first: a failed read may have written part of the buffer.
    mCurrentBlock = -1;
    mBlockBytes = 0;

    DataStreamOp read;
    read.mpBuffer = mBlock;
    read.mSize = mBlockSize;
    read.mOffset = mDataStart + k * mBlockSize; // k * block size never exceeds the caller's offset
    read.mPriorityClass = op.mPriorityClass;
    read.mPriority = op.mPriority;
    if (!mpSource->Read(read)) return false;
    const uint32_t got = std::min(read.mTransferred, mBlockSize);

    // Only full blocks are transformed; a short one at the end of the source is passed on as
    // stored.
    if (got == mBlockSize) {
        // The cipher test comes first and wins when both strides divide k. With kind 2, blocks 0,
        // 32 and 160 are deciphered, block 80 stays plain and block 1 is inverted.
        if (k % mCipherStride == 0) {
            if (!mpCipher) return false;
            mpCipher->DecryptBlocks(mBlock, mBlockSize);
        } else if (k % mInvertStride != 0) {
            for (uint32_t i = 0; i < mBlockSize; ++i) mBlock[i] = static_cast<uint8_t>(~mBlock[i]);
        }
    }
    mBlockBytes = got;
    mCurrentBlock = static_cast<int64_t>(k);
    return true;
}

// With data starting at 8 and 64-byte blocks, reading 100 bytes at offset 4 takes 4 plain bytes,
// 64 from block 0 and 32 from block 1.
bool DataStreamLegacyEncrypted::Read(DataStreamOp& op) {
    op.mTransferred = 0;
    if (!mpSource) return false;
    if (op.mSize == 0) return true;
    if (!op.mpBuffer) return false;

    auto* out = static_cast<uint8_t*>(op.mpBuffer);
    uint64_t offset = op.mOffset;
    uint32_t remaining = op.mSize;

    // The leading words before the data are stored plain.
    if (offset < mDataStart) {
        DataStreamOp head;
        head.mpBuffer = out;
        head.mSize = static_cast<uint32_t>(std::min<uint64_t>(remaining, mDataStart - offset));
        head.mOffset = offset;
        head.mPriorityClass = op.mPriorityClass;
        head.mPriority = op.mPriority;
        if (!mpSource->Read(head)) return false; // what a failed read transferred is not trusted
        const uint32_t got = std::min(head.mTransferred, head.mSize);
        op.mTransferred = got;
        if (got < head.mSize) return true; // the source ends inside the leading words
        offset += got;
        remaining -= got;
    }

    while (remaining != 0) {
        const uint64_t p = offset - mDataStart;
        const uint64_t k = p / mBlockSize;
        const uint32_t o = static_cast<uint32_t>(p % mBlockSize);
        // On failure, mTransferred still counts the bytes copied before this block.
        if (static_cast<int64_t>(k) != mCurrentBlock && !LoadBlock(k, op)) return false;
        // The offset lies at or past the end of the data: the read succeeds with what it has so
        // far.
        if (o >= mBlockBytes) break;
        const uint32_t n = std::min(remaining, mBlockBytes - o);
        memcpy(out + op.mTransferred, mBlock + o, n);
        op.mTransferred += n;
        offset += n;
        remaining -= n;
        if (mBlockBytes < mBlockSize) break; // a short block ends the data
    }
    return true;
}

bool DataStreamLegacyEncrypted::Write(DataStreamOp& op) {
    op.mTransferred = 0;
    return false;
}

bool DataStreamLegacyEncrypted::GetInfo(DataStreamInfo& info) {
    if (!mpSource) return false;
    const bool ok = mpSource->GetInfo(info);
    // The source's answer is passed on except for this field, which is cleared even when the query
    // failed.
    info.mReserved = 0;
    return ok;
}

Ptr<DataStream> CreateLegacyEncryptedStream(const Ptr<DataStream>& source, const ResourceAddress& address,
                                            const Ptr<Blowfish>& cipher, int32_t kind, uint32_t dataStart) {
    return Ptr<DataStream>(new DataStreamLegacyEncrypted(source, address, cipher, kind, dataStart));
}
