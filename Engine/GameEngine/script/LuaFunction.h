#pragma once

#include "GameEngine/core/String.h"

// Engine callbacks that call Lua functions: LUAFunction binds a global function by name, LuaFunctionRef
// holds a counted reference to a function value.
//
// Not built yet: there is no Lua state, so nothing can be bound. Every callback is empty and calling one
// does nothing.
class LUAFunction {
public:
    void Bind(const String&) {}
    bool IsBound() const { return false; }
    void Call() {}
    // Every LUAFunction drops its Lua reference (before the state goes).
    static void ReleaseAll() {}
};

class LuaFunctionRef {
public:
    bool IsEmpty() const { return true; }
    void Release() {}
    // Calls the function with one boolean argument.
    void CallWithBool(bool) {}
    // Resets the table of function references.
    static void ResetAll() {}
};
