// The resource set script functions: scripts create sets, map locations into them, enable and disable them
// and ask what they hold. A set's name exists only as a Symbol, so names go back to scripts as the decimal
// text of the Symbol's value.

#include "GameEngine/core/Console.h"
#include "GameEngine/resource/ResourceConcreteLocation.h"
#include "GameEngine/resource/ResourcePatchSet.h"
#include "GameEngine/script/ScriptManager.h"
#include "GameEngine/scriptapi/ScriptAnswers.h"
#include "GameEngine/scriptapi/ScriptApiLists.h"

extern "C" {
#include <lua.h>
}

namespace ScriptResourceSetFunctionsDetail {

using scriptanswer::Boolean;
using scriptanswer::Nil;

// The " at " and the location are both dropped when the script manager has no location, so the
// message then ends right after the set's name.
void ReportMissingSet(const Symbol& name) {
    ConsoleMessage(0, "ScriptError", "No resource set %s%s%s", name.AsString().c_str(),
                   ScriptManager::GetLocationString().empty() ? "" : " at ", ScriptManager::GetLocationString().c_str());
}

// Optional arguments go by the number passed, not by their value: an explicit nil still counts and
// goes to the reader. Left out, they give priority 0, dynamic true, bootable and sticky false. So
// a call with a name and 5 makes a set of priority 5 with only eDynamic on.
int ResourceSetCreate(lua_State* L) {
    const int count = lua_gettop(L);
    const Symbol name = ScriptManager::GetSymbolArgument(L, 1);
    const int32_t priority = count >= 2 ? ScriptManager::GetIntegerArgument(L, 2) : 0;
    const bool dynamic = count >= 3 ? ScriptManager::GetBoolArgument(L, 3) : true;
    const bool bootable = count >= 4 && ScriptManager::GetBoolArgument(L, 4);
    const bool sticky = count >= 5 && ScriptManager::GetBoolArgument(L, 5);
    // The arguments are already held in C++ values here; clearing the stack earlier would lose
    // them.
    lua_settop(L, 0);
    if (name.IsEmpty()) {
        ConsoleMessage(0, nullptr, "A resource set needs a name");
        return 0;
    }
    // Creating a name twice keeps the first set as it is: the second call's priority and flags are
    // ignored without a message.
    if (FindResourcePatchSet(name)) return 0;
    ResourcePatchSet* set = new ResourcePatchSet();
    set->SetName(name);
    set->SetPriority(priority);
    // Each true argument adds its bit to one flag word, which replaces the set's flags in a single
    // call. ResourceSetFlag later tests the same bits.
    set->SetFlags((dynamic ? ResourcePatchSet::eDynamic : 0u) | (bootable ? ResourcePatchSet::eBootable : 0u) |
                  (sticky ? ResourcePatchSet::eSticky : 0u));
    return 0;
}

// Works whether or not the set is enabled, unlike the priority given to ResourceSetEnable, which
// an enabled set ignores. A missing set is passed over silently.
int ResourceSetChangePriority(lua_State* L) {
    const Symbol name = ScriptManager::GetSymbolArgument(L, 1);
    const int32_t priority = ScriptManager::GetIntegerArgument(L, 2);
    lua_settop(L, 0);
    if (const Ptr<ResourcePatchSet> set = FindResourcePatchSet(name)) set->SetPriority(priority);
    return 0;
}

// Scripts give the destination before the source, while AddMapping takes the source first, so the
// two change places in the call. Keep both orders when editing, as both are Symbols and the
// compiler would not notice a mix-up.
int ResourceSetMapLocation(lua_State* L) {
    const Symbol name = ScriptManager::GetSymbolArgument(L, 1);
    const Symbol destination = ScriptManager::GetSymbolArgument(L, 2);
    const Symbol source = ScriptManager::GetSymbolArgument(L, 3);
    lua_settop(L, 0);
    // A missing set has nothing to append to, as its siblings do nothing for missing sets.
    if (const Ptr<ResourcePatchSet> set = FindResourcePatchSet(name)) set->AddMapping(source, destination);
    return 0;
}

// An empty name answers false without a lookup. No message is written for a missing set, so
// scripts can use this to probe before calling the functions that report one.
int ResourceSetExists(lua_State* L) {
    const Symbol name = ScriptManager::GetSymbolArgument(L, 1);
    return Boolean(L, !name.IsEmpty() && FindResourcePatchSet(name));
}

int ResourceSetEnabled(lua_State* L) {
    const Symbol name = ScriptManager::GetSymbolArgument(L, 1);
    const Ptr<ResourcePatchSet> set = FindResourcePatchSet(name);
    // False is the answer for a missing set as well as for a disabled one; only the console
    // message tells them apart here.
    if (!set) {
        ConsoleMessage(0, nullptr, "No resource set %s", name.AsString().c_str());
        return Boolean(L, false);
    }
    return Boolean(L, set->IsEnabled());
}

// One body serves the three flag queries in the table, each with its own bit as Flag. The answer
// is true or false for a set that exists, but a missing set returns no value at all, which a Lua
// assignment receives as nil.
template <uint32_t Flag>
int ResourceSetFlag(lua_State* L) {
    const Symbol name = ScriptManager::GetSymbolArgument(L, 1);
    const Ptr<ResourcePatchSet> set = FindResourcePatchSet(name);
    if (!set) {
        ReportMissingSet(name);
        lua_settop(L, 0);
        return 0;
    }
    return Boolean(L, (set->GetFlags() & Flag) != 0);
}

int ResourceSetEnable(lua_State* L) {
    const int count = lua_gettop(L);
    const Symbol name = ScriptManager::GetSymbolArgument(L, 1);
    const bool hasPriority = count >= 2;
    const int32_t priority = hasPriority ? ScriptManager::GetIntegerArgument(L, 2) : 0;
    lua_settop(L, 0);
    const Ptr<ResourcePatchSet> set = FindResourcePatchSet(name);
    // An enabled set is left alone completely, including its priority. Calling this with priority
    // 10 on an enabled set of priority 5 leaves it at 5.
    if (!set || set->IsEnabled()) return 0;
    // The new priority goes in before Enable, so the set already has it when it is enabled.
    if (hasPriority) set->SetPriority(priority);
    set->Enable(true, true);
    return 0;
}

// The answer has three forms: nil when the set is missing, otherwise true or false as Disable
// returns it. Force is false unless a second argument is given.
int ResourceSetDisable(lua_State* L) {
    const int count = lua_gettop(L);
    const Symbol name = ScriptManager::GetSymbolArgument(L, 1);
    const bool force = count >= 2 && ScriptManager::GetBoolArgument(L, 2);
    lua_settop(L, 0);
    const Ptr<ResourcePatchSet> set = FindResourcePatchSet(name);
    if (!set) {
        ReportMissingSet(name);
        return Nil(L);
    }
    return Boolean(L, set->Disable(force, nullptr));
}

int ResourceSetResourceExists(lua_State* L) {
    const Symbol name = ScriptManager::GetSymbolArgument(L, 1);
    const Symbol resource = ScriptManager::GetSymbolArgument(L, 2);
    const Ptr<ResourcePatchSet> set = FindResourcePatchSet(name);
    if (!set) {
        ReportMissingSet(name);
        return Boolean(L, true);
    }
    // The set holds the resource when it yields a non-empty address, the same test
    // ResourceSetResourceGetURL makes before it returns the address as text.
    return Boolean(L, !set->AddressOf(resource).IsEmpty());
}

// Nil covers two failures, a missing set and a resource the set does not hold; each writes its own
// console message.
int ResourceSetResourceGetURL(lua_State* L) {
    const Symbol name = ScriptManager::GetSymbolArgument(L, 1);
    const Symbol resource = ScriptManager::GetSymbolArgument(L, 2);
    lua_settop(L, 0);
    const Ptr<ResourcePatchSet> set = FindResourcePatchSet(name);
    if (!set) {
        ReportMissingSet(name);
        return Nil(L);
    }
    const ResourceAddress address = set->AddressOf(resource);
    if (address.IsEmpty()) {
        ConsoleMessage(0, "ScriptError", "Resource %s is not in resource set %s", resource.AsString().c_str(),
                       name.AsString().c_str());
        return Nil(L);
    }
    return ScriptManager::PushText(L, address.ToString());
}

int ResourceSetResourceGetLocationID(lua_State* L) {
    const Symbol name = ScriptManager::GetSymbolArgument(L, 1);
    const Symbol resource = ScriptManager::GetSymbolArgument(L, 2);
    lua_settop(L, 0);
    const Ptr<ResourcePatchSet> set = FindResourcePatchSet(name);
    if (!set) {
        ReportMissingSet(name);
        return Nil(L);
    }
    // This asks for the location object rather than the address, because the answer is the name of
    // the location holding the resource.
    const Ptr<ResourceConcreteLocation> location = set->LocateConcrete(resource);
    if (!location) {
        ConsoleMessage(0, "ScriptError", "Resource set %s holds no %s", name.AsString().c_str(),
                       resource.AsString().c_str());
        return Nil(L);
    }
    return ScriptManager::PushText(L, location->GetName().AsString());
}

// The three filters combine, and a false or omitted one lets every set through rather than asking
// for the opposite. With true, false, true after the pattern, the list holds the sets that are
// both dynamic and sticky, bootable or not.
int ResourceSetGetAll(lua_State* L) {
    const int count = lua_gettop(L);
    const String pattern = count >= 1 ? ScriptManager::GetTextArgument(L, 1) : String();
    const bool onlyDynamic = count >= 2 && ScriptManager::GetBoolArgument(L, 2);
    const bool onlyBootable = count >= 3 && ScriptManager::GetBoolArgument(L, 3);
    const bool onlySticky = count >= 4 && ScriptManager::GetBoolArgument(L, 4);
    lua_settop(L, 0);
    std::map<Symbol, Ptr<ResourcePatchSet>> sets;
    ResourcePatchSet::CollectNames(sets, pattern);
    // The size is only a preallocation hint: filtered sets make the finished list shorter, and the
    // map's Symbol order decides its sequence.
    lua_createtable(L, int(sets.size()), 0);
    int index = 0;
    for (const auto& [name, set] : sets) {
        if (onlyDynamic && !set->IsDynamic()) continue;
        if (onlyBootable && !set->IsBootable()) continue;
        if (onlySticky && !set->IsSticky()) continue;
        ScriptManager::PushText(L, name.AsString());
        // The index grows only for sets that pass, so the list has no holes: if the second of
        // three sets is filtered out, the others get 1 and 2. The table is at -2 because the name
        // lies above it, and lua_rawseti pops the name.
        lua_rawseti(L, -2, ++index);
    }
    return 1;
}

// The letters after the bar stand for the arguments that may be left out, so they must agree with
// the count tests in the functions: ResourceSetCreate checks for arguments two to five, matching
// ibbb. The last column likewise agrees with the functions' own failure answers, such as nil for
// ResourceSetDisable.
const ScriptFunctionEntry kEntries[] = {
    {"ResourceSetCreate", &ResourceSetCreate, "y|ibbb", ScriptEmptyAnswer::eNothing},
    {"ResourceSetChangePriority", &ResourceSetChangePriority, "yi", ScriptEmptyAnswer::eNothing},
    {"ResourceSetMapLocation", &ResourceSetMapLocation, "yyy", ScriptEmptyAnswer::eNothing},
    {"ResourceSetExists", &ResourceSetExists, "y", ScriptEmptyAnswer::eFalse},
    {"ResourceSetEnabled", &ResourceSetEnabled, "y", ScriptEmptyAnswer::eFalse},
    {"ResourceSetIsDynamic", &ResourceSetFlag<ResourcePatchSet::eDynamic>, "y", ScriptEmptyAnswer::eNothing},
    {"ResourceSetIsBootable", &ResourceSetFlag<ResourcePatchSet::eBootable>, "y", ScriptEmptyAnswer::eNothing},
    {"ResourceSetIsSticky", &ResourceSetFlag<ResourcePatchSet::eSticky>, "y", ScriptEmptyAnswer::eNothing},
    {"ResourceSetEnable", &ResourceSetEnable, "y|i", ScriptEmptyAnswer::eNothing},
    {"ResourceSetDisable", &ResourceSetDisable, "y|b", ScriptEmptyAnswer::eNil},
    // A missing set answers true, as older scripts expect: an unusable name goes on as a missing set.
    {"ResourceSetResourceExists", &ResourceSetResourceExists, "yy", ScriptEmptyAnswer::eDefaultResult},
    {"ResourceSetResourceGetURL", &ResourceSetResourceGetURL, "yy", ScriptEmptyAnswer::eNil},
    {"ResourceSetResourceGetLocationID", &ResourceSetResourceGetLocationID, "yy", ScriptEmptyAnswer::eNil},
    {"ResourceSetGetAll", &ResourceSetGetAll, "|sbbb", ScriptEmptyAnswer::eDefaultResult},
};

} // namespace ScriptResourceSetFunctionsDetail

// A lambda without captures converts to a plain function pointer, so C++ code can ask through this
// variable without a Lua state. Unlike the script function, it makes no separate test for an empty
// name.
bool (*gpResourceSetExists)(const Symbol& name) = [](const Symbol& name) { return bool(FindResourcePatchSet(name)); };

const ScriptFunctionList gScriptResourceSetFunctions = {nullptr, ScriptResourceSetFunctionsDetail::kEntries};
