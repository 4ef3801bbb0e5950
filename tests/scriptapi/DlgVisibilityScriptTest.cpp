// The script part of a dialog object's visibility, run on the engine's script state: how the text is run, which
// results hide the object, and that a failing, erring or yielding script leaves the object visible and no
// thread behind.

#include "script/ScriptTestSupport.h"

#include "GameEngine/dlg/model/DlgNodeKinds.h"
#include "GameEngine/dlg/runtime/DlgNodeInstance.h"
#include "GameEngine/script/ScriptObject.h"

#include <string>

namespace dlgvisibilityscripttest {

using scripttest::ScriptTest;

class DlgVisibilityScriptTest : public ScriptTest {};

TEST_F(DlgVisibilityScriptTest, ScriptsHideOnlyOnFalseOrNil) {
    ASSERT_TRUE(Run("x = 3 yielded = false"));
    struct Case {
        const char* script;
        bool visible;
    };
    const Case cases[] = {
        {"", true},
        {"   ", true},                      // blanks are ignored
        {"x > 1", true},                    // a bare comparison is what it answers
        {"x > 5", false},
        {"  x > 5  ", false},
        {"if x > 5 then return true end return false", false}, // a text with "return " runs as it is
        {"return 'FALSE'", false},           // any case
        {"return 'Nil'", false},
        {"return true, nil", false},         // any of several results
        {"return 1, 2, 'false'", false},
        {"return 'FAILED'", true},
        {"error('broken')", true},          // an error is "FAILED"
        {"x >", true},                      // so is a text that does not compile
        {"coroutine.yield(1)", true},       // a yield cannot cross the call
        {"Sleep(5)", true},
        {"return nosuchfunction()", true},
    };
    const int32_t threads = ScriptObject::CountOnThreadList();
    DlgNodeText node;
    WeakPtr<DlgNode> weak(&node);
    Ptr<DlgContext> run = new DlgContext();
    Ptr<DlgNodeInstance> instance = new DlgNodeInstancePassThrough(run, Handle<Dlg>(), weak);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        node.mVisCond.mScriptVisCond = c.script;
        const int top = lua_gettop(L);
        EXPECT_EQ(instance->IsVisible(&node, run), c.visible);
        EXPECT_EQ(lua_gettop(L), top) << "the stack is left as it was";
    }
    EXPECT_EQ(Eval("x"), "3");
    EXPECT_EQ(ScriptObject::CountOnThreadList(), threads) << "no thread is left behind";
}

// A text is compiled once and kept: each test must still run it afresh, on the globals of the moment, however
// many texts are asked and whatever a run did to its own environment.
TEST_F(DlgVisibilityScriptTest, AKeptScriptRunsAfreshEveryTime) {
    ASSERT_TRUE(Run("x = 3 k = 7"));
    DlgNodeText node;
    WeakPtr<DlgNode> weak(&node);
    Ptr<DlgContext> run = new DlgContext();
    Ptr<DlgNodeInstance> instance = new DlgNodeInstancePassThrough(run, Handle<Dlg>(), weak);
    const int top = lua_gettop(L);
    const auto visible = [&](const std::string& script) {
        node.mVisCond.mScriptVisCond = script.c_str();
        return instance->IsVisible(&node, run);
    };

    EXPECT_TRUE(visible("x > 1"));
    ASSERT_TRUE(Run("x = 0"));
    EXPECT_FALSE(visible("x > 1")) << "the answer follows the globals, not the first run";
    EXPECT_FALSE(visible("  x > 1 "));

    for (int i = 0; i < 3; ++i) EXPECT_TRUE(visible("n = (n or 0) + 1 return true"));
    EXPECT_EQ(Eval("n"), "3") << "every test runs the script";

    // A run that replaces its environment leaves the next one on the globals, as a fresh load would.
    const std::string marker = "if marker then return false end _ENV = {marker = true} return true";
    EXPECT_TRUE(visible(marker));
    EXPECT_TRUE(visible(marker));
    EXPECT_EQ(Eval("marker"), "nil");

    for (int i = 0; i < 2; ++i) EXPECT_TRUE(visible("x >")) << "a text that does not compile fails every time";

    // Far more texts than are kept at once, asked twice over.
    for (int pass = 0; pass < 2; ++pass)
        for (int i = 0; i < 1200; ++i) {
            SCOPED_TRACE(i);
            ASSERT_EQ(visible("k ~= " + std::to_string(i)), i != 7);
        }
    EXPECT_TRUE(visible("x == 0"));
    EXPECT_EQ(lua_gettop(L), top) << "the stack is left as it was";
}

} // namespace dlgvisibilityscripttest
