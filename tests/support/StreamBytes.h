#pragma once

// Byte helpers shared by the test programs: little-endian fields, stored strings, and memory streams
// filled from or read back into byte vectors.

#include "GameEngine/core/Symbol.h"
#include "GameEngine/stream/DataStreamMemory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace testsupport {

using Bytes = std::vector<uint8_t>;

inline Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

inline Bytes LE32(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; }

inline Bytes LE64(uint64_t v) { return LE32(uint32_t(v)) + LE32(uint32_t(v >> 32)); }

inline Bytes Text(const char* text) { return Bytes(text, text + std::strlen(text)); }

// The stored form of a String: length, then the bytes.
inline Bytes StoredString(const char* text) { return LE32(uint32_t(std::strlen(text))) + Text(text); }

// Bytes that look random but repeat for a seed.
inline Bytes SeededBytes(size_t size, uint32_t seed) {
    Bytes bytes(size);
    for (auto& b : bytes) {
        seed = seed * 1664525u + 1013904223u;
        b = uint8_t(seed >> 24);
    }
    return bytes;
}

// The whole stream from offset 0; empty for no stream.
inline Bytes ReadAll(const Ptr<DataStream>& stream) {
    Bytes bytes;
    if (!stream) return bytes;
    bytes.resize(stream->GetSize());
    if (bytes.empty()) return bytes;
    DataStreamOp op;
    op.mpBuffer = bytes.data();
    op.mSize = uint32_t(bytes.size());
    op.mOffset = 0;
    EXPECT_TRUE(stream->Read(op));
    bytes.resize(op.mTransferred);
    return bytes;
}

// A memory stream on the engine heap holding `bytes`.
inline Ptr<DataStream> MemoryStreamOf(const Bytes& bytes, const char* name) {
    Ptr<DataStream> stream = CreateMemoryStream(Symbol(name), 0x1000, eMemoryStreamAlloc_EngineHeap);
    if (stream && !bytes.empty()) {
        DataStreamOp op;
        op.mpBuffer = const_cast<uint8_t*>(bytes.data());
        op.mSize = uint32_t(bytes.size());
        op.mOffset = 0;
        EXPECT_TRUE(stream->Write(op));
    }
    return stream;
}

} // namespace testsupport
