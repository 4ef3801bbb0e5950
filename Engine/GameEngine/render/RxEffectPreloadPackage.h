#pragma once

#include <cstdint>

#include "GameEngine/containers/DCArray.h"
#include "GameEngine/meta/MetaTypeDeclaration.h"

// The effects and variances a game needed, each with the time after the start of a recording when it was
// first needed (".rxfxbpreloadpack"). Written by the effect preload manager's recording, replayed by its
// preloading. Both arrays are sorted by time.
class RxEffectPreloadPackage {
public:
    struct EffectEntry {
        int32_t mEffectType = 0;
        uint32_t mFeatures = 0;
        float mTimeNeeded = 0.0f;
    };
    struct VarianceEntry {
        int32_t mEffectType = 0;
        uint32_t mFeatures = 0;
        // Without the blend-mode bits when a blend mode is given.
        uint32_t mVariance = 0;
        // -1 for none.
        int32_t mBlendMode = 0;
        float mTimeNeeded = 0.0f;
    };

    DCArray<EffectEntry> mEffectEntries;
    DCArray<VarianceEntry> mVarianceEntries;
};

template <>
struct MetaTypeName<RxEffectPreloadPackage> {
    static constexpr auto kName = MetaName("RxEffectPreloadPackage");
};
template <>
struct MetaTypeName<RxEffectPreloadPackage::EffectEntry> {
    static constexpr auto kName = MetaName("RxEffectPreloadPackage::EffectEntry");
};
template <>
struct MetaTypeName<RxEffectPreloadPackage::VarianceEntry> {
    static constexpr auto kName = MetaName("RxEffectPreloadPackage::VarianceEntry");
};
template <>
struct MetaTypeSetUp<RxEffectPreloadPackage> {
    static void Describe(MetaTypeBuilder<RxEffectPreloadPackage>& b);
};
template <>
struct MetaTypeSetUp<RxEffectPreloadPackage::EffectEntry> {
    static void Describe(MetaTypeBuilder<RxEffectPreloadPackage::EffectEntry>& b);
};
template <>
struct MetaTypeSetUp<RxEffectPreloadPackage::VarianceEntry> {
    static void Describe(MetaTypeBuilder<RxEffectPreloadPackage::VarianceEntry>& b);
};
