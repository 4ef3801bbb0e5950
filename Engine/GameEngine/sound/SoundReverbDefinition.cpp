/*
 * Holds the constant table of reverb presets and turns reverb settings from one form into another.
 * A preset number selects a table row, FromLegacy rescales that row into a definition in decibels
 * and seconds, Blend mixes two definitions, and ToFmodReverbProperties derives the mixer's
 * parameters from one. These functions read their arguments and the table and keep no state, so
 * they need no order of calls. Comparison, blending and the meta description each go through the
 * same fourteen values, so a new value has to be added to all three.
 */
#include "GameEngine/sound/SoundReverbDefinition.h"

#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaRegistration.h"

#include <algorithm>
#include <cmath>

namespace {

// Within the members of SoundReverbDefinition the plain name PresetRow finds the static method,
// not this struct.
struct PresetRow {
    const char* mName;
    SoundLegacyReverbProperties mProperties;
};

// Row 0 turns the reverb off; rows 1 to 23 are the standard environments in their usual order (row n is
// environment n - 1), their gains in millibels (2000 log10 of the linear gain, to the nearest whole one).
// Fields: instance, environment, environment diffusion, room, room HF, room LF, decay time, decay HF ratio,
// decay LF ratio, reflections, reflections delay, reverb, reverb delay, modulation time, modulation depth,
// HF reference, LF reference, diffusion, density, flags.
constexpr PresetRow kPresets[SoundReverbDefinition::kPresetCount] = {
    {"Off", {0, -1, 1.0f, -10000, -10000, 0, 1.0f, 1.0f, 1.0f, -2602, 0.007f, 200, 0.011f, 0.25f, 0.0f, 5000.0f, 250.0f, 0.0f, 0.0f, 0}},
    {"Generic", {0, 0, 1.0f, -1000, -100, 0, 1.49f, 0.83f, 1.0f, -2602, 0.007f, 200, 0.011f, 0.25f, 0.0f, 5000.0f, 250.0f, 100.0f, 100.0f, 0}},
    {"Padded Cell", {0, 1, 1.0f, -1000, -6000, 0, 0.17f, 0.1f, 1.0f, -1204, 0.001f, 207, 0.002f, 0.25f, 0.0f, 5000.0f, 250.0f, 100.0f, 17.15f, 0}},
    {"Room", {0, 2, 1.0f, -1000, -454, 0, 0.4f, 0.83f, 1.0f, -1646, 0.002f, 53, 0.003f, 0.25f, 0.0f, 5000.0f, 250.0f, 100.0f, 42.87f, 0}},
    {"Bathroom", {0, 3, 1.0f, -1000, -1200, 0, 1.49f, 0.54f, 1.0f, -370, 0.007f, 1030, 0.011f, 0.25f, 0.0f, 5000.0f, 250.0f, 100.0f, 17.15f, 0}},
    {"Living Room", {0, 4, 1.0f, -1000, -6000, 0, 0.5f, 0.1f, 1.0f, -1376, 0.003f, -1104, 0.004f, 0.25f, 0.0f, 5000.0f, 250.0f, 100.0f, 97.66f, 0}},
    {"Stone Room", {0, 5, 1.0f, -1000, -300, 0, 2.31f, 0.64f, 1.0f, -711, 0.012f, 83, 0.017f, 0.25f, 0.0f, 5000.0f, 250.0f, 100.0f, 100.0f, 0}},
    {"Auditorium", {0, 6, 1.0f, -1000, -476, 0, 4.32f, 0.59f, 1.0f, -789, 0.02f, -289, 0.03f, 0.25f, 0.0f, 5000.0f, 250.0f, 100.0f, 100.0f, 0}},
    {"Concert Hall", {0, 7, 1.0f, -1000, -500, 0, 3.92f, 0.7f, 1.0f, -1230, 0.02f, -2, 0.029f, 0.25f, 0.0f, 5000.0f, 250.0f, 100.0f, 100.0f, 0}},
    {"Cave", {0, 8, 1.0f, -1000, 0, 0, 2.91f, 1.3f, 1.0f, -602, 0.015f, -302, 0.022f, 0.25f, 0.0f, 5000.0f, 250.0f, 100.0f, 100.0f, 0}},
    {"Arena", {0, 9, 1.0f, -1000, -698, 0, 7.24f, 0.33f, 1.0f, -1166, 0.02f, 16, 0.03f, 0.25f, 0.0f, 5000.0f, 250.0f, 100.0f, 100.0f, 0}},
    {"Hangar", {0, 10, 1.0f, -1000, -1000, 0, 10.05f, 0.23f, 1.0f, -602, 0.02f, 198, 0.03f, 0.25f, 0.0f, 5000.0f, 250.0f, 100.0f, 100.0f, 0}},
    {"Carpeted Hallway", {0, 11, 1.0f, -1000, -4000, 0, 0.3f, 0.1f, 1.0f, -1831, 0.002f, -1630, 0.03f, 0.25f, 0.0f, 5000.0f, 250.0f, 100.0f, 42.87f, 0}},
    {"Hallway", {0, 12, 1.0f, -1000, -300, 0, 1.49f, 0.59f, 1.0f, -1219, 0.007f, 441, 0.011f, 0.25f, 0.0f, 5000.0f, 250.0f, 100.0f, 36.45f, 0}},
    {"Stone Corridor", {0, 13, 1.0f, -1000, -237, 0, 2.7f, 0.79f, 1.0f, -1214, 0.013f, 395, 0.02f, 0.25f, 0.0f, 5000.0f, 250.0f, 100.0f, 100.0f, 0}},
    {"Alley", {0, 14, 1.0f, -1000, -270, 0, 1.49f, 0.86f, 1.0f, -1204, 0.007f, -4, 0.011f, 0.25f, 0.0f, 5000.0f, 250.0f, 30.0f, 100.0f, 0}},
    {"Forest", {0, 15, 1.0f, -1000, -3300, 0, 1.49f, 0.54f, 1.0f, -2560, 0.162f, -229, 0.088f, 0.25f, 0.0f, 5000.0f, 250.0f, 30.0f, 100.0f, 0}},
    {"City", {0, 16, 1.0f, -1000, -800, 0, 1.49f, 0.67f, 1.0f, -2273, 0.007f, -1691, 0.011f, 0.25f, 0.0f, 5000.0f, 250.0f, 50.0f, 100.0f, 0}},
    {"Mountains", {0, 17, 1.0f, -1000, -2501, 0, 1.49f, 0.21f, 1.0f, -2781, 0.3f, -1434, 0.1f, 0.25f, 0.0f, 5000.0f, 250.0f, 27.0f, 100.0f, 0}},
    {"Quarry", {0, 18, 1.0f, -1000, -1000, 0, 1.49f, 0.83f, 1.0f, -10000, 0.061f, 500, 0.025f, 0.25f, 0.0f, 5000.0f, 250.0f, 100.0f, 100.0f, 0}},
    {"Plain", {0, 19, 1.0f, -1000, -2000, 0, 1.49f, 0.5f, 1.0f, -2466, 0.179f, -1926, 0.1f, 0.25f, 0.0f, 5000.0f, 250.0f, 21.0f, 100.0f, 0}},
    {"Parking Lot", {0, 20, 1.0f, -1000, 0, 0, 1.65f, 1.5f, 1.0f, -1363, 0.008f, -1153, 0.012f, 0.25f, 0.0f, 5000.0f, 250.0f, 100.0f, 100.0f, 0}},
    {"Sewer Pipe", {0, 21, 1.0f, -1000, -1000, 0, 2.81f, 0.14f, 1.0f, 429, 0.014f, 1023, 0.021f, 0.25f, 0.0f, 5000.0f, 250.0f, 80.0f, 30.71f, 0}},
    {"Underwater", {0, 22, 1.0f, -1000, -4000, 0, 1.49f, 0.1f, 1.0f, -449, 0.007f, 1700, 0.011f, 1.18f, 0.348f, 5000.0f, 250.0f, 100.0f, 36.45f, 0}},
};

// Reports success and writes nothing, since the definition has no member that could take a name.
int32_t AssignReverbName(void*, MetaClassDescription*, MetaMemberEntry*, void*) { return eMetaOp_Succeed; }

} // namespace

// The pointer leads into the constant table, so it stays valid for the whole run and must not be
// freed. Indices -1 and 24 both give null.
const SoundLegacyReverbProperties* SoundReverbDefinition::PresetRow(int32_t preset) {
    return preset >= 0 && preset < kPresetCount ? &kPresets[preset].mProperties : nullptr;
}

const char* SoundReverbDefinition::PresetName(int32_t preset) {
    return preset >= 0 && preset < kPresetCount ? kPresets[preset].mName : "";
}

// Row 0 and a negative index differ: 0 gives a disabled reverb, while -1 gives the default
// definition, which is enabled.
SoundReverbDefinition SoundReverbDefinition::FromPreset(int32_t preset) {
    // Past the table there is no row to read: the defaults, as for a negative index.
    const SoundLegacyReverbProperties* row = PresetRow(preset);
    return row ? FromLegacy(*row) : SoundReverbDefinition();
}

// Levels go from millibels to decibels by a factor of 0.01: a room of -1000 becomes -10 dB and
// reflections of -2602 become -26.02 dB. Times, ratios and reference frequencies pass unchanged.
// The low-frequency decay ratio, modulation, environment diffusion, instance and flags have no
// counterpart here and are dropped.
SoundReverbDefinition SoundReverbDefinition::FromLegacy(const SoundLegacyReverbProperties& legacy) {
    SoundReverbDefinition d;
    // Only the value -1 means off; the other environment numbers do not affect the result.
    d.mbEnabled = legacy.mEnvironment != -1;
    d.mfRoomEffectLevel = float(legacy.mRoom) * 0.01f;
    d.mfRoomEffectLevelHighFrequency = float(legacy.mRoomHF) * 0.01f;
    d.mfRoomEffectLevelLowFrequency = float(legacy.mRoomLF) * 0.01f;
    d.mfDecayTime = legacy.mDecayTime;
    d.mfDecayHighFrequencyRatio = legacy.mDecayHFRatio;
    d.mfReflections = float(legacy.mReflections) * 0.01f;
    d.mfReflectionsDelay = legacy.mReflectionsDelay;
    d.mfReverb = float(legacy.mReverb) * 0.01f;
    d.mfReverbDelay = legacy.mReverbDelay;
    d.mfHighFrequencyReference = legacy.mHFReference;
    d.mfLowFrequencyReference = legacy.mLFReference;
    d.mfDiffusion = legacy.mDiffusion;
    d.mfDensity = legacy.mDensity;
    return d;
}

// The floats are compared exactly, so values that differ by a rounding step count as different,
// and a NaN makes a definition unequal even to itself. The sound system's UpdateReverb relies on
// this test to decide whether to send a change.
bool SoundReverbDefinition::operator==(const SoundReverbDefinition& o) const {
    return mbEnabled == o.mbEnabled && mfRoomEffectLevel == o.mfRoomEffectLevel &&
           mfRoomEffectLevelHighFrequency == o.mfRoomEffectLevelHighFrequency &&
           mfRoomEffectLevelLowFrequency == o.mfRoomEffectLevelLowFrequency && mfDecayTime == o.mfDecayTime &&
           mfDecayHighFrequencyRatio == o.mfDecayHighFrequencyRatio && mfReflections == o.mfReflections &&
           mfReflectionsDelay == o.mfReflectionsDelay && mfReverb == o.mfReverb && mfReverbDelay == o.mfReverbDelay &&
           mfHighFrequencyReference == o.mfHighFrequencyReference &&
           mfLowFrequencyReference == o.mfLowFrequencyReference && mfDiffusion == o.mfDiffusion &&
           mfDensity == o.mfDensity;
}

SoundReverbDefinition SoundReverbDefinition::Blend(const SoundReverbDefinition& a, const SoundReverbDefinition& b,
                                                   float t) {
    // The negated test is true for NaN as well as for negative values; a plain t < 0 would let NaN
    // through into every field.
    if (!(t >= 0.0f)) t = 0.0f;
    if (t > 1.0f) t = 1.0f;
    // Levels are mixed in decibels, not as linear gains: from -10 to -20 at t = 0.25 gives -12.5.
    const auto mix = [t](float from, float to) { return from + (to - from) * t; };
    SoundReverbDefinition d;
    // An enabled end switches the reverb on at once, even at t = 0. With an enabled start and a
    // disabled end, t = 0.99 is still on and t = 1 is off.
    d.mbEnabled = b.mbEnabled || t >= 1.0f ? b.mbEnabled : a.mbEnabled;
    d.mfRoomEffectLevel = mix(a.mfRoomEffectLevel, b.mfRoomEffectLevel);
    d.mfRoomEffectLevelHighFrequency = mix(a.mfRoomEffectLevelHighFrequency, b.mfRoomEffectLevelHighFrequency);
    d.mfRoomEffectLevelLowFrequency = mix(a.mfRoomEffectLevelLowFrequency, b.mfRoomEffectLevelLowFrequency);
    d.mfDecayTime = mix(a.mfDecayTime, b.mfDecayTime);
    d.mfDecayHighFrequencyRatio = mix(a.mfDecayHighFrequencyRatio, b.mfDecayHighFrequencyRatio);
    d.mfReflections = mix(a.mfReflections, b.mfReflections);
    d.mfReflectionsDelay = mix(a.mfReflectionsDelay, b.mfReflectionsDelay);
    d.mfReverb = mix(a.mfReverb, b.mfReverb);
    d.mfReverbDelay = mix(a.mfReverbDelay, b.mfReverbDelay);
    d.mfHighFrequencyReference = mix(a.mfHighFrequencyReference, b.mfHighFrequencyReference);
    d.mfLowFrequencyReference = mix(a.mfLowFrequencyReference, b.mfLowFrequencyReference);
    d.mfDiffusion = mix(a.mfDiffusion, b.mfDiffusion);
    d.mfDensity = mix(a.mfDensity, b.mfDensity);
    return d;
}

SoundReverbProperties SoundReverbDefinition::ToFmodReverbProperties() const {
    SoundReverbProperties p;
    // The mixer counts in milliseconds, so a decay of 1.49 seconds becomes 1490.
    p.mDecayTime = mfDecayTime * 1000.0f;
    p.mEarlyDelay = mfReflectionsDelay * 1000.0f;
    p.mLateDelay = mfReverbDelay * 1000.0f;
    p.mHFReference = mfHighFrequencyReference;
    // The ratio becomes a percentage with a ceiling of 100: 0.83 gives 83, while the Cave row's
    // 1.3 would give 130 and is cut to 100.
    p.mHFDecayRatio = std::clamp(mfDecayHighFrequencyRatio * 100.0f, 0.0f, 100.0f);
    p.mDiffusion = mfDiffusion;
    p.mDensity = mfDensity;
    p.mLowShelfFrequency = mfLowFrequencyReference;
    p.mLowShelfGain = std::clamp(mfRoomEffectLevelLowFrequency, -36.0f, 12.0f);
    float highCut = 20000.0f;
    // Only a real cut gets a computed frequency. At 0 dB the gain g is 1 and the formula would
    // divide by zero, and above 0 dB it would take the root of a negative number, so both keep the
    // fully open 20000 Hz.
    if (mfRoomEffectLevelHighFrequency < 0.0f) {
        const float g = std::pow(10.0f, mfRoomEffectLevelHighFrequency * 0.05f);
        // For -1 dB and a 5000 Hz reference, g is about 0.891, the root about 0.349 and the cut
        // about 14300 Hz. A deeper cut lowers it: -60 dB gives about 158 Hz.
        highCut = p.mHFReference / std::sqrt((1.0f - g) / g);
    }
    // The lower limit matters for very deep cuts: -100 dB at 5000 Hz works out at about 16 Hz and
    // is raised to 20.
    p.mHighCut = std::clamp(highCut, 20.0f, 20000.0f);
    // With reflections at -100 dB or less the mix is wholly late reverb; the Quarry row is such a
    // case.
    p.mEarlyLateMix = 100.0f;
    if (mfReflections > -100.0f) {
        const float r = std::pow(10.0f, (mfReverb - mfReflections) * 0.05f);
        // The share of late reverb against reflections, from their level difference. For 2 dB
        // against -26.02 dB, r is about 25.2 and the mix about 96 percent.
        p.mEarlyLateMix = r / (r + 1.0f) * 100.0f;
    }
    const float energy = std::pow(10.0f, mfReflections * 0.1f) + std::pow(10.0f, mfReverb * 0.1f);
    // The two levels are added as energies, turned back into decibels and shifted by the room
    // level. The default definition gives about 2 - 10 = -8 dB. The Off row comes to about -98 dB
    // and is held at -80.
    p.mWetLevel = std::clamp(20.0f * 0.5f * std::log10(energy) + mfRoomEffectLevel, -80.0f, 20.0f);
    return p;
}

void MetaTypeSetUp<SoundReverbDefinition>::Describe(MetaTypeBuilder<SoundReverbDefinition>& b) {
    using D = SoundReverbDefinition;
    b.Extension("reverb");
    b.Member("mbEnabled", &D::mbEnabled);
    b.Member("mfRoomEffectLevel", &D::mfRoomEffectLevel);
    b.Member("mfRoomEffectLevelHighFrequency", &D::mfRoomEffectLevelHighFrequency);
    b.Member("mfRoomEffectLevelLowFrequency", &D::mfRoomEffectLevelLowFrequency);
    b.Member("mfDecayTime", &D::mfDecayTime);
    b.Member("mfDecayHighFrequencyRatio", &D::mfDecayHighFrequencyRatio);
    b.Member("mfReflections", &D::mfReflections);
    b.Member("mfReflectionsDelay", &D::mfReflectionsDelay);
    b.Member("mfReverb", &D::mfReverb);
    b.Member("mfReverbDelay", &D::mfReverbDelay);
    b.Member("mfHighFrequencyReference", &D::mfHighFrequencyReference);
    b.Member("mfLowFrequencyReference", &D::mfLowFrequencyReference);
    b.Member("mfDiffusion", &D::mfDiffusion);
    b.Member("mfDensity", &D::mfDensity);
    // A reverb file keeps no name of its own.
    b.Operation(MetaOperation_AssignName, &AssignReverbName);
}
