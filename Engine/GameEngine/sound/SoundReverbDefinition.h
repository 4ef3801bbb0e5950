#pragma once

#include "GameEngine/meta/MetaTypeDeclaration.h"

#include <cstdint>

// A reverb record in the older layout of the preset table: levels in millibels, times in seconds. Only some of its
// fields are read; the others are kept so that a row reads as its published form.
struct SoundLegacyReverbProperties {
    int32_t mInstance;
    int32_t mEnvironment; // -1: off
    float mEnvDiffusion;
    int32_t mRoom;
    int32_t mRoomHF;
    int32_t mRoomLF;
    float mDecayTime;
    float mDecayHFRatio;
    float mDecayLFRatio;
    int32_t mReflections;
    float mReflectionsDelay;
    int32_t mReverb;
    float mReverbDelay;
    float mModulationTime;
    float mModulationDepth;
    float mHFReference;
    float mLFReference;
    float mDiffusion;
    float mDensity;
    uint32_t mFlags;
};

// The mixer's reverb parameters that a definition converts to: times in milliseconds, gains in decibels,
// frequencies in hertz, ratios and mixes in percent.
struct SoundReverbProperties {
    float mDecayTime;
    float mEarlyDelay;
    float mLateDelay;
    float mHFReference;
    float mHFDecayRatio;
    float mDiffusion;
    float mDensity;
    float mLowShelfFrequency;
    float mLowShelfGain;
    float mHighCut;
    float mEarlyLateMix;
    float mWetLevel;
};

// A reverb environment in the terms of the interactive 3D audio reverb model: levels in decibels, times in
// seconds, diffusion and density in percent. The defaults are the "Generic" environment.
class SoundReverbDefinition {
public:
    static constexpr int32_t kPresetCount = 24;

    bool mbEnabled = true;
    float mfRoomEffectLevel = -10.0f;
    float mfRoomEffectLevelHighFrequency = -1.0f;
    float mfRoomEffectLevelLowFrequency = 0.0f;
    float mfDecayTime = 1.49f;
    float mfDecayHighFrequencyRatio = 0.83f;
    float mfReflections = -26.02f;
    float mfReflectionsDelay = 0.007f;
    float mfReverb = 2.0f;
    float mfReverbDelay = 0.011f;
    float mfHighFrequencyReference = 5000.0f;
    float mfLowFrequencyReference = 250.0f;
    float mfDiffusion = 100.0f;
    float mfDensity = 100.0f;

    // A row of the preset table; a negative index, or one past the table, gives the defaults.
    static SoundReverbDefinition FromPreset(int32_t preset);
    static SoundReverbDefinition FromLegacy(const SoundLegacyReverbProperties& legacy);
    // The name of a preset row; empty outside the table.
    static const char* PresetName(int32_t preset);
    static const SoundLegacyReverbProperties* PresetRow(int32_t preset);

    bool operator==(const SoundReverbDefinition& other) const;
    bool operator!=(const SoundReverbDefinition& other) const { return !(*this == other); }

    // From a towards b by t (clamped to [0, 1], NaN as 0). An enabled start stays enabled until it arrives at a
    // disabled end, so that a reverb fading out is heard to the end.
    static SoundReverbDefinition Blend(const SoundReverbDefinition& a, const SoundReverbDefinition& b, float t);
    // The mixer's parameters; the enable switch is the caller's to apply.
    SoundReverbProperties ToFmodReverbProperties() const;
};

template <>
struct MetaTypeName<SoundReverbDefinition> {
    static constexpr auto kName = MetaName("SoundReverbDefinition");
};
template <>
struct MetaTypeSetUp<SoundReverbDefinition> {
    static void Describe(MetaTypeBuilder<SoundReverbDefinition>& b);
};
