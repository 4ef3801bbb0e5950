/*
 * Tests how a mixer keeps its entries: a newly attached value waits in the passive list until
 * SortValues splits active from passive entries and orders the active ones by priority. The tests
 * follow the mark that requests a sort as it climbs from a changed controller through nested
 * mixers, and check what attaching, removing, copying and destroying do to references, listeners,
 * parent links and pools. The last group covers transition maps, whose group priorities are filled
 * in when a value is attached. The fixture owns controllers, values and mixers, and destroys the
 * mixers first because their entries point to the other two.
 */
#include "GameEngine/animation/AnimationMixerBase.h"
#include "GameEngine/animation/ResourceGroupInfo.h"
#include "GameEngine/chore/TransitionMap.h"
#include "GameEngine/core/MemoryPool.h"
#include "GameEngine/props/PropertySet.h"
#include "GameEngine/resource/HandleObjectInfoTable.h"

#include "MixerTestSupport.h"
#include "support/HandleTableSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

using namespace mixertest;
using animtest::FixedValue;

namespace {

using Base = AnimationValueInterfaceBase;
using Mixer = AnimationMixer<float>;

// The values of a list, in list order, as the fixed floats they hold.
// The values of a list in order; the links back from the tail must give the same entries.
std::vector<float> ValuesOf(const AnimationMixerBase::ValueList& list) {
    using List = AnimationMixerBase::ValueList;
    // Walks the list both ways. Putting each entry found from the tail at the front restores
    // forward order, so the two vectors match only if the links agree in both directions.
    std::vector<AnimationMixerValueInfo*> forward;
    list.ForEach([&](AnimationMixerValueInfo* entry) { forward.push_back(entry); });
    std::vector<AnimationMixerValueInfo*> backward;
    for (AnimationMixerValueInfo* entry = list.GetTail(); entry; entry = List::Prev(entry)) backward.insert(backward.begin(), entry);
    EXPECT_EQ(backward, forward) << "the links back disagree with the links forward";
    EXPECT_EQ(list.GetCount(), int32_t(forward.size()));
    std::vector<float> values;
    // The cast is unchecked: every entry in the list must hold a FixedValue<float>, so a list with
    // a nested mixer in it must not be passed here.
    for (AnimationMixerValueInfo* entry : forward) values.push_back(static_cast<FixedValue<float>*>(entry->mpValue)->mFixed);
    return values;
}

// Entries of a mixer built by hand: values and controllers owned by the test, the mixer destroyed first.
class MixerBaseTest : public MixerTest {
protected:
    void TearDown() override {
        // Outer mixers first: each releases its entries while the mixers below it still exist.
        for (std::unique_ptr<Mixer>& mixer : mMixers) mixer.reset();
        // Values and controllers go after the mixers, since releasing an entry still touches its
        // value and its controller.
        mMixers.clear();
        mValues.clear();
        mControllers.clear();
        MixerTest::TearDown();
    }

    // The mixer lives behind a pointer, so the returned reference stays valid when the vector
    // grows. Tests with nested mixers create the outer one first, which gives TearDown the order
    // it needs.
    Mixer& NewMixer() {
        mMixers.push_back(std::make_unique<Mixer>());
        return *mMixers.back();
    }
    // The controller starts out playing and is stopped afterwards if the test wants it inactive.
    // The fixture's ownership does not count as a reference, so tests can expect a count of 0
    // while no entry exists.
    PlaybackController& NewController(int32_t priority, float contribution = 1.0f, bool active = true) {
        mControllers.push_back(Playing(priority, contribution));
        if (!active) mControllers.back()->SetActive(false);
        return *mControllers.back();
    }
    FixedValue<float>& NewValue(float fixed, uint32_t flags = 0) {
        mValues.push_back(std::make_unique<FixedValue<float>>(fixed));
        // The flags are added to those the value already has, not put in their place.
        mValues.back()->mFlags |= flags;
        return *mValues.back();
    }
    // A value of its own controller, attached to the mixer.
    PlaybackController& Attach(AnimationMixerBase& mixer, int32_t priority, float fixed, uint32_t flags = 0,
                               float additiveMix = 1.0f) {
        PlaybackController& controller = NewController(priority);
        // Set before the value is attached, while this mixer does not yet listen to the
        // controller. The entry waits in the passive list until the test sorts.
        controller.SetAdditiveMix(additiveMix);
        mixer.AddValue(&controller, &NewValue(fixed, flags), Handle<TransitionMap>(), nullptr, 0);
        return controller;
    }

    // Members are destroyed in reverse order of declaration, so even without TearDown the mixers
    // would go before the values, and the values before the controllers.
    std::vector<std::unique_ptr<PlaybackController>> mControllers;
    std::vector<std::unique_ptr<FixedValue<float>>> mValues;
    std::vector<std::unique_ptr<Mixer>> mMixers;
};

TEST_F(MixerBaseTest, ANewEntryWaitsForTheNextSortAndCountsOnlyWhileItsControllerPlays) {
    // The floor itself still counts: a contribution of 0.00001 is active, while 0.0000099 is not.
    // Either a stopped controller or a disabled value is enough to keep the entry waiting.
    struct Case {
        const char* what;
        bool active;
        float contribution;
        uint32_t valueFlags;
        bool expectActive;
    } cases[] = {
        {"playing", true, 1.0f, 0, true},
        {"stopped controller", false, 1.0f, 0, false},
        {"contribution just under the floor", true, 0.0000099f, 0, false},
        {"contribution at the floor", true, 0.00001f, 0, true},
        {"disabled value", true, 1.0f, Base::eValueDisabled, false},
    };
    for (const Case& c : cases) {
        Mixer& mixer = NewMixer();
        PlaybackController& controller = NewController(0, c.contribution, c.active);
        mixer.AddValue(&controller, &NewValue(1.0f, c.valueFlags), Handle<TransitionMap>(), nullptr, 0);
        // Attaching does not judge the entry. Even one that will be active starts in the passive
        // list, and the mixer is marked so that the next sort decides.
        EXPECT_EQ(mixer.mPassiveValues.GetCount(), 1) << c.what;
        EXPECT_EQ(mixer.mActiveValues.GetCount(), 0) << c.what;
        EXPECT_TRUE(mixer.HasFlags(Base::eValueNeedsSort)) << c.what;

        mixer.SortValues();
        EXPECT_FALSE(mixer.HasFlags(Base::eValueNeedsSort)) << c.what;
        EXPECT_EQ(mixer.mActiveValues.GetCount(), c.expectActive ? 1 : 0) << c.what;
        EXPECT_EQ(mixer.mPassiveValues.GetCount(), c.expectActive ? 0 : 1) << c.what;
        // A mixer with no active entry marks itself as disabled, which lets a parent mixer treat
        // it like any other disabled value.
        EXPECT_EQ(mixer.HasFlags(Base::eValueDisabled), !c.expectActive) << c.what;
    }
}

TEST_F(MixerBaseTest, SortingOrdersByPriorityAndKeepsTheOrderOfEqualOnes) {
    // Three of one priority attached before a sort: the newest first.
    Mixer& fresh = NewMixer();
    Attach(fresh, 4, 1.0f);
    Attach(fresh, 4, 2.0f);
    Attach(fresh, 4, 3.0f);
    fresh.SortValues();
    EXPECT_EQ(ValuesOf(fresh.mActiveValues), (std::vector<float>{3.0f, 2.0f, 1.0f}));

    // Entries already active keep their order ahead of newly attached ones of their priority; higher
    // priorities come first whenever they arrive.
    Attach(fresh, 4, 4.0f);
    Attach(fresh, 9, 5.0f);
    fresh.SortValues();
    EXPECT_EQ(ValuesOf(fresh.mActiveValues), (std::vector<float>{5.0f, 3.0f, 2.0f, 1.0f, 4.0f}));

    // Attached entries wait newest first; a sort pushes each waiting one to the front again, so it reverses
    // the order in which it met them.
    Mixer& waiting = NewMixer();
    for (float v : {1.0f, 2.0f, 3.0f})
        waiting.AddValue(&NewController(0, 1.0f, false), &NewValue(v), Handle<TransitionMap>(), nullptr, 0);
    EXPECT_EQ(ValuesOf(waiting.mPassiveValues), (std::vector<float>{3.0f, 2.0f, 1.0f}));
    waiting.SortValues();
    EXPECT_EQ(ValuesOf(waiting.mPassiveValues), (std::vector<float>{1.0f, 2.0f, 3.0f}));

    // Placing single entries: after every entry of equal or higher priority.
    Mixer& placed = NewMixer();
    for (auto [priority, value] : {std::pair{5, 1.0f}, std::pair{10, 2.0f}, std::pair{5, 3.0f}}) {
        placed.AddValue(&NewController(priority), &NewValue(value), Handle<TransitionMap>(), nullptr, 0);
        // Entries are moved over at once, so the new one is the only one waiting and PopFront must
        // return it. Value 2 with priority 10 goes ahead of value 1, and value 3 lands behind
        // value 1, which has the same priority 5.
        AnimationMixerValueInfo* entry = placed.mPassiveValues.PopFront();
        placed.InsertActiveByPriority(entry);
    }
    EXPECT_EQ(ValuesOf(placed.mActiveValues), (std::vector<float>{2.0f, 1.0f, 3.0f}));
}

TEST_F(MixerBaseTest, SortingAnyNumberOfEntriesMatchesAStableSortByDescendingPriority) {
    // The fixed seed gives the same sequence on every run, so a failure can be repeated.
    std::mt19937 random(1234);
    // Many ties, negatives and the ends of the range too.
    const int32_t priorities[] = {INT32_MIN, INT32_MIN + 1, -2, -1, 0, 1, 3, INT32_MAX - 1, INT32_MAX};
    // The counts include 1 and the neighbourhoods of 8 and 16, sizes at which a sort that works in
    // runs or halves is likely to take another path.
    for (int32_t count : {1, 2, 7, 8, 9, 16, 17, 31, 64, 100}) {
        Mixer& mixer = NewMixer();
        std::vector<std::pair<int32_t, float>> expected; // (priority, value) in the order of the sequence
        for (int32_t i = 0; i < count; ++i) {
            const int32_t priority = priorities[random() % std::size(priorities)];
            const float value = float(i);
            Attach(mixer, priority, value);
            expected.insert(expected.begin(), {priority, value}); // waiting entries stand newest first
        }
        mixer.SortValues();
        // The standard library's stable sort is the reference. The values are the attach indexes
        // and therefore unique, so swapping two entries of equal priority is noticed as well.
        std::stable_sort(expected.begin(), expected.end(), [](auto& a, auto& b) { return a.first > b.first; });
        std::vector<float> values;
        for (auto& e : expected) values.push_back(e.second);
        EXPECT_EQ(ValuesOf(mixer.mActiveValues), values) << count << " entries";

        // Every priority changes: the old active order is the sequence now.
        for (AnimationMixerValueInfo* e = mixer.mActiveValues.GetHead(); e; e = AnimationMixerBase::ValueList::Next(e))
            e->mpController->SetPriority(priorities[random() % 4 * 2]);
        // The new priorities come from indexes 0, 2, 4 and 6 of the table: INT32_MIN, -2, 0 and 3,
        // which makes many ties. The sequence must be taken before the sort, because the old
        // active order decides among equal priorities.
        std::vector<std::pair<int32_t, float>> again;
        mixer.mActiveValues.ForEach([&](AnimationMixerValueInfo* e) {
            again.push_back({e->mpController->mPriority, static_cast<FixedValue<float>*>(e->mpValue)->mFixed});
        });
        mixer.SortValues();
        std::stable_sort(again.begin(), again.end(), [](auto& a, auto& b) { return a.first > b.first; });
        values.clear();
        for (auto& e : again) values.push_back(e.second);
        EXPECT_EQ(ValuesOf(mixer.mActiveValues), values) << count << " entries, re-sorted";
        // No entry may be lost or moved to the passive list by a change of priority alone.
        EXPECT_EQ(mixer.mActiveValues.GetCount(), count);
    }
}

TEST_F(MixerBaseTest, SortingFindsTheLowestAdditivePriority) {
    struct Entry {
        int32_t priority;
        uint32_t flags;
        float additiveMix;
        bool active;
    };
    // An entry counts as additive through its value's flag or through an additive mix below 1, but
    // only while it is active. Of priorities -4 and -2, both additive, the lower one is reported;
    // 9999999 remains when no active entry is additive.
    struct Case {
        const char* what;
        std::vector<Entry> entries;
        int32_t expectedPriority;
        bool expectAdditive;
    } cases[] = {
        {"partial mix at 3 beside a plain 10", {{3, 0, 0.5f, true}, {10, 0, 1.0f, true}}, 3, true},
        {"full mixes, nothing additive", {{3, 0, 1.0f, true}, {10, 0, 1.0f, true}}, 9999999, false},
        {"an additive value at 7", {{3, 0, 1.0f, true}, {7, Base::eValueAdditive, 1.0f, true}}, 7, true},
        {"additive but waiting", {{3, 0, 1.0f, true}, {7, Base::eValueAdditive, 1.0f, false}}, 9999999, false},
        {"negative priorities", {{-4, Base::eValueAdditive, 1.0f, true}, {-2, 0, 0.0f, true}}, -4, true},
    };
    for (const Case& c : cases) {
        Mixer& mixer = NewMixer();
        mixer.mFlags |= Base::eValueAdditive; // the sort decides it
        for (const Entry& e : c.entries) {
            PlaybackController& controller = NewController(e.priority, 1.0f, e.active);
            controller.SetAdditiveMix(e.additiveMix);
            mixer.AddValue(&controller, &NewValue(0.0f, e.flags), Handle<TransitionMap>(), nullptr, 0);
        }
        mixer.SortValues();
        EXPECT_EQ(mixer.mMinAdditivePriority, c.expectedPriority) << c.what;
        // The flag was set before the sort, so the cases that expect it to be absent show that
        // sorting clears it as well as sets it.
        EXPECT_EQ(mixer.HasFlags(Base::eValueAdditive), c.expectAdditive) << c.what;
    }
}

TEST_F(MixerBaseTest, ControllerChangesThatMatterMarkTheMixerAndEveryMixerAboveIt) {
    // A change matters when it can move an entry: another priority, crossing the contribution
    // floor in either direction, or becoming additive. Going from 0.5 to 0.7 stays above the
    // floor, 0.00001 is still on its active side, and an additive mix of 2 is no more additive
    // than one of 1.
    struct Case {
        const char* what;
        std::function<void(PlaybackController&)> change;
        bool expectMark;
    } cases[] = {
        {"priority 5 to 6", [](PlaybackController& c) { c.SetPriority(6); }, true},
        {"priority set to what it is", [](PlaybackController& c) { c.SetPriority(5); }, false},
        {"contribution 0.5 to 0.7", [](PlaybackController& c) { c.SetContribution(0.7f); }, false},
        {"contribution 0.5 to 0", [](PlaybackController& c) { c.SetContribution(0.0f); }, true},
        {"contribution 0.5 to 0.00001", [](PlaybackController& c) { c.SetContribution(0.00001f); }, false},
        {"stopping", [](PlaybackController& c) { c.SetActive(false); }, true},
        {"additive mix 1 to 0.5", [](PlaybackController& c) { c.SetAdditiveMix(0.5f); }, true},
        {"additive mix 1 to 1", [](PlaybackController& c) { c.SetAdditiveMix(1.0f); }, false},
        {"additive mix 1 to 2", [](PlaybackController& c) { c.SetAdditiveMix(2.0f); }, false},
    };
    for (const Case& c : cases) {
        // Every case gets a new chain of three mixers and a controller with priority 5,
        // contribution 0.5 and additive mix 1, the starting point that the case names refer to.
        Mixer& top = NewMixer();
        Mixer& middle = NewMixer();
        Mixer& bottom = NewMixer();
        top.AddValue(&NewController(0), &middle, Handle<TransitionMap>(), nullptr, 0);
        middle.AddValue(&NewController(0), &bottom, Handle<TransitionMap>(), nullptr, 0);
        PlaybackController& controller = NewController(5, 0.5f);
        bottom.AddValue(&controller, &NewValue(1.0f), Handle<TransitionMap>(), nullptr, 0);
        top.SortValues(); // sorts the mixers below it on the way
        // All marks have to be gone before the change; a leftover from attaching would make the
        // cases that expect a mark pass by themselves.
        for (Mixer* m : {&top, &middle, &bottom}) ASSERT_FALSE(m->HasFlags(Base::eValueNeedsSort)) << c.what;

        c.change(controller);
        for (Mixer* m : {&top, &middle, &bottom})
            EXPECT_EQ(m->HasFlags(Base::eValueNeedsSort), c.expectMark) << c.what;
    }
}

TEST_F(MixerBaseTest, RemovingDetachesEveryEntryOfTheControllerAndMarksOnlyForActiveOnes) {
    struct Case {
        const char* what;
        bool activeEntries;
        bool sameController;
        bool expectRemoved;
        bool expectMark;
    } cases[] = {
        {"active entries", true, true, true, true},
        {"waiting entries only", false, true, true, false},
        {"a controller without entries", true, false, false, false},
    };
    for (const Case& c : cases) {
        Mixer& mixer = NewMixer();
        // In the second case the controller is stopped, so both of its entries wait; in the others
        // one entry is active and the disabled one waits.
        PlaybackController& controller = NewController(1, 1.0f, c.activeEntries);
        PlaybackController& other = NewController(1);
        // Two values of the controller, one of them disabled so that it waits whatever the controller does.
        mixer.AddValue(&controller, &NewValue(1.0f), Handle<TransitionMap>(), nullptr, 0);
        mixer.AddValue(&controller, &NewValue(2.0f, Base::eValueDisabled), Handle<TransitionMap>(), nullptr, 0);
        mixer.AddValue(&other, &NewValue(3.0f), Handle<TransitionMap>(), nullptr, 0);
        mixer.SortValues();
        // Each entry holds one reference to its controller and registers one listener, so two
        // entries of the same controller count twice.
        ASSERT_EQ(controller.GetRefCount(), 2) << c.what;
        ASSERT_EQ(controller.mListeners.GetCount(), 2) << c.what;

        // The last case removes a controller that was never attached. The call must report false
        // and leave all three entries, their references and their listeners as they were.
        PlaybackController& removed = c.sameController ? controller : NewController(1);
        EXPECT_EQ(mixer.RemoveValue(&removed), c.expectRemoved) << c.what;
        // Taking away waiting entries does not disturb the active order, so the second case needs
        // no new sort. One active entry among those removed is enough to set the mark.
        EXPECT_EQ(mixer.HasFlags(Base::eValueNeedsSort), c.expectMark) << c.what;
        EXPECT_EQ(controller.GetRefCount(), c.sameController ? 0 : 2) << c.what;
        EXPECT_EQ(controller.mListeners.GetCount(), c.sameController ? 0 : 2) << c.what;
        EXPECT_EQ(mixer.mActiveValues.GetCount() + mixer.mPassiveValues.GetCount(), c.sameController ? 1 : 3)
            << c.what;
        EXPECT_EQ(other.GetRefCount(), 1) << c.what;
    }
}

TEST_F(MixerBaseTest, NothingIsAttachedWithoutAControllerAndAValueOfItsTypeOrToItself) {
    Mixer& outer = NewMixer();
    Mixer& inner = NewMixer();
    PlaybackController& outerController = NewController(0);
    outer.AddValue(&outerController, &inner, Handle<TransitionMap>(), nullptr, 0);
    // Sorting the outer mixer also sorts the inner one and clears its mark, so a mark found below
    // could only come from a refused attachment.
    outer.SortValues();
    PlaybackController& controller = NewController(0);
    FixedValue<Transform> transform;
    AnimationMixer<Vector3> vectors;
    struct Case {
        const char* what;
        PlaybackController* controller;
        AnimationValueInterfaceBase* value;
    } cases[] = {
        {"no controller", nullptr, &NewValue(1.0f)},
        {"no value", &controller, nullptr},
        {"a value of another type", &controller, &transform},
        {"a mixer of another type", &controller, &vectors},
        {"itself", &controller, &inner},
        {"the mixer it is nested in", &controller, &outer},
    };
    for (const Case& c : cases) {
        inner.AddValue(c.controller, c.value, Handle<TransitionMap>(), nullptr, 0);
        EXPECT_EQ(inner.mPassiveValues.GetCount() + inner.mActiveValues.GetCount(), 0) << c.what;
        EXPECT_FALSE(inner.HasFlags(Base::eValueNeedsSort)) << c.what;
        EXPECT_EQ(controller.GetRefCount(), 0) << c.what;
    }
    EXPECT_EQ(inner.mpParentMixer, &outer);
    // Removing the entry also cuts the link from the inner mixer to its parent.
    EXPECT_TRUE(outer.RemoveValue(&outerController));
    EXPECT_EQ(inner.mpParentMixer, nullptr);
}

TEST_F(MixerBaseTest, ASubMixerKeepsItsOneParentSoACycleThroughItIsRefused) {
    Mixer& first = NewMixer();
    Mixer& second = NewMixer();
    Mixer& sub = NewMixer();
    first.AddValue(&NewController(0), &sub, Handle<TransitionMap>(), nullptr, 0);
    ASSERT_EQ(sub.mpParentMixer, &first);

    // Another parent, or the same one a second time, would replace the one link the sub-mixer has.
    for (Mixer* parent : {&second, &first}) {
        PlaybackController& controller = NewController(0);
        parent->AddValue(&controller, &sub, Handle<TransitionMap>(), nullptr, 0);
        // A refused attachment must not keep a reference to the controller it was offered.
        EXPECT_EQ(controller.GetRefCount(), 0);
        ASSERT_EQ(sub.mpParentMixer, &first);
    }
    EXPECT_EQ(first.mActiveValues.GetCount() + first.mPassiveValues.GetCount(), 1);
    EXPECT_EQ(second.mActiveValues.GetCount() + second.mPassiveValues.GetCount(), 0);

    // The first parent, nested in its own sub-mixer, would sort and evaluate forever.
    PlaybackController& back = NewController(0);
    sub.AddValue(&back, &first, Handle<TransitionMap>(), nullptr, 0);
    // A fatal assertion, because the sorts below would not return if the two mixers contained each
    // other.
    ASSERT_EQ(sub.mActiveValues.GetCount() + sub.mPassiveValues.GetCount(), 0);
    EXPECT_EQ(back.GetRefCount(), 0);

    // Changes below still reach the first parent.
    first.SortValues();
    second.SortValues();
    // Both mixers were just sorted and are unmarked, so this change shows where the parent link
    // leads: up to the first mixer and not to the second.
    Attach(sub, 1, 1.0f);
    EXPECT_TRUE(first.HasFlags(Base::eValueNeedsSort));
    EXPECT_FALSE(second.HasFlags(Base::eValueNeedsSort));
    // The sub-mixer was empty and therefore disabled at the previous sort. With a value in it this
    // sort makes its entry active, and the removal below depends on finding that entry at the head
    // of the active list.
    first.SortValues();
    EXPECT_EQ(first.mActiveValues.GetCount(), 1);

    // Once its entry is gone the sub-mixer may join another parent.
    EXPECT_TRUE(first.RemoveValue(first.mActiveValues.GetHead()->mpController.Get()));
    second.AddValue(&NewController(0), &sub, Handle<TransitionMap>(), nullptr, 0);
    EXPECT_EQ(sub.mpParentMixer, &second);
}

TEST_F(MixerBaseTest, SubMixersAreLinkedToTheirParentAndSortedBeforeTheyAreClassified) {
    Mixer& outer = NewMixer();
    Mixer& inner = NewMixer();
    PlaybackController& innerController = NewController(0);
    outer.AddValue(&innerController, &inner, Handle<TransitionMap>(), nullptr, 0);
    EXPECT_EQ(inner.mpParentMixer, &outer);

    // An empty sub-mixer, once sorted, is disabled, so its entry waits.
    inner.SortValues();
    outer.SortValues();
    EXPECT_TRUE(inner.HasFlags(Base::eValueDisabled));
    EXPECT_EQ(outer.mActiveValues.GetCount(), 0);

    // A value attached below marks both; the outer sort sorts the inner mixer first, which then counts.
    Attach(inner, 2, 1.0f);
    EXPECT_TRUE(outer.HasFlags(Base::eValueNeedsSort));
    outer.SortValues();
    EXPECT_FALSE(inner.HasFlags(Base::eValueNeedsSort));
    EXPECT_FALSE(inner.HasFlags(Base::eValueDisabled));
    EXPECT_EQ(outer.mActiveValues.GetCount(), 1);

    // Found by controller and by whether it is additive (a sub-mixer with additive content is).
    EXPECT_EQ(outer.FindValueInfo(&innerController, false), outer.mActiveValues.GetHead());
    // The inner mixer holds a single plain value at this point, so a search for an additive entry
    // with the same controller finds nothing.
    EXPECT_EQ(outer.FindValueInfo(&innerController, true), nullptr);
    Attach(inner, 1, 2.0f, Base::eValueAdditive);
    // The additive value has just been attached and the inner mixer is still unsorted, so its
    // additive flag is out of date. The search has to sort it first to give the right answer.
    EXPECT_EQ(outer.FindValueInfo(&innerController, true), outer.mActiveValues.GetHead());
    EXPECT_FALSE(inner.HasFlags(Base::eValueNeedsSort)) << "the search sorted it";

    EXPECT_TRUE(outer.RemoveValue(&innerController));
    EXPECT_EQ(inner.mpParentMixer, nullptr);
}

// A value that counts its destructions.
class CountedValue : public FixedValue<float> {
public:
    // The counter belongs to the caller and must outlive the value, because the destructor writes
    // to it.
    explicit CountedValue(int* destroyed) : mpDestroyed(destroyed) {}
    ~CountedValue() override { ++*mpDestroyed; }
    int* mpDestroyed;
};

TEST_F(MixerBaseTest, ReleasingAnEntryDeletesOnlyAValueMadeForIt) {
    for (bool madeForEntry : {true, false}) {
        int destroyed = 0;
        CountedValue* value = new CountedValue(&destroyed);
        // This flag hands the value over to the entry, which then deletes it on release. Without
        // it the value remains the caller's, so the test deletes it itself at the end of the
        // round.
        if (madeForEntry) value->mFlags |= Base::eValueRuntimeCreated;
        {
            // The mixer is a local of this block so that its destructor has released the entry
            // before the counter is read.
            Mixer mixer;
            mixer.AddValue(&NewController(0), value, Handle<TransitionMap>(), nullptr, 0);
        }
        EXPECT_EQ(destroyed, madeForEntry ? 1 : 0);
        if (!madeForEntry) delete value;
    }
}

TEST_F(MixerBaseTest, ACopyHoldsNoEntriesAndWaitsForASort) {
    Mixer& outer = NewMixer();
    Mixer& source = NewMixer();
    // The source gets a parent so that the copy's null parent shows that the link is left behind,
    // not merely absent.
    outer.AddValue(&NewController(0), &source, Handle<TransitionMap>(), nullptr, 0);
    source.mName = Symbol("hips");
    PlaybackController& controller = Attach(source, 3, 1.0f);
    // The additive mix of 0.5 makes the source additive when it is sorted, which gives the copy an
    // additive flag to inherit.
    Attach(source, 2, 2.0f, 0, 0.5f);
    source.SortValues();
    source.mFlags |= Base::eValueNoNameCollect;
    ASSERT_EQ(controller.GetRefCount(), 1);

    {
        Mixer copy(source);
        EXPECT_EQ(copy.mActiveValues.GetCount(), 0);
        EXPECT_EQ(copy.mPassiveValues.GetCount(), 0);
        EXPECT_EQ(copy.mpParentMixer, nullptr);
        EXPECT_EQ(copy.mName, Symbol("hips"));
        EXPECT_TRUE(copy.HasFlags(Base::eValueNoNameCollect));
        EXPECT_TRUE(copy.HasFlags(Base::eValueAdditive));
        // The name and flags are taken over but the entries are not, so the inherited flags
        // describe content the copy lacks. The mark makes the next sort correct them: with no
        // entries it clears the additive flag and disables the mixer.
        EXPECT_TRUE(copy.HasFlags(Base::eValueNeedsSort));
        copy.SortValues();
        EXPECT_TRUE(copy.HasFlags(Base::eValueDisabled));
        EXPECT_FALSE(copy.HasFlags(Base::eValueAdditive));
        EXPECT_EQ(copy.mMinAdditivePriority, AnimationMixerBase::kNoAdditivePriority);
    }
    // The copy released nothing of the source's.
    EXPECT_EQ(controller.GetRefCount(), 1);
    EXPECT_EQ(source.mActiveValues.GetCount(), 2);

    // The description's copy does the same in place.
    MetaClassDescription* type = TypeDescriptionOf<Mixer>();
    void* copied = type->New();
    ASSERT_NE(copied, nullptr);
    // Destroy ends the object but keeps its memory, and CopyConstruct builds the copy in that same
    // place. Delete then ends the copy and releases the memory.
    type->Destroy(copied);
    ASSERT_EQ(type->CopyConstruct(copied, &source), copied);
    EXPECT_EQ(static_cast<Mixer*>(copied)->mActiveValues.GetCount(), 0);
    type->Delete(copied);
    EXPECT_EQ(controller.GetRefCount(), 1);
}

TEST_F(MixerBaseTest, MixersAndEntriesComeFromTheirPools) {
    MemoryPool& mixers = AnimationMixerBase::Pool();
    MemoryPool& entries = AnimationMixerValueInfo::Pool();
    EXPECT_STREQ(mixers.Name(), "AnimationMixerBase");
    EXPECT_STREQ(entries.Name(), "AnimationMixerValueInfo");
    // Flushed before every reading, so that elements held in this thread's cache do not blur the
    // comparison of bytes used.
    MemoryPool::FlushThreadCache();
    const uint64_t mixersBefore = mixers.BytesUsed();
    const uint64_t entriesBefore = entries.BytesUsed();

    // A mixer of transforms, asked for by its type description, is still counted in the one pool
    // named after the base class and takes exactly one element of it. Its single entry takes one
    // element of the other pool.
    AnimationMixerBase* mixer = NewAnimationMixer(TypeDescriptionOf<Transform>());
    ASSERT_NE(mixer, nullptr);
    PlaybackController& controller = NewController(0);
    FixedValue<Transform> value;
    mixer->AddValue(&controller, &value, Handle<TransitionMap>(), nullptr, 0);
    MemoryPool::FlushThreadCache();
    EXPECT_EQ(mixers.BytesUsed(), mixersBefore + uint64_t(mixers.ElementSize()));
    EXPECT_EQ(entries.BytesUsed(), entriesBefore + uint64_t(entries.ElementSize()));

    // Deleting the mixer also releases its entry, which returns both pool elements and drops the
    // controller's reference and listener. The value is a local without the runtime-created flag,
    // so it is left alone.
    delete mixer;
    MemoryPool::FlushThreadCache();
    EXPECT_EQ(mixers.BytesUsed(), mixersBefore);
    EXPECT_EQ(entries.BytesUsed(), entriesBefore);
    EXPECT_EQ(controller.GetRefCount(), 0);
    EXPECT_EQ(controller.mListeners.GetCount(), 0);
}

// ---- Transition maps ----------------------------------------------------------------------------------------

class TransitionGroupTest : public MixerBaseTest {
protected:
    // Maps and property sets are reached through handles, so the handle table and its empty record
    // have to exist before a test makes any.
    void SetUp() override {
        MixerBaseTest::SetUp();
        ASSERT_TRUE(HandleObjectInfoTable::Create());
        ASSERT_TRUE(HandleObjectInfo::CreateEmptyRecord());
    }
    void TearDown() override {
        // Entries hold locks on their transition maps, so the mixers have to go before the table
        // and its objects. The base class clears the mixers again later, which does nothing on an
        // empty vector.
        mMixers.clear();
        testsupport::DeleteObjectsAndDestroyHandleTable();
        MixerBaseTest::TearDown();
    }

    // A transition map of the given group names, each priority preset to 42, kept under a name of its own.
    Handle<TransitionMap> NewMap(const char* name, std::initializer_list<const char*> groups) {
        TransitionMap* map = static_cast<TransitionMap*>(TypeDescriptionOf<TransitionMap>()->New());
        // Looking up a missing name creates its record. The preset 42 is used by no group in these
        // tests, so finding it later means that the priority was not touched.
        for (const char* group : groups) map->mTransitionRemappers[String(group)].mGroupPriority = 42;
        return Handle<TransitionMap>(
            HandleObjectInfoTable::CreateForObject(map, TypeDescriptionOf<TransitionMap>(), true, Symbol(name)));
    }
    // The priorities come in the map's key order, not in the order the names were given. The
    // handle must lead to an existing map.
    static std::vector<int32_t> Priorities(const Handle<TransitionMap>& handle) {
        std::vector<int32_t> priorities;
        for (auto& [name, info] : handle.GetObject()->mTransitionRemappers) priorities.push_back(info.mGroupPriority);
        return priorities;
    }
    // The set is entered in the handle table under its name and is cleaned up along with the
    // table, so callers must not delete the returned pointer.
    PropertySet* NewSet(const char* name) {
        PropertySet* set = static_cast<PropertySet*>(TypeDescriptionOf<PropertySet>()->New());
        HandleObjectInfoTable::CreateForObject(set, TypeDescriptionOf<PropertySet>(), true, Symbol(name));
        return set;
    }
    static void SetGroup(PropertySet& set, const char* group, int32_t priority) {
        ResourceGroupInfo info;
        info.mPriority = priority;
        set.SetKeyValue(Symbol(group), info, true);
    }
};

TEST_F(TransitionGroupTest, AttachingWithAMapGivesEachEntryItsGroupPriority) {
    // The mixer is never handed this set; attaching a value with a map has to find it by this
    // name.
    PropertySet* settings = NewSet("anim_group_properties.prop");
    PropertySet* parent = NewSet("anim_group_defaults.prop");
    SetGroup(*settings, "arms", 7);
    SetGroup(*parent, "legs", 3);
    settings->SetKeyValue(Symbol("head"), 5, true); // a key of another type is no group
    // The parent is linked by a handle to its name, so it has to be in the table before this call.
    settings->AddParent(Handle<PropertySet>("anim_group_defaults.prop"), false, false, false, false);

    // Keys in byte order: arms, head, legs, tail.
    Handle<TransitionMap> map = NewMap("walk.tmap", {"arms", "legs", "tail", "head"});
    HandleObjectInfo* record = map.GetHandleObjectInfo();
    Mixer& mixer = NewMixer();
    PlaybackController& controller = NewController(0);
    mixer.AddValue(&controller, &NewValue(1.0f), map, nullptr, 0);
    // Every preset 42 is replaced: arms gets 7 from the set itself, legs gets 3 from the parent,
    // head gets 0 because its key holds an integer, and tail gets 0 because no key exists.
    EXPECT_EQ(Priorities(map), (std::vector<int32_t>{7, 0, 3, 0}));
    EXPECT_EQ(record->GetLockCount(), 1) << "the entry locks the map while it lives";

    mixer.RemoveValue(&controller);
    // Removing the value releases the entry and with it the lock, so the map is no longer held.
    EXPECT_EQ(record->GetLockCount(), 0);
}

TEST_F(TransitionGroupTest, WithoutGroupSettingsThePrioritiesStayAsTheyWere) {
    Handle<TransitionMap> map = NewMap("run.tmap", {"arms", "legs"});
    Mixer& mixer = NewMixer();
    mixer.AddValue(&NewController(0), &NewValue(1.0f), map, nullptr, 0);
    // Without the settings set the priorities are left alone, unlike a group merely missing from
    // an existing set, which becomes 0. The map is locked by its entry all the same.
    EXPECT_EQ(Priorities(map), (std::vector<int32_t>{42, 42}));
    EXPECT_EQ(map.GetHandleObjectInfo()->GetLockCount(), 1);

    // A map that cannot be had changes nothing, and the entry is still attached.
    Handle<TransitionMap> missing("missing.tmap");
    mixer.AddValue(&NewController(0), &NewValue(2.0f), missing, nullptr, 0);
    EXPECT_EQ(mixer.mPassiveValues.GetCount(), 2);
}

} // namespace
