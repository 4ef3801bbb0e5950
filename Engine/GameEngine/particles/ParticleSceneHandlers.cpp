#include "GameEngine/particles/ParticleSceneHandlers.h"

#include "GameEngine/particles/ParticleManager.h"
#include "GameEngine/scene/Scene.h"
#include "GameEngine/scene/SceneSubsystemHandlers.h"

namespace {

// Particles outlive their emitters only while the scene is open.
void ClearSceneParticles(Scene& scene) {
    if (scene.mpParticleManager) scene.mpParticleManager->Clear();
}

} // namespace

void ParticleSceneHandlers::Install() { SceneSubsystemHandlers::spSceneAgentsGone = &ClearSceneParticles; }

void ParticleSceneHandlers::Remove() { SceneSubsystemHandlers::spSceneAgentsGone = nullptr; }
