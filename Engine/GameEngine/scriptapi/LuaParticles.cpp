// The particle emitter script functions: how many particles an agent's emitter has alive, and how many it
// spawned since the scripts last asked.

#include "GameEngine/particles/ParticleEmitter.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/script/ScriptManager.h"
#include "GameEngine/scriptapi/ScriptApiLists.h"

extern "C" {
#include <lua.h>
}

namespace LuaParticlesDetail {

ParticleEmitter* EmitterArgument(lua_State* L) {
    return ParticleEmitter::GetAgentEmitter(static_cast<Agent*>(ScriptManager::GetAgentArgument(L, 1)));
}

int Answer(lua_State* L, int32_t value) {
    lua_settop(L, 0);
    lua_pushinteger(L, value);
    return 1;
}

// ParticleEmitterGetCount(agent): the particles alive from the agent's emitter; 0 without one.
int ParticleEmitterGetCount(lua_State* L) {
    ParticleEmitter* emitter = EmitterArgument(L);
    return Answer(L, emitter ? emitter->GetParticleCount() : 0);
}

// ParticleEmitterGetAndResetSpawnCounter(agent): the particles spawned since the last call; 0 without an emitter.
int ParticleEmitterGetAndResetSpawnCounter(lua_State* L) {
    ParticleEmitter* emitter = EmitterArgument(L);
    return Answer(L, emitter ? emitter->TakeSpawnCount() : 0);
}

const ScriptFunctionEntry kEntries[] = {
    {"ParticleEmitterGetCount", &ParticleEmitterGetCount, ".", ScriptEmptyAnswer::eZero},
    {"ParticleEmitterGetAndResetSpawnCounter", &ParticleEmitterGetAndResetSpawnCounter, ".", ScriptEmptyAnswer::eZero},
};

} // namespace LuaParticlesDetail

const ScriptFunctionList gParticleScriptFunctions{nullptr, LuaParticlesDetail::kEntries};
