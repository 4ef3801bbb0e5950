#pragma once

#include "GameEngine/meta/MetaEnum.h"

#include <cstdint>

// The engine's blend modes, -1 "Default" to 14, which materials, particles and effects name. A value is
// stored as its bare number and shown as its name ("Alpha Test"); handles to it can be held, mixed, stored
// and read too.
class BlendMode : public EnumBase {
public:
    enum Value : int32_t {
        eDefault = -1,
        eNormal = 0,
        eAlpha = 1,
        eAlphaAlphaTest = 2,
        eAlphaTest = 3,
        eInverseAlphaTest = 4,
        eAdd = 5,
        eMultiply = 6,
        eInverseMultiply = 7,
        eAlphaAdd = 8,
        eAlphaSubtract = 9,
        eAlphaInverseAlphaTest = 10,
        eAddAlphaTest = 11,
        eAddInverseAlphaTest = 12,
        eMultiplyAlphaTest = 13,
        eMultiplyInverseAlphaTest = 14,
    };

    BlendMode() = default;
    explicit BlendMode(int32_t value) : mVal(value) {}
    bool operator==(const BlendMode& other) const { return mVal == other.mVal; }

    int32_t mVal = eDefault;
};

template <>
struct MetaTypeName<BlendMode> {
    static constexpr auto kName = MetaName("BlendMode");
};
template <>
struct MetaTypeSetUp<BlendMode> {
    static void Describe(MetaTypeBuilder<BlendMode>& b);
};
