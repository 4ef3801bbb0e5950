// The hashing script functions: a CRC-32 over four texts and a keyed SHA-256 tag of one text.

#include "GameEngine/core/Console.h"
#include "GameEngine/core/Crc.h"
#include "GameEngine/online/Sha2.h"
#include "GameEngine/props/PropertySet.h"
#include "GameEngine/resource/EnginePreferences.h"
#include "GameEngine/script/ScriptManager.h"
#include "GameEngine/scriptapi/ScriptApiLists.h"

extern "C" {
#include <lua.h>
}

namespace ScriptHashFunctionsDetail {

constexpr const char* kHashKeyName = "Cogwheel Hash Key";
constexpr size_t kHashKeySize = 64;

// gic(a, b, c, d): the CRC-32 of the four texts joined, as a signed 32-bit number (exact: numbers are doubles).
int gic(lua_State* L) {
    uint32_t crc = 0;
    for (int index = 1; index <= 4; ++index) {
        const String text = ScriptManager::GetTextArgument(L, index);
        if (!text.empty()) crc = CRC32(crc, text.data(), text.size());
    }
    lua_settop(L, 0);
    lua_pushnumber(L, double(int32_t(crc)));
    return 1;
}

// The project's key: 64 lower-case hexadecimal characters, whose characters themselves are the key bytes.
// None is built in, so a game that names none cannot make tags a partner would accept.
bool HashKey(String& key) {
    PropertySet* preferences = PropertySet::LoadedSet(EnginePreferences());
    if (!preferences || !preferences->GetKeyValue<String>(Symbol(kHashKeyName), key, PropertySet::eWithParents))
        return false;
    if (key.size() != kHashKeySize) return false;
    for (char c : key)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

// CogwheelHashString(text): the HMAC-SHA-256 tag of the text as 64 lower-case hexadecimal digits; "" (and a
// script error) without a usable key.
int CogwheelHashString(lua_State* L) {
    const String text = ScriptManager::GetTextArgument(L, 1);
    lua_settop(L, 0);
    String key;
    uint8_t tag[32];
    if (!HashKey(key)) {
        ConsoleMessage(0, "ScriptError", "CogwheelHashString: the project names no \"%s\" of 64 lower-case hex digits",
                       kHashKeyName);
        lua_pushstring(L, "");
        return 1;
    }
    if (!HmacSha256(key.data(), uint32_t(key.size()), text.data(), uint32_t(text.size()), tag, 32)) {
        lua_pushstring(L, "");
        return 1;
    }
    const String hex = String::HexEncode(tag, sizeof(tag));
    lua_pushlstring(L, hex.data(), hex.size());
    return 1;
}

const ScriptFunctionEntry kEntries[] = {
    {"gic", &gic, "|ssss", ScriptEmptyAnswer::eZero},
    {"CogwheelHashString", &CogwheelHashString, "|s", ScriptEmptyAnswer::eEmptyText},
};

} // namespace ScriptHashFunctionsDetail

const ScriptFunctionList gScriptHashFunctions = {nullptr, ScriptHashFunctionsDetail::kEntries};
