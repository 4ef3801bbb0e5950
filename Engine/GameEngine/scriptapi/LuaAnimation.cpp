// Script functions over animation resources: their name and length, emptying them, values that scripts
// describe themselves, and playing them on an agent through its animation manager.

#include "GameEngine/animation/Animation.h"
#include "GameEngine/animation/AnimationManager.h"
#include "GameEngine/animation/LuaAnimatedValue.h"
#include "GameEngine/animation/PlaybackController.h"
#include "GameEngine/resource/Handle.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/script/ScriptManager.h"
#include "GameEngine/script/ScriptObject.h"
#include "GameEngine/scriptapi/ScriptAnswers.h"
#include "GameEngine/scriptapi/ScriptApiLists.h"

#include <memory>

extern "C" {
#include <lua.h>
}

// Shared with the controller functions (LuaController.cpp).
int ScriptPushController(lua_State* L, PlaybackController* controller);
int ScriptWaitForController(lua_State* L, PlaybackController* controller);

namespace LuaAnimationDetail {

using scriptanswer::Boolean;
using scriptanswer::Nil;

Animation* LoadedAnimation(const Handle<Animation>& handle) { return handle.GetObject(); }

// Whether a live controller keeps the animation loaded: its values may sit in that controller's mixers.
bool IsPlaying(const Handle<Animation>& handle) {
    HandleObjectInfo* record = handle.GetHandleObjectInfo();
    if (!record) return false;
    for (PlaybackController* c = PlaybackController::List().GetHead(); c; c = LinkedList<PlaybackController, 0>::Next(c)) {
        if (c->IsDone()) continue;
        for (int32_t i = 0; i < c->mLockedResources.GetSize(); ++i)
            if (c->mLockedResources[i] == record) return true;
    }
    return false;
}

// AnimationCreate(...): animations are made from files only.
int AnimationCreate(lua_State* L) { return Boolean(L, false); }

int AnimationGetName(lua_State* L) {
    const Handle<Animation> handle = ScriptManager::GetHandleArgument<Animation>(L, 1);
    lua_settop(L, 0);
    Animation* animation = LoadedAnimation(handle);
    if (!animation) return Nil(L);
    ScriptManager::PushValue(L, &animation->mName, TypeDescriptionOf<Symbol>());
    return 1;
}

int AnimationGetLength(lua_State* L) {
    const Handle<Animation> handle = ScriptManager::GetHandleArgument<Animation>(L, 1);
    lua_settop(L, 0);
    Animation* animation = LoadedAnimation(handle);
    lua_pushnumber(L, animation ? animation->mLength : 0.0f);
    return 1;
}

// AnimationClear(animation): false while a live controller plays it (its mixers would keep freed values).
int AnimationClear(lua_State* L) {
    const Handle<Animation> handle = ScriptManager::GetHandleArgument<Animation>(L, 1);
    lua_settop(L, 0);
    Animation* animation = LoadedAnimation(handle);
    if (!animation || IsPlaying(handle)) return Boolean(L, false);
    animation->ClearValues();
    return Boolean(L, true);
}

// AnimationAddLuaEntry(animation, description): false, with nothing made, without a loadable animation.
int AnimationAddLuaEntry(lua_State* L) {
    const Handle<Animation> handle = ScriptManager::GetHandleArgument<Animation>(L, 1);
    Animation* animation = LoadedAnimation(handle);
    if (!animation || lua_type(L, 2) != LUA_TTABLE) return Boolean(L, false);
    std::unique_ptr<LuaAnimatedValueBase> value(new LuaAnimatedValueBase);
    if (!value) return Boolean(L, false);
    value->InitializeFromTable(L, 2);
    lua_settop(L, 0);
    const int32_t size = animation->mValues.GetSize();
    // Grown by at least ten at a time, as the values of a file are.
    if (!animation->mValues.Reserve(size + std::max<int32_t>(10, size)) || !animation->AddValue(value.get()))
        return Boolean(L, false);
    value.release();
    return Boolean(L, true);
}

// How a play function reads its optional arguments.
enum class PlayKind { ePlay, eLooping, eAndWait };

// Plays the animation of argument 2 on the agent of argument 1 and answers its controller, null when the
// agent or the animation is missing. The stack is emptied.
Ptr<PlaybackController> PlayOnAgent(lua_State* L, PlayKind kind) {
    const int count = lua_gettop(L);
    Agent* agent = static_cast<Agent*>(ScriptManager::GetAgentArgument(L, 1));
    const Handle<Animation> handle = ScriptManager::GetHandleArgument<Animation>(L, 2);
    int32_t priority = 0;
    bool looping = false;
    // The waiting form reads a priority only from exactly three arguments.
    if (kind == PlayKind::ePlay ? count >= 3 : kind == PlayKind::eAndWait && count == 3)
        priority = ScriptManager::GetIntegerArgument(L, 3);
    if (kind == PlayKind::ePlay && count >= 4) looping = lua_toboolean(L, 4) != 0;
    lua_settop(L, 0);

    Animation* animation = agent ? LoadedAnimation(handle) : nullptr;
    if (!animation) return Ptr<PlaybackController>();
    AnimationManager* manager = AnimationManager::GetForAgent(agent->GetNode(), Symbol(), true);
    if (!manager) return Ptr<PlaybackController>();
    manager->mpAgent = agent;
    Ptr<PlaybackController> controller(new PlaybackController);
    if (!controller) return controller;
    controller->SetLength(animation->mLength);
    if (kind != PlayKind::eLooping) controller->SetPriority(priority);
    if (kind == PlayKind::ePlay) {
        if (looping) controller->mFlags |= PlaybackController::eFlagLooping;
        else controller->mFlags &= ~PlaybackController::eFlagLooping;
    }
    manager->ApplyAnimation(controller, animation, AnimationManager::eRouteAll);
    controller->SetName(animation->mName);
    controller->Play();
    if (kind == PlayKind::eLooping) controller->mFlags |= PlaybackController::eFlagLooping;
    return controller;
}

// PlayAnimation(agent, animation[, priority[, looping]])
int PlayAnimation(lua_State* L) { return ScriptPushController(L, PlayOnAgent(L, PlayKind::ePlay).Get()); }

// PlayAnimationLooping(agent, animation)
int PlayAnimationLooping(lua_State* L) { return ScriptPushController(L, PlayOnAgent(L, PlayKind::eLooping).Get()); }

// PlayAnimationAndWait(agent, animation[, priority]): the thread sleeps until the animation ends.
int PlayAnimationAndWait(lua_State* L) {
    Ptr<PlaybackController> controller = PlayOnAgent(L, PlayKind::eAndWait);
    if (!controller) return Nil(L);
    return ScriptWaitForController(L, controller.Get());
}

const ScriptFunctionEntry kEntries[] = {
    {"AnimationCreate", &AnimationCreate, "*", ScriptEmptyAnswer::eFalse},
    {"AnimationGetName", &AnimationGetName, "h", ScriptEmptyAnswer::eNil},
    {"AnimationGetLength", &AnimationGetLength, "h", ScriptEmptyAnswer::eZero},
    {"AnimationClear", &AnimationClear, "h", ScriptEmptyAnswer::eFalse},
    {"AnimationAddLuaEntry", &AnimationAddLuaEntry, "ht", ScriptEmptyAnswer::eFalse},
    {"PlayAnimation", &PlayAnimation, ".h|nb", ScriptEmptyAnswer::eNil},
    {"PlayAnimationLooping", &PlayAnimationLooping, ".h", ScriptEmptyAnswer::eNil},
    {"PlayAnimationAndWait", &PlayAnimationAndWait, ".h|n", ScriptEmptyAnswer::eNil},
};

} // namespace LuaAnimationDetail

const ScriptFunctionList gAnimationResourceScriptFunctions{nullptr, LuaAnimationDetail::kEntries};
