#include "GameEngine/platform/Steam.h"
#include "Host/store/StoreClient.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

// The achievement manager with 1,000 tracked achievements, its statistics received:
//   - BM_AchievementTable: the table pushed for the scripts (name -> {id, achieved});
//   - BM_PlainLuaTable: the same table built with plain Lua C calls from a vector of names (the floor, goal:
//     the manager within 2x of it);
//   - BM_StoreStep: the per-frame store step with nothing pending (goal: under 1 microsecond);
//   - BM_EmptyCall: an empty call through a function pointer (its floor).

namespace {

struct QuietStore : StoreClient {
    uint32_t GetAppId() override { return 7; }
    bool GetAchievement(const std::string&, bool& achieved) override {
        achieved = false;
        return true;
    }
};

constexpr int kAchievements = 1000;

std::vector<std::string> Names() {
    std::vector<std::string> names;
    char text[32];
    for (int i = 0; i < kAchievements; ++i) {
        std::snprintf(text, sizeof text, "Achievement %04d", i);
        names.push_back(text);
    }
    return names;
}

struct Fixture {
    Fixture() {
        StoreClient::Install(&mStore);
        mpManager = new Steam::AchievementManager();
        mpManager->OnUserStatsReceived(StoreUserStatsReceived{7, 1});
        for (const std::string& name : mNames) mpManager->TrackAchievement(String(name.c_str()));
        L = luaL_newstate();
    }
    ~Fixture() {
        lua_close(L);
        delete mpManager;
        StoreClient::Install(nullptr);
    }
    QuietStore mStore;
    std::vector<std::string> mNames = Names();
    Steam::AchievementManager* mpManager = nullptr;
    lua_State* L = nullptr;
};

void BM_AchievementTable(benchmark::State& state) {
    Fixture fixture;
    for (auto _ : state) {
        fixture.mpManager->PushAchievementTable(fixture.L);
        lua_settop(fixture.L, 0);
    }
    state.SetItemsProcessed(state.iterations() * kAchievements);
}
BENCHMARK(BM_AchievementTable);

void BM_PlainLuaTable(benchmark::State& state) {
    Fixture fixture;
    lua_State* L = fixture.L;
    for (auto _ : state) {
        lua_createtable(L, 0, kAchievements);
        for (const std::string& name : fixture.mNames) {
            lua_pushlstring(L, name.data(), name.size());
            lua_createtable(L, 0, 2);
            lua_pushlstring(L, name.data(), name.size());
            lua_setfield(L, -2, "id");
            lua_pushboolean(L, false);
            lua_setfield(L, -2, "achieved");
            lua_rawset(L, -3);
        }
        lua_settop(L, 0);
    }
    state.SetItemsProcessed(state.iterations() * kAchievements);
}
BENCHMARK(BM_PlainLuaTable);

void BM_StoreStep(benchmark::State& state) {
    Fixture fixture;
    for (auto _ : state) {
        fixture.mpManager->StorePendingStats();
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_StoreStep);

void EmptyStep() {}
void (*volatile gStep)() = &EmptyStep;

void BM_EmptyCall(benchmark::State& state) {
    for (auto _ : state) {
        gStep();
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_EmptyCall);

} // namespace
