// The script functions of animated values.

#include "GameEngine/scriptapi/AnimationScriptFunctions.h"

#include "GameEngine/animation/ScriptEnum.h"
#include "GameEngine/script/ScriptManager.h"

#include <vector>

extern "C" {
#include <lua.h>
}

namespace animationscriptfunctions {

// ScriptEnumSetValues(name, value name, ...): declares the script enumeration `name` with the value names in
// their order, unless it is declared already (the first declaration stays). A name that is not text, or a
// value name that is not, is a script error and declares nothing.
int ScriptScriptEnumSetValues(lua_State* L) {
    const int count = lua_gettop(L);
    const String name = ScriptManager::GetTextArgument(L, 1);
    if (!ScriptManager::IsStringArgument(L, 1) || name.empty()) {
        ScriptManager::ReportArgumentError("an enumeration name (text) was expected", 1);
        lua_settop(L, 0);
        return 0;
    }
    std::vector<String> values;
    values.reserve(static_cast<size_t>(count > 1 ? count - 1 : 0));
    for (int i = 2; i <= count; ++i) {
        if (!ScriptManager::IsStringArgument(L, i)) {
            ScriptManager::ReportArgumentError("a value name (text) was expected", i);
            lua_settop(L, 0);
            return 0;
        }
        values.push_back(ScriptManager::GetTextArgument(L, i));
    }
    lua_settop(L, 0);
    ScriptEnumSetValues(name, values);
    return 0;
}

const ScriptFunctionEntry kEntries[] = {
    {"ScriptEnumSetValues", &ScriptScriptEnumSetValues, "s*", ScriptEmptyAnswer::eNothing},
};

} // namespace animationscriptfunctions

const ScriptFunctionList gAnimationScriptFunctions{nullptr, animationscriptfunctions::kEntries};
