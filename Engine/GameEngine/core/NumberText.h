#pragma once

#include "GameEngine/core/String.h"

#include <cstdint>

// Conversions between numbers and text. Every conversion uses the "C" locale whatever the process
// locale is.

// The C library's atof: leading blanks, optional sign, decimal or hex forms, "inf" and "nan"; what
// cannot be read gives 0. Null counts as empty.
double TextToDouble(const char* text);

// The comma-separated float list of the value types' text forms: each float widened to double and
// written as "%f", joined by "," without blanks.
String FormatFloatList(const float* values, int count);
// The reading of such a list: each value is atof of the remaining text, after which everything up to
// and including the next "," is dropped. Missing commas repeat the last component ("1.5" gives 1.5 for
// every value); unreadable text gives 0. Nothing is validated.
void ParseFloatList(const String& text, float* values, int count);

// Copies at most size - 1 characters and always ends the buffer with a 0; answers the characters copied.
// A null buffer or size 0 writes nothing and answers 0; a null source copies nothing.
int CopyStringBounded(char* buffer, const char* source, int size);
// The same for UTF-8 text: a character that does not fit whole is dropped whole, so the buffer never ends
// inside a multi-byte sequence. Answers the bytes copied.
int CopyUtf8Bounded(char* buffer, const char* source, int size);
// The longest head of text of at most maxBytes bytes that does not end inside a UTF-8 character.
String CutUtf8(const String& text, size_t maxBytes);

// The C library's 64-bit conversions (leading blanks, optional sign, base 0 choosing by prefix).
// Null counts as empty and gives 0.
uint64_t StringToUInt64(const char* text, int base);
int64_t StringToInt64(const char* text, int base);
// Digits in lower case for bases 2 to 36; any other base gives the empty String.
String UInt64ToString(uint64_t value, int base);

// Reads count bytes from 2 * count hex digits (either case). False, with out untouched, when a pair
// holds anything but two hex digits or the text ends early; count 0 is true.
bool HexToBytes(uint8_t* out, const char* hex, int count);

// A key name is not empty and holds none of ! * / < > ?.
bool IsValidKeyName(const String& name);

// The display name of an object that has none of its own. DefaultObjectName writes it and answers 0,
// so a caller that tests the answer keeps its own fallback.
inline constexpr const char* kDefaultObjectName = "Rx Object";
int DefaultObjectName(String& out);
