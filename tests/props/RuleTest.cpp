// Rules and logic groups over property sets, rule sets, and their stored forms.

#include "props/PropsTestSupport.h"

#include "GameEngine/animation/NumericValueOperations.h"
#include "GameEngine/meta/CallbackEntries.h"
#include "GameEngine/meta/MetaStream.h"
#include "GameEngine/props/GameLogic.h"
#include "GameEngine/props/Rules.h"
#include "GameEngine/props/SaveLoadManager.h"

#include <functional>

namespace {

using propstest::PropsTest;

const Symbol kCoins("Coins");
const Symbol kLamps("Lamps");

// A callback target that counts its calls and ignores the argument.
struct Counter {
    int mCalls = 0;
    void On(int) { ++mCalls; }
};

class RuleTest : public PropsTest {
protected:
    // The base set-up comes first, since named sets need the meta registration and the handle
    // table. The comparison and arithmetic operations are what conditions and add or subtract
    // actions work with.
    void SetUp() override {
        PropsTest::SetUp();
        RegisterComparisonOperations();
        RegisterArithmeticOperations();
        mpLogic = NewNamedSet("logic.prop");
        mhLogic = H(mpLogic);
    }
    // Handles are dropped and runtime sets emptied while the handle table still exists; the base
    // tear-down, which destroys it, has to come last.
    void TearDown() override {
        mhLogic.Clear();
        GameLogic::ClearHandle();
        SaveLoadManager::ClearRuntimeProperties(true);
        PropsTest::TearDown();
    }

    // An item aimed at the logic properties holding one key.
    static LogicGroup::LogicItem& Item(LogicGroup& group, const char* name, const Symbol& key, int32_t value) {
        // The map makes the item on first use, so a second call with the same item name adds a key
        // to the existing item. The value stored serves as the operand of a condition or as the
        // amount of an action, depending on the group the item is in.
        LogicGroup::LogicItem& item = group.mItems[String(name)];
        item.mName = GameLogic::kGameLogicName;
        item.SetKeyValue<int32_t>(key, value, true);
        return item;
    }

    template <class T>
    static Ptr<DataStream> Store(T& object, const char* name) {
        // Failures are reported with EXPECT because the ASSERT macros return without a value,
        // which a function with a result cannot do.
        MetaStream stream;
        EXPECT_TRUE(stream.OpenForWrite(ResourceAddress(Symbol(name), eResourceScheme_Memory), nullptr));
        EXPECT_EQ(MetaPerformOperation(&object, TypeDescriptionOf<T>(), nullptr, MetaOperation_StreamMembers, &stream), 1);
        Ptr<DataStream> out;
        stream.CloseToStream(&out);
        return out;
    }
    template <class T>
    static int32_t Read(const Ptr<DataStream>& data, T& object, uint32_t* runtimeFlags = nullptr) {
        // Answers -1 when the stream does not open and otherwise the result of the operation,
        // where 1 is success. The flags are copied after the operation because reading can set
        // them; after a failed open the caller's variable is left as it was.
        MetaStream stream;
        if (!stream.Open(data, eMetaStream_Read, nullptr)) return -1;
        const int32_t result =
            MetaPerformOperation(&object, TypeDescriptionOf<T>(), nullptr, MetaOperation_StreamMembers, &stream);
        if (runtimeFlags) *runtimeFlags = stream.mRuntimeFlags;
        return result;
    }

    int32_t Coins() {
        // A key found neither in the set nor in its parents shows up as -1.
        int32_t value = -1;
        mpLogic->GetKeyValue<int32_t>(kCoins, value, PropertySet::eWithParents);
        return value;
    }

    PropertySet* mpLogic = nullptr;
    Handle<PropertySet> mhLogic;
};

TEST_F(RuleTest, ItemsCompareTheTargetsValueWithTheirOwn) {
    // The target's value is the left side: {2, 3, eLess} asks whether 2 < 3 and holds. Negation
    // turns the answer round, so 3 < 3 is false and its negated form true. An unknown comparison,
    // 7, is false.
    const struct {
        int32_t target;
        int32_t operand;
        int32_t comparison;
        bool negate;
        bool expected;
    } cases[] = {
        {3, 3, LogicGroup::eEqual, false, true},
        {3, 4, LogicGroup::eEqual, false, false},
        {3, 3, LogicGroup::eEqual, true, false},
        {3, 4, LogicGroup::eEqual, true, true},
        {2, 3, LogicGroup::eLess, false, true},
        {3, 3, LogicGroup::eLess, false, false},
        {3, 3, LogicGroup::eLess, true, true}, // negated less than on equal values
        {4, 3, LogicGroup::eGreater, false, true},
        {3, 3, LogicGroup::eGreater, true, true},
        {3, 3, LogicGroup::eLessOrEqual, false, true},
        {4, 3, LogicGroup::eLessOrEqual, true, true},
        {3, 3, LogicGroup::eGreaterOrEqual, false, true},
        {3, 3, LogicGroup::eGreaterOrEqual, true, false},
        {3, 3, 7, false, false}, // no such comparison
    };
    for (const auto& c : cases) {
        mpLogic->SetKeyValue<int32_t>(kCoins, c.target, true);
        LogicGroup group;
        LogicGroup::LogicItem& item = Item(group, "a", kCoins, c.operand);
        // A comparison of zero gets no entry in the list, so such a case runs on the meaning of an
        // absent entry.
        if (c.comparison) item.mKeyComparisonList[kCoins] = c.comparison;
        // Entries are written for negated cases alone; a key without one is compared plainly.
        if (c.negate) item.mKeyNegateList[kCoins] = true;
        EXPECT_EQ(group.Evaluate(mhLogic), c.expected)
            << c.target << " vs " << c.operand << " comparison " << c.comparison << " negated " << c.negate;
    }
}

TEST_F(RuleTest, GroupsCombineTheirItemsOrTheirSubgroups) {
    mpLogic->SetKeyValue<int32_t>(kCoins, 3, true);
    mpLogic->SetKeyValue<int32_t>(kLamps, 1, true);
    {
        // "Any": the first item in name order holds, so the second (false) is never reached.
        LogicGroup group(LogicGroup::eAny, 1);
        // Coins is 3, so item a holds; Lamps is 1 and not 9, so item b does not.
        Item(group, "a", kCoins, 3);
        Item(group, "b", kLamps, 9);
        EXPECT_TRUE(group.Evaluate(mhLogic));
        // The same two items under "all" need b as well, which turns the answer to false.
        group.mOperator = LogicGroup::eAll;
        EXPECT_FALSE(group.Evaluate(mhLogic));
    }
    {
        // A key the target lacks makes the item false whatever the operator; an item without keys is false.
        LogicGroup::LogicItem missing(GameLogic::kGameLogicName);
        missing.SetKeyValue<int32_t>(Symbol("Missing"), 1, true);
        EXPECT_FALSE(missing.Evaluate(mhLogic, LogicGroup::eAny));
        // An item without keys is false even under "all", whereas a group without items, tested
        // further down, holds.
        EXPECT_FALSE(LogicGroup::LogicItem(GameLogic::kGameLogicName).Evaluate(mhLogic, LogicGroup::eAll));
    }
    {
        // A branch: subgroups combined by the group operator; a group with items ignores its subgroups.
        LogicGroup branch(LogicGroup::eAll, 1);
        // The two operators differ on purpose: mOperator says "all" and mGroupOperator "any". With
        // one false and one true subgroup the branch holds, which shows that subgroups are
        // combined by mGroupOperator.
        branch.mGroupOperator = LogicGroup::eAny;
        LogicGroup no, yes;
        Item(no, "a", kCoins, 4);
        Item(yes, "a", kLamps, 1);
        branch.mLogicGroups.Push(no);
        EXPECT_FALSE(branch.Evaluate(mhLogic));
        branch.mLogicGroups.Push(yes);
        EXPECT_TRUE(branch.Evaluate(mhLogic));
        // The new item asks for 4 coins and is false. The true subgroup no longer helps, because
        // from now on the items alone decide.
        Item(branch, "z", kCoins, 4);
        EXPECT_FALSE(branch.Evaluate(mhLogic));
    }
    // Empty groups hold, but only over logic properties that load.
    EXPECT_TRUE(LogicGroup().Evaluate(mhLogic));
    EXPECT_FALSE(LogicGroup().Evaluate(Handle<PropertySet>()));
    // Values of different types are never compared.
    mpLogic->SetKeyValue<float>(Symbol("Ratio"), 3.0f, true);
    // The numbers are equal, 3.0 and 3, but one is a float and the other an int32_t, so the item
    // is false.
    LogicGroup mixed;
    Item(mixed, "a", Symbol("Ratio"), 3);
    EXPECT_FALSE(mixed.Evaluate(mhLogic));
}

TEST_F(RuleTest, ActionsSetAddOrSubtractAndTouchOnlyChangedValues) {
    // Each case starts from 3 coins with an operand of 2: set leaves 2, add 3 + 2 = 5, subtract 3
    // - 2 = 1. The unknown action 9 leaves 3, and the group still answers true.
    const struct {
        int32_t action;
        int32_t expected;
    } cases[] = {{LogicGroup::eSet, 2}, {LogicGroup::eAdd, 5}, {LogicGroup::eSubtract, 1}, {9, 3}};
    for (const auto& c : cases) {
        mpLogic->SetKeyValue<int32_t>(kCoins, 3, true);
        LogicGroup group(LogicGroup::eAll, 2);
        LogicGroup::LogicItem& item = Item(group, "a", kCoins, 2);
        // As with comparisons, zero leaves the key without an entry and so tests the default
        // action.
        if (c.action) item.mKeyActionList[kCoins] = c.action;
        EXPECT_TRUE(group.PerformActions(mhLogic)) << c.action;
        EXPECT_EQ(Coins(), c.expected) << c.action;
    }
    // An inherited key becomes the target's own; a missing key is not made and the action answers false.
    PropertySet* base = NewNamedSet("logic_base.prop");
    base->SetKeyValue<int32_t>(kLamps, 7, true);
    mpLogic->AddParent(H(base), false, true, false, false);
    LogicGroup group(LogicGroup::eAll, 2);
    // The inherited 7 is read, 1 is added and 8 is stored in the logic set itself; the parent
    // keeps its 7.
    Item(group, "a", kLamps, 1).mKeyActionList[kLamps] = LogicGroup::eAdd;
    // This item makes the whole group answer false, yet the change made by item a remains.
    Item(group, "b", Symbol("Missing"), 1);
    EXPECT_FALSE(group.PerformActions(mhLogic));
    int32_t lamps = 0;
    EXPECT_TRUE(mpLogic->GetKeyValue<int32_t>(kLamps, lamps, PropertySet::eOwnKeysOnly));
    EXPECT_EQ(lamps, 8);
    EXPECT_TRUE(base->GetKeyValue<int32_t>(kLamps, lamps, PropertySet::eOwnKeysOnly));
    EXPECT_EQ(lamps, 7);
    EXPECT_FALSE(mpLogic->ExistKey(Symbol("Missing"), true));
    // A result equal to the value held calls no key callback.
    Counter counter;
    mpLogic->AddKeyCallback(kCoins, NewMethod(&counter, &Counter::On));
    // The last case above left 3 coins, so writing 2 is a real change and has to cause one call.
    mpLogic->SetKeyValue<int32_t>(kCoins, 2, true);
    // Callbacks wait in a queue, so the counter is read after a flush.
    PropertySet::FlushPendingCallbacks();
    EXPECT_EQ(counter.mCalls, 1);
    counter.mCalls = 0;
    LogicGroup same(LogicGroup::eAll, 2);
    // An item without an action entry sets its value; here it writes 2 over 2.
    Item(same, "a", kCoins, 2);
    EXPECT_TRUE(same.PerformActions(mhLogic));
    PropertySet::FlushPendingCallbacks();
    EXPECT_EQ(counter.mCalls, 0);
}

TEST_F(RuleTest, ARuleThatFiresOnceStaysInactiveAcrossReads) {
    mpLogic->SetKeyValue<int32_t>(kCoins, 0, true);
    Rule rule;
    rule.mName = "bell";
    // The inactive state is kept in the runtime set of this name. Two rules read from the same
    // data share the set and therefore the state.
    rule.mRuntimePropName = "rule_bell.prop";
    rule.mFlags.Set(Rule::eDeactivateAfterFiring);
    // Each firing adds one coin, so the number of coins is the number of firings.
    Item(rule.mActions, "a", kCoins, 1).mKeyActionList[kCoins] = LogicGroup::eAdd;
    Ptr<DataStream> stored = Store(rule, "bell.rule");

    Rule read;
    ASSERT_EQ(Read(stored, read), 1);
    EXPECT_EQ(read.mName, String("bell"));
    read.SetLogicProps(mhLogic);
    ASSERT_FALSE(read.mhRuntimeProps.IsEmpty()) << "reading gives the rule its runtime set";
    EXPECT_FALSE(read.IsInactive());
    EXPECT_TRUE(read.TestConditions()) << "empty conditions hold";
    read.Execute();
    EXPECT_EQ(Coins(), 1);
    EXPECT_TRUE(read.IsInactive());
    // The conditions are still empty and would hold; the inactive state alone makes the answer
    // false.
    EXPECT_FALSE(read.TestConditions());
    // An inactive rule answers true to both calls but does nothing: the coins stay at 1.
    EXPECT_TRUE(read.PerformActions());
    EXPECT_TRUE(read.PerformElse());
    EXPECT_EQ(Coins(), 1);

    // The runtime set outlives the rule: a rule read again finds it inactive.
    Rule again;
    ASSERT_EQ(Read(stored, again), 1);
    again.SetLogicProps(mhLogic);
    EXPECT_TRUE(again.IsInactive());
    again.Execute();
    EXPECT_EQ(Coins(), 1);
    // A rule made by construction has no runtime set and counts as active.
    Rule made;
    made.SetLogicProps(mhLogic);
    EXPECT_FALSE(made.IsInactive());
}

TEST_F(RuleTest, ReadingKeepsOnlyTheItemsOfGroupsThatHaveBoth) {
    Rule rule;
    rule.mRuntimePropName = "rule_both.prop";
    // The conditions get both an item and a subgroup, the actions a subgroup alone, so one read
    // shows the group that is reduced and the one that is kept.
    Item(rule.mConditions, "a", kCoins, 1);
    LogicGroup sub;
    Item(sub, "b", kLamps, 2);
    rule.mConditions.mLogicGroups.Push(sub);
    rule.mActions.mLogicGroups.Push(sub); // a branch: kept
    Rule read;
    uint32_t flags = 0;
    ASSERT_EQ(Read(Store(rule, "both.rule"), read, &flags), 1);
    EXPECT_EQ(read.mConditions.mItems.size(), 1u);
    EXPECT_EQ(read.mConditions.mLogicGroups.GetSize(), 0);
    EXPECT_EQ(read.mActions.mLogicGroups.GetSize(), 1);
    // The flag tells the caller that the object read differs from its stored form, here because
    // the subgroup of the conditions was dropped.
    EXPECT_NE(flags & MetaStreamFlag_MemberConverted, 0u);
    // The surviving item has to keep its key and value, not merely its place in the map.
    ASSERT_NE(read.mConditions.FindItem("a"), nullptr);
    int32_t value = 0;
    EXPECT_TRUE(read.mConditions.FindItem("a")->GetKeyValue<int32_t>(kCoins, value, PropertySet::eOwnKeysOnly));
    EXPECT_EQ(value, 1);
}

TEST_F(RuleTest, RuleSetsRunTheirRulesInNameOrder) {
    mpLogic->SetKeyValue<int32_t>(kCoins, 0, true);
    Rules rules;
    rules.SetLogicProps(mhLogic);
    Rules empty;
    empty.SetLogicProps(mhLogic);
    // Running a set without rules changes nothing.
    empty.Execute();
    EXPECT_EQ(Coins(), 0);
    // beta adds one, alpha sets ten: only alpha before beta leaves eleven.
    Rule* beta = EngineNew<Rule>();
    beta->mRuntimePropName = "rule_beta.prop";
    Item(beta->mActions, "a", kCoins, 1).mKeyActionList[kCoins] = LogicGroup::eAdd;
    // Beta is added first on purpose. In order of insertion the rules would give 0 + 1 and then
    // 10; in name order they give 10 and then 11.
    rules.AddRule("beta", beta);
    Rule* alpha = EngineNew<Rule>();
    alpha->mRuntimePropName = "rule_alpha.prop";
    // No action entry is made, so this item sets the value instead of adding to it.
    Item(alpha->mActions, "a", kCoins, 10);
    rules.AddRule("alpha", alpha);
    // The set is stored while active, so the inactive flag found after the read comes from the
    // reading and not from the data.
    rules.SetActive(true);
    EXPECT_FALSE(rules.mFlags.Test(Rules::eInactive));
    Ptr<DataStream> stored = Store(rules, "story.rules");

    Rules read;
    ASSERT_EQ(Read(stored, read), 1);
    EXPECT_TRUE(read.mFlags.Test(Rules::eInactive)) << "set after every read";
    ASSERT_EQ(read.mRuleMap.size(), 2u);
    read.SetLogicProps(mhLogic);
    // Execute is called without SetActive first, and the rules act all the same.
    read.Execute();
    EXPECT_EQ(Coins(), 11);
    // A copy owns copies of the rules.
    Rules copy(read);
    // Different addresses show that the two sets do not share rule objects; shared ones would tie
    // the copy to the lifetime of the set it was made from.
    EXPECT_NE(copy.FindRule("alpha"), read.FindRule("alpha"));
    mpLogic->SetKeyValue<int32_t>(kCoins, 0, true);
    copy.Execute();
    EXPECT_EQ(Coins(), 11);
}

TEST_F(RuleTest, DamagedRuleSetsFailWithoutHalfReadRules) {
    Rules rules;
    Rule* rule = EngineNew<Rule>();
    rule->mRuntimePropName = "rule_cut.prop";
    Item(rule->mConditions, "a", kCoins, 1);
    rules.AddRule("cut", rule);
    Ptr<DataStream> stored = Store(rules, "cut.rules");
    const propstest::Bytes whole = propstest::ReadAll(stored);
    // Tries every shorter length, from an empty stream to one byte short. Each read has to fail
    // and leave no rule in the map.
    for (size_t length = 0; length < whole.size(); ++length) {
        Rules read;
        const propstest::Bytes cut(whole.begin(), whole.begin() + long(length));
        EXPECT_NE(Read(propstest::StreamOf(cut, "cut.rules"), read), 1) << length;
        EXPECT_TRUE(read.mRuleMap.empty()) << length;
    }
    // The uncut data reads well, which shows that the failures above came from the cuts.
    Rules read;
    EXPECT_EQ(Read(propstest::StreamOf(whole, "cut.rules"), read), 1);
    EXPECT_EQ(read.mRuleMap.size(), 1u);
    // Every byte flipped in turn: the read answers, whole or refused, and never half.
    for (size_t at = 0; at < whole.size(); ++at) {
        propstest::Bytes flipped = whole;
        // Inverts all eight bits, so the byte is certain to change: 0x01 becomes 0xFE.
        flipped[at] ^= 0xFF;
        Rules damaged;
        const int32_t result = Read(propstest::StreamOf(flipped, "cut.rules"), damaged);
        // A flip can land in plain data and still give a readable set, so success is allowed; a
        // refused read has to leave the map empty.
        if (result != 1) {
            EXPECT_TRUE(damaged.mRuleMap.empty()) << at;
        }
    }
}

// ---- Game logic -------------------------------------------------------------------------------------------

TEST_F(RuleTest, TheGameLogicSetKeepsOneParent) {
    PropertySet* preferences = NewNamedSet("prefs_test.prop");
    // Initialising also writes the default parent key, with an empty name, into the preferences.
    // The local string starts as "unset" so that a read which stored nothing would be noticed.
    GameLogic::Initialize(preferences);
    String name("unset");
    EXPECT_TRUE(preferences->GetKeyValue<String>(Symbol(GameLogic::kDefaultParentKey), name, PropertySet::eOwnKeysOnly));
    EXPECT_EQ(name, String());
    PropertySet* logic = PropertySet::LoadedSet(GameLogic::GetPropertySetHandle());
    ASSERT_NE(logic, nullptr);
    EXPECT_TRUE(logic->HasFlags(PropertySet::eRuntimeSet));
    EXPECT_TRUE(logic->GetParentList().empty());

    PropertySet* story = NewNamedSet("story.prop");
    PropertySet* chapter = NewNamedSet("chapter.prop");
    // Makes story an ancestor of chapter, which the call with story below depends on.
    chapter->AddParent(H(story), false, true, false, false);
    GameLogic::SetParent(H(chapter));
    // The key is a marker: whether it is still there tells if SetParent cleared the set.
    logic->SetKeyValue<int32_t>(kCoins, 4, true);
    // The same parent, or an ancestor of it: the keys stay.
    GameLogic::SetParent(H(chapter));
    GameLogic::SetParent(H(story));
    EXPECT_TRUE(logic->ExistKey(kCoins, false));
    // Another set: the keys go and it is the only parent.
    PropertySet* other = NewNamedSet("other.prop");
    GameLogic::SetParent(H(other));
    EXPECT_FALSE(logic->ExistKey(kCoins, false));
    ASSERT_EQ(logic->GetParentList().size(), 1u);
    EXPECT_TRUE(logic->HasParent(H(other), false));
    // A parent that does not load leaves the set cleared, without a parent.
    logic->SetKeyValue<int32_t>(kCoins, 4, true);
    // The name belongs to no set, so the parent cannot be loaded. The old parent and the keys are
    // gone all the same.
    GameLogic::SetParent(Handle<PropertySet>("nowhere.prop"));
    EXPECT_FALSE(logic->ExistKey(kCoins, false));
    EXPECT_TRUE(logic->GetParentList().empty());

    // Pointed at an agent's set, Clear empties that set.
    PropertySet* agent = NewNamedSet("agent_props.prop");
    agent->SetKeyValue<int32_t>(kLamps, 2, true);
    agent->AddParent(H(story), false, true, false, false);
    // An empty agent handle leaves the game logic set as the current one.
    GameLogic::SetAgent(HandleBase());
    EXPECT_EQ(PropertySet::LoadedSet(GameLogic::GetPropertySetHandle()), logic);
    GameLogic::SetAgent(H(agent));
    // Clear works on the set the handle currently points at, so after SetAgent it removes the
    // agent's keys and parents.
    GameLogic::Clear();
    EXPECT_FALSE(agent->ExistKey(kLamps, false));
    EXPECT_TRUE(agent->GetParentList().empty());
    // Has no result to check; the call merely has to return.
    GameLogic::SetChangedCallback("Anything");
}

TEST_F(RuleTest, RuntimeSetsAreFoundByNameAndEmptiedTogether) {
    Handle<PropertySet> first = GetOrCreateCachePropertySet(Symbol("runtime_a.prop"));
    Handle<PropertySet> again = GetOrCreateCachePropertySet(Symbol("runtime_a.prop"));
    ASSERT_FALSE(first.IsEmpty());
    // Both handles share one record, so the second call found the first set instead of making
    // another.
    EXPECT_EQ(first.GetHandleObjectInfo(), again.GetHandleObjectInfo());
    PropertySet* set = first.GetObject();
    ASSERT_NE(set, nullptr);
    EXPECT_TRUE(set->HasFlags(PropertySet::eRuntimeSet));
    EXPECT_NE(set->GetNotifyState() & PropertySet::eNotifyModified, 0u);
    EXPECT_TRUE(first.GetHandleObjectInfo()->HasFlags(HandleObjectInfo::eNonPurgable));
    set->SetKeyValue<int32_t>(kCoins, 1, true);
    // Emptying has to reset this flag as well as remove the keys.
    set->AddFlags(PropertySet::eDontSaveInSaveGames);
    mpLogic->SetKeyValue<int32_t>(kCoins, 1, true); // not a runtime set: untouched
    // With false the sets are emptied but stay protected from purging; the call with true further
    // down lifts that protection too.
    SaveLoadManager::ClearRuntimeProperties(false);
    EXPECT_FALSE(set->ExistKey(kCoins, false));
    EXPECT_FALSE(set->HasFlags(PropertySet::eDontSaveInSaveGames));
    EXPECT_TRUE(first.GetHandleObjectInfo()->HasFlags(HandleObjectInfo::eNonPurgable));
    EXPECT_EQ(Coins(), 1);
    SaveLoadManager::ClearRuntimeProperties(true);
    EXPECT_FALSE(first.GetHandleObjectInfo()->HasFlags(HandleObjectInfo::eNonPurgable));
    // An empty name gives an empty handle, not a set without a name.
    EXPECT_TRUE(GetOrCreateCachePropertySet(Symbol()).IsEmpty());
}

} // namespace
