/*
 * Lets engine callback lists call Lua functions, each kept alive by a numbered reference in the
 * Lua registry. Every object joins one global list when constructed, which ReleaseAll walks to
 * drop the references while the Lua state is still open. A key callback is also on the bound list
 * for as long as it has a property set. Either side can end that tie: Release goes from the
 * callback to its set, DetachLuaCallbacks from the set to its callbacks. The calls note the stack
 * height first and restore it at the end.
 */
#include "GameEngine/script/LuaFunction.h"

#include "GameEngine/core/MemoryPool.h"
#include "GameEngine/props/PropertySet.h"
#include "GameEngine/script/ScriptManager.h"
#include "GameEngine/script/ScriptObject.h"

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

namespace {

struct FunctionLists {
    LinkedList<LUAFunction, 0> mAll;
    LinkedList<LUAPropertyKeyCallback, 0> mBound;
};

// Never destroyed: global callbacks leave the list at exit, after other statics are gone.
FunctionLists& Lists() {
    static FunctionLists* const spLists = new FunctionLists();
    return *spLists;
}

MemoryPool& FunctionPool() {
    static PersistentMemoryPool sPool(TypePoolSettings("LUAFunction", sizeof(LUAFunction)));
    return sPool.Get();
}

MemoryPool& KeyCallbackPool() {
    static PersistentMemoryPool sPool(TypePoolSettings("LUAPropertyKeyCallback", sizeof(LUAPropertyKeyCallback)));
    return sPool.Get();
}

// luaL_ref answers LUA_REFNIL (-1) for nil and LUA_NOREF is -2, so only positive numbers name a
// stored value.
bool ValidReference(int32_t reference) { return reference > 0; }

} // namespace

// ---- LUAFunction -----------------------------------------------------------------------------------------

void* LUAFunction::operator new(std::size_t size) noexcept {
    // Because this operator is noexcept, a null result makes the new expression yield null without
    // running the constructor. The null tests in AddLuaFunction depend on that.
    return FunctionPool().Alloc(static_cast<uint32_t>(size), kPoolTag);
}

void LUAFunction::operator delete(void* block) noexcept {
    if (block) FunctionPool().Free(block);
}

LUAFunction::LUAFunction() { Lists().mAll.PushBack(this); }

LUAFunction::LUAFunction(lua_State* L, int index) : LUAFunction() {
    // The object is already on the global list, even when L is null. During construction this call
    // reaches LUAFunction's own SetFromStack, never an override.
    if (L) SetFromStack(L, index);
}

LUAFunction::LUAFunction(int index) : LUAFunction(ScriptManager::GetState(), index) {}

LUAFunction::LUAFunction(const String& name) : LUAFunction() { SetFromName(name); }

LUAFunction::~LUAFunction() {
    // The list that deletes a callback would otherwise leave its function referenced until the state closes.
    FreeReference();
    Lists().mAll.Remove(this);
}

void LUAFunction::FreeReference() {
    const int32_t reference = mFunctionRef;
    // Cleared before the release, so a second call finds nothing to let go. Without a Lua state
    // the number is simply forgotten.
    mFunctionRef = -1;
    lua_State* L = ScriptManager::GetState();
    if (L && ValidReference(reference)) luaL_unref(L, LUA_REGISTRYINDEX, reference);
}

// Pushes exactly one value in either case, so callers can rely on the stack growing by one.
void LUAFunction::PushFunction(lua_State* L) const {
    if (ValidReference(mFunctionRef))
        lua_rawgeti(L, LUA_REGISTRYINDEX, mFunctionRef);
    else
        lua_pushnil(L);
}

bool LUAFunction::SameLuaValue(const LUAFunction& other) const {
    if (mFunctionRef == other.mFunctionRef) return true;
    lua_State* L = ScriptManager::GetState();
    if (!L || !lua_checkstack(L, 2)) return false;
    PushFunction(L);
    other.PushFunction(L);
    // Each luaL_ref call takes a slot of its own, so one function held twice has two different
    // numbers and the values themselves must be compared. The raw comparison runs no metamethods.
    const bool same = lua_rawequal(L, -1, -2) != 0;
    lua_pop(L, 2);
    return same;
}

bool LUAFunction::Equals(const FunctionBase& other) const {
    if (&other == this) return true;
    // Gives null for entries that are not Lua functions, which makes them unequal.
    const auto* o = dynamic_cast<const LUAFunction*>(&other);
    return o && SameLuaValue(*o);
}

void LUAFunction::Call(const void* value, MetaClassDescription* type) {
    lua_State* L = ScriptManager::GetState();
    if (!L || !ValidReference(mFunctionRef) || !lua_checkstack(L, 4)) return;
    const int top = lua_gettop(L);
    PushFunction(L);
    // Kept as an absolute index, which stays right while the argument is pushed on top.
    const int functionIndex = lua_gettop(L);
    {
        // The returned pointer is dropped at the end of this block, before the function runs.
        Ptr<ScriptObject> pushed = ScriptManager::PushValue(L, value, type);
    }
    ScriptManager::CallFunction(L, functionIndex);
    lua_settop(L, top);
}

void LUAFunction::SetFromStack(lua_State* L, int index) {
    // The reference held before is let go, not forgotten.
    FreeReference();
    if (!L || !lua_checkstack(L, 1)) return;
    // luaL_ref pops what it stores, so a copy is pushed and the caller's stack keeps its value.
    lua_pushvalue(L, index);
    // Threads of one Lua state share its registry, so a reference made through a script thread can
    // be let go through the main state.
    mFunctionRef = luaL_ref(L, LUA_REGISTRYINDEX);
    if (!ValidReference(mFunctionRef)) mFunctionRef = -1;
}

void LUAFunction::SetFromName(const String& name) {
    FreeReference();
    lua_State* L = ScriptManager::GetState();
    if (name.empty() || !L || !lua_checkstack(L, 3)) return;
    lua_rawgeti(L, LUA_REGISTRYINDEX, LUA_RIDX_GLOBALS);
    ScriptManager::PushText(L, name);
    // Raw access, so a metatable on the globals table cannot run code or supply a value for a
    // missing name.
    lua_rawget(L, -2);
    // Takes out the globals table from beneath the value; the pop below or luaL_ref then removes
    // the value, leaving the stack as it was.
    lua_remove(L, -2);
    if (lua_isnil(L, -1)) {
        lua_pop(L, 1);
        return;
    }
    mFunctionRef = luaL_ref(L, LUA_REGISTRYINDEX);
    if (!ValidReference(mFunctionRef)) mFunctionRef = -1;
}

void LUAFunction::Release() { FreeReference(); }

// A plain LUAFunction stays on the list without a reference, and its later calls do nothing.
void LUAFunction::ReleaseAll() {
    LinkedList<LUAFunction, 0>& all = Lists().mAll;
    for (LUAFunction* function = all.GetHead(); function;) {
        // A key callback's release may delete it (its set owns it); nothing else goes.
        LUAFunction* next = LinkedList<LUAFunction, 0>::Next(function);
        function->Release();
        function = next;
    }
}

int32_t LUAFunction::CountAll() { return Lists().mAll.GetCount(); }

// ---- LUAPropertyKeyCallback ------------------------------------------------------------------------------

void* LUAPropertyKeyCallback::operator new(std::size_t size) noexcept {
    // With the inherited operator this larger class would ask for its blocks from the pool sized
    // for LUAFunction.
    return KeyCallbackPool().Alloc(static_cast<uint32_t>(size), kPoolTag);
}

void LUAPropertyKeyCallback::operator delete(void* block) noexcept {
    if (block) KeyCallbackPool().Free(block);
}

LUAPropertyKeyCallback::LUAPropertyKeyCallback() = default;

// Only the bound list is left here; the base destructor then lets go of the reference and leaves
// the global list.
LUAPropertyKeyCallback::~LUAPropertyKeyCallback() { LeaveSet(); }

void LUAPropertyKeyCallback::LeaveSet() {
    // A set pointer that is not null means the callback is on the bound list, so this test keeps
    // Remove from running on an entry that is not linked.
    if (!mpPropertySet) return;
    mpPropertySet = nullptr;
    Lists().mBound.Remove(this);
}

bool LUAPropertyKeyCallback::Equals(const FunctionBase& other) const {
    if (&other == this) return true;
    const auto* o = dynamic_cast<const LUAPropertyKeyCallback*>(&other);
    // The key and set are compared first, so the Lua stack is used only when both match.
    return o && o->mKey == mKey && o->mpPropertySet == mpPropertySet && SameLuaValue(*o);
}

void LUAPropertyKeyCallback::Call(const void*, MetaClassDescription*) {
    lua_State* L = ScriptManager::GetState();
    // A callback whose set is gone reads from nothing and calls nothing.
    if (!L || !mpPropertySet || !ValidReference(mFunctionRef) || !lua_checkstack(L, 6)) return;
    const int top = lua_gettop(L);
    PushFunction(L);
    const int functionIndex = lua_gettop(L);
    ScriptManager::PushSymbol(L, mKey);
    ScriptManager::PushPropertyValue(L, mpPropertySet, mKey, true);
    ScriptManager::CallFunction(L, functionIndex);
    lua_settop(L, top);
}

void LUAPropertyKeyCallback::Release() {
    FreeReference();
    PropertySet* set = mpPropertySet;
    if (!set) return;
    // Copied out because the set may delete this callback, and mKey with it, during the call
    // below.
    const Symbol key = mKey;
    // Done before the set is told, so the destructor finds no set and does not remove the callback
    // from the bound list twice.
    LeaveSet();
    // Last: the set deletes this callback.
    set->RemoveKeyCallbackEntry(key, this);
}

void LUAPropertyKeyCallback::SetPropertySet(PropertySet* set) {
    // Leaves any earlier set first, so the callback is never on the bound list twice. A null set
    // therefore just unbinds it.
    LeaveSet();
    if (!set) return;
    mpPropertySet = set;
    set->AddFlags(PropertySet::eHasScriptCallbacks);
    // A shared hook through which property sets reach the detach function; each binding stores the
    // same value.
    PropertySet::sDetachScriptCallbacks = &LUAPropertyKeyCallback::DetachLuaCallbacks;
    Lists().mBound.PushBack(this);
}

void LUAPropertyKeyCallback::DetachLuaCallbacks(PropertySet* set) {
    if (!set) return;
    set->ClearFlags(PropertySet::eHasScriptCallbacks);
    Lists().mBound.ForEach([set](LUAPropertyKeyCallback* callback) {
        // The callback unlinks itself from the list being walked, so ForEach must allow its
        // current entry to be removed. It keeps its Lua reference and its place on the global
        // list, but its calls do nothing without a set.
        if (callback->mpPropertySet == set) callback->LeaveSet();
    });
}

int32_t LUAPropertyKeyCallback::CountBound() { return Lists().mBound.GetCount(); }

// ---- Callback lists --------------------------------------------------------------------------------------

bool Callbacks::AddLuaFunction(const String& name) {
    // A name without a global still produces an entry for the list; it holds no reference and
    // calls nothing.
    LUAFunction* function = new LUAFunction(name);
    return function && Add(function);
}

bool Callbacks::AddLuaFunction(lua_State* L, int index) {
    LUAFunction* function = new LUAFunction(L, index);
    return function && Add(function);
}

bool Callbacks::AddLuaFunction(int index) { return AddLuaFunction(ScriptManager::GetState(), index); }
