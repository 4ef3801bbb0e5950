#include "GameEngine/online/LuaJson.h"

#include "GameEngine/script/ScriptManager.h"
#include "GameEngine/script/ScriptObject.h"

#include <lua.hpp>
#include <yajl/yajl_gen.h>
#include <yajl/yajl_parse.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr char kSymbolPrefix[] = "#symbol:";
constexpr size_t kSymbolPrefixLength = sizeof(kSymbolPrefix) - 1;
// Keys of an array may differ from 1, 2, 3, ... by rounding only.
constexpr double kArrayKeyTolerance = 1.1920929e-7;

// The number of a JSON number's text, as strtod reads it.
double ParseNumber(const char* text, size_t size) {
    double value = 0.0;
    const std::from_chars_result result = std::from_chars(text, text + size, value);
    if (result.ec == std::errc() && result.ptr == text + size) return value;
    // Out of range: strtod's infinity or underflowed value.
    return std::strtod(std::string(text, size).c_str(), nullptr);
}

// The tables a writer has met: open addressing on the pointer, no allocation per table.
class PointerSet {
public:
    // False when the pointer was already in.
    bool Insert(const void* pointer) {
        if ((mCount + 1) * 4 > mSlots.size() * 3) Grow();
        const size_t mask = mSlots.size() - 1;
        for (size_t i = Hash(pointer) & mask;; i = (i + 1) & mask) {
            if (mSlots[i] == pointer) return false;
            if (mSlots[i] == nullptr) {
                mSlots[i] = pointer;
                ++mCount;
                return true;
            }
        }
    }

private:
    static size_t Hash(const void* pointer) {
        const uint64_t bits = reinterpret_cast<uintptr_t>(pointer);
        return static_cast<size_t>((bits * 0x9E3779B97F4A7C15ull) >> 17);
    }
    void Grow() {
        std::vector<const void*> old(mSlots.empty() ? 64 : mSlots.size() * 2, nullptr);
        old.swap(mSlots);
        const size_t mask = mSlots.size() - 1;
        for (const void* pointer : old) {
            if (pointer == nullptr) continue;
            size_t i = Hash(pointer) & mask;
            while (mSlots[i] != nullptr) i = (i + 1) & mask;
            mSlots[i] = pointer;
        }
    }

    std::vector<const void*> mSlots;
    size_t mCount = 0;
};

class LuaJsonWriter {
public:
    LuaJsonWriter() : mGenerator(yajl_gen_alloc(nullptr)) {
        if (mGenerator != nullptr) yajl_gen_config(mGenerator, yajl_gen_beautify, 0);
    }
    ~LuaJsonWriter() {
        if (mGenerator != nullptr) yajl_gen_free(mGenerator);
    }
    LuaJsonWriter(const LuaJsonWriter&) = delete;
    LuaJsonWriter& operator=(const LuaJsonWriter&) = delete;

    String ToJson(lua_State* L, int index) {
        if (mGenerator == nullptr) return String();
        WriteValue(L, lua_absindex(L, index), 0);
        const unsigned char* buffer = nullptr;
        size_t length = 0;
        yajl_gen_get_buf(mGenerator, &buffer, &length);
        return String(std::string_view(reinterpret_cast<const char*>(buffer), length));
    }

private:
    void WriteText(const char* text, size_t length) {
        yajl_gen_string(mGenerator, reinterpret_cast<const unsigned char*>(text), length);
    }

    void WriteNumber(double value) {
        if (!std::isfinite(value)) {
            yajl_gen_null(mGenerator);
            return;
        }
        // The text of "%g" in the C locale.
        char text[32];
        const std::to_chars_result result =
            std::to_chars(text, text + sizeof(text), value, std::chars_format::general, 6);
        yajl_gen_number(mGenerator, text, static_cast<size_t>(result.ptr - text));
    }

    void WriteValue(lua_State* L, int index, int32_t depth) {
        switch (lua_type(L, index)) {
        case LUA_TBOOLEAN: yajl_gen_bool(mGenerator, lua_toboolean(L, index)); return;
        case LUA_TNUMBER: WriteNumber(lua_tonumber(L, index)); return;
        case LUA_TSTRING: {
            size_t length = 0;
            const char* text = lua_tolstring(L, index, &length);
            WriteText(text, length);
            return;
        }
        case LUA_TTABLE: WriteTable(L, index, depth); return;
        case LUA_TUSERDATA:
            if (ScriptManager::IsSymbolArgument(L, index)) {
                char text[kSymbolPrefixLength + 17];
                const int length = std::snprintf(text, sizeof(text), "%s%016llX", kSymbolPrefix,
                                                 static_cast<unsigned long long>(
                                                     ScriptManager::GetSymbolArgument(L, index).GetCRC()));
                WriteText(text, static_cast<size_t>(length));
                return;
            }
            break;
        default: break;
        }
        yajl_gen_null(mGenerator);
    }

    static bool IsLuaArray(lua_State* L, int index) {
        double expected = 1.0;
        lua_pushnil(L);
        while (lua_next(L, index) != 0) {
            lua_pop(L, 1);
            if (!lua_isnumber(L, -1) || std::fabs(lua_tonumber(L, -1) - expected) > kArrayKeyTolerance) {
                lua_pop(L, 1);
                return false;
            }
            expected += 1.0;
        }
        return true;
    }

    void WriteTable(lua_State* L, int index, int32_t depth) {
        if (ScriptManager::IsScriptObjectTable(L, index)) {
            const Ptr<ScriptObject> object = ScriptManager::GetScriptObjectArgument(L, index, true);
            if (!object) {
                yajl_gen_null(mGenerator);
                return;
            }
            const std::string text = "#scriptObject:" + std::to_string(object->GetKind());
            WriteText(text.data(), text.size());
            return;
        }
        // Deeper than the limit, or already written (a cycle or a shared table): null.
        if (depth >= kLuaJsonWriteDepth || !lua_checkstack(L, 4) || !mVisited.Insert(lua_topointer(L, index))) {
            yajl_gen_null(mGenerator);
            return;
        }
        if (IsLuaArray(L, index)) {
            yajl_gen_array_open(mGenerator);
            lua_pushnil(L);
            while (lua_next(L, index) != 0) {
                WriteValue(L, lua_gettop(L), depth + 1);
                lua_pop(L, 1);
            }
            yajl_gen_array_close(mGenerator);
            return;
        }
        yajl_gen_map_open(mGenerator);
        lua_pushnil(L);
        while (lua_next(L, index) != 0) {
            const int keyType = lua_type(L, -2);
            if (keyType == LUA_TSTRING) {
                size_t length = 0;
                const char* text = lua_tolstring(L, -2, &length);
                WriteText(text, length);
                WriteValue(L, lua_gettop(L), depth + 1);
            } else if (keyType == LUA_TNUMBER) {
                // Read as a copy: converting the key in place would upset lua_next.
                // The text of "%.14g" in the C locale.
                char text[32];
                const std::to_chars_result result = std::to_chars(text, text + sizeof(text), lua_tonumber(L, -2),
                                                                  std::chars_format::general, 14);
                WriteText(text, static_cast<size_t>(result.ptr - text));
                WriteValue(L, lua_gettop(L), depth + 1);
            }
            lua_pop(L, 1);
        }
        yajl_gen_map_close(mGenerator);
    }

    yajl_gen mGenerator;
    PointerSet mVisited;
};

// Builds the Lua value as yajl reports the parts of the text. Each container under construction sits on
// the Lua stack (an object's pending key above it); a value is stored into it as soon as it is complete.
class LuaJsonReader {
public:
    explicit LuaJsonReader(lua_State* L) : mL(L) {}

    bool Parse(const char* text, size_t size, String& error) {
        static const yajl_callbacks kCallbacks = {
            &OnNull, &OnBoolean, nullptr, nullptr, &OnNumber, &OnString, &OnStartMap,
            &OnMapKey, &OnEnd,    &OnStartArray, &OnEnd,
        };
        const int base = lua_gettop(mL);
        yajl_handle parser = yajl_alloc(&kCallbacks, nullptr, this);
        if (parser == nullptr) {
            error = "out of memory";
            return false;
        }
        yajl_config(parser, yajl_allow_comments, 1);
        yajl_config(parser, yajl_allow_trailing_garbage, 1);
        mContainers.clear();
        const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text);
        yajl_status status = yajl_parse(parser, bytes, size);
        if (status == yajl_status_ok) status = yajl_complete_parse(parser);
        bool parsed = status == yajl_status_ok && lua_gettop(mL) == base + 1;
        if (!parsed) {
            if (!mError.empty()) {
                error = mError;
            } else if (status != yajl_status_ok) {
                unsigned char* message = yajl_get_error(parser, 1, bytes, size);
                error = message != nullptr ? reinterpret_cast<const char*>(message) : "parse error";
                if (message != nullptr) yajl_free_error(parser, message);
            } else {
                error = "no value";
            }
            lua_settop(mL, base);
        }
        yajl_free(parser);
        return parsed;
    }

private:
    // An open array or object. An array's elements go to 1, 2, 3, ... in the order they come; a null takes
    // no index, so the next value fills its place.
    struct Container {
        bool mArray;
        int32_t mLength;
    };

    static LuaJsonReader& Of(void* context) { return *static_cast<LuaJsonReader*>(context); }

    // Room on the Lua stack for a key, a value and the table under them; false cancels the parse.
    bool Reserve() {
        if (lua_checkstack(mL, 4)) return true;
        mError = "too many values for the script stack";
        return false;
    }
    // Stores the value on top of the stack into the open container, if any (the document's value stays).
    // Stored raw: the tables are new and have no metatable.
    void Store(bool nil) {
        if (mContainers.empty()) return;
        Container& container = mContainers.back();
        if (!container.mArray) {
            lua_rawset(mL, -3);
        } else if (nil) {
            lua_rawseti(mL, -2, container.mLength + 1);
        } else {
            lua_rawseti(mL, -2, ++container.mLength);
        }
    }

    static int OnNull(void* context) {
        LuaJsonReader& reader = Of(context);
        if (!reader.Reserve()) return 0;
        lua_pushnil(reader.mL);
        reader.Store(true);
        return 1;
    }
    static int OnBoolean(void* context, int value) {
        LuaJsonReader& reader = Of(context);
        if (!reader.Reserve()) return 0;
        lua_pushboolean(reader.mL, value);
        reader.Store(false);
        return 1;
    }
    static int OnNumber(void* context, const char* text, size_t size) {
        LuaJsonReader& reader = Of(context);
        if (!reader.Reserve()) return 0;
        lua_pushnumber(reader.mL, ParseNumber(text, size));
        reader.Store(false);
        return 1;
    }
    static int OnString(void* context, const unsigned char* bytes, size_t size) {
        LuaJsonReader& reader = Of(context);
        if (!reader.Reserve()) return 0;
        const char* text = reinterpret_cast<const char*>(bytes);
        uint64_t crc = 0;
        if (size >= kSymbolPrefixLength && std::memcmp(text, kSymbolPrefix, kSymbolPrefixLength) == 0 &&
            ParseIntegerInRadix(text + kSymbolPrefixLength, size - kSymbolPrefixLength, 16, crc)) {
            ScriptManager::PushSymbol(reader.mL, Symbol(crc));
        } else {
            lua_pushlstring(reader.mL, text, size);
        }
        reader.Store(false);
        return 1;
    }
    int StartContainer(bool array) {
        if (mContainers.size() >= size_t(kLuaJsonReadDepth)) {
            mError = "nested deeper than " + std::to_string(kLuaJsonReadDepth);
            return 0;
        }
        if (!Reserve()) return 0;
        // An array takes the length of the last array closed at its depth as room in advance: its elements
        // end up in the table's array part all the same. An object grows from nothing, so its members are
        // placed (and later visited) as they always were.
        const size_t depth = mContainers.size();
        if (mArrayHints.size() <= depth) mArrayHints.resize(depth + 1, 0);
        lua_createtable(mL, array ? mArrayHints[depth] : 0, 0);
        mContainers.push_back({array, 0});
        return 1;
    }
    static int OnStartMap(void* context) { return Of(context).StartContainer(false); }
    static int OnStartArray(void* context) { return Of(context).StartContainer(true); }
    static int OnMapKey(void* context, const unsigned char* bytes, size_t size) {
        LuaJsonReader& reader = Of(context);
        if (!reader.Reserve()) return 0;
        const char* text = reinterpret_cast<const char*>(bytes);
        uint64_t number = 0;
        if (ParseIntegerInRadix(text, size, 10, number)) {
            lua_pushnumber(reader.mL, static_cast<lua_Number>(static_cast<int32_t>(static_cast<uint32_t>(number))));
        } else {
            lua_pushlstring(reader.mL, text, size);
        }
        return 1;
    }
    static int OnEnd(void* context) {
        LuaJsonReader& reader = Of(context);
        const Container& closed = reader.mContainers.back();
        if (closed.mArray) reader.mArrayHints[reader.mContainers.size() - 1] = closed.mLength;
        reader.mContainers.pop_back();
        reader.Store(false);
        return 1;
    }

    lua_State* mL;
    std::vector<Container> mContainers;
    std::vector<int32_t> mArrayHints;
    std::string mError;
};

} // namespace

String HttpToJson(lua_State* L, int index) {
    LuaJsonWriter writer;
    return writer.ToJson(L, index);
}

bool HttpParseJson(lua_State* L, const char* text, size_t size, String& error) {
    LuaJsonReader reader(L);
    return reader.Parse(text, size, error);
}

bool ParseIntegerInRadix(const char* text, size_t size, uint32_t radix, uint64_t& value) {
    value = 0;
    for (size_t i = 0; i < size; ++i) {
        const char c = text[i];
        uint32_t digit;
        if (c >= '0' && c <= '9') digit = static_cast<uint32_t>(c - '0');
        else if (c >= 'A' && c <= 'Z') digit = static_cast<uint32_t>(c - 'A' + 10);
        else if (c >= 'a' && c <= 'z') digit = static_cast<uint32_t>(c - 'a' + 10);
        else return false;
        if (digit >= radix) return false;
        value = value * radix + digit;
    }
    return true;
}
