// What the scene does when a key of its scene agent changes, beyond storing the value.

#include "GameEngine/animation/PlaybackController.h"
#include "GameEngine/scene/Scene.h"
#include "GameEngine/scene/SceneSubsystemHandlers.h"

namespace {

using Handlers = SceneSubsystemHandlers;

// The sound layer seeks the controllers of this scene again: their clocks now run at another rate.
void MarkSceneControllersTimeScaled(Scene& scene) { PlaybackController::MarkSceneTimeScaled(&scene); }

// Render answers which features are on; without it none is.
bool IsRenderFeatureEnabled(int32_t feature) {
    return Handlers::spIsRenderFeatureEnabled && Handlers::spIsRenderFeatureEnabled(feature);
}

constexpr int32_t kRenderFeatureBrush = 6;
constexpr float kMinTonemapWhitePoint = 0.000001f;

} // namespace

void Scene::MarkRenderChanged(uint32_t mask) {
    if ((mRenderChangeFlags & mask) == mask) return;
    if (Handlers::spAddRenderChangeFlags) Handlers::spAddRenderChangeFlags(*this, mask);
    mRenderChangeFlags |= mask;
}

void Scene::SetRenderFlagsOnAll(uint32_t mask) {
    OpenSceneList().ForEach([mask](Scene* scene) { scene->MarkRenderChanged(mask); });
}

void Scene::MarkLightsChangedOnAll(int32_t value) {
    if (!Handlers::spMarkLightsChanged) return;
    OpenSceneList().ForEach([value](Scene* scene) { Handlers::spMarkLightsChanged(*scene, value); });
}

void Scene::SetRenderPriority(int32_t priority) {
    mRenderPriority = priority;
    PlaceInOpenSceneList(this);
}

void Scene::SetTimeScale(float scale) {
    if (scale == mTimeScale) return;
    mTimeScale = scale;
    MarkSceneControllersTimeScaled(*this);
}

void Scene::SetExcludeFromSaveGames(bool exclude) {
    if (exclude)
        mSceneFlags |= eExcludeFromSaveGames;
    else
        mSceneFlags &= ~uint32_t(eExcludeFromSaveGames);
}

namespace {

// The lock stays only on walk boxes that load: a name without a resource leaves the handle empty.
void LockWalkBoxes(HandleLock<WalkBoxes>& member, const Handle<WalkBoxes>& walkBoxes) {
    member.Assign(walkBoxes);
    if (!member.IsEmpty() && !member.EnsureLoaded()) member.Clear();
}

} // namespace

void Scene::SetWalkBoxes(const Handle<WalkBoxes>& walkBoxes) { LockWalkBoxes(mhWalkBoxes, walkBoxes); }

void Scene::SetFootstepWalkBoxes(const Handle<WalkBoxes>& walkBoxes) {
    LockWalkBoxes(mhFootstepWalkBoxes, walkBoxes);
}

void Scene::SetActiveCameraName(const String& layers) {
    mSettings.mActiveCamera = layers;
    OnActiveCameraKey(layers);
}

namespace {

Ptr<Agent> RecordAgent(const Scene& scene, const String& name) {
    auto found = scene.mAgentInfoIndex.find(Symbol(name));
    return found != scene.mAgentInfoIndex.end() && found->second ? found->second->mpAgent : Ptr<Agent>();
}

} // namespace

void Scene::SetAudioListenerAgent(const String& name) { mpAudioListener = RecordAgent(*this, name); }

void Scene::SetAudioPlayerOriginAgent(const String& name) { mpAudioPlayerOrigin = RecordAgent(*this, name); }

void Scene::SetAudioMasterLevel(float level) {
    if (level >= 0.0f) SceneAudioState::sMasterLevel = level;
}

void Scene::SetAudioVoiceLevel(float level) {
    if (level >= 0.0f) SceneAudioState::sVolumes[SceneAudioState::eVoice] = level;
}

void Scene::SetAudioSfxLevel(float level) {
    if (level >= 0.0f) SceneAudioState::sVolumes[SceneAudioState::eSFX] = level;
}

void Scene::SetAudioMusicLevel(float level) {
    if (level >= 0.0f) SceneAudioState::sVolumes[SceneAudioState::eMusic] = level;
}

void Scene::SetAudioAmbientLevel(float level) {
    if (level >= 0.0f) SceneAudioState::sVolumes[SceneAudioState::eAmbient] = level;
}

void Scene::SetAudioReverbPreset(const SoundReverbPreset& preset) {
    // The sound side indexes its preset table with the stored number: one past the table is refused like a
    // negative one, and the preset in use stays.
    if (preset.mPreset >= 0 && preset.mPreset < SoundReverbPreset::kPresetCount)
        SceneAudioState::sReverbPreset = preset.mPreset;
}

void Scene::SetEventBanks(const DCArray<FileName<SoundEventBankDummy>>& banks) {
    mSettings.mEventBanks = banks;
    if (Handlers::spEventBanksChanged) Handlers::spEventBanksChanged(*this);
}

void Scene::SetFXTonemapIntensity(float intensity) {
    // A NaN fails the test as well and is stored as zero: the post effect never sees it.
    mSettings.mFXTonemapIntensity = intensity > 0.0f ? intensity : 0.0f;
}

void Scene::SetFXTonemapWhitePoint(float whitePoint) {
    mSettings.mFXTonemapWhitePoint = whitePoint > kMinTonemapWhitePoint ? whitePoint : kMinTonemapWhitePoint;
}

void Scene::SetFXColorOverride(bool on) {
    if (mSettings.mbFXColorOverride == on) return;
    mSettings.mbFXColorOverride = on;
    MarkRenderChanged(0x22);
}

void Scene::SetFXColorOverrideTint(const Color& tint) {
    if (mSettings.mFXColorOverrideTint.Equals(tint)) return;
    mSettings.mFXColorOverrideTint = tint;
    MarkRenderChanged(0x02);
}

void Scene::SetFXColorOverrideOpacity(float opacity) {
    if (mSettings.mFXColorOverrideOpacity == opacity) return;
    mSettings.mFXColorOverrideOpacity = opacity;
    MarkRenderChanged(0x02);
}

bool Scene::IsBrushFXEnabled() const {
    return IsRenderFeatureEnabled(kRenderFeatureBrush) &&
           (mSettings.mbFXBrushOutlineEnable || mSettings.mbFXBrushDOFEnable);
}

