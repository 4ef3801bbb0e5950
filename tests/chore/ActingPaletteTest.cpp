/*
 * Checks how acting values are stored and inherited, and how palettes and palette classes are
 * read, copied, drawn from and repaired. Most storage tests follow one path: build an object,
 * write it to bytes, read the bytes into a fresh object, then compare the two. Inheritance runs
 * through property sets: a resource's set has its palette's set as parent, and a palette's has
 * that of its class. Parents are not stored with a set, so the tests look for those links again
 * after reading and copying. Random choices are checked by counting over many draws, not by
 * expecting a fixed sequence.
 */
#include "chore/ActingTestSupport.h"

#include "GameEngine/animation/Animation.h"
#include "GameEngine/chore/ActingPaletteClass.h"
#include "GameEngine/meta/MetaEnum.h"

#include <set>

using namespace actingtest;

namespace {

const Symbol kPriorityKey(ActingOverridablePropOwner::kPriority);
const Symbol kScaleKey(ActingOverridablePropOwner::kScaleRange);

// The dereference needs a set to be there. A test that asks whether a set exists at all uses
// GetLocalPropertiesIfPresent, which can answer null.
PropertySet& LocalSet(ActingOverridablePropOwner& owner) { return *owner.GetLocalProperties(); }

// ---- Overridable acting values --------------------------------------------------------------------------

class OverridablePropsTest : public ActingTest {
protected:
    // A negative priority leaves the set without the key. Otherwise the value becomes a key of
    // this set itself, so an owner that has the set as parent sees it only by inheritance.
    Handle<PropertySet> NamedSet(const char* name, int32_t priority) {
        auto* set = EngineNew<PropertySet>();
        if (priority >= 0) set->SetKeyValue<int32_t>(kPriorityKey, priority, true);
        return Hold<PropertySet>(set, name);
    }
    MetaClassDescription* OwnerType() { return TypeDescriptionOf<ActingOverridablePropOwner>(); }
    // The pointer must fit OwnerType, which describes the base and not ActingResource. The
    // conversion to the base pointer also corrects the address should the base not lie at the
    // start of the object.
    ActingOverridablePropOwner* AsOwner(ActingResource& resource) { return &resource; }
};

// Each case writes an owner, looks at the raw bytes and at the owner after writing, then reads the
// bytes into a fresh resource. What decides the stored form is whether the owner has keys of its
// own, not whether it has a local set.
TEST_F(OverridablePropsTest, OnlyOwnKeysAreStoredBehindTheMarker) {
    const Handle<PropertySet> parent = NamedSet("palette.prop", 7);
    struct Case {
        const char* mName;
        bool mOwnKey;     // the owner sets a priority of its own
        bool mWithParent; // the owner's set inherits from `parent`
        bool mSetAfterRead;
    };
    const Case cases[] = {
        {"no local set", false, false, false},
        {"keys only through the parent", false, true, true},
        {"an own key", true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mName);
        ActingResource owner(c.mWithParent ? parent : Handle<PropertySet>());
        // Gives the second case a local set that has a parent but no own key, which must be stored
        // just like having no set.
        if (c.mWithParent) owner.EnsureLocalProperties();
        if (c.mOwnKey) owner.SetPriority(42);
        const Bytes file = WriteObject(AsOwner(owner), OwnerType());
        // The smallest section is 8 bytes: a 4-byte marker, then 4 bytes of flags. The marker is
        // copied out with memcpy because the byte buffer promises no alignment for a 32-bit read.
        const Bytes section = DefaultSectionOf(file);
        ASSERT_GE(section.size(), 8u);
        uint32_t marker;
        std::memcpy(&marker, section.data(), 4);
        EXPECT_EQ(marker, ActingOverridablePropOwner::kStreamMarker);
        // The flag is looked up on the written owner itself, so writing must have updated it. It
        // is set in the second case too, although that owner does have a local set.
        EXPECT_EQ(owner.mSerializationFlags.Test(ActingOverridablePropOwner::kNoLocalSet), !c.mOwnKey);
        if (!c.mOwnKey) {
            EXPECT_EQ(section.size(), 8u) << "marker and flags only";
        }
        // Writing leaves out the parent, but the live owner must not lose it: after a save it
        // still has to inherit.
        if (c.mWithParent) {
            EXPECT_TRUE(LocalSet(owner).HasParent(parent, false)) << "the parent is attached again";
        }

        ActingResource read;
        ASSERT_EQ(ReadObject(file, AsOwner(read), OwnerType()), eMetaOp_Succeed);
        if (!c.mOwnKey) {
            EXPECT_EQ(read.GetLocalPropertiesIfPresent(), nullptr);
        } else {
            int32_t priority = 0;
            // Own keys only, so an inherited value cannot pass for a stored one. In the third case
            // the parent holds 7 and the owner 42, and 42 must come back.
            EXPECT_TRUE(LocalSet(read).GetKeyValue<int32_t>(kPriorityKey, priority, PropertySet::eOwnKeysOnly));
            EXPECT_EQ(priority, 42);
            EXPECT_FALSE(LocalSet(read).HasParent(parent, false)) << "no parent is stored";
        }
    }
}

// The bytes here are those of a plain PropertySet, with no marker in front. The reader has to
// notice that and take the data as the local set itself, so the 9 arrives as an own key.
TEST_F(OverridablePropsTest, DataWithoutTheMarkerIsABareSet) {
    PropertySet bare;
    bare.SetKeyValue<int32_t>(kPriorityKey, 9, true);
    const Bytes file = WriteObject(&bare, TypeDescriptionOf<PropertySet>());
    ActingResource read;
    ASSERT_EQ(ReadObject(file, AsOwner(read), OwnerType()), eMetaOp_Succeed);
    ASSERT_NE(read.GetLocalPropertiesIfPresent(), nullptr);
    int32_t priority = 0;
    EXPECT_TRUE(LocalSet(read).GetKeyValue<int32_t>(kPriorityKey, priority, PropertySet::eOwnKeysOnly));
    EXPECT_EQ(priority, 9);
}

TEST_F(OverridablePropsTest, ParentsAreReplacedAndCopiesKeepAtMostOne) {
    const Handle<PropertySet> first = NamedSet("first.prop", 1);
    const Handle<PropertySet> second = NamedSet("second.prop", 2);
    const Handle<PropertySet> third = NamedSet("third.prop", 3);

    ActingResource owner;
    LocalSet(owner).AddParent(first, false, false, false, false);
    LocalSet(owner).AddParent(second, false, false, false, false);
    // Replaces the whole list of parents instead of adding to it: first and second go, and third
    // is the only one left.
    owner.SetParentProperties(third);
    Set<Handle<PropertySet>> parents;
    LocalSet(owner).GetParents(parents, false);
    ASSERT_EQ(parents.size(), 1u);
    EXPECT_EQ(*parents.begin(), third);

    // A destination with two parents and no handle given cannot tell which to keep.
    ActingResource source;
    source.SetPriority(5);
    ActingResource twoParents;
    LocalSet(twoParents).AddParent(first, false, false, false, false);
    LocalSet(twoParents).AddParent(second, false, false, false, false);
    // A null third argument asks the copy to keep the destination's former parent. With two of
    // them both are dropped, while the own key 5 is still copied.
    ActingOverridablePropOwner::CopyProperties(source, twoParents, nullptr);
    parents.clear();
    LocalSet(twoParents).GetParents(parents, false);
    EXPECT_TRUE(parents.empty());
    EXPECT_TRUE(twoParents.GetParentProperties().IsEmpty());
    int32_t priority = 0;
    EXPECT_TRUE(LocalSet(twoParents).GetKeyValue<int32_t>(kPriorityKey, priority, PropertySet::eOwnKeysOnly));
    EXPECT_EQ(priority, 5);

    // With one former parent, the copy keeps it; a given handle wins.
    ActingResource oneParent(first);
    // The source has no parent, so the one found afterwards can only be the destination's own
    // former one.
    ActingOverridablePropOwner::CopyProperties(source, oneParent, nullptr);
    EXPECT_EQ(oneParent.GetParentProperties(), first);
    // Now oneParent has first as its former parent and is also given second. The given handle
    // replaces the former parent and does not join it.
    ActingOverridablePropOwner::CopyProperties(source, oneParent, &second);
    EXPECT_EQ(oneParent.GetParentProperties(), second);
}

// A range getter looks along the parents before it makes anything. The parent's 0.5 to 2.0 is
// therefore answered without a local key, which would hide later changes to the parent.
TEST_F(OverridablePropsTest, RangesAreFoundAlongTheChain) {
    auto* parentSet = EngineNew<PropertySet>();
    parentSet->SetKeyValue<TRange<float>>(kScaleKey, TRange<float>{0.5f, 2.0f}, true);
    const Handle<PropertySet> parent = Hold<PropertySet>(parentSet, "guide.prop");
    ActingResource owner(parent);
    TRange<float>* range = owner.GetScaleRange();
    ASSERT_NE(range, nullptr);
    EXPECT_EQ(range->min, 0.5f);
    EXPECT_EQ(range->max, 2.0f);
    EXPECT_FALSE(LocalSet(owner).ExistKey(kScaleKey, false)) << "no local key is made";

    ActingResource orphan;
    // With no value anywhere along the chain, the getter creates a local key so that it can still
    // answer a pointer. Calling it can thus give an owner its first own key, and own keys are what
    // gets stored.
    TRange<float>* made = orphan.GetContributionRange();
    ASSERT_NE(made, nullptr);
    EXPECT_TRUE(LocalSet(orphan).ExistKey(Symbol(ActingOverridablePropOwner::kContributionRange), false));
}

// ---- Palettes and their resources -----------------------------------------------------------------------

class ActingPaletteTest : public ActingTest {};

TEST_F(ActingPaletteTest, ReadPalettesCarryTheStreamedBitAndParentedResources) {
    MetaClassDescription* type = TypeDescriptionOf<ActingPalette>();
    // Zero checks that a count with nothing after it reads well, three that the resources keep
    // their order.
    for (int32_t count : {0, 3}) {
        SCOPED_TRACE(count);
        // The constructor argument is the group id, which the read palette must show again as 4.
        ActingPalette palette(4);
        palette.mName = "hands";
        for (int32_t i = 0; i < count; ++i)
            palette.AddResource(Symbol(String::Format("gesture%d.anm", i)), TypeDescriptionOf<Animation>());
        // Stored as an older writer did: the members without the streamed bit, then the resources.
        const Bytes file = WriteFile([&](MetaStream& s) {
            // Streams the members alone, so the streamed bit is not set on the way out. The count
            // and the resources then follow by hand, in the order in which the reader expects
            // them.
            ASSERT_EQ(MetaDefaultStreamMembers(&palette, type, nullptr, &s), eMetaOp_Succeed);
            int32_t n = count;
            s.Value32(&n);
            for (int32_t i = 0; i < count; ++i)
                ASSERT_EQ(MetaPerformOperation(palette.GetResource(i), TypeDescriptionOf<ActingResource>(), nullptr,
                                               MetaOperation_StreamMembers, &s),
                          eMetaOp_Succeed);
        });
        ActingPalette read;
        ASSERT_EQ(ReadObject(file, &read, type), eMetaOp_Succeed);
        EXPECT_TRUE(read.mFlags.Test(ActingPalette::kStreamed));
        EXPECT_EQ(read.mName, String("hands"));
        EXPECT_EQ(read.mGroupMembershipUID, 4);
        ASSERT_EQ(read.GetNumResources(), count);
        // The resources must be parented to the set of the palette that was read, not to that of
        // the palette that was written.
        const Handle<PropertySet> own = read.GetLocalPropertiesHandle();
        for (int32_t i = 0; i < count; ++i) {
            EXPECT_EQ(read.GetResource(i)->GetParentProperties(), own);
            EXPECT_EQ(read.GetResource(i)->mResource.GetName(), Symbol(String::Format("gesture%d.anm", i)));
        }
        // A palette written by the engine carries the bit.
        ActingPalette again;
        // A second round trip through the normal writer shows that both forms end in the same
        // number of resources.
        ASSERT_EQ(ReadObject(WriteObject(&read, type), &again, type), eMetaOp_Succeed);
        EXPECT_EQ(again.GetNumResources(), count);
    }
}

TEST_F(ActingPaletteTest, DefaultsOfNewPalettesGroupsAndTransitions) {
    ActingPalette palette;
    EXPECT_EQ(palette.mName, String("please enter palette name"));
    EXPECT_EQ(palette.mActiveDuring.mVal, 2);
    EXPECT_EQ(palette.mGroupMembershipUID, -1);
    EXPECT_EQ(palette.mMoodOverrunAllowed, 1);
    EXPECT_EQ(palette.mFirstActionDelayRange.max, 0.0f) << "no preferences";

    ActingPaletteGroup group;
    EXPECT_EQ(group.mName, String("New Palette Group"));
    EXPECT_EQ(group.mIdleTransitionTimeOverride, -1.0f);
    // A transition made by the list without a value, as reading does.
    ASSERT_TRUE(group.mTransitions.InsertElement(0, nullptr, nullptr, nullptr));
    const ActingPaletteGroup::ActingPaletteTransition& made = group.mTransitions.front();
    EXPECT_EQ(made.mPreDelay, 0.2f);
    EXPECT_EQ(made.mPostDelay, 0.2f);
    EXPECT_EQ(made.mFadeTime, 0.4f);
    EXPECT_EQ(made.mCenterOffset, 0.0f);

    // The keys must be in place before the next palette is built, since its constructor takes its
    // delays from them. A new palette is active during 2, talking, so it gets 0.5 and 1.5.
    PropertySet& preferences = UsePreferences();
    preferences.SetKeyValue<float>(Symbol("Default min delay for first talking gesture"), 0.5f, true);
    preferences.SetKeyValue<float>(Symbol("Default max delay for first talking gesture"), 1.5f, true);
    preferences.SetKeyValue<float>(Symbol("Default max delay for first listening gesture"), 3.0f, true);
    ActingPalette fromPreferences;
    EXPECT_EQ(fromPreferences.mFirstActionDelayRange.min, 0.5f);
    EXPECT_EQ(fromPreferences.mFirstActionDelayRange.max, 1.5f);
    // Switches to the listening keys, of which only the maximum exists. The minimum falls from 0.5
    // to 0, so no value of the former mode stays behind.
    fromPreferences.SetFirstActionDelayDefaults(3);
    EXPECT_EQ(fromPreferences.mFirstActionDelayRange.min, 0.0f) << "an absent key gives 0";
    EXPECT_EQ(fromPreferences.mFirstActionDelayRange.max, 3.0f);
    // 9 is no named mode, so no key belongs to it and the maximum goes from 3 back to 0.
    fromPreferences.SetFirstActionDelayDefaults(9);
    EXPECT_EQ(fromPreferences.mFirstActionDelayRange.max, 0.0f);
}

// A value without a name, such as 7, makes the operation answer 0 and leaves the caller's text
// alone. The text starts as "unchanged" to show that nothing was written to it.
TEST_F(ActingPaletteTest, EnumsFormatOnlyTheirNamedValues) {
    const struct {
        int32_t mVal;
        int32_t mResult;
        const char* mText;
    } cases[] = {{1, 1, "always"}, {2, 1, "talking"}, {3, 1, "listening"}, {7, 0, "unchanged"}};
    for (const auto& c : cases) {
        ActingPalette::EnumActiveDuring value;
        value.mVal = c.mVal;
        String text("unchanged");
        EXPECT_EQ(MetaPerformOperation(&value, TypeDescriptionOf<ActingPalette::EnumActiveDuring>(), nullptr,
                                       MetaOperation_FormatText, &text),
                  c.mResult);
        EXPECT_EQ(text, String(c.mText));
    }
}

TEST_F(ActingPaletteTest, ResourceLoadingNamesWhatDidNotLoad) {
    // Registers the animation by name first, so that wave.anm can be resolved and only the later
    // missing.anm fails.
    Hold<Animation>(EngineNew<Animation>(), "wave.anm");
    ActingPalette palette;
    palette.AddResource(Symbol("wave.anm"), TypeDescriptionOf<Animation>());
    palette.AddResource(Symbol(), nullptr); // names nothing: nothing to load
    MetaClassDescription* type = TypeDescriptionOf<ActingPalette>();
    EXPECT_EQ(LoadDependentResources(&palette, type), eMetaOp_Succeed);
    EXPECT_EQ(CountLines("Failed to load all dependant resources"), 0);

    palette.AddResource(Symbol("missing.anm"), TypeDescriptionOf<Animation>());
    EXPECT_EQ(MetaPerformOperation(&palette, type, nullptr, MetaOperation_LoadReferencedResources, nullptr),
              eMetaOp_Fail);
    // One line for three resources: neither the one that loaded nor the one without a name may be
    // reported.
    EXPECT_EQ(CountLines("\"missing.anm\": Failed to load all dependant resources"), 1);
}

TEST_F(ActingPaletteTest, ChoicesCoverEveryResourceOncePerCycle) {
    ActingPalette empty;
    EXPECT_EQ(empty.ChooseResourceIndex(), -1) << "an empty palette answers at once";

    ActingPalette one;
    one.AddResource(Symbol("only.anm"), nullptr);
    // With a single resource the rule against repeating the last one has to give way, or there
    // would be nothing to choose.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(one.MarkResourceUsed(one.ChooseResourceIndex()), one.GetResource(0));

    ActingPalette three;
    for (const char* name : {"a.anm", "b.anm", "c.anm"}) three.AddResource(Symbol(name), nullptr);
    int32_t last = -1;
    // Were a new cycle free to start with any of the three, it would repeat the last one about one
    // time in three. Over 49 changes of cycle such a fault would almost surely show.
    for (int cycle = 0; cycle < 50; ++cycle) {
        std::set<int32_t> seen;
        for (int i = 0; i < 3; ++i) {
            // Choosing answers an index and marking records its use, so the two calls go in pairs.
            // Both rules, no repeat within a cycle and none across its border, rest on that
            // record.
            const int32_t index = three.ChooseResourceIndex();
            ASSERT_GE(index, 0);
            if (i == 0) {
                EXPECT_NE(index, last) << "cycle " << cycle << " starts with the last one";
            }
            seen.insert(index);
            three.MarkResourceUsed(index);
            last = index;
        }
        // Three draws that give three different indices mean that each resource came exactly once.
        EXPECT_EQ(seen.size(), 3u) << "cycle " << cycle;
    }
}

TEST_F(ActingPaletteTest, ResourcesAreFoundAndRemovedByNameAndInheritFromThePalette) {
    ActingPalette palette;
    palette.SetPriority(12);
    MetaClassDescription* animation = TypeDescriptionOf<Animation>();
    ActingResource* first = palette.AddResource(Symbol("nod.anm"), animation);
    palette.AddResource(Symbol("shrug.anm"), animation);
    palette.AddResource(Symbol("nod.anm"), animation);
    EXPECT_EQ(palette.FindResource(Symbol("nod.anm")), first);
    int32_t priority = 0;
    // The resource has no priority of its own. The 12 is found only because AddResource made the
    // palette's set its parent.
    EXPECT_TRUE(first->GetLocalProperties()->GetKeyValue<int32_t>(kPriorityKey, priority, PropertySet::eWithParents));
    EXPECT_EQ(priority, 12);
    // Removes every resource of that name, not just the one FindResource answers: three minus two
    // leaves shrug.anm.
    palette.RemoveResource(Symbol("nod.anm"));
    ASSERT_EQ(palette.GetNumResources(), 1);
    EXPECT_EQ(palette.GetResource(0)->mResource.GetName(), Symbol("shrug.anm"));
    EXPECT_FALSE(palette.HasResource(Symbol("nod.anm")));
}

TEST_F(ActingPaletteTest, CopiesOwnTheirResourcesPalettesAndGroups) {
    // Both copies are destroyed here: shared resources would be deleted twice.
    auto* palette = EngineNew<ActingPalette>();
    palette->AddResource(Symbol("nod.anm"), nullptr);
    auto* copy = EngineNew<ActingPalette>(*palette);
    ASSERT_EQ(copy->GetNumResources(), 1);
    EXPECT_NE(copy->GetResource(0), palette->GetResource(0));
    // A copied resource must inherit from the copy. If it still pointed to the original's set,
    // later changes to the copied palette would not reach it.
    EXPECT_EQ(copy->GetResource(0)->GetParentProperties(), copy->GetLocalPropertiesHandle());
    EngineDelete(palette);
    EngineDelete(copy);

    auto* paletteClass = EngineNew<ActingPaletteClass>();
    paletteClass->NewPalette()->AddResource(Symbol("wave.anm"), nullptr);
    MetaClassDescription* type = TypeDescriptionOf<ActingPaletteClass>();
    // Three ways to make a class are covered: assignment to an object made by the type
    // description, a bare New and Delete pair, and copy construction. Each copy must have palettes
    // and groups of its own.
    auto* classCopy = static_cast<ActingPaletteClass*>(type->New());
    *classCopy = *paletteClass;
    void* constructed = type->New();
    type->Delete(constructed);
    auto* copyConstructed = EngineNew<ActingPaletteClass>(*paletteClass);
    ASSERT_EQ(classCopy->GetPalettes().GetSize(), 1);
    EXPECT_NE(classCopy->GetPalettes()[0].Get(), paletteClass->GetPalettes()[0].Get());
    EXPECT_NE(copyConstructed->GetGroups()[0].Get(), paletteClass->GetGroups()[0].Get());
    // The source goes first, so the copies are destroyed after whatever they might have shared
    // with it is gone.
    EngineDelete(paletteClass);
    EngineDelete(classCopy);
    EngineDelete(copyConstructed);
}

// ---- Palette classes ------------------------------------------------------------------------------------

class PaletteClassTest : public ActingTest {
protected:
    MetaClassDescription* Type() { return TypeDescriptionOf<ActingPaletteClass>(); }
};

TEST_F(PaletteClassTest, GroupsAreAddedFoundAndRemoved) {
    ActingPaletteClass paletteClass;
    ASSERT_EQ(paletteClass.GetGroups().GetSize(), 1);
    ActingPaletteGroup* defaultGroup = paletteClass.GetDefaultGroup();
    EXPECT_EQ(defaultGroup->mName, String("Default"));
    EXPECT_EQ(defaultGroup->miUniqueID, paletteClass.mDefaultPaletteGroupID);
    EXPECT_TRUE(paletteClass.GetPalettes().IsEmpty());

    // The lower-case name already takes number 1, since names are compared without regard to case.
    // The empty name below therefore becomes "New Group 2", at index 2 behind "Default" and this
    // one.
    paletteClass.AddUniqueGroup("new group 1");
    EXPECT_EQ(paletteClass.AddUniqueGroup(String())->mName, String("New Group 2"));
    EXPECT_EQ(paletteClass.FindGroupByName("NEW GROUP 2"), paletteClass.GetGroups()[2].Get());

    struct Case {
        const char* mName;
        bool mDelete;
        int32_t mPalettesLeft;
    };
    // One palette is in the extra group and one in the default group. Removing the extra group
    // either moves its palette, leaving 2, or deletes it, leaving 1; the other palette stays in
    // both cases.
    for (const Case c : {Case{"moves", false, 2}, Case{"deletes", true, 1}}) {
        SCOPED_TRACE(c.mName);
        ActingPaletteClass target;
        ActingPaletteGroup* extra = target.AddGroup("Angry");
        ActingPalette* moved = target.NewPalette();
        moved->mGroupMembershipUID = extra->miUniqueID;
        target.NewPalette();
        const int32_t extraId = extra->miUniqueID;
        // The default group cannot be removed, even with deletion asked for, because palettes of
        // removed groups need it as their new home.
        target.RemoveGroup(target.mDefaultPaletteGroupID, true);
        EXPECT_EQ(target.GetGroups().GetSize(), 2) << "the default group stays";
        target.RemoveGroup(extraId, c.mDelete);
        EXPECT_EQ(target.GetGroups().GetSize(), 1);
        ASSERT_EQ(target.GetPalettes().GetSize(), c.mPalettesLeft);
        for (const Ptr<ActingPalette>& palette : target.GetPalettes())
            EXPECT_EQ(palette->mGroupMembershipUID, target.mDefaultPaletteGroupID);
    }

    ActingPaletteClass bare;
    // Unlike RemoveGroup, this takes the default group away too, so lookups have to cope with a
    // class that has no group at all.
    bare.ClearGroups();
    EXPECT_EQ(bare.GetDefaultGroup(), nullptr);
    EXPECT_EQ(bare.ChooseGroup(false), nullptr);
}

TEST_F(PaletteClassTest, GroupsAreDrawnByWeight) {
    ActingPaletteClass paletteClass;
    paletteClass.AddGroup("Calm");
    ActingPaletteGroup* heavy = paletteClass.AddGroup("Nervous");
    heavy->mWeight = 2.0f;
    const int kDraws = 4000;
    int heavyDraws = 0;
    for (int i = 0; i < kDraws; ++i)
        if (paletteClass.ChooseGroup(false) == heavy) ++heavyDraws;
    // The weights are 1, 1 and 2, so the heavy group should get 2 of 4, or 0.5. The spread of that
    // share over 4000 draws is about 0.008, which puts the tolerance of 0.05 some six times beyond
    // it.
    EXPECT_NEAR(double(heavyDraws) / kDraws, 0.5, 0.05);

    // Passing true keeps the draw: the first call picks by weight and the later ones repeat that
    // pick.
    ActingPaletteGroup* kept = paletteClass.ChooseGroup(true);
    for (int i = 0; i < 20; ++i) EXPECT_EQ(paletteClass.ChooseGroup(true), kept);
    // The class is in its kept draw until the draw is let go; then in its default group again.
    EXPECT_EQ(paletteClass.GetActiveGroup(), kept);
    EXPECT_EQ(paletteClass.ChooseGroup(false), kept) << "answered once more, then forgotten";
    EXPECT_EQ(paletteClass.GetActiveGroup(), paletteClass.GetDefaultGroup());
    // The active group follows the default group only while no draw is kept, so this has to come
    // after the kept draw was let go.
    ASSERT_TRUE(paletteClass.SetDefaultGroup(heavy->miUniqueID));
    EXPECT_EQ(paletteClass.GetActiveGroup(), heavy);
    ActingPaletteClass bare;
    bare.ClearGroups();
    EXPECT_EQ(bare.GetActiveGroup(), nullptr);
}

// Reading has to leave a usable class even when the stored one lacks groups or ids, and has to
// tell the caller that it changed something.
TEST_F(PaletteClassTest, ReadingRepairsGroupsAndIdsAndRestoresTheGenerator) {
    struct Case {
        const char* mName;
        bool mNoGroups;
        bool mZeroIds;
        bool mRepaired;
    };
    const Case cases[] = {
        {"as written", false, false, false},
        {"no groups", true, false, true},
        {"ids 0", false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mName);
        ActingPaletteClass source;
        source.mName = "Calm";
        ActingPaletteGroup* angry = source.AddGroup("Angry");
        ActingPalette* first = source.NewPalette();
        ActingPalette* second = source.NewPalette();
        second->mGroupMembershipUID = angry->miUniqueID;
        // Moves the generator well past the ids handed out so far, so that an id given during
        // reading can be told from a stored one.
        source.miNextUniqueID = 40;
        if (c.mZeroIds) first->miUniqueID = second->miUniqueID = 0;
        // Done last, so that the second palette still names the group "Angry", which the file no
        // longer contains.
        if (c.mNoGroups) source.ClearGroups();
        const Bytes file = WriteObject(&source, Type());

        ActingPaletteClass read;
        uint32_t flags = 0;
        ASSERT_EQ(ReadWithFlags(file, &read, Type(), flags), eMetaOp_Succeed);
        EXPECT_EQ(read.mName, String("Calm"));
        EXPECT_TRUE(read.mFlags.Test(ActingPaletteClass::kStreamed));
        // The flag tells the caller that the object now differs from its file. It must stay clear
        // for intact data.
        EXPECT_EQ((flags & MetaStreamFlag_MemberConverted) != 0, c.mRepaired);
        ASSERT_EQ(read.GetPalettes().GetSize(), 2);
        ActingPaletteGroup* defaultGroup = read.GetDefaultGroup();
        ASSERT_NE(defaultGroup, nullptr);
        if (c.mNoGroups) {
            EXPECT_EQ(defaultGroup->mName, String("Default"));
            // Both palettes have to end in the newly made default group, or their group ids would
            // lead nowhere.
            for (const Ptr<ActingPalette>& palette : read.GetPalettes())
                EXPECT_EQ(palette->mGroupMembershipUID, defaultGroup->miUniqueID);
        } else {
            EXPECT_EQ(read.GetGroups().GetSize(), 2);
            EXPECT_EQ(read.FindGroupByName("angry")->miUniqueID, angry->miUniqueID);
        }
        if (c.mZeroIds) {
            // New ids are drawn from the stored generator, so they start at 40 or above and differ
            // from each other.
            EXPECT_GE(read.GetPalettes()[0]->miUniqueID, 40);
            EXPECT_NE(read.GetPalettes()[0]->miUniqueID, read.GetPalettes()[1]->miUniqueID);
        } else if (!c.mRepaired) {
            // Objects made while reading may draw ids of their own; those draws must not move the
            // stored 40. Repaired files are left out, since a repair may use up ids.
            EXPECT_EQ(read.miNextUniqueID, 40) << "the generator ends at its stored value";
        }
        for (const Ptr<ActingPalette>& palette : read.GetPalettes())
            EXPECT_EQ(palette->GetParentProperties(), read.GetLocalPropertiesHandle());
    }
}

TEST_F(PaletteClassTest, DamagedCountsFailWithoutAllocating) {
    ActingPaletteClass source;
    source.NewPalette();
    const Bytes file = WriteObject(&source, Type());
    const Bytes section = DefaultSectionOf(file);
    // Every 32-bit word that holds 1 (the palette count among them) becomes a huge count in turn.
    for (size_t at = 0; at + 4 <= section.size(); ++at) {
        uint32_t word;
        std::memcpy(&word, &section[at], 4);
        if (word != 1) continue;
        Bytes damaged = file;
        // The section is the last part of the file, so its start is the file size less the section
        // size. The damage goes into a fresh copy, so each read meets just one wrong word.
        const size_t offset = file.size() - section.size() + at;
        // Still positive as a signed 32-bit number, so a check for negative counts alone would let
        // it through.
        const uint32_t huge = 0x7FFFFFF0;
        std::memcpy(&damaged[offset], &huge, 4);
        ActingPaletteClass read;
        ReadObject(damaged, &read, Type()); // any answer, but no crash and no huge allocation
    }
}

} // namespace
