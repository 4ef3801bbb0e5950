#pragma once

#include <cstdint>

struct lua_State;

// A counted reference to a Lua value (a function, as a rule) that engine code keeps in a member or a global
// and pushes when it wants to call it. The values live in one Lua table (held by the registry) at the slot's
// integer index; a global vector keeps each slot's count and chains the free slots, so a slot freed is the
// next one handed out. The table is made with each Lua state (CreateTable) and released with it
// (ReleaseTable); the counts survive a scripting restart and are reset only at engine shutdown (ResetAll).
//
// Main thread only.
class LuaFunctionRef {
public:
    LuaFunctionRef() = default;
    LuaFunctionRef(const LuaFunctionRef& other);
    LuaFunctionRef& operator=(const LuaFunctionRef& other);
    ~LuaFunctionRef() { Release(); }

    // Nil gives an empty reference; any other value a new slot.
    static LuaFunctionRef SetFromStack(lua_State* L, int index);
    // A function, or the name of a global function (the global read stays on the stack); else empty.
    static LuaFunctionRef FromArgument(lua_State* L, int index);

    // Pushes the value, or nil when empty or without a table.
    void Push(lua_State* L) const;
    bool IsSet() const { return mSlot != 0; }
    bool IsEmpty() const { return mSlot == 0; }
    bool IsNil(lua_State* L) const;
    // Clears the reference when its value is nil; answers whether it is (now) empty.
    bool ClearIfNil(lua_State* L);
    void Clear() { Release(); }
    // Drops this reference (the slot is freed with its last one).
    void Release();
    // Calls the function with one boolean, as engine calls into Lua go (a script thread or a protected call).
    void CallWithBool(bool value) const;
    int32_t Slot() const { return mSlot; }

    static void CreateTable(lua_State* L);
    static void ReleaseTable(lua_State* L);
    static void ResetAll();
    // The count of a slot (0 when free or unknown); for tests.
    static int32_t SlotCount(int32_t slot);

private:
    static int32_t AllocateSlot();
    static void StoreValue(lua_State* L, int32_t slot, int index);

    int32_t mSlot = 0;
};
