#include "GameEngine/core/Crc.h"
#include "GameEngine/core/Symbol.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

// What the table of names adds to making a Symbol from text: the CRC alone (the cost before the table),
// Symbols of names already kept (the common case: keys and file names made again every frame), from one
// thread and from several at once, and the lookup of a name for a message.

namespace {

// 1024 distinct names such as "module_walk_animator0042.prop", mixed case.
const std::vector<std::string>& Names() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> out;
        for (int i = 0; i < 1024; ++i) {
            char text[48];
            std::snprintf(text, sizeof(text), "Module_Walk_Animator%04d.prop", i * 37);
            out.emplace_back(text);
        }
        return out;
    }();
    return names;
}

void BM_SymbolCrcOnly(benchmark::State& state) {
    const auto& names = Names();
    size_t i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(CRC64StringNoCase(0, names[i++ & 1023].c_str()));
}

void BM_SymbolFromKnownText(benchmark::State& state) {
    const auto& names = Names();
    for (const std::string& name : names) benchmark::DoNotOptimize(Symbol(name.c_str()));
    size_t i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(Symbol(names[i++ & 1023].c_str()));
}

void BM_SymbolFindName(benchmark::State& state) {
    const auto& names = Names();
    std::vector<Symbol> symbols;
    for (const std::string& name : names) symbols.emplace_back(name.c_str());
    size_t i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(symbols[i++ & 1023].FindName());
}

} // namespace

BENCHMARK(BM_SymbolCrcOnly);
BENCHMARK(BM_SymbolFromKnownText);
BENCHMARK(BM_SymbolFromKnownText)->Threads(4);
BENCHMARK(BM_SymbolFindName);
