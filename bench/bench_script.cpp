// The script core's costs, each beside a bare Lua baseline in the same run:
// - a registered engine function with two number arguments called from a Lua loop, against a bare
//   lua_CFunction doing the same (goal: within 1.5x);
// - a Vector3 pushed to Lua and read back, against a plain table {x, y, z} built and read;
// - 1000 sleeping script threads woken and resumed in one frame, against a bare lua_resume loop;
// - the script allocator against Lua's default realloc allocator on a table-heavy script (goal: no slower);
// - the timed collection on a churning script: the longest burst and the shortest gap between bursts are
//   reported as counters (goal: bursts at most 1/30 s, at least 1/3 s apart).
#include "GameEngine/core/LockedHeap.h"
#include "GameEngine/core/ThreadContext.h"
#include "GameEngine/core/Vector.h"
#include "GameEngine/meta/MetaIntrinsics.h"
#include "GameEngine/meta/SerializedVersionInfo.h"
#include "GameEngine/script/ScriptManager.h"
#include "GameEngine/script/ScriptObject.h"
#include "GameEngine/script/ScriptRegistration.h"
#include "GameEngine/stream/ResourceAddress.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <thread>
#include <vector>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

namespace {

// The engine runs several threads; the C library's locks behave differently in a single-threaded process.
const bool kMultiThreaded = [] {
    std::thread([] {}).join();
    return true;
}();

int EngineAdd(lua_State* L) {
    const float a = ScriptManager::GetNumberArgument(L, 1);
    const float b = ScriptManager::GetNumberArgument(L, 2);
    lua_settop(L, 0);
    lua_pushnumber(L, a + b);
    return 1;
}

int BareAdd(lua_State* L) {
    const float a = float(lua_tonumber(L, 1));
    const float b = float(lua_tonumber(L, 2));
    lua_pushnumber(L, a + b);
    return 1;
}

int BenchSleep(lua_State* L) {
    const float seconds = float(lua_tonumber(L, 1));
    lua_settop(L, 0);
    if (!ScriptManager::SleepThreadFor(ScriptManager::GetCurrentThread(), seconds)) return 0;
    return lua_yield(L, 0);
}

const ScriptFunctionEntry kBenchEntries[] = {
    {"EngineAdd", &EngineAdd, "nn", ScriptEmptyAnswer::eZero},
    {"BenchSleep", &BenchSleep, "n", ScriptEmptyAnswer::eNothing},
};
const ScriptFunctionList kBenchList{nullptr, kBenchEntries};

struct Engine {
    Engine() {
        ThreadContext::InitTable();
        ScratchStack::InitDefault();
        LockedHeap::Create();
        ResourceAddress::InitializeInternedSet();
        MetaInstallVersionInfo();
        MetaInstallIntrinsicTypes();
    }
};

lua_State* FreshState() {
    static Engine sEngine;
    ScriptManager::Initialize(false, false);
    lua_State* L = ScriptManager::GetState();
    ScriptManager::InstallList(L, kBenchList);
    lua_register(L, "BareAdd", &BareAdd);
    return L;
}

void RunChunk(lua_State* L, const char* text) {
    if (luaL_loadstring(L, text) != LUA_OK || lua_pcall(L, 0, 0, 0) != LUA_OK) {
        fprintf(stderr, "bench script failed: %s\n", lua_tostring(L, -1));
        lua_pop(L, 1);
    }
}

constexpr int kCallsPerLoop = 1000;

void CallLoop(benchmark::State& state, const char* function) {
    lua_State* L = FreshState();
    const std::string text = std::string("local f = ") + function + "; return function() local s = 0; for i = 1, " +
                             std::to_string(kCallsPerLoop) + " do s = s + f(i, 2) end; return s end";
    luaL_loadstring(L, text.c_str());
    lua_pcall(L, 0, 1, 0);
    const int loop = luaL_ref(L, LUA_REGISTRYINDEX);
    for (auto _ : state) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, loop);
        lua_pcall(L, 0, 1, 0);
        benchmark::DoNotOptimize(lua_tonumber(L, -1));
        lua_pop(L, 1);
    }
    state.SetItemsProcessed(state.iterations() * kCallsPerLoop);
    luaL_unref(L, LUA_REGISTRYINDEX, loop);
    ScriptManager::Shutdown();
}

void BM_RegisteredFunctionTwoNumbers(benchmark::State& state) { CallLoop(state, "EngineAdd"); }
void BM_BareCFunctionTwoNumbers(benchmark::State& state) { CallLoop(state, "BareAdd"); }
BENCHMARK(BM_RegisteredFunctionTwoNumbers);
BENCHMARK(BM_BareCFunctionTwoNumbers);

void BM_Vector3PushAndRead(benchmark::State& state) {
    lua_State* L = FreshState();
    Vector3 in(1.0f, 2.0f, 3.0f);
    Vector3 out;
    for (auto _ : state) {
        ScriptManager::PushVector3(L, in);
        ScriptManager::GetVector3Argument(L, -1, out);
        lua_pop(L, 1);
        benchmark::DoNotOptimize(out);
        in.x += 1.0f;
    }
    ScriptManager::Shutdown();
}

void BM_PlainTablePushAndRead(benchmark::State& state) {
    lua_State* L = FreshState();
    Vector3 in(1.0f, 2.0f, 3.0f);
    Vector3 out;
    for (auto _ : state) {
        lua_createtable(L, 0, 3);
        lua_pushnumber(L, in.x);
        lua_setfield(L, -2, "x");
        lua_pushnumber(L, in.y);
        lua_setfield(L, -2, "y");
        lua_pushnumber(L, in.z);
        lua_setfield(L, -2, "z");
        lua_getfield(L, -1, "x");
        out.x = float(lua_tonumber(L, -1));
        lua_getfield(L, -2, "y");
        out.y = float(lua_tonumber(L, -1));
        lua_getfield(L, -3, "z");
        out.z = float(lua_tonumber(L, -1));
        lua_pop(L, 4);
        benchmark::DoNotOptimize(out);
        in.x += 1.0f;
    }
    ScriptManager::Shutdown();
}
BENCHMARK(BM_Vector3PushAndRead);
BENCHMARK(BM_PlainTablePushAndRead);

constexpr int kThreadCount = 1000;

void BM_WakeAndResume1000SleepingThreads(benchmark::State& state) {
    lua_State* L = FreshState();
    for (int i = 0; i < kThreadCount; ++i) ScriptManager::RunString("while true do BenchSleep(0) end");
    for (auto _ : state) ScriptManager::UpdateThreads(0.016f);
    state.SetItemsProcessed(state.iterations() * kThreadCount);
    (void)L;
    ScriptManager::Shutdown();
}

void BM_Bare1000CoroutineResumes(benchmark::State& state) {
    lua_State* L = FreshState();
    std::vector<lua_State*> coroutines;
    RunChunk(L, "function bareLoop() while true do coroutine.yield() end end");
    for (int i = 0; i < kThreadCount; ++i) {
        lua_State* co = lua_newthread(L);
        luaL_ref(L, LUA_REGISTRYINDEX);
        lua_getglobal(co, "bareLoop");
        lua_resume(co, L, 0);
        coroutines.push_back(co);
    }
    for (auto _ : state)
        for (lua_State* co : coroutines) lua_resume(co, L, 0);
    state.SetItemsProcessed(state.iterations() * kThreadCount);
    ScriptManager::Shutdown();
}
BENCHMARK(BM_WakeAndResume1000SleepingThreads);
BENCHMARK(BM_Bare1000CoroutineResumes);

const char kTableHeavy[] = R"LUA(
local kept = {}
for round = 1, 20 do
  local t = {}
  for i = 1, 2000 do t[i] = {x = i, y = i * 2, name = "n" .. (i % 50)} end
  kept[round % 4] = t
end
)LUA";

void BM_TableHeavyScriptAllocator(benchmark::State& state) {
    lua_State* L = FreshState();
    luaL_loadstring(L, kTableHeavy);
    const int chunk = luaL_ref(L, LUA_REGISTRYINDEX);
    for (auto _ : state) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, chunk);
        lua_pcall(L, 0, 0, 0);
    }
    ScriptManager::Shutdown();
}

void BM_TableHeavyDefaultAllocator(benchmark::State& state) {
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    luaL_loadstring(L, kTableHeavy);
    const int chunk = luaL_ref(L, LUA_REGISTRYINDEX);
    for (auto _ : state) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, chunk);
        lua_pcall(L, 0, 0, 0);
    }
    lua_close(L);
}
BENCHMARK(BM_TableHeavyScriptAllocator)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TableHeavyDefaultAllocator)->Unit(benchmark::kMillisecond);

// Frames of a script that keeps about 6 MB alive and throws tables away all the time; the engine's own
// clock decides when the collector steps.
void BM_CollectionOnAChurningScript(benchmark::State& state) {
    lua_State* L = FreshState();
    RunChunk(L, "live = {}; for i = 1, 60 do live[i] = string.rep('k', 100000) .. i end; "
                "function churn() for i = 1, 3000 do local t = {i, i + 1, tostring(i)} end end");
    ScriptManager::ResetCollectionStats();
    for (auto _ : state) {
        const auto frameStart = std::chrono::steady_clock::now();
        RunChunk(L, "churn()");
        ScriptManager::Update(0.016f);
        // Frames of about 16 ms, so that the step interval is met several times.
        std::this_thread::sleep_until(frameStart + std::chrono::milliseconds(16));
    }
    const ScriptManager::CollectionStats& stats = ScriptManager::GetCollectionStats();
    state.counters["bursts"] = stats.mStepBursts;
    state.counters["longest_burst_ms"] = stats.mLongestBurstSeconds * 1000.0;
    state.counters["shortest_gap_ms"] = stats.mShortestGapSeconds * 1000.0;
    ScriptManager::Shutdown();
}
BENCHMARK(BM_CollectionOnAChurningScript)->Iterations(200)->Unit(benchmark::kMillisecond);

} // namespace
