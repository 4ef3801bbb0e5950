#pragma once

#include "GameEngine/meta/MetaTypeDeclaration.h"

#include <cstdint>

// The engine's blend modes, -1 "Default" to 14, which materials and effects name. The type is also named
// and described, so that handles to it can be held, mixed, stored and read.
class BlendMode {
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
};

template <>
struct MetaTypeName<BlendMode> {
    static constexpr auto kName = MetaName("BlendMode");
};
template <>
struct MetaTypeSetUp<BlendMode> {
    static void Describe(MetaTypeBuilder<BlendMode>& b);
};
