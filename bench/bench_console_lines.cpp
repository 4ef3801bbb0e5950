#include "GameEngine/core/ConsoleLineBuffer.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

// The console's 2 KB line ring takes every character the engine writes to the console: console lines of
// typical length, through the ring and, as the floor, copied into a flat 2 KB buffer that wraps.

namespace {

const std::vector<std::string>& Lines() {
    static const std::vector<std::string> lines = [] {
        std::vector<std::string> out;
        for (int i = 0; i < 64; ++i) {
            char text[128];
            std::snprintf(text, sizeof text, "[Resource] Loaded scene_%03d.scene (%d bytes) in %d ms\n", i, i * 4093,
                          i % 17);
            out.emplace_back(text);
        }
        return out;
    }();
    return lines;
}

void BM_ConsoleLineRing(benchmark::State& state) {
    ConsoleLineBuffer ring(2048);
    const auto& lines = Lines();
    int64_t bytes = 0;
    for (auto _ : state) {
        for (const std::string& line : lines) bytes += ring.Write(line.c_str());
        benchmark::DoNotOptimize(ring.CurrentLine());
    }
    state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_ConsoleLineRing);

void BM_FlatCopyFloor(benchmark::State& state) {
    char block[2048];
    size_t at = 0;
    const auto& lines = Lines();
    int64_t bytes = 0;
    for (auto _ : state) {
        for (const std::string& line : lines) {
            if (at + line.size() > sizeof block) at = 0;
            std::memcpy(block + at, line.data(), line.size());
            at += line.size();
            bytes += int64_t(line.size());
        }
        benchmark::DoNotOptimize(block);
    }
    state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_FlatCopyFloor);

} // namespace
