// Small functions of the engine that belong to other subsystems' families.

#include "GameEngine/app/GameEngine.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/scene/Scene.h"
#include "GameEngine/scene/SceneSettings.h"

// The scenes keep the volumes; the engine names them in the same order.
static_assert(int(GameEngine::eSceneAudio_Voice) == SceneAudioState::eVoice &&
              int(GameEngine::eSceneAudio_SFX) == SceneAudioState::eSFX &&
              int(GameEngine::eSceneAudio_Ambient) == SceneAudioState::eAmbient &&
              int(GameEngine::eSceneAudio_Music) == SceneAudioState::eMusic &&
              int(GameEngine::eSceneAudio_Count) == SceneAudioState::eVolumeCount);

float GameEngine::ReadSceneAudioVolume(eSceneAudio kind) {
    if (kind < 0 || kind >= eSceneAudio_Count) return 1.0f;
    Scene* scene = Scene::GetBottomScene();
    Agent* sceneAgent = scene ? scene->GetSceneAgent() : nullptr;
    if (PropertySet* properties = sceneAgent ? sceneAgent->GetAgentProps() : nullptr) {
        // A negative level is refused here as the scene's key handler refuses it: the value read last stays.
        float volume = 0.0f;
        if (properties->GetKeyValue<float>(Symbol(kSceneAudioKeys[kind]), volume, PropertySet::eWithParents) &&
            volume >= 0.0f)
            SceneAudioState::sVolumes[kind] = volume;
    }
    return SceneAudioState::sVolumes[kind];
}

void GameEngine::SetSceneAudioVolume(eSceneAudio kind, float volume) {
    if (kind >= 0 && kind < eSceneAudio_Count) SceneAudioState::sVolumes[kind] = volume;
}

String GameEngine::GetModulePath() { return String(); }
