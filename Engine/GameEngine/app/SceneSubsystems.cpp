#include "GameEngine/app/SceneSubsystems.h"

#include "GameEngine/particles/ParticleAgentModules.h"
#include "GameEngine/render/RenderAgentModules.h"
#include "GameEngine/sound/SoundAgentModules.h"
#include "GameEngine/text/TextAgentModules.h"

void InstallSceneSubsystems() {
    RenderAgentModules::Install();
    TextAgentModules::Install();
    ParticleAgentModules::Install();
    SoundAgentModules::Install();
}

void RemoveSceneSubsystems() {
    SoundAgentModules::Remove();
    ParticleAgentModules::Remove();
    TextAgentModules::Remove();
    RenderAgentModules::Remove();
}
