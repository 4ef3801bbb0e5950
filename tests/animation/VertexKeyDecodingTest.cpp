#include "GameEngine/animation/BitBuffer.h"
#include "GameEngine/animation/KeyQuantization.h"
#include "GameEngine/animation/VertexKeyDecoding.h"
#include "animation/BitPackedTestWriter.h"
#include "support/MathExpect.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

using namespace bitpacked;
using testsupport::ExpectVector;

namespace vertexkeydecodingtest {

constexpr uint32_t kStride = 12;

VertexRun RawRun(float range, std::vector<uint32_t> widths, std::vector<std::vector<uint32_t>> vertices,
                 std::vector<bool> repeat = {}) {
    VertexRun run;
    run.mRawRange = range;
    run.mWidths = std::move(widths);
    run.mLength = uint32_t(vertices.size());
    run.mVertices = std::move(vertices);
    run.mRepeat = std::move(repeat);
    return run;
}

VertexKey Key(std::vector<VertexRun> runs, bool repeatBits, int components = 3) {
    VertexKey key;
    key.mRangeCodeBits = 2;
    key.mWidthFieldBits.assign(components, 3);
    key.mLengthBits = 4;
    key.mLo = 0.0f;
    key.mHi = 4.0f;
    key.mbRepeatBits = repeatBits;
    key.mRuns = std::move(runs);
    return key;
}

struct Block {
    explicit Block(const VertexKey& key) {
        WriteVertexKey(mWriter, key);
        mBits.Attach(mWriter.GetBytes().data(), uint32_t(mWriter.GetBytes().size()));
    }
    BitWriter mWriter;
    BitBuffer mBits;
};


TEST(VertexKeyDecodingTest, FirstPositionKeyChainsDifferencesAcrossRuns) {
    // Run 1: range 1 and 1-bit codes (±1). Run 2: a range code between lo 0 and hi 4 (2 of 2 bits), an x
    // width of 2 and no y or z bits.
    VertexRun coded;
    coded.mbRangeCode = true;
    coded.mRangeCode = 2;
    coded.mWidths = {2, 0, 0};
    coded.mLength = 1;
    coded.mVertices = {{3, 0, 0}};
    Block block(Key({RawRun(1.0f, {1, 1, 1}, {{1, 0, 1}, {}}, {false, true}), coded}, true));
    Vector3 out[3];
    ASSERT_TRUE(DecodeFirstPositionKey(out, 3, kStride, block.mBits));
    EXPECT_EQ(block.mBits.GetPosition(), block.mWriter.Position()) << "the position stands behind the key";
    ExpectVector(out[0], Vector3(1.0f, -1.0f, 1.0f));
    ExpectVector(out[1], Vector3(1.0f, -1.0f, 1.0f)); // a repeat bit repeats the previous vertex
    const float range = DequantizeRange(2, 2, 0.0f, 4.0f);
    ExpectVector(out[2], Vector3(1.0f + DequantizeSymmetric(3, 2, range), -1.0f, 1.0f));
}

TEST(VertexKeyDecodingTest, FirstPositionKeyOfRepeatBitsIsTheOrigin) {
    Block block(Key({RawRun(3.0f, {4, 4, 4}, {{}, {}, {}, {}}, {true, true, true, true})}, true));
    Vector3 out[4] = {Vector3(9, 9, 9), Vector3(9, 9, 9), Vector3(9, 9, 9), Vector3(9, 9, 9)};
    ASSERT_TRUE(DecodeFirstPositionKey(out, 4, kStride, block.mBits));
    for (const Vector3& v : out) ExpectVector(v, Vector3());
    EXPECT_EQ(block.mBits.GetPosition(), block.mWriter.Position());
}

TEST(VertexKeyDecodingTest, NextPositionKeyCodesEachSharedPositionOnce) {
    // Vertex 0 lies at the origin (the start of the last coded position): no bits, the origin. Vertices 1
    // and 2 share a position: codes once. Vertex 3 closer than 1e-4 to them: no bits either. Vertex 4 moves.
    const Vector3 reference[5] = {Vector3(), Vector3(1, 1, 1), Vector3(1, 1, 1), Vector3(1.00005f, 1, 1),
                                  Vector3(2, 2, 2)};
    // The run covers 5 vertices but only two read codes: its length is the vertex count.
    VertexKey key = Key({RawRun(1.0f, {1, 1, 1}, {{1, 1, 0}, {0, 0, 1}})}, false);
    key.mRuns[0].mLength = 5;
    Block five(key);
    Vector3 out[5];
    ASSERT_TRUE(DecodeNextPositionKey(out, reference, 5, kStride, kStride, five.mBits));
    EXPECT_EQ(five.mBits.GetPosition(), five.mWriter.Position());
    ExpectVector(out[0], Vector3());
    ExpectVector(out[1], Vector3(2, 2, 0));
    ExpectVector(out[2], Vector3(2, 2, 0));
    ExpectVector(out[3], Vector3(2, 2, 0));
    ExpectVector(out[4], Vector3(1, 1, 3));
}

TEST(VertexKeyDecodingTest, FirstNormalKeyCarriesBothAnglesAcrossVerticesAndRuns) {
    const float quarter = 1.5707964f;
    VertexRun second = RawRun(quarter, {1, 1}, {{0, 1}});
    Block block(Key({RawRun(quarter, {1, 1}, {{1, 1}}), RawRun(quarter, {0, 0}, {{}}), second}, false, 2));
    Vector3 out[3];
    ASSERT_TRUE(DecodeFirstNormalKey(out, 3, kStride, block.mBits));
    EXPECT_EQ(block.mBits.GetPosition(), block.mWriter.Position());
    // (φ, θ): (π/2, π/2), unchanged, then (0, π).
    ExpectVector(out[0], SphericalToVector(quarter, quarter));
    ExpectVector(out[0], Vector3(0, 1, 0), 1e-6f);
    ExpectVector(out[1], out[0]);
    ExpectVector(out[2], SphericalToVector(quarter - quarter, quarter + quarter));
    ExpectVector(out[2], Vector3(0, 0, -1), 1e-6f);

    Block zero(Key({RawRun(1.0f, {0, 0}, {{}, {}})}, false, 2));
    ASSERT_TRUE(DecodeFirstNormalKey(out, 2, kStride, zero.mBits));
    ExpectVector(out[0], Vector3(0, 0, 1)); // both angles 0
    ExpectVector(out[1], Vector3(0, 0, 1));
}

TEST(VertexKeyDecodingTest, NextNormalKeyRenormalisesUnlessTheSumVanishes) {
    const Vector3 reference[3] = {Vector3(0, 0, 1), Vector3(1, 0, 0), Vector3(0, 0.6f, 0.8f)};
    // Range 1, 1-bit codes: ±1; 0-bit components add nothing.
    Block block(Key({RawRun(1.0f, {0, 0, 1}, {{0, 0, 0}}), RawRun(1.0f, {1, 0, 0}, {{1, 0, 0}}),
                     RawRun(1.0f, {0, 0, 0}, {{0, 0, 0}})},
                    false));
    Vector3 out[3];
    ASSERT_TRUE(DecodeNextNormalKey(out, reference, 3, kStride, kStride, block.mBits));
    ExpectVector(out[0], Vector3(0, 0, 0)); // a sum of 0 stays as it is
    ExpectVector(out[1], Vector3(1, 0, 0));
    ExpectVector(out[2], Vector3(0, 0.6f, 0.8f), 1e-6f);
}

TEST(VertexKeyDecodingTest, StridesSpaceTheResultsAndTheReference) {
    // Results every 16 bytes, the reference every 20: the bytes between stay as they were.
    float reference[10] = {1, 1, 1, -7, -7, 5, 5, 5, -7, -7};
    float out[8];
    for (float& f : out) f = -3.0f;
    Block block(Key({RawRun(1.0f, {0, 0, 0}, {{0, 0, 0}, {0, 0, 0}})}, false));
    ASSERT_TRUE(DecodeNextPositionKey(out, reference, 2, 16, 20, block.mBits));
    const float expected[8] = {1, 1, 1, -3, 5, 5, 5, -3};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(out[i], expected[i]) << i;
}

TEST(VertexKeyDecodingTest, DamagedKeysFailWithoutWritingPastTheVertices) {
    VertexKey overshoot = Key({RawRun(1.0f, {1, 1, 1}, {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}, {true, true, true})}, true);
    VertexKey wide = Key({RawRun(1.0f, {32, 1, 1}, {{0, 0, 0}}, {false})}, true);
    wide.mWidthFieldBits = {6, 3, 3};
    VertexKey truncated = Key({RawRun(1.0f, {7, 7, 7}, {{1, 2, 3}, {4, 5, 6}}, {false, false})}, true);

    struct Case {
        const char* mName;
        VertexKey mKey;
        uint32_t mCutBits; // bits dropped from the end of the block
    };
    const Case cases[] = {
        {"runs longer than the vertex count", overshoot, 0},
        {"a component width of 32", wide, 0},
        {"a key cut short", truncated, 12},
        {"a key without its header floats", truncated, 200},
    };
    for (const Case& c : cases) {
        BitWriter w;
        WriteVertexKey(w, c.mKey);
        const uint32_t keep = w.Position() > c.mCutBits ? (w.Position() - c.mCutBits) / 8 : 0;
        BitBuffer bits;
        bits.Attach(w.GetBytes().data(), keep);
        Vector3 out[3] = {Vector3(7, 7, 7), Vector3(7, 7, 7), Vector3(7, 7, 7)};
        EXPECT_FALSE(DecodeFirstPositionKey(out, 2, kStride, bits)) << c.mName;
        EXPECT_TRUE(bits.HasError()) << c.mName;
        SCOPED_TRACE(c.mName);
        ExpectVector(out[2], Vector3(7, 7, 7)); // nothing past vertex n - 1
    }

    // A key whose runs never add up (all of length 0) ends when its bits do.
    VertexKey empty = Key({RawRun(1.0f, {0, 0, 0}, {}), RawRun(1.0f, {0, 0, 0}, {})}, false);
    BitWriter w;
    WriteVertexKey(w, empty);
    BitBuffer bits;
    bits.Attach(w.GetBytes().data(), uint32_t(w.GetBytes().size()));
    Vector3 reference[1], out[1];
    EXPECT_FALSE(DecodeNextPositionKey(out, reference, 1, kStride, kStride, bits));
    EXPECT_FALSE(DecodeFirstNormalKey(out, -1, kStride, bits)) << "a negative vertex count";
}

// The vector blend gives the floats of the plain scalar loop, bit for bit, for every length (whole vectors
// and the tail), for fractions that round differently under a fused multiply-add, and in place.
TEST(VertexKeyDecodingTest, BlendOfVertexFloatsIsThePlainLoopBitForBit) {
    for (const size_t n : {size_t(0), size_t(1), size_t(3), size_t(7), size_t(8), size_t(9), size_t(15), size_t(16),
                           size_t(17), size_t(31), size_t(33), size_t(30000)}) {
        std::vector<float> a(n), b(n), to(n, -7.0f);
        for (size_t i = 0; i < n; ++i) {
            a[i] = std::sin(0.37f * float(i)) * 1000.0f + 1.0f / float(i + 3);
            b[i] = std::cos(0.11f * float(i)) * 3.0f - float(i);
        }
        for (const float u : {0.0f, 1.0f, 0.1f, 1.0f / 3.0f, 0.999999f, 1.5f, -0.25f}) {
            BlendVertexFloats(to.data(), a.data(), b.data(), n, u);
            for (size_t i = 0; i < n; ++i) {
                volatile float d = b[i] - a[i];
                volatile float scaled = d * u;
                const float expected = a[i] + scaled;
                ASSERT_EQ(std::memcmp(&to[i], &expected, 4), 0) << n << " floats, u " << u << ", float " << i;
            }
            std::vector<float> inPlace = a;
            BlendVertexFloats(inPlace.data(), inPlace.data(), b.data(), n, u);
            ASSERT_EQ(inPlace, to) << "in place: " << n << " floats, u " << u;
        }
    }
}

} // namespace vertexkeydecodingtest
