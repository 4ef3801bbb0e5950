/*
 * Times the engine's CRC routines and zlib's crc32 on two fixed inputs that are built on first
 * use, before the timed loop starts. The large-buffer benchmarks hash the whole buffer in each
 * iteration, while the name benchmarks go through RunNames and hash one name per iteration.
 * DoNotOptimize keeps each result alive, so the compiler can't drop the hashing as dead code.
 */
#include "GameEngine/core/Crc.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdio>
#include <random>
#include <vector>

// CRC-64 (the Symbol and archive-name hash) against zlib's CRC-32 over the same bytes: a 1 MB buffer
// (resource contents) and 20-byte names (Symbols built at load time).

namespace {

const std::vector<uint8_t>& Megabyte() {
    static const std::vector<uint8_t> data = [] {
        std::vector<uint8_t> bytes(1 << 20);
        // The standard fixes mt19937's output for a given seed, so each run hashes the same bytes.
        // The cast below keeps the low 8 bits of each draw.
        std::mt19937 rng(42);
        for (uint8_t& b : bytes) b = static_cast<uint8_t>(rng());
        return bytes;
    }();
    return data;
}

// 256 distinct 20-character names such as "Obj_Chair_Lobby0042.", mixed case.
const std::vector<std::string>& Names() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> out;
        for (int i = 0; i < 256; ++i) {
            char text[32];
            // The largest number is 255 * 37 = 9435, so %04d prints exactly four digits and the
            // text is 15 + 4 + 1 = 20 characters, the length passed below.
            std::snprintf(text, sizeof(text), "Obj_Chair_Lobby%04d.", i * 37);
            out.emplace_back(text, 20);
        }
        return out;
    }();
    return names;
}

void BM_CRC64_1MB(benchmark::State& state) {
    const auto& data = Megabyte();
    for (auto _ : state) benchmark::DoNotOptimize(CRC64(0, data.data(), data.size()));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
}

void BM_CRC64Bytewise_1MB(benchmark::State& state) {
    const auto& data = Megabyte();
    for (auto _ : state) benchmark::DoNotOptimize(CRC64Bytewise(0, data.data(), data.size()));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
}

void BM_CRC32_1MB(benchmark::State& state) {
    const auto& data = Megabyte();
    for (auto _ : state) benchmark::DoNotOptimize(CRC32(0, data.data(), data.size()));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
}

void BM_ZlibCrc32_1MB(benchmark::State& state) {
    const auto& data = Megabyte();
    for (auto _ : state) benchmark::DoNotOptimize(crc32(0, data.data(), uInt(data.size())));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
}

// Fn is a template parameter, so the lambda can be inlined; an indirect call would weigh
// noticeably against hashing 20 bytes.
template <class Fn>
void RunNames(benchmark::State& state, Fn fn) {
    const auto& names = Names();
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(fn(names[i]));
        // The mask wraps 255 to 0 and works only while Names() holds exactly 256 entries.
        i = (i + 1) & 255;
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * 20);
    state.SetItemsProcessed(int64_t(state.iterations()));
}

void BM_CRC64_Name20(benchmark::State& state) {
    RunNames(state, [](const std::string& n) { return CRC64(0, n.data(), n.size()); });
}
void BM_CRC64Bytewise_Name20(benchmark::State& state) {
    RunNames(state, [](const std::string& n) { return CRC64Bytewise(0, n.data(), n.size()); });
}
void BM_CRC64String_Name20(benchmark::State& state) {
    // No length is passed here, so the terminator that c_str() guarantees has to mark the end.
    RunNames(state, [](const std::string& n) { return CRC64String(0, n.c_str()); });
}
void BM_SymbolHash_Name20(benchmark::State& state) {
    RunNames(state, [](const std::string& n) { return CRC64StringNoCase(0, n.c_str()); });
}
void BM_ZlibCrc32_Name20(benchmark::State& state) {
    RunNames(state, [](const std::string& n) {
        return crc32(0, reinterpret_cast<const Bytef*>(n.data()), uInt(n.size()));
    });
}

} // namespace

BENCHMARK(BM_CRC64_1MB);
BENCHMARK(BM_CRC64Bytewise_1MB);
BENCHMARK(BM_CRC32_1MB);
BENCHMARK(BM_ZlibCrc32_1MB);
BENCHMARK(BM_CRC64_Name20);
BENCHMARK(BM_CRC64Bytewise_Name20);
BENCHMARK(BM_CRC64String_Name20);
BENCHMARK(BM_SymbolHash_Name20);
BENCHMARK(BM_ZlibCrc32_Name20);
