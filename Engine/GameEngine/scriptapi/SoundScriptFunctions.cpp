/*
 * Lets a script have the sound system create its buses on an agent, and does nothing when either
 * of the two is absent.
 */
#include "GameEngine/scene/Agent.h"
#include "GameEngine/script/ScriptManager.h"
#include "GameEngine/scriptapi/ScriptAnswers.h"
#include "GameEngine/scriptapi/SoundScriptFunctions.h"
#include "GameEngine/sound/SoundSystem.h"

#include <lua.h>

namespace soundscriptfunctions {

// SoundSystemCreateBuses(agent): the buses' mix values become properties of the agent.
int SoundSystemCreateBuses(lua_State* L) {
    Agent* agent = static_cast<Agent*>(ScriptManager::GetAgentArgument(L, 1));
    // The agent is read first, because clearing the stack discards the argument; the script gets
    // no value back.
    lua_settop(L, 0);
    if (SoundSystem* sound = GetSoundSystem(); sound && agent) sound->CreateBuses(agent);
    return 0;
}

const ScriptFunctionEntry kEntries[] = {
    {"SoundSystemCreateBuses", &SoundSystemCreateBuses, ".", ScriptEmptyAnswer::eNothing},
};

} // namespace soundscriptfunctions

const ScriptFunctionList gSoundScriptFunctions{nullptr, soundscriptfunctions::kEntries};
