// Per-frame geometry on the OpenGL device without a screen: 1000 dynamic draw acquisitions of 24 vertices a
// frame for 100 frames, flushed to the device, against the same vertices written into one preallocated array
// (target: within 2x). Since the pool's frames reach the device, the fair baseline uploads its array too: one
// glBufferSubData a frame into one buffer made beforehand. The array alone is kept for reference.
// The counter "created" tells the records and shared buffers made after the first frames (should be 0).
#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/core/LinearHeap.h"
#include "GameEngine/core/LockedHeap.h"
#include "GameEngine/core/ThreadContext.h"
#include "GameEngine/meta/EngineTypeRegistration.h"
#include "GameEngine/render/DynamicDrawPool.h"
#include "GameEngine/render/RenderDevice.h"
#include "GameEngine/render/RenderResourceUpdateQueue.h"
#include "GameEngine/render/RxRenderStateBlock.h"
#include "GameEngine/stream/ResourceAddress.h"
#include "Host/gfx/GfxDevice.h"

#include "BenchRenderDevice.h"

#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <vector>

namespace {


constexpr int kDraws = 1000;
constexpr int kVertices = 24;
constexpr int kFrames = 100;

// The vertices of one draw, as every variant writes them: one copy of the code for all of them, so that
// where the compiler happens to place a variant's inlined loop (a loop across a fetch boundary runs
// markedly slower here) does not weigh on the comparison.
[[gnu::noinline, gnu::aligned(64)]] void WriteVertices(float* out, int draw) {
    for (int v = 0; v < kVertices * 3; ++v) out[v] = float(draw + v);
}

void BM_DynamicDrawPool_1000x24_100Frames(benchmark::State& state) {
    benchrender::GlDevice device;
    if (!device.mbOk) {
        state.SkipWithError("no OpenGL device");
        return;
    }
    LinearHeap heap(0x800000);
    size_t createdLate = 0;
    for (auto _ : state) {
        for (int frame = 0; frame < kFrames; ++frame) {
            heap.Reset();
            RenderResourceUpdateQueue queue(heap);
            const int32_t before = DynamicDrawPool::InUseCount() + DynamicDrawPool::FreeCount();
            const DynamicDrawShared* shared = DynamicDrawPool::SharedVertices(0);
            const RxRenderResource* sharedBefore = shared ? shared->mpBuffer : nullptr;
            for (int draw = 0; draw < kDraws; ++draw) {
                DynamicDrawResult result;
                if (auto* vertices = static_cast<float*>(DynamicDrawPool::AcquireVertices(result, &queue, 0, kVertices, 0)))
                    WriteVertices(vertices, draw);
            }
            uint32_t heapShortfall = 0, deviceShortfall = 0;
            queue.Flush(heapShortfall, deviceShortfall);
            queue.End();
            DynamicDrawPool::EndFrame();
            const int32_t after = DynamicDrawPool::InUseCount() + DynamicDrawPool::FreeCount();
            shared = DynamicDrawPool::SharedVertices(0);
            if (frame >= 2 && after > before) createdLate += size_t(after - before);
            if (frame >= 2 && sharedBefore && shared && shared->mpBuffer != sharedBefore) ++createdLate;
        }
    }
    state.counters["created"] = double(createdLate);
}

void BM_Plain_PreallocatedArrayUploaded_1000x24_100Frames(benchmark::State& state) {
    benchrender::GlDevice device;
    if (!device.mbOk) {
        state.SkipWithError("no OpenGL device");
        return;
    }
    std::vector<float> vertices(size_t(kDraws) * kVertices * 3);
    const GLsizeiptr bytes = GLsizeiptr(vertices.size() * sizeof(float));
    GLuint name = 0;
    glGenBuffers(1, &name);
    glBindBuffer(GL_ARRAY_BUFFER, name);
    glBufferData(GL_ARRAY_BUFFER, bytes, nullptr, GL_DYNAMIC_DRAW);
    for (auto _ : state) {
        for (int frame = 0; frame < kFrames; ++frame) {
            for (int draw = 0; draw < kDraws; ++draw) WriteVertices(vertices.data() + size_t(draw) * kVertices * 3, draw);
            glBufferSubData(GL_ARRAY_BUFFER, 0, bytes, vertices.data());
        }
    }
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glDeleteBuffers(1, &name);
}

void BM_Plain_PreallocatedArray_1000x24_100Frames(benchmark::State& state) {
    std::vector<float> vertices(size_t(kDraws) * kVertices * 3);
    for (auto _ : state) {
        for (int frame = 0; frame < kFrames; ++frame) {
            for (int draw = 0; draw < kDraws; ++draw) WriteVertices(vertices.data() + size_t(draw) * kVertices * 3, draw);
            benchmark::DoNotOptimize(vertices.data());
            benchmark::ClobberMemory();
        }
    }
}

} // namespace

BENCHMARK(BM_DynamicDrawPool_1000x24_100Frames)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Plain_PreallocatedArrayUploaded_1000x24_100Frames)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Plain_PreallocatedArray_1000x24_100Frames)->Unit(benchmark::kMillisecond);
