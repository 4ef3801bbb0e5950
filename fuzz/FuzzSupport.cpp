/*
 * Turns input bytes into an engine stream, and reads any stream in a pattern fixed by a seed, so
 * that a replayed input repeats the same reads. Results of those reads are ignored: short and
 * failing ones are part of the exercise.
 */
#include "fuzz/FuzzSupport.h"

#include "GameEngine/core/Symbol.h"
#include "GameEngine/stream/DataStreamMemory.h"

#include <algorithm>
#include <vector>

Ptr<DataStream> FuzzStreamOf(const uint8_t* data, size_t size, const char* name) {
    Ptr<DataStream> stream = CreateMemoryStream(Symbol(name), 0x10000, eMemoryStreamAlloc_EngineHeap);
    if (!stream || size == 0) return stream;
    DataStreamOp op;
    op.mpBuffer = const_cast<uint8_t*>(data);
    // The operation's size has 32 bits, so a larger input is cut to UINT32_MAX instead of
    // wrapping.
    op.mSize = static_cast<uint32_t>(std::min<size_t>(size, UINT32_MAX));
    op.mOffset = 0;
    if (!stream->Write(op)) return nullptr;
    return stream;
}

namespace {

uint32_t Next(uint32_t& seed) {
    seed = seed * 1664525u + 1013904223u;
    // The low bits of such a generator repeat quickly, so they are dropped.
    return seed >> 8;
}

void ReadWindow(const Ptr<DataStream>& stream, uint64_t offset, uint32_t length, std::vector<uint8_t>& buffer) {
    buffer.resize(std::max<size_t>(buffer.size(), length));
    DataStreamOp op;
    op.mpBuffer = buffer.data();
    op.mSize = length;
    op.mOffset = offset;
    stream->Read(op);
}

} // namespace

void FuzzReadThrough(const Ptr<DataStream>& stream, uint32_t seed) {
    if (!stream) return;
    DataStreamInfo info;
    stream->GetInfo(info);
    // Sizes read from a hostile header may be anything: what is read is bounded here, not by them.
    const uint64_t size = std::min<uint64_t>(stream->GetSize(), 1u << 22);
    std::vector<uint8_t> buffer;
    for (uint64_t at = 0; at < size;) {
        // A piece has 1 to 70000 bytes, so it can exceed the 0x10000 given to FuzzStreamOf's
        // streams, and the last one may run past the end.
        const uint32_t piece = 1 + Next(seed) % 70000;
        ReadWindow(stream, at, piece, buffer);
        at += piece;
    }
    for (int i = 0; i < 4; ++i) {
        // Offsets reach up to 15 bytes past the end: a size of 100 gives 0 to 115.
        const uint64_t offset = size ? Next(seed) % (size + 16) : Next(seed) % 16;
        const uint32_t length = 1 + Next(seed) % 5000;
        ReadWindow(stream, offset, length, buffer);
        if (Ptr<DataStream> sub = stream->CreateSubStream(offset, length)) ReadWindow(sub, 0, length, buffer);
    }
}
