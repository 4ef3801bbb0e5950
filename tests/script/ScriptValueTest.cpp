// Engine values in Lua: the Vector3 and Symbol userdata with their metamethods, the vector tables, and the
// shape PushValue chooses for each kind of described value.

#include "script/ScriptTestSupport.h"

#include "GameEngine/animation/AnimOrChore.h"
#include "GameEngine/lang/LanguageResProxy.h"
#include "GameEngine/chore/Chore.h"
#include "GameEngine/containers/DCArray.h"
#include "GameEngine/core/Color.h"
#include "GameEngine/core/Polar.h"
#include "GameEngine/core/Range.h"
#include "GameEngine/core/Vector.h"
#include "GameEngine/meta/MetaRegistration.h"
#include "GameEngine/props/PropertySet.h"
#include "GameEngine/resource/HandleObjectInfoTable.h"

#include <cstring>

// A described record scripts see as an engine object, and a described enumeration.
struct ScriptValueRecord {
    int32_t mValue = 0;
};
struct ScriptValueEnum {
    int32_t mValue = 0;
};

template <>
struct MetaTypeName<ScriptValueRecord> {
    static constexpr auto kName = MetaName("ScriptValueRecord");
};
template <>
struct MetaTypeSetUp<ScriptValueRecord> {
    static void Describe(MetaTypeBuilder<ScriptValueRecord>& b) { b.Member("mValue", &ScriptValueRecord::mValue); }
};
template <>
struct MetaTypeName<ScriptValueEnum> {
    static constexpr auto kName = MetaName("ScriptValueEnum");
};
template <>
struct MetaTypeSetUp<ScriptValueEnum> {
    static void Describe(MetaTypeBuilder<ScriptValueEnum>& b) {
        // The flag is the only difference from ScriptValueRecord's description, which has the same
        // single int32_t member. It makes PushValue give scripts the bare number, 7 in the shape
        // test below, where the record becomes an object table.
        b.AddFlags(MetaFlag_Enum);
        b.Member("mValue", &ScriptValueEnum::mValue);
    }
};

using scripttest::ScriptTest;

namespace scriptvaluetest {

// lua_tonumber gives 0 for a missing or non-numeric argument, so V() would be the zero vector. The
// Lua doubles are narrowed to float here, and the returned 1 tells Lua that one value is left on
// the stack.
int MakeVector(lua_State* L) {
    ScriptManager::PushVector3(L, Vector3(float(lua_tonumber(L, 1)), float(lua_tonumber(L, 2)),
                                          float(lua_tonumber(L, 3))));
    return 1;
}

int MakeSymbol(lua_State* L) {
    // lua_tostring yields null for anything but a string or a number, so the tests call S with
    // string literals only.
    ScriptManager::PushSymbol(L, Symbol(lua_tostring(L, 1)));
    return 1;
}

class ScriptValueTest : public ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        lua_register(L, "V", &MakeVector);
        lua_register(L, "S", &MakeSymbol);
    }
};

TEST_F(ScriptValueTest, Vector3MetamethodsComputeInSinglePrecision) {
    struct Case {
        const char* mExpression;
        const char* mExpected;
    };
    // The product of two vectors is the dot product, 1*4 + 2*5 + 3*6 = 32, while a number or
    // numeric string on either side scales. In a sum, a table's absent components count as 0, so
    // {x = 1} changes x alone, and a string is read as three comma-separated numbers. Equality
    // allows a small difference: 0.00005 still matches, 0.001 does not. Lua tries an equality
    // metamethod only when both operands have the same type, hence false against a table.
    const Case cases[] = {
        {"tostring(V(1, 2, 3))", "1.000000,2.000000,3.000000"},
        {"V(1, 2, 3) * V(4, 5, 6)", "32"},
        {"tostring(2 * V(1, 2, 3))", "2.000000,4.000000,6.000000"},
        {"tostring(V(1, 2, 3) * 2)", "2.000000,4.000000,6.000000"},
        {"tostring('0.5' * V(2, 4, 6))", "1.000000,2.000000,3.000000"},
        {"tostring(V(1, 2, 3) + V(1, 1, 1))", "2.000000,3.000000,4.000000"},
        {"tostring(V(1, 2, 3) - V(1, 1, 1))", "0.000000,1.000000,2.000000"},
        {"tostring(-V(1, -2, 3))", "-1.000000,2.000000,-3.000000"},
        {"tostring(V(1, 2, 3) + {x = 1, y = 1, z = 1})", "2.000000,3.000000,4.000000"},
        {"tostring(V(1, 2, 3) + {x = 1})", "2.000000,2.000000,3.000000"},
        {"tostring(V(1, 2, 3) + '1,1,1')", "2.000000,3.000000,4.000000"},
        {"V(1, 2, 3) == V(1, 2, 3)", "true"},
        {"V(1, 2, 3) == V(1, 2, 3.00005)", "true"},
        {"V(1, 2, 3) == V(1, 2, 3.001)", "false"},
        {"V(1, 2, 3) == {x = 1, y = 2, z = 3}", "false"},
        {"V(1, 2, 3).y", "2"},
        {"V(1, 2, 3).w", "nil"},
        {"V(1, 2, 3).xy", "nil"},
        {"V(1, 2, 3)[1]", "nil"},
    };
    for (const Case& c : cases) EXPECT_EQ(Eval(c.mExpression), c.mExpected) << c.mExpression;
}

TEST_F(ScriptValueTest, Vector3FieldWritesTakeOnlyItsComponents) {
    // Run succeeds, so none of these writes raises an error. From 1,2,3 the x write gives 5, the
    // keys w, xy and 1 are ignored, y stays 2, and the text that is no number stores 0 in z.
    ASSERT_TRUE(Run("v = V(1, 2, 3); v.x = 5; v.w = 7; v.xy = 8; v[1] = 9; v.z = 'not a number'"));
    EXPECT_EQ(Eval("tostring(v)"), "5.000000,2.000000,0.000000");
    // A rawset of the ignored keys or a metatable per value would go unnoticed in the text above;
    // this pins that vectors share one metatable.
    EXPECT_EQ(Eval("rawequal(getmetatable(v), getmetatable(V(0, 0, 0)))"), "true");
}

TEST_F(ScriptValueTest, Vector3ArithmeticWithANonVectorRaisesATypeError) {
    // The bad operand stands on either side and covers a boolean, nil, a function and another
    // engine userdata, so being userdata is not enough to pass for a vector.
    const char* const expressions[] = {"V(1, 2, 3) + true", "nil - V(1, 2, 3)", "V(1, 2, 3) * print",
                                       "V(1, 2, 3) + S('x')"};
    for (const char* expression : expressions) {
        EXPECT_FALSE(Run((std::string("return ") + expression).c_str(), 1)) << expression;
        EXPECT_NE(mLastError.find("Vector3 expected, got"), std::string::npos) << mLastError;
    }
    // Four failed runs leave the stack empty: the message is kept in mLastError and not on the Lua
    // stack.
    EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(ScriptValueTest, SymbolsCompareAndConcatenateByTheirCrc) {
    EXPECT_EQ(Eval("tostring(S('ab'))"), std::string("symbol: \"") + Symbol("ab").ToDecimalText() + "\"");
    // Joining a Symbol and a string gives a new Symbol equal to the one for the whole name. The
    // Symbol has to be on the left and a string on the right, as the two failing runs further down
    // show.
    EXPECT_TRUE(True("S('ab') .. 'c' == S('abc')"));
    EXPECT_TRUE(True("S('Name') == S('nAME')")) << "names are case-blind";
    EXPECT_TRUE(True("S('a') ~= S('b')"));
    EXPECT_FALSE(Run("return 'c' .. S('ab')", 1));
    EXPECT_FALSE(Run("return S('ab') .. {}", 1));
    lua_settop(L, 0);
}

TEST_F(ScriptValueTest, PushValueChoosesTheShapeByType) {
    const int32_t number = -12;
    const float real = 2.5f;
    const bool flag = true;
    // The explicit length keeps the embedded zero: 4 + 1 + 4 = 9 characters. Shape reports a
    // string's length, so a push that stopped at the zero would show 4.
    const String text("with\0zero", 9);
    const Vector2 v2(1.0f, 2.0f);
    const Vector3 v3(1.0f, 2.0f, 3.0f);
    const Color colour(0.25f, 0.5f, 0.75f, 1.0f);
    const Polar polar(2.0f, 0.5f, 0.25f);
    TRange<float> range;
    range.min = -1.0f;
    range.max = 4.0f;
    const Symbol symbol("name");
    const ScriptValueEnum enumValue{7};

    struct Case {
        const void* mpValue;
        MetaClassDescription* mpType;
        const char* mShape;
    };
    // The fractions are exact in binary, so widening float to Lua's double leaves no stray digits
    // in the text. The last two rows lack either the value or the type, and each alone is enough
    // for nil.
    const Case cases[] = {
        {&number, TypeDescriptionOf<int32_t>(), "-12"},
        {&real, TypeDescriptionOf<float>(), "2.5"},
        {&flag, TypeDescriptionOf<bool>(), "true"},
        {&text, TypeDescriptionOf<String>(), "9"},
        {&v2, TypeDescriptionOf<Vector2>(), "x=1 y=2"},
        {&v3, TypeDescriptionOf<Vector3>(), "1.000000,2.000000,3.000000"},
        {&colour, TypeDescriptionOf<Color>(), "r=0.25 g=0.5 b=0.75 a=1"},
        {&polar, TypeDescriptionOf<Polar>(), "r=2 yaw=0.5 pitch=0.25"},
        {&range, TypeDescriptionOf<TRange<float>>(), "min=-1 max=4"},
        {&symbol, TypeDescriptionOf<Symbol>(), "symbol"},
        {&enumValue, TypeDescriptionOf<ScriptValueEnum>(), "7"},
        {nullptr, TypeDescriptionOf<int32_t>(), "nil"},
        {&number, nullptr, "nil"},
    };
    // Shape folds a value into text that can be compared: the length for a string, key=value pairs
    // for a table, tostring for the rest. The keys are looked up from a fixed list because pairs
    // has no defined order; a table key outside that list does not show, so a new shape needs its
    // keys added here.
    ASSERT_TRUE(Run("function Shape(v)\n"
                    "  if type(v) == 'string' then return tostring(#v) end\n"
                    "  if type(v) ~= 'table' then\n"
                    "    local s = tostring(v)\n"
                    "    if s:find('^symbol') then return 'symbol' end\n"
                    "    return s\n"
                    "  end\n"
                    "  local keys = {}\n"
                    "  for _, k in ipairs({'x', 'y', 'r', 'g', 'b', 'a', 'yaw', 'pitch', 'min', 'max'}) do\n"
                    "    if v[k] ~= nil then keys[#keys + 1] = k .. '=' .. tostring(v[k]) end\n"
                    "  end\n"
                    "  return table.concat(keys, ' ')\n"
                    "end"));
    for (const Case& c : cases) {
        // The function goes below its argument, as lua_pcall expects. PushValue must then add
        // exactly one value, nil included, or the call would take the wrong slot as the function.
        lua_getglobal(L, "Shape");
        Ptr<ScriptObject> object = ScriptManager::PushValue(L, c.mpValue, c.mpType);
        // Plain values come back without a proxy; the returned pointer is set only for values
        // shown as engine objects.
        EXPECT_FALSE(object) << c.mShape;
        ASSERT_EQ(lua_pcall(L, 1, 1, 0), LUA_OK) << lua_tostring(L, -1);
        EXPECT_STREQ(lua_tostring(L, -1), c.mShape);
        lua_settop(L, 0);
    }
}

TEST_F(ScriptValueTest, EngineObjectsArePushedAsOneTablePerObject) {
    ScriptValueRecord record;
    DCArray<int32_t> numbers;
    numbers.Emplace(1);

    // Both pushes stay on the stack, so the proxies can be compared as pointers and the tables by
    // identity.
    Ptr<ScriptObject> first = ScriptManager::PushValue(L, &record, TypeDescriptionOf<ScriptValueRecord>());
    Ptr<ScriptObject> second = ScriptManager::PushValue(L, &record, TypeDescriptionOf<ScriptValueRecord>());
    ASSERT_TRUE(first);
    EXPECT_EQ(first, second);
    EXPECT_TRUE(lua_rawequal(L, -1, -2)) << "the same table";
    EXPECT_TRUE(ScriptManager::IsScriptObjectTable(L, -1));
    // The same answers with the key pushed once by the caller, for the object's table and a plain one.
    ScriptManager::PushScriptObjectKey(L);
    // With the key on top the object's table is at -2. Once the plain table is pushed, that table
    // is at -1 and the key at -2, which is why the two calls swap their indices. The pop of two
    // then uncovers the object's table again.
    EXPECT_TRUE(ScriptManager::IsScriptObjectTable(L, -2, -1));
    lua_newtable(L);
    EXPECT_FALSE(ScriptManager::IsScriptObjectTable(L, -1, -2));
    lua_pop(L, 2);
    lua_getmetatable(L, -1);
    luaL_getmetatable(L, "ScriptObjectMetaTable");
    EXPECT_TRUE(lua_rawequal(L, -1, -2));
    lua_settop(L, 0);

    Ptr<ScriptObject> container = ScriptManager::PushValue(L, &numbers, TypeDescriptionOf<DCArray<int32_t>>());
    ASSERT_TRUE(container);
    // The proxy holds the address of the ContainerInterface part, which need not equal the address
    // of the array itself, so the cast comes before the comparison.
    EXPECT_EQ(container->GetObject(), static_cast<ContainerInterface*>(&numbers));
    lua_getmetatable(L, -1);
    luaL_getmetatable(L, "ContainerMetaTable");
    EXPECT_TRUE(lua_rawequal(L, -1, -2));
    lua_settop(L, 0);

    // A property set appears as the table of its own handle's record.
    PropertySet set;
    Ptr<ScriptObject> setObject = ScriptManager::PushValue(L, &set, TypeDescriptionOf<PropertySet>());
    ASSERT_TRUE(setObject);
    EXPECT_EQ(setObject->GetTypeName(), "Handle<PropertySet>");
    lua_getmetatable(L, -1);
    luaL_getmetatable(L, "PropertySetMetaTable");
    EXPECT_TRUE(lua_rawequal(L, -1, -2));
    lua_settop(L, 0);

    // An empty handle has nothing to show.
    Handle<PropertySet> empty;
    // No proxy is returned, yet one nil is still pushed, so the stack grows by one as for other
    // values.
    EXPECT_FALSE(ScriptManager::PushValue(L, &empty, TypeDescriptionOf<Handle<PropertySet>>()));
    EXPECT_TRUE(lua_isnil(L, -1));
    lua_settop(L, 0);

    // The record, the array and the property set count one each; the record's second push and the
    // empty handle add nothing.
    EXPECT_EQ(ScriptObject::CountMapped(), 3);
    // The owners end their proxies before the objects go; the second reference to the first proxy is let go
    // before that proxy is deleted.
    second = nullptr;
    for (Ptr<ScriptObject>* proxy : {&first, &container, &setObject}) {
        // The raw pointer is saved first because clearing the Ptr loses the address, and the
        // delete comes last so that no Ptr still refers to the proxy. Deleting it also takes it
        // out of the map, as the final count of 0 shows.
        ScriptObject* raw = proxy->Get();
        *proxy = nullptr;
        delete raw;
    }
    EXPECT_EQ(ScriptObject::CountMapped(), 0);
}

TEST_F(ScriptValueTest, DialogIdsAndHandleRecordsPushAsTheirScriptForms) {
    // This is 2^64 - 1, the largest 64-bit id. A Lua double cannot hold it exactly, and a signed
    // conversion would print -1, so the digits must come from the unsigned integer.
    ScriptManager::PushDialogId(L, 18446744073709551615ull);
    EXPECT_STREQ(lua_tostring(L, -1), "dlg_id: 18446744073709551615");
    // The 0 returned is not a count of pushed values: a nil is on the stack all the same.
    EXPECT_EQ(ScriptManager::PushHandleRecord(L, nullptr), 0);
    EXPECT_TRUE(lua_isnil(L, -1));
    lua_settop(L, 0);
}

// An animation-or-chore value pushes its chore's record when the chore can be had, else its animation's,
// else nil.
TEST_F(ScriptValueTest, AnAnimationOrChorePushesItsChoreFirst) {
    Animation animation;
    Chore chore;
    const HandleBase animationRecord =
        HandleObjectInfoTable::CreateForObject(&animation, TypeDescriptionOf<Animation>(), true, Symbol("wave.anm"));
    const HandleBase choreRecord =
        HandleObjectInfoTable::CreateForObject(&chore, TypeDescriptionOf<Chore>(), true, Symbol("wave.chore"));
    const Handle<Animation> missingAnimation("absent.anm");
    const Handle<Chore> missingChore("absent.chore");

    struct Case {
        const char* mName;
        // Untyped handles let records, missing names and empty handles share one table; the loop
        // turns them into typed ones.
        HandleBase mAnimation;
        HandleBase mChore;
        const char* mPushed;
    };
    const Case cases[] = {
        {"both", animationRecord, choreRecord, "Handle<Chore>"},
        {"animation only", animationRecord, HandleBase(), "Handle<Animation>"},
        {"a chore that cannot load", animationRecord, missingChore, "Handle<Animation>"},
        {"an animation that cannot load", missingAnimation, choreRecord, "Handle<Chore>"},
        {"chore only", HandleBase(), choreRecord, "Handle<Chore>"},
        {"neither loads", missingAnimation, missingChore, "nil"},
        {"empty", HandleBase(), HandleBase(), "nil"},
    };
    for (const Case& c : cases) {
        AnimOrChore value;
        value.mhAnim = Handle<Animation>(c.mAnimation);
        value.mhChore = Handle<Chore>(c.mChore);
        Ptr<ScriptObject> object = ScriptManager::PushValue(L, &value, TypeDescriptionOf<AnimOrChore>());
        // lua_setglobal pops the value, which leaves the stack clean and lets the expression below
        // name it.
        lua_setglobal(L, "pushed");
        EXPECT_EQ(Eval("pushed == nil and 'nil' or TypeName(pushed)"), c.mPushed) << c.mName;
        EXPECT_EQ(bool(object), std::string(c.mPushed) != "nil") << c.mName;
    }
    ASSERT_TRUE(Run("pushed = nil"));
    // The animation and the chore are locals of this test, so their records must stop pointing at
    // them before they go out of scope.
    animationRecord.GetHandleObjectInfo()->mpObject.store(nullptr);
    choreRecord.GetHandleObjectInfo()->mpObject.store(nullptr);
}

// A localized line reaches the scripts as its text in the current language, not as an object: a line no
// database holds is the empty text.
TEST_F(ScriptValueTest, ALineProxyPushesItsText) {
    for (uint32_t id : {0u, 4242u}) {
        LanguageResProxy proxy;
        proxy.mID = id;
        Ptr<ScriptObject> object = ScriptManager::PushValue(L, &proxy, TypeDescriptionOf<LanguageResProxy>());
        EXPECT_FALSE(object) << id;
        // The type is checked first, so an empty string cannot be confused with nil.
        ASSERT_EQ(lua_type(L, -1), LUA_TSTRING) << id;
        EXPECT_STREQ(lua_tostring(L, -1), "") << id;
        lua_settop(L, 0);
    }
}

} // namespace scriptvaluetest
