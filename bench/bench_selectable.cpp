// Picking under a window pixel among 1,000 selectables of one scene (Selectable::FindAtScreenPos: the list
// walk with its candidate filter, the camera's ray, each agent's world transform and the region-code box
// crossing), against a plain loop of the same region-code test over arrays of the same boxes and
// transforms, with the ray made once. Both pick at the same cycle of pixels.
#include "GameEngine/app/DisplayResolution.h"
#include "GameEngine/core/LockedHeap.h"
#include "GameEngine/core/ThreadContext.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/scene/Camera.h"
#include "GameEngine/scene/Scene.h"
#include "GameEngine/scene/Selectable.h"
#include "support/MetaRegistration.h"

#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

// Builds one scene of randomly placed crates on first use and shares it between two benchmarks.
// The engine's pick reaches the crates through the scene, while the baseline reads copies of their
// boxes and world transforms, taken once at setup. Nothing may move afterwards, or the copies
// would no longer match the scene. Each run starts at the first pixel of the shared list and
// reports a hit rate, so the two picks can be compared for agreement as well as for speed.
constexpr int kSelectables = 1000;
constexpr int kWidth = 1280;
constexpr int kHeight = 720;
constexpr int kPixels = 64;

// Starting and joining one thread during static initialization makes the process count as
// multi-threaded before a benchmark takes its first lock.
const bool kMultiThreaded = [] {
    std::thread([] {}).join();
    return true;
}();

// Entry i of agents, boxes and transforms belongs to the same crate; the baseline relies on boxes
// and transforms staying parallel.
struct Engine {
    Scene scene;
    Camera* camera = nullptr;
    std::vector<Ptr<Agent>> agents;
    std::vector<BoundingBox> boxes;
    std::vector<Transform> transforms;
    std::vector<std::pair<int32_t, int32_t>> pixels;

    Engine() {
        ThreadContext::InitTable();
        ScratchStack::InitDefault();
        LockedHeap::Create();
        testsupport::InstallMetaCore();
        SetWindowResolution(kWidth, kHeight);
        scene.mName = "bench";
        scene.PushCameraLayer("bench", 0);
        camera = new Camera();
        camera->SetFieldOfView(60.0f);
        camera->SetNearClip(0.1f);
        camera->SetFarClip(1000.0f);
        Transform view;
        // Crate centres lie at z 0 to 60, so they are 20 to 80 units from the camera along z, well
        // between the clip distances 0.1 and 1000.
        view.mTrans = Vector3(0.0f, 0.0f, -20.0f);
        camera->SetTransform(view);
        scene.AddCamera(camera);

        // A fixed seed repeats the layout from run to run of one build. The draws are made as
        // function arguments, whose order of evaluation is the compiler's choice, so another
        // compiler may place the crates differently.
        std::mt19937 rng(11);
        auto uniform = [&rng](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); };
        for (int i = 0; i < kSelectables; ++i) {
            Ptr<Agent> agent;
            Agent::Create(agent, String(("crate_" + std::to_string(i)).c_str()), &scene);
            Transform placed;
            placed.mTrans = Vector3(uniform(-15, 15), uniform(-8, 8), uniform(0, 60));
            // The small offset keeps a draw of three zeros from reaching Normalized as a zero
            // vector.
            const Vector3 axis = Vector3(uniform(-1, 1), uniform(-1, 1), uniform(-1, 1)) + Vector3(0.01f, 0, 0);
            placed.mRot = Quaternion::FromAxisAngle(axis.Normalized(), uniform(0, 6.28f));
            agent->GetNode()->mLocalXform = placed;
            // The local transform was written straight into the field, so the node is invalidated
            // before GetWorldTransform is read below.
            agent->GetNode()->Invalidate();
            auto* selectable = static_cast<Selectable*>(TypeDescriptionOf<Selectable>()->New());
            selectable->SetAgent(agent.Get());
            selectable->mBoundingBox = BoundingBox(Vector3(-0.5f, -0.5f, -0.5f), Vector3(0.5f, 0.5f, 0.5f));
            agent->GetNode()->AddObjData(selectable, TypeDescriptionOf<Selectable>(), Symbol());
            agents.push_back(agent);
            boxes.push_back(selectable->mBoundingBox);
            transforms.push_back(agent->GetWorldTransform());
        }
        // Drawn after the crates from the same generator, so changing kSelectables also changes
        // the pixels.
        for (int i = 0; i < kPixels; ++i) pixels.emplace_back(int32_t(rng() % kWidth), int32_t(rng() % kHeight));
    }
};

// The engine is made on the first call, ahead of the timed loop, and is never deleted, so no
// engine teardown runs at exit.
Engine& TheEngine() {
    static Engine* engine = new Engine();
    return *engine;
}

void BM_SelectableFindAtScreenPos(benchmark::State& st) {
    Engine& engine = TheEngine();
    size_t next = 0, hits = 0;
    for (auto _ : st) {
        const auto& [x, y] = engine.pixels[next++ % kPixels];
        Selectable* found = Selectable::FindAtScreenPos(x, y, true, nullptr);
        hits += found != nullptr;
        benchmark::DoNotOptimize(found);
    }
    st.counters["hit rate"] = double(hits) / double(st.iterations());
    // One pick counts as 1,000 items, so the rate reads as selectables per second in both
    // benchmarks.
    st.SetItemsProcessed(st.iterations() * kSelectables);
}
BENCHMARK(BM_SelectableFindAtScreenPos);

// The plain baseline: the same region codes and face crossings, over arrays.
uint32_t Code(const BoundingBox& b, const Vector3& p) {
    // Each face has its own bit, and 0 means inside or exactly on a face. A point left of mMin.x
    // and beyond mMax.z gets 4 | 32 = 36.
    return (p.x < b.mMin.x ? 4u : 0u) | (p.x > b.mMax.x ? 8u : 0u) | (p.y < b.mMin.y ? 2u : 0u) |
           (p.y > b.mMax.y ? 1u : 0u) | (p.z < b.mMin.z ? 16u : 0u) | (p.z > b.mMax.z ? 32u : 0u);
}

// Returns how far along the segment from o to e the box is entered, as a fraction. 2 means no hit,
// which includes a start inside the box; an end inside the box gives 1. For a box of ±0.5 and a
// segment along x from -2 to 2, the codes are 4 and 8, the faces are met at 0.375 and 0.625, and
// 0.375 is returned.
float PlainCross(const BoundingBox& b, const Vector3& o, const Vector3& e) {
    const uint32_t co = Code(b, o);
    if (co == 0) return 2.0f;
    const uint32_t ce = Code(b, e);
    if (ce == 0) return 1.0f;
    // A shared bit puts both ends beyond the same face, so the segment cannot touch the box.
    if (co & ce) return 2.0f;
    const uint32_t crossed = co ^ ce;
    const Vector3 d = e - o;
    float best = 2.0f;
    const float lo[3] = {b.mMin.x, b.mMin.y, b.mMin.z}, hi[3] = {b.mMax.x, b.mMax.y, b.mMax.z};
    const float from[3] = {o.x, o.y, o.z}, step[3] = {d.x, d.y, d.z};
    const uint32_t below[3] = {4, 2, 16}, above[3] = {8, 1, 32};
    for (int axis = 0; axis < 3; ++axis) {
        for (int side = 0; side < 2; ++side) {
            if (!(crossed & (side ? above[axis] : below[axis]))) continue;
            // A crossed bit means the two ends differ on this axis, so the step divided by is not
            // zero.
            const float t = ((side ? hi[axis] : lo[axis]) - from[axis]) / step[axis];
            bool inside = true;
            for (int other = 0; other < 3; ++other) {
                if (other == axis) continue;
                const float v = from[other] + step[other] * t;
                inside = inside && v >= lo[other] && v <= hi[other];
            }
            if (inside && t < best) best = t;
        }
    }
    return best;
}

void BM_PlainRegionCodeLoop(benchmark::State& st) {
    Engine& engine = TheEngine();
    size_t next = 0, hits = 0;
    const Vector3 origin = engine.camera->GetTransform().mTrans;
    for (auto _ : st) {
        const auto& [x, y] = engine.pixels[next++ % kPixels];
        const Vector3 end = origin + engine.camera->PixelToWorldDirection(float(x), float(y)) * 10000.0f;
        int best = -1;
        // Starts above any fraction that can be accepted; on a tie the earlier crate stays.
        float bestT = 1e7f;
        for (size_t i = 0; i < engine.boxes.size(); ++i) {
            const Transform& xf = engine.transforms[i];
            // The conjugate inverts a unit rotation. Moving both ends into the box's space keeps
            // lengths, so fractions from different crates can be compared directly.
            const Quaternion inverse = xf.mRot.Conjugate();
            const float t =
                PlainCross(engine.boxes[i], inverse.Rotate(origin - xf.mTrans), inverse.Rotate(end - xf.mTrans));
            if (t < 2.0f && t < bestT) {
                bestT = t;
                best = int(i);
            }
        }
        hits += best >= 0;
        benchmark::DoNotOptimize(best);
    }
    st.counters["hit rate"] = double(hits) / double(st.iterations());
    st.SetItemsProcessed(st.iterations() * kSelectables);
}
BENCHMARK(BM_PlainRegionCodeLoop);

} // namespace
