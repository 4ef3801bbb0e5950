// What web services send back: answer headers, as libcurl hands them over line by line, and JSON bodies
// read into Lua values and written again, as scripts do with them.

#include "fuzz/FuzzTargets.h"

#include "GameEngine/online/Http_Curl.h"
#include "GameEngine/online/LuaJson.h"
#include "GameEngine/script/ScriptManager.h"

extern "C" {
#include <lua.h>
}

int FuzzHttpHeaders(const uint8_t* data, size_t size) {
    FuzzStartEngine();
    const char* text = reinterpret_cast<const char*>(data);
    Map<String, String> headers;
    HttpHeaderParser parser(headers);
    size_t start = 0;
    for (size_t i = 0; i <= size; ++i) {
        if (i == size || text[i] == '\n') {
            const size_t end = i == size ? i : i + 1;
            if (end > start) parser.AddLine(text + start, end - start);
            start = end;
        }
    }
    HttpLoggedURL(String(std::string_view(text, size)));
    return 0;
}

int FuzzHttpJson(const uint8_t* data, size_t size) {
    FuzzStartEngine();
    if (!ScriptManager::IsRunning()) ScriptManager::Initialize(false, false);
    lua_State* L = ScriptManager::GetState();
    if (!L) return 0;
    lua_settop(L, 0);
    String error;
    if (HttpParseJson(L, reinterpret_cast<const char*>(data), size, error)) HttpToJson(L, -1);
    lua_settop(L, 0);
    return 0;
}
