/*
 * Builds bit-packed key blocks in memory, loads them into the position and normal tracks and
 * compares the sampled vertices with values worked out here. LoadedVertices writes a stream and
 * serializes a track from it; At samples that track at one time, and ExpectVertices checks the
 * answer, often against a blend made by Lerp. A track keeps its place between calls, so the order
 * of the sampled times is part of what is checked.
 */
#include "GameEngine/animation/CompressedVertexKeys.h"
#include "GameEngine/animation/VertexKeyDecoding.h"
#include "GameEngine/containers/ComputedValue.h"
#include "animation/BitPackedTestWriter.h"
#include "support/MathExpect.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace bitpacked;
using testsupport::ExpectVector;

namespace compressedvertexkeystest {

using PositionSample = RxVertexBufferSample<RxPositionSampleData, RxHeapAllocator>;
using NormalSample = RxVertexBufferSample<RxNormalSampleData, RxHeapAllocator>;

template <class Track>
struct LoadedVertices {
    // The stream holds the framed values, the key count, the vertex count and the framed times, in
    // that order. The counts are passed apart from the blocks, so a test can make them disagree
    // with what the blocks hold.
    LoadedVertices(const Bytes& values, uint16_t keys, uint16_t vertices, const Bytes& times)
        : mFixture([&](MetaStream& s) {
              WriteFramed(s, values, true);
              s.ValueU16(&keys);
              s.ValueU16(&vertices);
              WriteFramed(s, times);
          }) {
        // A fatal assertion returns from its function and can't be used in a constructor. The
        // outcome of the load is kept in mResult for the caller: 1 for a loaded track, 0 for a
        // refused one.
        EXPECT_TRUE(mFixture.Ok());
        mResult = mTrack.Serialize(mFixture.Context(), 0);
    }
    LoadFixture mFixture;
    Track mTrack;
    int32_t mResult = 0;
};

// Samples into a new result on each call, so nothing is left over from an earlier time. The
// contribution is copied out before the early return, which lets a caller read it even when the
// track gave no data and the vector is empty.
template <class Sample, class Track>
std::vector<Vector3> At(Track& track, float time, float* contribution = nullptr) {
    ComputedValue<Sample> result;
    const float c = 0.75f;
    track.ComputeValue(&result, nullptr, time, &c);
    if (contribution) *contribution = result.mContribution;
    std::vector<Vector3> out;
    if (!result.mValue.mpData) return out;
    const float* f = result.mValue.mpData->GetFloats();
    for (int32_t v = 0; v < result.mValue.mpData->mNumVerts; ++v) out.emplace_back(f[3 * v], f[3 * v + 1], f[3 * v + 2]);
    return out;
}

void ExpectVertices(const std::vector<Vector3>& got, const std::vector<Vector3>& expected, float tolerance = 0.0f) {
    // The fatal check ends only this function, which keeps the loop from reading past the shorter
    // vector; the calling test goes on.
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE(i);
        ExpectVector(got[i], expected[i], tolerance);
    }
}

std::vector<Vector3> Lerp(const std::vector<Vector3>& a, const std::vector<Vector3>& b, float u) {
    std::vector<Vector3> out;
    for (size_t i = 0; i < a.size(); ++i) out.push_back(a[i] + (b[i] - a[i]) * u);
    return out;
}

// Four keys of six vertices, two of which share a position in every key.
std::vector<std::vector<Vector3>> Positions() {
    std::vector<std::vector<Vector3>> keys;
    for (int k = 0; k < 4; ++k) {
        std::vector<Vector3> key;
        for (int v = 0; v < 6; ++v) {
            // Vertex 3 takes the number of vertex 2, so in key 1 both are (2.5, sin 3, -0.5).
            const int shared = v == 3 ? 2 : v;
            key.emplace_back(float(shared) + 0.5f * float(k), std::sin(float(shared + k)), -0.25f * float(k * shared));
        }
        keys.push_back(key);
    }
    return keys;
}

// Key i lies at time i, so a sample time reads directly as key plus blend fraction: 2.75 is three
// quarters of the way from key 2 to key 3.
Bytes Times(int count) {
    std::vector<float> t;
    for (int i = 0; i < count; ++i) t.push_back(float(i));
    return ExactTimeStream(t);
}


TEST(CompressedVertexKeysTest, PositionsPlayForwardAndBackBetweenTheirKeys) {
    std::vector<std::vector<Vector3>> decoded;
    // Blends are compared with decoded, not with Positions(), so the loss in packing is bounded
    // separately and the blending itself can be held to 1e-6.
    const Bytes values = EncodePositionKeys(Positions(), 14, &decoded);
    LoadedVertices<CompressedVertexPositionKeys> playing(values, 4, 6, Times(4));
    ASSERT_EQ(playing.mResult, 1);
    EXPECT_EQ(playing.mTrack.GetVertexCount(), 6);
    for (int k = 0; k < 4; ++k)
        for (int v = 0; v < 6; ++v) EXPECT_NEAR(decoded[k][v].x, Positions()[k][v].x, 1e-3f);

    struct Step {
        float mTime;
        int mKey; // the earlier key of the blend
        float mU;
    };
    // The times run forward, then back to 1.5 and to before the first key, then forward to 2.0,
    // all on one track. A time exactly on a later key is the end of the blend that leads to it:
    // 1.0 is key 0 with u = 1. Time -4.0 is held at key 0 with u = 0.
    const Step steps[] = {{0.0f, 0, 0.0f}, {0.25f, 0, 0.25f}, {1.0f, 0, 1.0f}, {2.5f, 2, 0.5f},
                          {2.75f, 2, 0.75f}, {1.5f, 1, 0.5f}, {-4.0f, 0, 0.0f}, {2.0f, 1, 1.0f}};
    for (const Step& s : steps) {
        SCOPED_TRACE(s.mTime);
        float contribution = 0.0f;
        const std::vector<Vector3> got = At<PositionSample>(playing.mTrack, s.mTime, &contribution);
        EXPECT_EQ(contribution, 0.75f);
        ExpectVertices(got, Lerp(decoded[s.mKey], decoded[s.mKey + 1], s.mU), 1e-6f);
        // A track loaded fresh and asked only this time gives the same samples.
        LoadedVertices<CompressedVertexPositionKeys> fresh(values, 4, 6, Times(4));
        // Zero tolerance: the samples may not depend on the path by which the track reached this
        // time.
        ExpectVertices(At<PositionSample>(fresh.mTrack, s.mTime), got);
    }
    // After the last key: exactly the last key's samples.
    ExpectVertices(At<PositionSample>(playing.mTrack, 3.5f), decoded[3]);
    ExpectVertices(At<PositionSample>(playing.mTrack, 100.0f), decoded[3]);
}

TEST(CompressedVertexKeysTest, NormalsBlendWithoutRenormalising) {
    // Key 0: normals from the angles (φ, θ) = (0, 0) and then (0, π/2); key 1: each turned a quarter towards
    // +x and renormalised.
    const float half = 1.5707964f;
    // A run whose angle widths are 0 adds nothing; one whose second angle has a width of 1 adds +π/2.
    VertexRun angles;
    VertexKey first;
    first.mWidthFieldBits = {3, 3};
    angles.mRawRange = half;
    angles.mWidths = {0, 0};
    angles.mLength = 1;
    angles.mVertices = {{0, 0}};
    VertexRun turn;
    turn.mRawRange = half;
    turn.mWidths = {0, 1};
    turn.mLength = 1;
    turn.mVertices = {{0, 1}};
    first.mRuns = {angles, turn};
    VertexRun along;
    along.mRawRange = 1.0f;
    along.mWidths = {1, 0, 0};
    along.mLength = 2;
    // With a width of 1 the raw value 1 adds +1.0 and 0 adds -1.0, while a width of 0 adds
    // nothing. So the first normal moves by (1, 0, 0) and the second by (-1, 0, 0), as m0 and m1
    // expect.
    along.mVertices = {{1, 0, 0}, {0, 0, 0}};
    VertexKey next;
    next.mWidthFieldBits = {3, 3, 3};
    next.mRuns = {along};
    LoadedVertices<CompressedVertexNormalKeys> loaded(BuildVertexKeys({first, next}), 2, 2, Times(2));
    ASSERT_EQ(loaded.mResult, 1);

    const Vector3 n0 = Vector3(0, 0, 1), n1 = SphericalToVector(0.0f, half);
    const Vector3 m0 = Vector3(1, 0, 1).Normalized(), m1 = (n1 + Vector3(-1, 0, 0));
    ExpectVertices(At<NormalSample>(loaded.mTrack, 0.0f), {n0, n1}, 1e-6f);
    ExpectVertices(At<NormalSample>(loaded.mTrack, 1.0f), {m0, m1.Normalized()}, 1e-6f);
    // Halfway the blend is not of unit length.
    const std::vector<Vector3> middle = At<NormalSample>(loaded.mTrack, 0.5f);
    ExpectVertices(middle, {n0 + (m0 - n0) * 0.5f, n1 + (m1.Normalized() - n1) * 0.5f}, 1e-6f);
    // (0, 0, 1) and (0.707, 0, 0.707) average to (0.354, 0, 0.854), whose length is about 0.924; a
    // renormalised blend would have length 1 and fail here.
    EXPECT_LT(middle[0].Length(), 0.95f);
}

TEST(CompressedVertexKeysTest, ACopySharesTheKeysButNotItsPlace) {
    std::vector<std::vector<Vector3>> decoded;
    const Bytes values = EncodePositionKeys(Positions(), 12, &decoded);
    LoadedVertices<CompressedVertexPositionKeys> loaded(values, 4, 6, Times(4));
    ASSERT_EQ(loaded.mResult, 1);
    At<PositionSample>(loaded.mTrack, 1.5f);
    CompressedVertexPositionKeys copy(loaded.mTrack);
    // The copy plays on to the end; the original's keys stay where they were.
    ExpectVertices(At<PositionSample>(copy, 2.5f), Lerp(decoded[2], decoded[3], 0.5f), 1e-6f);
    // The copy has moved on to keys 2 and 3 by now, while the original was left between keys 1 and
    // 2 and must still blend that pair.
    ExpectVertices(At<PositionSample>(loaded.mTrack, 1.25f), Lerp(decoded[1], decoded[2], 0.25f), 1e-6f);
    ExpectVertices(At<PositionSample>(copy, 0.5f), Lerp(decoded[0], decoded[1], 0.5f), 1e-6f);

    // A result whose block another value shares gets a block of its own.
    ComputedValue<PositionSample> result;
    result.mValue.mpData = RxVertexSampleDataBase::Create(&RxHeapAllocator::sInstance);
    ASSERT_TRUE(result.mValue.mpData);
    result.mValue.mpData->Resize(6);
    // The second Ptr makes the block shared, so a write into it would also change what other sees.
    Ptr<RxVertexSampleDataBase> other = result.mValue.mpData;
    const float one = 1.0f;
    loaded.mTrack.ComputeValue(&result, nullptr, 3.0f, &one);
    EXPECT_NE(result.mValue.mpData.Get(), other.Get());
    // At time 3.0 the first x is about 1.5, so a write into the shared block would show here.
    EXPECT_EQ(other->GetFloats()[0], 0.0f);
}

TEST(CompressedVertexKeysTest, DamagedTracksFailToLoad) {
    const std::vector<std::vector<Vector3>> two = {Positions()[0], Positions()[1]};
    const Bytes good = EncodePositionKeys(two, 10);
    // A first key whose one run is longer than the track's vertices.
    VertexRun run;
    run.mRawRange = 1.0f;
    run.mWidths = {0, 0, 0};
    run.mLength = 7;
    run.mVertices = std::vector<std::vector<uint32_t>>(7, {0, 0, 0});
    run.mRepeat = std::vector<bool>(7, true);
    VertexKey overshoot;
    overshoot.mWidthFieldBits = {3, 3, 3};
    overshoot.mbRepeatBits = true;
    overshoot.mRuns = {run};
    Bytes cut = good;
    cut.resize(cut.size() - 6);
    struct Case {
        const char* mName;
        Bytes mValues;
        uint16_t mKeys;
        uint16_t mVertices;
        Bytes mTimes;
    };
    // The last two cases reuse the good block and raise one count, from 6 vertices to 7 or from 2
    // keys to 3. The times follow the key count, so they are not what makes the load fail.
    const Case cases[] = {
        {"one key", EncodePositionKeys({Positions()[0]}, 10), 1, 6, Times(1)},
        {"runs past the vertices", BuildVertexKeys({overshoot, overshoot}), 2, 6, Times(2)},
        {"a block cut short", cut, 2, 6, Times(2)},
        {"more vertices than the keys code", good, 2, 7, Times(2)},
        {"more keys than the block holds", good, 3, 6, Times(3)},
    };
    for (const Case& c : cases) {
        LoadedVertices<CompressedVertexPositionKeys> loaded(c.mValues, c.mKeys, c.mVertices, c.mTimes);
        EXPECT_EQ(loaded.mResult, 0) << c.mName;
        EXPECT_EQ(loaded.mTrack.GetKeyCount(), 0) << c.mName;
        EXPECT_GT(loaded.mFixture.Stream().ErrorCount(), 0u) << c.mName;
        float contribution = 1.0f;
        EXPECT_TRUE(At<PositionSample>(loaded.mTrack, 0.5f, &contribution).empty()) << c.mName;
        EXPECT_EQ(contribution, 0.0f) << c.mName;
    }
}

TEST(CompressedVertexKeysTest, DescriptionsNameTheClassesAndTheirValueTypes) {
    CompressedVertexPositionKeys positions;
    CompressedVertexNormalKeys normals;
    EXPECT_STREQ(positions.GetTypeDescription()->mTypeName, "CompressedVertexPositionKeys");
    EXPECT_STREQ(normals.GetTypeDescription()->mTypeName, "CompressedVertexNormalKeys");
    EXPECT_EQ(positions.GetValueType(), TypeDescriptionOf<PositionSample>());
    EXPECT_EQ(normals.GetValueType(), TypeDescriptionOf<NormalSample>());
    EXPECT_TRUE(positions.GetTypeDescription()->FindMember("Baseclass_AnimationValueInterfaceBase"));
}

} // namespace compressedvertexkeystest
