#pragma once

// A 32-bit word of flag bits as stored files describe it: the type "Flags" with one int32 member "mFlags",
// streamed without a block of its own. Engine classes keep their flag words as plain integers of the same
// size and describe them with this type, so that the version tables name it as stored files do.

#include "GameEngine/meta/MetaRegistration.h"

#include <cstdint>

struct Flags {
    int32_t mFlags = 0;

    Flags() = default;
    explicit Flags(uint32_t bits) : mFlags(static_cast<int32_t>(bits)) {}

    uint32_t Bits() const { return static_cast<uint32_t>(mFlags); }
    // Whether any of the bits is set.
    bool Test(uint32_t bits) const { return (Bits() & bits) != 0; }
    void Set(uint32_t bits) { mFlags = static_cast<int32_t>(Bits() | bits); }
    void Clear(uint32_t bits) { mFlags = static_cast<int32_t>(Bits() & ~bits); }
    void Assign(uint32_t bits, bool on) { on ? Set(bits) : Clear(bits); }

    bool operator==(const Flags&) const = default;
};

template <>
struct MetaTypeName<Flags> {
    static constexpr auto kName = MetaName("Flags");
};
template <>
struct MetaTypeSetUp<Flags> {
    static void Describe(MetaTypeBuilder<Flags>& b);
};
