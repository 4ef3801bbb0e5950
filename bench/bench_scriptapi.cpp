// The script API's everyday costs, each beside a bare Lua baseline in the same run:
// - a number key of a property set read from Lua through the script function PropertyGet (the set given by
//   its table, and by its name) and through the set's table (set.Count), against a bare Lua table read of
//   the same key;
// - an engine object's table pushed for the second time (its proxy cached in the object map, and a proxy
//   already held), against lua_rawgeti of a registry reference (goal: within 2x).
#include "GameEngine/core/LockedHeap.h"
#include "GameEngine/core/ThreadContext.h"
#include "GameEngine/meta/MetaIntrinsics.h"
#include "GameEngine/meta/SerializedVersionInfo.h"
#include "GameEngine/props/PropertySet.h"
#include "GameEngine/resource/HandleObjectInfo.h"
#include "GameEngine/resource/HandleObjectInfoTable.h"
#include "GameEngine/script/ScriptManager.h"
#include "GameEngine/script/ScriptObject.h"
#include "GameEngine/stream/ResourceAddress.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <thread>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

namespace {

// The engine runs several threads; the C library's locks behave differently in a single-threaded process.
const bool kMultiThreaded = [] {
    std::thread([] {}).join();
    return true;
}();

struct Engine {
    Engine() {
        ThreadContext::InitTable();
        ScratchStack::InitDefault();
        LockedHeap::Create();
        ResourceAddress::InitializeInternedSet();
        MetaInstallVersionInfo();
        MetaInstallIntrinsicTypes();
        HandleObjectInfoTable::Create();
        HandleObjectInfo::CreateEmptyRecord();
    }
};

// A fresh state with a named set "bench.prop" holding the int key Count, exposed as the global "set", and
// a plain table "plain" with the same key.
struct Fixture {
    Fixture() {
        static Engine sEngine;
        ScriptManager::Initialize(false, false);
        L = ScriptManager::GetState();
        mpSet = new PropertySet();
        mhRecord = HandleObjectInfoTable::CreateForObject(mpSet, TypeDescriptionOf<PropertySet>(), true,
                                                         Symbol("bench.prop"));
        mpSet->SetKeyValue<int32_t>(Symbol("Count"), 7, true);
        ScriptObject::PushForHandle(L, mhRecord);
        lua_setglobal(L, "set");
        Run("plain = {Count = 7}");
    }
    ~Fixture() {
        ScriptManager::Shutdown();
        mhRecord.GetHandleObjectInfo()->mpObject.store(nullptr);
        mhRecord.Clear();
        delete mpSet;
    }
    void Run(const char* text) {
        if (luaL_loadstring(L, text) != LUA_OK || lua_pcall(L, 0, 0, 0) != LUA_OK) {
            std::fprintf(stderr, "bench script failed: %s\n", lua_tostring(L, -1));
            lua_pop(L, 1);
        }
    }
    // A function running the expression kReadsPerLoop times, kept in the registry.
    int32_t Loop(const char* expression) {
        const std::string text = std::string("return function() local s = 0; for i = 1, ") +
                                 std::to_string(kReadsPerLoop) + " do s = s + " + expression + " end; return s end";
        luaL_loadstring(L, text.c_str());
        lua_pcall(L, 0, 1, 0);
        return luaL_ref(L, LUA_REGISTRYINDEX);
    }

    static constexpr int kReadsPerLoop = 1000;
    lua_State* L = nullptr;
    PropertySet* mpSet = nullptr;
    HandleBase mhRecord;
};

void ReadLoop(benchmark::State& state, const char* expression) {
    Fixture fixture;
    lua_State* L = fixture.L;
    const int32_t loop = fixture.Loop(expression);
    for (auto _ : state) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, loop);
        lua_pcall(L, 0, 1, 0);
        if (lua_tonumber(L, -1) != 7.0 * Fixture::kReadsPerLoop) state.SkipWithError("wrong sum");
        lua_pop(L, 1);
    }
    state.SetItemsProcessed(state.iterations() * Fixture::kReadsPerLoop);
}

void BM_PropertyGetBySetTable(benchmark::State& state) { ReadLoop(state, "PropertyGet(set, 'Count')"); }
void BM_PropertyGetBySetName(benchmark::State& state) { ReadLoop(state, "PropertyGet('bench.prop', 'Count')"); }
void BM_PropertySetTableField(benchmark::State& state) { ReadLoop(state, "set.Count"); }
void BM_BareLuaTableField(benchmark::State& state) { ReadLoop(state, "plain.Count"); }
BENCHMARK(BM_PropertyGetBySetTable);
BENCHMARK(BM_PropertyGetBySetName);
BENCHMARK(BM_PropertySetTableField);
BENCHMARK(BM_BareLuaTableField);

// An engine object of a described type.
struct Pushed {
    int32_t mValue = 0;
};

} // namespace

template <>
struct MetaTypeName<Pushed> {
    static constexpr auto kName = MetaName("Pushed");
};
template <>
struct MetaTypeSetUp<Pushed> {
    static void Describe(MetaTypeBuilder<Pushed>& b) { b.Member("mValue", &Pushed::mValue); }
};

namespace {

void BM_PushCachedObjectTable(benchmark::State& state) {
    Fixture fixture;
    lua_State* L = fixture.L;
    Pushed object;
    MetaClassDescription* type = TypeDescriptionOf<Pushed>();
    ScriptManager::PushObject(L, &object, type); // the first push makes the proxy and its table
    lua_pop(L, 1);
    for (auto _ : state) {
        ScriptManager::PushObject(L, &object, type);
        lua_pop(L, 1);
    }
}

void BM_PushHeldProxyTable(benchmark::State& state) {
    Fixture fixture;
    lua_State* L = fixture.L;
    Pushed object;
    Ptr<ScriptObject> proxy = ScriptManager::GetScriptObject(&object, TypeDescriptionOf<Pushed>());
    proxy->PushTable(L);
    lua_pop(L, 1);
    for (auto _ : state) {
        proxy->PushTable(L);
        lua_pop(L, 1);
    }
}

void BM_RawGetiRegistryReference(benchmark::State& state) {
    Fixture fixture;
    lua_State* L = fixture.L;
    lua_newtable(L);
    const int32_t reference = luaL_ref(L, LUA_REGISTRYINDEX);
    for (auto _ : state) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, reference);
        lua_pop(L, 1);
    }
}

BENCHMARK(BM_PushCachedObjectTable);
BENCHMARK(BM_PushHeldProxyTable);
BENCHMARK(BM_RawGetiRegistryReference);

} // namespace
