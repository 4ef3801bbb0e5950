// Script files: the engine's enciphered compiled chunks, loaded the way ScriptManager::LoadFile loads them.
// A loaded chunk is never run: script files are the game's own code, and only their loading reads bytes.

#include "fuzz/FuzzTargets.h"

#include "GameEngine/script/ScriptManager.h"
#include "GameEngine/stream/Blowfish.h"

#include <vector>

extern "C" {
#include <lua.h>
}

int FuzzScriptFile(const uint8_t* data, size_t size) {
    FuzzStartEngine();
    if (!ScriptManager::IsRunning()) ScriptManager::Initialize(false, false);
    lua_State* L = ScriptManager::GetState();
    if (!L) return 0;
    // Byte 0 chooses how the rest is given: bit 0 puts the engine's magic in front of it; bit 1 makes it the
    // plain chunk after the signature, enciphered here as the writer does, so that the fuzzer's changes reach
    // Lua's chunk reader unscrambled.
    const uint8_t mode = size > 0 ? data[0] : 0;
    std::vector<uint8_t> bytes;
    if (mode & 3) bytes.assign(ScriptManager::kChunkMagic, ScriptManager::kChunkMagic + 4);
    if (size > 1) bytes.insert(bytes.end(), data + 1, data + size);
    if (mode & 2) ScriptManager::EncipherChunk(bytes.data(), bytes.size(), *GetDefaultBlowfish());
    ScriptManager::LoadChunk(L, bytes.data(), bytes.size(), "fuzz.lua");
    ScriptManager::ValueToString(L, -1);
    lua_settop(L, 0);
    return 0;
}
