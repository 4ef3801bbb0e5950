#include "GameEngine/sound/mainthread/SoundDataChannel.h"

#include "GameEngine/animation/PlaybackController.h"
#include "GameEngine/props/PropertySet.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/scene/Scene.h"
#include "GameEngine/sound/SoundGain.h"
#include "GameEngine/sound/SoundReverbPreset.h"

#include <cmath>

namespace SoundSystemInternal::MainThread {

namespace {

constexpr float kOpenLowPass = 22000.0f;

struct SoundDataKeys {
    Symbol mVolumeDb{"Sound Data: Volume dB"};
    Symbol mPitchCents{"Sound Data: Pitch Cents"};
    Symbol mSceneReverb{"Scene Audio Reverb"};
    Symbol mSceneReverbScale{"Scene Audio Reverb Scale"};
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
    if (!soundProperties || !soundProperties->GetKeyValue(SoundDataKeys::Get().mVolumeDb, db, PropertySet::eWithParents))
        return 1.0f;
    return DbToGain(db);
}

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
    if (!props) return 1.0f;
    const SoundDataKeys& keys = SoundDataKeys::Get();
    SoundReverbPreset preset;
    if (props->GetKeyValue(keys.mSceneReverb, preset, PropertySet::eWithParents) && preset.mPreset == -1) return 0.0f;
    float scale = 1.0f;
    props->GetKeyValue(keys.mSceneReverbScale, scale, PropertySet::eWithParents);
    return scale;
}

float LowPassCutoff(float keyCutoff, float amount) { return keyCutoff + (1.0f - amount) * (kOpenLowPass - keyCutoff); }

} // namespace SoundSystemInternal::MainThread
