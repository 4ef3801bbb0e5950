/*
 * Builds animation mixers whose value is a resource handle and checks which handle, contribution
 * and additive mix come out. Entries carry a priority and a weight; the mixer walks them from the
 * highest priority down, takes the handle from the first group that counts, and goes on below only
 * while that can still change the result. The fixture raises the handle table before the
 * registrations and the three named handles, and takes them down in reverse, so handles never
 * outlive their table. The later tests turn from results to bookkeeping: reference counts,
 * evaluation counts, installed operations and the pool's memory use.
 */
#include "GameEngine/app/EngineHandleTypes.h"
#include "GameEngine/app/InputMapper.h"
#include "GameEngine/app/ProgramTypeRegistration.h"
#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/core/MemoryPool.h"
#include "GameEngine/resource/HandleObjectInfoTable.h"

#include "MixerTestSupport.h"
#include "support/HandleTableSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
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
using SceneHandle = Handle<Scene>;

// Start-up registration of the mixers and computed values, the handle types among them, over a handle
// table so that handles name resources.
class HandleMixerTest : public MixerTest {
protected:
    // The order matters: the handles are named last, once the table with its empty record and the
    // registrations stand. A failed assertion returns from here at once; gtest then skips the test
    // body but still calls TearDown.
    void SetUp() override {
        MixerTest::SetUp();
        ASSERT_TRUE(HandleObjectInfoTable::Create());
        ASSERT_TRUE(HandleObjectInfo::CreateEmptyRecord());
        InstallProgramTypeRegistration();
        RegisterHandleTypes();
        RegisterHandleMixers();
        mA = SceneHandle("a.scene");
        mB = SceneHandle("b.scene");
        mC = SceneHandle("c.scene");
        ASSERT_FALSE(mA.IsEmpty());
    }
    // The handles are fixture members and would otherwise live until the fixture is destroyed,
    // after the table is gone. Clearing them first gives their references back while the records
    // still exist.
    void TearDown() override {
        mA.Clear();
        mB.Clear();
        mC.Clear();
        testsupport::DeleteObjectsAndDestroyHandleTable();
        RemoveProgramTypeRegistration();
        MixerTest::TearDown();
    }

    // The handles of a case, by letter ('-' the empty handle).
    SceneHandle Named(char letter) const {
        // Only the three capitals name a resource; '-' has no branch of its own and reaches the
        // default like every other letter.
        switch (letter) {
        case 'A': return mA;
        case 'B': return mB;
        case 'C': return mC;
        default: return SceneHandle();
        }
    }

    SceneHandle mA, mB, mC;
};

// An entry of a case: (priority, weight, handle letter), and the additive mix of its controller.
struct Entry {
    int32_t mPriority;
    float mWeight;
    char mHandle;
    // At 1 the entry is mixed whole and takes nothing from the result's additive mix, so cases
    // that leave it out expect 1 there.
    float mAdditiveMix = 1.0f;
};

TEST_F(HandleMixerTest, TheHighestContributingGroupGivesTheHandle) {
    struct Case {
        const char* what;
        std::vector<Entry> entries;
        char handle;
        float contribution;
        float additiveMix;
    } cases[] = {
        {"one full entry", {{0, 1.0f, 'A'}}, 'A', 1.0f, 1.0f},
        {"a light group over a heavy one: weight is the largest seen", {{10, 0.3f, 'A'}, {5, 0.9f, 'B'}}, 'A', 0.9f, 1.0f},
        {"no half-weight switching: a faint top group still wins", {{10, 0.2f, 'A'}, {5, 1.0f, 'B'}}, 'A', 1.0f, 1.0f},
        {"a top group at the floor is passed over", {{10, 0.00001f, 'A'}, {10, 0.000001f, 'C'}, {5, 0.4f, 'B'}}, 'B', 0.4f, 1.0f},
        {"an empty handle is a handle", {{10, 0.6f, '-'}, {5, 1.0f, 'B'}}, '-', 1.0f, 1.0f},
        {"the caller's weight scales every entry", {{10, 0.5f, 'A'}, {5, 1.0f, 'B'}}, 'A', 0.5f, 1.0f},
        {"a partly mixed top group lets a quarter through", {{10, 0.5f, 'A', 0.5f}, {5, 1.0f, 'B'}}, 'A', 1.0f, 0.75f},
        {"a full group hides a heavier one below", {{10, 0.999995f, 'A'}, {5, 1.0f, 'B'}, {5, 0.2f, 'C'}}, 'A', 0.999995f, 1.0f},
        {"a group just short of full does not", {{10, 0.99999f, 'A'}, {5, 1.0f, 'B'}}, 'A', 1.0f, 1.0f},
    };
    // Values that compute their handle, and constants, which a plain walk reads in place.
    for (const bool constants : {false, true}) {
        for (const Case& c : cases) {
            // The caller's weight is picked by a word in the case's text, so "caller" must stay in
            // that one description and out of the others. There the weights become 0.25 for A and
            // 0.5 for B, hence the expected contribution of 0.5.
            const bool halfCaller = std::string(c.what).find("caller") != std::string::npos;
            MixerHarness<SceneHandle> mixer;
            for (const Entry& e : c.entries) {
                const Play<SceneHandle> play{e.mPriority, e.mWeight, Named(e.mHandle), false, e.mAdditiveMix};
                if (constants)
                    mixer.AddConstant(play);
                else
                    mixer.Add(play);
            }
            const ComputedValue<SceneHandle> result = mixer.Mix(halfCaller ? 0.5f : 1.0f);
            // Comparing the records rather than the names shows that both handles refer to the
            // same table entry; an expected empty handle goes through the same comparison.
            EXPECT_EQ(result.mValue.GetHandleObjectInfo(), Named(c.handle).GetHandleObjectInfo()) << c.what << constants;
            // The comparison admits four units in the last place, about 2.4e-7 just below 1, so
            // the case expecting 0.999995 still fails if the hidden weight of 1 comes through.
            EXPECT_FLOAT_EQ(result.mContribution, c.contribution) << c.what << constants;
            EXPECT_FLOAT_EQ(result.mAdditiveMix, c.additiveMix) << c.what << constants;
            EXPECT_TRUE(result.mAdditiveValue.IsEmpty()) << c.what << constants;
        }
    }
}

// The handle a value of the mixer's last active entry holds.
const SceneHandle& LastActiveHandle(MixerHarness<SceneHandle>& mixer) {
    // The cast is unchecked: it holds for entries made with Add, which hands out a FixedValue, and
    // the list must not be empty because the tail is dereferenced.
    return static_cast<FixedValue<SceneHandle>*>(mixer.Mixer().mActiveValues.mpTail->mpValue)->mFixed;
}

// Inside a priority group the entry that stands last in the mixer's list gives the group's handle: the
// order decides, never the weights.
TEST_F(HandleMixerTest, WithinAGroupTheLastEntryWins) {
    struct Case {
        // Heavier first, heavier second, and equal: if weight had a say, the winner would change
        // between the first two cases.
        float first, second;
    } cases[] = {{0.9f, 0.1f}, {0.1f, 0.9f}, {0.5f, 0.5f}};
    // Set by the first case and compared in the following ones, so the winner must be the same
    // handle whatever the weights.
    HandleObjectInfo* winner = nullptr;
    for (const Case& c : cases) {
        MixerHarness<SceneHandle> mixer;
        mixer.Add({10, c.first, mA});
        mixer.Add({10, c.second, mB});
        mixer.Add({5, 1.0f, mC});
        const ComputedValue<SceneHandle> result = mixer.Mix();
        const SceneHandle& last = LastActiveHandle(mixer);
        ASSERT_EQ(last.GetHandleObjectInfo(), mC.GetHandleObjectInfo()) << "the lower group stands last";
        // With exactly three entries and C at the tail, the one before the tail must belong to the
        // priority 10 group.
        ASSERT_EQ(mixer.Mixer().mActiveValues.GetCount(), 3);
        // The group's last entry is the one before the lower group's.
        const AnimationMixerValueInfo* groupLast = AnimationMixerBase::ValueList::Prev(mixer.Mixer().mActiveValues.GetTail());
        const SceneHandle& expected = static_cast<FixedValue<SceneHandle>*>(groupLast->mpValue)->mFixed;
        EXPECT_EQ(result.mValue.GetHandleObjectInfo(), expected.GetHandleObjectInfo()) << c.first << " " << c.second;
        // Neither top entry is full in any case, so the walk reaches C, whose weight of 1 is the
        // largest seen; C raises the contribution without giving its handle.
        EXPECT_FLOAT_EQ(result.mContribution, 1.0f);
        if (!winner) winner = expected.GetHandleObjectInfo();
        EXPECT_EQ(expected.GetHandleObjectInfo(), winner) << "the list keeps the order of attachment";
    }
}

TEST_F(HandleMixerTest, WithoutACountedEntryTheHandleIsKept) {
    struct Case {
        const char* what;
        std::vector<Entry> entries;
        // Tells an empty list, which leaves the additive fields as they were, from a list whose
        // entries all fail to count, which still resets them.
        bool touchesAdditive;
    } cases[] = {
        {"no active entry", {}, false},
        {"every entry at the floor", {{10, 0.00001f, 'A'}, {3, 0.0f, 'B'}}, true},
    };
    for (const Case& c : cases) {
        MixerHarness<SceneHandle> mixer;
        for (const Entry& e : c.entries) mixer.Add({e.mPriority, e.mWeight, Named(e.mHandle)});
        ComputedValue<SceneHandle> result;
        // Each field starts with a value the mixer would not produce here, so a field left alone
        // can be told from one written. ComputeValue is called directly because Mix returns a
        // result of its own and leaves no way to fill it beforehand.
        result.mValue = mC;
        result.mAdditiveValue = mB;
        result.mContribution = 0.75f;
        result.mAdditiveMix = 0.25f;
        const float one = 1.0f;
        mixer.Mixer().ComputeValue(&result, nullptr, 0.0f, &one);
        EXPECT_EQ(result.mContribution, 0.0f) << c.what;
        EXPECT_EQ(result.mValue.GetHandleObjectInfo(), mC.GetHandleObjectInfo()) << c.what;
        // With entries at the floor the additive handle B is emptied and the mix goes from 0.25 to
        // 1; without entries both keep what was put in. The contribution becomes 0 either way,
        // which tells the caller that the kept handle was not mixed.
        EXPECT_EQ(result.mAdditiveValue.IsEmpty(), c.touchesAdditive) << c.what;
        EXPECT_EQ(result.mAdditiveMix, c.touchesAdditive ? 1.0f : 0.25f) << c.what;
    }
}

// Evaluation counts show where the walk stopped, which the result alone cannot: handle A wins in
// all four cases. A full top group ends the walk unless an entry below has a mix under 1, since
// that entry could still change the additive mix. The top group's own mix of 0 does not keep the
// walk going.
TEST_F(HandleMixerTest, TheWalkEndsWhereNothingBelowCanShow) {
    struct Case {
        const char* what;
        std::vector<Entry> entries;
        bool lowestEvaluated;
    } cases[] = {
        {"a full group, everything mixed whole", {{10, 1.0f, 'A'}, {5, 1.0f, 'B'}}, false},
        {"a full group over a partly mixed one", {{10, 1.0f, 'A'}, {5, 1.0f, 'B', 0.0f}}, true},
        {"a full group of mix 0 stops the walk", {{10, 1.0f, 'A', 0.0f}, {5, 1.0f, 'B'}}, false},
        {"a group short of full", {{10, 0.99f, 'A'}, {5, 1.0f, 'B'}}, true},
    };
    for (const Case& c : cases) {
        MixerHarness<SceneHandle> mixer;
        // Pointers to the values are kept while more entries are added, so the harness must not
        // move a value once Add has returned it.
        std::vector<FixedValue<SceneHandle>*> values;
        for (const Entry& e : c.entries)
            values.push_back(&mixer.Add({e.mPriority, e.mWeight, Named(e.mHandle), false, e.mAdditiveMix}));
        const ComputedValue<SceneHandle> result = mixer.Mix();
        EXPECT_EQ(result.mValue.GetHandleObjectInfo(), mA.GetHandleObjectInfo()) << c.what;
        // Exactly one evaluation also rules out a walk that computes the winning value a second
        // time when it writes the result.
        EXPECT_EQ(values.front()->mEvaluations, 1) << c.what;
        EXPECT_EQ(values.back()->mEvaluations, c.lowestEvaluated ? 1 : 0) << c.what;
    }
}

// The additive entry has both the higher priority and the larger weight. If it counted, the result
// would be A with a contribution of 1; B with 0.5 shows that it adds neither handle nor weight.
TEST_F(HandleMixerTest, AdditiveHandlesNeverGiveTheHandle) {
    MixerHarness<SceneHandle> mixer;
    mixer.Add({10, 1.0f, mA, true});
    mixer.Add({5, 0.5f, mB});
    const ComputedValue<SceneHandle> result = mixer.Mix();
    EXPECT_EQ(result.mValue.GetHandleObjectInfo(), mB.GetHandleObjectInfo());
    EXPECT_FLOAT_EQ(result.mContribution, 0.5f);
    EXPECT_TRUE(result.mAdditiveValue.IsEmpty()) << "a handle mixer passes no additive handle on";
}

TEST_F(HandleMixerTest, PausedTreesAreSkippedWhenTheMixerAsks) {
    for (bool skip : {false, true}) {
        MixerHarness<SceneHandle> mixer;
        FixedValue<SceneHandle>& paused = mixer.Add({10, 1.0f, mA});
        mixer.Add({0, 1.0f, mB});
        PlaybackController root;
        root.SetActive(true);
        // Only the parent is paused and the entry's own controller carries no such flag, so the
        // mixer has to find the pause by looking up the tree.
        root.mFlags |= PlaybackController::eFlagPaused;
        mixer.Controller(0).SetParent(&root);
        if (skip) mixer.Mixer().mFlags |= Base::eMixerSkipPaused;

        // Without the mixer's flag a paused tree still mixes and A wins by priority; with it the
        // entry is passed over, its value is not even computed, and B takes its place.
        EXPECT_EQ(mixer.Mix().mValue.GetHandleObjectInfo(), (skip ? mB : mA).GetHandleObjectInfo()) << skip;
        EXPECT_EQ(paused.mEvaluations, skip ? 0 : 1) << skip;
        // The parent is declared after the mixer and so is destroyed before it; detaching here
        // keeps the child from pointing at a controller that is gone.
        mixer.Controller(0).Detach();
    }
}

// Every reference the walk takes is given back: only the result holds one more.
TEST_F(HandleMixerTest, MixingBalancesItsReferences) {
    // The four entries alternate between A and B with no full weight before the last, so the walk
    // passes through every group and meets each handle both as a candidate and as a loser.
    HandleObjectInfo* a = mA.GetHandleObjectInfo();
    HandleObjectInfo* b = mB.GetHandleObjectInfo();
    MixerHarness<SceneHandle> mixer;
    mixer.Add({10, 0.5f, mA});
    mixer.Add({7, 0.5f, mB});
    mixer.Add({5, 0.7f, mA});
    mixer.Add({1, 1.0f, mB});
    // Counted only after the entries are in place, because the values hold references of their own
    // that must not be taken for the walk's.
    const int32_t aBefore = a->GetRefCount();
    const int32_t bBefore = b->GetRefCount();
    {
        // The inner scope ends the result's life before the last check, which then expects A's
        // count back at its starting value.
        const ComputedValue<SceneHandle> result = mixer.Mix();
        EXPECT_EQ(result.mValue.GetHandleObjectInfo(), a);
        EXPECT_EQ(a->GetRefCount(), aBefore + 1);
        EXPECT_EQ(b->GetRefCount(), bBefore);
    }
    EXPECT_EQ(a->GetRefCount(), aBefore);
}

// A plain walk over constants tracks only the winning constant, with no records, and hands over to the
// general walk at the first entry that computes its value or is additive: random mixes of constants, such
// entries among them, priorities at and above the additive threshold and weights at every threshold give
// the record that values computing the same handles give, evaluate what they evaluate, and take back every
// reference they took.
TEST_F(HandleMixerTest, ConstantsGiveTheHandleThatComputedValuesGive) {
    // The fixed seed makes a failing round repeatable. All choices come from this one sequence, so
    // adding or removing a draw changes every case after it.
    std::mt19937 random(21u);
    const SceneHandle* letters[] = {&mA, &mB, &mC};
    for (int round = 0; round < 300; ++round) {
        AnimationMixerBase* constants = NewAnimationMixer(TypeDescriptionOf<SceneHandle>());
        AnimationMixerBase* computed = NewAnimationMixer(TypeDescriptionOf<SceneHandle>());
        ASSERT_NE(constants, nullptr);
        ASSERT_NE(computed, nullptr);
        // The mixers get raw pointers, while these vectors own the controllers and values for the
        // round. Holding them by unique_ptr keeps their addresses steady as the vectors grow.
        std::vector<std::unique_ptr<PlaybackController>> controllers;
        std::vector<std::unique_ptr<SingleValue<SceneHandle>>> singles;
        std::vector<std::unique_ptr<FixedValue<SceneHandle>>> fixed;        // the computing mixer's
        std::vector<std::unique_ptr<FixedValue<SceneHandle>>> amongConstants;
        std::vector<std::pair<FixedValue<SceneHandle>*, FixedValue<SceneHandle>*>> twins; // (among constants, its twin)
        const int count = 1 + int(random() % 8);
        for (int i = 0; i < count; ++i) {
            // The values sit on both sides of each limit: 1e-5 does not count and 1.1e-5 does,
            // 0.99999 is not full and 0.999995 is. An even draw over 0 to 1 would hardly ever land
            // there, so half of the weights come from this table.
            static constexpr float kWeights[] = {0.0f, 1e-5f, 1.1e-5f, 0.3f, 0.99999f, 0.999995f, 1.0f};
            const float weight = random() % 2 ? std::uniform_real_distribution<float>(0.0f, 1.0f)(random)
                                              : kWeights[random() % std::size(kWeights)];
            // Four priorities, 0, 5, 10 and 15, for up to eight entries make shared groups
            // frequent, and with them the rule that the last entry of a group wins.
            controllers.push_back(Playing(int32_t(random() % 4) * 5, weight));
            // About one value in seven is the empty handle, which must be able to win like a named
            // one.
            const SceneHandle value = random() % 7 ? *letters[random() % 3] : SceneHandle();
            // The same flags go to every copy of the value; otherwise the two mixers would treat
            // an entry differently and the comparison would mean nothing.
            const uint32_t flags = random() % 6 == 0 ? uint32_t(Base::eValueAdditive) : 0u;
            singles.push_back(std::make_unique<SingleValue<SceneHandle>>(value));
            singles.back()->mFlags |= flags;
            fixed.push_back(std::make_unique<FixedValue<SceneHandle>>(value));
            fixed.back()->mFlags |= flags;
            AnimationValueInterfaceBase* mixed = singles.back().get();
            // About one entry in five computes its value even in the constants' mixer, which
            // forces the change to the general walk at a random place. It is paired with its twin
            // so that their evaluation counts can be compared.
            if (random() % 5 == 0) {
                amongConstants.push_back(std::make_unique<FixedValue<SceneHandle>>(value));
                amongConstants.back()->mFlags |= flags;
                twins.emplace_back(amongConstants.back().get(), fixed.back().get());
                mixed = amongConstants.back().get();
            }
            // Both mixers share the controller, so an entry has the same priority and weight in
            // each.
            constants->AddValue(controllers.back().get(), mixed, Handle<TransitionMap>(), nullptr, 0);
            computed->AddValue(controllers.back().get(), fixed.back().get(), Handle<TransitionMap>(), nullptr, 0);
        }
        // Read after all values hold their handles and before the first walk, so a later
        // difference can only come from the walks.
        const int32_t countsBefore[] = {mA.GetHandleObjectInfo()->GetRefCount(), mB.GetHandleObjectInfo()->GetRefCount(),
                                        mC.GetHandleObjectInfo()->GetRefCount()};
        // Scaling moves weights across the limits: 1.1e-5 counts at 1 but becomes 7.7e-6 at 0.7
        // and drops out, and below 1 no weight can be full.
        for (const float c : {1.0f, 0.7f, 0.3f}) {
            ComputedValue<SceneHandle> a, b;
            // Both results start from the same handle, so a round in which no entry counts must
            // leave C in each of them.
            a.mValue = mC;
            b.mValue = mC;
            constants->ComputeValue(&a, nullptr, 0.0f, &c);
            computed->ComputeValue(&b, nullptr, 0.0f, &c);
            EXPECT_EQ(a.mValue.GetHandleObjectInfo(), b.mValue.GetHandleObjectInfo()) << "round " << round << ", c " << c;
            // Comparing the bits demands that both walks do the same arithmetic in the same order;
            // a difference in the last bit, which a tolerant comparison would hide, fails here.
            EXPECT_EQ(std::bit_cast<uint32_t>(a.mContribution), std::bit_cast<uint32_t>(b.mContribution)) << "round " << round;
            EXPECT_EQ(std::bit_cast<uint32_t>(a.mAdditiveMix), std::bit_cast<uint32_t>(b.mAdditiveMix)) << "round " << round;
            EXPECT_TRUE(a.mAdditiveValue.IsEmpty()) << "round " << round;
        }
        // The counts are totals over the three walks. Equal totals show that the constants' walk
        // neither skips a computing entry the general walk reads nor reads one it passes over.
        for (const auto& [among, twin] : twins) EXPECT_EQ(among->mEvaluations, twin->mEvaluations) << "round " << round;
        const int32_t countsAfter[] = {mA.GetHandleObjectInfo()->GetRefCount(), mB.GetHandleObjectInfo()->GetRefCount(),
                                       mC.GetHandleObjectInfo()->GetRefCount()};
        EXPECT_TRUE(std::equal(std::begin(countsBefore), std::end(countsBefore), std::begin(countsAfter))) << "round " << round;
        // The mixers go first, while the controllers and values they point to still exist; those
        // are destroyed at the end of the round.
        delete constants;
        delete computed;
    }
}

TEST_F(HandleMixerTest, EveryMixedHandleTypeGetsItsMixerAtStartUp) {
    // The table is built from the engine's own type list through a macro. The macro is variadic so
    // that a type containing commas arrives whole, both in the text and as the template argument.
    struct Case {
        const char* name;
        MetaClassDescription* handleType;
    } cases[] = {
#define ENGINE_HANDLE_MIXER_CASE(...) {"AnimationMixer<Handle<" #__VA_ARGS__ ">>", TypeDescriptionOf<Handle<__VA_ARGS__>>()},
        ENGINE_MIXED_HANDLE_TYPES(ENGINE_HANDLE_MIXER_CASE)
#undef ENGINE_HANDLE_MIXER_CASE
    };
    // Pins the length of the type list: a type added or removed must be matched here on purpose.
    EXPECT_EQ(std::size(cases), 46u);
    for (const Case& c : cases) {
        // Operation 7 is the last installed: it heads the list, before the description's own 54.
        const MetaOperationEntry* head = c.handleType->mpFirstOperation.load();
        ASSERT_NE(head, nullptr) << c.name;
        EXPECT_EQ(head->mId, MetaOperation_NewAnimationMixer) << c.name;
        ASSERT_NE(head->mpNext, nullptr) << c.name;
        EXPECT_EQ(head->mpNext->mId, MetaOperation_VisitHandles) << c.name;

        AnimationMixerBase* mixer = NewAnimationMixer(c.handleType);
        ASSERT_NE(mixer, nullptr) << c.name;
        EXPECT_EQ(mixer->GetValueType(), c.handleType) << c.name;
        EXPECT_EQ(mixer->AsMixer(), mixer) << c.name;
        EXPECT_TRUE(mixer->mName.IsEmpty()) << c.name;
        EXPECT_EQ(mixer->mFlags, 0u) << c.name;
        // Neither count can be negative, so one sum of zero proves both lists empty.
        EXPECT_EQ(mixer->mActiveValues.GetCount() + mixer->mPassiveValues.GetCount(), 0) << c.name;
        MetaClassDescription* own = mixer->GetTypeDescription();
        std::string name(own->GetTypeName().c_str());
        // Spacing inside nested template names may differ between the registered name and the
        // macro's text, so both are stripped of blanks before they are compared.
        name.erase(std::remove(name.begin(), name.end(), ' '), name.end());
        std::string expected(c.name);
        expected.erase(std::remove(expected.begin(), expected.end(), ' '), expected.end());
        EXPECT_EQ(name, expected);
        ASSERT_NE(own->mpFirstMember, nullptr) << c.name;
        EXPECT_STREQ(own->mpFirstMember->mName, "Baseclass_AnimationValueInterfaceBase") << c.name;
        // The bit for run-time allocation is masked out, so the check holds whether or not it is
        // set; what remains must be the base-class flag alone.
        EXPECT_EQ(own->mpFirstMember->mFlags & ~MetaFlag_RuntimeAllocated, MetaMemberFlag_BaseClass) << c.name;
        EXPECT_EQ(own->mpFirstMember->mpNextMember, nullptr) << c.name;
        EXPECT_EQ(own->mpFirstOperation.load(), nullptr) << c.name;
        delete mixer;
    }

    // Two more handle types have computed values but never mix.
    for (MetaClassDescription* unmixed : {TypeDescriptionOf<Handle<EventStoragePage>>(), TypeDescriptionOf<Handle<LanguageRes>>()}) {
        // The missing operation is what makes NewAnimationMixer answer null below, while the
        // computed-value operation shows that the type was registered.
        EXPECT_EQ(unmixed->GetOperation(MetaOperation_NewAnimationMixer), nullptr) << unmixed->GetTypeName().c_str();
        EXPECT_NE(unmixed->GetOperation(MetaOperation_NewComputedValue), nullptr) << unmixed->GetTypeName().c_str();
        EXPECT_EQ(NewAnimationMixer(unmixed), nullptr);
    }

    // Registering again changes nothing.
    RegisterHandleMixers();
    MetaClassDescription* scene = TypeDescriptionOf<SceneHandle>();
    // A second installation would put another mixer operation at the head and push the first into
    // this place; finding the handle visitor here shows that nothing was added.
    EXPECT_EQ(scene->mpFirstOperation.load()->mpNext->mId, MetaOperation_VisitHandles);
}

TEST_F(HandleMixerTest, MixersComeFromTheSharedPool) {
    MetaClassDescription* scene = TypeDescriptionOf<SceneHandle>();
    // The operation is fetched and called directly so that its return value and its parameter
    // record can be checked.
    MetaOperationFn create = scene->GetOperation(MetaOperation_NewAnimationMixer);
    ASSERT_NE(create, nullptr);
    MemoryPool& pool = AnimationMixerBase::Pool();
    // The thread's cache is flushed before each reading of the bytes used, so that elements parked
    // there do not blur the figures.
    MemoryPool::FlushThreadCache();
    const uint64_t usedBefore = pool.BytesUsed();
    const int32_t chunksBefore = pool.ChunkCount();

    // A suppressed request makes nothing and takes nothing.
    NewAnimationMixerParams suppressed;
    suppressed.mSuppress = 1;
    // A non-null filler that is never dereferenced: the operation must overwrite it with null even
    // when the request is suppressed, and it still returns 1.
    suppressed.mpMixer = reinterpret_cast<AnimationMixerBase*>(&suppressed);
    EXPECT_EQ(create(nullptr, scene, nullptr, &suppressed), 1);
    EXPECT_EQ(suppressed.mpMixer, nullptr);
    MemoryPool::FlushThreadCache();
    EXPECT_EQ(pool.BytesUsed(), usedBefore);

    // More mixers than the pool first holds: it grows by chunks, and every element comes back.
    std::vector<AnimationMixerBase*> mixers;
    // 5000 exceeds the first 4096 elements but fits into 4096 + 1024 = 5120, so a fresh pool grows
    // exactly once.
    for (int i = 0; i < 5000; ++i) {
        NewAnimationMixerParams params;
        ASSERT_EQ(create(nullptr, scene, nullptr, &params), 1);
        ASSERT_NE(params.mpMixer, nullptr) << i;
        mixers.push_back(params.mpMixer);
    }
    MemoryPool::FlushThreadCache();
    EXPECT_EQ(pool.BytesUsed(), usedBefore + 5000u * uint32_t(pool.ElementSize()));
    // The pool is shared by the whole process, so earlier tests may have grown it or left elements
    // in use. The chunk count and reserved size are checked only if it started untouched.
    if (usedBefore == 0 && chunksBefore == 1) {
        EXPECT_EQ(pool.ChunkCount(), 2);
        EXPECT_EQ(pool.BytesReserved(), uint64_t(pool.InitialCount() + pool.GrowCount()) * uint32_t(pool.ElementSize()));
    }
    EXPECT_EQ(pool.InitialCount(), 4096);
    EXPECT_EQ(pool.GrowCount(), 1024);
    for (AnimationMixerBase* mixer : mixers) delete mixer;
    MemoryPool::FlushThreadCache();
    EXPECT_EQ(pool.BytesUsed(), usedBefore);

    // The lifetime slots ignore null.
    MetaClassDescription* description = TypeDescriptionOf<AnimationMixer<SceneHandle>>();
    // The slots are called through the type description, as generic code without the static type
    // would do; null must pass through each without a construction or a delete.
    description->Delete(nullptr);
    EXPECT_EQ(description->Construct(nullptr), nullptr);
    EXPECT_EQ(description->CopyConstruct(nullptr, nullptr), nullptr);
}

} // namespace
