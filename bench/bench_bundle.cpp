/*
 * Times the reading of 64 MB through a resource bundle, entry by entry and by name, against
 * reading the same bytes in order from one plain file. A single fixture, built on first use,
 * writes both files from the same generated data, keeps the names the bundle loop asks for and
 * removes the files at exit. Both loops open their file anew in every iteration, so opening it is
 * part of the measured time. They share one read helper, which ends the program on a failed or
 * short read, so a result cannot come from partial data.
 */
#include "GameEngine/core/LockedHeap.h"
#include "GameEngine/core/ThreadContext.h"
#include "GameEngine/resource/ResourceBundle.h"
#include "GameEngine/stream/DataStreamFile_Win.h"
#include "GameEngine/stream/DataStreamMemory.h"
#include "GameEngine/stream/ResourceAddress.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

// Reading every resource of a 64 MB bundle file (256 entries of 256 KB, each opened by name) against
// reading the same 64 MB from one plain file in 256 KB reads. Both files are written once to the system's
// temporary folder; the page cache holds them after the first pass.

namespace {

constexpr uint32_t kEntries = 256;
constexpr uint32_t kEntrySize = 256 * 1024;

// An unset or an empty TMPDIR falls back to /tmp. With TMPDIR=/var/tmp the bundle goes to
// /var/tmp/bench-64mb.bundle.
std::string TempPath(const char* name) {
    const char* folder = std::getenv("TMPDIR");
    return std::string(folder && *folder ? folder : "/tmp") + "/" + name;
}

// Gives each entry a memory stream of its own, because the fixture overwrites the byte buffer for
// the next entry before the bundle is saved.
Ptr<DataStream> MemoryOf(const std::vector<uint8_t>& bytes) {
    Ptr<DataStream> stream = CreateMemoryStream(ResourceAddress("/bench/entry"), 0, eMemoryStreamAlloc_EngineHeap);
    DataStreamOp op;
    op.mpBuffer = const_cast<uint8_t*>(bytes.data());
    op.mSize = uint32_t(bytes.size());
    if (!stream || !stream->Write(op)) std::abort();
    return stream;
}

struct Fixture {
    std::vector<Symbol> mNames;
    std::string mBundlePath = TempPath("bench-64mb.bundle");
    std::string mPlainPath = TempPath("bench-64mb.bin");

    Fixture() {
        ThreadContext::InitTable();
        ScratchStack::InitDefault();
        LockedHeap::Create();
        ResourceAddress::InitializeInternedSet();
        ResourceBundle bundle;
        std::vector<uint8_t> bytes(kEntrySize);
        Ptr<DataStream> plain =
            DataStreamFile_Win::Open(String(mPlainPath.c_str()), DataStreamFile_Win::eAccess_Write, DataStreamFile_Win::eCreateAlways);
        if (!plain) std::abort();
        for (uint32_t i = 0; i < kEntries; ++i) {
            // The sum is cut to its low eight bits: entry 1 starts 31, 38, 45. As 31 is odd, the
            // first byte differs in all 256 entries, so no two have the same contents.
            for (uint32_t b = 0; b < kEntrySize; ++b) bytes[b] = uint8_t(i * 31 + b * 7);
            const std::string name = "resource" + std::to_string(i) + ".bin";
            mNames.emplace_back(name.c_str());
            if (!bundle.AddResource(String(name.c_str()), MemoryOf(bytes), nullptr)) std::abort();
            DataStreamOp op;
            op.mpBuffer = bytes.data();
            op.mSize = kEntrySize;
            // Widened before the multiplication. Entry i starts at i × 262,144, the offset
            // BM_PlainFileReadAll reads it back from.
            op.mOffset = uint64_t(i) * kEntrySize;
            if (!plain->Write(op)) std::abort();
        }
        if (!bundle.Save(String(mBundlePath.c_str()))) {
            std::fprintf(stderr, "bench_bundle: the bundle was not written\n");
            std::abort();
        }
    }
    ~Fixture() {
        std::remove(mBundlePath.c_str());
        std::remove(mPlainPath.c_str());
    }
};

Fixture& Get() {
    static Fixture fixture;
    return fixture;
}

// The buffer's size sets how much is read. Fewer bytes than asked for count as a failure, even
// when Read itself reports success.
void ReadWhole(const Ptr<DataStream>& stream, uint64_t offset, std::vector<uint8_t>& buffer) {
    DataStreamOp op;
    op.mpBuffer = buffer.data();
    op.mSize = uint32_t(buffer.size());
    op.mOffset = offset;
    if (!stream || !stream->Read(op) || op.mTransferred != op.mSize) std::abort();
}

void BM_BundleReadAll(benchmark::State& state) {
    Fixture& f = Get();
    std::vector<uint8_t> buffer(kEntrySize);
    for (auto _ : state) {
        ResourceBundle bundle;
        if (!bundle.Read(DataStreamFile_Win::Open(String(f.mBundlePath.c_str()), DataStreamFile_Win::eAccess_Read,
                                                  DataStreamFile_Win::eOpenExisting)))
            std::abort();
        // Each entry is a stream of its own, so it is read from offset 0, unlike the plain file's
        // blocks.
        for (const Symbol& name : f.mNames) ReadWhole(bundle.OpenResource(name), 0, buffer);
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kEntries * kEntrySize);
}
BENCHMARK(BM_BundleReadAll)->Unit(benchmark::kMillisecond);

void BM_PlainFileReadAll(benchmark::State& state) {
    Fixture& f = Get();
    std::vector<uint8_t> buffer(kEntrySize);
    for (auto _ : state) {
        Ptr<DataStream> file = DataStreamFile_Win::Open(String(f.mPlainPath.c_str()), DataStreamFile_Win::eAccess_Read,
                                                        DataStreamFile_Win::eOpenExisting);
        for (uint32_t i = 0; i < kEntries; ++i) ReadWhole(file, uint64_t(i) * kEntrySize, buffer);
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kEntries * kEntrySize);
}
BENCHMARK(BM_PlainFileReadAll)->Unit(benchmark::kMillisecond);

} // namespace
