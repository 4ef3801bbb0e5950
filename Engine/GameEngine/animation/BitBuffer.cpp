/*
 * Manages who owns the bytes behind a bit reader. Attached bytes are only pointed at, while
 * allocated ones are freed by Release, and the owned flag alone tells the two apart. Release also
 * resets position and error flag, so functions that must keep the position save it first.
 */
#include "GameEngine/animation/BitBuffer.h"

#include "GameEngine/core/EngineHeap.h"

BitBuffer::BitBuffer(const BitBuffer& other) { Copy(other); }

BitBuffer& BitBuffer::operator=(const BitBuffer& other) {
    if (this != &other) {
        Release();
        Copy(other);
    }
    return *this;
}

// Overwrites the pointer without freeing it, so the caller must hold no owned bytes: assignment
// releases first, and the copy constructor starts empty.
void BitBuffer::Copy(const BitBuffer& other) {
    mpData = other.mpData;
    mByteCount = other.mByteCount;
    mBitLength = other.mBitLength;
    mPosition = other.mPosition;
    mbError = other.mbError;
    mbOwned = false;
    if (!other.mbOwned || !other.mpData) return;
    // Two owners of one block would free it twice: an owning buffer's copy gets bytes of its own.
    uint8_t* bytes = static_cast<uint8_t*>(EngineHeap::AllocCategory(eErrorAlloc, other.mByteCount, 4));
    if (!bytes) {
        const uint32_t position = mPosition;
        // The owned flag is still false, so this drops the borrowed pointer without freeing the
        // other buffer's block.
        Release();
        mPosition = position;
        mbError = true;
        return;
    }
    std::memcpy(bytes, other.mpData, other.mByteCount);
    mpData = bytes;
    mbOwned = true;
}

bool BitBuffer::Attach(const void* bytes, uint32_t byteCount) {
    const uint32_t position = mPosition;
    Release();
    mPosition = position;
    // The limit is 536870911 bytes; one more would make the bit length 2^32, which wraps to 0.
    if (byteCount > UINT32_MAX / 8) {
        mbError = true;
        return false;
    }
    mpData = static_cast<const uint8_t*>(bytes);
    mByteCount = bytes ? byteCount : 0;
    mBitLength = mByteCount * 8;
    return true;
}

bool BitBuffer::AllocateBits(uint32_t bits) {
    Release();
    // Rounds up, so 9 bits take 2 bytes; the 64-bit sum keeps counts near the 32-bit maximum from
    // wrapping.
    const uint32_t bytes = uint32_t((uint64_t(bits) + 7) / 8);
    if (bytes == 0) return true;
    uint8_t* block = static_cast<uint8_t*>(EngineHeap::AllocCategory(eErrorAlloc, bytes, 4));
    if (!block) {
        mbError = true;
        return false;
    }
    std::memset(block, 0, bytes);
    mpData = block;
    mByteCount = bytes;
    // The exact bit count, not bytes * 8, so reads into the padding of the last byte fail.
    mBitLength = bits;
    mbOwned = true;
    return true;
}

bool BitBuffer::AllocateBytes(uint32_t bytes) {
    if (bytes > UINT32_MAX / 8) {
        Release();
        mbError = true;
        return false;
    }
    return AllocateBits(bytes * 8);
}

void BitBuffer::Release() {
    if (mbOwned) EngineHeap::Free(const_cast<uint8_t*>(mpData));
    mpData = nullptr;
    mByteCount = 0;
    mBitLength = 0;
    mPosition = 0;
    mbOwned = false;
    mbError = false;
}
