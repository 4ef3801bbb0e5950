#pragma once

// The common endings of script functions: the stack is emptied, then the answer is pushed.

extern "C" {
#include <lua.h>
}

namespace scriptanswer {

inline int Nothing(lua_State* L) {
    lua_settop(L, 0);
    return 0;
}

inline int Nil(lua_State* L) {
    lua_settop(L, 0);
    lua_pushnil(L);
    return 1;
}

inline int Boolean(lua_State* L, bool value) {
    lua_settop(L, 0);
    lua_pushboolean(L, value);
    return 1;
}

} // namespace scriptanswer
