/*
 * Installs and removes the parts that rendering, text, particles, sound and online play add to
 * scenes. The agent modules of four subsystems go in first, then the scene handlers, with the
 * render hooks straight after the render handlers.
 */
#include "GameEngine/app/SceneSubsystems.h"

#include "GameEngine/online/OnlineSceneHandlers.h"
#include "GameEngine/particles/ParticleAgentModules.h"
#include "GameEngine/particles/ParticleSceneHandlers.h"
#include "GameEngine/render/RenderAgentModules.h"
#include "GameEngine/render/RenderSceneHandlers.h"
#include "GameEngine/render/RenderSceneHooks.h"
#include "GameEngine/sound/SoundAgentModules.h"
#include "GameEngine/sound/SoundSceneHandlers.h"
#include "GameEngine/text/TextAgentModules.h"

void InstallSceneSubsystems() {
    RenderAgentModules::Install();
    TextAgentModules::Install();
    ParticleAgentModules::Install();
    SoundAgentModules::Install();
    RenderSceneHandlers::Install();
    // Scenes opened from now on get their default light group; never removed (see SceneRenderHooks).
    InstallSceneRenderHooks();
    ParticleSceneHandlers::Install();
    SoundSceneHandlers::Install();
    OnlineSceneHandlers::Install();
}

// Runs the install order backwards, leaving out the render hooks, so handlers leave before the
// modules installed ahead of them. A new install line needs its counterpart at the mirrored place
// here.
void RemoveSceneSubsystems() {
    OnlineSceneHandlers::Remove();
    SoundSceneHandlers::Remove();
    ParticleSceneHandlers::Remove();
    RenderSceneHandlers::Remove();
    SoundAgentModules::Remove();
    ParticleAgentModules::Remove();
    TextAgentModules::Remove();
    RenderAgentModules::Remove();
}
