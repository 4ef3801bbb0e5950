/*
 * Times type-blind operations beside hand-written loops doing comparable work. The number
 * benchmarks fetch an operation from a type description and call it through a pointer, while their
 * counterparts switch on the same codes directly. The database benchmarks build one large database
 * before timing, then in each round store it and read it back into an empty one, either through a
 * meta stream or through a byte vector. StartUp has to run before type descriptions or streams are
 * used, so the benchmarks needing them call it first.
 */
#include "GameEngine/animation/LocomotionDB.h"
#include "GameEngine/animation/NumericValueOperations.h"
#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/core/LockedHeap.h"
#include "GameEngine/core/ThreadContext.h"
#include "GameEngine/meta/MetaIntrinsics.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaStateChecksum.h"
#include "GameEngine/meta/MetaStream.h"
#include "GameEngine/meta/SerializedVersionInfo.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

// Type-blind numbers and locomotion databases, against plain code in the same run:
//   - operations 42 (all five codes) and 41 on int32 and float through the type description, against a
//     direct switch on the same operands;
//   - writing and reading a 10,000-entry locomotion database through its description in a binary meta
//     stream, against a loop moving the same fields to and from a byte buffer of the same layout.

namespace {

// Returns null when opening fails or fn returns false, and fn does not run on a stream that failed
// to open. CloseToStream fills file, so the data is taken only once fn has finished.
template <class Fn>
Ptr<DataStream> WriteStream(Fn fn) {
    MetaStream s;
    if (!s.OpenForWrite(ResourceAddress(Symbol("bench.values")), nullptr) || !fn(s)) return nullptr;
    Ptr<DataStream> file;
    s.CloseToStream(&file);
    return file;
}

// A null file yields false before the stream is touched, so a failed WriteStream shows up here as
// a failed read and callers need one check.
template <class Fn>
bool ReadStream(const Ptr<DataStream>& file, Fn fn) {
    MetaStream s;
    return file && s.Open(file, eMetaStream_Read, nullptr) && fn(s);
}

void StartUp() {
    static const bool started = [] {
        ThreadContext::InitTable();
        ScratchStack::InitDefault();
        LockedHeap::Create();
        MetaInstallVersionInfo();
        MetaInstallIntrinsicTypes();
        MetaInstallStateChecksum();
        RegisterLerpOperations();
        RegisterComparisonOperations();
        RegisterArithmeticOperations();
        return true;
    }();
    (void)started;
}

constexpr int32_t kOperands = 1024;

template <class T>
std::vector<T> Operands() {
    std::vector<T> values;
    // Gives a fixed, scattered sequence between -500 and 499: i = 0 gives -500, i = 1 gives 7919 %
    // 1000 - 500 = 419. The largest product, 1023 * 7919, is about 8.1 million and fits int32.
    for (int32_t i = 0; i < kOperands; ++i) values.push_back(T((i * 7919) % 1000 - 500));
    return values;
}

template <class T>
void DescribedNumbers(benchmark::State& state) {
    StartUp();
    const std::vector<T> a = Operands<T>(), b = Operands<T>();
    MetaClassDescription* type = TypeDescriptionOf<T>();
    // Both lookups stay outside the timed loop, so the loop measures the indirect calls and not
    // the search for them.
    const MetaOperationFn arithmetic = type->GetOperation(MetaOperation_Arithmetic);
    const MetaOperationFn comparison = type->GetOperation(MetaOperation_Comparison);
    T result{};
    for (auto _ : state) {
        for (int32_t i = 0; i < kOperands; ++i) {
            T left = a[size_t(i)];
            for (int32_t code = eArithmeticAdd; code <= eArithmeticMin; ++code) {
                // a and b hold the same sequence, so b is read from its far end to vary the pairs:
                // i = 0 pairs -500 with -363. The comparison below uses one index for both and so
                // compares equal values.
                MetaArithmeticParams params{code, &b[size_t(kOperands - 1 - i)], &result};
                arithmetic(&left, type, nullptr, &params);
                benchmark::DoNotOptimize(result);
            }
            MetaComparisonParams compared;
            compared.mpOther = &b[size_t(i)];
            comparison(&left, type, nullptr, &compared);
            benchmark::DoNotOptimize(compared);
        }
    }
    state.SetItemsProcessed(state.iterations() * kOperands * 6);
}

// Kept out of line so that the baseline also pays for a call. Min has no case of its own and is
// handled by default.
template <class T>
__attribute__((noinline)) T Direct(T a, T b, int32_t code) {
    switch (code) {
    case eArithmeticAdd: return T(a + b);
    case eArithmeticSubtract: return T(a - b);
    case eArithmeticMultiply: return T(a * b);
    case eArithmeticMax: return a > b ? a : b;
    default: return b <= a ? b : a;
    }
}

template <class T>
void DirectNumbers(benchmark::State& state) {
    std::vector<T> a = Operands<T>(), b = Operands<T>();
    // Small operands: no int32 product overflows.
    for (T& v : a) v = T(v / 64);
    for (T& v : b) v = T(v / 64);
    for (auto _ : state) {
        for (int32_t i = 0; i < kOperands; ++i) {
            for (int32_t code = eArithmeticAdd; code <= eArithmeticMin; ++code) {
                T result = Direct(a[size_t(i)], b[size_t(kOperands - 1 - i)], code);
                benchmark::DoNotOptimize(result);
            }
            bool flags[3] = {a[size_t(i)] == b[size_t(i)], a[size_t(i)] > b[size_t(i)], a[size_t(i)] < b[size_t(i)]};
            benchmark::DoNotOptimize(flags);
        }
    }
    state.SetItemsProcessed(state.iterations() * kOperands * 6);
}

void DescribedInt(benchmark::State& state) { DescribedNumbers<int32_t>(state); }
void DirectInt(benchmark::State& state) { DirectNumbers<int32_t>(state); }
void DescribedFloat(benchmark::State& state) { DescribedNumbers<float>(state); }
void DirectFloat(benchmark::State& state) { DirectNumbers<float>(state); }

// ---- Locomotion databases -------------------------------------------------------------------------------------

constexpr int32_t kEntries = 10000;

LocomotionDB BigDatabase() {
    LocomotionDB db;
    for (int32_t i = 0; i < kEntries; ++i) {
        const std::string name = "anim_" + std::to_string(i);
        // Indexing with a new key inserts the entry, which is then filled in place. Entry 3 is
        // "anim_3" with time stamp 2931, category 3, duration 1.5 and mbMove true.
        LocomotionDB::AnimationInfo& info = db.maAnimInfoList[String(name.c_str())];
        info.mzName = name.c_str();
        info.mu64TimeStamp = uint64_t(i) * 977u;
        info.meCategory = i % 9;
        info.mfDuration = float(i) * 0.5f;
        info.mbMove = (i & 1) != 0;
    }
    return db;
}

void DatabaseStream(benchmark::State& state) {
    StartUp();
    LocomotionDB db = BigDatabase();
    MetaClassDescription* type = TypeDescriptionOf<LocomotionDB>();
    int64_t bytes = 0;
    for (auto _ : state) {
        const Ptr<DataStream> file = WriteStream([&](MetaStream& s) {
            return MetaPerformOperation(&db, type, nullptr, MetaOperation_StreamMembers, &s) == eMetaOp_Succeed;
        });
        LocomotionDB read;
        if (!ReadStream(file, [&](MetaStream& s) {
                return MetaPerformOperation(&read, type, nullptr, MetaOperation_StreamMembers, &s) == eMetaOp_Succeed;
            }))
            state.SkipWithError("stream failed");
        benchmark::DoNotOptimize(read.maAnimInfoList.size());
        // SkipWithError ends the loop but not the current pass, so this line is still reached when
        // the write failed and file is null.
        bytes += int64_t(file ? file->GetSize() : 0);
    }
    state.SetItemsProcessed(state.iterations() * kEntries);
    state.SetBytesProcessed(bytes);
}

// The same fields moved by hand: key and name as length and bytes, then the numbers, to bytes and back.
void PlainDatabaseLoop(benchmark::State& state) {
    StartUp();
    LocomotionDB db = BigDatabase();
    std::vector<uint8_t> buffer;
    auto put = [&](const void* p, size_t n) {
        const auto* bytes = static_cast<const uint8_t*>(p);
        buffer.insert(buffer.end(), bytes, bytes + n);
    };
    auto putText = [&](const String& s) {
        const uint32_t n = uint32_t(s.size());
        put(&n, 4);
        put(s.c_str(), n);
    };
    for (auto _ : state) {
        buffer.clear();
        const uint32_t count = uint32_t(db.maAnimInfoList.size());
        put(&count, 4);
        for (const auto& [key, info] : db.maAnimInfoList) {
            putText(key);
            put(&info.mu64TimeStamp, 8);
            putText(info.mzName);
            put(&info.meCategory, 4);
            // This call and the next copy runs of neighbouring members, 20 bytes from mfDuration
            // and 6 from mbMoveStart, so they depend on the member order and packing of
            // AnimationInfo. With a six-character key such as anim_7, an entry takes 10 + 8 + 10 +
            // 4 + 20 + 6 = 58 bytes.
            put(&info.mfDuration, 4 * 5);
            put(&info.mbMoveStart, 6);
        }
        LocomotionDB read;
        size_t at = 4;
        auto get = [&](void* p, size_t n) {
            std::memcpy(p, buffer.data() + at, n);
            at += n;
        };
        auto getText = [&]() {
            uint32_t n;
            get(&n, 4);
            // The text is stored without a terminator, so its length has to come from n.
            String s(std::string_view(reinterpret_cast<const char*>(buffer.data() + at), n));
            at += n;
            return s;
        };
        for (uint32_t i = 0; i < count; ++i) {
            // The reads must follow the order of the writes, since nothing in the buffer marks
            // where a field begins. The key comes first because it creates the entry.
            LocomotionDB::AnimationInfo& info = read.maAnimInfoList[getText()];
            get(&info.mu64TimeStamp, 8);
            info.mzName = getText();
            get(&info.meCategory, 4);
            get(&info.mfDuration, 4 * 5);
            get(&info.mbMoveStart, 6);
        }
        benchmark::DoNotOptimize(read.maAnimInfoList.size());
    }
    state.SetItemsProcessed(state.iterations() * kEntries);
}

} // namespace

BENCHMARK(DescribedInt);
BENCHMARK(DirectInt);
BENCHMARK(DescribedFloat);
BENCHMARK(DirectFloat);
BENCHMARK(DatabaseStream)->Unit(benchmark::kMillisecond);
BENCHMARK(PlainDatabaseLoop)->Unit(benchmark::kMillisecond);
