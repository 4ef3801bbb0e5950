// The engine switch script functions.

#include "GameEngine/app/Application.h"
#include "GameEngine/script/ScriptRegistration.h"
#include "GameEngine/scriptapi/ScriptApiLists.h"

extern "C" {
#include <lua.h>
}

namespace LuaEngineDetail {

// EngineQuit(): the application loop ends at its next message pump, after the events queued before. The
// stack is left as it is: values passed come back.
int EngineQuit(lua_State* L) {
    Application::PostQuitMessage();
    return lua_gettop(L);
}

const ScriptFunctionEntry kEntries[] = {
    {"EngineQuit", &EngineQuit, "*", ScriptEmptyAnswer::eNothing},
};

} // namespace LuaEngineDetail

const ScriptFunctionList gEngineScriptFunctions{nullptr, LuaEngineDetail::kEntries};
