#pragma once

#include "GameEngine/core/String.h"
#include "GameEngine/script/LuaFunctionRef.h"

// Engine callbacks that call Lua functions: LUAFunction binds a global function by name (LuaFunctionRef, in its
// own header, holds a counted reference to a function value).
//
// Not built yet for LUAFunction: nothing can be bound. Every callback is empty and calling one does nothing.
class LUAFunction {
public:
    void Bind(const String&) {}
    bool IsBound() const { return false; }
    void Call() {}
    // Every LUAFunction drops its Lua reference (before the state goes).
    static void ReleaseAll() {}
};
