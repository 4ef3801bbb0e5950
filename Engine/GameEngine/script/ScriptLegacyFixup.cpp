// Rewrites script text written for older Lua versions: generic "for" loops over a bare table name (Lua 5.0)
// and variadic functions that read the implicit "arg" table (Lua 5.1).

#include "GameEngine/script/ScriptManager.h"

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

namespace {

// Example: "for k, v in items do" becomes "for k, v in pairs( items ) do", while "in pairs(items)
// do" stays, as a bracket follows the name. "function f(a, ...)" gains a local arg table, but only
// when the word arg occurs and the 5.1 marker does not.
const char kFixupChunk[] = R"LUA(
local function oxFixupLua51Script(text)
  if string.find(text, "--FIXUP 5.1", 1, true) then return text, false end
  if not string.find(text, "%f[%w_]arg%f[^%w_]") then return text, false end
  local count = 0
  local function declare(head)
    count = count + 1
    return head .. ' local arg={n=select("#",...),...}'
  end
  text = string.gsub(text, "(%f[%w_]function%f[^%w_][%s%w_%.:]*%([^%)]-%.%.%.%s*%))", declare)
  text = string.gsub(text, "(%f[%w_]function%f[^%w_][%s%w_%.:]*%([^%)]-%.%.%.%s*%-%-%[(=*)%[.-%]%2%]%s*%))", declare)
  if count == 0 then return text, false end
  return "--FIXUP 5.1; Please refactor code in this file not to use the arg parameter for var-arg functions\n" .. text, true
end
local function oxFixupLua50Script(text)
  local loops
  text, loops = string.gsub(text,
    "(%f[%w_]for%s+[%a_][%w_%s,]-%s+in +)([%a_][%w_%.]*)( +do%f[^%w_])", "%1pairs( %2 )%3")
  local newText, arguments = oxFixupLua51Script(text)
  if loops > 0 or arguments then return newText end
  return false
end
return oxFixupLua50Script
)LUA";

// Runs under the caller's lua_pcall, so it may raise errors freely. The chunk's call returns the
// rewriting function, which lua_insert moves below the text for the second call.
int RunFixup(lua_State* L) {
    // Arguments: the text.
    if (luaL_loadbuffer(L, kFixupChunk, sizeof kFixupChunk - 1, "=fixup") != LUA_OK) return lua_error(L);
    lua_call(L, 0, 1);
    lua_insert(L, 1);
    lua_call(L, 1, 1);
    return 1;
}

} // namespace

// On true the rewritten text is left on top of the stack for the caller to pop; on false the stack
// is as it was, whether the rewrite failed or changed nothing.
bool ScriptManager::FixupLegacyScript(lua_State* L, const char* text, size_t length) {
    if (!L || !text || !lua_checkstack(L, 3)) return false;
    lua_pushcfunction(L, &RunFixup);
    lua_pushlstring(L, text, length);
    if (lua_pcall(L, 1, 1, 0) != LUA_OK) {
        lua_pop(L, 1);
        return false;
    }
    if (lua_type(L, -1) == LUA_TSTRING) return true;
    lua_pop(L, 1);
    return false;
}
