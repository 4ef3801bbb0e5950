// Property sets and their key callbacks as scripts reach them by name.

#include "script/ScriptTestSupport.h"

#include "GameEngine/core/Vector.h"
#include "GameEngine/script/LuaFunction.h"

namespace {

using scripttest::ScriptTest;

// The set "lamp" holds Wicks itself and sees Brightness and Mood through its parent "lamp_base".
// The key counts and the tests for local keys below rest on this split.
class LuaPropertiesTest : public ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        mpSet = NewNamedSet("lamp.prop");
        mpParent = NewNamedSet("lamp_base.prop");
        mpParent->SetKeyValue<float>(Symbol("Brightness"), 0.5f, true);
        mpParent->SetKeyValue<Symbol>(Symbol("Mood"), Symbol("calm"), true);
        mpSet->AddParent(mpParent->GetHandleToSelf(), false, true, false, false);
        mpSet->SetKeyValue<int32_t>(Symbol("Wicks"), 2, true);
    }
    PropertySet* mpSet = nullptr;
    PropertySet* mpParent = nullptr;
};

TEST_F(LuaPropertiesTest, ValuesAreReadAndWrittenByTheKeysType) {
    // The rows run in order on the same set. Text is turned into the key's number, and fractions
    // are cut towards zero: -3.7 becomes -3, not -4. Writing nil leaves the value alone, so that
    // row still reads the -3 of the row before it. The last row writes a bool over a float, which
    // changes the type of the key.
    const struct {
        const char* statement;
        const char* key;
        const char* expected;
    } cases[] = {
        {"PropertySet('lamp', 'Wicks', '12')", "Wicks", "12"},
        {"PropertySet('lamp.prop', 'Wicks', 3.7)", "Wicks", "3"},
        {"PropertySet('lamp', 'Wicks', -3.7)", "Wicks", "-3"},
        {"PropertySet('lamp', 'Wicks', nil)", "Wicks", "-3"},
        {"PropertySet('lamp', 'Brightness', '12')", "Brightness", "12"},
        {"PropertySet('lamp', 'Mood', 'bright') m = PropertyGet('lamp', 'Mood')", "Mood", "symbol"},
        {"PropertySet('lamp', 'Brightness', true)", "Brightness", "true"},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(Run(c.statement)) << c.statement;
        const std::string value = Eval((std::string("PropertyGet('lamp', '") + c.key + "')").c_str());
        // Only the beginning is compared: a symbol's text goes on after the word "symbol", and a
        // float may print as 12 or 12.0.
        EXPECT_EQ(value.substr(0, std::strlen(c.expected)), c.expected) << c.statement;
    }
    EXPECT_TRUE(True("SymbolCompare(m, 'bright')"));
    // The parent kept its values: the writes made local keys.
    float brightness = 0;
    // Looks at the parent's own keys alone, so the answer cannot come from anywhere else.
    EXPECT_TRUE(mpParent->GetKeyValue<float>(Symbol("Brightness"), brightness, PropertySet::eOwnKeysOnly));
    EXPECT_EQ(brightness, 0.5f);
    Symbol mood;
    EXPECT_TRUE(mpParent->GetKeyValue<Symbol>(Symbol("Mood"), mood, PropertySet::eOwnKeysOnly));
    EXPECT_EQ(mood, Symbol("calm"));
    // The local Brightness has become a bool, while the parent's was still read as a float just
    // above.
    EXPECT_EQ(Eval("PropertyGetKeyType('lamp', 'Brightness') == StringToSymbol('bool')"), "true");
}

TEST_F(LuaPropertiesTest, KeysAreMadeOnlyByCreateAndMissingOnesReadAsNil) {
    mLines.clear();
    // Writing to a key that does not exist is no script error: Run() succeeds, no key appears and
    // one message is logged.
    ASSERT_TRUE(Run("PropertySet('lamp', 'Colour', 5)"));
    EXPECT_EQ(Eval("PropertyExists('lamp', 'Colour')"), "false");
    EXPECT_EQ(Eval("PropertyGet('lamp', 'Colour')"), "nil");
    // The message tells the set from the key (both once shared one buffer and printed the same number).
    const std::string setName = Symbol("lamp.prop").ToDecimalText();
    const std::string keyName = Symbol("Colour").ToDecimalText();
    EXPECT_TRUE(Logged("ScriptOutput", "The set " + setName + " has no key " + keyName));
    // The type name is found without regard to case and may be another name for the type: 'INT'
    // makes an int32 key. Without a starting value the key reads 0; a table fills in the fields it
    // names.
    ASSERT_TRUE(Run("PropertyCreate('lamp', 'Colour', 'INT') PropertyCreate('lamp', 'Pos', 'Vector3', {x = 2})"));
    EXPECT_EQ(Eval("PropertyGet('lamp', 'Colour')"), "0");
    EXPECT_EQ(Eval("PropertyGetKeyType('lamp', 'Colour') == StringToSymbol('int32')"), "true");
    EXPECT_EQ(Eval("PropertyGet('lamp', 'Pos').x"), "2");
    mLines.clear();
    // An unknown type is logged as an error but does not stop the script, and no key is left
    // behind.
    ASSERT_TRUE(Run("PropertyCreate('lamp', 'Odd', 'NoSuchType')"));
    EXPECT_EQ(Eval("PropertyExists('lamp', 'Odd')"), "false");
    EXPECT_GE(CountLines("ScriptError"), 1);
    ASSERT_TRUE(Run("PropertyRemove('lamp', 'Colour')"));
    EXPECT_EQ(Eval("PropertyExists('lamp', 'Colour')"), "false");
    // Nothing loads under a name that names no set.
    EXPECT_EQ(Eval("PropertyGet('nowhere', 'Wicks')"), "nil");
    EXPECT_EQ(Eval("PropertyExists('nowhere', 'Wicks')"), "false");
}

TEST_F(LuaPropertiesTest, KeysParentsAndOwners) {
    mpSet->SetKeyValue<float>(Symbol("Brightness"), 1.0f, true); // both local and inherited
    // Brightness is now in both sets, which tells the counts apart. The key lists name each key
    // once, so they hold 3. PropertyNumKeys counts the 2 local keys, or with true adds the
    // parent's 2 and gets 4, with Brightness in it twice. PropertyGetKeyPropertySet still answers
    // with the parent for Brightness, although the lamp has a value of its own. The rawequal rows
    // show that a script gets the same object for the same set.
    const struct {
        const char* expression;
        const char* expected;
    } cases[] = {
        {"#PropertyGetKeys('lamp')", "3"},
        {"#PropertyKeys('lamp')", "3"},
        {"PropertyNumKeys('lamp')", "2"},
        {"PropertyNumKeys('lamp', true)", "4"},
        {"PropertyExists('lamp', 'Mood')", "true"},
        {"PropertyExists('lamp', 'Mood', false)", "false"},
        {"PropertyIsLocal('lamp', 'Wicks')", "true"},
        {"PropertyIsLocal('lamp', 'Mood')", "false"},
        {"PropertyHasGlobal('lamp', 'lamp_base')", "true"},
        {"PropertyHasGlobal('lamp_base', 'lamp')", "false"},
        {"rawequal(PropertyGetValuePropertySet('lamp', 'Mood'), PropertyGetGlobals('lamp')[1])", "true"},
        {"TypeName(PropertyGetKeyPropertySet('lamp', 'Brightness'))", "Handle<PropertySet>"},
        {"rawequal(PropertyGetKeyPropertySet('lamp', 'Brightness'), PropertyGetGlobals('lamp')[1])", "true"},
        {"PropertyGetKeyPropertySet('lamp', 'Nothing')", "nil"},
        {"PropertySetIsRuntime('lamp')", "nil"},
        {"PropertyNumKeys('nowhere')", "nil"},
    };
    for (const auto& c : cases) EXPECT_EQ(Eval(c.expression), c.expected) << c.expression;

    // Making a key local copies the inherited value once.
    EXPECT_EQ(Eval("PropertyMakeLocal('lamp', 'Mood')"), "true");
    // The key is already local by now, so there is nothing to do and the answer is false.
    EXPECT_EQ(Eval("PropertyMakeLocal('lamp', 'Mood')"), "false");
    mLines.clear();
    // False as well, but for a key found nowhere an error is logged too.
    EXPECT_EQ(Eval("PropertyMakeLocal('lamp', 'Nothing')"), "false");
    EXPECT_GE(CountLines("ScriptError"), 1);
}

TEST_F(LuaPropertiesTest, RemovingAParentKeepsOrDropsTheKeysItDefined) {
    // With 1 the key survives the removal of the parent, with nil it goes, even though
    // PropertyMakeLocal gave the lamp its own copy. Wicks was never defined by the parent and
    // stays both times. Each round adds the parent again because the round before removed it.
    for (const char* mode : {"1", "nil"}) {
        SCOPED_TRACE(mode);
        ASSERT_TRUE(Run("PropertyAddGlobal('lamp', 'lamp_base') PropertyMakeLocal('lamp', 'Mood')"));
        ASSERT_TRUE(Run((std::string("PropertyRemoveGlobal('lamp', 'lamp_base', ") + mode + ")").c_str()));
        EXPECT_EQ(Eval("PropertyHasGlobal('lamp', 'lamp_base')"), "false");
        EXPECT_EQ(Eval("PropertyExists('lamp', 'Mood')"), std::string(mode) == "1" ? "true" : "false");
        EXPECT_EQ(Eval("PropertyExists('lamp', 'Wicks')"), "true");
    }
    // Adding a set that already is a parent changes nothing; a set cannot become its own parent.
    ASSERT_TRUE(Run("PropertyAddGlobal('lamp', 'lamp_base') PropertyAddGlobal('lamp', 'lamp_base')"
                    " PropertyAddGlobal('lamp_base', 'lamp')"));
    EXPECT_EQ(mpSet->GetParentList().size(), 1u);
    EXPECT_TRUE(mpParent->GetParentList().empty());
}

TEST_F(LuaPropertiesTest, ImportsAndMarks) {
    PropertySet* copy = NewNamedSet("copy.prop");
    // Copies only what the lamp holds itself, so Mood, which it inherits, arrives with the second
    // import.
    ASSERT_TRUE(Run("PropertyImportLocalKeyValues('copy', 'lamp')"));
    EXPECT_TRUE(copy->ExistKey(Symbol("Wicks"), false));
    EXPECT_FALSE(copy->ExistKey(Symbol("Mood"), true));
    ASSERT_TRUE(Run("PropertyImportKeyValues('copy', 'lamp')"));
    EXPECT_TRUE(copy->ExistKey(Symbol("Mood"), true));
    ASSERT_TRUE(Run("PropertyDontSaveInSaveGames('copy') PropertySet('copy', 'Wicks', 9)"));
    EXPECT_TRUE(copy->HasFlags(PropertySet::eDontSaveInSaveGames));
    EXPECT_FALSE(copy->HasFlags(PropertySet::eSaveInSaveGames));
    copy->AddFlags(PropertySet::eRuntimeSet);
    // The answer is not a bool: a runtime set gives its handle, another set gives nil.
    EXPECT_EQ(Eval("TypeName(PropertySetIsRuntime('copy'))"), "Handle<PropertySet>");
    // The writes above have already marked the set as changed. Clearing that first means the mark
    // can come only from PropertySetModified.
    copy->ClearModifiedState();
    ASSERT_TRUE(Run("PropertySetModified('copy', 'Wicks')"));
    EXPECT_TRUE(copy->GetNotifyState() & PropertySet::eNotifyModified);
    ASSERT_TRUE(Run("PropertyClearKeys('copy')"));
    EXPECT_EQ(copy->GetNumKeys(false), 0);
}

TEST_F(LuaPropertiesTest, KeyCallbacksAreRegisteredOnceAndCalledWithTheLastValue) {
    // The function and the text naming it count as the same callback, so the second call adds
    // nothing.
    ASSERT_TRUE(Run("seen = {} function watch(key, value) seen[#seen + 1] = value end"
                    " PropertyAddKeyCallback('lamp', 'Wicks', watch)"
                    " PropertyAddKeyCallback('lamp', 'Wicks', 'watch')"));
    EXPECT_EQ(Eval("PropertyHasKeyCallback('lamp', 'Wicks', watch)"), "true");
    // Without a function the question is whether the key has any callback.
    EXPECT_EQ(Eval("PropertyHasKeyCallback('lamp', 'Wicks')"), "true");
    EXPECT_EQ(Eval("PropertyHasKeyCallback('lamp', 'Mood')"), "false");
    // Callbacks are put off until the flush, and several changes to one key make one call: 4 and 5
    // are never seen, only 6.
    ASSERT_TRUE(Run("PropertySet('lamp', 'Wicks', 4) PropertySet('lamp', 'Wicks', 5) PropertySet('lamp', 'Wicks', 6)"));
    EXPECT_EQ(Eval("#seen"), "0") << "nothing is called inside the change";
    PropertySet::FlushPendingCallbacks();
    EXPECT_EQ(Eval("#seen"), "1") << "registered once, called once";
    EXPECT_EQ(Eval("seen[1]"), "6");
    ASSERT_TRUE(Run("PropertyRemoveKeyCallback('lamp', 'Wicks', watch)"));
    EXPECT_EQ(Eval("PropertyHasKeyCallback('lamp', 'Wicks', watch)"), "false");
    mLines.clear();
    // Removing a callback that is gone is harmless to the script and leaves only a log line.
    ASSERT_TRUE(Run("PropertyRemoveKeyCallback('lamp', 'Wicks', watch)"));
    EXPECT_TRUE(Logged("-", "no such callback"));
}

TEST_F(LuaPropertiesTest, ParentChangesReachChildrenThatDoNotOverrideTheKey) {
    PropertySet* other = NewNamedSet("lamp_other.prop");
    other->AddParent(mpParent->GetHandleToSelf(), false, true, false, false);
    // This local value hides the parent's Mood, so a change in the parent changes nothing that
    // "lamp_other" would read.
    other->SetKeyValue<Symbol>(Symbol("Mood"), Symbol("own"), true);
    ASSERT_TRUE(Run("hits = {} function onLamp(k, v) hits[#hits + 1] = 'lamp' end"
                    " function onOther(k, v) hits[#hits + 1] = 'other' end"
                    " PropertyAddKeyCallback('lamp', 'Mood', onLamp) PropertyAddKeyCallback('lamp_other', 'Mood', onOther)"
                    " PropertySet('lamp_base', 'Mood', 'stormy')"));
    // The lamp's callback sits on the child while the value changed in the parent; only the lamp,
    // which has no Mood of its own, hears of it.
    PropertySet::FlushPendingCallbacks();
    EXPECT_EQ(Eval("table.concat(hits, ',')"), "lamp");
}

TEST_F(LuaPropertiesTest, MultiKeyCallbacksCoverTheChosenKeyList) {
    // A nil key list stands for the keys of the set, and the final false limits it to the set's
    // own keys. When it is left out, as further down, the inherited ones are covered too.
    ASSERT_TRUE(Run("function any(k, v) end PropertyAddMultiKeyCallback('lamp', nil, any, false)"));
    EXPECT_EQ(Eval("PropertyHasKeyCallback('lamp', 'Wicks', any)"), "true");
    EXPECT_EQ(Eval("PropertyHasKeyCallback('lamp', 'Mood', any)"), "false") << "own keys only";
    mLines.clear();
    // Wicks is refused because it has this callback from the first call, but the refusal does not
    // end the work: Mood still gets its callback.
    ASSERT_TRUE(Run("PropertyAddMultiKeyCallback('lamp', nil, any)"));
    EXPECT_GE(CountLines("ScriptError"), 1) << "Wicks has it already";
    EXPECT_EQ(Eval("PropertyHasKeyCallback('lamp', 'Mood', any)"), "true");
    ASSERT_TRUE(Run("PropertyRemoveMultiKeyCallback('lamp', nil, any)"));
    // The removal also covers the inherited keys, so none of the three may be left.
    for (const char* key : {"Wicks", "Mood", "Brightness"})
        EXPECT_EQ(Eval(std::string("PropertyHasKeyCallback('lamp', '") + key + "', any)"), "false") << key;
    ASSERT_TRUE(Run("PropertyClearKeyCallbacks('lamp')"));
    // The count is asked without naming a set, so a callback still bound to the parent would show
    // up here as well.
    EXPECT_EQ(LUAPropertyKeyCallback::CountBound(), 0);
}

} // namespace
