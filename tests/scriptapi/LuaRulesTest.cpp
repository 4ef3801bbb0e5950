// Rules, rule sets, the game-logic set, idle slot defaults and the save indicator as scripts reach them.

#include "script/ScriptTestSupport.h"

#include "GameEngine/animation/NumericValueOperations.h"
#include "GameEngine/app/GameEngine.h"
#include "GameEngine/app/GameSaveLoadServices.h"
#include "GameEngine/meta/MetaStream.h"
#include "GameEngine/props/GameLogic.h"
#include "GameEngine/props/IdleSlotDefaults.h"
#include "GameEngine/props/Rules.h"
#include "GameEngine/props/SaveLoadManager.h"
#include "resource/TestFolder.h"
#include "support/StreamBytes.h"

namespace {

using scripttest::ScriptTest;

// The one game-logic key these tests write and compare.
const Symbol kCoins("Coins");

class LuaRulesTest : public ScriptTest {
protected:
    // The numeric operations are registered because the rules below compare with eLess and add
    // with eAdd. The game logic exists before any test reads it, and the save and load services
    // are installed before the manager is created.
    void SetUp() override {
        ScriptTest::SetUp();
        RegisterComparisonOperations();
        RegisterArithmeticOperations();
        GameLogic::Initialize(nullptr);
        InstallGameSaveLoadServices();
        SaveLoadManager::Create();
    }
    // Undoes SetUp in reverse, after deleting the test's rule. mpRule stays null in tests that
    // make no single rule. The preferences handle is emptied so that a set made by one test is not
    // left there for the next.
    void TearDown() override {
        // The rule's table names no rule afterwards.
        EngineDelete(mpRule);
        *GameEngine::GetPreferences() = Handle<PropertySet>();
        SaveLoadManager::Destroy();
        RemoveGameSaveLoadServices();
        GameLogic::ClearHandle();
        ScriptTest::TearDown();
    }

    PropertySet* Logic() { return PropertySet::LoadedSet(GameLogic::GetPropertySetHandle()); }
    // Gives -1 when there is no game logic or no such key, which sets an absent value apart from a
    // real 0.
    int32_t Coins() {
        int32_t value = -1;
        if (PropertySet* logic = Logic()) logic->GetKeyValue<int32_t>(kCoins, value, PropertySet::eWithParents);
        return value;
    }

    // A rule that adds `amount` coins to the game logic.
    static Rule* AddingRule(const char* runtimeName, int32_t amount, bool set = false) {
        // The caller takes the new rule: it goes either into a Rules object or into mpRule, which
        // TearDown deletes.
        Rule* rule = EngineNew<Rule>();
        rule->mRuntimePropName = runtimeName;
        LogicGroup::LogicItem& item = rule->mActions.mItems[String("a")];
        // The item's name selects the property set it acts on, here the game logic.
        item.mName = GameLogic::kGameLogicName;
        item.SetKeyValue<int32_t>(kCoins, amount, true);
        // The key's value is the amount, and this entry says how to apply it. With eAdd, 4 coins
        // and an amount of 2 give 6; without an entry the amount replaces the old value.
        if (!set) item.mKeyActionList[kCoins] = LogicGroup::eAdd;
        return rule;
    }

    // Writes the rule set into the script folder as "<name>.rules".
    void WriteRules(Rules& rules, const std::string& name) {
        // Serializes the rules into a memory stream, takes the finished data from it and saves
        // that as a file. Tests mount the folder after this call and then reach the rules by name.
        MetaStream stream;
        ASSERT_TRUE(stream.OpenForWrite(ResourceAddress(Symbol(name + ".rules"), eResourceScheme_Memory), nullptr));
        ASSERT_EQ(MetaPerformOperation(&rules, TypeDescriptionOf<Rules>(), nullptr, MetaOperation_StreamMembers, &stream), 1);
        Ptr<DataStream> out;
        stream.CloseToStream(&out);
        // The string is built from the byte range, not from a C string, so zero bytes in the
        // binary data are kept.
        const testsupport::Bytes bytes = testsupport::ReadAll(out);
        mFolder.Write(name + ".rules", std::string(bytes.begin(), bytes.end()));
    }

    // Owned by the fixture, so that the rule outlives the script calls that use it and is deleted
    // in TearDown even when a check fails.
    Rule* mpRule = nullptr;
};

TEST_F(LuaRulesTest, RuleSetsRunByNameInNameOrder) {
    Rules rules;
    // "b" goes in first on purpose. In the order of adding, b would make 1 and a would then set
    // 10; only in name order is the result 10 + 1 = 11.
    rules.AddRule("b", AddingRule("rule_b.prop", 1));
    rules.AddRule("a", AddingRule("rule_a.prop", 10, true));
    WriteRules(rules, "story");
    MountFolder();
    Logic()->SetKeyValue<int32_t>(kCoins, 0, true);
    ASSERT_TRUE(Run("RulesExecute('story')"));
    EXPECT_EQ(Coins(), 11) << "a sets ten, then b adds one";
    // With and without the extension: one resource. Its inactive mark does not stop it.
    ASSERT_TRUE(Run("RulesSetActive('story.rules', false) RulesExecute('story.rules')"));
    EXPECT_EQ(Coins(), 11);
    // Opens the resource by its full name in order to read the flag that the script changed, once
    // through 'story.rules' and once through 'story'.
    Handle<Rules> handle("story.rules");
    ASSERT_NE(handle.GetObject(), nullptr);
    EXPECT_TRUE(handle.GetObject()->mFlags.Test(Rules::eInactive));
    ASSERT_TRUE(Run("RulesSetActive('story', true)"));
    EXPECT_FALSE(handle.GetObject()->mFlags.Test(Rules::eInactive));
    // Names that load nothing do nothing; the editing calls change nothing.
    ASSERT_TRUE(Run("RulesExecute('nowhere') RulesSetActive('nowhere', true) RulesEdit('story') "
                    "RulesAddAgentSelectionFilter('a', 'b')"));
    EXPECT_EQ(Coins(), 11);
}

TEST_F(LuaRulesTest, SingleRulesTestAndPerform) {
    Logic()->SetKeyValue<int32_t>(kCoins, 0, true);
    mpRule = AddingRule("rule_single.prop", 2);
    // Ties the rule to the game logic, the set its condition and its actions both work on.
    mpRule->SetLogicProps(GameLogic::GetPropertySetHandle());
    // The condition holds while Coins is less than 3: the item carries the 3 and the comparison
    // list says how the current value is compared with it.
    LogicGroup::LogicItem& test = mpRule->mConditions.mItems[String("c")];
    test.mName = GameLogic::kGameLogicName;
    test.SetKeyValue<int32_t>(kCoins, 3, true);
    test.mKeyComparisonList[kCoins] = LogicGroup::eLess;
    // Puts the rule into Lua as the global "rule". The script refers to the fixture's object, so
    // both sides work on the same rule.
    ScriptManager::PushValue(L, mpRule, TypeDescriptionOf<Rule>());
    lua_setglobal(L, "rule");
    EXPECT_EQ(Eval("RuleTestCondition(rule)"), "true");
    // Each run tests first and then adds 2: 0 is less than 3 and gives 2, and 2 is less than 3 and
    // gives 4. At 4 the condition fails.
    ASSERT_TRUE(Run("RuleExecute(rule) RuleExecute(rule)"));
    EXPECT_EQ(Coins(), 4);
    EXPECT_EQ(Eval("RuleTestCondition(rule)"), "false");
    // Performs the actions without asking the condition, which is false at 4, so the count still
    // rises to 6.
    ASSERT_TRUE(Run("RulePerformActions(rule)"));
    EXPECT_EQ(Coins(), 6);
    ASSERT_TRUE(Run("RuleExecute(rule)")); // the else group is empty
    EXPECT_EQ(Coins(), 6);
    EXPECT_EQ(Eval("RuleTestCondition(nil)"), "true");
    // A handle of another type is a script error and no rule.
    NewNamedSet("not_a_rule.prop");
    // Emptied so that the script error counted below comes from the wrongly typed argument.
    mLines.clear();
    EXPECT_EQ(Eval("RuleTestCondition(SaveLoadGetRuntimeProperties('not_a_rule.prop'))"), "true");
    EXPECT_GE(CountLines("ScriptError"), 1);
}

TEST_F(LuaRulesTest, TheGameLogicSetIsClearedParentedAndHandedOut) {
    PropertySet* story = NewNamedSet("story_logic.prop");
    story->SetKeyValue<int32_t>(kCoins, 7, true);
    // The name is given without its extension and still finds "story_logic.prop". That set becomes
    // a parent of the game logic, from which the 7 is inherited.
    ASSERT_TRUE(Run("GameLogicSet('story_logic')"));
    EXPECT_EQ(Coins(), 7);
    EXPECT_EQ(Eval("PropertyGet(GameLogicGet(), 'Coins')"), "7");
    // Writes into the game logic set itself, where 9 now hides the inherited 7.
    ASSERT_TRUE(Run("PropertySet(GameLogicGet(), 'Coins', 9)"));
    EXPECT_EQ(Coins(), 9);
    // The same set again keeps what was written since; another one clears it.
    ASSERT_TRUE(Run("GameLogicSet('story_logic')"));
    EXPECT_EQ(Coins(), 9);
    NewNamedSet("other_logic.prop");
    ASSERT_TRUE(Run("GameLogicSet('other_logic')"));
    // Both the written 9 and the inherited 7 are gone, and the new parent has no such key, so
    // Coins() returns its -1.
    EXPECT_EQ(Coins(), -1);
    ASSERT_TRUE(Run("GameLogicSet('story_logic') GameLogicClear()"));
    EXPECT_EQ(Coins(), -1);
    // Clearing removes the parents as well as the keys; otherwise the 7 would still be inherited.
    EXPECT_TRUE(Logic()->GetParentList().empty());
    // No agents exist: nothing changes.
    ASSERT_TRUE(Run("GameLogicSetAgent('Nobody') GameLogicSetChangedCallback('OnChange')"));
    EXPECT_EQ(PropertySet::LoadedSet(GameLogic::GetPropertySetHandle()), Logic());
    // Without a handle there is no set to give out, so the script gets nil, not an empty set.
    GameLogic::ClearHandle();
    EXPECT_EQ(Eval("GameLogicGet()"), "nil");
}

TEST_F(LuaRulesTest, IdleSlotDefaultsChangeInThePreferences) {
    PropertySet* project = NewNamedSet("project.prop");
    PropertySet* preferences = NewNamedSet("prefs.prop");
    // The defaults are stored in the project set only, so the script can find them just by way of
    // this parent link.
    preferences->AddParent(project->GetHandleToSelf(), false, true, false, false);
    *GameEngine::GetPreferences() = preferences->GetHandleToSelf();
    // The key's number is one above the number in the script's name: key 3 is 'Idle Slot 2', and
    // key 4 below is 'Idle Slot 3'.
    project->SetKeyValue<IdleSlotDefaults>(IdleSlotDefaultsKey(3), IdleSlotDefaults(), true);
    ASSERT_TRUE(Run("d = IdleGetSlotDefaults('Idle Defaults: Idle Slot 2')"));
    EXPECT_EQ(Eval("d == nil"), "false") << "found in a parent of the preferences";
    // Transition and style names are matched without regard to case, as 'IN' and 'EASE' show. The
    // unknown transitions 'sideways' and 'nowhere' change nothing, and after the unknown style
    // 'wobbly' the plain transition is eEase.
    ASSERT_TRUE(Run("IdleSetSlotDefaultsBasePriority(d, 250) IdleSetSlotDefaultsFriendlyName(d, 'Fidget') "
                    "IdleSetSlotDefaultsTransitionStyle(d, 'IN', 'Linear') "
                    "IdleSetSlotDefaultsTransitionStyle(d, 'out', 'EASE') "
                    "IdleSetSlotDefaultsTransitionStyle(d, 'sideways', 'linear') "
                    "IdleSetSlotDefaultsTransitionStyle(d, 'transition', 'wobbly') "
                    "IdleSetSlotDefaultsTransitionTime(d, 'transition', 0.75) "
                    "IdleSetSlotDefaultsTransitionTime(d, 'nowhere', 9)"));
    // Looked up through the preferences, yet the result is the value in the project set, so the
    // script's calls have changed the stored value and not a copy.
    IdleSlotDefaults* stored = GetIdleSlotDefaults(preferences, 3);
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->mBasePriority, 250);
    EXPECT_EQ(stored->mSlotFriendlyName, Symbol("Fidget"));
    EXPECT_EQ(stored->mTransitionInDefault.mTransitionStyle, IdleTransitionSettings::eLinear);
    EXPECT_EQ(stored->mTransitionOutDefault.mTransitionStyle, IdleTransitionSettings::eEase);
    EXPECT_EQ(stored->mTransitionDefault.mTransitionStyle, IdleTransitionSettings::eEase);
    EXPECT_EQ(stored->mTransitionDefault.mTransitionTime, 0.75f);
    // Only the plain transition was given a time, so the in and out transitions keep 0.25.
    EXPECT_EQ(stored->mTransitionInDefault.mTransitionTime, 0.25f);
    EXPECT_EQ(stored->mTransitionOutDefault.mTransitionTime, 0.25f);
    // A missing slot, or a key of another type: a console line and nil.
    preferences->SetKeyValue<int32_t>(IdleSlotDefaultsKey(4), 1, true);
    mLines.clear();
    EXPECT_EQ(Eval("IdleGetSlotDefaults('Idle Defaults: Idle Slot 3')"), "nil");
    EXPECT_EQ(Eval("IdleGetSlotDefaults('Idle Defaults: Idle Slot 9')"), "nil");
    EXPECT_EQ(CountLines("-"), 2);
    // The table of a value whose key went away names nothing.
    project->RemoveKey(IdleSlotDefaultsKey(3));
    ASSERT_TRUE(Run("IdleSetSlotDefaultsBasePriority(d, 1)"));
}

TEST_F(LuaRulesTest, RuntimeSetsAndTheIndicatorSetUp) {
    ASSERT_TRUE(Run("a = SaveLoadGetRuntimeProperties('runtime_lamp.prop') "
                    "PropertyCreate(a, 'Lit', 'bool', true)"));
    // Asking twice for the same name gives the same set, so a property created through the first
    // handle is seen through the second.
    EXPECT_EQ(Eval("SaveLoadGetRuntimeProperties('runtime_lamp.prop') == a"), "true");
    EXPECT_EQ(Eval("PropertyGet(SaveLoadGetRuntimeProperties('runtime_lamp.prop'), 'Lit')"), "true");
    ASSERT_TRUE(Run("SaveLoadClearRuntimeProperties()"));
    // The handle a can still be used after the clear; it is the set's properties that are gone.
    EXPECT_EQ(Eval("PropertyExists(a, 'Lit')"), "false");

    SaveIndicator* indicator = SaveLoadManager::GetSaveIndicator();
    ASSERT_NE(indicator, nullptr);
    // The corner is the one expected after each call, and the rows share one indicator. 'BR' gives
    // 3 and 'tl' gives 0, whatever the case, while the unknown 'middle' gives 1, which the later
    // rows leave alone. The spinner and flip book calls answer false when their last argument is
    // left out, but accept 0 or a negative number.
    const struct {
        const char* call;
        const char* answer;
        int32_t corner;
    } cases[] = {
        {"SetupSaveIndicatorDisplay('BR', 0.05, 2, 12)", "true", 3},
        {"SetupSaveIndicatorDisplay('tl', 0.05, 2, 12)", "true", 0},
        {"SetupSaveIndicatorDisplay('middle', 0.05, 2, 12)", "true", 1},
        {"SetupSaveIndicatorSpinner('spin.d3dtx')", "false", 1},
        {"SetupSaveIndicatorFlipBook('f_%d.d3dtx', 1)", "false", 1},
        {"SetupSaveIndicatorFlipBook('f_%d.d3dtx', -4, 3)", "true", 1},
        {"SetupSaveIndicatorSpinner('spin.d3dtx', 0)", "true", 1},
        {"SetSaveIndicatorColors({r = 1, g = 0, b = 0, a = 1})", "true", 1},
        {"SetSaveIndicatorColors({r = 1, g = 0, b = 0, a = 1}, 10, {r = 0, g = 0, b = 1, a = 1})", "true", 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Eval(c.call), c.answer) << c.call;
        EXPECT_EQ(indicator->GetCorner(), c.corner) << c.call;
    }
    // The last accepted display call was the spinner, so it has replaced the flip book set just
    // before.
    EXPECT_EQ(indicator->GetMode(), SaveIndicator::eSpinner);
    EXPECT_FLOAT_EQ(indicator->GetMinimumDisplay(), 2.0f);
    // The display calls passed 2 and 12: the 2 is the minimum display time, and the 12 is a rate,
    // giving an interval of 1/12, about 0.083.
    EXPECT_NEAR(indicator->GetFrameInterval(), 1.0f / 12.0f, 1e-6);
    mLines.clear();
    EXPECT_EQ(Eval("SetSaveIndicatorColors()"), "false");
    // The indicator pointer from above must not be used from here on. The setup call has to answer
    // false when there is no manager.
    SaveLoadManager::Destroy();
    EXPECT_EQ(Eval("SetupSaveIndicatorSpinner('spin.d3dtx', 3)"), "false");
    // Created again so that TearDown finds a manager to destroy.
    SaveLoadManager::Create();
}

TEST_F(LuaRulesTest, ServicesThisPlatformLacksGiveTheirFixedAnswers) {
    // The last row calls eight functions and adds 1 plus the number of values each returns. Eight
    // therefore means that each exists and returns nothing: a returned value would raise the sum,
    // and a missing function would end ipairs early and lower it.
    const struct {
        const char* call;
        const char* answer;
    } cases[] = {
        {"SaveGameIncremental('slot1')", ""},
        {"SaveLoadGetSystemWriteOpUnderwayMessage()", ""},
        {"SaveLoadHasAvailableSpace(100)", "true"},
        {"SaveLoadCreateBanner('x')", "false"},
        {"GetSaveGameImage('slot1')", "nil"},
        {"(function() local n = 0 for _, f in ipairs({CacheSaveGameImage, SaveLoadSetSaveDisplayName, "
         "SaveLoadPreSave, SaveLoadPostSave, SaveLoadRemoveUserFiles, DbgListSaveData, DbgShowSaveIndicator, "
         "DbgBumpSaveIndicator}) do n = n + 1 + select('#', f('a', true)) end return n end)()",
         "8"},
    };
    for (const auto& c : cases) EXPECT_EQ(Eval(c.call), c.answer) << c.call;
}

} // namespace
