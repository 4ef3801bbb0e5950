/*
 * Checks how an AnimationMixerBase blends the values added to it under playback controllers:
 * entries of one priority average by weight, groups layer from the highest priority down, and
 * additive parts are gathered separately. The tests either compare a mix with worked numbers or
 * build two mixers from the same contributions and compare their records bit by bit. Values that
 * count their evaluations show which entries the walk reached, and values that remove entries in
 * mid-walk test when a mixer lets go of them. Outside the harness, a test deletes its mixer by
 * hand while the controllers and outside values added to it still exist.
 */
#include "GameEngine/animation/AnimationMixerTypes.h"
#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/core/Matrix4.h"
#include "GameEngine/core/ThreadContext.h"

#include "MixerTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

using namespace mixertest;
using animtest::FixedValue;

namespace {

using Base = AnimationValueInterfaceBase;

class AnimationMixerTest : public MixerTest {};

TEST_F(AnimationMixerTest, FloatGroupsBlendByWeightAndLayerByPriority) {
    struct Case {
        const char* what;
        std::vector<Play<float>> plays;
        float c;
        float value;
        float contribution;
    } cases[] = {
        {"one full entry", {{0, 1.0f, 7.0f}}, 1.0f, 7.0f, 1.0f},
        {"one group, weights normalised", {{1, 0.3f, 10.0f}, {1, 0.6f, 20.0f}}, 1.0f, 16.6666667f, 0.6f},
        {"one group of halves", {{1, 0.5f, 1.0f}, {1, 0.5f, 3.0f}}, 1.0f, 2.0f, 0.5f},
        {"a light group over a full one", {{10, 0.3f, 10.0f}, {5, 1.0f, 20.0f}}, 1.0f, 17.0f, 1.0f},
        {"the heaviest group decides below it", {{10, 0.3f, 10.0f}, {5, 0.2f, 20.0f}}, 1.0f, 10.0f, 0.3f},
        {"the walk ends at a full group", {{10, 0.5f, 30.0f}, {5, 1.0f, 20.0f}, {1, 1.0f, 1000.0f}}, 1.0f, 25.0f, 1.0f},
        {"the caller's contribution scales every weight", {{1, 0.5f, 10.0f}}, 0.5f, 10.0f, 0.25f},
        {"negative priorities order the same way", {{-1, 0.5f, 4.0f}, {-8, 1.0f, 8.0f}}, 1.0f, 6.0f, 1.0f},
        // (0.2×20 + 0.4×40) / 0.6 over (0.2×10 + 0.6×30) / 0.8, layered by 0.4 / 0.6.
        {"groups of several entries added in turn",
         {{1, 0.2f, 10.0f}, {2, 0.2f, 20.0f}, {1, 0.6f, 30.0f}, {2, 0.4f, 40.0f}}, 1.0f, 30.5555556f, 0.6f},
        {"a group without counted weight between two that count",
         {{10, 0.25f, 10.0f}, {5, 0.0f, 99.0f}, {1, 0.5f, 30.0f}}, 1.0f, 20.0f, 0.5f},
        {"a last group without counted weight is not layered",
         {{10, 0.25f, 10.0f}, {5, 0.0f, 99.0f}}, 1.0f, 10.0f, 0.25f},
    };
    // Each case gets a fresh mixer, so no entry carries over. None of the plays is additive, which
    // is why the additive value must stay 0 and the additive mix 1 throughout.
    for (const Case& c : cases) {
        MixerHarness<float> mixer;
        mixer.AddAll(c.plays);
        const ComputedValue<float> result = mixer.Mix(c.c);
        EXPECT_NEAR(result.mValue, c.value, 1e-4f) << c.what;
        EXPECT_FLOAT_EQ(result.mContribution, c.contribution) << c.what;
        EXPECT_EQ(result.mAdditiveMix, 1.0f) << c.what;
        EXPECT_EQ(result.mAdditiveValue, 0.0f) << c.what;
    }
}

// ---- Constants read in place ----

template <class T>
T RandomMixValue(std::mt19937& random);
// The primary template has no body, so mixing a further type in the random tests needs its own
// specialisation; without one the program does not link.
template <>
float RandomMixValue<float>(std::mt19937& random) {
    return std::uniform_real_distribution<float>(-50.0f, 50.0f)(random);
}
// Draws from -1000 to 1000: the remainder runs from 0 to 2000 before 1000 is taken off.
template <>
int RandomMixValue<int>(std::mt19937& random) {
    return int(random() % 2001) - 1000;
}
template <>
bool RandomMixValue<bool>(std::mt19937& random) {
    return (random() & 1) != 0;
}
// The language leaves the order in which the three arguments draw open, so one seed may give other
// vectors under another compiler. The comparisons do not depend on it, because both mixers receive
// the same drawn value.
template <>
Vector3 RandomMixValue<Vector3>(std::mt19937& random) {
    return Vector3(RandomMixValue<float>(random), RandomMixValue<float>(random), RandomMixValue<float>(random));
}
// Normalised so that the mixers are fed unit rotations, as four independent draws would hardly
// ever have length 1.
template <>
Quaternion RandomMixValue<Quaternion>(std::mt19937& random) {
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    Quaternion q(unit(random), unit(random), unit(random), unit(random));
    q.Normalize();
    return q;
}
// Builds on the Quaternion and Vector3 specialisations, which must be declared before this use of
// them.
template <>
Transform RandomMixValue<Transform>(std::mt19937& random) {
    return Transform(RandomMixValue<Quaternion>(random), RandomMixValue<Vector3>(random));
}

// Stricter than comparing with ==: 0.0f and -0.0f differ here, and a NaN equals another of the
// same bits. It looks at the whole object representation, so it suits only types whose value lies
// in their own bytes, not ones that point to their contents.
template <class V>
bool SameBits(const V& a, const V& b) {
    return std::memcmp(&a, &b, sizeof(V)) == 0;
}
// Compares member by member instead of the whole record, so that padding between the members
// cannot make equal records differ.
template <class T>
bool SameRecord(const ComputedValue<T>& a, const ComputedValue<T>& b) {
    return SameBits(a.mValue, b.mValue) && SameBits(a.mAdditiveValue, b.mAdditiveValue) &&
           SameBits(a.mContribution, b.mContribution) && SameBits(a.mAdditiveMix, b.mAdditiveMix);
}
// A Transform record also carries a separate contribution for the rotation, which the template
// would pass over. Overload resolution prefers this plain function to the template, so the callers
// need no special case.
bool SameRecord(const ComputedValue<Transform>& a, const ComputedValue<Transform>& b) {
    return SameBits(a.mValue, b.mValue) && SameBits(a.mAdditiveValue, b.mAdditiveValue) &&
           SameBits(a.mContribution, b.mContribution) &&
           SameBits(a.mRotationContribution, b.mRotationContribution) && SameBits(a.mAdditiveMix, b.mAdditiveMix);
}

// The same contributions mixed once mostly through plain constants (read in place by the walk), with values
// that compute their result by their own call mixed in among them, and once through such values alone: the
// records agree to the bit, so the running values pass through the calls unchanged.
template <class T>
void ExpectConstantsMixAsComputedValues(uint32_t seed) {
    // The seed fixes the sequence of the engine, so the seed and round in a failure message are
    // enough to repeat that mix with the same standard library.
    std::mt19937 random(seed);
    for (int round = 0; round < 40; ++round) {
        AnimationMixerBase* constants = NewAnimationMixer(TypeDescriptionOf<T>());
        AnimationMixerBase* computed = NewAnimationMixer(TypeDescriptionOf<T>());
        // ASSERT_NE returns from the function it stands in, which therefore has to return void. A
        // failure here ends only this helper; the calling test goes on with its next type.
        ASSERT_NE(constants, nullptr);
        ASSERT_NE(computed, nullptr);
        // The mixers are handed raw pointers into these lists. Growth of a vector moves the
        // unique_ptr objects but not what they point to, so the addresses stay valid while more
        // entries are added.
        std::vector<std::unique_ptr<PlaybackController>> controllers;
        std::vector<std::unique_ptr<SingleValue<T>>> singles;
        std::vector<std::unique_ptr<FixedValue<T>>> fixed;
        std::vector<std::unique_ptr<FixedValue<T>>> calledAmongConstants;
        const int count = 1 + int(random() % 12);
        for (int i = 0; i < count; ++i) {
            // About one weight in three comes from this list, to hit the edges that a uniform draw
            // would almost never produce: zero, a value below the 0.00001 at which a weight still
            // does not count, one just under 1, and 1 itself. The remainder taken below must match
            // the length of the list.
            static constexpr float kWeights[] = {0.0f, 1e-6f, 0.25f, 0.5f, 0.999995f, 1.0f};
            const float weight = random() % 3 ? std::uniform_real_distribution<float>(0.0f, 1.0f)(random)
                                              : kWeights[random() % 6];
            const float additiveMix = random() % 2 ? 1.0f : std::uniform_real_distribution<float>(0.0f, 1.0f)(random);
            // Only the four priorities 0, 5, 10 and 15 occur, so with up to twelve entries many
            // share a group and both averaging and layering are exercised. More than four entries
            // must share at least one.
            controllers.push_back(Playing(int32_t(random() % 4) * 5, weight, additiveMix));
            const T value = RandomMixValue<T>(random);
            singles.push_back(std::make_unique<SingleValue<T>>(value));
            fixed.push_back(std::make_unique<FixedValue<T>>(value));
            // The additive flag has to be set before AddValue, and on both twins, or the two
            // mixers would hold different contributions. The choice is drawn once for the pair.
            if (random() % 4 == 0) {
                singles.back()->mFlags |= Base::eValueAdditive;
                fixed.back()->mFlags |= Base::eValueAdditive;
            }
            AnimationValueInterfaceBase* mixed = singles.back().get();
            if (random() % 3 == 0) {
                calledAmongConstants.push_back(std::make_unique<FixedValue<T>>(value));
                calledAmongConstants.back()->mFlags = fixed.back()->mFlags;
                mixed = calledAmongConstants.back().get();
            }
            constants->AddValue(controllers.back().get(), mixed, Handle<TransitionMap>(), nullptr, 0);
            computed->AddValue(controllers.back().get(), fixed.back().get(), Handle<TransitionMap>(), nullptr, 0);
        }
        // The contribution scales each weight, so the same entries are mixed at three strengths: a
        // weight of 0.5 counts as 0.5, 0.35 and 0.15. Mixing the same mixer repeatedly also shows
        // that one walk leaves nothing behind that alters the next.
        for (const float c : {1.0f, 0.7f, 0.3f}) {
            ComputedValue<T> a, b;
            constants->ComputeValue(&a, nullptr, 0.0f, &c);
            computed->ComputeValue(&b, nullptr, 0.0f, &c);
            EXPECT_TRUE(SameRecord(a, b)) << "seed " << seed << ", round " << round << ", c " << c;
        }
        delete constants;
        delete computed;
    }
}

TEST_F(AnimationMixerTest, ConstantsMixExactlyAsValuesThatComputeTheSame) {
    ExpectConstantsMixAsComputedValues<float>(1);
    ExpectConstantsMixAsComputedValues<int>(2);
    ExpectConstantsMixAsComputedValues<bool>(3);
    ExpectConstantsMixAsComputedValues<Vector3>(4);
    ExpectConstantsMixAsComputedValues<Quaternion>(5);
    ExpectConstantsMixAsComputedValues<Transform>(6);
}

// A lone entry, constant or not, takes a shorter road than the general walk, which an entry with a passive one
// beside it still takes: the records of a lone constant and of a value computing the same agree to the bit on
// either road.
template <class T>
void ExpectALoneEntryMixesAsAConstant(uint32_t seed) {
    std::mt19937 random(seed);
    for (int round = 0; round < 60; ++round) {
        AnimationMixerBase* constant = NewAnimationMixer(TypeDescriptionOf<T>());
        AnimationMixerBase* computed = NewAnimationMixer(TypeDescriptionOf<T>());
        ASSERT_NE(constant, nullptr);
        ASSERT_NE(computed, nullptr);
        static constexpr float kWeights[] = {1e-5f, 0.25f, 0.5f, 0.999995f, 1.0f};
        // Half the weights are uniform from 0.0001 up, the other half come from the list, whose
        // first member lies right at the floor where a weight does not count. Zero is left out
        // here, since it is what makes the second entry passive.
        const float weight = random() % 2 ? std::uniform_real_distribution<float>(1e-4f, 1.0f)(random)
                                          : kWeights[random() % 5];
        std::unique_ptr<PlaybackController> lone = Playing(int32_t(random() % 4) * 5, weight);
        std::unique_ptr<PlaybackController> passive = Playing(int32_t(random() % 4) * 5, 0.0f);
        const T value = RandomMixValue<T>(random);
        SingleValue<T> single(value);
        FixedValue<T> fixed(value);
        FixedValue<T> waiting(RandomMixValue<T>(random));
        constant->AddValue(lone.get(), &single, Handle<TransitionMap>(), nullptr, 0);
        computed->AddValue(lone.get(), &fixed, Handle<TransitionMap>(), nullptr, 0);
        // Only odd rounds add the passive entry, and only to the computed mixer. Even rounds thus
        // compare two lone entries, odd rounds a lone constant with an entry that has company.
        if (round % 2) computed->AddValue(passive.get(), &waiting, Handle<TransitionMap>(), nullptr, 0);
        for (const float c : {1.0f, 0.7f, 0.3f}) {
            ComputedValue<T> a, b;
            constant->ComputeValue(&a, nullptr, 0.0f, &c);
            computed->ComputeValue(&b, nullptr, 0.0f, &c);
            EXPECT_TRUE(SameRecord(a, b)) << "seed " << seed << ", round " << round << ", c " << c;
        }
        // One evaluation for each of the three contributions, even when the drawn weight is as
        // small as 0.00001. The waiting value has weight 0 and must not be called, whether or not
        // it was added.
        EXPECT_EQ(fixed.mEvaluations, 3);
        EXPECT_EQ(waiting.mEvaluations, 0);
        delete constant;
        delete computed;
    }
}

TEST_F(AnimationMixerTest, ALoneEntryMixesExactlyAsALoneConstant) {
    ExpectALoneEntryMixesAsAConstant<float>(11);
    ExpectALoneEntryMixesAsAConstant<int>(12);
    ExpectALoneEntryMixesAsAConstant<bool>(13);
    ExpectALoneEntryMixesAsAConstant<Vector3>(14);
    ExpectALoneEntryMixesAsAConstant<Quaternion>(15);
    ExpectALoneEntryMixesAsAConstant<Transform>(16);
}

// A value derived from a constant computes its own result: its factor on the weight still applies.
TEST_F(AnimationMixerTest, ValuesDerivedFromConstantsComputeTheirOwnResults) {
    AnimationMixerBase* mixer = NewAnimationMixer(TypeDescriptionOf<float>());
    ASSERT_NE(mixer, nullptr);
    std::unique_ptr<PlaybackController> controller = Playing(1, 0.75f);
    SingleContributionValue<float> value(4.0f, 0.5f);
    mixer->AddValue(controller.get(), &value, Handle<TransitionMap>(), nullptr, 0);
    ComputedValue<float> result;
    const float c = 1.0f;
    mixer->ComputeValue(&result, nullptr, 0.0f, &c);
    // The controller's weight 0.75 times the value's own factor 0.5 gives 0.375, which a float
    // holds exactly, so plain equality will do. Had the mixer read the 4 in place as for a plain
    // constant, the contribution would have stayed 0.75.
    EXPECT_EQ(result.mValue, 4.0f);
    EXPECT_EQ(result.mContribution, 0.375f);
    delete mixer;
}

// A mix in which nothing counts must clear the contribution and leave the value as the caller had
// it. A caller therefore has to look at the contribution before using the value.
TEST_F(AnimationMixerTest, WithoutCountedWeightOnlyTheContributionIsWritten) {
    struct Case {
        const char* what;
        std::vector<Play<float>> plays;
    } cases[] = {
        {"no entries", {}},
        {"a weight exactly at the floor", {{1, 0.00001f, 50.0f}}},
    };
    for (const Case& c : cases) {
        MixerHarness<float> mixer;
        mixer.AddAll(c.plays);
        ComputedValue<float> result;
        // Recognisable marks that no entry supplies: a member that still holds its mark afterwards
        // was not written.
        result.mValue = 99.0f;
        result.mAdditiveValue = 5.0f;
        result.mContribution = 0.75f;
        result.mAdditiveMix = 0.25f;
        const float one = 1.0f;
        mixer.Mixer().ComputeValue(&result, nullptr, 0.0f, &one);
        EXPECT_EQ(result.mContribution, 0.0f) << c.what;
        EXPECT_EQ(result.mValue, 99.0f) << c.what;
        // The additive members are checked only for the empty mixer; for an entry at the floor the
        // test makes no claim about them.
        if (c.plays.empty()) {
            EXPECT_EQ(result.mAdditiveValue, 5.0f) << c.what;
            EXPECT_EQ(result.mAdditiveMix, 0.25f) << c.what;
        }
    }
}

TEST_F(AnimationMixerTest, WithoutScratchRoomTheResultsLiveOnTheHeap) {
    MixerHarness<String> mixer;
    mixer.Add({10, 0.5f, String("a text long enough to live outside any inline buffer")});
    mixer.Add({5, 1.0f, String("another text long enough to live outside any inline buffer")});
    const String expected = mixer.Mix().mValue;
    // Makes sure that the later comparison of texts is between real results and not between two
    // blank ones.
    ASSERT_FALSE(expected.empty());

    // Read after the expected text was made, so that whatever that string holds is on both sides
    // of the difference.
    const int64_t heapBefore = EngineHeap::BytesInUse();
    // Takes what is left of the scratch stack, so the following mix finds no room there. It must
    // be released before the test ends, or later users of the stack would run short as well.
    ASSERT_NE(ScratchStack::TakeRest(), nullptr);
    const ComputedValue<String> result = mixer.Mix();
    ScratchStack::ReleaseRest();
    EXPECT_EQ(result.mValue, expected);
    EXPECT_EQ(result.mContribution, 1.0f);
    EXPECT_EQ(EngineHeap::BytesInUse() - heapBefore, int64_t(0)) << "the records and their texts went back";
}

// A group of weight 1 covers what lies beneath it, so the walk stops there and the lower value is
// not even called. The evaluation counts prove this, where the result alone could not tell a
// skipped entry from one with a share of 0.
TEST_F(AnimationMixerTest, EntriesBelowAFullGroupAreNotEvaluated) {
    MixerHarness<float> mixer;
    FixedValue<float>& top = mixer.Add({10, 1.0f, 1.0f});
    FixedValue<float>& below = mixer.Add({5, 1.0f, 2.0f});
    EXPECT_EQ(mixer.Mix().mValue, 1.0f);
    EXPECT_EQ(top.mEvaluations, 1);
    EXPECT_EQ(below.mEvaluations, 0);

    // Each entry plays at its own controller's time.
    mixer.Controller(0).mCurrentTime = 2.5f;
    mixer.Mix();
    EXPECT_EQ(top.mLastTime, 2.5f);
}

// The expected numbers fit a share of 1 - weight × (1 - mix) for what passes through the upper
// group. Half weight with mix 0 lets 0.5 through, so the additive 2 arrives as 1; full weight with
// mix 0 lets nothing through, and the entry is not evaluated. The additive entry has weight 1, yet
// the plain value stays 7 and the contribution stays that of the upper entry.
TEST_F(AnimationMixerTest, AdditivePartsShowThroughGroupsThatLetThemPass) {
    struct Case {
        const char* what;
        float upperWeight;
        float upperMix;
        float additive;
        float mix;
        bool additiveEvaluated;
    } cases[] = {
        {"full group of mix 1", 1.0f, 1.0f, 2.0f, 1.0f, true},
        {"full group of mix 0", 1.0f, 0.0f, 0.0f, 0.0f, false},
        {"half group of mix 0", 0.5f, 0.0f, 1.0f, 0.5f, true},
    };
    for (const Case& c : cases) {
        MixerHarness<float> mixer;
        mixer.Add({10, c.upperWeight, 7.0f, false, c.upperMix});
        FixedValue<float>& additive = mixer.Add({5, 1.0f, 2.0f, true});
        const ComputedValue<float> result = mixer.Mix();
        EXPECT_FLOAT_EQ(result.mAdditiveValue, c.additive) << c.what;
        EXPECT_FLOAT_EQ(result.mAdditiveMix, c.mix) << c.what;
        EXPECT_FLOAT_EQ(result.mValue, 7.0f) << c.what;
        EXPECT_FLOAT_EQ(result.mContribution, c.upperWeight) << c.what;
        EXPECT_EQ(additive.mEvaluations, c.additiveEvaluated ? 1 : 0) << c.what;
    }
}

// Without the flag the paused entry still wins with its 5, being full and of higher priority. With
// the flag it is passed over although only its parent is paused, and the 9 beneath shows instead.
TEST_F(AnimationMixerTest, AMixerOfPausedTreesSkipsTheirEntriesWhenAskedTo) {
    for (bool skip : {false, true}) {
        MixerHarness<float> mixer;
        FixedValue<float>& paused = mixer.Add({10, 1.0f, 5.0f});
        mixer.Add({0, 1.0f, 9.0f});
        // The paused one plays under a paused root.
        PlaybackController root;
        root.SetActive(true);
        root.mFlags |= PlaybackController::eFlagPaused;
        mixer.Controller(0).SetParent(&root);
        if (skip) mixer.Mixer().mFlags |= Base::eMixerSkipPaused;

        EXPECT_EQ(mixer.Mix().mValue, skip ? 9.0f : 5.0f) << skip;
        EXPECT_EQ(paused.mEvaluations, skip ? 0 : 1) << skip;
        // The root is declared after the mixer and so destroyed before it. Detaching first keeps
        // the harness's controller from being left with a parent that is gone.
        mixer.Controller(0).Detach();
    }
}

// The entry's weight 0.5 reaches the inner mixer as its contribution. The plain 8 keeps its value
// and contributes 1 × 0.5; the additive 2 lies below a group of mix 1, passes in full and is
// scaled to 1.
TEST_F(AnimationMixerTest, ANestedMixerMixesWithTheWeightOfItsEntry) {
    MixerHarness<float> outer;
    AnimationMixerBase* inner = NewAnimationMixer(TypeDescriptionOf<float>());
    ASSERT_NE(inner, nullptr);
    auto innerController = Playing(1, 0.5f);
    auto plain = Playing(3, 1.0f);
    auto additive = Playing(2, 1.0f);
    FixedValue<float> eight(8.0f);
    FixedValue<float> two(2.0f);
    two.mFlags |= Base::eValueAdditive;
    inner->AddValue(plain.get(), &eight, Handle<TransitionMap>(), nullptr, 0);
    inner->AddValue(additive.get(), &two, Handle<TransitionMap>(), nullptr, 0);
    outer.Mixer().AddValue(innerController.get(), inner, Handle<TransitionMap>(), nullptr, 0);

    // The inner mixer is additive (it holds an additive value), so the outer walk adds its part too.
    const ComputedValue<float> result = outer.Mix();
    EXPECT_FLOAT_EQ(result.mValue, 8.0f);
    EXPECT_FLOAT_EQ(result.mContribution, 0.5f);
    EXPECT_FLOAT_EQ(result.mAdditiveValue, 1.0f) << "2, scaled by the inner entry's weight 0.5";
    EXPECT_FLOAT_EQ(result.mAdditiveMix, 1.0f);
    EXPECT_TRUE(inner->HasFlags(Base::eValueAdditive));

    // The outer mixer outlives the inner one, so the entry has to be removed before the value it
    // refers to is deleted.
    outer.Mixer().RemoveValue(innerController.get());
    delete inner;
}

// A float value that detaches the entries of a controller from its mixer while it is evaluated, then goes
// on reading itself; it counts its evaluations and its destruction outside itself.
class DetachingValue : public FixedValue<float> {
public:
    // Both counters belong to the test and must outlive this object, since the destructor still
    // writes to one of them. The mixer and the controller to detach are set later, once the
    // entries exist.
    DetachingValue(float fixed, int* evaluations, int* destroyed)
        : FixedValue<float>(fixed), mpEvaluations(evaluations), mpDestroyed(destroyed) {}
    ~DetachingValue() override { ++*mpDestroyed; }
    void ComputeValue(void* result, PlaybackController* controller, float time, const float* contribution) override {
        // The exchange clears the pointer before the call, so the removal happens once and later
        // evaluations are ordinary. The lines after it still use this object: if its own entry was
        // removed, it may be deleted only when the walk is over.
        if (PlaybackController* detach = std::exchange(mpDetach, nullptr)) mpMixer->RemoveValue(detach);
        FixedValue<float>::ComputeValue(result, controller, time, contribution);
        ++*mpEvaluations;
    }
    AnimationMixerBase* mpMixer = nullptr;
    PlaybackController* mpDetach = nullptr;
    int* mpEvaluations;
    int* mpDestroyed;
};

TEST_F(AnimationMixerTest, TheWalkSurvivesValuesThatDetachEntriesWhileTheyAreEvaluated) {
    // Priorities 3, 2, 1: two half groups over a full one, so the walk reaches all three.
    const Play<float> plays[3] = {{3, 0.5f, 10.0f}, {2, 0.5f, 20.0f}, {1, 1.0f, 40.0f}};
    // Mixes just the listed plays in a fresh harness with values that detach nothing, to give the
    // expected result. Keeping 1 and 2 gives 0.5×20 + 0.5×40 = 30; keeping 0 and 2 gives 0.5×10 +
    // 0.5×40 = 25.
    auto mixOf = [&](std::initializer_list<int> kept) {
        MixerHarness<float> reference;
        for (int i : kept) reference.Add(plays[i]);
        return reference.Mix().mValue;
    };
    struct Case {
        const char* what;
        int detached;      // the entry the first value detaches
        bool madeForEntry; // the first value is deleted with its entry
        std::vector<int> evaluated;
        // An entry that detaches itself still counts in the walk under way, since its evaluation
        // has begun. One detached before the walk reaches it is missing at once, so both results
        // are the same and its evaluation count stays 0.
        float first, second; // the walk during which it detaches, the next one
    } cases[] = {
        {"its own entry", 0, false, {1, 2, 2}, mixOf({0, 1, 2}), mixOf({1, 2})},
        {"its own entry, which deletes it", 0, true, {1, 2, 2}, mixOf({0, 1, 2}), mixOf({1, 2})},
        {"the next entry", 1, false, {2, 0, 2}, mixOf({0, 2}), mixOf({0, 2})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AnimationMixerBase* mixer = NewAnimationMixer(TypeDescriptionOf<float>());
        ASSERT_NE(mixer, nullptr);
        int evaluations[3] = {0, 0, 0};
        // Declared before the list of values, so that these counters still exist when the list
        // destroys its values and their destructors count.
        int destroyed[3] = {0, 0, 0};
        std::vector<std::unique_ptr<PlaybackController>> controllers;
        std::vector<std::unique_ptr<DetachingValue>> values;
        DetachingValue* detaching = nullptr;
        for (int i = 0; i < 3; ++i) {
            controllers.push_back(Playing(plays[i].mPriority, plays[i].mWeight));
            auto* value = new DetachingValue(plays[i].mValue, &evaluations[i], &destroyed[i]);
            // The flag hands the value to its entry, which deletes it; it must then stay out of
            // the list, or it would be deleted twice. The other values remain owned by the list in
            // each case.
            if (i == 0 && c.madeForEntry)
                value->mFlags |= Base::eValueRuntimeCreated;
            else
                values.emplace_back(value);
            mixer->AddValue(controllers[i].get(), value, Handle<TransitionMap>(), nullptr, 0);
            if (i == 0) detaching = value;
        }
        // Set only after the loop, when the controller to detach exists. The pointer is not used
        // after the first walk, because the value may be gone by then.
        detaching->mpMixer = mixer;
        detaching->mpDetach = controllers[size_t(c.detached)].get();

        const float one = 1.0f;
        ComputedValue<float> result;
        mixer->ComputeValue(&result, nullptr, 0.0f, &one);
        EXPECT_FLOAT_EQ(result.mValue, c.first);
        // Counts active and passive entries together: of the three, just the detached one may be
        // missing. The two checks that follow show that its controller is no longer referred to or
        // listened to by the mixer.
        EXPECT_EQ(mixer->mActiveValues.GetCount() + mixer->mPassiveValues.GetCount(), 2);
        EXPECT_EQ(controllers[size_t(c.detached)]->GetRefCount(), 0);
        EXPECT_EQ(controllers[size_t(c.detached)]->mListeners.GetCount(), 0);
        EXPECT_EQ(destroyed[0], c.madeForEntry ? 1 : 0) << "deleted once, after the walk";

        ComputedValue<float> again;
        mixer->ComputeValue(&again, nullptr, 0.0f, &one);
        EXPECT_FLOAT_EQ(again.mValue, c.second);
        // Totals over both walks: {1, 2, 2} means that the first entry took part once and then was
        // gone, {2, 0, 2} that the second was never called.
        EXPECT_EQ(std::vector<int>(evaluations, evaluations + 3), c.evaluated);
        delete mixer;
    }
}

// A lone entry whose value detaches it: its result still counts, and the value made for the entry goes
// only once the walk is over.
TEST_F(AnimationMixerTest, ALoneEntryThatDetachesItselfCountsAndGoesAfterTheWalk) {
    for (const bool madeForEntry : {false, true}) {
        SCOPED_TRACE(madeForEntry ? "made for its entry" : "owned elsewhere");
        AnimationMixerBase* mixer = NewAnimationMixer(TypeDescriptionOf<float>());
        ASSERT_NE(mixer, nullptr);
        int evaluations = 0;
        // Declared before the owner below, whose destructor still adds to it at the end of the
        // round.
        int destroyed = 0;
        std::unique_ptr<PlaybackController> controller = Playing(1, 0.5f);
        auto* value = new DetachingValue(6.0f, &evaluations, &destroyed);
        std::unique_ptr<DetachingValue> owned;
        if (madeForEntry)
            value->mFlags |= Base::eValueRuntimeCreated;
        else
            owned.reset(value);
        mixer->AddValue(controller.get(), value, Handle<TransitionMap>(), nullptr, 0);
        value->mpMixer = mixer;
        value->mpDetach = controller.get();

        const float one = 1.0f;
        ComputedValue<float> result;
        mixer->ComputeValue(&result, nullptr, 0.0f, &one);
        // The entry is removed before the value writes its result, yet 6 at weight 0.5 must come
        // out, so the walk may not depend on the entry still being in the mixer's lists.
        EXPECT_EQ(result.mValue, 6.0f);
        EXPECT_EQ(result.mContribution, 0.5f);
        EXPECT_EQ(evaluations, 1);
        EXPECT_EQ(destroyed, madeForEntry ? 1 : 0);
        EXPECT_EQ(mixer->mActiveValues.GetCount() + mixer->mPassiveValues.GetCount(), 0);
        EXPECT_EQ(controller->GetRefCount(), 0);
        delete mixer;
    }
}

TEST_F(AnimationMixerTest, OperationSevenMakesAMixerOfTheValueTypeOrNothing) {
    struct Case {
        const char* name;
        MetaClassDescription* type;
    } cases[] = {
#define ENGINE_MIXER_CASE(...) {"AnimationMixer<" #__VA_ARGS__ ">", TypeDescriptionOf<__VA_ARGS__>()},
        ENGINE_MIXED_VALUE_TYPES(ENGINE_MIXER_CASE)
#undef ENGINE_MIXER_CASE
    };
    for (const Case& c : cases) {
        AnimationMixerBase* mixer = NewAnimationMixer(c.type);
        ASSERT_NE(mixer, nullptr) << c.name;
        EXPECT_EQ(mixer->GetValueType(), c.type) << c.name;
        EXPECT_EQ(mixer->AsMixer(), mixer) << c.name;
        EXPECT_EQ(mixer->mMinAdditivePriority, AnimationMixerBase::kNoAdditivePriority) << c.name;
        MetaClassDescription* own = mixer->GetTypeDescription();
        std::string name(own->GetTypeName().c_str());
        // Spaces are dropped from both names before comparing, because the text made by the
        // preprocessor and the registered type name may be spaced differently.
        name.erase(std::remove(name.begin(), name.end(), ' '), name.end());
        std::string expected(c.name);
        expected.erase(std::remove(expected.begin(), expected.end(), ' '), expected.end());
        EXPECT_EQ(name, expected);
        // The description of a mixer must list its base class and nothing more; the member is
        // checked for null first because the next lines read through it.
        ASSERT_NE(own->mpFirstMember, nullptr) << c.name;
        EXPECT_STREQ(own->mpFirstMember->mName, "Baseclass_AnimationValueInterfaceBase") << c.name;
        EXPECT_EQ(own->mpFirstMember->mpNextMember, nullptr) << c.name;
        delete mixer;

        NewAnimationMixerParams suppressed;
        suppressed.mSuppress = 1;
        // Any address that is not null will do and it is never read through: only a handler that
        // really writes the member can turn it into null. The suppressed request still answers 1,
        // so the return value alone does not tell that a mixer was made.
        suppressed.mpMixer = reinterpret_cast<AnimationMixerBase*>(&suppressed);
        EXPECT_EQ(c.type->GetOperation(MetaOperation_NewAnimationMixer)(nullptr, c.type, nullptr, &suppressed), 1);
        EXPECT_EQ(suppressed.mpMixer, nullptr) << c.name;
    }

    // A type without operation 7 mixes nothing: the default answers 0 and leaves the result alone.
    MetaClassDescription* unmixed = TypeDescriptionOf<Matrix4>();
    EXPECT_EQ(unmixed->GetOperation(MetaOperation_NewAnimationMixer), nullptr);
    EXPECT_EQ(NewAnimationMixer(unmixed), nullptr);
    NewAnimationMixerParams params;
    EXPECT_EQ(MixerOpDefault(nullptr, unmixed, nullptr, &params), 0);
    EXPECT_EQ(params.mpMixer, nullptr);
    // A null type is accepted too and yields no mixer.
    EXPECT_EQ(NewAnimationMixer(nullptr), nullptr);
}

} // namespace
