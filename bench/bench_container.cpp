#include "GameEngine/core/Event.h"
#include "GameEngine/core/LockedHeap.h"
#include "GameEngine/core/ThreadContext.h"
#include "GameEngine/platform/ThreadPool.h"
#include "GameEngine/stream/AsyncStreamManager.h"
#include "GameEngine/stream/DataStreamContainer.h"
#include "GameEngine/stream/DataStreamMemory.h"
#include "GameEngine/stream/ResourceAddress.h"

#include "Host/os/OsSystemInfo.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

// A 64 MB "ZCOx" container of text-like data in 64 KB pages.
//
// Decoding: one read of the whole container (DataStream_Container::Read, page jobs on the "CPU" pool) with
// one pool worker, with every worker, and with no pool at all (pages decoded on the reading thread), against
// zlib's own raw inflate of the same stored pages on one thread (a fresh inflateInit2(-15) per page, as the
// container does).
//
// Writing: DataStream_Container::Create with compression (source pages read through the stream manager,
// deflated on the "CPU" pool) with one worker and with every worker, against zlib's raw deflate of the same
// pages on one thread (level 1, method 8, window bits -15, memory level 9, a fresh stream per page).
//
// "One worker" keeps every other "CPU" worker busy with an item that waits until the benchmark ends.
// Every iteration handles the whole 64 MB. On a busy machine run with --benchmark_repetitions=N and read the
// "min" rows.

namespace {

constexpr uint32_t kPageSize = 0x10000;
constexpr uint64_t kContentSize = 64ull << 20;
constexpr uint32_t kPageCount = static_cast<uint32_t>(kContentSize / kPageSize);

// Words of a made-up language, picked with a skewed distribution: compresses to roughly a third at level 1.
std::vector<uint8_t> MakeContent() {
    uint64_t state = 0x9E3779B97F4A7C15ull;
    auto next = [&state] {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    };
    std::vector<std::string> words(4096);
    for (std::string& word : words) {
        const int length = 2 + int(next() % 9);
        for (int i = 0; i < length; ++i) word.push_back(char('a' + next() % 26));
    }
    std::vector<uint8_t> content;
    content.reserve(kContentSize + 64);
    while (content.size() < kContentSize) {
        // The product of two uniform picks favours the first words, as real text favours common words.
        const uint64_t pick = (next() % 64) * (next() % 64);
        const std::string& word = words[pick % words.size()];
        content.insert(content.end(), word.begin(), word.end());
        content.push_back(next() % 13 == 0 ? '\n' : ' ');
    }
    content.resize(kContentSize);
    return content;
}

Ptr<DataStream> MemoryWith(const std::vector<uint8_t>& bytes) {
    Ptr<DataStream> stream = CreateMemoryStream(Symbol("bench_container"), 0, eMemoryStreamAlloc_EngineHeap);
    DataStreamOp op;
    op.mpBuffer = const_cast<uint8_t*>(bytes.data());
    op.mSize = static_cast<uint32_t>(bytes.size());
    if (!stream || !stream->Write(op) || op.mTransferred != op.mSize) {
        std::fprintf(stderr, "bench_container: no memory stream\n");
        std::abort();
    }
    return stream;
}

std::vector<uint8_t> Contents(const Ptr<DataStream>& stream) {
    std::vector<uint8_t> bytes(stream->GetSize());
    DataStreamOp op;
    op.mpBuffer = bytes.data();
    op.mSize = static_cast<uint32_t>(bytes.size());
    if (!stream->Read(op) || op.mTransferred != op.mSize) std::abort();
    return bytes;
}

uint64_t GetU64(const uint8_t* bytes) {
    uint64_t value = 0;
    for (int i = 7; i >= 0; --i) value = value << 8 | bytes[i];
    return value;
}

struct Fixture {
    std::vector<uint8_t> mContent;
    Ptr<DataStream> mpSource;    // the content
    Ptr<DataStream> mpContainer; // the container's stored bytes
    std::vector<uint8_t> mStored;
    std::vector<uint64_t> mOffsets; // N + 1 page offsets into mStored
    std::vector<uint8_t> mOut;      // where every benchmark puts what it makes

    Fixture() {
        ThreadContext::InitTable();
        ScratchStack::InitDefault();
        LockedHeap::Create();
        ResourceAddress::InitializeInternedSet();
        ThreadPool::CreatePools();
        AsyncStreamManager::Create();

        mContent = MakeContent();
        mpSource = MemoryWith(mContent);
        mpContainer = CreateMemoryStream(Symbol("bench_container.zco"), 0, eMemoryStreamAlloc_EngineHeap);
        ContainerWriteParams params;
        params.mpDest = mpContainer;
        params.mpSource = mpSource;
        params.mPageSize = kPageSize;
        params.mbCompress = true;
        if (DataStream_Container::Create(params) == 0) {
            std::fprintf(stderr, "bench_container: the container was not written\n");
            std::abort();
        }
        mStored = Contents(mpContainer);
        mOffsets.resize(kPageCount + 1);
        for (uint32_t i = 0; i <= kPageCount; ++i) mOffsets[i] = GetU64(mStored.data() + 12 + 8 * size_t(i));
        mOut.resize(kContentSize);

        Ptr<DataStream> stream = DataStream_Container::Open(mpContainer, 0);
        DataStreamOp op;
        op.mpBuffer = mOut.data();
        op.mSize = static_cast<uint32_t>(kContentSize);
        if (!stream || !stream->Read(op) || op.mTransferred != op.mSize || mOut != mContent) {
            std::fprintf(stderr, "bench_container: the container does not decode to its content\n");
            std::abort();
        }
        std::fprintf(stderr, "bench_container: %u pages of %u bytes stored in %llu bytes (%.1f%%)\n", kPageCount,
                     kPageSize, static_cast<unsigned long long>(mStored.size()),
                     100.0 * double(mStored.size()) / double(kContentSize));
    }
};

Fixture& Get() {
    static Fixture fixture;
    return fixture;
}

int32_t CpuWorkerCount() {
    auto* pool = static_cast<ThreadPool_Default*>(ThreadPool::Get(ThreadPool::ePool_CPU));
    return pool ? pool->GetCreatedThreadCount() : 0;
}

// Occupies every "CPU" worker but the given number with an item that waits until this object dies.
class WorkerLimit {
public:
    explicit WorkerLimit(int32_t workers) {
        ThreadPool* pool = ThreadPool::Get(ThreadPool::ePool_CPU);
        const int32_t held = std::max(0, CpuWorkerCount() - workers);
        for (int32_t i = 0; i < held; ++i) {
            if (!pool->QueueWorkItem(&WorkerLimit::Hold, this)) std::abort();
            ++mQueued;
        }
        while (mStarted.load(std::memory_order_acquire) != mQueued) std::this_thread::yield();
    }
    ~WorkerLimit() {
        mRelease.Set();
        while (mFinished.load(std::memory_order_acquire) != mQueued) std::this_thread::yield();
    }

private:
    static void Hold(void* self) {
        auto* limit = static_cast<WorkerLimit*>(self);
        limit->mStarted.fetch_add(1, std::memory_order_acq_rel);
        limit->mRelease.Wait();
        limit->mFinished.fetch_add(1, std::memory_order_acq_rel);
    }

    int32_t mQueued = 0;
    std::atomic<int32_t> mStarted{0};
    std::atomic<int32_t> mFinished{0};
    Event mRelease{false};
};

// Runs without the thread pools: page jobs are done on the calling thread.
class NoPools {
public:
    NoPools() { ThreadPool::DestroyPools(); }
    ~NoPools() { ThreadPool::CreatePools(); }
};

// Wall time, and the processor time of every thread of the process; the least of repeated runs is the
// figure least disturbed by other work on the machine.
void Timing(benchmark::internal::Benchmark* b) {
    b->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();
    b->ComputeStatistics("min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); });
}

void SetWorkers(benchmark::State& state, int32_t workers) { state.counters["workers"] = workers; }

int32_t WorkersWanted(const benchmark::State& state) {
    return std::min<int32_t>(CpuWorkerCount(), static_cast<int32_t>(state.range(0)));
}

// One worker, and every worker the "CPU" pool has on this machine.
void WorkerCounts(benchmark::internal::Benchmark* b) {
    b->ArgName("workers")->Arg(1)->Arg(std::max<int64_t>(2, OsProcessorCount()));
    Timing(b);
}

// ---------------------------------------------------------------------------------------------------------
// Decoding

void ReadWholeContainer(benchmark::State& state) {
    Fixture& f = Get();
    Ptr<DataStream> stream = DataStream_Container::Open(f.mpContainer, 0);
    for (auto _ : state) {
        DataStreamOp op;
        op.mpBuffer = f.mOut.data();
        op.mSize = static_cast<uint32_t>(kContentSize);
        if (!stream->Read(op) || op.mTransferred != op.mSize) {
            state.SkipWithError("container read failed");
            break;
        }
        benchmark::DoNotOptimize(f.mOut.data());
        benchmark::ClobberMemory();
    }
}

void BM_ContainerDecode(benchmark::State& state) {
    Get();
    const int32_t workers = WorkersWanted(state);
    WorkerLimit limit(workers);
    ReadWholeContainer(state);
    SetWorkers(state, workers);
}
BENCHMARK(BM_ContainerDecode)->Apply(WorkerCounts);

void BM_ContainerDecodeOnReadingThread(benchmark::State& state) {
    Get();
    NoPools noPools;
    ReadWholeContainer(state);
    SetWorkers(state, 0);
}
BENCHMARK(BM_ContainerDecodeOnReadingThread)->Apply(Timing);

void BM_ZlibInflate(benchmark::State& state) {
    Fixture& f = Get();
    for (auto _ : state) {
        for (uint32_t page = 0; page < kPageCount; ++page) {
            const uint64_t at = f.mOffsets[page];
            const uint32_t length = static_cast<uint32_t>(f.mOffsets[page + 1] - at);
            uint8_t* dest = f.mOut.data() + size_t(page) * kPageSize;
            if (length == kPageSize) {
                std::memcpy(dest, f.mStored.data() + at, kPageSize);
                continue;
            }
            z_stream stream{};
            if (inflateInit2(&stream, -15) != Z_OK) std::abort();
            stream.next_in = f.mStored.data() + at;
            stream.avail_in = length;
            stream.next_out = dest;
            stream.avail_out = kPageSize;
            const int result = inflate(&stream, Z_FINISH);
            inflateEnd(&stream);
            if (result != Z_STREAM_END || stream.total_out != kPageSize) {
                state.SkipWithError("zlib inflate failed");
                return;
            }
        }
        benchmark::DoNotOptimize(f.mOut.data());
        benchmark::ClobberMemory();
    }
    SetWorkers(state, 1);
}
BENCHMARK(BM_ZlibInflate)->Apply(Timing);

// ---------------------------------------------------------------------------------------------------------
// Writing

void BM_ContainerCreate(benchmark::State& state) {
    Fixture& f = Get();
    const int32_t workers = WorkersWanted(state);
    WorkerLimit limit(workers);
    // Written over the same bytes every time: after the first pass the destination does not grow.
    Ptr<DataStream> dest = CreateMemoryStream(Symbol("bench_container.out"), 0, eMemoryStreamAlloc_EngineHeap);
    ContainerWriteParams params;
    params.mpDest = dest;
    params.mpSource = f.mpSource;
    params.mPageSize = kPageSize;
    params.mbCompress = true;
    if (DataStream_Container::Create(params) != f.mStored.size()) {
        state.SkipWithError("container write failed");
        return;
    }
    for (auto _ : state) {
        const uint64_t written = DataStream_Container::Create(params);
        if (written != f.mStored.size()) {
            state.SkipWithError("container write failed");
            break;
        }
    }
    SetWorkers(state, workers);
}
BENCHMARK(BM_ContainerCreate)->Apply(WorkerCounts);

void BM_ZlibDeflate(benchmark::State& state) {
    Fixture& f = Get();
    std::vector<uint8_t> page(kPageSize);
    std::vector<uint64_t> offsets(kPageCount + 1);
    for (auto _ : state) {
        uint64_t written = 0;
        for (uint32_t i = 0; i < kPageCount; ++i) {
            offsets[i] = written;
            z_stream stream{};
            if (deflateInit2(&stream, 1, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) != Z_OK) std::abort();
            stream.next_in = const_cast<uint8_t*>(f.mContent.data() + size_t(i) * kPageSize);
            stream.avail_in = kPageSize;
            stream.next_out = page.data();
            stream.avail_out = kPageSize;
            const int result = deflate(&stream, Z_FINISH);
            uint32_t length = static_cast<uint32_t>(stream.total_out);
            deflateEnd(&stream);
            const uint8_t* from = page.data();
            if (result != Z_STREAM_END || length >= kPageSize) {
                from = f.mContent.data() + size_t(i) * kPageSize;
                length = kPageSize;
            }
            std::memcpy(f.mOut.data() + written, from, length);
            written += length;
        }
        offsets[kPageCount] = written;
        benchmark::DoNotOptimize(f.mOut.data());
        benchmark::DoNotOptimize(offsets.data());
        benchmark::ClobberMemory();
    }
    SetWorkers(state, 1);
}
BENCHMARK(BM_ZlibDeflate)->Apply(Timing);

} // namespace
