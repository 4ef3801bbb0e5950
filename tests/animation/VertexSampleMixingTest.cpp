/*
 * Checks the arithmetic of vertex sample blocks and the way the mixer combines values that hold
 * them. The first tests call block operations directly, against hand-worked numbers and then
 * against plain scalar loops compared bit for bit. The mixer tests wrap blocks in position or
 * normal values, play them with a priority and a weight, and look at both the resulting floats and
 * which block the result points at. Blocks are held through shared pointers, so a recurring
 * concern is that an operation on one holder leaves the samples seen by another unchanged.
 */
#include "GameEngine/render/RxVertexSampleData.h"
#include "animation/MixerTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <vector>

namespace vertexsamplemixingtest {

using Positions = RxVertexBufferSample<RxPositionSampleData, RxHeapAllocator>;
using Normals = RxVertexBufferSample<RxNormalSampleData, RxHeapAllocator>;
using Block = RxVertexSampleDataBase;

// A block of these floats, three a sample unless the sample size says otherwise (the rest zero).
Ptr<Block> BlockOf(const std::vector<float>& xyz, int32_t vertSize = 12) {
    // The sample size is in bytes: 12 holds exactly three floats, 16 leaves room for a fourth. A
    // size below 12 works here with an empty list alone, because the loop below writes three
    // floats into each sample.
    Ptr<Block> block(Block::Create(&RxHeapAllocator::sInstance, vertSize));
    const int32_t count = int32_t(xyz.size() / 3);
    // EXPECT rather than ASSERT, because a fatal assertion returns without a value and cannot be
    // used in a function that returns one.
    EXPECT_TRUE(block->Resize(count));
    for (int32_t i = 0; i < count; ++i)
        for (int c = 0; c < 3; ++c) static_cast<float*>(block->GetSample(i))[c] = xyz[size_t(i) * 3 + size_t(c)];
    return block;
}

// Reads three floats a sample whatever the sample size, so a fourth float does not show up in the
// result and has to be checked on its own. Samples must be at least 12 bytes.
std::vector<float> FloatsOf(Block& block) {
    std::vector<float> out;
    for (int32_t i = 0; i < block.mNumVerts; ++i)
        for (int c = 0; c < 3; ++c) out.push_back(static_cast<float*>(block.GetSample(i))[c]);
    return out;
}

TEST(VertexSampleDataTest, ArithmeticGrowsTheBlockAndWorksOnThreeFloatsASample) {
    enum Op { eLerp, eAdd, eAddScaled };
    struct Case {
        const char* name;
        Op op;
        int32_t vertSize;
        std::vector<float> to, from;
        float amount;
        int32_t start;
        std::vector<float> expected;
    };
    // Worked by hand: the lerp takes 2 to 2 + (0 - 2) * 0.5 = 1. A target that is too short grows,
    // and its new samples count as zero: 0 + 4 * 0.5 = 2. Starting at sample 2 of an empty block
    // gives three samples, the first two of them zero.
    const Case cases[] = {
        {"lerp half way", eLerp, 12, {0, 0, 0, 2, 2, 2}, {4, 4, 4, 0, 0, 0}, 0.5f, 0, {2, 2, 2, 1, 1, 1}},
        {"add from a start sample", eAdd, 12, {1, 1, 1, 1, 1, 1}, {5, 6, 7}, 0.0f, 1, {1, 1, 1, 6, 7, 8}},
        {"add scaled grows a short block", eAddScaled, 12, {1, 0, 0}, {2, 2, 2, 4, 4, 4}, 0.5f, 0, {2, 1, 1, 2, 2, 2}},
        {"add scaled past the end", eAddScaled, 12, {}, {2, 4, 6}, 0.5f, 2, {0, 0, 0, 0, 0, 0, 1, 2, 3}},
        {"wide samples keep their fourth float", eAdd, 16, {1, 1, 1, 1, 1, 1}, {1, 2, 3, 4, 5, 6}, 0.0f, 0, {2, 3, 4, 5, 6, 7}},
    };
    for (const Case& c : cases) {
        Ptr<Block> to = BlockOf(c.to, c.vertSize);
        Ptr<Block> from = BlockOf(c.from, c.vertSize);
        // BlockOf does not set the fourth float, so the target gets a marker there that must still
        // be present after the operation.
        if (c.vertSize == 16)
            for (int32_t i = 0; i < to->mNumVerts; ++i) static_cast<float*>(to->GetSample(i))[3] = 9.0f;
        bool done = false;
        switch (c.op) {
        case eLerp: done = to->Lerp(*from, c.amount, c.start); break;
        case eAdd: done = to->Add(*from, c.start); break;
        case eAddScaled: done = to->AddScaled(*from, c.amount, c.start); break;
        }
        ASSERT_TRUE(done) << c.name;
        // Exact comparison works because these inputs and results are small numbers that a float
        // holds without rounding.
        EXPECT_EQ(FloatsOf(*to), c.expected) << c.name;
        if (c.vertSize == 16) {
            EXPECT_EQ(static_cast<float*>(to->GetSample(1))[3], 9.0f) << c.name;
        }
    }

    // Samples too small for three floats are refused untouched.
    Ptr<Block> narrow = BlockOf({}, 8);
    // Resized by hand, since BlockOf would write 12 bytes into each 8-byte sample if it were given
    // floats.
    ASSERT_TRUE(narrow->Resize(2));
    Ptr<Block> wide = BlockOf({1, 1, 1});
    // The small samples are tried both as the target and as the source; either way the call must
    // return false.
    EXPECT_FALSE(narrow->Add(*wide));
    EXPECT_FALSE(wide->Add(*narrow));
    EXPECT_EQ(FloatsOf(*wide), (std::vector<float>{1, 1, 1}));
}

TEST(VertexSampleDataTest, NormalizeEqualsAndCopySamples) {
    // The first sample has length 5, giving 3/5 and 4/5. The last has a squared length of about
    // 1e-22, which is below the 1e-20 limit that the plain loop in the next test spells out.
    Ptr<Block> normals = BlockOf({3, 0, 4, 0, 0, 0, 0, 1e-11f, 0});
    normals->Normalize();
    const std::vector<float> got = FloatsOf(*normals);
    EXPECT_FLOAT_EQ(got[0], 0.6f);
    EXPECT_FLOAT_EQ(got[2], 0.8f);
    EXPECT_EQ(got[4], 0.0f) << "a zero sample stays";
    EXPECT_EQ(got[7], 1e-11f) << "a sample too short to divide by stays";

    Ptr<Block> a = BlockOf({1, 2, 3});
    EXPECT_TRUE(a->Equals(*BlockOf({1, 2, 3})));
    EXPECT_FALSE(a->Equals(*BlockOf({1, 2, 4})));
    EXPECT_FALSE(a->Equals(*BlockOf({1, 2, 3, 0, 0, 0})));
    // The same three floats in 16-byte samples: blocks of different sample sizes are not equal.
    EXPECT_FALSE(a->Equals(*BlockOf({1, 2, 3}, 16)));

    // Copying into a value that shares its block leaves the other holder's samples alone.
    Positions source;
    source.mpData = BlockOf({7, 8, 9, 1, 1, 1});
    Positions shared;
    shared.mpData = a;
    // Three pointers now share one block. CopySamples has to give its own value a different block
    // before writing, or the samples of the other two would change with it.
    Ptr<Block> otherHolder = a;
    ASSERT_TRUE(shared.CopySamples(source));
    EXPECT_NE(shared.mpData.Get(), a.Get());
    EXPECT_TRUE(shared.mpData->Equals(*source.mpData));
    EXPECT_EQ(FloatsOf(*a), (std::vector<float>{1, 2, 3}));
    Positions empty;
    // Copying from a value that was given no block succeeds and leaves a block of zero samples,
    // not a null pointer.
    ASSERT_TRUE(shared.CopySamples(empty));
    EXPECT_EQ(shared.mpData->mNumVerts, 0);
}

// The sample arithmetic runs on wide vectors in blocks and one float at a time at the ends: every count and
// every kind of float (zero, too short to divide by, denormal, infinite, not a number) must come out bit for
// bit as the plain loop computes it.
TEST(VertexSampleDataTest, EveryRoadGivesThePlainLoopsFloats) {
    const float specials[] = {0.0f, -0.0f, 1e-11f, 1e-30f, 1e-40f, 3.0f, -4.0f, 1e20f, 3e38f,
                              std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()};
    // A fixed-seed generator, so a failure repeats. When the top four bits are zero, about one
    // draw in 16, it picks a special float; otherwise it centres a 24-bit number on zero and
    // scales it to roughly -83.9 to 83.9.
    auto floatsFor = [&](int32_t count, uint32_t seed) {
        std::vector<float> xyz(size_t(count) * 3);
        uint32_t state = seed;
        for (size_t i = 0; i < xyz.size(); ++i) {
            state = state * 1664525u + 1013904223u;
            xyz[i] = (state >> 28) == 0 ? specials[(state >> 8) % std::size(specials)]
                                         : float(int32_t(state >> 8) - (1 << 23)) * 1e-5f;
        }
        return xyz;
    };
    // Compares bit patterns because float equality would call a NaN different from itself and
    // treat 0 and -0 as equal. The empty check keeps memcpy away from the possibly null data
    // pointer of an empty vector.
    auto bitsOf = [](const std::vector<float>& f) {
        std::vector<uint32_t> bits(f.size());
        if (!f.empty()) std::memcpy(bits.data(), f.data(), f.size() * sizeof(float));
        return bits;
    };
    auto block = [](const std::vector<float>& xyz) { return BlockOf(xyz); };
    // Counts just below, at and just above multiples of 8 and 16, so that runs end both on and off
    // a block boundary.
    const int32_t counts[] = {0, 1, 2, 3, 5, 7, 8, 9, 15, 16, 17, 23, 24, 25, 31, 32, 33, 47, 48, 49, 63, 64, 100, 257};
    for (int32_t count : counts) {
        const std::vector<float> to = floatsFor(count, uint32_t(count) * 7u + 1u);
        const std::vector<float> from = floatsFor(count, uint32_t(count) * 13u + 5u);

        std::vector<float> expected = to;
        for (size_t i = 0; i + 2 < expected.size(); i += 3) {
            float* f = &expected[i];
            const float m = f[0] * f[0] + f[1] * f[1] + f[2] * f[2];
            // A NaN fails this comparison and is therefore not skipped: it spreads to the whole
            // sample. For 1e20 the square overflows to infinity, the inverse becomes 0 and so does
            // the float.
            if (m < 1e-20f) continue;
            // Multiplying by the inverse can round differently from dividing by the root, so the
            // order of operations here is part of the expected result.
            const float inv = 1.0f / std::sqrt(m);
            for (int c = 0; c < 3; ++c) f[c] *= inv;
        }
        Ptr<Block> normals = block(to);
        normals->Normalize();
        EXPECT_EQ(bitsOf(FloatsOf(*normals)), bitsOf(expected)) << "normalize, " << count << " samples";

        const float t = 0.3f;
        std::vector<float> lerp = to, add = to, scaled = to;
        for (size_t i = 0; i < to.size(); ++i) {
            lerp[i] = to[i] + (from[i] - to[i]) * t;
            add[i] = to[i] + from[i];
            scaled[i] = to[i] + from[i] * t;
        }
        Ptr<Block> a = block(to), b = block(to), c = block(to);
        ASSERT_TRUE(a->Lerp(*block(from), t));
        ASSERT_TRUE(b->Add(*block(from)));
        ASSERT_TRUE(c->AddScaled(*block(from), t));
        EXPECT_EQ(bitsOf(FloatsOf(*a)), bitsOf(lerp)) << "lerp, " << count << " samples";
        EXPECT_EQ(bitsOf(FloatsOf(*b)), bitsOf(add)) << "add, " << count << " samples";
        EXPECT_EQ(bitsOf(FloatsOf(*c)), bitsOf(scaled)) << "add scaled, " << count << " samples";

        // A block added to itself from its next sample (it grows by one) reads the samples it has already
        // changed, as the plain loop does.
        if (count == 0) continue;
        Ptr<Block> self = block(to);
        std::vector<float> chained = to;
        // One-float picture: samples 1, 2 become 1, 3, 3, because the second sum is stored before
        // the third reads it. The loop stops at the original size; the added sample is written but
        // not read as a source.
        chained.resize(chained.size() + 3, 0.0f);
        for (size_t i = 0; i < to.size(); ++i) chained[i + 3] = chained[i + 3] + chained[i];
        ASSERT_TRUE(self->Add(*self, 1));
        EXPECT_EQ(bitsOf(FloatsOf(*self)), bitsOf(chained)) << "add to itself, " << count << " samples";
    }
}

class VertexSampleMixerTest : public mixertest::MixerTest {};

TEST_F(VertexSampleMixerTest, FullEntriesShareTheirSamplesAndPartialOnesBlendACopy) {
    struct Play {
        int32_t priority;
        float weight;
        std::vector<float> xyz;
    };
    struct Case {
        const char* name;
        std::vector<Play> plays;
        // An index into plays, which is also the index into the blocks collected below.
        int sharedPlay; // the play whose block the result is, or -1 for a block of its own
        std::vector<float> expected;
    };
    const Case cases[] = {
        {"one full entry", {{1, 1.0f, {1, 2, 3}}}, 0, {1, 2, 3}},
        {"a full higher entry hides a lower one", {{5, 1.0f, {1, 2, 3}}, {1, 1.0f, {9, 9, 9}}}, 0, {1, 2, 3}},
        {"a partial higher entry forces a copy", {{5, 0.5f, {4, 4, 4}}, {1, 1.0f, {0, 2, 4}}}, -1, {2, 3, 4}},
        {"one priority averages", {{2, 1.0f, {2, 0, 0}}, {2, 1.0f, {4, 0, 2}}}, -1, {3, 0, 1}},
    };
    for (const Case& c : cases) {
        mixertest::MixerHarness<Positions> harness;
        std::vector<Ptr<Block>> blocks;
        for (const Play& p : c.plays) {
            Positions value;
            value.mpData = BlockOf(p.xyz);
            // The extra pointer keeps each played block alive, so its address and samples can
            // still be compared after the mix.
            blocks.push_back(value.mpData);
            harness.Add({p.priority, p.weight, value});
        }
        ComputedValue<Positions> result = harness.Mix();
        ASSERT_TRUE(result.mValue.mpData) << c.name;
        if (c.sharedPlay >= 0) {
            EXPECT_EQ(result.mValue.mpData.Get(), blocks[size_t(c.sharedPlay)].Get()) << c.name;
        } else {
            for (const Ptr<Block>& block : blocks) EXPECT_NE(result.mValue.mpData.Get(), block.Get()) << c.name;
        }
        EXPECT_EQ(FloatsOf(*result.mValue.mpData), c.expected) << c.name;
        // Blending must happen in a copy; writing into a played block would spoil it for whoever
        // else holds it.
        for (size_t k = 0; k < blocks.size(); ++k) EXPECT_EQ(FloatsOf(*blocks[k]), c.plays[k].xyz) << c.name << ": played blocks stay";
    }
}

// The two normals average to (0.5, 0.5, 0), which is shorter than a unit, so the expected
// components are the square root of 0.5 after normalising.
TEST_F(VertexSampleMixerTest, NormalsComeOutOfUnitLengthAndAdditivePartsAdd) {
    mixertest::MixerHarness<Normals> normals;
    Normals up, right;
    up.mpData = BlockOf({0, 1, 0});
    right.mpData = BlockOf({1, 0, 0});
    normals.Add({1, 1.0f, up});
    normals.Add({1, 1.0f, right});
    ComputedValue<Normals> mixed = normals.Mix();
    ASSERT_TRUE(mixed.mValue.mpData);
    const std::vector<float> n = FloatsOf(*mixed.mValue.mpData);
    EXPECT_NEAR(n[0], std::sqrt(0.5f), 1e-6f);
    EXPECT_NEAR(n[1], std::sqrt(0.5f), 1e-6f);
    EXPECT_EQ(FloatsOf(*up.mpData), (std::vector<float>{0, 1, 0}));

    mixertest::MixerHarness<Positions> positions;
    Positions base, lift;
    base.mpData = BlockOf({1, 1, 1});
    lift.mpData = BlockOf({0, 2, 0});
    positions.Add({1, 1.0f, base});
    // The last field marks the entry as additive. At full weight and a higher priority it would
    // otherwise hide the base; instead it lands in mAdditiveValue and the base value stays 1, 1,
    // 1.
    positions.Add({5, 1.0f, lift, true});
    ComputedValue<Positions> result = positions.Mix();
    ASSERT_TRUE(result.mAdditiveValue.mpData);
    EXPECT_EQ(result.mAdditiveValue.mpData.Get(), lift.mpData.Get()) << "a full additive part is shared";
    EXPECT_EQ(FloatsOf(*result.mValue.mpData), (std::vector<float>{1, 1, 1}));
}

} // namespace vertexsamplemixingtest
