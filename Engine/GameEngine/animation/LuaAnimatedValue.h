#pragma once

#include "GameEngine/animation/AnimationValueInterface.h"

struct lua_State;

// An animated value that a script describes with a table ({name, data_type, type, behaviour} and a
// "ComputeValue" function) and adds to an animation. It routes by its name and kind like any value; mixers
// never count it (its ComputeValue leaves the result as it is). Its float value comes from the table's
// function, called with the table, the controller and the time.
//
// It keeps the table alive through a registry reference of the Lua state it was made in; the reference
// goes with the value, unless that state has been closed since. Main thread only.
class LuaAnimatedValueBase : public AnimationValueInterfaceBase {
public:
    LuaAnimatedValueBase() = default;
    LuaAnimatedValueBase(const LuaAnimatedValueBase&) = delete;
    LuaAnimatedValueBase& operator=(const LuaAnimatedValueBase&) = delete;
    ~LuaAnimatedValueBase() override;

    // Reads the table at the index; the stack is left as it was.
    void InitializeFromTable(lua_State* L, int index);
    MetaClassDescription* GetValueType() const override { return mpValueType; }
    // Mixers never count a script's value: the result is left as it is (the script's function gives the value).
    void ComputeValue(void*, PlaybackController*, float, const float*) override {}
    // 0.5 unless the value is a float and the table's function answers; the stack is left as it was.
    void ComputeScriptValue(float* out, PlaybackController* controller, float time);

private:
    MetaClassDescription* mpValueType = nullptr;
    int mTableRef = -2; // LUA_NOREF
    lua_State* mpState = nullptr;
};
