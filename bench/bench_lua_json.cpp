/*
 * Measures JSON throughput on one generated document: a bare yajl parse, a parse into Lua values
 * and a write back to text. The document and the Lua state are built on first use and then shared.
 * The two Lua benchmarks therefore have to leave the stack empty, because the writer expects its
 * input at index 1.
 */
#include "GameEngine/core/LockedHeap.h"
#include "GameEngine/core/ThreadContext.h"
#include "GameEngine/online/LuaJson.h"

#include <benchmark/benchmark.h>
#include <yajl/yajl_parse.h>

#include <cstdio>
#include <string>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

// A JSON document of about 1 MB (an array of records: numbers, texts, booleans, a nested array) in the same
// run through:
//   - BM_Yajl_EmptyCallbacks: yajl parsing it with callbacks that do nothing (the ceiling);
//   - BM_HttpParseJson: the text into Lua values;
//   - BM_HttpToJson: those Lua values written back as compact JSON.

namespace {

// Size is checked before each append, so the text ends just past 1 MiB, by at most one record and
// the closing bracket. Record 3 has a leading comma, "lit" true and "x" 0.75; record 0 has no
// comma, which keeps the array valid.
std::string Document() {
    std::string text = "[";
    char record[256];
    for (int i = 0; text.size() < (1u << 20); ++i) {
        std::snprintf(record, sizeof(record),
                      "%s{\"id\":%d,\"name\":\"lantern %d\",\"lit\":%s,\"x\":%g,\"wicks\":[1,2,%d],\"note\":null}",
                      i ? "," : "", i, i, i % 2 ? "true" : "false", i * 0.25, i);
        text += record;
    }
    return text + "]";
}

const std::string& TheDocument() {
    static const std::string document = Document();
    return document;
}

struct Engine {
    Engine() {
        ThreadContext::InitTable();
        LockedHeap::Create();
    }
};

lua_State* State() {
    // Declared ahead of the Lua state so that the thread table and heap exist before any Lua code
    // runs.
    static Engine engine;
    static lua_State* L = [] {
        lua_State* state = luaL_newstate();
        luaL_openlibs(state);
        return state;
    }();
    return L;
}

// A yajl callback returns nonzero to go on; zero would cancel the parse and cut the measured work
// short.
int Null(void*) { return 1; }
int Bool(void*, int) { return 1; }
int Number(void*, const char*, size_t) { return 1; }
int Text(void*, const unsigned char*, size_t) { return 1; }
int Mark(void*) { return 1; }

void BM_Yajl_EmptyCallbacks(benchmark::State& state) {
    const std::string& text = TheDocument();
    // With the number callback set, yajl hands over each number as raw text, so the integer and
    // double entries stay null and no conversion is timed.
    const yajl_callbacks callbacks = {&Null, &Bool, nullptr, nullptr, &Number, &Text, &Mark, &Text, &Mark, &Mark, &Mark};
    for (auto _ : state) {
        // A handle serves one document, so its allocation and release are part of each iteration.
        yajl_handle parser = yajl_alloc(&callbacks, nullptr, nullptr);
        yajl_parse(parser, reinterpret_cast<const unsigned char*>(text.data()), text.size());
        benchmark::DoNotOptimize(yajl_complete_parse(parser));
        yajl_free(parser);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_Yajl_EmptyCallbacks)->Unit(benchmark::kMillisecond);

void BM_HttpParseJson(benchmark::State& state) {
    const std::string& text = TheDocument();
    lua_State* L = State();
    String error;
    for (auto _ : state) {
        if (!HttpParseJson(L, text.data(), text.size(), error)) state.SkipWithError("the document did not parse");
        // Drops the parsed values; without it the stack would grow with each iteration and the
        // garbage collector could not reclaim earlier documents.
        lua_settop(L, 0);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_HttpParseJson)->Unit(benchmark::kMillisecond);

void BM_HttpToJson(benchmark::State& state) {
    const std::string& text = TheDocument();
    lua_State* L = State();
    String error;
    // Parsed once outside the timing; on an empty stack the result lands at index 1, which each
    // write below reads.
    HttpParseJson(L, text.data(), text.size(), error);
    for (auto _ : state) benchmark::DoNotOptimize(HttpToJson(L, 1));
    lua_settop(L, 0);
    // Counts the bytes of the source document, not of the text written, so the rate compares
    // directly with the two parsers.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_HttpToJson)->Unit(benchmark::kMillisecond);

} // namespace
