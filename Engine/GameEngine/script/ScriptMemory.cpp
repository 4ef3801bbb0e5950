#include "GameEngine/core/Console.h"
#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/core/RegionHeap.h"
#include "GameEngine/core/ShellServices.h"
#include "GameEngine/script/ScriptManager.h"
#include "GameEngine/script/ScriptManagerRecords.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <type_traits>

extern "C" {
#include <lua.h>
}

namespace {

struct MemoryRecords {
    LuaHeap* mpRegion = nullptr;
    // The smallest request the region refused since it last took a block back (0: none): a larger one
    // would be refused too, so it goes to the engine heap without the region's search.
    size_t mRegionRefused = 0;
    alignas(LuaHeap) unsigned char mRegionStorage[sizeof(LuaHeap)] = {};
    int64_t mLargeBytes = 0;
    size_t mAllocationCap = 0;
    uint64_t mLastCollection = 0;
    bool mbClockStarted = false;
    ScriptManager::CollectionStats mStats;
};

// Constant-initialised and trivially destroyed: Lua blocks may be freed by objects that outlive every other
// static, and the allocation function reads it without a guard.
constinit MemoryRecords gMemory;
static_assert(std::is_trivially_destructible_v<MemoryRecords>);
inline MemoryRecords& Memory() { return gMemory; }

LuaHeap* Region() { return Memory().mpRegion; }

// The engine heap's roads are the rare ones: out of line, so that the common ones need no saved registers.
[[gnu::noinline]] void* HeapAlloc(size_t size) {
    if (size > UINT32_MAX) return nullptr;
    void* block = EngineHeap::AllocCategory(eLuaAlloc, static_cast<uint32_t>(size), 4);
    if (block) Memory().mLargeBytes += EngineHeap::BlockSize(block);
    return block;
}

[[gnu::noinline]] void HeapFree(void* block) {
    Memory().mLargeBytes -= EngineHeap::BlockSize(block);
    EngineHeap::Free(block);
}

// A fresh block for the size: small ones from the region while it has room, the rest from the engine heap.
// In line: it is the allocation function's common road.
[[gnu::always_inline]] inline void* AllocFresh(size_t size) {
    MemoryRecords& memory = Memory();
    LuaHeap* region = memory.mpRegion;
    if (region && size < ScriptManager::kSmallBlockLimit && (memory.mRegionRefused == 0 || size < memory.mRegionRefused)) {
        if (void* block = region->Alloc(static_cast<uint32_t>(size))) return block;
        memory.mRegionRefused = size;
    }
    return HeapAlloc(size);
}

// The region has room again after any of these. (The mark goes first, so that the free is the last call.)
void RegionFreeLive(LuaHeap* region, void* block) {
    Memory().mRegionRefused = 0;
    region->FreeLive(block);
}

// A block the script state has changes size.
[[gnu::noinline]] void* ResizeBlock(void* block, size_t oldSize, size_t newSize) {
    const size_t cap = Memory().mAllocationCap;
    if (cap != 0 && newSize > cap) return nullptr;
    LuaHeap* region = Region();
    if (!(region && region->Contains(block))) {
        void* fresh = AllocFresh(newSize);
        if (!fresh) return nullptr;
        std::memcpy(fresh, block, std::min(oldSize, newSize));
        ScriptManager::LuaFree(block);
        return fresh;
    }
    if (newSize < ScriptManager::kSmallBlockLimit) {
        void* resized = region->Realloc(block, static_cast<uint32_t>(newSize));
        Memory().mRegionRefused = 0;
        if (resized) return resized;
    }
    void* moved = HeapAlloc(newSize);
    if (!moved) return nullptr;
    std::memcpy(moved, block, std::min(oldSize, newSize));
    ScriptManager::LuaFree(block);
    return moved;
}

struct GcRequest {
    int mWhat;
    int mData;
    int mResult;
};

int RunGc(lua_State* L) {
    auto* request = static_cast<GcRequest*>(lua_touserdata(L, -1));
    lua_pop(L, 1);
    request->mResult = lua_gc(L, request->mWhat, request->mData);
    return 0;
}

// A script's own __gc may raise during a collection: never outside a protected call.
int ProtectedGc(lua_State* L, int what, int data) {
    GcRequest request{what, data, 0};
    if (!ScriptManagerDetail::RunProtected(L, &RunGc, &request)) return 1;
    return request.mResult;
}

} // namespace

namespace ScriptManagerDetail {

void EnsureSmallBlockRegion() {
    MemoryRecords& memory = Memory();
    if (memory.mpRegion) return;
    LuaHeap* region = new (memory.mRegionStorage) LuaHeap();
    if (!region->Create()) {
        region->~LuaHeap();
        ConsoleMessage(0, nullptr, "The script memory region could not be made; scripts use the engine heap");
        return;
    }
    memory.mpRegion = region;
    memory.mRegionRefused = 0;
}

void SetAllocationCap(size_t cap) { Memory().mAllocationCap = cap; }

void StartCollectionClock() {
    MemoryRecords& memory = Memory();
    if (memory.mbClockStarted) return;
    memory.mbClockStarted = true;
    memory.mLastCollection = ShellServices::Get().Ticks();
}

} // namespace ScriptManagerDetail

void* ScriptManager::LuaAlloc(void*, void* block, size_t oldSize, size_t newSize) {
    if (!block) {
        // A fresh block; the free of null does nothing.
        if (newSize == 0) return nullptr;
        const size_t cap = Memory().mAllocationCap;
        if (cap != 0 && newSize > cap) return nullptr;
        return AllocFresh(newSize);
    }
    if (newSize == oldSize) return block;
    if (newSize == 0) {
        // The script state frees only the blocks it was given: a region block needs no look-up.
        LuaHeap* region = Region();
        if (region && region->Contains(block))
            RegionFreeLive(region, block);
        else
            HeapFree(block);
        return nullptr;
    }
    return ResizeBlock(block, oldSize, newSize);
}

void ScriptManager::LuaFree(void* block) {
    if (!block) return;
    LuaHeap* region = Region();
    if (region && region->Contains(block)) {
        region->Free(block);
        Memory().mRegionRefused = 0;
        return;
    }
    HeapFree(block);
}

bool ScriptManager::NeedsGarbageCollection() {
    return Memory().mLargeBytes >= kLargeBytesLimit || GetRegionPressure() >= kPressureLimit;
}

void ScriptManager::StepGarbageCollection() {
    lua_State* L = GetState();
    if (!L || !NeedsGarbageCollection()) return;
    MemoryRecords& memory = Memory();
    ShellServices& shell = ShellServices::Get();
    const uint64_t start = shell.Ticks();
    const double sinceLast = shell.SecondsBetween(memory.mLastCollection, start);
    if (sinceLast <= kStepInterval) return;

    ConsoleMessage(1, nullptr, "Script memory: small-block region %.1f%% used, %lld bytes in large blocks, %d script objects",
                   GetRegionPressure() * 100.0, static_cast<long long>(memory.mLargeBytes), CountScriptObjects());
    uint64_t end = start;
    for (;;) {
        end = shell.Ticks();
        if (shell.SecondsBetween(start, end) >= kStepBudget) break;
        if (ProtectedGc(L, LUA_GCSTEP, 1) == 1 || !NeedsGarbageCollection()) {
            end = shell.Ticks();
            break;
        }
    }
    memory.mLastCollection = end;

    CollectionStats& stats = memory.mStats;
    const double burst = shell.SecondsBetween(start, end);
    if (stats.mStepBursts > 0 && (stats.mShortestGapSeconds == 0 || sinceLast < stats.mShortestGapSeconds))
        stats.mShortestGapSeconds = sinceLast;
    ++stats.mStepBursts;
    stats.mLastBurstSeconds = burst;
    stats.mLongestBurstSeconds = std::max(stats.mLongestBurstSeconds, burst);
}

void ScriptManager::CollectGarbage(int32_t code) {
    lua_State* L = GetState();
    if (!L || code != 1) return;
    ConsoleMessage(2, nullptr, "Script memory: full collection");
    ProtectedGc(L, LUA_GCCOLLECT, 0);
    Memory().mLastCollection = ShellServices::Get().Ticks();
    ++Memory().mStats.mFullCollections;
}

void ScriptManager::FreeSmallBlockRegion() {
    MemoryRecords& memory = Memory();
    if (!memory.mpRegion) return;
    if (GetState()) {
        ConsoleMessage(0, nullptr, "The script memory region is in use by the script state and stays");
        return;
    }
    memory.mpRegion->~LuaHeap();
    memory.mpRegion = nullptr;
    memory.mRegionRefused = 0;
}

bool ScriptManager::HasSmallBlockRegion() { return Region() != nullptr; }

bool ScriptManager::IsInSmallBlockRegion(const void* block) {
    LuaHeap* region = Region();
    return region && region->Contains(block);
}

int64_t ScriptManager::GetLargeBlockBytes() { return Memory().mLargeBytes; }

double ScriptManager::GetRegionPressure() {
    LuaHeap* region = Region();
    return region ? region->Pressure() : 0.0;
}

const ScriptManager::CollectionStats& ScriptManager::GetCollectionStats() { return Memory().mStats; }
void ScriptManager::ResetCollectionStats() { Memory().mStats = CollectionStats(); }
