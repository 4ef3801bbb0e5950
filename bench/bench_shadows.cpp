// Shadows: the caster culling of 500 casters over a 20 x 10 receiver grid that has receivers in every tile, on
// the CPU pool with 1, 2 and 4 threads, beside the same tile loop with a plain box-overlap test in place of the
// volume clipping; and the main-thread build of a three-cascade light with 500 casters beside a plain loop that
// computes the same 500 boxes' light-space bounds.
#include "GameEngine/core/LinearHeap.h"
#include "GameEngine/platform/ThreadPool.h"
#include "GameEngine/render/LightInstance.h"
#include "GameEngine/render/RxRenderStateBlock.h"
#include "GameEngine/render/ShadowCamera.h"
#include "GameEngine/render/ShadowCulling.h"
#include "GameEngine/render/ShadowGrid.h"
#include "GameEngine/scene/Camera.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cfloat>
#include <memory>
#include <mutex>
#include <vector>

namespace {

// Measures shadow work on one shared scene whose Build lays out a new context in a linear heap.
// The two culling benchmarks build once with a grid, then in each iteration clear the tiles, queue
// the same caster jobs and wait for them; they differ in the function a job runs. The cascade
// benchmark times Build itself without a grid, and its baseline reads just the caster boxes. Tiles
// may be cleared or counted only while no job is running.
constexpr int32_t kCasterCount = 500;

// Corners 0 to 3 go round the low x face and 4 to 7 round the high x face in the same order, so
// corner i + 4 lies opposite corner i. All corners are equally far from mCenter, which lets the
// baseline job take corner 0 for the box's half diagonal.
ShadowCaster MakeBox(const Vector3& lo, const Vector3& hi) {
    ShadowCaster caster;
    const Vector3 c[8] = {{lo.x, lo.y, lo.z}, {lo.x, lo.y, hi.z}, {lo.x, hi.y, hi.z}, {lo.x, hi.y, lo.z},
                          {hi.x, lo.y, lo.z}, {hi.x, lo.y, hi.z}, {hi.x, hi.y, hi.z}, {hi.x, hi.y, lo.z}};
    for (int i = 0; i < 8; ++i) caster.mCorners[i] = c[i];
    caster.mCenter = (lo + hi) * 0.5f;
    return caster;
}

// A camera over a ground, a back wall and 500 casters standing on the ground, lit from above by a cascaded
// light; every tile of the grid has receivers.
struct ShadowScene {
    // Declared first and so destroyed last, after mpContext, whose records point into this memory.
    LinearHeap mHeap{4 * 1024 * 1024};
    Camera mCamera;
    LightInstance mLight{static_cast<Scene*>(nullptr)};
    std::vector<ShadowCaster> mCasters;
    std::unique_ptr<ShadowContext> mpContext;

    ShadowScene() {
        RxRenderStateBlock::InitLayout();
        mCamera.SetNearClip(1.0f);
        mCamera.SetFarClip(100.0f);
        mCamera.SetFieldOfView(60.0f);
        mCamera.SetAspectRatioSetting(16.0f / 9.0f);
        mLight.mLightType.mLightType = 9;
        mLight.shadowCascades = 3;
        mLight.shadowMaxDistance = 100.0f;
        mLight.shadowBias = 0.2f;
        // The light has no scene, so its world rotation is written directly.
        // BM_ShadowCascadeBoundsBaseline repeats this direction and has to change with it.
        mLight.cachedWorldTransform.mRot.SetFromDirection(Vector3(0.3f, -1.0f, 0.2f).Normalized());
        for (int32_t i = 0; i < kCasterCount; ++i) {
            // Integer division gives 20 rows of 25 casters: x runs from -30 to 27.6 and z from 4
            // to 61. Caster 26 stands at x = -27.6, z = 7. Heights cycle through 0.5, 1, 1.5 and
            // 2.
            const float x = float(i % 25) * 2.4f - 30.0f, z = 4.0f + float(i / 25) * 3.0f;
            mCasters.push_back(MakeBox(Vector3(x, -2.0f, z), Vector3(x + 0.8f, -2.0f + 0.5f + float(i % 4) * 0.5f, z + 0.8f)));
        }
    }

    static void AddReceivers(void*, ShadowReceiverGrid& grid, LightInstance&) {
        // Spheres of radius 2 set 3 apart overlap their neighbours along both axes: 41 by 25 on
        // the ground, then 41 by 18 up the wall at z = 75.
        for (float x = -60.0f; x <= 60.0f; x += 3.0f)
            for (float z = 3.0f; z <= 75.0f; z += 3.0f) grid.AddReceiver(Sphere{Vector3(x, -2.0f, z), 2.0f});
        for (float x = -60.0f; x <= 60.0f; x += 3.0f)
            for (float y = -2.0f; y <= 50.0f; y += 3.0f) grid.AddReceiver(Sphere{Vector3(x, y, 75.0f), 2.0f});
    }

    // A fresh context with the light's records, results and jobs in the frame heap.
    void Build(bool withGrid) {
        // The old context must go before the heap is reset, because it refers to records in that
        // heap.
        mpContext.reset();
        mHeap.Reset();
        mpContext = std::make_unique<ShadowContext>();
        mpContext->mpHeap = &mHeap;
        mpContext->mpCamera = &mCamera;
        if (withGrid) {
            ShadowGridContext* grid = mHeap.New<ShadowGridContext>();
            grid->Init(&mHeap, ShadowGridContext::kColumns, ShadowGridContext::kRows, mCamera);
            mpContext->mpGrid = grid;
            mpContext->mpReceiverSource = &AddReceivers;
        }
        // The list points at the vector's own storage; mCasters is filled in the constructor
        // alone, so the pointer holds for as long as the jobs do.
        BuildLightShadows(*mpContext, mLight, ShadowCasterList{mCasters.data(), int32_t(mCasters.size())});
    }
    // Needs a preceding Build(true), since it follows the first record to its grid result.
    ShadowGridResult& Result() { return *mpContext->mpFirstRecord->mpGridResult; }
    // Jobs update the tile entries in place, so without this a later iteration would start from
    // tiles already covered. It takes no lock, hence the need for idle jobs.
    void ClearResult() {
        ShadowGridResult& result = Result();
        std::fill(result.mpEntries, result.mpEntries + result.mColumns * result.mRows, ShadowTileEntry());
    }
};

// The scene keeps whatever the previous benchmark built, so a benchmark that needs a context calls
// Build itself.
ShadowScene& BenchScene() {
    static ShadowScene scene;
    return scene;
}

std::unique_ptr<ThreadPool_Default> MakePool(int32_t threads) {
    std::unique_ptr<ThreadPool_Default> pool(new ThreadPool_Default("BenchShadow"));
    pool->SetThreadCount(threads);
    return pool;
}

// The baseline's tile test: the caster's swept bounds against each receiver slice's bounds.
void RunBoxOverlapJob(void* data) {
    // Jobs on several threads share one result; the bounds are worked out from the job's own data
    // first and the lock is taken just for the tiles.
    ShadowCasterJob& job = *static_cast<ShadowCasterJob*>(data);
    ShadowGridResult& result = *job.mpGridResult;
    const ShadowGridContext& grid = *result.mpContext;
    const Vector3 d = result.mLightDirection;
    float exit = 0.0f;
    if (ShadowRayExitDistance(grid, grid.mWorldToGrid.TransformPoint(job.mCenter), d, exit)) {
        // Adds the box's full diagonal to the distance at which the centre's ray leaves the grid,
        // so corners trailing behind the centre are swept out too. A 0.8 x 0.5 x 0.8 caster adds
        // about 1.24.
        const float length = 2.0f * (job.mCorners[0] - job.mCenter).Length() + exit;
        Vector3 lo(FLT_MAX, FLT_MAX, FLT_MAX), hi(-FLT_MAX, -FLT_MAX, -FLT_MAX);
        for (const Vector3& corner : job.mCorners) {
            const Vector3 p = grid.mWorldToGrid.TransformPoint(corner);
            lo = Min(lo, Min(p, p + d * length));
            hi = Max(hi, Max(p, p + d * length));
        }
        ShadowTileRange range;
        if (result.mpReceivers->TileRange(range, lo, hi)) {
            // Held for the whole tile range, so one caster's updates go in together and other jobs
            // wait meanwhile.
            std::lock_guard<std::mutex> hold(result.mLock);
            for (int32_t row = range.mFirstRow; row <= range.mLastRow; ++row)
                for (int32_t column = range.mFirstColumn; column <= range.mLastColumn; ++column) {
                    const ShadowTileCell& cell = result.mpReceivers->Cell(column, row);
                    if (cell.mMaxDepth < 0.0f) continue;
                    Vector3 cellLo(FLT_MAX, FLT_MAX, FLT_MAX), cellHi(-FLT_MAX, -FLT_MAX, -FLT_MAX);
                    for (const Vector3& c : cell.mCorners) {
                        cellLo = Min(cellLo, c);
                        cellHi = Max(cellHi, c);
                    }
                    // The overlap runs from the larger of the low corners to the smaller of the
                    // high ones; it is empty if a exceeds b on some axis, and touching boxes count
                    // as overlapping.
                    const Vector3 a = Max(lo, cellLo), b = Min(hi, cellHi);
                    if (a.x <= b.x && a.y <= b.y && a.z <= b.z) result.UpdateTile(a, b, column, row);
                }
        }
    }
    // Reached on each path, also when the ray or the tile range gives nothing, because it pairs
    // with the Begin made at queueing; a missed End would leave Wait hanging. The lock is already
    // released here.
    job.mpJobs->End(true);
}

void BM_ShadowCasterCulling(benchmark::State& state) {
    ShadowScene& scene = BenchScene();
    scene.Build(true);
    auto pool = MakePool(int32_t(state.range(0)));
    for (auto _ : state) {
        scene.ClearResult();
        SubmitShadowJobs(*scene.mpContext, pool.get());
        scene.mpContext->mJobs.Wait();
    }
    // Read after the last Wait, so it describes the final iteration's tiles.
    state.counters["covered"] = double(scene.Result().CountCoveredTiles(1.0f, 100.0f));
    state.SetItemsProcessed(state.iterations() * kCasterCount);
}
// The work happens on pool threads, so wall time is measured rather than the calling thread's CPU
// time.
BENCHMARK(BM_ShadowCasterCulling)->Arg(1)->Arg(2)->Arg(4)->UseRealTime();

void BM_ShadowCasterBoxOverlapBaseline(benchmark::State& state) {
    ShadowScene& scene = BenchScene();
    scene.Build(true);
    auto pool = MakePool(int32_t(state.range(0)));
    for (auto _ : state) {
        scene.ClearResult();
        WorkItemList batch;
        ShadowContext& context = *scene.mpContext;
        for (ShadowCasterJob* job = context.mpFirstCasterJob; job; job = job->mpNext) {
            // Counted before the job is handed over, so a quick job cannot end before it has begun
            // and Wait cannot return early.
            context.mJobs.Begin();
            pool->AddToBatch(batch, &RunBoxOverlapJob, job);
        }
        pool->QueueBatch(batch);
        context.mJobs.Wait();
    }
    state.counters["covered"] = double(scene.Result().CountCoveredTiles(1.0f, 100.0f));
    state.SetItemsProcessed(state.iterations() * kCasterCount);
}
BENCHMARK(BM_ShadowCasterBoxOverlapBaseline)->Arg(1)->Arg(2)->Arg(4)->UseRealTime();

void BM_ShadowCascadeBuild(benchmark::State& state) {
    ShadowScene& scene = BenchScene();
    for (auto _ : state) {
        // The timing includes dropping the old context and resetting the heap.
        scene.Build(false);
        benchmark::DoNotOptimize(scene.mpContext->mRecordCount);
    }
    state.SetItemsProcessed(state.iterations() * kCasterCount);
}
BENCHMARK(BM_ShadowCascadeBuild);

void BM_ShadowCascadeBoundsBaseline(benchmark::State& state) {
    ShadowScene& scene = BenchScene();
    Camera light;
    light.SetPositionAndTarget(Vector3(0, 50, 30), Vector3(0, 50, 30) + Vector3(0.3f, -1.0f, 0.2f).Normalized());
    const Matrix4 view = light.GetViewMatrix();
    for (auto _ : state) {
        Vector3 lo(FLT_MAX, FLT_MAX, FLT_MAX), hi(-FLT_MAX, -FLT_MAX, -FLT_MAX);
        for (const ShadowCaster& caster : scene.mCasters) {
            Vector3 boxLo(FLT_MAX, FLT_MAX, FLT_MAX), boxHi(-FLT_MAX, -FLT_MAX, -FLT_MAX);
            for (const Vector3& corner : caster.mCorners) {
                const Vector3 p = view.TransformPoint(corner);
                boxLo = Min(boxLo, p);
                boxHi = Max(boxHi, p);
            }
            lo = Min(lo, boxLo);
            hi = Max(hi, boxHi);
            // Keeps each box's own bounds as a required result; otherwise the compiler could merge
            // the corners straight into the total.
            benchmark::DoNotOptimize(boxLo);
            benchmark::DoNotOptimize(boxHi);
        }
        benchmark::DoNotOptimize(lo);
        benchmark::DoNotOptimize(hi);
    }
    state.SetItemsProcessed(state.iterations() * kCasterCount);
}
BENCHMARK(BM_ShadowCascadeBoundsBaseline);

} // namespace
