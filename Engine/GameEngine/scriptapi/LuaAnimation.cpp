// Script functions over animation resources: their name and length, emptying them, and values that scripts
// describe themselves. Playing an animation on an agent comes with the animation manager.

#include "GameEngine/animation/Animation.h"
#include "GameEngine/animation/LuaAnimatedValue.h"
#include "GameEngine/animation/PlaybackController.h"
#include "GameEngine/resource/Handle.h"
#include "GameEngine/script/ScriptManager.h"
#include "GameEngine/script/ScriptObject.h"
#include "GameEngine/scriptapi/ScriptAnswers.h"
#include "GameEngine/scriptapi/ScriptApiLists.h"

#include <memory>

extern "C" {
#include <lua.h>
}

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

const ScriptFunctionEntry kEntries[] = {
    {"AnimationCreate", &AnimationCreate, "*", ScriptEmptyAnswer::eFalse},
    {"AnimationGetName", &AnimationGetName, "h", ScriptEmptyAnswer::eNil},
    {"AnimationGetLength", &AnimationGetLength, "h", ScriptEmptyAnswer::eZero},
    {"AnimationClear", &AnimationClear, "h", ScriptEmptyAnswer::eFalse},
    {"AnimationAddLuaEntry", &AnimationAddLuaEntry, "ht", ScriptEmptyAnswer::eFalse},
};

} // namespace LuaAnimationDetail

const ScriptFunctionList gAnimationResourceScriptFunctions{nullptr, LuaAnimationDetail::kEntries};
