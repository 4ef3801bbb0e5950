// Script functions over the idle slot defaults kept in the preferences. IdleGetSlotDefaults hands out the
// stored value itself, so the setters change what the preferences hold.

#include "GameEngine/app/GameEngine.h"
#include "GameEngine/core/Console.h"
#include "GameEngine/props/IdleSlotDefaults.h"
#include "GameEngine/props/PropertySet.h"
#include "GameEngine/script/ScriptManager.h"
#include "GameEngine/script/ScriptObject.h"
#include "GameEngine/scriptapi/ScriptAnswers.h"
#include "GameEngine/scriptapi/ScriptApiLists.h"

#include <strings.h>

extern "C" {
#include <lua.h>
}

namespace LuaIdleSlotsDetail {

using scriptanswer::Nothing;

// The transition settings a name chooses ("in", "transition", "out", any case), or null.
IdleTransitionSettings* Transition(IdleSlotDefaults* defaults, const String& which) {
    // Null is passed on as null, so the setters can hand in the result of DefaultsArgument
    // untested and check once. The pointer returned leads into the defaults object itself, so a
    // write through it changes that object and not a copy.
    if (!defaults) return nullptr;
    if (strcasecmp(which.c_str(), "in") == 0) return &defaults->mTransitionInDefault;
    if (strcasecmp(which.c_str(), "transition") == 0) return &defaults->mTransitionDefault;
    if (strcasecmp(which.c_str(), "out") == 0) return &defaults->mTransitionOutDefault;
    return nullptr;
}

// The style a name chooses ("ease", "immediate", "linear", any case), or 0.
int32_t Style(const String& name) {
    // The 0 at the end means "no such name", which works only while none of the three enumerators
    // is 0. IdleSetSlotDefaultsTransitionStyle relies on this to leave the stored style alone
    // after an unknown word.
    if (strcasecmp(name.c_str(), "ease") == 0) return IdleTransitionSettings::eEase;
    if (strcasecmp(name.c_str(), "immediate") == 0) return IdleTransitionSettings::eImmediate;
    if (strcasecmp(name.c_str(), "linear") == 0) return IdleTransitionSettings::eLinear;
    return 0;
}

// Reads the object from the stack, so a setter has to call it before Nothing ends the call. The
// result can be null and is tested before use.
IdleSlotDefaults* DefaultsArgument(lua_State* L) { return ScriptManager::GetObjectArgument<IdleSlotDefaults>(L, 1); }

// IdleGetSlotDefaults(slot key name): the value stored in the preferences, or nil.
int IdleGetSlotDefaults(lua_State* L) {
    const String name = ScriptManager::GetTextArgument(L, 1);
    lua_settop(L, 0);
    Handle<PropertySet>* preferences = GameEngine::GetPreferences();
    // A missing preferences handle, set or key each turns into null here, so the one test below
    // covers all three and the script gets nil.
    PropertySet* set = preferences ? PropertySet::LoadedSet(*preferences) : nullptr;
    IdleSlotDefaults* defaults = set ? set->GetKeyValuePtr<IdleSlotDefaults>(Symbol(name), true) : nullptr;
    if (!defaults) {
        ConsoleMessage(0, nullptr, "No idle slot defaults under \"%s\"", name.c_str());
        lua_pushnil(L);
        return 1;
    }
    ScriptManager::PushValue(L, defaults, TypeDescriptionOf<IdleSlotDefaults>());
    return 1;
}

// The number is stored as it comes, with no range check.
int IdleSetSlotDefaultsBasePriority(lua_State* L) {
    const int32_t priority = ScriptManager::GetIntegerArgument(L, 2);
    if (IdleSlotDefaults* defaults = DefaultsArgument(L)) defaults->mBasePriority = priority;
    return Nothing(L);
}

// The name is kept as a Symbol made from the text.
int IdleSetSlotDefaultsFriendlyName(lua_State* L) {
    const String name = ScriptManager::GetTextArgument(L, 2);
    if (IdleSlotDefaults* defaults = DefaultsArgument(L)) defaults->mSlotFriendlyName = Symbol(name);
    return Nothing(L);
}

// Both words must be known for anything to change. For example "in" with "LINEAR" sets
// mTransitionInDefault to eLinear, while "in" with "fade" gives style 0 and the old style stays.
int IdleSetSlotDefaultsTransitionStyle(lua_State* L) {
    const String which = ScriptManager::GetTextArgument(L, 2);
    const int32_t style = Style(ScriptManager::GetTextArgument(L, 3));
    IdleTransitionSettings* settings = Transition(DefaultsArgument(L), which);
    if (settings && style) settings->mTransitionStyle = style;
    return Nothing(L);
}

// Only the settings are tested, not the time: 0 is a value that can be stored here, unlike a style
// of 0. No range is enforced.
int IdleSetSlotDefaultsTransitionTime(lua_State* L) {
    const String which = ScriptManager::GetTextArgument(L, 2);
    const float time = ScriptManager::GetNumberArgument(L, 3);
    if (IdleTransitionSettings* settings = Transition(DefaultsArgument(L), which)) settings->mTransitionTime = time;
    return Nothing(L);
}

// The signature letters follow the argument positions the functions read: in "oss" the object is
// at 1 and the two texts at 2 and 3. Change a signature and the indexes in its function together.
const ScriptFunctionEntry kEntries[] = {
    {"IdleGetSlotDefaults", &IdleGetSlotDefaults, "s", ScriptEmptyAnswer::eNil},
    {"IdleSetSlotDefaultsBasePriority", &IdleSetSlotDefaultsBasePriority, "oi", ScriptEmptyAnswer::eNothing},
    {"IdleSetSlotDefaultsFriendlyName", &IdleSetSlotDefaultsFriendlyName, "os", ScriptEmptyAnswer::eNothing},
    {"IdleSetSlotDefaultsTransitionStyle", &IdleSetSlotDefaultsTransitionStyle, "oss", ScriptEmptyAnswer::eNothing},
    {"IdleSetSlotDefaultsTransitionTime", &IdleSetSlotDefaultsTransitionTime, "osn", ScriptEmptyAnswer::eNothing},
};

} // namespace LuaIdleSlotsDetail

const ScriptFunctionList gIdleSlotScriptFunctions{nullptr, LuaIdleSlotsDetail::kEntries};
