// Script functions over playback controllers: finding, starting, pausing, stopping, killing, fading, timing,
// weighting and waiting on the clock that every play function hands to scripts.
//
// A controller argument is a script object that stands for a controller, or for a resource record of one;
// nil is silently none, anything else a script error. Every function reads its arguments, empties the stack,
// then acts and pushes.

#include "GameEngine/animation/PlaybackController.h"
#include "GameEngine/chore/ChoreInst.h"
#include "GameEngine/core/Console.h"
#include "GameEngine/resource/HandleObjectInfo.h"
#include "GameEngine/script/ScriptManager.h"
#include "GameEngine/script/ScriptObject.h"
#include "GameEngine/scriptapi/DlgScriptSupport.h"
#include "GameEngine/scriptapi/ScriptAnswers.h"
#include "GameEngine/scriptapi/ScriptApiLists.h"
#include "GameEngine/scriptapi/ScriptSceneArgument.h"

extern "C" {
#include <lua.h>
}

// Shared with the other play functions: how they read and hand over controllers and wait on them.
PlaybackController* ScriptControllerArgument(lua_State* L, int index);
int ScriptPushController(lua_State* L, PlaybackController* controller);
int ScriptWaitForController(lua_State* L, PlaybackController* controller);

// Types are compared by descriptor address, so just two kinds of target pass: a PlaybackController
// itself, or a HandleObjectInfo that describes one. The result is a bare pointer. The Ptr to the
// script object ends with this call, so no reference is held for the caller.
PlaybackController* ScriptControllerArgument(lua_State* L, int index) {
    Ptr<ScriptObject> object = ScriptManager::GetPropertySetArgument(L, index);
    if (!object) return nullptr;
    MetaClassDescription* type = object->GetObjectType();
    void* target = object->GetObject();
    if (!type || !target) return nullptr;
    if (type == TypeDescriptionOf<PlaybackController>()) return static_cast<PlaybackController*>(target);
    if (type == TypeDescriptionOf<HandleObjectInfo>()) {
        auto* record = static_cast<HandleObjectInfo*>(target);
        // The record's own type is checked before the cast because GetObject returns an untyped
        // pointer, and a record of another resource type would otherwise be read as a controller.
        if (record->GetTypeDescription() != TypeDescriptionOf<PlaybackController>()) {
            ScriptManager::ReportError();
            return nullptr;
        }
        // A record without an object gives null here, which the callers treat like a nil argument.
        return static_cast<PlaybackController*>(record->GetObject());
    }
    return nullptr;
}

// Pushes exactly one value in both cases, so a caller can return the result directly as its Lua
// result count. It does not empty the stack; callers do that first.
int ScriptPushController(lua_State* L, PlaybackController* controller) {
    if (!controller) {
        lua_pushnil(L);
        return 1;
    }
    // Held across the push: the script object takes its own reference.
    Ptr<PlaybackController> hold(controller);
    ScriptManager::PushValue(L, controller, TypeDescriptionOf<PlaybackController>());
    return 1;
}

// Puts the calling script thread to sleep until the controller is done with, or returns at once
// with no results when there is nothing to wait for. It empties the stack itself, so the
// controller must be read from its argument before the call.
int ScriptWaitForController(lua_State* L, PlaybackController* controller) {
    lua_settop(L, 0);
    // A start that is still pending counts as playing. Without that flag, a wait issued right
    // after a play call could fall through before the controller becomes active.
    if (!controller || !(controller->mFlags & (PlaybackController::eFlagActiveInTree | PlaybackController::eFlagStartPending)))
        return 0;
    // Only a script thread can sleep and yield; the main state would raise from the yield.
    ScriptObject* thread = ScriptManager::GetCurrentThread();
    // lua_pushthread answers 1 for the main state and also leaves the thread on the stack, hence
    // the pop that follows.
    const bool isMain = lua_pushthread(L) == 1;
    lua_pop(L, 1);
    if (!thread || isMain) {
        ConsoleMessage(0, "ScriptError", "A controller can only be waited on from a script thread");
        return 0;
    }
    // The thread is registered with the controller before it yields. If registration is refused
    // the script simply runs on, since yielding then would leave it asleep with no wait set up to
    // wake it.
    if (!ScriptManager::WaitForController(thread, controller)) return 0;
    // There is no continuation function, so a resumed thread carries on in the Lua code that
    // called this function. Any work placed after the yield would not run.
    return lua_yieldk(L, 0, 0, nullptr);
}

namespace LuaControllerDetail {

using scriptanswer::Boolean;
using scriptanswer::Nil;
using scriptanswer::Nothing;
using C = PlaybackController;

// lua_tonumber gives 0 for a missing or unconvertible value, so a bad number reaches the setters
// as 0.
float Number(lua_State* L, int index) { return float(lua_tonumber(L, index)); }
// Lua's own truth rule applies: only nil, false and a missing argument are false, while 0 and the
// empty string are true.
bool Truth(lua_State* L, int index) { return lua_toboolean(L, index) != 0; }

// This overload answers a number, while the one above reads an argument. The type of the second
// argument alone chooses between them: an int is taken as a stack index, a float as the value to
// push. An integer result therefore has to be cast to float first.
int Number(lua_State* L, float value) {
    lua_settop(L, 0);
    lua_pushnumber(L, value);
    return 1;
}

// The functions that only take a controller and act on it.
template <void (C::*Action)()>
int Act(lua_State* L) {
    // The member function is a template argument, so each instantiation is a plain Lua C function
    // whose address can stand in kEntries.
    C* c = ScriptControllerArgument(L, 1);
    lua_settop(L, 0);
    if (c) (c->*Action)();
    return 0;
}

// The functions that set or clear one flag.
template <uint32_t Bit>
int SetBit(lua_State* L) {
    // The bit is written straight into mFlags with no setter involved, so nothing else happens at
    // the moment of the change. Passing nil for the second argument clears the flag.
    C* c = ScriptControllerArgument(L, 1);
    const bool on = Truth(L, 2);
    lua_settop(L, 0);
    if (!c) return 0;
    if (on)
        c->mFlags |= Bit;
    else
        c->mFlags &= ~Bit;
    return 0;
}

// The functions that hand one number to a setter.
template <void (C::*Set)(float)>
int SetNumber(lua_State* L) {
    // Unlike SetBit, the value goes through a member function, so whatever the setter does besides
    // storing still happens.
    C* c = ScriptControllerArgument(L, 1);
    const float value = Number(L, 2);
    lua_settop(L, 0);
    if (c) (c->*Set)(value);
    return 0;
}

// ControllerFind(name): the live controller of that name created last.
int ControllerFind(lua_State* L) {
    // The Symbol is built before the stack is emptied, because the text from lua_tostring is only
    // guaranteed while its value is on the stack. lua_isstring also accepts numbers, so 12
    // searches for "12".
    const Symbol name = lua_isstring(L, 1) ? Symbol(lua_tostring(L, 1)) : Symbol();
    const bool named = lua_isstring(L, 1) != 0;
    lua_settop(L, 0);
    C* match = nullptr;
    // Without a name the search is skipped; otherwise the empty Symbol would match any unnamed
    // controller. The loop has no early exit: each later match replaces the earlier one, which is
    // how the newest wins.
    if (named)
        for (C* c = C::List().GetHead(); c; c = LinkedList<C, 0>::Next(c))
            if (c->mName == name) match = c;
    return ScriptPushController(L, match);
}

int ControllerWait(lua_State* L) { return ScriptWaitForController(L, ScriptControllerArgument(L, 1)); }

// ControllerFadeIn(c, duration[, eased]) and ControllerFadeOut(c, duration[, eased])
template <void (C::*Fade)(float, int32_t)>
int FadeInOrOut(lua_State* L) {
    // The argument count must be taken before lua_settop clears it. With two arguments eased is
    // false and the fade receives 0; with a true third argument it receives 1.
    const int count = lua_gettop(L);
    C* c = ScriptControllerArgument(L, 1);
    const float duration = Number(L, 2);
    const bool eased = count >= 3 && Truth(L, 3);
    lua_settop(L, 0);
    if (c) (c->*Fade)(duration, eased ? 1 : 0);
    return 0;
}

// ControllerFadeTo(c, duration, target[, pause when done])
int ControllerFadeTo(lua_State* L) {
    const int count = lua_gettop(L);
    C* c = ScriptControllerArgument(L, 1);
    const float duration = Number(L, 2);
    const float target = Number(L, 3);
    const bool pause = count > 3 && Truth(L, 4);
    lua_settop(L, 0);
    // The value passed ahead of the target is the effective contribution at the moment of this
    // call, so a controller currently at 0.25 and sent to 1 hands over 0.25 and 1.
    if (c) c->FadeTo(duration, c->mEffectiveContribution, target, pause, 0);
    return 0;
}

int ControllerSetTimeScale(lua_State* L) {
    C* c = ScriptControllerArgument(L, 1);
    const float scale = Number(L, 2);
    lua_settop(L, 0);
    // The scale is stored as given, with no range applied; an argument that is not a number is
    // stored as 0.
    if (c) c->mTimeScale = scale;
    return 0;
}

int ControllerGetLength(lua_State* L) {
    C* c = ScriptControllerArgument(L, 1);
    // Answers nil without a controller, so a script can tell that case from a length of 0.
    // ControllerGetTime and ControllerGetContribution answer 0 instead.
    return c ? Number(L, c->mLength) : Nil(L);
}

int ControllerIsPlaying(lua_State* L) {
    C* c = ScriptControllerArgument(L, 1);
    // Tests the same two flags as ScriptWaitForController, so whenever this answers false a wait
    // on that controller returns at once. The paused flag is not consulted.
    return Boolean(L, c && (c->mFlags & (C::eFlagActiveInTree | C::eFlagStartPending)));
}

int ControllerIsPaused(lua_State* L) {
    C* c = ScriptControllerArgument(L, 1);
    if (!c) return Boolean(L, false);
    // A controller with a parent is asked about its state in the tree, while one without a parent
    // has only its own flag to go by.
    return Boolean(L, c->GetParent() ? c->IsPausedInTree() : (c->mFlags & C::eFlagPaused) != 0);
}

int ControllerGetTime(lua_State* L) {
    C* c = ScriptControllerArgument(L, 1);
    return Number(L, c ? c->GetCurrentTime() : 0.0f);
}

int ControllerSetTime(lua_State* L) {
    C* c = ScriptControllerArgument(L, 1);
    const float time = Number(L, 2);
    lua_settop(L, 0);
    if (!c) return 0;
    c->SetTime(time);
    // The flag marks the change of time as a jump. ControllerSetTimePercent goes through
    // SetTimePercent alone and does not raise the flag here.
    c->mFlags |= C::eFlagTimeJumped;
    return 0;
}

int ControllerGetContribution(lua_State* L) {
    C* c = ScriptControllerArgument(L, 1);
    return Number(L, c ? c->mEffectiveContribution : 0.0f);
}

int ControllerSetName(lua_State* L) {
    C* c = ScriptControllerArgument(L, 1);
    const bool named = lua_isstring(L, 2) != 0;
    const Symbol name = named ? Symbol(lua_tostring(L, 2)) : Symbol();
    lua_settop(L, 0);
    // Anything that is neither a string nor a number leaves the old name in place instead of
    // replacing it with an empty one.
    if (c && named) c->SetName(name);
    return 0;
}

int ControllerSetPriority(lua_State* L) {
    C* c = ScriptControllerArgument(L, 1);
    const int32_t priority = ScriptManager::GetIntegerArgument(L, 2);
    lua_settop(L, 0);
    if (c) c->SetPriority(priority);
    return 0;
}

int ControllerGetPriority(lua_State* L) {
    C* c = ScriptControllerArgument(L, 1);
    // The cast picks the overload that pushes. Without it a priority of 5 would be taken as stack
    // index 5 and read as an argument.
    return c ? Number(L, float(c->mPriority)) : Nil(L);
}

int ControllerSetScene(lua_State* L) {
    C* c = ScriptControllerArgument(L, 1);
    Scene* scene = GetSceneArgument(L, 2);
    lua_settop(L, 0);
    // A scene that cannot be resolved leaves the controller in its current scene.
    if (c && scene) c->SetScene(scene);
    return 0;
}

// ControllerGetParent(c[, root]): the root unless root is false.
int ControllerGetParent(lua_State* L) {
    const int count = lua_gettop(L);
    C* c = ScriptControllerArgument(L, 1);
    // Leaving the argument out and passing nil differ: (c) gives the root, while (c, nil) has a
    // count of 2 and a false value, so it gives the direct parent. A controller without a parent
    // then yields nil.
    const bool root = count < 2 || Truth(L, 2);
    lua_settop(L, 0);
    if (!c) return Nil(L);
    return ScriptPushController(L, root ? c->GetRoot() : c->GetParent());
}

// ControllerGetChore(c) -> the chore of the first chore instance attached to the controller under the empty
// name, or nil.
int ControllerGetChore(lua_State* L) {
    C* c = ScriptControllerArgument(L, 1);
    lua_settop(L, 0);
    const ChoreInst* instance = c ? c->FindObjData<ChoreInst>(Symbol()) : nullptr;
    if (!instance) return Nil(L);
    return PushHandleToScript(L, instance->GetChoreHandle());
}

// Each row ties a script name to its function, an argument pattern and an empty answer. The empty
// answer matches what the function gives without a controller, so change both together. Some rows
// share an instantiation: SetVolume and SetContribution call the same setter, and SetVoice and
// SetLanguage write the same bit, so the later call of such a pair wins.
const ScriptFunctionEntry kEntries[] = {
    {"ControllerFind", &ControllerFind, "s", ScriptEmptyAnswer::eNil},
    {"ControllerPlay", &Act<&C::Play>, "o", ScriptEmptyAnswer::eNothing},
    {"ControllerPause", &Act<&C::Pause>, "o", ScriptEmptyAnswer::eNothing},
    {"ControllerStop", &Act<&C::Stop>, "o", ScriptEmptyAnswer::eNothing},
    {"ControllerKill", &Act<&C::Kill>, "o", ScriptEmptyAnswer::eNothing},
    {"ControllerWait", &ControllerWait, "o", ScriptEmptyAnswer::eNothing},
    {"ControllerFadeIn", &FadeInOrOut<&C::FadeIn>, "on|b", ScriptEmptyAnswer::eNothing},
    {"ControllerFadeOut", &FadeInOrOut<&C::FadeOut>, "on|b", ScriptEmptyAnswer::eNothing},
    {"ControllerFadeTo", &ControllerFadeTo, "onn|b", ScriptEmptyAnswer::eNothing},
    {"ControllerSetTimeScale", &ControllerSetTimeScale, "on", ScriptEmptyAnswer::eNothing},
    {"ControllerGetLength", &ControllerGetLength, "o", ScriptEmptyAnswer::eNil},
    {"ControllerSetLength", &SetNumber<&C::SetLength>, "on", ScriptEmptyAnswer::eNothing},
    {"ControllerIsPlaying", &ControllerIsPlaying, "o", ScriptEmptyAnswer::eFalse},
    {"ControllerIsPaused", &ControllerIsPaused, "o", ScriptEmptyAnswer::eFalse},
    {"ControllerSetVolume", &SetNumber<&C::SetContribution>, "on", ScriptEmptyAnswer::eNothing},
    {"ControllerSetSoundVolume", &SetNumber<&C::SetSoundVolume>, "on", ScriptEmptyAnswer::eNothing},
    {"ControllerSetLooping", &SetBit<C::eFlagLooping>, "ob", ScriptEmptyAnswer::eNothing},
    {"ControllerSetEndPause", &SetBit<C::eFlagEndPause>, "ob", ScriptEmptyAnswer::eNothing},
    {"ControllerGetTime", &ControllerGetTime, "o", ScriptEmptyAnswer::eZero},
    {"ControllerSetTime", &ControllerSetTime, "on", ScriptEmptyAnswer::eNothing},
    {"ControllerSetTimePercent", &SetNumber<&C::SetTimePercent>, "on", ScriptEmptyAnswer::eNothing},
    {"ControllerGetContribution", &ControllerGetContribution, "o", ScriptEmptyAnswer::eZero},
    {"ControllerSetContribution", &SetNumber<&C::SetContribution>, "on", ScriptEmptyAnswer::eNothing},
    {"ControllerDisableTimeSync", &SetBit<C::eFlagNoTimeSync>, "ob", ScriptEmptyAnswer::eNothing},
    {"ControllerSetVoice", &SetBit<C::eFlagVoice>, "ob", ScriptEmptyAnswer::eNothing},
    {"ControllerSetMusic", &SetBit<C::eFlagMusic>, "ob", ScriptEmptyAnswer::eNothing},
    {"ControllerSetAmbient", &SetBit<C::eFlagAmbient>, "ob", ScriptEmptyAnswer::eNothing},
    {"ControllerSetLanguage", &SetBit<C::eFlagVoice>, "ob", ScriptEmptyAnswer::eNothing},
    {"ControllerSetName", &ControllerSetName, "os", ScriptEmptyAnswer::eNothing},
    {"ControllerDrift", &SetBit<C::eFlagDrift>, "ob", ScriptEmptyAnswer::eNothing},
    {"ControllerSetPriority", &ControllerSetPriority, "oi", ScriptEmptyAnswer::eNothing},
    {"ControllerGetPriority", &ControllerGetPriority, "o", ScriptEmptyAnswer::eNil},
    {"ControllerSetScene", &ControllerSetScene, "o.", ScriptEmptyAnswer::eNothing},
    {"ControllerGetParent", &ControllerGetParent, "o|b", ScriptEmptyAnswer::eNil},
    {"ControllerGetChore", &ControllerGetChore, "o", ScriptEmptyAnswer::eNil},
};

} // namespace LuaControllerDetail

// Hands the table out of the namespace; a function missing from kEntries is not offered to scripts
// through this list.
const ScriptFunctionList gControllerScriptFunctions{nullptr, LuaControllerDetail::kEntries};
