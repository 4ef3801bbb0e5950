#include "GameEngine/core/LockedHeap.h"
#include "GameEngine/core/ThreadContext.h"
#include "GameEngine/resource/OxArchive2.h"
#include "GameEngine/stream/DataStreamMemory.h"
#include "GameEngine/stream/ResourceAddress.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

// Looking a name up in an archive of 1,000,000 entries (OxArchive2::Find, a binary search over the
// 32-byte entries) against std::lower_bound over a plain sorted array of the same CRCs. The queries are
// the same random mix of present names for both, and a second set of absent names.

namespace {

constexpr uint32_t kEntries = 1000000;
constexpr uint32_t kQueries = 1 << 16;

void PutU32(std::vector<uint8_t>& out, uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(value >> (8 * i)));
}
void PutU64(std::vector<uint8_t>& out, uint64_t value) {
    for (int i = 0; i < 8; ++i) out.push_back(uint8_t(value >> (8 * i)));
}

struct Fixture {
    std::vector<uint64_t> mCrcs; // sorted
    std::vector<uint64_t> mHits;
    std::vector<uint64_t> mMisses;
    std::unique_ptr<OxArchive2> mpArchive;

    Fixture() {
        ThreadContext::InitTable();
        ScratchStack::InitDefault();
        LockedHeap::Create();
        ResourceAddress::InitializeInternedSet();

        std::mt19937_64 rng(7);
        mCrcs.resize(kEntries);
        for (uint64_t& crc : mCrcs) crc = rng() | 1; // odd: even values are certain misses
        std::sort(mCrcs.begin(), mCrcs.end());
        mCrcs.erase(std::unique(mCrcs.begin(), mCrcs.end()), mCrcs.end());
        for (uint32_t i = 0; i < kQueries; ++i) {
            mHits.push_back(mCrcs[rng() % mCrcs.size()]);
            mMisses.push_back(rng() & ~1ull);
        }

        // An "OxA3" archive: every entry empty and named by the one name of the table.
        std::vector<uint8_t> bytes;
        PutU32(bytes, OxArchive2::kMagicOxA3);
        PutU32(bytes, 0);
        PutU32(bytes, 2);
        PutU32(bytes, static_cast<uint32_t>(mCrcs.size()));
        for (uint64_t crc : mCrcs) {
            PutU64(bytes, crc);
            PutU64(bytes, 0);
            PutU32(bytes, 0);
            PutU32(bytes, 0);
            PutU32(bytes, 0); // name page 0, offset 0
        }
        bytes.push_back('x');
        bytes.push_back(0);

        Ptr<DataStream> stream = CreateMemoryStream(ResourceAddress("/bench/big.ttarch"), 0, eMemoryStreamAlloc_EngineHeap);
        DataStreamOp op;
        op.mpBuffer = bytes.data();
        op.mSize = static_cast<uint32_t>(bytes.size());
        if (!stream || !stream->Write(op)) std::abort();
        mpArchive.reset(OxArchive2::OpenDecoded(stream));
        if (!mpArchive || mpArchive->GetEntries().GetSize() != static_cast<int32_t>(mCrcs.size())) {
            std::fprintf(stderr, "bench_archive: the archive did not open\n");
            std::abort();
        }
    }
};

Fixture& Get() {
    static Fixture fixture;
    return fixture;
}

void BM_ArchiveFind(benchmark::State& state) {
    Fixture& f = Get();
    const std::vector<uint64_t>& queries = state.range(0) ? f.mHits : f.mMisses;
    uint32_t i = 0;
    for (auto _ : state) {
        const OxArchive2::ResourceEntry* entry = f.mpArchive->Find(Symbol(queries[i++ & (kQueries - 1)]));
        benchmark::DoNotOptimize(entry);
    }
}
BENCHMARK(BM_ArchiveFind)->Arg(1)->Arg(0)->ArgName("hit");

void BM_LowerBound(benchmark::State& state) {
    Fixture& f = Get();
    const std::vector<uint64_t>& queries = state.range(0) ? f.mHits : f.mMisses;
    uint32_t i = 0;
    for (auto _ : state) {
        const uint64_t crc = queries[i++ & (kQueries - 1)];
        auto it = std::lower_bound(f.mCrcs.begin(), f.mCrcs.end(), crc);
        const uint64_t* found = it != f.mCrcs.end() && *it == crc ? &*it : nullptr;
        benchmark::DoNotOptimize(found);
    }
}
BENCHMARK(BM_LowerBound)->Arg(1)->Arg(0)->ArgName("hit");

} // namespace
