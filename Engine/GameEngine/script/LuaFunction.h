#pragma once

#include "GameEngine/containers/LinkedList.h"
#include "GameEngine/core/Callbacks.h"
#include "GameEngine/core/String.h"
#include "GameEngine/core/Symbol.h"
#include "GameEngine/script/LuaFunctionRef.h"

#include <cstddef>
#include <cstdint>

struct lua_State;
class PropertySet;

// An engine callback that calls a Lua function: it sits in any callback list (Callbacks) next to C functions
// and bound methods, and when the list fires it calls the function with the value. The function is kept
// alive through a registry reference of the engine's Lua state (-1: none).
//
// Every LUAFunction (and every LUAPropertyKeyCallback) is on one global list, so that ReleaseAll can let go
// of every reference before the Lua state closes; the references of a state are never used on the next one.
// Entries that callback lists own come from the "LUAFunction" pool and are deleted by their lists.
//
// Main thread only.
class LUAFunction : public FunctionBase, public ListNode<LUAFunction, 0> {
public:
    static constexpr const char* kPoolTag = "LUAFunction";

    LUAFunction();
    // The value at the index of the given state (of the engine's state with the index alone).
    LUAFunction(lua_State* L, int index);
    explicit LUAFunction(int index);
    // The global function of that name.
    explicit LUAFunction(const String& name);
    // Leaves the global list and lets go of the reference (while the state that made it exists).
    ~LUAFunction() override;

    // Callback entries come from the pool; null when it cannot grow.
    static void* operator new(std::size_t size) noexcept;
    static void operator delete(void* block) noexcept;

    // Another LUAFunction naming the same Lua value: the same reference, or raw-equal values.
    bool Equals(const FunctionBase& other) const override;
    using FunctionBase::Call;
    // Calls the function with the value pushed by its type (nil without one), as the engine calls into Lua:
    // a new script thread, or a protected call. Nothing without a function.
    void Call(const void* value, MetaClassDescription* type) override;
    // Takes a reference to the value at index (the one held before is let go).
    virtual void SetFromStack(lua_State* L, int index);
    // Takes a reference to the global of that name; an empty name or a nil global gives none.
    virtual void SetFromName(const String& name);
    // Lets go of the reference.
    virtual void Release();

    bool IsBound() const { return mFunctionRef != -1; }
    int32_t GetFunctionRef() const { return mFunctionRef; }
    // The names the engine program uses for its global shutdown callback.
    void Bind(const String& name) { SetFromName(name); }
    void Call() { Call(nullptr, nullptr); }

    // Releases every LUAFunction and LUAPropertyKeyCallback, head to tail. Run before the Lua state closes.
    static void ReleaseAll();
    static int32_t CountAll();

protected:
    // Pushes the referenced value (nil without one).
    void PushFunction(lua_State* L) const;
    bool SameLuaValue(const LUAFunction& other) const;
    void FreeReference();

    int32_t mFunctionRef = -1;
};

// A script's callback on one key of one property set. When the key changes the Lua function is called with
// the key (a Symbol) and the key's current value read from the set; the value handed to the callback list
// is ignored. Bound sets are flagged (PropertySet::eHasScriptCallbacks) and detach their callbacks when
// they are cleared or destroyed, so a callback never reads from a set that is gone.
class LUAPropertyKeyCallback : public LUAFunction, public ListNode<LUAPropertyKeyCallback, 0> {
public:
    static constexpr const char* kPoolTag = "LUAPropertyKeyCallback";

    LUAPropertyKeyCallback();
    ~LUAPropertyKeyCallback() override;

    static void* operator new(std::size_t size) noexcept;
    static void operator delete(void* block) noexcept;

    // Same key, same set and the same Lua value.
    bool Equals(const FunctionBase& other) const override;
    using LUAFunction::Call;
    void Call(const void* value, MetaClassDescription* type) override;
    // Lets go of the function and leaves the key of its set (which deletes this callback when the set owns
    // it: nothing may touch the callback after this returns).
    void Release() override;

    // Binds the callback to the set (flagging the set) and joins the list of bound key callbacks.
    void SetPropertySet(PropertySet* set);
    PropertySet* GetPropertySet() const { return mpPropertySet; }

    // Every key callback bound to the set lets go of it; the set's flag is cleared.
    static void DetachLuaCallbacks(PropertySet* set);
    static int32_t CountBound();

    Symbol mKey;
    // The key's type when the callback was made.
    MetaClassDescription* mpKeyType = nullptr;

private:
    void LeaveSet();

    PropertySet* mpPropertySet = nullptr;
};
