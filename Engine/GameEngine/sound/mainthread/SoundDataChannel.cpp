/*
 * Turns a sound's properties, its controller's flags and its scene into the values of one channel
 * record. SoundDataSettings::Read collects the properties with their defaults, and
 * UpdateSoundDataChannel combines that copy with the sound's parameter slots and writes the result
 * through the record's setters. SoundDataRules decides where the bus and the reverb send come
 * from. The two MakeBusSnapshotBlock functions turn a snapshot resource into the block form that
 * the audio thread uses.
 */
#include "GameEngine/sound/mainthread/SoundDataChannel.h"

#include "GameEngine/animation/AnimationValueInterface.h"
#include "GameEngine/animation/PlaybackController.h"
#include "GameEngine/containers/ComputedValue.h"
#include "GameEngine/props/PropertySet.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/scene/Scene.h"
#include "GameEngine/sound/SoundBusSnapshot.h"
#include "GameEngine/sound/SoundGain.h"
#include "GameEngine/sound/SoundReverbPreset.h"
#include "GameEngine/sound/audiothread/SnapshotContributions.h"
#include "GameEngine/sound/mainthread/PlaybackScheduler.h"
#include "GameEngine/sound/mainthread/SoundRecord.h"

#include <cmath>

namespace SoundSystemInternal::MainThread {

namespace {

constexpr float kOpenLowPass = 22000.0f;

// Property keys and bus names as ready-made symbols. Get builds them on its first call and hands
// out the same object afterwards.
struct SoundDataKeys {
    Symbol mVolumeDb{"Sound Data: Volume dB"};
    Symbol mPitchCents{"Sound Data: Pitch Cents"};
    Symbol mSceneReverb{"Scene Audio Reverb"};
    Symbol mSceneReverbScale{"Scene Audio Reverb Scale"};
    Symbol m3d{"Sound Data: Play in 3d On Chore Agent"};
    Symbol mMinDistance{"Sound3d: Min distance"};
    Symbol mMaxDistance{"Sound3d: Max distance"};
    Symbol mLowPass{"Sound Data: Enable Low Pass Filter"};
    Symbol mHighPass{"Sound Data: Enable High Pass Filter"};
    Symbol mLowPassCutoff{"Sound Data: Low Pass Filter Cutoff Frequence"};
    Symbol mHighPassCutoff{"Sound Data: High Pass Filter Cutoff Frequence"};
    Symbol mReverbWetDb{"Sound Data: Reverb Wet Mix dB"};
    Symbol mBusOverride{"Sound Data: Bus Override"};
    Symbol mSnapshotOverride{"Sound Data: Snapshot Override"};
    Symbol mVoice{"voice"};
    Symbol mMusic{"music"};
    Symbol mAmbient{"ambient"};
    Symbol mSfx{"sfx"};

    static const SoundDataKeys& Get() {
        static const SoundDataKeys keys;
        return keys;
    }
};

} // namespace

float SoundDataVolumeFactor(PropertySet* soundProperties) {
    float db = 0.0f;
    // No property set and no key both mean a neutral factor. A stored 0 dB gives the same 1, and
    // -20 dB gives 0.1.
    if (!soundProperties || !soundProperties->GetKeyValue(SoundDataKeys::Get().mVolumeDb, db, PropertySet::eWithParents))
        return 1.0f;
    return DbToGain(db);
}

// 1200 cents make the exponent 0.30103, so the factor is 2; -1200 cents give 0.5 and 0 cents give
// 1.
float SoundDataPitchFactor(int32_t cents) {
    // log10(2) / 1200 per cent.
    return std::pow(10.0f, float(cents) * 0.30103f * 0.00083333335f);
}

float SoundDataPitchFactor(PropertySet* soundProperties) {
    int32_t cents = 0;
    if (!soundProperties ||
        !soundProperties->GetKeyValue(SoundDataKeys::Get().mPitchCents, cents, PropertySet::eWithParents))
        return 1.0f;
    return SoundDataPitchFactor(cents);
}

// The first matching flag wins: a controller marked both voice and music plays on "voice". The
// reference points into the shared keys, so it stays valid.
const Symbol& DefaultBus(uint32_t controllerFlags) {
    const SoundDataKeys& keys = SoundDataKeys::Get();
    if (controllerFlags & PlaybackController::eFlagVoice) return keys.mVoice;
    if (controllerFlags & PlaybackController::eFlagMusic) return keys.mMusic;
    if (controllerFlags & PlaybackController::eFlagAmbient) return keys.mAmbient;
    return keys.mSfx;
}

float SceneReverbScale(PlaybackController* controller) {
    if (!controller) return 0.0f;
    const uint32_t flags = controller->mFlags;
    if (flags & (PlaybackController::eFlagMusic | PlaybackController::eFlagAmbient)) return 0.0f;
    Scene* scene = controller->GetScene();
    if (!scene) return (flags & PlaybackController::eFlagVoice) ? 1.0f : 0.0f;
    Agent* agent = scene->GetSceneAgent();
    PropertySet* props = agent ? agent->GetAgentProps() : nullptr;
    // A scene without an agent or properties sends at full level, for a sound that is no voice
    // too, unlike the case with no scene above.
    if (!props) return 1.0f;
    const SoundDataKeys& keys = SoundDataKeys::Get();
    SoundReverbPreset preset;
    // The preset is tested before the scale, so a preset of -1 gives 0 even when the scale key
    // holds 0.7.
    if (props->GetKeyValue(keys.mSceneReverb, preset, PropertySet::eWithParents) && preset.mPreset == -1) return 0.0f;
    float scale = 1.0f;
    props->GetKeyValue(keys.mSceneReverbScale, scale, PropertySet::eWithParents);
    return scale;
}

// Linear blend between the open filter and the key's cutoff. With a cutoff of 2000 and an amount
// of 0.5 it is 2000 + 0.5 * 20000 = 12000. The amount is not clamped: above 1 it would give less
// than 2000 here.
float LowPassCutoff(float keyCutoff, float amount) { return keyCutoff + (1.0f - amount) * (kOpenLowPass - keyCutoff); }

SoundDataSettings SoundDataSettings::Read(PropertySet* props) {
    SoundDataSettings settings;
    if (!props) return settings;
    const SoundDataKeys& keys = SoundDataKeys::Get();
    constexpr int32_t mode = PropertySet::eWithParents;
    settings.mVolumeFactor = SoundDataVolumeFactor(props);
    settings.mPitchFactor = SoundDataPitchFactor(props);
    // From here most lookup results are ignored: an absent key is expected to leave the default
    // already in the field, such as -1 for a distance that was not given.
    props->GetKeyValue(keys.m3d, settings.mb3d, mode);
    props->GetKeyValue(keys.mMinDistance, settings.mMinDistance, mode);
    props->GetKeyValue(keys.mMaxDistance, settings.mMaxDistance, mode);
    props->GetKeyValue(keys.mLowPass, settings.mbLowPass, mode);
    props->GetKeyValue(keys.mHighPass, settings.mbHighPass, mode);
    props->GetKeyValue(keys.mLowPassCutoff, settings.mLowPassCutoff, mode);
    props->GetKeyValue(keys.mHighPassCutoff, settings.mHighPassCutoff, mode);
    float wetDb = 0.0f;
    if (props->GetKeyValue(keys.mReverbWetDb, wetDb, mode)) settings.mReverbWetFactor = DbToGain(wetDb);
    props->GetKeyValue(keys.mBusOverride, settings.mBusOverride, mode);
    Handle<SoundBusSnapshot::Snapshot> snapshot;
    if (props->GetKeyValue(keys.mSnapshotOverride, snapshot, mode)) settings.mSnapshotOverride = snapshot.GetObjectName();
    return settings;
}

SoundDataRules& SoundDataRules::Get() {
    static SoundDataRules rules;
    return rules;
}

Symbol OverrideBus(const Symbol& recordBus, const SoundDataSettings& settings, const SoundDataRules& rules) {
    // Calling an empty std::function throws, so this test has to come before the two lookups.
    if (!rules.mHasBus) return Symbol();
    if (!recordBus.IsEmpty() && rules.mHasBus(recordBus)) return recordBus;
    if (!settings.mBusOverride.IsEmpty() && rules.mHasBus(settings.mBusOverride)) return settings.mBusOverride;
    return Symbol();
}

Symbol OverrideSnapshot(const SoundDataSettings& settings, Scene* scene, const Symbol& bus) {
    if (!settings.mSnapshotOverride.IsEmpty()) return settings.mSnapshotOverride;
    // The bus name serves as the property key, so without a bus the scene is not consulted.
    Agent* agent = scene && !bus.IsEmpty() ? scene->GetSceneAgent() : nullptr;
    PropertySet* props = agent ? agent->GetAgentProps() : nullptr;
    if (!props) return Symbol();
    // Only an entry that names a snapshot counts: a bus name may key anything else too.
    Handle<SoundBusSnapshot::Snapshot> snapshot;
    // The handle form is tried first. The String form is read when that fails, and an empty string
    // counts as no snapshot.
    if (props->GetKeyValue(bus, snapshot, PropertySet::eWithParents)) return snapshot.GetObjectName();
    String name;
    if (props->GetKeyValue(bus, name, PropertySet::eWithParents) && !name.empty()) return Symbol(name.c_str());
    return Symbol();
}

Ptr<AudioThread::BusSnapshotBlock> MakeBusSnapshotBlock(const Symbol& snapshot) {
    if (snapshot.IsEmpty()) return nullptr;
    Handle<SoundBusSnapshot::Snapshot> handle(snapshot);
    const SoundBusSnapshot::Snapshot* object = handle.GetObject();
    return object ? MakeBusSnapshotBlock(*object) : nullptr;
}

Ptr<AudioThread::BusSnapshotBlock> MakeBusSnapshotBlock(const SoundBusSnapshot::Snapshot& snapshot) {
    Ptr<AudioThread::BusSnapshotBlock> block(new AudioThread::BusSnapshotBlock);
    for (const auto& [bus, level] : snapshot.mBusVolumes) block->mBusVolumes[bus] = level;
    block->mFadeTime = snapshot.mfFadeTime;
    return block;
}

void UpdateSoundDataChannel(Channel& channel, SoundRecord& sound, PlaybackController& controller,
                            const SoundDataRules& rules) {
    SoundChannelRecord& record = channel.mRecord;
    const SoundDataSettings& settings = sound.mSoundData;
    // The sound is not const here, so GetSlot picks the overload that marks the slots as in use
    // and moves the change count. Testing this flag first keeps a sound without slot data from
    // being changed merely by being read.
    const bool slots = sound.AreSlotsInUse();
    float pitch = sound.GetPitch() * settings.mPitchFactor;
    if (AnimationValueInterfaceBase* curve = slots ? sound.GetSlot(SoundRecord::eSlotPitch).GetBaseCurve() : nullptr) {
        ComputedValue<float> value;
        const float full = 1.0f;
        curve->ComputeValue(&value, &controller, controller.GetCurrentTime(), &full);
        // mPitchRunning carries over between calls and moves toward the curve's value by its
        // contribution. From 1.0, with a value of 2.0, a contribution of 0.5 and no additive part,
        // one call gives 1.5 and the next 1.75, so an extra call in a frame would change the
        // pitch.
        channel.mPitchRunning += (value.mValue - channel.mPitchRunning) * value.mContribution + value.mAdditiveValue;
        pitch *= channel.mPitchRunning;
    }
    record.SetPitch(pitch * sound.EvaluateSlot(SoundRecord::eSlotPitch, 1.0f));

    if (slots && sound.GetSlot(SoundRecord::eSlotSurroundDirection).GetBaseCurve() &&
        sound.GetSlot(SoundRecord::eSlotSurroundExtent).GetBaseCurve()) {
        record.SetSurroundPanner(true);
        record.SetSurround(sound.EvaluateSlot(SoundRecord::eSlotSurroundDirection, 1.0f),
                           sound.EvaluateSlot(SoundRecord::eSlotSurroundExtent, 1.0f));
        record.SetLfeSend(sound.EvaluateSlot(SoundRecord::eSlotLfeSend, 1.0f));
    } else {
        record.SetSurroundPanner(false);
        record.SetPan(sound.EvaluateSlot(SoundRecord::eSlotPan, 0.0f));
    }

    // With buses from the holder file the sound's own wet factor and its slot decide. Otherwise
    // the scene does, and the wet factor is left out.
    record.SetReverbWet(rules.mbBusesFromHolderFile
                            ? settings.mReverbWetFactor * sound.EvaluateSlot(SoundRecord::eSlotReverbWetLevel, 1.0f)
                            : SceneReverbScale(&controller));

    record.SetLowPassEnabled(settings.mbLowPass);
    record.SetHighPassEnabled(settings.mbHighPass);
    record.SetLowPassCutoff(
        LowPassCutoff(settings.mLowPassCutoff, sound.EvaluateSlot(SoundRecord::eSlotLowPassCutoff, 1.0f)));
    record.SetHighPassCutoff(sound.EvaluateSlot(SoundRecord::eSlotHighPassCutoff, 1.0f) * settings.mHighPassCutoff);

    const SoundPlayRecord& play = sound.mPlay;
    // Loaded master banks take precedence: the play's bus name is then used as it is, without
    // asking mHasBus.
    if (rules.mbMasterBanksLoaded) {
        record.SetBus(play.mBusName);
    } else if (rules.mbBusesFromHolderFile) {
        record.SetBus(OverrideBus(play.mBusName, settings, rules));
        // Has to follow SetBus, because it reads record.mBus, the bus just chosen, as the key into
        // the scene's properties.
        record.SetSnapshot(OverrideSnapshot(settings, controller.GetScene(), record.mBus));
    } else {
        record.SetBus(DefaultBus(controller.mFlags));
    }
    record.SetLooped(controller.IsLooping());

    // Distances are kept for a sound that turns 3D later; the audio thread applies them only in 3D.
    const float minimum = sound.GetMinDistance() >= 0.0f ? sound.GetMinDistance() : settings.mMinDistance;
    const float maximum = sound.GetMaxDistance() >= 0.0f ? sound.GetMaxDistance() : settings.mMaxDistance;
    // A negative distance means that neither the sound nor its settings gave one, so the setter is
    // not called. A sound maximum of -1 with a settings maximum of 30 gives 30.
    if (minimum >= 0.0f) record.SetMinDistance(minimum);
    if (maximum >= 0.0f) record.SetMaxDistance(maximum);
    const bool is3d = play.mb3d || settings.mb3d;
    record.mb3d = is3d ? 1 : 0;
    if (is3d) channel.UpdatePositionFromSound();
}

} // namespace SoundSystemInternal::MainThread
