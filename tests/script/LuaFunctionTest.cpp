// Lua functions in engine callback lists, script callbacks on property keys, and their release before the
// Lua state goes.

#include "script/ScriptTestSupport.h"

#include "GameEngine/script/LuaFunction.h"

namespace {

using scripttest::ScriptTest;

// Exercises callbacks that hold a Lua function through a registry reference, both plain ones in a
// Callbacks list and ones tied to a key of a property set. The fixture turns calls as threads off
// and defines the Lua global `record`, which appends its arguments, joined by commas, to the table
// `calls`. A test triggers callbacks from C++ and then reads `calls` back with Eval; `other` does
// nothing and serves as a second, different function.
class LuaFunctionTest : public ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        ScriptManager::SetCallsAsThreads(false);
        ASSERT_TRUE(Run("calls = {} function record(...) local t = {} for i, v in ipairs({...}) do t[i] = tostring(v) end"
                        " calls[#calls + 1] = table.concat(t, ',') end"
                        " function other() end"));
    }
};

TEST_F(LuaFunctionTest, CallbacksFromTheSameFunctionAreEqual) {
    lua_getglobal(L, "record");
    LUAFunction a(L, -1);
    LUAFunction b(L, -1);
    lua_pop(L, 1);
    LUAFunction byName(String("record"));
    LUAFunction otherFunction(String("other"));
    // Each callback takes a registry slot of its own, so the numbers differ although both slots
    // hold one function. Equality therefore has to compare the functions, and it does not matter
    // whether a callback was made from the stack or by name.
    EXPECT_NE(a.GetFunctionRef(), b.GetFunctionRef());
    EXPECT_TRUE(a.Equals(b));
    EXPECT_TRUE(a.Equals(byName));
    EXPECT_FALSE(a.Equals(otherFunction));
    LUAFunction none(String("no_such_function"));
    EXPECT_FALSE(none.IsBound());
}

TEST_F(LuaFunctionTest, ACallbackListCallsLuaWithTheValueByItsType) {
    Callbacks list;
    ASSERT_TRUE(list.AddLuaFunction(String("record")));
    // The function must stay on the stack until both index forms have read it, so the pop comes
    // after them.
    lua_getglobal(L, "record");
    ASSERT_TRUE(list.AddLuaFunction(L, -1));
    ASSERT_TRUE(list.AddLuaFunction(-1));
    lua_pop(L, 1);
    ASSERT_TRUE(list.AddLuaFunction(String())) << "an empty name gives a callback that calls nothing";
    const int32_t count = 7;
    // The count covers the whole list, the empty-named callback included, while only three calls
    // reach Lua.
    EXPECT_EQ(list.Call(&count, TypeDescriptionOf<int32_t>()), 4);
    EXPECT_EQ(Eval("#calls"), "3");
    EXPECT_EQ(Eval("calls[1] .. calls[3]"), "77");
    // A callback removed from its list lets go of its function.
    lua_getglobal(L, "record");
    LUAFunction probe(L, -1);
    lua_pop(L, 1);
    // Taken after the probe exists, so the probe counts on both sides. Three callbacks in the list
    // equal it, yet the total falls by one: Remove takes off a single match.
    const int32_t before = LUAFunction::CountAll();
    EXPECT_TRUE(list.Remove(probe));
    EXPECT_EQ(LUAFunction::CountAll(), before - 1);
}

TEST_F(LuaFunctionTest, SettingAReferenceLetsGoOfTheOneItReplaces) {
    LUAFunction function(String("record"));
    const int32_t first = function.GetFunctionRef();
    lua_getglobal(L, "other");
    // The old reference has to be freed before the new one is taken; the other way round, `other`
    // would land in a different slot and the comparison below would fail.
    function.SetFromStack(L, -1);
    lua_pop(L, 1);
    // The registry hands out the slot it was given back last: the first reference was freed.
    EXPECT_EQ(function.GetFunctionRef(), first);
    // Reads the slot directly to show that it now holds `other`, not a leftover `record`.
    lua_rawgeti(L, LUA_REGISTRYINDEX, first);
    lua_getglobal(L, "other");
    EXPECT_TRUE(lua_rawequal(L, -1, -2));
    lua_pop(L, 2);
    function.SetFromName(String("record"));
    function.Release();
    EXPECT_FALSE(function.IsBound());
    function.Call(nullptr, nullptr);
    EXPECT_EQ(Eval("#calls"), "0");
}

TEST_F(LuaFunctionTest, ReleaseAllLeavesEveryCallbackWithoutItsFunction) {
    auto* listed = new LUAFunction(String("record"));
    Callbacks list;
    list.Add(listed);
    LUAFunction global(String("record"));
    // Reaches the callback in the list and the one on the stack alike, and drops only their
    // functions: both objects are still read afterwards.
    LUAFunction::ReleaseAll();
    EXPECT_FALSE(listed->IsBound());
    EXPECT_FALSE(global.IsBound());
    list.Call(nullptr, nullptr);
    EXPECT_EQ(Eval("#calls"), "0");
}

TEST_F(LuaFunctionTest, KeyCallbacksReadTheCurrentValueAndLetGoOfADestroyedSet) {
    PropertySet* set = NewNamedSet("callback.prop");
    set->SetKeyValue<int32_t>(Symbol("Lamp"), 1, true);
    auto* callback = new LUAPropertyKeyCallback();
    callback->SetFromName(String("record"));
    callback->mKey = Symbol("Lamp");
    callback->mpKeyType = TypeDescriptionOf<int32_t>();
    callback->SetPropertySet(set);
    ASSERT_TRUE(set->AddKeyCallback(Symbol("Lamp"), callback));
    EXPECT_TRUE(set->HasFlags(PropertySet::eHasScriptCallbacks));
    EXPECT_EQ(LUAPropertyKeyCallback::CountBound(), 1);

    // A change reaches Lua at the next processing point, with the key and the value it then has.
    set->SetKeyValue<int32_t>(Symbol("Lamp"), 2, true);
    // Two changes before the flush end in one call, so Lua sees 3 and never 2.
    set->SetKeyValue<int32_t>(Symbol("Lamp"), 3, true);
    PropertySet::FlushPendingCallbacks();
    ASSERT_EQ(Eval("#calls"), "1");
    // `record` writes the key, a comma and the value, so the last two characters are enough to
    // check the value.
    EXPECT_EQ(Eval("string.sub(calls[1], -2)"), ",3");

    // The set goes first: the callback, which the set owned, went with it and no bound callback names it.
    DeleteSet(set);
    EXPECT_EQ(LUAPropertyKeyCallback::CountBound(), 0);

    // One the set does not own is only unbound.
    PropertySet* other = NewNamedSet("callback_other.prop");
    LUAPropertyKeyCallback kept;
    kept.SetFromName(String("record"));
    kept.mKey = Symbol("Lamp");
    kept.SetPropertySet(other);
    DeleteSet(other);
    EXPECT_EQ(kept.GetPropertySet(), nullptr);
    kept.Call(nullptr, nullptr);
    // The one entry is from the flush above.
    EXPECT_EQ(Eval("#calls"), "1") << "a callback without its set calls nothing";
}

TEST_F(LuaFunctionTest, ReleasingAKeyCallbackTakesItOffItsKey) {
    PropertySet* set = NewNamedSet("release.prop");
    set->SetKeyValue<int32_t>(Symbol("Door"), 0, true);
    // Two callbacks with different functions share the key, so the release has to take off both
    // and not stop at the first.
    for (const char* name : {"record", "other"}) {
        auto* callback = new LUAPropertyKeyCallback();
        callback->SetFromName(String(name));
        callback->mKey = Symbol("Door");
        callback->SetPropertySet(set);
        set->AddKeyCallback(Symbol("Door"), callback);
    }
    LUAFunction::ReleaseAll();
    EXPECT_FALSE(set->HasKeyCallback(Symbol("Door"), nullptr));
    EXPECT_EQ(LUAPropertyKeyCallback::CountBound(), 0);
}

} // namespace
