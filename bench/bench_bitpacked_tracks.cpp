// Playback of bit-packed key tracks against plain baselines in the same run:
//   - 10,000-key Vector3 and Transform tracks evaluated forward at every key time (and between keys), against
//     the same keys held in plain arrays, searched by a forward cursor and blended by the same rules. Goal:
//     within 2x, no allocation. A jump back to the start of the track is measured too (a full rewind and
//     decode up to the new interval).
//   - Whole-pose tracks of 64 and 256 bones, one evaluation per frame at 30 frames a second, against a memcpy
//     of B × 28 floats (the pose a frame writes). Goal: within 4x.
//   - A 10,000-vertex position track (8 keys, which is what its 64 KB block holds at 2-bit components), per
//     evaluation: within one interval (the blend into the result), and at every key time (the decode of one
//     key of every vertex, then the blend), against a memcpy of one sample set. Goal: within 3x.
// Counters: "heap_bytes" is the engine heap's growth over the timed loop (0: nothing allocated).
#include "GameEngine/animation/BitPackedValueTracks.h"
#include "GameEngine/animation/CatmullRom.h"
#include "GameEngine/animation/CompressedSkeletonPoseKeys.h"
#include "GameEngine/animation/CompressedVertexKeys.h"
#include "GameEngine/animation/KeyframedValueInterface.h"
#include "GameEngine/animation/PlaybackController.h"
#include "GameEngine/animation/Skeleton.h"
#include "GameEngine/animation/SkeletonPose.h"
#include "GameEngine/containers/ComputedValue.h"
#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/core/LockedHeap.h"
#include "GameEngine/core/ThreadContext.h"
#include "GameEngine/meta/MetaIntrinsics.h"
#include "GameEngine/meta/SerializedVersionInfo.h"
#include "GameEngine/stream/ResourceAddress.h"
#include "animation/BitPackedTestWriter.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

using namespace bitpacked;

namespace {

constexpr uint32_t kKeyCount = 10000;
// Thirty frames a second. The key times and the evaluation times in the loops below are multiples
// or running sums of this step.
constexpr float kStep = 1.0f / 30.0f;

// The static's initializer runs once, on the first call, however many fixtures are built. Each
// fixture constructor calls this first, because the encoding and loading that follow run on these
// subsystems.
void StartUp() {
    static const bool started = [] {
        ThreadContext::InitTable();
        ScratchStack::InitDefault();
        LockedHeap::Create();
        ResourceAddress::InitializeInternedSet();
        MetaInstallVersionInfo();
        MetaInstallIntrinsicTypes();
        return true;
    }();
    (void)started;
}

// Tangent codes in runs of 50 keys: smooth, knot, flat, stepped, ...
std::vector<uint32_t> Codes() {
    std::vector<uint32_t> codes(kKeyCount);
    // Integer division gives each run of 50 keys one code, starting from 2: keys 0-49 get 2, 50-99
    // get 3, 100-149 get 0, 150-199 get 1, and key 200 starts again at 2. The 10,000 keys hold 50
    // such cycles, so forward play passes through every code and every change from one to the
    // next.
    for (uint32_t k = 0; k < kKeyCount; ++k) codes[k] = (k / 50 + 2) % 4;
    return codes;
}

// Returns one row of floats per key. With rotation set, the first four floats are a quaternion in
// x, y, z, w order, so components must be at least 4; the Transform track asks for 7, leaving 4 to
// 6 for the translation.
std::vector<std::vector<float>> Motion(uint32_t components, bool rotation) {
    std::vector<std::vector<float>> keys(kKeyCount, std::vector<float>(components));
    for (uint32_t k = 0; k < kKeyCount; ++k) {
        const float t = float(k) * kStep;
        if (rotation) {
            // The axis has y = 1 before it is normalized, so its length cannot be zero at any time
            // t.
            Quaternion q = Quaternion::FromAxisAngle(Vector3(std::sin(t), 1.0f, std::cos(0.3f * t)).Normalized(), t);
            keys[k][0] = q.x;
            keys[k][1] = q.y;
            keys[k][2] = q.z;
            keys[k][3] = q.w;
        }
        // The component index doubles as a phase offset in radians, so no two components follow
        // the same curve. With a rotation the loop starts at 4 and leaves the quaternion alone.
        for (uint32_t c = rotation ? 4 : 0; c < components; ++c) keys[k][c] = 3.0f * std::sin(0.7f * t + float(c));
    }
    return keys;
}

// The unnamed pointer is not read. It picks the overload by type, since two functions cannot
// differ in return type alone; callers pass a null pointer cast to the type they want.
Vector3 AsValue(const std::vector<float>& v, Vector3*) { return Vector3(v[0], v[1], v[2]); }
Transform AsValue(const std::vector<float>& v, Transform*) {
    return Transform(Quaternion(v[0], v[1], v[2], v[3]), Vector3(v[4], v[5], v[6]));
}

// The baseline's blends: the same rules the tracks apply.
Vector3 Lerp(const Vector3& a, const Vector3& b, float u) { return a + (b - a) * u; }
// Rotation and translation are blended separately, the rotation along the arc and the translation
// along the straight line.
Transform Lerp(const Transform& a, const Transform& b, float u) {
    Quaternion r;
    a.mRot.Slerp(b.mRot, u, r);
    return Transform(r, Lerp(a.mTrans, b.mTrans, u));
}
// Mirrors a through b: with a = 1 and b = 3 the result is 5, as far beyond b as a lies before it.
// Evaluate uses this to make up a neighbour for a key that does not take its real one.
Vector3 Reflect(const Vector3& a, const Vector3& b) { return b * 2.0f - a; }
Transform Reflect(const Transform& a, const Transform& b) {
    Quaternion r;
    // A fraction of 2 asks the slerp to go on past b by the same arc that leads from a to b, the
    // rotation's counterpart of b * 2 - a.
    a.mRot.Slerp(b.mRot, 2.0f, r);
    return Transform(r, Reflect(a.mTrans, b.mTrans));
}
// The curve runs from p1 at u = 0 to p2 at u = 1; p0 and p3 only shape the tangents at those two
// ends.
Vector3 Cubic(const Vector3& p0, const Vector3& p1, const Vector3& p2, const Vector3& p3, float u) {
    return Vector3CatmullRom(p0, p1, p2, p3).Evaluate(u);
}
Transform Cubic(const Transform& p0, const Transform& p1, const Transform& p2, const Transform& p3, float u) {
    QuaternionCatmullRom r;
    r.Set(p0.mRot, p1.mRot, p2.mRot, p3.mRot);
    return Transform(r.Evaluate(u).Normalize(), Cubic(p0.mTrans, p1.mTrans, p2.mTrans, p3.mTrans, u));
}

// The same keys in plain arrays, searched by a cursor that only walks forward.
template <class T>
struct PlainTrack {
    // The three arrays run in parallel, so index k means the same key in all of them. Times must
    // not decrease, or the forward walk in Evaluate would stop at the wrong interval.
    std::vector<float> mTimes;
    std::vector<T> mValues;
    std::vector<int32_t> mModes;
    // Index of the key at the left of the current interval, kept between calls so that forward
    // play takes few steps per evaluation. Evaluate therefore changes the track and depends on
    // where the previous call ended.
    int32_t mCursor = 0;

    // Clamps at both ends, so the cubic can ask for neighbours beyond the track: with 10,000 keys,
    // Key(-1) gives key 0 and Key(10000) gives key 9999. The track must hold at least one key.
    const T& Key(int32_t k) const {
        return mValues[size_t(k < 0 ? 0 : (k >= int32_t(mValues.size()) ? int32_t(mValues.size()) - 1 : k))];
    }
    // Clamps the upper end alone. Evaluate passes the cursor and the cursor plus one, and neither
    // is negative.
    int32_t Mode(int32_t k) const { return mModes[size_t(k >= int32_t(mModes.size()) ? int32_t(mModes.size()) - 1 : k)]; }

    // Finds the interval around t, turns t into a fraction of it, and lets the tangent modes of
    // the two end keys decide between a straight blend, a held value and a cubic.
    T Evaluate(float t) {
        const int32_t last = int32_t(mTimes.size()) - 1;
        // A time before the cursor's key restarts the walk at key 0, so a step back costs a walk
        // over every key up to the new interval.
        if (t < mTimes[size_t(mCursor)]) mCursor = 0;
        while (mCursor < last && t > mTimes[size_t(mCursor) + 1]) ++mCursor;
        // The walk compares with a strict greater-than, so a time exactly on a key, reached from
        // before, stays in the interval that ends there instead of opening the next one.
        const int32_t k = mCursor;
        // On the last key there is no right-hand neighbour, so t1 falls back to t0 and the
        // interval has zero length. The call below also replaces a t1 that is not above t0 by t0,
        // so the end passed on is not before the start.
        const float t0 = mTimes[size_t(k)], t1 = mTimes[size_t(k < last ? k + 1 : k)];
        const float u = KeyInterpolationFraction(t, t0, t1 > t0 ? t1 : t0);
        const int32_t mode = Mode(k), next = Mode(k + 1);
        const T& p1 = Key(k);
        const T& p2 = Key(k + 1);
        // Two knots give a straight blend with no cubic. A knot at one end alone goes on to the
        // cubic, with a mirrored point on its side.
        if (mode == eTangentKnot && next == eTangentKnot) return Lerp(p1, p2, u);
        // A stepped key holds its value up to the next key. A stepped key at the right end does
        // not hold anything here; it gets a mirrored p3, as a knot does.
        if (mode == eTangentStepped) return p1;
        // The Catmull-Rom tangent at p1 is (p2 - p0) / 2. Flat sets p0 = p2, which makes it zero;
        // smooth uses the real previous key; a knot mirrors p2 through p1, which gives the slope
        // of the straight line. With p1 = 1 and p2 = 3 the mirrored p0 is -1 and the tangent is (3
        // + 1) / 2 = 2, the same as p2 - p1.
        const T p0 = mode == eTangentFlat ? p2 : mode == eTangentSmooth ? Key(k - 1) : Reflect(p2, p1);
        // The same choice for the right end, made by the next key's mode: p3 = p1 flattens the
        // tangent at p2, and the mirrored point for p1 = 1 and p2 = 3 is 5.
        const T p3 = next == eTangentFlat ? p1 : next == eTangentSmooth ? Key(k + 2) : Reflect(p1, p2);
        return Cubic(p0, p1, p2, p3, u);
    }
};

// Builds one motion in two forms: encoded, written to a stream and loaded into mTrack, and as
// plain arrays in mPlain. Both forms share the codes and the time step, so the benchmarks compare
// the same playback work.
template <class Track, class T>
struct TrackFixture {
    TrackFixture(uint32_t components, bool rotation, uint32_t width) {
        StartUp();
        const std::vector<uint32_t> codes = Codes();
        // Filled by the encoder and copied into mPlain below in place of Motion's own output, so
        // the baseline plays the values the encoder reports for its keys.
        std::vector<std::vector<float>> decoded;
        const Bytes values = EncodeValueKeys(components, rotation, Motion(components, rotation), codes, width, 255, &decoded);
        const Bytes times = EvenTimeStream(kKeyCount);
        // The framed values are written ahead of the framed times, and Serialize reads the track
        // from this stream, so the two writes cannot be swapped.
        mLoad = std::make_unique<LoadFixture>([&](MetaStream& s) {
            WriteFramed(s, values);
            WriteFramed(s, times);
        });
        // Both the stream set-up and the track's own load must succeed. The benchmarks that
        // evaluate mTrack check this flag first and skip with an error when it is false.
        mbLoaded = mLoad->Ok() && mTrack.Serialize(mLoad->Context(), 0) == 1;
        float t = 0.0f;
        for (uint32_t k = 0; k < kKeyCount; ++k) {
            mPlain.mTimes.push_back(t);
            // Times are summed step by step, not computed as k * kStep, so rounding builds up over
            // the 10,000 keys. Code that needs a key's time reads it from mTimes.
            t += kStep;
            mPlain.mValues.push_back(AsValue(decoded[k], static_cast<T*>(nullptr)));
            // The modes compared in PlainTrack are one above the codes given to the encoder: key 0
            // has code 2 and is stored as mode 3.
            mPlain.mModes.push_back(int32_t(codes[k]) + 1);
        }
    }
    // Members are destroyed in reverse order, so the load fixture, declared first, outlives the
    // track that was read from it.
    std::unique_ptr<LoadFixture> mLoad;
    Track mTrack;
    PlainTrack<T> mPlain;
    bool mbLoaded = false;
};

// Declared without a general body: the two specializations below are the pairs that exist, and a
// new pair of types needs its own. Each holds a static built on first use and shared by its three
// benchmarks, so cursors and decoded state carry over from one to the next.
template <class Track, class T>
TrackFixture<Track, T>& Fixture();
template <>
TrackFixture<CompressedVector3Keys2, Vector3>& Fixture() {
    static TrackFixture<CompressedVector3Keys2, Vector3> fixture(3, false, 12);
    return fixture;
}
template <>
TrackFixture<CompressedTransformKeys, Transform>& Fixture() {
    // Seven components are the four of the quaternion and the three of the translation, matching
    // what AsValue reads for a Transform.
    static TrackFixture<CompressedTransformKeys, Transform> fixture(7, true, 6);
    return fixture;
}

// Forward over every key time and the middle of every interval.
template <class Track, class T>
void BM_PackedForward(benchmark::State& state) {
    auto& f = Fixture<Track, T>();
    if (!f.mbLoaded) {
        state.SkipWithError("the track did not load");
        return;
    }
    const float one = 1.0f;
    ComputedValue<T> result;
    // Read after the fixture and the result exist, so their memory is not counted.
    const int64_t heapBefore = EngineHeap::BytesInUse();
    for (auto _ : state) {
        // Each pass ends beyond the last key and the next begins at time 0, so every iteration
        // after the first also pays for one return to the start.
        for (uint32_t k = 0; k < kKeyCount; ++k) {
            const float t = f.mPlain.mTimes[k];
            f.mTrack.ComputeValue(&result, nullptr, t, &one);
            benchmark::DoNotOptimize(result);
            // For the last key this time lies half a step past the end of the track.
            f.mTrack.ComputeValue(&result, nullptr, t + 0.5f * kStep, &one);
            benchmark::DoNotOptimize(result);
        }
    }
    state.counters["heap_bytes"] = double(EngineHeap::BytesInUse() - heapBefore);
    state.SetItemsProcessed(state.iterations() * int64_t(kKeyCount) * 2);
}

// Does not check mbLoaded, because mPlain is filled whether or not the packed track loaded. The
// Track parameter serves to find the fixture.
template <class Track, class T>
void BM_PlainForward(benchmark::State& state) {
    auto& f = Fixture<Track, T>();
    for (auto _ : state) {
        for (uint32_t k = 0; k < kKeyCount; ++k) {
            const float t = f.mPlain.mTimes[k];
            T v = f.mPlain.Evaluate(t);
            benchmark::DoNotOptimize(v);
            v = f.mPlain.Evaluate(t + 0.5f * kStep);
            benchmark::DoNotOptimize(v);
        }
    }
    state.SetItemsProcessed(state.iterations() * int64_t(kKeyCount) * 2);
}

// From the last key back to the middle of the track: a rewind and a decode of half the keys.
template <class Track, class T>
void BM_PackedJumpBack(benchmark::State& state) {
    auto& f = Fixture<Track, T>();
    if (!f.mbLoaded) {
        state.SkipWithError("the track did not load");
        return;
    }
    const float one = 1.0f;
    ComputedValue<T> result;
    const float end = f.mPlain.mTimes.back(), middle = f.mPlain.mTimes[kKeyCount / 2];
    for (auto _ : state) {
        // The seek to the end is left out of the timing, but it has to be there: without it, every
        // iteration after the first would start at the middle already and measure no jump.
        state.PauseTiming();
        f.mTrack.ComputeValue(&result, nullptr, end, &one);
        state.ResumeTiming();
        f.mTrack.ComputeValue(&result, nullptr, middle, &one);
        benchmark::DoNotOptimize(result);
    }
}

BENCHMARK_TEMPLATE(BM_PackedForward, CompressedVector3Keys2, Vector3)->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_PlainForward, CompressedVector3Keys2, Vector3)->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_PackedJumpBack, CompressedVector3Keys2, Vector3)->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_PackedForward, CompressedTransformKeys, Transform)->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_PlainForward, CompressedTransformKeys, Transform)->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_PackedJumpBack, CompressedTransformKeys, Transform)->Unit(benchmark::kMicrosecond);

// ---- Whole poses ----------------------------------------------------------------------------------------

constexpr int32_t kPoseKeys = 300;

// Builds a pose track, a skeleton with the same bones and a result to evaluate into, plus two
// float arrays for the memcpy baseline. mPose points at mSkeleton inside the same object, so a
// fixture must not be copied or moved.
struct PoseFixture {
    explicit PoseFixture(int32_t bones) {
        StartUp();
        PoseBlockLayout layout;
        std::vector<Symbol> names;
        for (int32_t b = 0; b < bones; ++b) {
            // One name serves both sides: its CRC goes into the encoded block and the Symbol
            // itself into the skeleton, in the same bone order.
            const Symbol name(String::Format("bone %d", b));
            names.push_back(name);
            layout.mBoneNames.push_back(name.GetCRC());
        }
        // An absolute key every ten keys, nine deltas between.
        for (int32_t k = 0; k < kPoseKeys; ++k) {
            const bool absolute = k % 10 == 0;
            std::vector<PoseBone> key;
            for (int32_t b = 0; b < bones; ++b) {
                const float a = 0.01f * float(k) + 0.1f * float(b);
                // An absolute key holds a full pose that varies with time and bone. The others
                // hold a small change: 0.01 along x, -0.01 along y and a turn of 0.01 radians
                // about the x axis.
                key.push_back(absolute ? PoseBone{Vector3(std::sin(a), std::cos(a), 0.5f),
                                                  Quaternion::FromAxisAngle(Vector3(0, 1, 0), a)}
                                       : PoseBone{Vector3(0.01f, -0.01f, 0.0f),
                                                  Quaternion::FromAxisAngle(Vector3(1, 0, 0), 0.01f)});
            }
            layout.mKeys.push_back(key);
            layout.mbAbsolute.push_back(absolute);
            layout.mTimes.push_back(float(k) * kStep);
        }
        // Gives 31 entries for 30 absolute keys: 0 deltas before the first one, then 9 after each.
        // 30 absolute keys and 30 × 9 = 270 deltas add up to the 300 keys.
        for (int32_t r = 0; r <= kPoseKeys / 10; ++r) layout.mRuns.push_back(r == 0 ? 0 : 9);
        const Bytes block = BuildPoseBlock(layout);
        mLoad = std::make_unique<LoadFixture>(
            [&](MetaStream& s) {
                int32_t size = int32_t(block.size());
                s.Value32(&size);
                s.RawBytes(const_cast<uint8_t*>(block.data()), uint32_t(block.size()));
            },
            uint32_t(block.size()) + 64);
        mbLoaded = mLoad->Ok() && mTrack.Serialize(mLoad->Context(), 0) == 1;
        for (const Symbol& name : names) mSkeleton.mEntries.AddElement()->mJointName = name;
        // Kept for the whole run: the fixture lives as long as the program.
        mPose.skeleton = &mSkeleton;
        // Rounds the bone count up to a multiple of four: 61 would become 64, while 64 and 256
        // stay as they are. It is set before the pose is allocated.
        mPose.laneCount = (bones + 3) & ~3;
        mPose.AllocatePoseAndAdditive();
        mContributions.assign(size_t(bones), 1.0f);
        // 28 floats for each bone, so 64 bones copy 7,168 bytes and 256 bones copy 28,672.
        mSource.assign(size_t(bones) * 28, 0.5f);
        mTarget.assign(size_t(bones) * 28, 0.0f);
    }
    std::unique_ptr<LoadFixture> mLoad;
    CompressedSkeletonPoseKeys mTrack;
    Skeleton mSkeleton;
    SkeletonPoseResult mPose{nullptr};
    PlaybackController mController;
    std::vector<float> mContributions, mSource, mTarget;
    bool mbLoaded = false;
};

// Both sizes are built on the first call, whichever is asked for, and any count other than 64 gets
// the large one. A new Arg below needs a fixture here too.
PoseFixture& Poses(int32_t bones) {
    static PoseFixture small(64), large(256);
    return bones == 64 ? small : large;
}

// One frame per evaluation, looping over the track.
void BM_PoseFrame(benchmark::State& state) {
    PoseFixture& f = Poses(int32_t(state.range(0)));
    if (!f.mbLoaded) {
        state.SkipWithError("the track did not load");
        return;
    }
    int32_t frame = 0;
    const int64_t heapBefore = EngineHeap::BytesInUse();
    for (auto _ : state) {
        // The extra 0.01 s puts the time inside an interval, which is about 0.033 s long, and not
        // on a key.
        f.mTrack.ComputeValue(&f.mPose, &f.mController, float(frame) * kStep + 0.01f, f.mContributions.data());
        benchmark::DoNotOptimize(f.mPose.pose.bones);
        // Frames run from 0 to 298, so the latest time still lies before the last key, number 299.
        // The wrap makes one evaluation in 299 a jump back to the start.
        if (++frame == kPoseKeys - 1) frame = 0;
    }
    state.counters["heap_bytes"] = double(EngineHeap::BytesInUse() - heapBefore);
}

void BM_PoseMemcpy(benchmark::State& state) {
    PoseFixture& f = Poses(int32_t(state.range(0)));
    for (auto _ : state) {
        std::memcpy(f.mTarget.data(), f.mSource.data(), f.mSource.size() * sizeof(float));
        benchmark::DoNotOptimize(f.mTarget.data());
        // Makes the compiler treat the copied bytes as read, so it cannot drop the memcpy.
        benchmark::ClobberMemory();
    }
}

BENCHMARK(BM_PoseFrame)->Arg(64)->Arg(256);
BENCHMARK(BM_PoseMemcpy)->Arg(64)->Arg(256);

// ---- Vertex positions ---------------------------------------------------------------------------------------

constexpr uint16_t kVertices = 10000;
// At 2 bits a component one key takes 10,000 × 3 × 2 bits = 7,500 bytes. Eight keys take 60,000,
// while a ninth would bring them to 67,500, above the 0xFFFF limit checked in VertexFixture.
constexpr uint16_t kVertexKeys = 8;
using PositionSample = RxVertexBufferSample<RxPositionSampleData, RxHeapAllocator>;

struct VertexFixture {
    VertexFixture() {
        StartUp();
        std::vector<std::vector<Vector3>> keys;
        for (uint16_t k = 0; k < kVertexKeys; ++k) {
            std::vector<Vector3> key;
            for (uint16_t v = 0; v < kVertices; ++v) {
                const float a = 0.001f * float(v);
                key.emplace_back(std::sin(a) + 0.01f * float(k), std::cos(a), 0.002f * float(k) * std::sin(3.0f * a));
            }
            keys.push_back(key);
        }
        const Bytes values = EncodePositionKeys(keys, 2, nullptr, 8);
        const Bytes times = EvenTimeStream(kVertexKeys);
        // Local copies, because ValueU16 takes the address of a variable it can write to and the
        // constants cannot give one.
        uint16_t keyCount = kVertexKeys, vertexCount = kVertices;
        mLoad = std::make_unique<LoadFixture>([&](MetaStream& s) {
            // The order is framed values, key count, vertex count, framed times, and the track's
            // Serialize reads the stream written here.
            WriteFramed(s, values, true);
            s.ValueU16(&keyCount);
            s.ValueU16(&vertexCount);
            WriteFramed(s, times);
        });
        mbLoaded = values.size() <= 0xFFFF && mLoad->Ok() && mTrack.Serialize(mLoad->Context(), 0) == 1;
        mSource.assign(size_t(kVertices) * 3, 0.5f);
        mTarget.assign(size_t(kVertices) * 3, 0.0f);
    }
    std::unique_ptr<LoadFixture> mLoad;
    CompressedVertexPositionKeys mTrack;
    // One result is kept for all evaluations of both vertex benchmarks, so the loops do not build
    // a new one each time.
    ComputedValue<PositionSample> mResult;
    std::vector<float> mSource, mTarget;
    bool mbLoaded = false;
};

VertexFixture& Vertices() {
    static VertexFixture fixture;
    return fixture;
}

// Times inside one interval: no key is decoded, the blend fills the result.
void BM_VertexWithinInterval(benchmark::State& state) {
    VertexFixture& f = Vertices();
    if (!f.mbLoaded) {
        state.SkipWithError("the track did not load");
        return;
    }
    const float one = 1.0f;
    int32_t step = 0;
    // Taken before the first evaluation, so memory that this evaluation allocates and keeps is
    // counted as well.
    const int64_t heapBefore = EngineHeap::BytesInUse();
    for (auto _ : state) {
        // Starts on key 2 and adds 0 to 29 milliseconds. The step between keys is about 33, so the
        // time stays short of key 3; a longer cycle than 30 would cross into the next interval.
        f.mTrack.ComputeValue(&f.mResult, nullptr, 2.0f * kStep + float(step) * 0.001f, &one);
        benchmark::DoNotOptimize(f.mResult.mValue.mpData.Get());
        step = (step + 1) % 30;
    }
    state.counters["heap_bytes"] = double(EngineHeap::BytesInUse() - heapBefore);
}

// One evaluation per key time, forward through the track and back to the start: a key of every vertex
// decoded each time (the step back rewinds and decodes keys 0 and 1).
void BM_VertexEveryKey(benchmark::State& state) {
    VertexFixture& f = Vertices();
    if (!f.mbLoaded) {
        state.SkipWithError("the track did not load");
        return;
    }
    const float one = 1.0f;
    int32_t key = 0;
    for (auto _ : state) {
        // One millisecond past each key time, so that rounding does not leave the time in the
        // interval before. Key 7 is the last, so its evaluation lies just beyond the end.
        f.mTrack.ComputeValue(&f.mResult, nullptr, float(key) * kStep + 0.001f, &one);
        benchmark::DoNotOptimize(f.mResult.mValue.mpData.Get());
        key = (key + 1) % kVertexKeys;
    }
}

void BM_VertexMemcpy(benchmark::State& state) {
    VertexFixture& f = Vertices();
    for (auto _ : state) {
        std::memcpy(f.mTarget.data(), f.mSource.data(), f.mSource.size() * sizeof(float));
        benchmark::DoNotOptimize(f.mTarget.data());
        benchmark::ClobberMemory();
    }
}

BENCHMARK(BM_VertexWithinInterval)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_VertexEveryKey)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_VertexMemcpy)->Unit(benchmark::kMicrosecond);

} // namespace
