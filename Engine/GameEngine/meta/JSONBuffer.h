#pragma once

#include "GameEngine/meta/MetaRegistration.h"

#include <cstdint>

// Bytes decoded by a JSON meta stream for a sub-stream read. The stream keeps each buffer attached to
// itself (ObjOwner) so that the bytes live as long as the stream does; destroying the buffer frees them.
struct JSONBuffer {
    uint8_t* mpBytes = nullptr; // engine heap
    uint32_t mSize = 0;

    JSONBuffer() = default;
    JSONBuffer(const JSONBuffer&) = delete;
    JSONBuffer& operator=(const JSONBuffer&) = delete;
    ~JSONBuffer();
};

template <>
struct MetaTypeName<JSONBuffer> {
    static constexpr auto kName = MetaName("JSONBuffer");
};
template <>
struct MetaTypeSetUp<JSONBuffer> {
    static void Describe(MetaTypeBuilder<JSONBuffer>& b);
};
