/*
 * Ties four module names to the functions that attach a light, mesh, movie player or viewport to
 * an agent, handing each pair to AgentModules from one table. Install also sets up the movie
 * player's key route, and Remove puts null in place of each attach function.
 */
#include "GameEngine/render/RenderAgentModules.h"

#include "GameEngine/render/LightInstance.h"
#include "GameEngine/render/MoviePlayer.h"
#include "GameEngine/render/RenderObjectInterface.h"
#include "GameEngine/render/RenderObject_Mesh.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/scene/AgentModules.h"

namespace {

void AttachLight(Agent& agent, const Handle<PropertySet>& moduleSet) {
    LightInstance::CreateLightModule(&agent, moduleSet);
}

void AttachMesh(Agent& agent, const Handle<PropertySet>& moduleSet) {
    RenderObject_Mesh::CreateMeshModule(&agent, moduleSet);
}

void AttachMoviePlayer(Agent& agent, const Handle<PropertySet>& moduleSet) {
    MoviePlayer::SetupAgent(&agent, moduleSet);
}

void AttachViewport(Agent& agent, const Handle<PropertySet>& moduleSet) {
    RenderObject_Viewport::SetupAgent(&agent, moduleSet);
}

struct Row {
    const char* mModule;
    AgentModules::Attach mAttach;
};

// Install and Remove both walk this table, so a row added here is installed and removed without
// further edits.
const Row kRows[] = {
    {"LightInstance", &AttachLight},
    {"RenderObject_Mesh", &AttachMesh},
    {"MoviePlayer", &AttachMoviePlayer},
    {"RenderObject_Viewport", &AttachViewport},
};

} // namespace

void RenderAgentModules::Install() {
    for (const Row& row : kRows) AgentModules::InstallAttach(row.mModule, row.mAttach);
    MoviePlayer::InstallKeyRoute();
}

void RenderAgentModules::Remove() {
    for (const Row& row : kRows) AgentModules::InstallAttach(row.mModule, nullptr);
}
