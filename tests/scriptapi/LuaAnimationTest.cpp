// Values that scripts describe with a table, and the animation functions without an animation to act on.

#include "script/ScriptTestSupport.h"

#include "GameEngine/animation/LuaAnimatedValue.h"
#include "GameEngine/animation/PlaybackController.h"

namespace {

using scripttest::ScriptTest;

class LuaAnimationTest : public ScriptTest {
protected:
    // A value made from the global table `name`.
    std::unique_ptr<LuaAnimatedValueBase> FromGlobal(const char* name) {
        auto value = std::make_unique<LuaAnimatedValueBase>();
        lua_getglobal(L, name);
        const int top = lua_gettop(L);
        value->InitializeFromTable(L, -1);
        EXPECT_EQ(lua_gettop(L), top) << "the stack is left as found";
        lua_settop(L, 0);
        return value;
    }
};

TEST_F(LuaAnimationTest, ATableDescribesTheValueAndItsFunctionComputesFloatsOnly) {
    using V = AnimationValueInterfaceBase;
    struct Case {
        const char* table;
        MetaClassDescription* type;
        int kind;
        uint32_t behaviour;
        float expect;
    } cases[] = {
        {"{name = 'x', data_type = 'float', type = 4, behaviour = 2}", TypeDescriptionOf<float>(), 4,
         V::eValueBehaviour2, 0.25f},
        {"{name = 'x', data_type = 'int32', type = '5', behaviour = 1}", TypeDescriptionOf<int>(), 5, V::eValueBehaviour1,
         0.5f},
        {"{name = 7, data_type = 'float', behaviour = 3}", TypeDescriptionOf<float>(), 0, 0, 0.25f},
        {"{name = 'x', data_type = 'no such type'}", nullptr, 0, 0, 0.5f},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(Run((std::string("entry = ") + c.table + " function entry:ComputeValue(c, t) return t / 2 end").c_str()));
        auto value = FromGlobal("entry");
        EXPECT_EQ(value->GetValueType(), c.type) << c.table;
        EXPECT_EQ(value->GetValueKind(), c.kind) << c.table;
        EXPECT_EQ(value->mFlags & (V::eValueBehaviour1 | V::eValueBehaviour2), c.behaviour) << c.table;
        lua_pushinteger(L, 99);
        float out = 0.0f;
        value->ComputeScriptValue(&out, nullptr, 0.5f);
        EXPECT_EQ(out, c.expect) << c.table;
        EXPECT_EQ(lua_gettop(L), 1) << "the stack is left as found";
        lua_settop(L, 0);
    }
    EXPECT_EQ(FromGlobal("entry")->mName, Symbol("x"));

    // A function that fails or is missing leaves 0.5, and the stack as found.
    ASSERT_TRUE(Run("broken = {data_type = 'float', ComputeValue = function() local t = nil return t.x end} bare = {data_type = 'float'}"));
    for (const char* name : {"broken", "bare"}) {
        auto value = FromGlobal(name);
        float out = 0.0f;
        value->ComputeScriptValue(&out, nullptr, 1.0f);
        EXPECT_EQ(out, 0.5f) << name;
        EXPECT_EQ(lua_gettop(L), 0) << name;
    }
}

TEST_F(LuaAnimationTest, TheValueLetsItsTableGoWhenItIsDestroyed) {
    ASSERT_TRUE(Run("collected = false held = setmetatable({data_type = 'float'}, {__gc = function() collected = true end})"));
    auto value = FromGlobal("held");
    ASSERT_TRUE(Run("held = nil collectgarbage() collectgarbage()"));
    EXPECT_EQ(Eval("collected"), "false") << "the value holds its table";
    value.reset();
    ASSERT_TRUE(Run("collectgarbage() collectgarbage()"));
    EXPECT_EQ(Eval("collected"), "true");
}

TEST_F(LuaAnimationTest, WithoutAnAnimationNothingIsMadeOrCleared) {
    struct Case {
        const char* question;
        const char* expect;
    } cases[] = {
        {"AnimationAddLuaEntry('missing.anm', {name = 'x'})", "false"},
        {"AnimationClear('missing.anm')", "false"},
        {"AnimationGetLength('missing.anm')", "0"},
        {"AnimationGetName('missing.anm')", "nil"},
        {"AnimationCreate('any')", "false"},
    };
    for (const Case& c : cases) EXPECT_EQ(Eval(c.question), c.expect) << c.question;
}

} // namespace
