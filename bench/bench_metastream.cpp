/*
 * Times MetaStream in both directions on two data sets, with memcpy runs over equal byte counts
 * beside them. The transfer functions take an open stream and the data and report success as a
 * bool; Write and Read wrap them in opening and finishing a stream, so the benchmarks differ
 * mainly in the lambda they pass. Floats and Records build the shared source data on first use,
 * and each read benchmark first writes its own file, untimed, with the matching writer. StartUp
 * has to run before any of this, so every benchmark calls it first.
 */
#include "GameEngine/containers/DCArray.h"
#include "GameEngine/core/LockedHeap.h"
#include "GameEngine/core/ThreadContext.h"
#include "GameEngine/meta/MetaIntrinsics.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaRegistration.h"
#include "GameEngine/meta/MetaStateChecksum.h"
#include "GameEngine/meta/MetaStream.h"
#include "GameEngine/meta/SerializedVersionInfo.h"
#include "GameEngine/stream/DataStreamMemory.h"
#include "GameEngine/stream/ResourceAddress.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <vector>

// Throughput of the binary meta stream, in bytes per second, against memcpy of the same bytes in the same
// run (the ceiling):
//   - 4e6 floats as one array: a count, then the elements' bytes in one transfer (the bytes path), the
//     same array value by value, and the DCArray<float> through its description's operation 74;
//   - 1e5 small described records (int32, two floats, a String, a bool) through their types' operations.
// Writing ends with the finished file in memory (CloseToStream); reading starts from that file.

namespace {

// 16,000,000 bytes of elements, the figure every float benchmark reports.
constexpr int32_t kFloatCount = 4000000;
constexpr int32_t kRecordCount = 100000;

struct BenchRecord {
    int32_t mId = 0;
    float mX = 0.0f;
    float mY = 0.0f;
    String mName;
    bool mbActive = false;
};

} // namespace

// An explicit specialisation cannot be declared inside the unnamed namespace when its template
// lives outside it, so that namespace is closed here and reopened below.
template <>
struct MetaTypeName<BenchRecord> {
    static constexpr auto kName = MetaName("BenchMetaStreamRecord");
};
template <>
struct MetaTypeSetUp<BenchRecord> {
    // The description knows only the members listed here. A field added to BenchRecord needs its
    // own line, or the records' stream operation will not cover it.
    static void Describe(MetaTypeBuilder<BenchRecord>& b) {
        b.Member("mId", &BenchRecord::mId);
        b.Member("mX", &BenchRecord::mX);
        b.Member("mY", &BenchRecord::mY);
        b.Member("mName", &BenchRecord::mName);
        b.Member("mbActive", &BenchRecord::mbActive);
    }
};

namespace {

// Engine start-up, once.
void StartUp() {
    // The static's initialiser runs once, however many benchmarks call this. Thread table, scratch
    // stack and heap are set up ahead of the interned set and the type installs; keep that order.
    static const bool started = [] {
        ThreadContext::InitTable();
        ScratchStack::InitDefault();
        LockedHeap::Create();
        ResourceAddress::InitializeInternedSet();
        MetaInstallVersionInfo();
        MetaInstallIntrinsicTypes();
        MetaInstallStateChecksum();
        return true;
    }();
    (void)started;
}

DCArray<float>& Floats() {
    // Built on first call, which must come after StartUp, and never deleted, so no array
    // destructor runs at process exit.
    static DCArray<float>* floats = [] {
        auto* a = new DCArray<float>;
        a->Resize(kFloatCount);
        // Every value is exact in a float, up to 1,999,999.5 for the last, and no two are equal.
        // An element that is lost or moved therefore shows up in the memcmp after the reads.
        for (int32_t i = 0; i < kFloatCount; ++i) (*a)[i] = float(i) * 0.5f;
        return a;
    }();
    return *floats;
}

std::vector<BenchRecord>& Records() {
    static std::vector<BenchRecord>* records = [] {
        auto* r = new std::vector<BenchRecord>(kRecordCount);
        // Record 7 becomes {7, 7.0, -7.0, "record 7", true}. Names run from 8 to 12 characters, so
        // the buffer of 32 is ample.
        for (int32_t i = 0; i < kRecordCount; ++i) {
            char name[32];
            std::snprintf(name, sizeof(name), "record %d", i);
            (*r)[i] = {i, float(i), -float(i), String(name), (i & 1) != 0};
        }
        return r;
    }();
    return *records;
}

bool WriteArrayBytes(MetaStream& s, DCArray<float>& a) {
    // A local copy, because Value32 takes a pointer in both directions: it writes from it here and
    // fills it in ReadArrayBytes.
    int32_t count = a.GetSize();
    return s.Value32(&count) && s.RawBytes(a.GetData(), uint32_t(count) * 4);
}

// The destination stays warm between runs, as memcpy's does: only a different count resizes it.
bool Fit(DCArray<float>& a, int32_t count) {
    if (a.GetSize() == count) return true;
    // Emptied first, so Resize starts from an empty array, as it does in Floats.
    a.Clear();
    return a.Resize(count);
}

bool ReadArrayBytes(MetaStream& s, DCArray<float>& a) {
    int32_t count = 0;
    // The count comes from the file, so it is checked before anything is allocated: negatives
    // first, since the cast would turn them into huge values, then the bytes left. The product is
    // taken in 64 bits; a count of 1,073,741,825 needs 4,294,967,300 bytes, which in 32 bits would
    // wrap to 4 and pass.
    if (!s.Value32(&count) || count < 0 || uint64_t(count) * 4 > s.StreamSize() - s.StreamPosition()) return false;
    return Fit(a, count) && s.RawBytes(a.GetData(), uint32_t(count) * 4);
}

bool WriteArrayValues(MetaStream& s, DCArray<float>& a) {
    int32_t count = a.GetSize();
    bool ok = s.Value32(&count);
    // The call stands before "&& ok", so it is made for every element even after a failure, and
    // one failure still makes the result false. Swapped round, the loop would skip the remaining
    // calls.
    for (float& f : a) ok = s.ValueFloat(&f) && ok;
    return ok;
}

bool ReadArrayValues(MetaStream& s, DCArray<float>& a) {
    int32_t count = 0;
    if (!s.Value32(&count) || count < 0 || uint64_t(count) * 4 > s.StreamSize() - s.StreamPosition()) return false;
    if (!Fit(a, count)) return false;
    bool ok = true;
    for (float& f : a) ok = s.ValueFloat(&f) && ok;
    return ok;
}

// The array's own stream operation. Reading adds to what the array holds and always reads into new
// storage (a failed read must leave the array as it was), so each read starts from a new array.
bool StreamArrayOp(MetaStream& s, DCArray<float>& a) {
    return MetaPerformOperation(&a, TypeDescriptionOf<DCArray<float>>(), nullptr, MetaOperation_StreamMembers, &s) ==
           eMetaOp_Succeed;
}

bool StreamRecords(MetaStream& s, std::vector<BenchRecord>& records) {
    // Looked up once, so the loop times the record operations and not the lookup. No count goes
    // into the stream: a reader must pass a vector that already holds as many records as were
    // written.
    MetaClassDescription* type = TypeDescriptionOf<BenchRecord>();
    for (BenchRecord& r : records)
        if (MetaPerformOperation(&r, type, nullptr, MetaOperation_StreamMembers, &s) != eMetaOp_Succeed) return false;
    return true;
}

template <class Fn>
Ptr<DataStream> Write(Fn fn) {
    MetaStream s;
    // If opening or the transfer fails, the result is null and CloseToStream is not reached.
    // Callers test the pointer for that.
    if (!s.OpenForWrite(ResourceAddress(Symbol("bench.metastream")), nullptr) || !fn(s)) return nullptr;
    Ptr<DataStream> file;
    s.CloseToStream(&file);
    return file;
}

template <class Fn>
bool Read(const Ptr<DataStream>& file, Fn fn) {
    MetaStream s;
    // A failed open skips the transfer. The MetaStream is local, so one file can be opened afresh
    // in each iteration.
    return s.Open(file, eMetaStream_Read, nullptr) && fn(s);
}

void SetBytes(benchmark::State& state, uint64_t bytes) {
    // The rate counts the bytes passed in. Float benchmarks pass the elements alone, without the
    // count or the stream's own header; record benchmarks pass the whole file size.
    state.SetBytesProcessed(int64_t(state.iterations() * bytes));
    state.counters["bytes"] = double(bytes);
}

// ---- The ceiling ----------------------------------------------------------------------------------------

void BM_Memcpy_FloatArray(benchmark::State& state) {
    StartUp();
    const DCArray<float>& source = Floats();
    // The vector zero-fills its storage, so the destination's pages have been touched before the
    // timing starts.
    std::vector<float> destination(kFloatCount);
    for (auto _ : state) {
        std::memcpy(destination.data(), source.GetData(), size_t(kFloatCount) * 4);
        // Makes the compiler treat the copied bytes as used, so the memcpy cannot be dropped.
        benchmark::ClobberMemory();
    }
    SetBytes(state, uint64_t(kFloatCount) * 4);
}
BENCHMARK(BM_Memcpy_FloatArray)->Unit(benchmark::kMillisecond);

// ---- Float array ----------------------------------------------------------------------------------------

void BM_Write_FloatArray_Bytes(benchmark::State& state) {
    StartUp();
    for (auto _ : state) {
        // The file is released at the end of each iteration, so its allocation and release are
        // part of the write time.
        Ptr<DataStream> file = Write([](MetaStream& s) { return WriteArrayBytes(s, Floats()); });
        if (!file) state.SkipWithError("write failed");
        benchmark::DoNotOptimize(file.Get());
    }
    SetBytes(state, uint64_t(kFloatCount) * 4);
}
BENCHMARK(BM_Write_FloatArray_Bytes)->Unit(benchmark::kMillisecond);

void BM_Read_FloatArray_Bytes(benchmark::State& state) {
    StartUp();
    const Ptr<DataStream> file = Write([](MetaStream& s) { return WriteArrayBytes(s, Floats()); });
    // Declared outside the loop so that Fit allocates on the first read only.
    DCArray<float> read;
    for (auto _ : state)
        if (!Read(file, [&](MetaStream& s) { return ReadArrayBytes(s, read); })) state.SkipWithError("read failed");
    // Checks what the last iteration left, outside the timing. The size is compared first, so
    // memcmp never runs past a shorter array.
    if (read.GetSize() != kFloatCount || std::memcmp(read.GetData(), Floats().GetData(), size_t(kFloatCount) * 4))
        state.SkipWithError("read back differs");
    SetBytes(state, uint64_t(kFloatCount) * 4);
}
BENCHMARK(BM_Read_FloatArray_Bytes)->Unit(benchmark::kMillisecond);

void BM_Write_FloatArray_PerValue(benchmark::State& state) {
    StartUp();
    for (auto _ : state) {
        Ptr<DataStream> file = Write([](MetaStream& s) { return WriteArrayValues(s, Floats()); });
        if (!file) state.SkipWithError("write failed");
        benchmark::DoNotOptimize(file.Get());
    }
    SetBytes(state, uint64_t(kFloatCount) * 4);
}
BENCHMARK(BM_Write_FloatArray_PerValue)->Unit(benchmark::kMillisecond);

void BM_Read_FloatArray_PerValue(benchmark::State& state) {
    StartUp();
    const Ptr<DataStream> file = Write([](MetaStream& s) { return WriteArrayValues(s, Floats()); });
    DCArray<float> read;
    for (auto _ : state)
        if (!Read(file, [&](MetaStream& s) { return ReadArrayValues(s, read); })) state.SkipWithError("read failed");
    if (read.GetSize() != kFloatCount || std::memcmp(read.GetData(), Floats().GetData(), size_t(kFloatCount) * 4))
        state.SkipWithError("read back differs");
    SetBytes(state, uint64_t(kFloatCount) * 4);
}
BENCHMARK(BM_Read_FloatArray_PerValue)->Unit(benchmark::kMillisecond);

void BM_Write_FloatArray_Op74(benchmark::State& state) {
    StartUp();
    for (auto _ : state) {
        Ptr<DataStream> file = Write([](MetaStream& s) { return StreamArrayOp(s, Floats()); });
        if (!file) state.SkipWithError("write failed");
        benchmark::DoNotOptimize(file.Get());
    }
    SetBytes(state, uint64_t(kFloatCount) * 4);
}
BENCHMARK(BM_Write_FloatArray_Op74)->Unit(benchmark::kMillisecond);

void BM_Read_FloatArray_Op74(benchmark::State& state) {
    StartUp();
    const Ptr<DataStream> file = Write([](MetaStream& s) { return StreamArrayOp(s, Floats()); });
    for (auto _ : state) {
        // Unlike the two reads above, allocating and freeing the array is part of this time.
        DCArray<float> fresh;
        if (!Read(file, [&](MetaStream& s) { return StreamArrayOp(s, fresh); })) state.SkipWithError("read failed");
        benchmark::DoNotOptimize(fresh.GetData());
    }
    // The timed arrays are gone by now, so one more untimed read supplies the data to compare.
    DCArray<float> read;
    if (!Read(file, [&](MetaStream& s) { return StreamArrayOp(s, read); }) || read.GetSize() != kFloatCount || std::memcmp(read.GetData(), Floats().GetData(), size_t(kFloatCount) * 4))
        state.SkipWithError("read back differs");
    SetBytes(state, uint64_t(kFloatCount) * 4);
}
BENCHMARK(BM_Read_FloatArray_Op74)->Unit(benchmark::kMillisecond);

// ---- Described records ----------------------------------------------------------------------------------

uint64_t RecordFileBytes() {
    // Writes the records once just to learn the file's size; a failed write gives 0.
    const Ptr<DataStream> file = Write([](MetaStream& s) { return StreamRecords(s, Records()); });
    return file ? file->GetSize() : 0;
}

void BM_Memcpy_RecordBytes(benchmark::State& state) {
    StartUp();
    const uint64_t bytes = RecordFileBytes();
    // Only the size matters here, not the contents. Filling both vectors touches their memory
    // ahead of the timing.
    std::vector<char> source(bytes, 1), destination(bytes);
    for (auto _ : state) {
        std::memcpy(destination.data(), source.data(), bytes);
        benchmark::ClobberMemory();
    }
    SetBytes(state, bytes);
}
BENCHMARK(BM_Memcpy_RecordBytes)->Unit(benchmark::kMillisecond);

void BM_Write_Records(benchmark::State& state) {
    StartUp();
    uint64_t bytes = 0;
    for (auto _ : state) {
        Ptr<DataStream> file = Write([](MetaStream& s) { return StreamRecords(s, Records()); });
        if (!file) state.SkipWithError("write failed");
        bytes = file ? file->GetSize() : 0;
    }
    SetBytes(state, bytes);
}
BENCHMARK(BM_Write_Records)->Unit(benchmark::kMillisecond);

void BM_Read_Records(benchmark::State& state) {
    StartUp();
    const Ptr<DataStream> file = Write([](MetaStream& s) { return StreamRecords(s, Records()); });
    // Sized in advance because the file holds no record count. The same records are read over in
    // every iteration, so after the first their strings already hold names.
    std::vector<BenchRecord> read(kRecordCount);
    for (auto _ : state)
        if (!Read(file, [&](MetaStream& s) { return StreamRecords(s, read); })) state.SkipWithError("read failed");
    // Records are read in order, so the last name, "record 99999", comes out right only if the
    // reads before it left the stream at the right place.
    if (read.back().mName != Records().back().mName) state.SkipWithError("read back differs");
    SetBytes(state, file ? file->GetSize() : 0);
}
BENCHMARK(BM_Read_Records)->Unit(benchmark::kMillisecond);

} // namespace
