#pragma once

// A 32-bit word of flag bits as stored files describe it: the type "Flags" with one int32 member "mFlags",
// streamed without a block of its own. Engine classes keep their flag words as plain integers of the same
// size and describe them with this type, so that the version tables name it as stored files do.

#include "GameEngine/meta/MetaRegistration.h"

#include <cstdint>

struct Flags {
    int32_t mFlags = 0;
};

template <>
struct MetaTypeName<Flags> {
    static constexpr auto kName = MetaName("Flags");
};
template <>
struct MetaTypeSetUp<Flags> {
    static void Describe(MetaTypeBuilder<Flags>& b);
};
