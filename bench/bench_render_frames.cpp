/*
 * Measures frame hand-off, list sorting and material block look-up, each beside a plain
 * counterpart that does the bare minimum of the same work. The engine-side runs pass through one
 * shared start-up, because the state it creates belongs to the process and not to a benchmark.
 * Both sorts draw their keys from one seeded generator, and both material runs use an equal
 * description, so each pair works on the same input. Sorting uses up its input, so those loops
 * rebuild it with the timer stopped.
 */
#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/core/LinearHeap.h"
#include "GameEngine/core/Semaphore.h"
#include "GameEngine/core/ThreadContext.h"
#include "GameEngine/render/RenderFrameManager.h"
#include "GameEngine/render/RenderList.h"
#include "GameEngine/render/RenderResourceUpdateQueue.h"
#include "GameEngine/render/RxRenderResource.h"
#include "GameEngine/render/SharedParameterBlocks.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <random>
#include <thread>
#include <vector>

// Three pairs, each against a plain baseline in the same run:
//   - an empty frame handed to "RenderThread" and back (SubmitFrame with the thread one frame behind)
//     against a bare counting-semaphore ping-pong between two threads;
//   - RenderList::Sort of 10^5 random keys against std::sort of the same uint64 keys;
//   - GetMaterialBlock hits against FNV over 140 bytes plus a map lookup (no uploads on hits).

namespace {

void InitEngineOnce() {
    static bool sDone = [] {
        ThreadContext::InitTable();
        ScratchStack::InitDefault();
        EngineHeap::Init();
        RenderResourceRegistry::Create();
        InitEffectParameterTables();
        return true;
    }();
    (void)sDone;
}

void BM_FrameHandOff(benchmark::State& state) {
    // Threading is switched on before the render thread starts, and the thread is stopped after
    // the loop so that it does not run on beside the next benchmark.
    InitEngineOnce();
    SetRenderMultithreaded(true);
    RenderThreadStart();
    for (auto _ : state) RenderFrameManager::SubmitFrame();
    RenderThreadStop();
}
BENCHMARK(BM_FrameHandOff);

void BM_SemaphorePingPongBaseline(benchmark::State& state) {
    InitEngineOnce();
    // Two starting permits let the main thread run ahead: its first two waits return at once and
    // the third needs the worker's first release. With a start of 0 both threads would wait for
    // each other for ever.
    CountedSemaphore toWorker(0), toMain(2);
    std::atomic<bool> stop{false};
    std::thread worker([&] {
        for (;;) {
            toWorker.Wait();
            if (stop.load()) break;
            toMain.Release(1);
        }
    });
    for (auto _ : state) {
        toMain.Wait();
        toWorker.Release(1);
    }
    // The flag goes up before the extra release. A worker asleep in Wait looks at the flag only
    // after a permit wakes it, and it must be joined before the semaphores it uses by reference go
    // out of scope.
    stop = true;
    toWorker.Release(1);
    worker.join();
}
BENCHMARK(BM_SemaphorePingPongBaseline);

std::vector<uint64_t> RandomKeys() {
    std::mt19937_64 random(7);
    std::vector<uint64_t> keys(100000);
    for (uint64_t& key : keys) key = random();
    return keys;
}

void BM_RenderListSort(benchmark::State& state) {
    InitEngineOnce();
    const std::vector<uint64_t> keys = RandomKeys();
    LinearHeap heap(0x80000);
    for (auto _ : state) {
        state.PauseTiming();
        // Frees the last iteration's list and items in one go, so memory does not grow with the
        // iteration count. Their pointers are dead from here, which is why both are made again.
        heap.Reset();
        RenderList* list = heap.New<RenderList>();
        RenderInst* items = heap.NewArray<RenderInst>(int32_t(keys.size()));
        for (size_t i = 0; i < keys.size(); ++i) {
            items[i].mSortKey = keys[i];
            list->Push(&items[i]);
        }
        state.ResumeTiming();
        benchmark::DoNotOptimize(list->Sort(heap));
    }
}
BENCHMARK(BM_RenderListSort)->Unit(benchmark::kMillisecond);

void BM_StdSortBaseline(benchmark::State& state) {
    const std::vector<uint64_t> keys = RandomKeys();
    std::vector<uint64_t> copy;
    for (auto _ : state) {
        state.PauseTiming();
        // Starts again from unsorted keys. After the first pass the vector already has the room,
        // so this only copies.
        copy = keys;
        state.ResumeTiming();
        std::sort(copy.begin(), copy.end());
        benchmark::DoNotOptimize(copy.data());
    }
}
BENCHMARK(BM_StdSortBaseline)->Unit(benchmark::kMillisecond);

void BM_MaterialBlockHit(benchmark::State& state) {
    InitEngineOnce();
    SharedParameterBlocks::Create();
    LinearHeap heap(0x80000);
    RenderResourceUpdateQueue* queue = heap.New<RenderResourceUpdateQueue>(heap);
    RxMaterialDesc desc;
    desc.mVertexColorGamma = 1.0f;
    SharedBlockHandle handle;
    // The first request fills the handle and queues the block's one parameter write; the loop then
    // repeats it with the same handle and description.
    SharedParameterBlocks::Get()->GetMaterialBlock(handle, nullptr, queue, desc);
    for (auto _ : state)
        benchmark::DoNotOptimize(SharedParameterBlocks::Get()->GetMaterialBlock(handle, nullptr, queue, desc));
    // The write queued before the loop should still be the only one. A higher count means that the
    // loop timed uploads and not hits, so the result is thrown out.
    if (queue->Count(RenderResourceUpdateQueue::eList_ParameterWrite) != 1) state.SkipWithError("a hit uploaded");
    SharedParameterBlocks::Get()->ReleaseMaterialBlock(handle);
    heap.Reset();
    SharedParameterBlocks::Destroy();
}
BENCHMARK(BM_MaterialBlockHit);

void BM_HashAndMapBaseline(benchmark::State& state) {
    RxMaterialDesc desc;
    desc.mVertexColorGamma = 1.0f;
    std::map<uint32_t, int32_t> map;
    // With a single entry the look-up costs next to nothing, and the time is almost all hashing.
    map.emplace(HashSharedDescription(&desc, sizeof(desc)), 1);
    for (auto _ : state) benchmark::DoNotOptimize(map.find(HashSharedDescription(&desc, sizeof(desc))));
}
BENCHMARK(BM_HashAndMapBaseline);

} // namespace
