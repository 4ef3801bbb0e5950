// The pose mixer and a skeleton's full update over 100 bones with 1, 3 and 6 whole-pose entries (two
// priorities, so groups are averaged and laid over each other), against a scalar loop that blends the same
// samples held in plain Transform arrays; and a second update in the same frame, which must cost next to
// nothing.

#include "GameEngine/animation/PlaybackController.h"
#include "GameEngine/animation/Skeleton.h"
#include "GameEngine/animation/SkeletonInstance.h"
#include "GameEngine/animation/SkeletonPose.h"
#include "GameEngine/animation/SkeletonPoseMixer.h"
#include "GameEngine/containers/Set.h"
#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/core/LockedHeap.h"
#include "GameEngine/core/ThreadContext.h"
#include "GameEngine/meta/MetaIntrinsics.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/SerializedVersionInfo.h"
#include "GameEngine/stream/ResourceAddress.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

// Feeds the pose mixer with animation values that merely copy precomputed samples, so the time
// measured is that of mixing and updating. PoseFixture builds a skeleton, an instance and the
// controllers; the benchmarks then call either the mixer alone or the instance's Update, with
// gFrame deciding whether an update has work to do. The scalar baseline draws on the same Sample
// function, weights and priorities without the engine's classes.
constexpr int kBones = 100;

// The static initializer runs once per process, however many fixtures are made.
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

// The quaternion has unit length by construction and turns by 2a about y. Angles run on from entry
// to entry: entry 2, bone 50 gives a = 2.5. Mixer and baseline both depend on this function for
// equal input.
Transform Sample(int entry, int bone) {
    const float a = 0.01f * float(entry * kBones + bone);
    return Transform(Quaternion(0.0f, std::sin(a), 0.0f, std::cos(a)), Vector3(a, 1.0f - a, 0.5f * a));
}

// Writes precomputed samples of every bone at the contribution given.
class SampledPose : public AnimationValueInterfaceBase {
public:
    // Sines and cosines are computed here, outside the timed loops.
    explicit SampledPose(int entry) {
        SetValueKind(8);
        for (int b = 0; b < kBones; ++b) mSamples.push_back(Sample(entry, b));
    }
    MetaClassDescription* GetValueType() const override { return TypeDescriptionOf<SkeletonPose>(); }
    void CollectNames(Set<Symbol>&) const override {}
    // The result has to be a SkeletonPoseResult with room for 100 bones, and c has to hold one
    // contribution per bone. Controller and time are ignored, so the pose is the same in each
    // frame.
    void ComputeValue(void* result, PlaybackController*, float, const float* c) override {
        auto* pose = static_cast<SkeletonPoseResult*>(result);
        float sum = 0.0f;
        for (int b = 0; b < kBones; ++b) {
            pose->pose.SetBone(b, mSamples[size_t(b)]);
            pose->contributions[b] = c[b];
            sum += c[b];
        }
        // Coverage is derived from the summed contributions, so it has to follow the loop.
        pose->coverage = SkeletonPoseResult::CoverageOf(sum, pose->laneCount);
    }
    std::vector<Transform> mSamples;
};

// The instance is released through EngineDelete, so a plain unique_ptr with its default delete
// would not do.
struct InstanceDeleter {
    void operator()(SkeletonInstance* instance) const { EngineDelete(instance); }
};

// Counts up across all benchmarks and is never reset, so a later fixture does not go back to an
// earlier frame number.
int32_t gFrame = 0;
int32_t BenchFrame() { return gFrame; }

// A 100-bone chain with `entries` values: half at priority 2 with weight 0.5, half at priority 1.
struct PoseFixture {
    explicit PoseFixture(int entries) {
        StartUp();
        SkeletonInstance::sFrameSource = &BenchFrame;
        for (int b = 0; b < kBones; ++b) {
            Skeleton::Entry* e = mSkeleton.mEntries.AddElement();
            e->mJointName = Symbol(("bone" + std::to_string(b)).c_str());
            // Bone 0 gets -1 and is the root; each other bone hangs from the one before it, so
            // parents precede their children.
            e->mParentIndex = b - 1;
            e->mLocalPos = Vector3(0.0f, 0.1f, 0.0f);
        }
        // Needs the complete list of bones, and comes before the instance is created from the
        // skeleton.
        mSkeleton.ComputeBindData();
        mInstance.reset(mSkeleton.CreateInstance(nullptr, nullptr, nullptr));
        for (int i = 0; i < entries; ++i) {
            auto controller = std::make_unique<PlaybackController>();
            // Even entries get priority 1 and weight 1, odd ones priority 2 and weight 0.5. One
            // entry therefore has no upper group, three split two to one, and six split three to
            // three.
            controller->SetPriority(i % 2 == 0 ? 1 : 2);
            controller->SetContribution(i % 2 == 0 ? 1.0f : 0.5f);
            controller->SetActive(true);
            mValues.push_back(std::make_unique<SampledPose>(i));
            // The instance is given raw pointers; the unique_ptrs keep these addresses fixed while
            // the vectors grow.
            mInstance->AddAnimatedValue(controller.get(), mValues.back().get());
            mControllers.push_back(std::move(controller));
        }
    }
    ~PoseFixture() {
        // Values are detached while their controllers still exist, and the instance goes before
        // the skeleton it was created from.
        for (auto& controller : mControllers) mInstance->RemoveControllerValues(controller.get());
        mInstance.reset();
    }
    Skeleton mSkeleton;
    std::vector<std::unique_ptr<PlaybackController>> mControllers;
    std::vector<std::unique_ptr<SampledPose>> mValues;
    std::unique_ptr<SkeletonInstance, InstanceDeleter> mInstance;
};

void BM_PoseMixer(benchmark::State& state) {
    PoseFixture f(int(state.range(0)));
    for (auto _ : state) {
        // Rewinding to this mark gives back the scratch memory an iteration took, so use does not
        // grow with the iteration count.
        const uint32_t mark = ScratchStack::Mark();
        SkeletonPoseResult out(&f.mSkeleton);
        out.AllocatePoseAndAdditive();
        f.mInstance->GetPoseMixer()->ComputeValue(&out, nullptr, 0.0f, DefaultBoneWeights());
        benchmark::DoNotOptimize(out.pose.bones);
        ScratchStack::Rewind(mark);
    }
}
BENCHMARK(BM_PoseMixer)->Arg(1)->Arg(3)->Arg(6);

void BM_UpdateFull(benchmark::State& state) {
    PoseFixture f(int(state.range(0)));
    for (auto _ : state) {
        // A new frame number makes Update do its full work; without it, iterations after the first
        // would measure the repeated call instead.
        ++gFrame;
        f.mInstance->Update(false, false);
        benchmark::DoNotOptimize(f.mInstance->GetSkinningMatrices());
    }
}
BENCHMARK(BM_UpdateFull)->Arg(1)->Arg(3)->Arg(6);

// The same frame again: the stamp answers at once.
void BM_UpdateSecondInFrame(benchmark::State& state) {
    PoseFixture f(int(state.range(0)));
    ++gFrame;
    // The full update for this frame is done outside the loop, leaving just the repeated calls to
    // be timed.
    f.mInstance->Update(false, false);
    for (auto _ : state) {
        f.mInstance->Update(false, false);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_UpdateSecondInFrame)->Arg(6);

// Baseline: the same samples in plain Transform arrays, blended bone by bone with scalar code in the same
// two-priority shape (average per priority, then the higher over the lower by its weight).
void BM_ScalarBaseline(benchmark::State& state) {
    const int entries = int(state.range(0));
    std::vector<std::vector<Transform>> samples(size_t(entries), std::vector<Transform>(static_cast<size_t>(kBones)));
    for (int i = 0; i < entries; ++i)
        for (int b = 0; b < kBones; ++b) samples[size_t(i)][size_t(b)] = Sample(i, b);
    std::vector<Transform> out(kBones), group(kBones);
    for (auto _ : state) {
        for (int b = 0; b < kBones; ++b) {
            Transform lower;
            Transform higher;
            // The rotations are weighted sums, so they start from zero and not from identity.
            lower.mRot = Quaternion(0, 0, 0, 0);
            higher.mRot = Quaternion(0, 0, 0, 0);
            float wl = 0.0f, wh = 0.0f;
            for (int i = 0; i < entries; ++i) {
                const Transform& s = samples[size_t(i)][size_t(b)];
                Transform& t = i % 2 == 0 ? lower : higher;
                float& w = i % 2 == 0 ? wl : wh;
                const float weight = i % 2 == 0 ? 1.0f : 0.5f;
                // q and -q are the same rotation, so a sample pointing away from the running sum
                // is flipped before adding, or the two would cancel. The first sample meets a zero
                // sum, gets a dot product of 0 and keeps its sign.
                const float sign = s.mRot.Dot(t.mRot) < 0.0f ? -1.0f : 1.0f;
                t.mRot = t.mRot + s.mRot * (weight * sign);
                t.mTrans = t.mTrans + s.mTrans * weight;
                w += weight;
            }
            // The upper group's share is its weight over the larger of the two. Three entries give
            // wl = 2, wh = 0.5 and f = 0.25; six give 3, 1.5 and 0.5. With one entry wh is 0, so f
            // is 0 and the upper group drops out; the 1e-6 floor avoids dividing by zero.
            const float f = wh / std::fmax(std::fmax(wl, wh), 1e-6f);
            lower.mRot = lower.mRot * (1.0f / std::fmax(wl, 1e-6f));
            lower.mTrans = lower.mTrans * (1.0f / std::fmax(wl, 1e-6f));
            higher.mRot = higher.mRot * (1.0f / std::fmax(wh, 1e-6f));
            higher.mTrans = higher.mTrans * (1.0f / std::fmax(wh, 1e-6f));
            out[size_t(b)].mTrans = lower.mTrans + (higher.mTrans - lower.mTrans) * f;
            // A straight blend of two rotations is shorter than unit length, hence the
            // normalization.
            out[size_t(b)].mRot = (lower.mRot + (higher.mRot - lower.mRot) * f).Normalized();
        }
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_ScalarBaseline)->Arg(1)->Arg(3)->Arg(6);

} // namespace
