#pragma once

#include "GameEngine/core/String.h"

#include <cstddef>
#include <cstdint>

struct lua_State;

// Lua values to JSON text and back, so scripts can build and read the bodies of their web requests.
// Engine values get text forms of their own: a Symbol is "#symbol:" and its CRC in sixteen hexadecimal digits
// (read back as that Symbol); a script object is "#scriptObject:" and its kind (read back as plain text).

// Containers nested deeper than this are written as null: the generator opens no more (its limit of 128
// counts the open containers with the one being opened).
inline constexpr int32_t kLuaJsonWriteDepth = 127;
// Text nested deeper than this is refused.
inline constexpr int32_t kLuaJsonReadDepth = 512;

// The compact JSON text of the value at the index. Tables whose keys are 1, 2, 3, ... (or none) are arrays,
// others objects: text keys become member names, number keys their text, other keys are left out with
// their values. A table met a second time, NaN and infinities are written as null; numbers as "%g".
String HttpToJson(lua_State* L, int index);

// Pushes the Lua value of the JSON text (comments allowed; text after the first value is not examined)
// and answers true; on failure pushes nothing and answers false with the reason in error. Nulls leave no
// entry; member names that are decimal numbers become number keys.
bool HttpParseJson(lua_State* L, const char* text, size_t size, String& error);

// The text as a number in the radix (digits, then letters of either case); false for any other character or
// a digit not below the radix. Wraps modulo 2 to the power 64; the empty text is 0.
bool ParseIntegerInRadix(const char* text, size_t size, uint32_t radix, uint64_t& value);
