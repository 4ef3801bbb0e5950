/*
 * Holds Lua values for engine code by pairing two stores: a registry table with the value at each
 * slot, and a vector with the slot's reference count. AllocateSlot picks the slot, StoreValue
 * fills it, copying raises the count, and the last Release empties the slot and chains it for
 * reuse. Reads go through Push, which gives nil while there is no table, so CreateTable has to run
 * for a state before stored values can be read back.
 */
#include "GameEngine/script/LuaFunctionRef.h"

#include "GameEngine/script/ScriptManager.h"

#include <vector>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

namespace {

struct RefRecords {
    // Element 0: the first free slot as -k (0: none). A slot in use holds its count, a free one the chain's
    // previous head.
    std::vector<int32_t> mCounts;
    bool mbInitialized = false;
    int32_t mTableRef = LUA_NOREF;
};

// Never destroyed: references held by statics are released after other statics are gone.
RefRecords& FunctionRefRecords() {
    static RefRecords* const spRecords = new RefRecords();
    return *spRecords;
}

// luaL_ref gives positive indices, while LUA_NOREF and LUA_REFNIL are negative, so the sign tells
// whether a table was made.
bool HasTable() { return FunctionRefRecords().mTableRef > 0 && ScriptManager::GetState(); }

void EnsureCounts() {
    RefRecords& records = FunctionRefRecords();
    if (records.mbInitialized) return;
    records.mCounts.clear();
    // Element 0 is taken by the chain head, so real slots start at 1 and a slot of 0 can mean an
    // empty reference.
    records.mCounts.push_back(0);
    records.mbInitialized = true;
}

} // namespace

int32_t LuaFunctionRef::AllocateSlot() {
    EnsureCounts();
    std::vector<int32_t>& counts = FunctionRefRecords().mCounts;
    // With slot 3 freed and then slot 5, counts[0] is -5 and counts[5] is -3: this hands out 5 and
    // leaves -3 as the new head.
    if (counts[0] < 0) {
        const int32_t slot = -counts[0];
        counts[0] = counts[size_t(slot)];
        counts[size_t(slot)] = 1;
        return slot;
    }
    counts.push_back(1);
    return int32_t(counts.size() - 1);
}

void LuaFunctionRef::StoreValue(lua_State* L, int32_t slot, int index) {
    if (!HasTable()) return;
    // Made absolute before the table is pushed; a relative index such as -1 would then name the
    // table instead of the value.
    index = lua_absindex(L, index);
    if (!lua_checkstack(L, 2)) return;
    lua_rawgeti(L, LUA_REGISTRYINDEX, FunctionRefRecords().mTableRef);
    lua_pushvalue(L, index);
    lua_rawseti(L, -2, slot);
    lua_pop(L, 1);
}

void LuaFunctionRef::Release() {
    const int32_t slot = mSlot;
    // Cleared first, so a second Release, such as the destructor's after Clear, drops no count
    // twice.
    mSlot = 0;
    if (slot <= 0) return;
    RefRecords& records = FunctionRefRecords();
    // After ResetAll the vector is empty, and references that outlive it leave here.
    if (size_t(slot) >= records.mCounts.size()) return;
    int32_t& count = records.mCounts[size_t(slot)];
    if (count <= 0) return;
    if (--count > 0) return;
    count = records.mCounts[0];
    records.mCounts[0] = -slot;
    if (lua_State* L = ScriptManager::GetState(); L && HasTable() && lua_checkstack(L, 2)) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, records.mTableRef);
        // Storing nil ends the table's hold on the value, so Lua can collect it.
        lua_pushnil(L);
        lua_rawseti(L, -2, slot);
        lua_pop(L, 1);
    }
}

LuaFunctionRef::LuaFunctionRef(const LuaFunctionRef& other) : mSlot(other.mSlot) {
    if (mSlot > 0 && size_t(mSlot) < FunctionRefRecords().mCounts.size()) ++FunctionRefRecords().mCounts[size_t(mSlot)];
}

LuaFunctionRef& LuaFunctionRef::operator=(const LuaFunctionRef& other) {
    // With equal slots the count would not change, and releasing first could free the very slot
    // about to be taken.
    if (other.mSlot == mSlot) return *this;
    Release();
    mSlot = other.mSlot;
    if (mSlot > 0 && size_t(mSlot) < FunctionRefRecords().mCounts.size()) ++FunctionRefRecords().mCounts[size_t(mSlot)];
    return *this;
}

LuaFunctionRef LuaFunctionRef::SetFromStack(lua_State* L, int index) {
    LuaFunctionRef ref;
    if (lua_isnoneornil(L, index)) return ref;
    ref.mSlot = AllocateSlot();
    StoreValue(L, ref.mSlot, index);
    return ref;
}

LuaFunctionRef LuaFunctionRef::FromArgument(lua_State* L, int index) {
    if (lua_isfunction(L, index)) return SetFromStack(L, index);
    if (lua_type(L, index) == LUA_TSTRING || lua_type(L, index) == LUA_TNUMBER) {
        // The global read stays on the stack, as callers of the name form expect.
        if (!lua_checkstack(L, 3)) return LuaFunctionRef();
        index = lua_absindex(L, index);
        lua_rawgeti(L, LUA_REGISTRYINDEX, LUA_RIDX_GLOBALS);
        lua_pushvalue(L, index);
        lua_rawget(L, -2);
        // Removes the globals table from under the value, leaving only the value read.
        lua_remove(L, -2);
        if (lua_isfunction(L, -1)) return SetFromStack(L, -1);
    }
    return LuaFunctionRef();
}

void LuaFunctionRef::Push(lua_State* L) const {
    if (!lua_checkstack(L, 2)) return;
    if (mSlot == 0 || !HasTable()) {
        lua_pushnil(L);
        return;
    }
    lua_rawgeti(L, LUA_REGISTRYINDEX, FunctionRefRecords().mTableRef);
    lua_rawgeti(L, -1, mSlot);
    lua_remove(L, -2);
}

bool LuaFunctionRef::IsNil(lua_State* L) const {
    if (mSlot == 0 || !HasTable()) return true;
    Push(L);
    const bool nil = lua_isnil(L, -1);
    lua_pop(L, 1);
    return nil;
}

bool LuaFunctionRef::ClearIfNil(lua_State* L) {
    if (mSlot != 0 && !IsNil(L)) return false;
    Release();
    return true;
}

void LuaFunctionRef::CreateTable(lua_State* L) {
    EnsureCounts();
    RefRecords& records = FunctionRefRecords();
    // The new table holds no values: a reference kept from an earlier state still has its slot and
    // count but now pushes nil.
    lua_createtable(L, int(records.mCounts.size()), 0);
    records.mTableRef = luaL_ref(L, LUA_REGISTRYINDEX);
}

void LuaFunctionRef::ReleaseTable(lua_State* L) {
    RefRecords& records = FunctionRefRecords();
    if (records.mTableRef > 0 && L) luaL_unref(L, LUA_REGISTRYINDEX, records.mTableRef);
    records.mTableRef = LUA_NOREF;
}

void LuaFunctionRef::ResetAll() {
    FunctionRefRecords().mCounts.clear();
    FunctionRefRecords().mbInitialized = false;
}

int32_t LuaFunctionRef::SlotCount(int32_t slot) {
    const std::vector<int32_t>& counts = FunctionRefRecords().mCounts;
    if (slot <= 0 || size_t(slot) >= counts.size()) return 0;
    return counts[size_t(slot)] > 0 ? counts[size_t(slot)] : 0;
}

void LuaFunctionRef::CallWithBool(bool value) const {
    lua_State* L = ScriptManager::GetState();
    if (!L || mSlot == 0 || !lua_checkstack(L, 3)) return;
    // Remembered so that the final lua_settop drops whatever the push or the call leaves behind.
    const int top = lua_gettop(L);
    Push(L);
    if (lua_isfunction(L, -1)) {
        lua_pushboolean(L, value);
        ScriptManager::CallFunction(L, top + 1);
    }
    lua_settop(L, top);
}
