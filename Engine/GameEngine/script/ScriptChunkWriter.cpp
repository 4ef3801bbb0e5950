#include "GameEngine/script/ScriptChunkWriter.h"

#include "GameEngine/script/ScriptManager.h"
#include "GameEngine/stream/Blowfish.h"

#include <new>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

namespace {

int AppendChunk(lua_State*, const void* bytes, size_t size, void* data) {
    auto* out = static_cast<std::vector<uint8_t>*>(data);
    try {
        const auto* first = static_cast<const uint8_t*>(bytes);
        out->insert(out->end(), first, first + size);
    } catch (const std::bad_alloc&) {
        return 1;
    }
    return 0;
}

} // namespace

bool ScriptChunkWriter::Compile(const char* source, size_t length, const String& chunkName, const Blowfish& cipher,
                                std::vector<uint8_t>& out, String& error) {
    out.clear();
    error.clear();
    if (!cipher.IsKeyed()) {
        error = "the cipher has no key";
        return false;
    }
    lua_State* L = luaL_newstate();
    if (!L) {
        error = "out of memory";
        return false;
    }
    bool ok = false;
    // Text chunks only: a binary chunk given as source would pass through unchecked.
    if (luaL_loadbufferx(L, source ? source : "", source ? length : 0, chunkName.c_str(), "t") == LUA_OK) {
        ok = lua_dump(L, &AppendChunk, &out) == 0 && out.size() >= 4;
        if (!ok) error = "the compiled chunk could not be written";
    } else {
        const char* message = lua_tostring(L, -1);
        error = message ? message : "the source does not compile";
    }
    lua_close(L);
    if (!ok) {
        out.clear();
        return false;
    }
    ScriptManager::EncipherChunk(out.data(), out.size(), cipher);
    return true;
}

bool ScriptChunkWriter::Compile(const char* source, size_t length, const String& chunkName, std::vector<uint8_t>& out,
                                String& error) {
    Ptr<Blowfish> cipher = GetDefaultBlowfish();
    if (cipher && !cipher->IsKeyed()) SetDefaultBlowfishKey();
    if (!cipher) {
        error = "no cipher";
        out.clear();
        return false;
    }
    return Compile(source, length, chunkName, *cipher, out, error);
}
