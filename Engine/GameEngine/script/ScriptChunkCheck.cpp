// The layout check of a binary chunk before Lua's loader sees it. Lua 5.2's loader trusts what a chunk says:
// a count of upvalue names larger than the count of upvalues writes past the end of that array, an empty
// string constant is stored as a string that is not there, and nested functions recurse without a limit. The check walks the chunk as the loader will, allocating
// nothing, and refuses any count that the bytes left cannot hold or that the loader would misuse.

#include "GameEngine/script/ScriptManagerRecords.h"

#include <cstring>

extern "C" {
#include <lua.h>
}

namespace {

// What this build of Lua writes in a chunk's header, after the signature.
constexpr uint8_t kHeader[] = {
    0x52, // version 5.2
    0,    // official format
    1,    // little-endian
    uint8_t(sizeof(int)),
    uint8_t(sizeof(size_t)),
    4, // an instruction
    uint8_t(sizeof(lua_Number)),
    0, // numbers are not integral
    0x19, 0x93, '\r', '\n', 0x1A, '\n',
};
static_assert(sizeof(lua_Number) == 8 && sizeof(int) == 4, "the chunk check reads this build's layout");

// Nested functions deeper than Lua's own parser allows are refused.
constexpr int kMaxNesting = 200;

class ChunkWalker {
public:
    ChunkWalker(const uint8_t* bytes, size_t size) : mpAt(bytes), mLeft(size) {}

    const char* mpWhy = nullptr;

    bool Header() {
        if (!Take(4) || std::memcmp(mpAt - 4, "\x1BLua", 4) != 0) return Fail("not a");
        if (mLeft < sizeof kHeader) return Fail("truncated");
        if (std::memcmp(mpAt, kHeader, sizeof kHeader) != 0) return Fail("bad header in");
        return Take(sizeof kHeader);
    }

    bool Function(int depth) {
        if (depth > kMaxNesting) return Fail("too deeply nested");
        int32_t count = 0;
        // Lines defined, parameters, vararg flag, stack size.
        if (!Take(4 + 4 + 3)) return false;
        if (!Count(count, 4) || !Take(size_t(count) * 4)) return false; // code
        if (!Count(count, 1)) return false;                              // constants
        for (int32_t i = 0; i < count; ++i) {
            uint8_t type = 0;
            if (!Byte(type)) return false;
            switch (type) {
            case LUA_TNIL:
                break;
            case LUA_TBOOLEAN:
                if (!Take(1)) return false;
                break;
            case LUA_TNUMBER:
                if (!Take(sizeof(lua_Number))) return false;
                break;
            case LUA_TSTRING:
                // An empty one is read as no string at all, which the loader then stores as a string.
                if (!String(true)) return false;
                break;
            default:
                return Fail("bad constant in");
            }
        }
        if (!Count(count, 47)) return false; // nested functions, each at least its fixed fields
        for (int32_t i = 0; i < count; ++i)
            if (!Function(depth + 1)) return false;
        int32_t upvalues = 0;
        if (!Count(upvalues, 2) || !Take(size_t(upvalues) * 2)) return false;
        // Debug information: source, line of each instruction, locals, upvalue names.
        if (!String()) return false;
        if (!Count(count, 4) || !Take(size_t(count) * 4)) return false;
        if (!Count(count, 8 + 8)) return false;
        for (int32_t i = 0; i < count; ++i)
            if (!String(true) || !Take(8)) return false;
        if (!Count(count, 0)) return false;
        if (count > upvalues) return Fail("more upvalue names than upvalues in");
        if (size_t(count) * 8 > mLeft) return Fail("truncated");
        for (int32_t i = 0; i < count; ++i)
            if (!String()) return false;
        return true;
    }

    bool AtEnd() const { return mLeft == 0; }

private:
    bool Fail(const char* why) {
        if (!mpWhy) mpWhy = why;
        return false;
    }
    bool Take(size_t count) {
        if (count > mLeft) return Fail("truncated");
        mpAt += count;
        mLeft -= count;
        return true;
    }
    bool Byte(uint8_t& out) {
        if (!Take(1)) return false;
        out = mpAt[-1];
        return true;
    }
    // A count of elements that take at least minimum bytes each: not negative, and held by the bytes left.
    bool Count(int32_t& out, size_t minimum) {
        if (!Take(4)) return false;
        std::memcpy(&out, mpAt - 4, 4);
        if (out < 0) return Fail("bad count in");
        if (size_t(out) * minimum > mLeft) return Fail("truncated");
        return true;
    }
    // A string's length counts its closing zero; 0 stands for no string.
    bool String(bool required = false) {
        if (!Take(sizeof(size_t))) return false;
        size_t length = 0;
        std::memcpy(&length, mpAt - sizeof(size_t), sizeof(size_t));
        if (required && length == 0) return Fail("missing string in");
        return Take(length);
    }

    const uint8_t* mpAt;
    size_t mLeft;
};

} // namespace

namespace ScriptManagerDetail {

bool CheckChunkLayout(const uint8_t* bytes, size_t size, const char*& why) {
    ChunkWalker walker(bytes, size);
    const bool ok = walker.Header() && walker.Function(0);
    why = walker.mpWhy ? walker.mpWhy : "truncated";
    return ok;
}

} // namespace ScriptManagerDetail
