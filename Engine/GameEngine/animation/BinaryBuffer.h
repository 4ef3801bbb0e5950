#pragma once

#include "GameEngine/meta/MetaRegistration.h"

#include <cstdint>

// An owned block of opaque bytes that a record or resource carries (compiled programs, raw data), stored as
// a 32-bit size and the bytes. The bytes come from the engine heap, 32-byte aligned.
class BinaryBuffer {
public:
    BinaryBuffer() = default;
    // A copy owns its own bytes; a copy whose bytes cannot be had is empty.
    BinaryBuffer(const BinaryBuffer& other);
    BinaryBuffer& operator=(const BinaryBuffer& other);
    ~BinaryBuffer() { Clear(); }

    void Clear();
    // Replaces the bytes with size bytes copied from source (zeroes without one). False, and an empty
    // buffer, when the bytes cannot be had or the size is negative; a size of 0 empties the buffer.
    bool SetData(int32_t size, const void* source);
    void Swap(BinaryBuffer& other);

    const uint8_t* Data() const { return mpData; }
    int32_t Size() const { return mDataSize; }

    // Operation 74: the size as a 32-bit integer, then the bytes. Reading frees the old bytes first. A
    // negative size, or bytes that cannot be held (more than the stream holds, or refused by the heap),
    // answer eMetaOp_Failed3 with the buffer empty; when the stored bytes are there they are skipped, so the
    // stream stays in step with the members that follow.
    static int32_t MetaOperation_StreamMembers(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                               void* userData);

    // What operation 74 answers when the bytes cannot be held.
    static constexpr int32_t eMetaOp_Failed3 = 3;

private:
    uint8_t* mpData = nullptr;

public:
    int32_t mDataSize = 0;
};

template <>
struct MetaTypeName<BinaryBuffer> {
    static constexpr auto kName = MetaName("BinaryBuffer");
};
template <>
struct MetaTypeSetUp<BinaryBuffer> {
    static void Describe(MetaTypeBuilder<BinaryBuffer>& b);
};
