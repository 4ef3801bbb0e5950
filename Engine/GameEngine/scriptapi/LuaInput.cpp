// The input script functions: activating and editing input mappers, attaching handler tables, queueing
// events of the script's own, and questions about the input devices.
//
// A mapper argument is a resource name (".imap" is added to a bare one), a Symbol or a handle's table; the
// mapper loads on demand. A mapper that does not resolve makes a function do nothing further (only
// InputMapperAddHandler reports it). A mapping index outside the mapper's list is a script error and
// changes nothing.

#include "GameEngine/app/Cursor.h"
#include "GameEngine/app/InputMapper.h"
#include "GameEngine/app/PlatformInputMapper.h"
#include "GameEngine/platform/KeyCodes.h"
#include "GameEngine/platform/OxPlatform.h"
#include "GameEngine/resource/HandleObjectInfo.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/script/ScriptManager.h"
#include "GameEngine/script/ScriptObject.h"
#include "GameEngine/script/ScriptRegistration.h"
#include "GameEngine/scriptapi/ScriptAnswers.h"
#include "GameEngine/scriptapi/ScriptApiLists.h"

#include <algorithm>
#include <strings.h>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

namespace LuaInputDetail {

using scriptanswer::Nothing;

constexpr const char* kNoMapping = "the input mapper has no mapping at that index";

// The mapper the argument names, loaded on demand; null when it names none or it does not load.
InputMapper* ReadMapper(lua_State* L, int index) {
    MetaClassDescription* type = TypeDescriptionOf<InputMapper>();
    HandleBase handle;
    if (ScriptManager::IsStringArgument(L, index)) {
        String name = ScriptManager::GetTextArgument(L, index);
        if (name.empty()) return nullptr;
        const size_t slash = name.find_last_of("/\\");
        const size_t dot = name.rfind('.');
        if (dot == String::npos || (slash != String::npos && dot < slash))
            name += ".imap";
        else if (strcasecmp(name.c_str() + dot + 1, "imap") != 0)
            return nullptr;
        handle = ScriptManager::FindResourceHandle(name, type);
    } else if (!lua_isnoneornil(L, index)) {
        handle = ScriptManager::GetHandleBaseArgument(L, index);
    }
    if (handle.GetTypeDescription() != type) return nullptr;
    return static_cast<InputMapper*>(handle.GetObject());
}

// The optional agent argument: an agent's name or its script object; null for anything else.
Agent* ReadAgent(lua_State* L, int index) {
    if (!ScriptManager::IsStringArgument(L, index) && !ScriptManager::IsScriptObjectTable(L, index)) return nullptr;
    return static_cast<Agent*>(ScriptManager::GetAgentArgument(L, index));
}

int Answer(lua_State* L, bool value) {
    lua_settop(L, 0);
    lua_pushboolean(L, value);
    return 1;
}

// InputMapperActivate(mapper[, active = true])
int InputMapperActivate(lua_State* L) {
    const bool active = lua_gettop(L) < 2 || lua_toboolean(L, 2);
    if (InputMapper* mapper = ReadMapper(L, 1)) mapper->SetActive(active);
    return Nothing(L);
}

// InputMapperDeactivate(mapper)
int InputMapperDeactivate(lua_State* L) {
    if (InputMapper* mapper = ReadMapper(L, 1)) mapper->SetActive(false);
    return Nothing(L);
}

// InputMapperDeactivateAll(): the pending mappers stay active.
int InputMapperDeactivateAll(lua_State* L) {
    lua_settop(L, 0);
    InputMapper::DeactivateAll();
    return 0;
}

// InputMapperIsActive(mapper) -> whether it is active; false when it does not resolve.
int InputMapperIsActive(lua_State* L) {
    const InputMapper* mapper = ReadMapper(L, 1);
    return Answer(L, mapper && mapper->IsActive());
}

// InputMapperGetActiveMapperNames() -> {name, ...} of the listening mappers, oldest first.
int InputMapperGetActiveMapperNames(lua_State* L) {
    lua_settop(L, 0);
    const std::vector<String> names = InputMapper::GetActiveMapperNames();
    lua_createtable(L, int(names.size()), 0);
    for (size_t i = 0; i < names.size(); ++i) {
        ScriptManager::PushText(L, names[i]);
        lua_rawseti(L, -2, int(i + 1));
    }
    return 1;
}

// InputMapperAddHandler(mapper, handler): the handler's methods are called for the mapper's events; the
// first handler activates the mapper.
int InputMapperAddHandler(lua_State* L) {
    lua_settop(L, 2);
    InputMapper* mapper = ReadMapper(L, 1);
    lua_pushvalue(L, 2);
    const int reference = luaL_ref(L, LUA_REGISTRYINDEX);
    lua_settop(L, 0);
    if (reference != LUA_REFNIL && reference != LUA_NOREF && mapper) {
        mapper->AddHandler(reference);
        return 0;
    }
    if (reference != LUA_REFNIL && reference != LUA_NOREF) luaL_unref(L, LUA_REGISTRYINDEX, reference);
    ScriptManager::ReportArgumentError(mapper ? "a handler was expected" : "no input mapper of that name loads",
                                       mapper ? 2 : 1);
    return 0;
}

// InputMapperRemoveHandler(mapper, handler): the first handler that is the same value goes; the last one
// deactivates the mapper.
int InputMapperRemoveHandler(lua_State* L) {
    lua_settop(L, 2);
    if (InputMapper* mapper = ReadMapper(L, 1)) {
        const std::set<int32_t> handlers = mapper->GetHandlers();
        for (int32_t reference : handlers) {
            lua_rawgeti(L, LUA_REGISTRYINDEX, reference);
            const bool same = lua_rawequal(L, -1, 2) != 0;
            lua_pop(L, 1);
            if (same) {
                mapper->RemoveHandler(reference);
                break;
            }
        }
    }
    return Nothing(L);
}

// InputMapperClear(mapper): every mapping goes.
int InputMapperClear(lua_State* L) {
    if (InputMapper* mapper = ReadMapper(L, 1)) mapper->ClearEvents();
    return Nothing(L);
}

// InputMapperAddEvent(mapper[, code = 0[, type = 0[, function = ""[, controller override = -1]]]])
int InputMapperAddEvent(lua_State* L) {
    const int count = lua_gettop(L);
    const int32_t code = count >= 2 ? ScriptManager::GetIntegerArgument(L, 2) : 0;
    const int32_t type = count >= 3 ? ScriptManager::GetIntegerArgument(L, 3) : 0;
    const String function = count >= 4 ? ScriptManager::GetTextArgument(L, 4) : String();
    const int32_t override = count >= 5 ? ScriptManager::GetIntegerArgument(L, 5, -1) : -1;
    if (InputMapper* mapper = ReadMapper(L, 1)) mapper->AddEvent(code, type, function, override);
    return Nothing(L);
}

// InputMapperDeleteEvent(mapper, index): an index at or past the end removes the last mapping.
int InputMapperDeleteEvent(lua_State* L) {
    const int32_t index = ScriptManager::GetIntegerArgument(L, 2);
    if (InputMapper* mapper = ReadMapper(L, 1)) {
        if (index < 0)
            ScriptManager::ReportArgumentError(kNoMapping, 2);
        else
            mapper->DeleteEvent(index);
    }
    return Nothing(L);
}

// The setters of one mapping: (mapper, index, value).
template <bool (InputMapper::*Setter)(int32_t, int32_t)>
int SetMappingNumber(lua_State* L) {
    const int32_t index = ScriptManager::GetIntegerArgument(L, 2);
    const int32_t value = ScriptManager::GetIntegerArgument(L, 3);
    if (InputMapper* mapper = ReadMapper(L, 1))
        if (!(mapper->*Setter)(index, value)) ScriptManager::ReportArgumentError(kNoMapping, 2);
    return Nothing(L);
}

// InputMapperSetCallback(mapper, index, function): the name loses its argument list.
int InputMapperSetCallback(lua_State* L) {
    const int32_t index = ScriptManager::GetIntegerArgument(L, 2);
    const String function = ScriptManager::GetTextArgument(L, 3);
    if (InputMapper* mapper = ReadMapper(L, 1))
        if (!mapper->SetScriptFunction(index, function)) ScriptManager::ReportArgumentError(kNoMapping, 2);
    return Nothing(L);
}

// InputMapperSetControllerOverride(mapper, index, controller): values below -1 are -1.
int InputMapperSetControllerOverride(lua_State* L) {
    const int32_t index = ScriptManager::GetIntegerArgument(L, 2);
    const int32_t value = std::max(ScriptManager::GetIntegerArgument(L, 3), -1);
    if (InputMapper* mapper = ReadMapper(L, 1))
        if (!mapper->SetControllerIndexOverride(index, value)) ScriptManager::ReportArgumentError(kNoMapping, 2);
    return Nothing(L);
}

// InputMapperQueueEvent(code, type[, agent]): codes 1 to 1026 only, at cursor 0's place, controller 4,
// for every active mapper.
int InputMapperQueueEvent(lua_State* L) {
    const int32_t code = ScriptManager::GetIntegerArgument(L, 1);
    const int32_t type = ScriptManager::GetIntegerArgument(L, 2);
    Agent* agent = lua_gettop(L) >= 3 ? ReadAgent(L, 3) : nullptr;
    lua_settop(L, 0);
    if (code < InputMapper::kFirstScriptCode || code > InputMapper::kLastScriptCode) return 0;
    Vector2 position;
    if (!CursorGetPos(0, position)) position = Vector2();
    InputMapper::QueueEvent(code, type, position.x, position.y, agent, InputMapper::kScriptController, nullptr);
    return 0;
}

// InputGetInputCodeName(code) -> its name.
int InputGetInputCodeName(lua_State* L) {
    const int32_t code = ScriptManager::GetIntegerArgument(L, 1);
    lua_settop(L, 0);
    ScriptManager::PushText(L, InputMapper::GetInputCodeName(code));
    return 1;
}

// InputPCIsVKeyPressed(virtual key) -> whether that key is down.
int InputPCIsVKeyPressed(lua_State* L) {
    const int32_t code = VirtualKeyToEngineKey(ScriptManager::GetIntegerArgument(L, 1));
    OxPlatform* platform = OxPlatform::Get();
    return Answer(L, code != 0 && platform && platform->IsKeyDown(code));
}

// The desktop gives no way to ask whether the mouse buttons were swapped; a swap it makes is already in
// the buttons it reports.
int InputPCMouseButtonsAreSwapped(lua_State* L) { return Answer(L, false); }

int InputHasJoystick(lua_State* L) {
    OxPlatform* platform = OxPlatform::Get();
    return Answer(L, platform && platform->HasJoystick());
}

int IsJoystickXbox(lua_State* L) {
    OxPlatform* platform = OxPlatform::Get();
    return Answer(L, platform && platform->HasJoystick() && JoystickIsXbox());
}

int AnswerTrue(lua_State* L) { return Answer(L, true); }
int AnswerFalse(lua_State* L) { return Answer(L, false); }

// Functions of other platforms: their arguments are read and nothing happens.
int ReadAndIgnore(lua_State* L) { return Nothing(L); }

const ScriptFunctionEntry kEntries[] = {
    {"InputMapperActivate", &InputMapperActivate, "h|b", ScriptEmptyAnswer::eNothing},
    {"InputMapperDeactivate", &InputMapperDeactivate, "h", ScriptEmptyAnswer::eNothing},
    {"InputMapperDeactivateAll", &InputMapperDeactivateAll, "", ScriptEmptyAnswer::eNothing},
    {"InputMapperIsActive", &InputMapperIsActive, "h", ScriptEmptyAnswer::eFalse},
    {"InputMapperGetActiveMapperNames", &InputMapperGetActiveMapperNames, "", ScriptEmptyAnswer::eNothing},
    {"InputMapperAddHandler", &InputMapperAddHandler, "h.", ScriptEmptyAnswer::eNothing},
    {"InputMapperRemoveHandler", &InputMapperRemoveHandler, "h.", ScriptEmptyAnswer::eNothing},
    {"InputMapperClear", &InputMapperClear, "h", ScriptEmptyAnswer::eNothing},
    {"InputMapperAddEvent", &InputMapperAddEvent, "h|iisi", ScriptEmptyAnswer::eNothing},
    {"InputMapperDeleteEvent", &InputMapperDeleteEvent, "hi", ScriptEmptyAnswer::eNothing},
    {"InputMapperSetInput", &SetMappingNumber<&InputMapper::SetInputCode>, "hii", ScriptEmptyAnswer::eNothing},
    {"InputMapperSetEvent", &SetMappingNumber<&InputMapper::SetEventType>, "hii", ScriptEmptyAnswer::eNothing},
    {"InputMapperSetCallback", &InputMapperSetCallback, "his", ScriptEmptyAnswer::eNothing},
    {"InputMapperSetControllerOverride", &InputMapperSetControllerOverride, "hii", ScriptEmptyAnswer::eNothing},
    {"InputMapperQueueEvent", &InputMapperQueueEvent, "ii|.", ScriptEmptyAnswer::eNothing},
    {"InputGetInputCodeName", &InputGetInputCodeName, "i", ScriptEmptyAnswer::eEmptyText},
    {"InputPCIsVKeyPressed", &InputPCIsVKeyPressed, "i", ScriptEmptyAnswer::eFalse},
    {"InputPCMouseButtonsAreSwapped", &InputPCMouseButtonsAreSwapped, "", ScriptEmptyAnswer::eFalse},
    {"InputHasJoystick", &InputHasJoystick, "", ScriptEmptyAnswer::eFalse},
    {"IsJoystickXbox", &IsJoystickXbox, "", ScriptEmptyAnswer::eFalse},
    {"InputSupportsJoystick", &AnswerTrue, "", ScriptEmptyAnswer::eFalse},
    {"InputHasKeyboard", &AnswerTrue, "", ScriptEmptyAnswer::eFalse},
    {"InputSupportsKeyboard", &AnswerTrue, "", ScriptEmptyAnswer::eFalse},
    {"InputHasMouse", &AnswerTrue, "", ScriptEmptyAnswer::eFalse},
    {"InputSupportsMouse", &AnswerTrue, "", ScriptEmptyAnswer::eFalse},
    {"InputHasTouch", &AnswerFalse, "", ScriptEmptyAnswer::eFalse},
    {"InputSupportsTouch", &AnswerFalse, "", ScriptEmptyAnswer::eFalse},
    {"AppleControllerIsConnected", &AnswerFalse, "", ScriptEmptyAnswer::eFalse},
    {"AppleGameControllerSetConnectedCallback", &ReadAndIgnore, "s", ScriptEmptyAnswer::eNothing},
    {"AppleGameControllerSetDisconnectedCallback", &ReadAndIgnore, "s", ScriptEmptyAnswer::eNothing},
    {"InputEnableNunchuk", &ReadAndIgnore, "b", ScriptEmptyAnswer::eNothing},
    {"InputSetVibration", &ReadAndIgnore, "n|bn", ScriptEmptyAnswer::eNothing},
};

} // namespace LuaInputDetail

const ScriptFunctionList gInputScriptFunctions{nullptr, LuaInputDetail::kEntries};
