/*
 * Loads compressed phoneme tracks from hand-built byte streams and checks the keys they give back.
 * A layout struct becomes bytes through the test writer, LoadedPhonemes frames the value and time
 * blocks into a stream and serializes a track from it, and At asks that track for the key at one
 * time. The tests start from the same four keys, so an expected value can be worked out from the
 * codes in FourKeys. Evaluating moves a decoder that lives in the track, which is why the order of
 * the requested times matters to some tests.
 */
#include "GameEngine/animation/CompressedPhonemeKeys.h"
#include "GameEngine/animation/KeyframedValueInterface.h"
#include "GameEngine/containers/ComputedValue.h"
#include "animation/BitPackedTestWriter.h"

#include <gtest/gtest.h>

using namespace bitpacked;

namespace compressedphonemekeystest {

struct LoadedPhonemes {
    LoadedPhonemes(const Bytes& values, const Bytes& times)
        : mFixture([&](MetaStream& s) {
              // Values go before times because Serialize takes the two framed blocks from the
              // stream in this order.
              WriteFramed(s, values);
              WriteFramed(s, times);
          }) {
        EXPECT_TRUE(mFixture.Ok());
        // The result is stored rather than asserted, because the damaged tracks are expected to
        // give 0 here while a good load gives 1.
        mResult = mTrack.Serialize(mFixture.Context(), 0);
    }
    LoadFixture mFixture;
    CompressedPhonemeKeys mTrack;
    int32_t mResult = 0;
};

ComputedValue<PhonemeKey> At(CompressedPhonemeKeys& track, float time, float contribution = 1.0f) {
    ComputedValue<PhonemeKey> result;
    track.ComputeValue(&result, nullptr, time, &contribution);
    return result;
}

void ExpectKey(const PhonemeKey& got, const char* phoneme, float fadeIn, float hold, float fadeOut, float target) {
    EXPECT_EQ(got.mPhoneme, Symbol(phoneme));
    EXPECT_EQ(got.mFadeInTime, fadeIn);
    EXPECT_EQ(got.mHoldTime, hold);
    EXPECT_EQ(got.mFadeOutTime, fadeOut);
    EXPECT_EQ(got.mTargetContribution, target);
}

// Keys at 0, 1, 2 and 3 s: two blocks, one with 2-bit codes and range 3, one whose widths are all 0 with
// range 0.5.
PhonemeStreamLayout FourKeys() {
    PhonemeStreamLayout layout;
    layout.mKeyCount = 4;
    // In the first block a code stands for code / 3 of the range: key 0 has index 1 (EE), fade-in
    // code 3 for 3.0, hold code 1 for 1.0 and fade-out code 0. The target weight is code / 3
    // without the range, so key 1's last code gives 1/3.
    layout.mBlocks = {{{2, 2, 2, 2}, 2, 3.0f, {{1, 3, 1, 0, 3}, {12, 0, 3, 2, 1}}},
                    {{0, 0, 0, 0}, 2, 0.5f, {{5, 0, 0, 0, 0}, {11, 0, 0, 0, 0}}}};
    return layout;
}

Bytes FourTimes() { return ExactTimeStream({0.0f, 1.0f, 2.0f, 3.0f}); }

// One key time filling exactly two bytes: no padding bits that could pass for more keys.
Bytes OneKeyTime() {
    TimeStreamLayout layout;
    layout.mWidthBits = 1;
    layout.mBlocks = {{true, 0, 1, 0, 0.0f, {}}};
    return BuildTimeStream(layout);
}


TEST(CompressedPhonemeKeysTest, KeysDecodeThroughTheirBlocksAndTheTable) {
    LoadedPhonemes loaded(BuildPhonemeStream(FourKeys()), FourTimes());
    ASSERT_EQ(loaded.mResult, 1);
    EXPECT_EQ(loaded.mTrack.GetKeyCount(), 4);
    ExpectKey(At(loaded.mTrack, 0.0f).mValue, "EE", 3.0f, 1.0f, 0.0f, 1.0f);
    ExpectKey(At(loaded.mTrack, 1.5f).mValue, "Neutral", 0.0f, 3.0f, 2.0f, 1.0f / 3.0f);
    // Widths of 0: the range for both fades, no hold, full weight.
    ExpectKey(At(loaded.mTrack, 2.5f).mValue, "MM", 0.5f, 0.0f, 0.5f, 1.0f);
    ExpectKey(At(loaded.mTrack, 3.5f).mValue, "Default", 0.5f, 0.0f, 0.5f, 1.0f);

    // Without index bits every key is the table's first entry.
    PhonemeStreamLayout noIndex = FourKeys();
    noIndex.mIndexBits = 0;
    LoadedPhonemes first(BuildPhonemeStream(noIndex), FourTimes());
    ASSERT_EQ(first.mResult, 1);
    EXPECT_EQ(At(first.mTrack, 2.5f).mValue.mPhoneme, Symbol("AA"));
}

TEST(CompressedPhonemeKeysTest, KeysHoldUntilTheNextAndEarlierTimesDecodeAgain) {
    const Bytes values = BuildPhonemeStream(FourKeys()), times = FourTimes();
    LoadedPhonemes playing(values, times);
    ASSERT_EQ(playing.mResult, 1);
    struct Step {
        float mTime;
        const char* mPhoneme;
    };
    // A time on a key takes the interval that ends there: the earlier key, unblended.
    const Step steps[] = {{-1.0f, "EE"}, {0.5f, "EE"},  {1.0f, "EE"}, {1.01f, "Neutral"}, {2.99f, "MM"},
                          {9.0f, "Default"}, {0.25f, "EE"}, {2.5f, "MM"}, {1.5f, "Neutral"}};
    // The playing track carries its decoder from step to step: 9.0 leaves it in the second block
    // and 0.25 sends it back to the first. The fresh track sees a single time, so its fades and
    // weight cannot depend on earlier requests.
    for (const Step& s : steps) {
        SCOPED_TRACE(s.mTime);
        LoadedPhonemes fresh(values, times);
        const PhonemeKey got = At(playing.mTrack, s.mTime).mValue;
        EXPECT_EQ(got.mPhoneme, Symbol(s.mPhoneme));
        const PhonemeKey expected = At(fresh.mTrack, s.mTime).mValue;
        EXPECT_EQ(got.mFadeInTime, expected.mFadeInTime);
        EXPECT_EQ(got.mTargetContribution, expected.mTargetContribution);
    }
}

TEST(CompressedPhonemeKeysTest, ResultsFollowTheAdditiveFlagAndEmptyTracksGiveTheDefaultKey) {
    LoadedPhonemes loaded(BuildPhonemeStream(FourKeys()), FourTimes());
    ASSERT_EQ(loaded.mResult, 1);
    const ComputedValue<PhonemeKey> plain = At(loaded.mTrack, 0.0f, 0.25f);
    EXPECT_EQ(plain.mContribution, 0.25f);
    EXPECT_EQ(plain.mValue.mPhoneme, Symbol("EE"));

    // With the flag set the key moves to the additive slot and the contribution drops to 0, where
    // the plain call above passed 0.25 through.
    loaded.mTrack.mFlags |= AnimationValueInterfaceBase::eValueAdditive;
    const ComputedValue<PhonemeKey> additive = At(loaded.mTrack, 0.0f, 0.25f);
    EXPECT_EQ(additive.mContribution, 0.0f);
    ExpectKey(additive.mAdditiveValue, "EE", 3.0f, 1.0f, 0.0f, 1.0f); // not scaled
    EXPECT_EQ(additive.mValue.mPhoneme, Symbol("Neutral")) << "the value slot is left alone";

    PhonemeStreamLayout none;
    // Zero keys with no time bytes is a valid track, so the load gives 1 and not an error.
    LoadedPhonemes empty(BuildPhonemeStream(none), Bytes{});
    ASSERT_EQ(empty.mResult, 1);
    ComputedValue<PhonemeKey> result;
    // The result starts with a phoneme and a weight that differ from the expected ones, so the
    // checks below show that ComputeValue overwrites both even without keys.
    result.mValue.mPhoneme = Symbol("AA");
    result.mContribution = 1.0f;
    const float one = 1.0f;
    empty.mTrack.ComputeValue(&result, nullptr, 1.0f, &one);
    ExpectKey(result.mValue, "Neutral", 0.0f, 0.0f, 0.0f, 1.0f);
    EXPECT_EQ(result.mContribution, 0.0f);
}

TEST(CompressedPhonemeKeysTest, KeysAreHandedOutWithTheirTimes) {
    LoadedPhonemes loaded(BuildPhonemeStream(FourKeys()), FourTimes());
    ASSERT_EQ(loaded.mResult, 1);
    // Move the track's own decoder first: handing the keys out must not disturb it.
    At(loaded.mTrack, 2.5f);
    float times[4];
    int32_t modes[4];
    PhonemeKey keys[4];
    EXPECT_EQ(loaded.mTrack.GetKeys(times, modes, keys), 4);
    const char* phonemes[4] = {"EE", "Neutral", "MM", "Default"};
    for (int k = 0; k < 4; ++k) {
        // Times come out 1e-6 above the ones written. This agrees with the hold rule: 1.0 lies
        // just before the second key and still takes the first.
        EXPECT_EQ(times[k], float(k) + 1e-6f);
        EXPECT_EQ(modes[k], eTangentFlat);
        EXPECT_EQ(keys[k].mPhoneme, Symbol(phonemes[k]));
    }
    // Null arrays are allowed and still give the key count, so a caller can ask for the size
    // first.
    EXPECT_EQ(loaded.mTrack.GetKeys(nullptr, nullptr, nullptr), 4);
    // 2.6 lies in the same interval as the 2.5 requested before GetKeys, so a decoder disturbed by
    // handing out keys would show here.
    EXPECT_EQ(At(loaded.mTrack, 2.6f).mValue.mPhoneme, Symbol("MM"));
}

TEST(CompressedPhonemeKeysTest, DamagedTracksFailToLoad) {
    // Builds a good track with one change applied, so a failed load can be traced to that change
    // alone.
    auto with = [](auto change) {
        PhonemeStreamLayout layout = FourKeys();
        change(layout);
        return BuildPhonemeStream(layout);
    };
    struct Case {
        const char* mName;
        Bytes mValues;
        Bytes mTimes;
    };
    // Index 12 loads in FourKeys, so 13 is the first one past the phoneme table. The track with
    // nine keys gets nine times, so the time stream cannot be what makes it fail.
    const Case cases[] = {
        {"a phoneme index of 13", with([](PhonemeStreamLayout& s) { s.mBlocks[1].mKeys[1].mIndex = 13; }), FourTimes()},
        {"a width of 32", with([](PhonemeStreamLayout& s) {
             // The width 32 needs six bits, so the field that stores it is widened first;
             // otherwise the writer could not express the bad value.
             s.mWidthFieldBits[1] = 6;
             s.mBlocks[0].mWidths[1] = 32;
         }),
         FourTimes()},
        {"more keys than the blocks hold", with([](PhonemeStreamLayout& s) { s.mKeyCount = 9; }),
         ExactTimeStream({0, 1, 2, 3, 4, 5, 6, 7, 8})},
        {"fewer key times than keys", BuildPhonemeStream(FourKeys()), OneKeyTime()},
        {"a block shorter than its header", Bytes{4, 0, 0}, FourTimes()},
    };
    for (const Case& c : cases) {
        LoadedPhonemes loaded(c.mValues, c.mTimes);
        EXPECT_EQ(loaded.mResult, 0) << c.mName;
        // A failed load leaves an empty track, which can still be evaluated and then contributes
        // nothing.
        EXPECT_EQ(loaded.mTrack.GetKeyCount(), 0) << c.mName;
        EXPECT_GT(loaded.mFixture.Stream().ErrorCount(), 0u) << c.mName;
        EXPECT_EQ(At(loaded.mTrack, 1.0f).mContribution, 0.0f) << c.mName;
    }
}

} // namespace compressedphonemekeystest
