#pragma once

#include "GameEngine/core/String.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class Blowfish;

// Makes the engine's script files from Lua source: the source is compiled (never run) into a Lua binary
// chunk, whose signature is replaced by the engine's magic and whose whole 8-byte blocks after it are
// enciphered, exactly as ScriptManager::LoadFile reads them back.
class ScriptChunkWriter {
public:
    // The chunk name is what the compiled functions report as their source ("@" and the script's name,
    // so that errors and traces name the file). False, with the compiler's message, when the source does
    // not compile; `out` is then empty.
    static bool Compile(const char* source, size_t length, const String& chunkName, const Blowfish& cipher,
                        std::vector<uint8_t>& out, String& error);
    // The same with the engine's shared cipher (keyed with the default key when it is not yet).
    static bool Compile(const char* source, size_t length, const String& chunkName, std::vector<uint8_t>& out,
                        String& error);
};
