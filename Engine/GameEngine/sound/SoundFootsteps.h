#pragma once

#include "GameEngine/meta/MetaEnum.h"

#include <cstdint>

namespace SoundFootsteps {

// The floor material a footstep sounds like. There is no value 0.
struct EnumMaterial : EnumBase {
    enum : int32_t {
        eDefault = 1,
        eCarpet,
        eConcrete,
        eConcreteWet,
        eDirt,
        eGrass,
        eGrassTall,
        eGravel,
        eLeaves,
        eLinoleum,
        eMetalThick,
        eMetalThin,
        eMud,
        ePuddle,
        eSand,
        eSnow,
        eTileHard,
        eWood,
    };

    int32_t mVal = eDefault;

    EnumMaterial() = default;
    explicit EnumMaterial(int32_t value) : mVal(value) {}
    bool operator==(const EnumMaterial& other) const { return mVal == other.mVal; }
    // Maps keyed by material keep them in value order.
    bool operator<(const EnumMaterial& other) const { return mVal < other.mVal; }
};

} // namespace SoundFootsteps

template <>
struct MetaTypeName<SoundFootsteps::EnumMaterial> {
    static constexpr auto kName = MetaName("SoundFootsteps::EnumMaterial");
};
template <>
struct MetaTypeSetUp<SoundFootsteps::EnumMaterial> {
    static void Describe(MetaTypeBuilder<SoundFootsteps::EnumMaterial>& b);
};
