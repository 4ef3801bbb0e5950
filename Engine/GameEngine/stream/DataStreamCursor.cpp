/*
 * Turns positioned stream transfers into sequential ones by carrying mPosition from one call to
 * the next. The integer helpers go through Read and Write and fix the byte order themselves, so
 * the host's own order doesn't matter.
 */
#include "GameEngine/stream/DataStreamCursor.h"

#include <algorithm>

bool DataStreamCursor::Read(void* buffer, uint32_t size, uint32_t* transferred) {
    if (transferred) *transferred = 0;
    if (!mpStream) return false;
    DataStreamOp op;
    op.mpBuffer = buffer;
    op.mSize = size;
    op.mOffset = mPosition;
    const bool result = mpStream->Read(op);
    // The count is capped at the request, so a stream reporting more cannot push the position past
    // the buffer's worth. The position advances even when the stream answered false.
    const uint32_t moved = std::min(op.mTransferred, size);
    mPosition += moved;
    if (transferred) *transferred = moved;
    return result;
}

bool DataStreamCursor::Write(const void* buffer, uint32_t size, uint32_t* transferred) {
    if (transferred) *transferred = 0;
    if (!mpStream) return false;
    DataStreamOp op;
    // DataStreamOp has one non-const buffer pointer for both directions, hence the cast.
    op.mpBuffer = const_cast<void*>(buffer);
    op.mSize = size;
    op.mOffset = mPosition;
    const bool result = mpStream->Write(op);
    const uint32_t moved = std::min(op.mTransferred, size);
    mPosition += moved;
    if (transferred) *transferred = moved;
    return result;
}

bool DataStreamCursor::ReadUint32(uint32_t& value) {
    uint8_t bytes[4] = {};
    uint32_t got = 0;
    // A short read leaves value untouched, but the position has still moved past the bytes that
    // arrived.
    if (!Read(bytes, 4, &got) || got != 4) return false;
    value = uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
    return true;
}

bool DataStreamCursor::ReadUint64(uint64_t& value) {
    uint8_t bytes[8] = {};
    uint32_t got = 0;
    if (!Read(bytes, 8, &got) || got != 8) return false;
    value = 0;
    // Starts at the most significant byte: 34 12 followed by six zero bytes gives 0x1234.
    for (int i = 7; i >= 0; --i) value = value << 8 | bytes[i];
    return true;
}

bool DataStreamCursor::WriteUint32(uint32_t value) {
    const uint8_t bytes[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
    uint32_t moved = 0;
    return Write(bytes, 4, &moved) && moved == 4;
}

bool DataStreamCursor::WriteUint64(uint64_t value) {
    uint8_t bytes[8];
    for (int i = 0; i < 8; ++i) bytes[i] = uint8_t(value >> (8 * i));
    uint32_t moved = 0;
    return Write(bytes, 8, &moved) && moved == 8;
}
