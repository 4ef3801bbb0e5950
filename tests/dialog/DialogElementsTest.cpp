// What every older dialog element shares: streaming with its rule and style guides, the repaired marks of
// a load, dependent visibility, background chores, style-guide merging, and the items' own behaviour.

#include "dialog/DialogTestSupport.h"

#include "GameEngine/chore/StyleGuide.h"
#include "GameEngine/chore/StyleGuideMapper.h"
#include "GameEngine/props/GameLogic.h"
#include "GameEngine/props/Rule.h"

#include <type_traits>
#include <vector>

namespace dialogtest {
namespace {

// Reads one element through its description and answers the stream's run-time flags.
uint32_t ReadBack(const Bytes& file, DialogBase& element, MetaClassDescription* type) {
    // The flags are taken after both operations have run on the same stream, so a mark set by the
    // member pass or by the finish pass is included.
    MetaStream stream;
    EXPECT_TRUE(stream.Open(StreamOf(file), eMetaStream_Read, nullptr));
    EXPECT_EQ(MetaPerformOperation(&element, type, nullptr, MetaOperation_StreamMembers, &stream), eMetaOp_Succeed);
    EXPECT_EQ(MetaPerformOperation(&element, type, nullptr, MetaOperation_StreamFinish, &stream), eMetaOp_Succeed);
    return stream.mRuntimeFlags;
}

// Indexing mItems by name makes the entry, so one call is enough to turn an empty rule into one
// that holds something. A second call with the same name would reuse the entry.
void AddCondition(Rule& rule, const char* name) { rule.mConditions.mItems[String(name)].mName = name; }

TEST_F(DialogTest, AnEmptyRuleIsNeverWrittenAndAStoredOneComesBackBoundToTheGameLogic) {
    MetaClassDescription* type = TypeDescriptionOf<DialogItem>();
    DialogItem empty(&mResource, String("quiet"));
    empty.mUID = 3;
    // The flag is raised as soon as the rule exists, even with nothing in it. Checking it here
    // shows that the item started with a rule, so its absence after the round trip comes from the
    // streaming.
    empty.GetOrCreateRule();
    ASSERT_TRUE(empty.GetFlags().Bits() & DialogBase::eFlagHasRule);
    DialogItem read;
    ReadBack(WriteObject(&empty, type), read, type);
    EXPECT_FALSE(read.GetFlags().Bits() & DialogBase::eFlagHasRule);
    EXPECT_EQ(read.GetRule(), nullptr);
    EXPECT_EQ(read.mName, "quiet");

    // The logic handle is shared by the whole program. It is kept here and put back at the end, so
    // that other tests do not see the replacement.
    const Handle<PropertySet> logic = GameLogic::GetPropertySetHandle();
    // A handle made from a name is enough here, because the check below compares object names and
    // does not use the property set itself.
    GameLogic::GetPropertySetHandle() = Handle<PropertySet>(GameLogic::kRuntimeSetName);
    DialogItem ruled(&mResource, String("asks"));
    ruled.mUID = 4;
    AddCondition(ruled.GetOrCreateRule(), "cond");
    DialogItem back;
    ReadBack(WriteObject(&ruled, type), back, type);
    ASSERT_NE(back.GetRule(), nullptr);
    EXPECT_TRUE(back.GetRule()->mFlags.Bits() & 0x4);
    EXPECT_EQ(back.GetRule()->mhLogicProps.GetObjectName(), Symbol(GameLogic::kRuntimeSetName));
    EXPECT_EQ(back.GetRule()->mConditions.mItems.size(), 1u);
    // Deleting the rule must also clear the flag. The two have to stay in step, since the flag
    // tells whether a rule is there.
    back.DeleteRule();
    EXPECT_FALSE(back.GetFlags().Bits() & DialogBase::eFlagHasRule);
    GameLogic::GetPropertySetHandle() = logic;
}

TEST_F(DialogTest, ReadingAMissingUidMarksTheStreamRepairedUnlessOnlyTheLocalDatabaseIsUsed) {
    // Both 0 and 0xFFFFFFFF count as a missing uid, and 5 as a real one. Uid 0 marks the stream
    // with the preference off, but the same uid passes unmarked with it on.
    const struct {
        uint32_t uid;
        bool localOnly;
        bool repaired;
    } cases[] = {{0, false, true}, {0xFFFFFFFFu, false, true}, {5, false, false}, {0, true, false},
                 {0xFFFFFFFFu, true, false}};
    MetaClassDescription* type = TypeDescriptionOf<DialogLine>();
    for (const auto& c : cases) {
        // The preference is set anew for each case before the element is written and read, so no
        // case depends on the one before it.
        Preferences().SetKeyValue(Symbol(kDialogOnlyLocalDatabaseKey), c.localOnly, true);
        DialogLine line(&mResource);
        line.mUID = c.uid;
        DialogLine read;
        const uint32_t flags = ReadBack(WriteObject(&line, type), read, type);
        EXPECT_EQ((flags & MetaStreamFlag_MemberConverted) != 0, c.repaired) << c.uid << " " << c.localOnly;
        // The mark is the whole reaction of the load: the missing uid is kept as it was read and
        // no new one is given out here.
        EXPECT_EQ(read.mUID, c.uid);
    }
}

TEST_F(DialogTest, StyleGuideListsAreWrittenOnlyWhenTheyExist) {
    MetaClassDescription* type = TypeDescriptionOf<DialogExchange>();
    DialogExchange bare(&mResource);
    bare.mUID = 1;
    bare.mbHasStyleGuides = true; // stale: no list stands behind it
    DialogExchange read;
    ReadBack(WriteObject(&bare, type), read, type);
    // The stale true does not survive the round trip. What comes back follows the list, so a set
    // flag without a list cannot make a reader look for one.
    EXPECT_FALSE(read.mbHasStyleGuides);
    EXPECT_EQ(read.GetStyleGuides(), nullptr);

    DialogExchange styled(&mResource);
    styled.mUID = 2;
    // Both references name the same guide and differ in palette class. The stored list keeps such
    // duplicates and their order, 7 and then 8; only merging reduces them to one for each guide.
    for (int32_t uid : {7, 8}) {
        StyleGuideRef reference;
        reference.mhStyleGuide = Handle<StyleGuide>("calm.style");
        reference.mPaletteClassUID = uid;
        styled.GetOrCreateStyleGuides().Push(reference);
    }
    DialogExchange back;
    ReadBack(WriteObject(&styled, type), back, type);
    EXPECT_TRUE(back.mbHasStyleGuides);
    ASSERT_NE(back.GetStyleGuides(), nullptr);
    ASSERT_EQ(back.GetStyleGuides()->GetSize(), 2);
    EXPECT_EQ((*back.GetStyleGuides())[1].mPaletteClassUID, 8);
}

TEST_F(DialogTest, OwnStyleGuidesWinOverInheritedOnesAndTheFirstOfOneGuideStays) {
    // Builds a reference by guide name and palette class uid. The differing uids show below which
    // of several references to one guide has won.
    auto reference = [](const char* guide, int32_t uid) {
        StyleGuideRef r;
        r.mhStyleGuide = Handle<StyleGuide>(guide);
        r.mPaletteClassUID = uid;
        return r;
    };
    DialogItem item(&mResource);
    for (const StyleGuideRef& r : {reference("a.style", 1), reference("a.style", 2), reference("b.style", 3)})
        item.GetOrCreateStyleGuides().Push(r);
    DialogStyleGuideMap inherited;
    for (const StyleGuideRef& r : {reference("a.style", 9), reference("c.style", 4)})
        inherited.emplace(DialogBase::StyleGuideKey(r), r);
    DialogStyleGuideMap target;
    const StyleGuideRef held = reference("b.style", 5);
    target.emplace(DialogBase::StyleGuideKey(held), held);
    // An entry already present is not replaced, and own references go in before inherited ones.
    // The target starts with b at 5; a at 1 enters, a at 2 and b at 3 find their keys taken; then
    // inherited a at 9 is dropped and c at 4 enters. The result is a 1, b 5, c 4.
    item.MergeStyleGuides(inherited, target);
    const struct {
        const char* guide;
        int32_t uid;
    } expected[] = {{"a.style", 1}, {"b.style", 5}, {"c.style", 4}};
    ASSERT_EQ(target.size(), 3u);
    // The lookup uses uid 0, which none of the entries has. It still finds them, because the key
    // depends on the guide and not on the palette class.
    for (const auto& e : expected)
        EXPECT_EQ(target[DialogBase::StyleGuideKey(reference(e.guide, 0))].mPaletteClassUID, e.uid) << e.guide;

    // Down the tree: an exchange keeps what its item and branch give it.
    DialogDialog* listed = NewDialog();
    // The refresh below is called on the resource and not on this dialog, so the dialog's id is
    // put in the resource's list first.
    mResource.mDialogs.Push(listed->GetID());
    DialogBranch* branch = listed->GetBranch(0);
    branch->GetOrCreateStyleGuides().Push(reference("c.style", 6));
    DialogItem* child = branch->AddNewItem();
    child->GetOrCreateStyleGuides().Push(reference("a.style", 1));
    DialogExchange* exchange = child->AddNewExchange();
    mResource.RefreshStyleGuides();
    // The exchange has no references of its own. Its two entries are a.style from the item and
    // c.style from the branch.
    EXPECT_EQ(exchange->GetStyleGuideCache().size(), 2u);
    // A guide handed to the resource's trees gathers their references again first.
    branch->GetOrCreateStyleGuides().Push(reference("d.style", 7));
    // No guide is given, so the growth from two entries to three comes from the gathering alone,
    // which picks up the newly added d.style.
    mResource.ApplyStyleGuide(nullptr, 0);
    EXPECT_EQ(exchange->GetStyleGuideCache().size(), 3u);
}

// An element's own reference to a guide the project overrides moves to the replacement when merged, and is
// kept under the replacement's key.
TEST_F(DialogTest, OwnStyleGuideReferencesFollowTheProjectsOverrideWhenMerged) {
    // Registers an object under a name and answers a typed handle to it. The type description
    // follows from the pointer's type, so the same lambda serves guides and the mapper.
    const auto hold = [](auto* object, const char* name) {
        using T = std::remove_pointer_t<decltype(object)>;
        return Handle<T>(HandleObjectInfoTable::CreateForObject(object, TypeDescriptionOf<T>(), true, Symbol(name)));
    };
    auto* original = EngineNew<StyleGuide>();
    original->NewPaletteClass(true)->mName = "Calm";
    auto* replacement = EngineNew<StyleGuide>();
    replacement->NewPaletteClass(true)->mName = "Steady";
    const Handle<StyleGuide> from = hold(original, "a.style");
    const Handle<StyleGuide> to = hold(replacement, "b.style");
    auto* mapper = EngineNew<StyleGuideMapper>();
    mapper->mStyleGuideMap[from] = to;
    // The preference set next holds the mapper's name and no pointer, so the mapper has to be
    // registered under that same name to be found.
    hold(mapper, "project.sgm");
    Preferences().SetKeyValue<String>(Symbol("Style Guide Override Map"), String("project.sgm"), true);

    DialogItem item(&mResource);
    StyleGuideRef reference;
    reference.SetStyleGuide(from);
    item.GetOrCreateStyleGuides().Push(reference);
    DialogStyleGuideMap target;
    // The inherited map is empty, so the single entry in the target can come only from the item's
    // own reference.
    item.MergeStyleGuides(DialogStyleGuideMap(), target);
    ASSERT_EQ(target.size(), 1u);
    // This key is built from the stored reference after the merge. It equals the map's key only if
    // the reference moved to the replacement before it was filed; otherwise the entry would sit
    // under the original guide.
    EXPECT_EQ(target.begin()->first, DialogBase::StyleGuideKey((*item.GetStyleGuides())[0]));
    EXPECT_EQ(target.begin()->second.mhStyleGuide.GetObject(), replacement);
    // The palette class must belong to the guide now referred to. After the move it is the
    // replacement's default class, not one of the original's.
    EXPECT_EQ(target.begin()->second.GetPaletteClass(), replacement->GetDefaultPaletteClass());
    EXPECT_TRUE((*item.GetStyleGuides())[0].mOverridden) << "the stored reference is brought up to date";
}

TEST_F(DialogTest, BackgroundChoresAreInheritedFromTheParentOnly) {
    DialogBranch* branch = NewDialog()->GetBranch(0);
    DialogItem* item = branch->AddNewItem();
    DialogExchange* exchange = ExchangeWithLines(*item, {1});
    DialogLine* line = exchange->GetLine(0);
    branch->mUID = 1;
    item->mUID = 2;
    exchange->mUID = 3;
    line->mUID = 4;
    // Inheritance asks the parent, so the links are refreshed once the tree is complete and its
    // ids are set.
    branch->RefreshParentLinks();
    item->mhBackgroundChore = LoadedChore("item.chore");
    // The question goes up one step and stops. The line asks its exchange, which has no chore of
    // its own, and the exchange is not asked to inherit in turn.
    EXPECT_TRUE(line->GetBackgroundChore(true).IsEmpty()) << "the grandparent's chore is not inherited";
    EXPECT_EQ(exchange->GetBackgroundChore(true).GetObjectName(), Symbol("item.chore"));
    // With false the parent is left out, so an element without its own chore answers an empty
    // handle.
    EXPECT_TRUE(exchange->GetBackgroundChore(false).IsEmpty());
    line->mhBackgroundChore = LoadedChore("line.chore");
    EXPECT_EQ(line->GetBackgroundChore(false).GetObjectName(), Symbol("line.chore"));
}

TEST_F(DialogTest, DependentVisibilityLooksAtTheFirstBranchOfTheNameAndCountsACycleAsHidden) {
    DialogDialog* dialog = NewDialog();
    DialogBranch* first = dialog->AddNewBranch();
    DialogBranch* second = dialog->AddNewBranch();
    // Names are compared without regard to case, so both branches match "DEPS". The first one's
    // item is in fallback mode and the second one's is not, so a hidden answer shows that the
    // first match decides.
    first->mName = "Deps";
    second->mName = "deps";
    first->AddNewItem()->mbFallbackModeOn = true;
    second->AddNewItem();
    DialogItem* asking = dialog->GetBranch(0)->AddNewItem();
    // An empty name means no dependency and leaves the item visible. A name that no branch has
    // counts as hidden, not as a missing condition.
    const struct {
        const char* branch;
        bool visible;
    } cases[] = {{"", true}, {"DEPS", false}, {"nowhere", false}};
    for (const auto& c : cases) {
        asking->mDependentVisBranch = c.branch;
        EXPECT_EQ(asking->IsDependentBranchVisible(), c.visible) << c.branch;
    }
    first->GetItem(0)->mbFallbackModeOn = false;
    asking->mDependentVisBranch = "deps";
    EXPECT_TRUE(asking->IsDependentBranchVisible());

    // X's item depends on Y, whose item depends on X.
    first->mName = "X";
    second->mName = "Y";
    first->GetItem(0)->mDependentVisBranch = "Y";
    second->GetItem(0)->mDependentVisBranch = "X";
    // Checking X's item leads to Y's item, which leads back to X. The repeated step answers hidden
    // instead of going round again, and TestRule fails with it because it takes the dependency
    // into account.
    EXPECT_FALSE(first->GetItem(0)->TestRule());
    EXPECT_FALSE(second->GetItem(0)->IsDependentBranchVisible());
    // The asking item is not part of the cycle, but it depends on X and so gets the same hidden
    // answer.
    asking->mDependentVisBranch = "x";
    EXPECT_FALSE(asking->IsDependentBranchVisible());
}

TEST_F(DialogTest, RulesAreNamedAfterTheResourceAndTheDisplayTextOnlyWhenTheyHoldSomething) {
    DialogItem* item = NewDialog()->GetBranch(0)->AddNewItem();
    item->mName = "Ask";
    // An empty rule is left without a name. The second call, made once a condition is in place,
    // gives it one.
    item->NameRule();
    EXPECT_EQ(item->GetRule()->mName, "");
    AddCondition(*item->GetRule(), "cond");
    item->NameRule();
    // The name is the resource's name, a colon and the item's display text, which here is the
    // item's own name.
    EXPECT_EQ(item->GetRule()->mName, "talk.dlg:Ask");
}

TEST_F(DialogTest, OlderSingleEnterAndExitItemsJoinTheirListsOnLoad) {
    // A single id is appended unless the list already has it: {3} with 7 gives {3, 7}, and {7}
    // with 7 stays {7}. Both mark the stream, since the old member was in use. A single id of 0
    // means none, so nothing joins and nothing is marked.
    const struct {
        std::vector<int> list;
        int32_t single;
        std::vector<int> expected;
        bool repaired;
    } cases[] = {{{3}, 7, {3, 7}, true}, {{7}, 7, {7}, true}, {{}, 5, {5}, true}, {{3}, 0, {3}, false}};
    MetaClassDescription* type = TypeDescriptionOf<DialogBranch>();
    for (const auto& c : cases) {
        for (bool enter : {true, false}) {
            DialogBranch branch(&mResource, String("old"));
            // A missing uid would raise the same MemberConverted flag, so the branch gets a real
            // one. Without it the case that expects no repair would fail.
            branch.mUID = 9;
            DArray<int>& list = enter ? branch.mEnterItems : branch.mExitItems;
            for (int id : c.list) list.Push(id);
            (enter ? branch.mEnterItemID : branch.mExitItemID) = c.single;
            DialogBranch read;
            const uint32_t flags = ReadBack(WriteObject(&branch, type), read, type);
            const DArray<int>& got = enter ? read.mEnterItems : read.mExitItems;
            EXPECT_EQ(std::vector<int>(got.begin(), got.end()), c.expected) << c.single << enter;
            // The single id is cleared once it has joined the list, so saving and loading again
            // finds nothing left to convert.
            EXPECT_EQ(enter ? read.mEnterItemID : read.mExitItemID, 0);
            EXPECT_EQ((flags & MetaStreamFlag_MemberConverted) != 0, c.repaired);
        }
    }
}

TEST_F(DialogTest, ItemsShowTheirNameUnlessItIsAnAutomaticOne) {
    Text(1, "", "Shown text");
    Text(2, "", "Exchange text");
    Text(3, "Guard", "First line");
    // By these cases an automatic name has "item" in either case, a space and a number other than
    // 0, and may have words before it. "Item 3" and "my item 7" are passed over, while "item 0"
    // and "item3" are shown. After the name come the item's own text, the exchange's text and the
    // first line, with -1 for no text.
    const struct {
        const char* name;
        int32_t own;
        int32_t exchange;
        const char* expected;
    } cases[] = {
        {"Item 3", 1, -1, "Shown text"}, {"item 0", 1, -1, "item 0"}, {"item3", 1, -1, "item3"},
        {"", 1, -1, "Shown text"},       {"Ask", 1, -1, "Ask"},       {"", -1, 2, "Exchange text"},
        {"", -1, -1, "First line"},      {"my item 7", -1, -1, "First line"},
    };
    DialogBranch* branch = NewDialog()->GetBranch(0);
    for (const auto& c : cases) {
        DialogItem* item = branch->AddNewItem();
        item->mName = c.name;
        item->mDispTextProxy.mLangID = c.own;
        // Every item gets the same line, so the last fallback is there in all cases and shows only
        // when the earlier ones give nothing.
        DialogExchange* exchange = ExchangeWithLines(*item, {3});
        exchange->mDispTextProxy.mLangID = c.exchange;
        EXPECT_EQ(item->GetDisplayText(true), c.expected) << c.name;
    }
}

TEST_F(DialogTest, NewElementsTakeTheirDefaultsFromThePreferencesAndTheItemSetHoldsTheRunTimeKeys) {
    // Preferences are read while an element is being built, so these two are made before the
    // preferences change and show the built-in defaults.
    DialogItem plain(&mResource);
    DialogBranch branch(&mResource);
    EXPECT_EQ(plain.mPlaybackMode.mVal, DialogItem::EnumPlaybackMode::sequential_looping);
    EXPECT_TRUE(branch.mPersistBGChore);

    DialogItem::EnumPlaybackMode mode;
    mode.mVal = 3;
    Preferences().SetKeyValue(Symbol(kDialogDefaultItemPlaybackModeKey), mode, true);
    Preferences().SetKeyValue(Symbol(kDialogDefaultBranchPersistKey), false, true);
    DialogItem item(&mResource);
    EXPECT_EQ(item.mPlaybackMode.mVal, DialogItem::EnumPlaybackMode::shuffle_repeat_all);
    EXPECT_FALSE(DialogBranch(&mResource).mPersistBGChore);

    DialogRegisterDefaultPropertySets();
    PropertySet* defaults = item.GetDefaultPropertySet().GetObject();
    ASSERT_NE(defaults, nullptr);
    // Each variable starts with a value other than the expected one, and the array starts with an
    // entry. A read that reports success but leaves its target untouched would therefore fail the
    // checks below.
    bool visible = false;
    bool visited = true;
    int32_t index = -1;
    DCArray<unsigned int> used;
    used.Push(1);
    EXPECT_TRUE(defaults->GetKeyValue(Symbol(kDialogVisibleKey), visible, PropertySet::eOwnKeysOnly));
    EXPECT_TRUE(defaults->GetKeyValue(Symbol(kDialogCurrentExchangeIndexKey), index, PropertySet::eOwnKeysOnly));
    EXPECT_TRUE(defaults->GetKeyValue(Symbol(kDialogVisitedKey), visited, PropertySet::eOwnKeysOnly));
    EXPECT_TRUE(defaults->GetKeyValue(Symbol(kDialogUsedExchangeIDsKey), used, PropertySet::eOwnKeysOnly));
    EXPECT_TRUE(visible);
    EXPECT_EQ(index, 0);
    EXPECT_FALSE(visited);
    EXPECT_EQ(used.GetSize(), 0);
    // With no rule and no branch to depend on, nothing hides the item, so the test passes.
    EXPECT_TRUE(item.TestRule());
    for (DialogBase* element : std::initializer_list<DialogBase*>{&plain, &branch})
        EXPECT_TRUE(element->GetDefaultPropertySet().GetObject() != nullptr);
    EXPECT_EQ(String(kDialogShufflePrefix) + String(12), "sp_12");
}

} // namespace
} // namespace dialogtest
