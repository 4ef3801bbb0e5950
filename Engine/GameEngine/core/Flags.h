#pragma once

#include "GameEngine/meta/MetaTypeName.h"
#include "GameEngine/meta/MetaTypeDeclaration.h"

#include <cstdint>

// A 32-bit word of flag bits, described as its own type so that stored layouts name it.
struct Flags {
    uint32_t mFlags = 0;

    Flags() = default;
    explicit Flags(uint32_t bits) : mFlags(bits) {}

    // Whether any of the bits is set.
    bool Test(uint32_t bits) const { return (mFlags & bits) != 0; }
    void Set(uint32_t bits) { mFlags |= bits; }
    void Clear(uint32_t bits) { mFlags &= ~bits; }
    void Assign(uint32_t bits, bool on) { on ? Set(bits) : Clear(bits); }

    bool operator==(const Flags&) const = default;
};

// One member "mFlags" (int32), stored without a block; operations 6 (from an int32 only) and 4.
template <>
struct MetaTypeName<Flags> {
    static constexpr auto kName = MetaName("Flags");
};
template <>
struct MetaTypeSetUp<Flags> {
    static void Describe(MetaTypeBuilder<Flags>& b);
};
