#pragma once

#include <cstdint>

// The two leaf rules under every text measurement: reading one character of UTF-8, and whether a line may
// break between two characters (Latin text only before white space; Japanese no-start, no-end and
// inseparable characters).

// Reads the character at the cursor and moves the cursor past it; never reads at or past end. A lead byte
// that is no lead (0x80-0xBF, 0xF8-0xFF), or one announcing more bytes than remain, is a character of its
// own value, one byte long. Continuation bytes are taken as they come (their low six bits).
uint32_t DecodeUtf8Char(const char*& cursor, const char* end);

// Space, tab, line feed and carriage return.
inline bool IsTextWhiteSpace(uint32_t c) { return c == 0x20 || c == 0x09 || c == 0x0A || c == 0x0D; }
inline bool IsTextLineEnd(uint32_t c) { return c == 0x0A || c == 0x0D; }

bool IsNoStartChar(uint32_t c);
bool IsNoEndChar(uint32_t c);

// True when a line may break between previous and the character next that would start the new line.
bool CanBreakBefore(uint32_t next, uint32_t previous);
