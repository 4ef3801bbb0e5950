// The bucket's render step without a device: what each view's fill writes (order, fades, sprite frames, the
// four record layouts, the draw limit), which views are chosen, what a step with no view or at another
// quality level does, and many buckets' jobs on the "CPU" pool at once.

#include "GameEngine/particles/ParticleManager.h"
#include "GameEngine/particles/ParticleProperties.h"
#include "GameEngine/particles/ParticleSprite.h"
#include "GameEngine/platform/ThreadPool.h"
#include "GameEngine/render/RenderFrameGraph.h"
#include "GameEngine/render/RenderPreferences.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

ParticleSpawnRecord Record(ParticleEmitterState* state, const Vector3& position, float alpha = 2.0f) {
    ParticleSpawnRecord r{};
    r.mpState = state;
    r.mPosition = position;
    r.mVelocity = Vector3(0.5f, 0.25f, -1.0f);
    r.mSizeX = r.mSizeY = 1.0f;
    r.mIntensity = 2.0f;
    r.mAlpha = alpha;
    r.mBounce = 1.0f;
    r.mLifespan = 10.0f;
    r.mScaleBySpeed = 3.0f;
    return r;
}

// A state whose fades are those of the acceptance table: near (1, 0.5), far (299, 300).
Ptr<ParticleEmitterState> FadingState() {
    Ptr<ParticleEmitterState> state(new ParticleEmitterState());
    state->mGlobalAlpha = 1.0f;
    state->SetFadeNear(1.0f, 0.5f);
    state->SetFadeFar(299.0f, 300.0f);
    return state;
}

// Emits particles at depths d along -z (the identity view looks down -z) and counts them live.
void EmitAtDepths(ParticleBucket& bucket, ParticleEmitterState* state, const std::vector<float>& depths) {
    for (float d : depths) {
        const ParticleSpawnRecord r = Record(state, Vector3(0.0f, 0.0f, -d));
        state->mLiveCount.fetch_add(1);
        bucket.Emit(&r, 1);
    }
}

struct Written {
    std::vector<uint8_t> bytes;
    ParticleViewFill fill;
};

Written Fill(ParticleBucket& bucket, int32_t capacity, bool corners, const ParticleSprite* sprite = nullptr) {
    Written w;
    w.bytes.assign(size_t(capacity) * size_t(bucket.mVertexStride) * (corners ? 4u : 1u), 0xCD);
    w.fill.mpOut = w.bytes.data();
    w.fill.mCapacity = capacity;
    w.fill.mbCorners = corners;
    w.fill.mpSprite = sprite;
    bucket.FillVertices(w.fill);
    return w;
}

float FloatAt(const Written& w, int32_t record, int32_t offset, int32_t stride) {
    float f;
    std::memcpy(&f, &w.bytes[size_t(record * stride + offset)], 4);
    return f;
}

} // namespace

TEST(ParticleDrawTest, FillsFarthestFirstWithTheFadesAndLeavesOutWhatIsOutsideTheirEnds) {
    ParticleBucket bucket(nullptr, ParticleBucketKey());
    bucket.mLayout = 0;
    bucket.mVertexStride = 52;
    Ptr<ParticleEmitterState> state = FadingState();
    // Exactly at either end is not drawn; the rest come back sorted by depth, farthest first.
    EmitAtDepths(bucket, state.Get(), {10.0f, 0.5f, 298.5f, 0.75f, 300.0f, 299.5f, 0.25f});
    const Written w = Fill(bucket, 16, false);
    ASSERT_EQ(w.fill.mCount, 4);
    struct Expect {
        float depth;
        uint8_t alpha;
    };
    const Expect expected[] = {{299.5f, 0}, {298.5f, 127}, {10.0f, 255}, {0.75f, 127}};
    for (int32_t i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(FloatAt(w, i, 8, 52), -expected[i].depth) << i;
        EXPECT_EQ(w.bytes[size_t(i * 52 + 48)], 255) << "intensity " << i; // spawned 2, halved, full
        EXPECT_EQ(w.bytes[size_t(i * 52 + 51)], expected[i].alpha) << expected[i].depth;
    }
    // A state that is not visible draws nothing, in every view.
    state->mbVisible = false;
    EXPECT_EQ(Fill(bucket, 16, false).fill.mCount, 0);
}

// Depths the order could get wrong: ties keep the entries' order (also across the draw's limit), and each part of
// a depth's bits (sign, exponent, mantissa) decides alone or with the others. NaN and infinite depths are never
// drawn. The cases run one after another on one thread, larger before smaller, and each fills twice: the sort's
// memory is reused.
TEST(ParticleDrawTest, TheFillIsInDepthOrderFarthestFirstWithTiesInEntryOrder) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // count depths whose bits differ from those of from by multiples of step, in a scrambled order
    auto steps = [](float from, uint32_t step, int32_t count) {
        uint32_t bits;
        std::memcpy(&bits, &from, 4);
        std::vector<float> out;
        for (int32_t i = 0; i < count; ++i) {
            const uint32_t b = bits + uint32_t((i * 7) % count) * step;
            float f;
            std::memcpy(&f, &b, 4);
            out.push_back(f);
        }
        return out;
    };
    std::vector<float> random;
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> place(-60.0f, 250.0f);
    for (int32_t i = 0; i < 3000; ++i) random.push_back(std::round(place(rng) * 2.0f) * 0.5f); // many ties
    struct Case {
        std::string name;
        std::vector<float> depths;
        int32_t capacity;
    };
    const Case cases[] = {
        {"random with ties, beyond the limit", random, 1000},
        {"mantissa bits only", steps(150.0f, 1u, 101), 200},
        {"middle bits only", steps(150.0f, 1u << 11, 61), 200},
        {"exponent bits only", steps(1.0f, 1u << 23, 30), 200},
        {"signs and zero", {3.0f, -5.0f, 0.0f, -2.0f, 250.0f, -0.5f, 0.0f, 1e-30f, -1e-30f, -0.0f}, 16},
        {"not finite", {nan, 4.0f, inf, -inf, 1.0f, nan}, 16},
        {"ties", {5.0f, 5.0f, 9.0f, 2.0f, 5.0f, 2.0f, 9.0f}, 16},
        {"ties across the limit", {5.0f, 5.0f, 9.0f, 2.0f, 5.0f, 2.0f, 9.0f}, 4},
        {"all alike", std::vector<float>(40, 7.0f), 64},
        {"one particle", {7.0f}, 16},
        {"no particle", {}, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ParticleBucket bucket(nullptr, ParticleBucketKey());
        bucket.mLayout = 0;
        bucket.mVertexStride = 52;
        Ptr<ParticleEmitterState> state(new ParticleEmitterState());
        state->mGlobalAlpha = 1.0f;
        state->SetFadeNear(-1e38f, -2e38f);
        state->SetFadeFar(1e38f, 2e38f);
        // Entry i stands at x = i, so each record tells which entry wrote it.
        std::vector<ParticleSpawnRecord> records;
        for (size_t i = 0; i < c.depths.size(); ++i)
            records.push_back(Record(state.Get(), Vector3(float(i), 0.0f, -c.depths[i])));
        state->mLiveCount.fetch_add(int32_t(records.size()));
        bucket.Emit(records.data(), int32_t(records.size()));
        std::vector<size_t> expected;
        for (size_t i = 0; i < c.depths.size(); ++i)
            if (-2e38f < c.depths[i] && c.depths[i] < 2e38f) expected.push_back(i);
        std::stable_sort(expected.begin(), expected.end(),
                         [&](size_t a, size_t b) { return c.depths[a] > c.depths[b]; });
        if (expected.size() > size_t(c.capacity)) expected.erase(expected.begin(), expected.end() - c.capacity);
        auto check = [&](const Written& w) {
            ASSERT_EQ(w.fill.mCount, int32_t(expected.size()));
            for (size_t k = 0; k < expected.size(); ++k) {
                ASSERT_EQ(FloatAt(w, int32_t(k), 0, 52), float(expected[k])) << "record " << k;
                ASSERT_EQ(FloatAt(w, int32_t(k), 8, 52), -c.depths[expected[k]]) << "record " << k;
            }
            if (expected.size() < size_t(c.capacity)) {
                EXPECT_EQ(w.bytes[expected.size() * 52], 0xCD) << "past the records";
            }
        };
        check(Fill(bucket, c.capacity, false));
        check(Fill(bucket, c.capacity, false));
    }
    // The fades take the depth each record was sorted by, negative or zero as well.
    ParticleBucket bucket(nullptr, ParticleBucketKey());
    bucket.mLayout = 0;
    bucket.mVertexStride = 52;
    Ptr<ParticleEmitterState> state(new ParticleEmitterState());
    state->mGlobalAlpha = 1.0f;
    state->SetFadeNear(-10.0f, -20.0f);
    state->SetFadeFar(10.0f, 20.0f);
    EmitAtDepths(bucket, state.Get(), {-15.0f, 5.0f, -11.0f, 0.0f});
    const Written w = Fill(bucket, 16, false);
    ASSERT_EQ(w.fill.mCount, 4);
    const float depths[4] = {5.0f, 0.0f, -11.0f, -15.0f};
    const uint8_t alphas[4] = {127, 255, 229, 127};
    for (int32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(FloatAt(w, i, 8, 52), -depths[i]) << i;
        EXPECT_EQ(w.bytes[size_t(i * 52 + 51)], alphas[i]) << depths[i];
    }
}

TEST(ParticleDrawTest, SpriteFramesWrapAndNeverDivideByZero) {
    ParticleSprite sprite;
    sprite.mAnimations.Push({Symbol("burn"), 8, 4});
    sprite.mAnimations.Push({Symbol("empty"), 3, 0});
    struct Case {
        const ParticleSprite* sprite;
        int32_t animation;
        float rate, age;
        float a, b;
    };
    const Case cases[] = {
        {&sprite, 0, 10.0f, 0.35f, 11.5f, 8.0f},   // t = 3.5 wraps B to the first frame
        {&sprite, 0, 10.0f, 0.1f, 9.0f, 10.0f},    // t = 1
        {&sprite, 0, 10.0f, 0.3999f, 11.99f, 8.0f}, // just below the count: clamped to count - 0.01
        {&sprite, 1, 10.0f, 0.35f, 0.0f, 0.0f},    // no frames
        {&sprite, 5, 10.0f, 0.35f, 0.0f, 0.0f},    // no such animation
        {nullptr, 0, 10.0f, 0.35f, 0.0f, 0.0f},    // no sprite
    };
    for (const Case& c : cases) {
        ParticleBucket::Entry entry;
        entry.mSpriteAnimation = c.animation;
        entry.mSpriteRate = c.rate;
        entry.mAge = c.age;
        float a = -1.0f, b = -1.0f;
        ParticleBucket::SpriteFrames(c.sprite, entry, a, b);
        EXPECT_NEAR(a, c.a, 1e-4f) << c.animation << " " << c.age;
        EXPECT_NEAR(b, c.b, 1e-4f) << c.animation << " " << c.age;
    }
}

TEST(ParticleDrawTest, EachLayoutWritesItsRecordAndCorners) {
    auto properties = std::make_unique<ParticleProperties>();
    ParticleProperties::Animation& animation = *properties->mAnimations.Emplace();
    animation.mpSamples = std::make_shared<ParticlePropertySamples>();
    ASSERT_TRUE(animation.mpSamples->Allocate(2));
    for (int32_t s = 0; s < 2; ++s) {
        ParticlePropertySample& sample = animation.mpSamples->samples[s];
        sample.position[1] = 1.0f; // lifted by one unit
        sample.shape[0] = sample.shape[3] = 2.0f;
        sample.color[0] = 0.5f, sample.color[1] = 1.0f, sample.color[2] = 0.0f, sample.color[3] = 0.5f;
    }
    struct Case {
        int32_t layout;
        bool corners;
        int32_t stride;
    };
    for (const Case c : {Case{0, false, 52}, Case{1, false, 52}, Case{2, false, 68}, Case{3, false, 68},
                         Case{0, true, 60}, Case{3, true, 76}}) {
        SCOPED_TRACE(testing::Message() << "layout " << c.layout << (c.corners ? " with corners" : ""));
        ParticleBucket bucket(nullptr, ParticleBucketKey());
        bucket.mLayout = c.layout;
        bucket.mVertexStride = c.stride;
        bucket.mSpriteWidth = bucket.mSpriteHeight = 1.0f;
        Ptr<ParticleEmitterState> state = FadingState();
        state->mGlobalColorCorrection = 0.25f;
        EmitAtDepths(bucket, state.Get(), {10.0f});
        Written w;
        w.bytes.assign(size_t(4 * c.stride), 0xCD);
        w.fill.mpOut = w.bytes.data();
        w.fill.mCapacity = 1;
        w.fill.mbCorners = c.corners;
        w.fill.mpProperties = properties.get();
        ASSERT_EQ(bucket.FillVertices(w.fill), 1);
        const bool evaluated = c.layout & 1;
        const int32_t records = c.corners ? 4 : 1;
        for (int32_t r = 0; r < records; ++r) {
            EXPECT_FLOAT_EQ(FloatAt(w, r, 4, c.stride), evaluated ? 1.0f : 0.0f) << "position y";
            EXPECT_FLOAT_EQ(FloatAt(w, r, 12, c.stride), 0.25f) << "colour correction";
            EXPECT_FLOAT_EQ(FloatAt(w, r, 16, c.stride), evaluated ? 2.0f : 1.0f) << "shape m00";
            const uint8_t* color = &w.bytes[size_t(r * c.stride + 48)];
            if (evaluated) {
                EXPECT_EQ(color[0], 127);
                EXPECT_EQ(color[1], 255);
                EXPECT_EQ(color[2], 0);
                EXPECT_EQ(color[3], 127);
            } else {
                EXPECT_EQ(color[0], 255);
                EXPECT_EQ(color[3], 255);
            }
            if (c.layout & 2) {
                EXPECT_FLOAT_EQ(FloatAt(w, r, 52, c.stride), 0.5f) << "velocity x";
                EXPECT_FLOAT_EQ(FloatAt(w, r, 64, c.stride), 3.0f) << "scale by speed";
            }
            if (c.corners) {
                const int32_t at = (c.layout & 2) ? 68 : 52;
                const float expected[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
                EXPECT_FLOAT_EQ(FloatAt(w, r, at, c.stride), expected[r][0]);
                EXPECT_FLOAT_EQ(FloatAt(w, r, at + 4, c.stride), expected[r][1]);
            }
        }
        // Nothing past the records is touched.
        if (!c.corners) {
            EXPECT_EQ(w.bytes[size_t(c.stride)], 0xCD);
        }
    }
}

TEST(ParticleDrawTest, ADrawBeyondItsRoomKeepsTheNearestAndTellsOnce) {
    ParticleBucket bucket(nullptr, ParticleBucketKey());
    bucket.mLayout = 0;
    bucket.mVertexStride = 52;
    Ptr<ParticleEmitterState> state = FadingState();
    EmitAtDepths(bucket, state.Get(), {5.0f, 50.0f, 2.0f, 20.0f, 3.0f});
    const Written w = Fill(bucket, 3, false);
    ASSERT_EQ(w.fill.mCount, 3);
    EXPECT_FLOAT_EQ(FloatAt(w, 0, 8, 52), -5.0f);
    EXPECT_FLOAT_EQ(FloatAt(w, 2, 8, 52), -2.0f);
    EXPECT_TRUE(bucket.mbToldDrawLimit.load());
}

TEST(ParticleDrawTest, WithoutAViewParticlesStillAgeAndAnotherQualityLevelDropsThem) {
    const int32_t level = RenderGetCurrentQualityLevel();
    ParticleBucketKey key;
    key.mQualityLevel = level;
    ParticleBucket bucket(nullptr, key);
    Ptr<ParticleEmitterState> state = FadingState();
    EmitAtDepths(bucket, state.Get(), {1.0f, 2.0f});
    bucket.RenderToViews(0.25f, nullptr, 0);
    ASSERT_EQ(bucket.GetCount(), 2);
    EXPECT_FLOAT_EQ(bucket.GetEntry(0).mAge, 0.25f);
    EXPECT_FLOAT_EQ(bucket.mIdleTime, 0.0f);

    // A bucket made for another level loses its particles at its next step, seen or not, and its emitters'
    // counts lose them too.
    key.mQualityLevel = level + 1;
    ParticleBucket stale(nullptr, key);
    EmitAtDepths(stale, state.Get(), {1.0f});
    EXPECT_EQ(state->mLiveCount.load(), 3);
    stale.RenderToViews(0.25f, nullptr, 0);
    EXPECT_EQ(stale.GetCount(), 0);
    EXPECT_EQ(state->mLiveCount.load(), 2);
    // Empty, it idles.
    stale.RenderToViews(0.5f, nullptr, 0);
    EXPECT_FLOAT_EQ(stale.mIdleTime, 0.5f);
}

TEST(ParticleDrawTest, ViewsAreChosenByKindAndRenderList) {
    ParticleBucket bucket(nullptr, ParticleBucketKey());
    ASSERT_EQ(bucket.mRenderList, 4);
    RenderView view;
    view.mPassMask = 1u << 4;
    EXPECT_TRUE(bucket.IsViewChosen(view)); // no camera: clip space, always seen
    view.mPassMask = 1u << 5;
    EXPECT_FALSE(bucket.IsViewChosen(view));
    view.mPassMask = 1u << 4;
    view.mDesc.mViewKind = 2;
    EXPECT_FALSE(bucket.IsViewChosen(view));
}

// Many buckets, two of them sharing an emitter state, step and fill several views on the pool for many frames
// while the main thread waits for each frame: built once under ThreadSanitizer.
TEST(ParticleDrawTest, ManyBucketsSimulateAndFillOnThePoolAtOnce) {
    const bool ownPools = ThreadPool::Get(ThreadPool::ePool_CPU) == nullptr;
    if (ownPools) ThreadPool::CreatePools(4);
    {
        ParticleManager manager(nullptr);
        Ptr<ParticleEmitterState> shared = FadingState();
        std::vector<Ptr<ParticleEmitterState>> states;
        std::vector<ParticleBucket*> buckets;
        constexpr int32_t kBuckets = 24;
        constexpr int32_t kViews = 3;
        for (int32_t b = 0; b < kBuckets; ++b) {
            ParticleBucketKey key;
            key.mQualityLevel = RenderGetCurrentQualityLevel();
            key.mRenderLayer = b;
            ParticleBucket* bucket = manager.FindOrCreateBucket(key);
            ASSERT_NE(bucket, nullptr);
            bucket->AddUser();
            bucket->mLayout = 0;
            bucket->mVertexStride = 60;
            states.push_back(b % 2 ? shared : FadingState());
            std::vector<float> depths;
            for (int32_t i = 0; i < 200; ++i) depths.push_back(1.0f + float((i * 37 + b) % 250));
            EmitAtDepths(*bucket, states.back().Get(), depths);
            buckets.push_back(bucket);
        }
        std::vector<std::vector<uint8_t>> memory(size_t(kBuckets * kViews), std::vector<uint8_t>(200 * 60 * 4));
        std::vector<ParticleViewFill> fills(size_t(kBuckets * kViews));
        for (int32_t frame = 0; frame < 20; ++frame) {
            manager.BeginFrame(0.05f);
            for (int32_t b = 0; b < kBuckets; ++b) {
                ParticleBucket* bucket = buckets[size_t(b)];
                for (int32_t v = 0; v < kViews; ++v) {
                    ParticleViewFill& fill = fills[size_t(b * kViews + v)];
                    fill = ParticleViewFill();
                    fill.mpBucket = bucket;
                    fill.mView[3][2] = float(v); // each view a step further back
                    fill.mpOut = memory[size_t(b * kViews + v)].data();
                    fill.mCapacity = 200;
                    fill.mbCorners = true;
                }
                bucket->mpFills = &fills[size_t(b * kViews)];
                bucket->mFillCount = kViews;
                bucket->mJobFrameTime = 0.05f;
                manager.QueueJob(bucket);
            }
            manager.EndFrame();
            for (const ParticleViewFill& fill : fills) EXPECT_GT(fill.mCount, 0);
        }
        // 20 frames of 0.05 s: nobody has died of age, and the shared state counts both buckets' particles.
        EXPECT_EQ(shared->mLiveCount.load(), 200 * kBuckets / 2);
        for (ParticleBucket* bucket : buckets) {
            EXPECT_NEAR(bucket->GetEntry(0).mAge, 1.0f, 1e-4f);
            bucket->RemoveUser();
        }
        manager.Clear();
        EXPECT_EQ(shared->mLiveCount.load(), 0);
    }
    if (ownPools) ThreadPool::DestroyPools();
}
