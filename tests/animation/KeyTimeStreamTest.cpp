#include "GameEngine/animation/KeyTimeStream.h"
#include "animation/BitPackedTestWriter.h"

#include <gtest/gtest.h>

using namespace bitpacked;

namespace {

// Loads a framed time block written through the meta stream writer; answers ReadBlock's result.
struct LoadedTimes {
    explicit LoadedTimes(const Bytes& block) : mFixture([&](MetaStream& s) { WriteFramed(s, block); }) {
        EXPECT_TRUE(mFixture.Ok());
        mResult = mStream.ReadBlock(mFixture.Context());
    }
    LoadFixture mFixture;
    KeyTimeStream mStream;
    int32_t mResult = 0;
};

std::vector<uint32_t> DecodedTimeBits(KeyTimeStream& stream, int32_t count) {
    std::vector<uint32_t> bits;
    stream.Reset();
    for (int32_t i = 0; i < count; ++i) {
        stream.Advance(count);
        bits.push_back(FloatBits(stream.mCurTime));
    }
    return bits;
}

} // namespace

TEST(KeyTimeStreamTest, StateBeforeTheFirstKey) {
    KeyTimeStream stream;
    stream.Reset();
    EXPECT_EQ(FloatBits(stream.mCurTime), FloatBits(-0.033333335f));
    EXPECT_EQ(FloatBits(stream.mPrevTime), FloatBits(-0.033333335f));
    EXPECT_EQ(FloatBits(stream.mDelta), FloatBits(0.033333335f));
    EXPECT_EQ(stream.mKeyIndex, -1);
    EXPECT_EQ(stream.mBits.GetPosition(), 13u);
    EXPECT_EQ(stream.mBlockKeysLeft, 1);
}

TEST(KeyTimeStreamTest, StoredBlocksDecodeToKnownTimes) {
    struct Case {
        const char* mName;
        Bytes mFile; // the framing byte, then the block
        std::vector<uint32_t> mTimes;
    };
    const Case cases[] = {
        // Relative blocks without key bits continue the 1/30 s step.
        {"three even keys", {0x03, 0x00, 0xE0, 0x07}, {0x00000000, 0x3D088889, 0x3D888889}},
        {"four even keys", {0x03, 0x00, 0xE0, 0x1F}, {0x00000000, 0x3D088889, 0x3D888889, 0x3DCCCCCE}},
        // The fourth block of the first case is not relative: its step of 0 repeats the third key.
        {"a block of steps of 0", {0x03, 0x00, 0xE0, 0x07}, {0x00000000, 0x3D088889, 0x3D888889, 0x3D888889}},
    };
    for (const Case& c : cases) {
        const Bytes block(c.mFile.begin() + 1, c.mFile.end());
        ASSERT_EQ(c.mFile[0], block.size());
        LoadedTimes loaded(block);
        ASSERT_EQ(loaded.mResult, 1) << c.mName;
        const int32_t count = int32_t(c.mTimes.size());
        ASSERT_TRUE(loaded.mStream.CheckKeys(count)) << c.mName;
        EXPECT_EQ(DecodedTimeBits(loaded.mStream, count), c.mTimes) << c.mName;
    }
}

TEST(KeyTimeStreamTest, ReadBlockStandsOnTheFirstKey) {
    std::vector<float> times;
    LoadedTimes loaded(ExactTimeStream({0.5f, 0.75f}, &times));
    ASSERT_EQ(loaded.mResult, 1);
    EXPECT_EQ(loaded.mStream.mKeyIndex, 0);
    EXPECT_EQ(loaded.mStream.mPrevTime, 0.5f);
    EXPECT_EQ(loaded.mStream.mCurTime, 0.5f);
}

TEST(KeyTimeStreamTest, DecodeAllAddsAMicrosecond) {
    LoadedTimes loaded(EvenTimeStream(2));
    ASSERT_TRUE(loaded.mStream.CheckKeys(2));
    float times[2];
    loaded.mStream.DecodeAll(times, 2);
    EXPECT_EQ(FloatBits(times[0]), 0x358637BDu);
    EXPECT_EQ(FloatBits(times[1]), 0x3D088995u);
}

TEST(KeyTimeStreamTest, ScalesFromTheTableOrRawFloats) {
    struct Case {
        const char* mName;
        uint32_t mFractionBits, mScaleIndex, mScaleCode;
        float mRawScale;
        float mExpectedStep; // the one key's step, code 1 of a 1-bit width
    };
    const Case cases[] = {
        {"index 5 without a fraction is exactly 1", 0, 5, 0, 0.0f, 1.0f},
        {"4-bit fraction 15 of 0.5", 4, 3, 15, 0.0f, 0.5f},
        {"4-bit fraction 0 of 0.5", 4, 3, 0, 0.0f, 0.0f},
        {"index 1 is a sixth", 0, 1, 0, 0.0f, 1.0f / 6.0f},
        {"index 7 stores a raw float", 4, 7, 0, 0.125f, 0.125f},
    };
    for (const Case& c : cases) {
        TimeStreamLayout layout;
        layout.mWidthBits = 1;
        layout.mFractionBits = c.mFractionBits;
        layout.mScaleIndex = c.mScaleIndex;
        layout.mBlocks = {{false, 1, 1, c.mScaleCode, c.mRawScale, {1}}};
        LoadedTimes loaded(BuildTimeStream(layout));
        ASSERT_TRUE(loaded.mStream.CheckKeys(1)) << c.mName;
        EXPECT_EQ(loaded.mStream.mCurTime, -1.0f / 30.0f + c.mExpectedStep) << c.mName;
    }
}

TEST(KeyTimeStreamTest, RelativeBlocksCorrectThePreviousStep) {
    // Width 4 and scale 0.5: q 15 makes the step 0.5 larger, q 0 makes it 0.5 smaller.
    TimeStreamLayout layout;
    layout.mWidthBits = 3;
    layout.mCountBits = 2;
    layout.mFractionBits = 4;
    layout.mScaleIndex = 3;
    layout.mBlocks = {{false, 1, 1, 15, 0.0f, {0}},        // a step of 0: key 0 at -1/30
                    {true, 4, 2, 15, 0.0f, {15, 15}},   // steps 0.5 then 1.0
                    {true, 4, 1, 15, 0.0f, {0}}};       // step 0.5
    LoadedTimes loaded(BuildTimeStream(layout));
    ASSERT_TRUE(loaded.mStream.CheckKeys(4));
    const float t0 = -1.0f / 30.0f;
    const std::vector<uint32_t> expected = {FloatBits(t0), FloatBits(t0 + 0.5f), FloatBits(t0 + 0.5f + 1.0f),
                                            FloatBits(t0 + 0.5f + 1.0f + 0.5f)};
    EXPECT_EQ(DecodedTimeBits(loaded.mStream, 4), expected);
}

TEST(KeyTimeStreamTest, AStoredCountOfZeroCoversTwoHundredFiftySixKeys) {
    // One relative block of "0" keys, then a non-relative block that stops the steps.
    TimeStreamLayout layout;
    layout.mCountBits = 2;
    layout.mBlocks = {{true, 0, 0, 0, 0.0f, {}}, {false, 0, 2, 0, 0.0f, {}}};
    LoadedTimes loaded(BuildTimeStream(layout));
    ASSERT_TRUE(loaded.mStream.CheckKeys(258));
    loaded.mStream.Reset();
    std::vector<float> steps;
    for (int32_t i = 0; i < 258; ++i) {
        const float before = loaded.mStream.mCurTime;
        loaded.mStream.Advance(258);
        steps.push_back(loaded.mStream.mCurTime - before);
    }
    EXPECT_GT(steps[255], 0.03f) << "key 255 still belongs to the first block";
    EXPECT_EQ(steps[256], 0.0f) << "key 256 starts the second block";
    EXPECT_EQ(steps[257], 0.0f);
}

TEST(KeyTimeStreamTest, LongBlockLengthsFollowTheEscape) {
    // 254 stored bytes keep the one-byte length; 255 and more take the escape and a 16-bit length. The
    // value read after the block shows where the reader stopped.
    for (size_t size : {254u, 255u, 600u}) {
        Bytes block = EvenTimeStream(4);
        block.resize(size, 0);
        LoadFixture fixture([&](MetaStream& s) {
            WriteFramed(s, block);
            uint32_t marker = 0xA5A5A5A5;
            s.ValueU32(&marker);
        });
        ASSERT_TRUE(fixture.Ok());
        KeyTimeStream stream;
        ASSERT_EQ(stream.ReadBlock(fixture.Context()), 1) << size;
        EXPECT_EQ(stream.mBits.GetBitLength(), 8 * size);
        uint32_t marker = 0;
        EXPECT_TRUE(fixture.Stream().ValueU32(&marker));
        EXPECT_EQ(marker, 0xA5A5A5A5u) << size;
    }
}

TEST(KeyTimeStreamTest, FindIntervalWalksForwardAndRewindsOnlyForEarlierTimes) {
    std::vector<float> t;
    LoadedTimes loaded(ExactTimeStream({0.0f, 0.25f, 0.5f, 1.0f}, &t));
    KeyTimeStream& stream = loaded.mStream;
    ASSERT_TRUE(stream.CheckKeys(4));
    struct Step {
        float mTime;
        int32_t mIndex;
        float mT0, mT1;
    };
    const Step steps[] = {
        {0.5f, 1, 0.25f, 0.5f},  // the third key's time, coming from earlier: the pair that ends there
        {0.25f, 1, 0.25f, 0.5f}, // the second key's time right after: the current pair holds it
        {0.75f, 2, 0.5f, 1.0f},
        {5.0f, 3, 1.0f, 1.0f},   // past the end: the last key twice
        {5.5f, 3, 1.0f, 1.0f},
        {0.1f, 0, 0.0f, 0.25f},  // earlier: from the first key again
        {-1.0f, 0, 0.0f, 0.0f},  // before the first key
        {0.0f, 0, 0.0f, 0.0f},
        {1.0f, 2, 0.5f, 1.0f},
    };
    for (const Step& s : steps) {
        float t0 = -9.0f, t1 = -9.0f;
        EXPECT_EQ(stream.FindInterval(s.mTime, 4, t0, t1), s.mIndex) << s.mTime;
        EXPECT_EQ(t0, s.mT0) << s.mTime;
        EXPECT_EQ(t1, s.mT1) << s.mTime;
    }
}

TEST(KeyTimeStreamTest, ABackwardSearchEqualsAFreshStream) {
    std::vector<float> t;
    const Bytes block = ExactTimeStream({0.0f, 0.125f, 0.5f, 0.625f, 2.0f}, &t);
    LoadedTimes walked(block);
    ASSERT_TRUE(walked.mStream.CheckKeys(5));
    float t0, t1;
    walked.mStream.FindInterval(5.0f, 5, t0, t1);
    const int32_t back = walked.mStream.FindInterval(0.55f, 5, t0, t1);
    LoadedTimes fresh(block);
    ASSERT_TRUE(fresh.mStream.CheckKeys(5));
    float f0, f1;
    EXPECT_EQ(fresh.mStream.FindInterval(0.55f, 5, f0, f1), back);
    EXPECT_EQ(back, 2);
    EXPECT_EQ(f0, t0);
    EXPECT_EQ(f1, t1);
    EXPECT_EQ(walked.mStream.mKeyIndex, fresh.mStream.mKeyIndex);
}

TEST(KeyTimeStreamTest, DamagedBlocksFailTheCheck) {
    TimeStreamLayout wide;
    wide.mWidthBits = 6;
    wide.mBlocks = {{false, 32, 1, 0, 0.0f, {0}}};

    Bytes noFloat;
    {
        BitWriter w; // header, then a block announcing key bits but cut before its float
        w.Write(1, 3);
        w.Write(0, 3);
        w.Write(0, 4);
        w.Write(7, 3);
        w.Write(0, 1);
        w.Write(1, 1);
        w.Write(1, 1);
        noFloat = w.GetBytes();
    }

    TimeStreamLayout oneKey;
    oneKey.mWidthBits = 1;
    oneKey.mBlocks = {{true, 0, 1, 0, 0.0f, {}}};
    ASSERT_EQ(BuildTimeStream(oneKey).size(), 2u);

    struct Case {
        const char* mName;
        Bytes mBlock;
        int32_t mCount;
    };
    const Case cases[] = {
        {"a width of 32", BuildTimeStream(wide), 1},
        {"a raw scale without its float", noFloat, 1},
        // One block of one key fills exactly two bytes: a second key has no block header to read. (Keys
        // that zero padding bits can still describe cannot be told from stored ones.)
        {"more keys than the block holds", BuildTimeStream(oneKey), 2},
        {"no header", Bytes{0x00}, 1},
        {"an empty block", Bytes{}, 1},
    };
    for (const Case& c : cases) {
        LoadedTimes loaded(c.mBlock);
        ASSERT_EQ(loaded.mResult, 1) << c.mName;
        EXPECT_FALSE(loaded.mStream.CheckKeys(c.mCount)) << c.mName;
        EXPECT_TRUE(loaded.mStream.IsDamaged()) << c.mName;
    }
    // A track without keys reads nothing of its block.
    LoadedTimes empty(Bytes{});
    EXPECT_TRUE(empty.mStream.CheckKeys(0));
}

TEST(KeyTimeStreamTest, ABlockTheArenaCannotHoldFailsTheRead) {
    const Bytes block = EvenTimeStream(3);
    LoadFixture fixture([&](MetaStream& s) { WriteFramed(s, block); }, 2);
    KeyTimeStream stream;
    EXPECT_EQ(stream.ReadBlock(fixture.Context()), 0);
    EXPECT_GT(fixture.Stream().ErrorCount(), 0u);

    LoadFixture cut([&](MetaStream& s) {
        uint8_t n = 40;
        s.ValueU8(&n);
        uint8_t few[3] = {1, 2, 3};
        s.RawBytes(few, 3);
    });
    EXPECT_EQ(stream.ReadBlock(cut.Context()), 0) << "a block cut short";
}
