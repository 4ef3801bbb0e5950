#pragma once

#include "GameEngine/meta/MetaRegistration.h"

#include <cstdint>

// A row of the sound system's reverb preset table, by number (0 to 23); a negative number stands for the
// default reverb definition.
struct SoundReverbPreset {
    // The rows of the preset table.
    static constexpr int32_t kPresetCount = 24;

    int32_t mPreset = 0;

    SoundReverbPreset() = default;
    explicit SoundReverbPreset(int32_t preset) : mPreset(preset) {}
    bool operator==(const SoundReverbPreset& other) const { return mPreset == other.mPreset; }
};

template <>
struct MetaTypeName<SoundReverbPreset> {
    static constexpr auto kName = MetaName("SoundReverbPreset");
};
template <>
struct MetaTypeSetUp<SoundReverbPreset> {
    static void Describe(MetaTypeBuilder<SoundReverbPreset>& b);
};
