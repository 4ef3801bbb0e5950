// Script functions over texts, Symbols and script values, and the "table" library's three additions.

#include "GameEngine/core/NumberText.h"
#include "GameEngine/script/ScriptManager.h"
#include "GameEngine/script/ScriptObject.h"
#include "GameEngine/scriptapi/ScriptApiLists.h"

#include <cinttypes>
#include <cstdio>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

namespace LuaStringDetail {

bool IsName(lua_State* L, int index) {
    return ScriptManager::IsStringArgument(L, index) || ScriptManager::IsSymbolArgument(L, index);
}

// The byte length of the UTF-8 code point its first byte starts; any byte that starts none counts as one.
size_t CodePointLength(unsigned char first) {
    if (first < 0x80) return 1;
    if ((first & 0xE0) == 0xC0) return 2;
    if ((first & 0xF0) == 0xE0) return 3;
    if ((first & 0xF8) == 0xF0) return 4;
    return 1;
}

// The byte offset after `count` code points (the text's size when it has fewer), and how many it passed.
size_t OffsetAfter(const String& text, int64_t count, int64_t& passed) {
    size_t at = 0;
    passed = 0;
    while (at < text.size() && passed < count) {
        at += CodePointLength(static_cast<unsigned char>(text[at]));
        ++passed;
    }
    return at < text.size() ? at : text.size();
}

// SymbolCompare(a, b): true when the two names are one Symbol. A value that is no name is a script error and
// answers false.
int SymbolCompare(lua_State* L) {
    const bool names = IsName(L, 1) && IsName(L, 2);
    const Symbol a = ScriptManager::GetSymbolArgument(L, 1);
    const Symbol b = ScriptManager::GetSymbolArgument(L, 2);
    lua_settop(L, 0);
    lua_pushboolean(L, names && a == b);
    return 1;
}

// SymbolStringCompare(symbol, text)
int SymbolStringCompare(lua_State* L) {
    const bool name = IsName(L, 1);
    const Symbol a = ScriptManager::GetSymbolArgument(L, 1);
    const Symbol b(ScriptManager::GetTextArgument(L, 2));
    lua_settop(L, 0);
    lua_pushboolean(L, name && a == b);
    return 1;
}

// StringToSymbol(text)
int StringToSymbol(lua_State* L) {
    const Symbol name(ScriptManager::GetTextArgument(L, 1));
    lua_settop(L, 0);
    ScriptManager::PushValue(L, &name, TypeDescriptionOf<Symbol>());
    return 1;
}

// SymbolToString(symbol): a Symbol keeps no text, so always the empty text.
int SymbolToString(lua_State* L) {
    ScriptManager::GetSymbolArgument(L, 1);
    lua_settop(L, 0);
    lua_pushliteral(L, "");
    return 1;
}

// CRCToSymbol(text): the Symbol whose value is the text read as an unsigned decimal number.
int CRCToSymbol(lua_State* L) {
    const String text = ScriptManager::GetTextArgument(L, 1);
    lua_settop(L, 0);
    const Symbol name(StringToUInt64(text.c_str(), 10));
    ScriptManager::PushValue(L, &name, TypeDescriptionOf<Symbol>());
    return 1;
}

// Hex64ToDec(text): the text read as an unsigned hexadecimal 64-bit number, in decimal.
int Hex64ToDec(lua_State* L) {
    const String text = ScriptManager::GetTextArgument(L, 1);
    lua_settop(L, 0);
    char decimal[32];
    std::snprintf(decimal, sizeof decimal, "%" PRIu64, StringToUInt64(text.c_str(), 16));
    lua_pushstring(L, decimal);
    return 1;
}

// UTF8Length(text): the number of code points.
int UTF8Length(lua_State* L) {
    const String text = ScriptManager::GetTextArgument(L, 1);
    lua_settop(L, 0);
    int64_t count = 0;
    OffsetAfter(text, INT64_MAX, count);
    lua_pushinteger(L, lua_Integer(count));
    return 1;
}

// UTF8Truncate(text, count): the text cut after count code points.
int UTF8Truncate(lua_State* L) {
    const String text = ScriptManager::GetTextArgument(L, 1);
    const int32_t count = ScriptManager::GetIntegerArgument(L, 2);
    lua_settop(L, 0);
    if (count <= 0) {
        lua_pushliteral(L, "");
        return 1;
    }
    int64_t passed = 0;
    const size_t cut = OffsetAfter(text, count, passed);
    ScriptManager::PushText(L, text.substr(0, cut));
    return 1;
}

// TypeName(value): the Lua type's name, or a script object's type name.
int TypeName(lua_State* L) {
    lua_settop(L, 1);
    String name;
    switch (lua_type(L, 1)) {
    case LUA_TNIL:
    case LUA_TNONE:
        name = "nil";
        break;
    case LUA_TBOOLEAN:
        name = "boolean";
        break;
    case LUA_TLIGHTUSERDATA:
        name = "lightuserdata";
        break;
    case LUA_TNUMBER:
        name = "number";
        break;
    case LUA_TSTRING:
        name = "string";
        break;
    case LUA_TFUNCTION:
        name = "function";
        break;
    case LUA_TUSERDATA:
        name = "userdata";
        break;
    case LUA_TTHREAD:
        name = "thread";
        break;
    case LUA_TTABLE:
        if (!ScriptManager::IsScriptObjectTable(L, 1)) {
            name = "table";
        } else if (Ptr<ScriptObject> object = ScriptManager::GetScriptObjectArgument(L, 1, true)) {
            name = object->GetTypeName();
        }
        break;
    default:
        break;
    }
    lua_settop(L, 0);
    ScriptManager::PushText(L, name);
    return 1;
}

// IsScriptObject(value): a table whose "__ScriptObject" field is a userdata; never a script error.
int IsScriptObject(lua_State* L) {
    lua_settop(L, 1);
    const bool is = ScriptManager::IsScriptObjectTable(L, 1);
    lua_settop(L, 0);
    lua_pushboolean(L, is);
    return 1;
}

// ValidateRxObject(value): whether the value yields a script object (a script error for anything else but
// nil).
int ValidateRxObject(lua_State* L) {
    const bool valid = ScriptManager::GetPropertySetArgument(L, 1) != nullptr;
    lua_settop(L, 0);
    lua_pushboolean(L, valid);
    return 1;
}

// ---- The table library -----------------------------------------------------------------------------------
// These keep the stack and raise Lua's own argument error when their first argument is no table.

// Equality as Lua's == has it, metamethods included; a metamethod that fails compares unequal.
int CompareProtected(lua_State* L) {
    lua_pushboolean(L, lua_compare(L, 1, 2, LUA_OPEQ));
    return 1;
}

bool LuaEqual(lua_State* L, int a, int b) {
    a = lua_absindex(L, a);
    b = lua_absindex(L, b);
    if (lua_rawequal(L, a, b)) return true;
    const int typeA = lua_type(L, a);
    if (typeA != lua_type(L, b) || (typeA != LUA_TTABLE && typeA != LUA_TUSERDATA)) return false;
    lua_pushcfunction(L, &CompareProtected);
    lua_pushvalue(L, a);
    lua_pushvalue(L, b);
    if (lua_pcall(L, 2, 1, 0) != LUA_OK) {
        lua_pop(L, 1);
        return false;
    }
    const bool equal = lua_toboolean(L, -1) != 0;
    lua_pop(L, 1);
    return equal;
}

// Leaves the key of the first value equal to argument 2 on the top, or nothing; answers whether it found one.
bool FindValue(lua_State* L) {
    luaL_checktype(L, 1, LUA_TTABLE);
    lua_settop(L, 2);
    luaL_checkstack(L, 6, "table search");
    lua_pushnil(L);
    while (lua_next(L, 1)) {
        if (LuaEqual(L, -1, 2)) {
            lua_pop(L, 1);
            return true;
        }
        lua_pop(L, 1);
    }
    return false;
}

// table.find(t, value)
int TableFind(lua_State* L) {
    if (!FindValue(L)) lua_pushnil(L);
    return 1;
}

// table.contains(t, value)
int TableContains(lua_State* L) {
    const bool found = FindValue(L);
    lua_pushboolean(L, found);
    return 1;
}

// table.getn(t): the raw border length, metamethods ignored.
int TableGetn(lua_State* L) {
    luaL_checktype(L, 1, LUA_TTABLE);
    lua_pushinteger(L, lua_Integer(lua_rawlen(L, 1)));
    return 1;
}

const ScriptFunctionEntry kTableEntries[] = {
    {"find", &TableFind, "t.", ScriptEmptyAnswer::eNil, true},
    {"contains", &TableContains, "t.", ScriptEmptyAnswer::eFalse, true},
    {"getn", &TableGetn, "t", ScriptEmptyAnswer::eZero, true},
};

const ScriptFunctionEntry kEntries[] = {
    {"SymbolCompare", &SymbolCompare, "yy", ScriptEmptyAnswer::eFalse},
    {"SymbolStringCompare", &SymbolStringCompare, "ys", ScriptEmptyAnswer::eFalse},
    {"StringToSymbol", &StringToSymbol, "s", ScriptEmptyAnswer::eNil},
    {"SymbolToString", &SymbolToString, "y", ScriptEmptyAnswer::eEmptyText},
    {"CRCToSymbol", &CRCToSymbol, "s", ScriptEmptyAnswer::eNil},
    {"Hex64ToDec", &Hex64ToDec, "s", ScriptEmptyAnswer::eEmptyText},
    {"UTF8Length", &UTF8Length, "s", ScriptEmptyAnswer::eZero},
    {"UTF8Truncate", &UTF8Truncate, "si", ScriptEmptyAnswer::eEmptyText},
    {"TypeName", &TypeName, ".", ScriptEmptyAnswer::eEmptyText},
    {"IsScriptObject", &IsScriptObject, ".", ScriptEmptyAnswer::eFalse},
    {"ValidateRxObject", &ValidateRxObject, "o", ScriptEmptyAnswer::eFalse},
};

} // namespace LuaStringDetail

const ScriptFunctionList gLuaTableFunctions{"table", LuaStringDetail::kTableEntries};
const ScriptFunctionList gLuaStringFunctions{nullptr, LuaStringDetail::kEntries};
