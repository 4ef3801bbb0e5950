/*
 * Connects scene events to the sound system by filling the scene's handler slots with functions
 * that load and release event banks, read the audio buses' agent and name the reverb module's
 * event.
 */
#include "GameEngine/sound/SoundSceneHandlers.h"

#include "GameEngine/scene/Scene.h"
#include "GameEngine/scene/SceneSubsystemHandlers.h"
#include "GameEngine/sound/SoundModules.h"
#include "GameEngine/sound/SoundSystem.h"

namespace {

using Handlers = SceneSubsystemHandlers;

// The sound system empties the set of banks it holds for the scene, then adds each bank named, in order.
void LoadSceneEventBanks(Scene& scene) {
    SoundSystem* sound = GetSoundSystem();
    if (!sound) return;
    const Symbol owner(scene.mName);
    // Emptying first drops banks that the settings no longer name; adding alone would keep them
    // held.
    sound->UnloadEventBanksOfOwner(owner);
    const DCArray<FileName<SoundEventBankDummy>>& banks = scene.mSettings.mEventBanks;
    for (int32_t i = 0; i < banks.GetSize(); ++i) sound->LoadEventBank(owner, banks[i].mFileName);
}

// The scene's name is the owner key for loading and release alike, so it must stay the same in
// between.
void ReleaseSceneEventBanks(Scene& scene) {
    if (SoundSystem* sound = GetSoundSystem()) sound->UnloadEventBanksOfOwner(Symbol(scene.mName));
}

void ReadAudioBusesAgent() { SoundSystem::BindAudioBusesAgent(); }

} // namespace

void SoundSceneHandlers::Install() {
    Handlers::spEventBanksChanged = &LoadSceneEventBanks;
    Handlers::spSceneClosing = &ReleaseSceneEventBanks;
    Handlers::spBeforeScenesReplaced = &ReadAudioBusesAgent;
    Handlers::spReverbModuleEventName = &GetReverbModuleEventName;
}

void SoundSceneHandlers::Remove() {
    Handlers::spEventBanksChanged = nullptr;
    Handlers::spSceneClosing = nullptr;
    Handlers::spBeforeScenesReplaced = nullptr;
    Handlers::spReverbModuleEventName = nullptr;
}
