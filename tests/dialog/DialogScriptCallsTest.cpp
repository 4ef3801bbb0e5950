// What the older dialog system calls in Lua: the exchange-repeated function found by name, the dialog UI's
// callback lists and test function, and the helpers that bind and call functions by name.

#include "script/ScriptTestSupport.h"

#include "GameEngine/dialog/DialogManager.h"
#include "GameEngine/dialog/DialogUI.h"

#include <string>

namespace dialogscripttest {

using scripttest::ScriptTest;

// SetExchangeRepeatedFunction and the callback lists are reached through static calls, so what one
// test stores would still be there for the next. TearDown therefore puts both back to empty.
class DialogScriptCallsTest : public ScriptTest {
protected:
    void TearDown() override {
        DialogManager::SetExchangeRepeatedFunction(String());
        ScriptTest::TearDown();
        // This has to follow the base TearDown, which does the emptying. Tests may leave callbacks
        // set, as A and B are below.
        EXPECT_TRUE(DialogUI::DlgBeginCallbacks().IsEmpty()) << "the script core's shutdown empties the lists";
    }
};

// The name is looked up as a global: text that would run as Lua source is only a name nobody has.
TEST_F(DialogScriptCallsTest, TheExchangeRepeatedFunctionIsFoundByNameAndCalledWithTheId) {
    ASSERT_TRUE(Run("repeated = nil; function OnRepeated(id) repeated = id end; hacked = false"));
    const struct {
        const char* name;
        const char* repeated;
        bool reported;
    } cases[] = {
        {"OnRepeated", "4000000000", false},
        {"OnRepeated(1) hacked = true; OnRepeated", "nil", true},
        {"Nobody", "nil", true},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(Run("repeated = nil"));
        // Without this, the third case could pass on the report logged by the second.
        mLines.clear();
        DialogManager::SetExchangeRepeatedFunction(c.name);
        // The id is above INT32_MAX (2147483647). If it went through a signed 32-bit value, Lua
        // would see -294967296.
        DialogManager::CallExchangeRepeated(4000000000u);
        // Here -1 stands for nil, and the "and" keeps string.format away from a nil argument,
        // which would raise an error.
        EXPECT_EQ(Eval("string.format('%.0f', repeated or -1) == '-1' and 'nil' or string.format('%.0f', repeated)"),
                  c.repeated)
            << c.name;
        EXPECT_EQ(Logged("Dialog System"), c.reported) << c.name;
        EXPECT_EQ(Eval("hacked"), "false") << c.name;
    }
}

TEST_F(DialogScriptCallsTest, ACallbackSetTwiceKeepsTheSecondAndTheTestFunctionGetsBothTexts) {
    ASSERT_TRUE(Run("calls = ''; function A(id) calls = calls .. 'A' .. id end; "
                    "function B(id) calls = calls .. 'B' .. id end; "
                    "function T(a, b) calls = calls .. a .. '+' .. b end"));
    DialogUI::SetLuaCallback(DialogUI::DlgBeginCallbacks(), "A");
    DialogUI::SetLuaCallback(DialogUI::DlgBeginCallbacks(), "B");
    EXPECT_EQ(DialogUI::FireDlgBegin(7), 1);
    EXPECT_EQ(DialogUI::FireDlgEnd(7), 0) << "an empty list";
    EXPECT_FALSE(DialogUI::CallDlgTestFunction("x", "y")) << "none stored";
    DialogUI::SetDlgTestFunction("T");
    EXPECT_TRUE(DialogUI::CallDlgTestFunction("left", "right"));
    // Storing a name does not check it. The failure shows only when the call looks the function
    // up.
    DialogUI::SetDlgTestFunction("Missing");
    EXPECT_FALSE(DialogUI::CallDlgTestFunction("x", "y"));
    // A is absent because B replaced it, and neither refused test call added any text.
    EXPECT_EQ(Eval("calls"), "B7left+right");
}

TEST_F(DialogScriptCallsTest, BindingAMissingFunctionByNameReportsItsCaller) {
    // Recording type(n) shows that the integer reaches Lua as a string. A number would have given
    // "number-12".
    ASSERT_TRUE(Run("got = ''; function F(n) got = got .. type(n) .. n end"));
    int32_t slot = 0;
    BindLuaFunctionByName("Missing", slot, "DialogUISetDlgTestCallback");
    // A slot of 0 means nothing is bound, and calling through it answers false.
    EXPECT_EQ(slot, 0);
    EXPECT_TRUE(Logged("-", "non-existant lua function passed to DialogUISetDlgTestCallback"));
    EXPECT_FALSE(CallLuaFunctionWithInt(slot, 3));
    BindLuaFunctionByName("F", slot, "caller");
    EXPECT_TRUE(CallLuaFunctionWithInt(slot, -12));
    EXPECT_EQ(Eval("got"), "string-12");
    // A successful bind leaves a script reference in the slot, and whoever owns the slot gives it
    // back.
    ScriptManager::ReleaseReference(slot);
}

} // namespace dialogscripttest
