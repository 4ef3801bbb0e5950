// Small functions of the engine that belong to other subsystems' families.

#include "GameEngine/app/GameEngine.h"

float GameEngine::ReadSceneAudioVolume(eSceneAudio kind) {
    if (kind < 0 || kind >= eSceneAudio_Count) return 1.0f;
    if (PropertySet* scene = spBottomSceneProperties ? spBottomSceneProperties() : nullptr) {
        float volume = 0.0f;
        if (scene->GetKeyValue<float>(Symbol(kSceneAudioKeys[kind]), volume, PropertySet::eWithParents))
            sSceneAudioVolumes[kind] = volume;
    }
    return sSceneAudioVolumes[kind];
}

void GameEngine::SetSceneAudioVolume(eSceneAudio kind, float volume) {
    if (kind >= 0 && kind < eSceneAudio_Count) sSceneAudioVolumes[kind] = volume;
}

String GameEngine::GetModulePath() { return String(); }
