/*
 * Calls ScriptEnumSetValues from Lua and checks the outcome through the engine's type
 * descriptions. Names are turned into type names by ScriptEnumTypeName, then looked up by symbol.
 * A declared enumeration stays registered with its first values, so a test that must find a name
 * undeclared needs one not declared elsewhere.
 */
#include "GameEngine/animation/ScriptEnum.h"

#include "script/ScriptTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class AnimationScriptFunctionsTest : public scripttest::ScriptTest {
protected:
    static std::vector<std::string> ValueNames(const char* enumeration) {
        std::vector<std::string> names;
        MetaClassDescription* type = MetaClassDescription::FindBySymbol(Symbol(ScriptEnumTypeName(String(enumeration))));
        // An unknown type and one without members both give an empty list; Declared tells them
        // apart.
        if (!type || !type->mpFirstMember) return names;
        for (MetaEnumValueEntry* v = type->mpFirstMember->FirstEnumValue(); v; v = v->mpNext) names.push_back(v->mName);
        return names;
    }
    static bool Declared(const char* enumeration) {
        return MetaClassDescription::FindBySymbol(Symbol(ScriptEnumTypeName(String(enumeration)))) != nullptr;
    }
};

TEST_F(AnimationScriptFunctionsTest, ScriptsDeclareEnumerationsOnce) {
    ASSERT_TRUE(Run("ScriptEnumSetValues('Temper', 'Calm', 'Angry', 'Sad')"));
    EXPECT_EQ(ValueNames("Temper"), (std::vector<std::string>{"Calm", "Angry", "Sad"}));
    ASSERT_TRUE(Run("ScriptEnumSetValues('Temper', 'Happy')"));
    EXPECT_EQ(ValueNames("Temper"), (std::vector<std::string>{"Calm", "Angry", "Sad"})) << "the first declaration stays";
    EXPECT_EQ(CountLines("ScriptError"), 0);
}

TEST_F(AnimationScriptFunctionsTest, ABadNameOrValueDeclaresNothing) {
    struct Case {
        const char* call;
        const char* enumeration;
    } cases[] = {
        {"ScriptEnumSetValues()", ""},
        {"ScriptEnumSetValues({}, 'A')", ""},
        {"ScriptEnumSetValues('', 'A')", ""},
        {"ScriptEnumSetValues('Weather', 'Sun', {}, 'Rain')", "Weather"},
        {"ScriptEnumSetValues('Light', 'On', nil)", "Light"},
    };
    for (const auto& c : cases) {
        // Clearing the log ties the error count to this call alone. Run itself succeeds: bad
        // arguments are logged, not raised.
        mLines.clear();
        ASSERT_TRUE(Run(c.call)) << c.call;
        EXPECT_GE(CountLines("ScriptError"), 1) << c.call;
        // Rows without a usable name are covered by the single check after the loop.
        if (*c.enumeration) {
            EXPECT_FALSE(Declared(c.enumeration)) << c.call;
        }
    }
    EXPECT_FALSE(Declared(""));
}

} // namespace
