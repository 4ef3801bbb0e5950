/*
 * Turns UTF-8 bytes into character codes one at a time and decides, from two neighbouring codes,
 * whether a line may end between them. The decoder moves the caller's cursor, and the break test
 * works on codes like those it returns. That test looks the characters up in two constant tables,
 * and no state is kept between calls.
 */
#include "GameEngine/text/TextBreak.h"

#include <algorithm>
#include <iterator>

namespace {

// Sorted, so a binary search finds them.
constexpr uint32_t kNoStart[] = {
    0x0021, 0x0029, 0x002C, 0x002E, 0x003A, 0x003B, 0x003F, 0x005D, 0x00BB, 0x2010, 0x2013, 0x2014, 0x2015,
    0x2019, 0x201D, 0x2025, 0x2026, 0x203C, 0x2047, 0x2048, 0x2049, 0x3001, 0x3002, 0x3005, 0x3009, 0x300B,
    0x300D, 0x300F, 0x3011, 0x3015, 0x3017, 0x3019, 0x301C, 0x301F, 0x3033, 0x3034, 0x3035, 0x303B, 0x3041,
    0x3043, 0x3045, 0x3047, 0x3049, 0x3063, 0x3083, 0x3085, 0x3087, 0x308E, 0x3095, 0x3096, 0x30A0, 0x30A1,
    0x30A3, 0x30A5, 0x30A7, 0x30A9, 0x30C3, 0x30E3, 0x30E5, 0x30E7, 0x30EE, 0x30F5, 0x30F6, 0x30FB, 0x30FC,
    0x30FD, 0x30FE, 0xFF01, 0xFF09, 0xFF1A, 0xFF1F, 0xFF5D, 0xFF60,
};
constexpr uint32_t kNoEnd[] = {
    0x0028, 0x005B, 0x00AB, 0x2014, 0x2015, 0x2018, 0x201C, 0x2025, 0x2026, 0x3008, 0x300A, 0x300C,
    0x300E, 0x3010, 0x3014, 0x3016, 0x3018, 0x301D, 0x3033, 0x3034, 0x3035, 0xFF08, 0xFF5B, 0xFF5F,
};
// The 16 are the codes 0x31F0 to 0x31FF, which IsNoStartChar tests as a range instead of looking
// up.
static_assert(std::size(kNoStart) + 16 == 89, "the no-start class holds 89 characters");
static_assert(std::size(kNoEnd) == 24, "the no-end class holds 24 characters");

} // namespace

uint32_t DecodeUtf8Char(const char*& cursor, const char* end) {
    // At the end the cursor stays put. A zero byte also reads as 0, so a loop has to compare the
    // cursor with end.
    if (!cursor || cursor >= end) return 0;
    const auto* bytes = reinterpret_cast<const unsigned char*>(cursor);
    const uint32_t b0 = bytes[0];
    int32_t length = 1;
    uint32_t code = b0;
    if ((b0 & 0xE0) == 0xC0) {
        length = 2;
        code = b0 & 0x1F;
    } else if ((b0 & 0xF0) == 0xE0) {
        length = 3;
        code = b0 & 0x0F;
    } else if ((b0 & 0xF8) == 0xF0) {
        length = 4;
        code = b0 & 0x07;
    }
    // A character cut by the end of the text is its lead byte alone.
    if (length > end - cursor) {
        ++cursor;
        return b0;
    }
    // Each byte adds six bits: E3 81 82 gives 3, then 0xC1, then 0x3042.
    for (int32_t i = 1; i < length; ++i) code = (code << 6) | (bytes[i] & 0x3F);
    cursor += length;
    return code;
}

bool IsNoStartChar(uint32_t c) {
    return (c >= 0x31F0 && c <= 0x31FF) || std::binary_search(std::begin(kNoStart), std::end(kNoStart), c);
}

bool IsNoEndChar(uint32_t c) { return std::binary_search(std::begin(kNoEnd), std::end(kNoEnd), c); }

bool CanBreakBefore(uint32_t next, uint32_t previous) {
    // White space comes first, so a break before it is allowed even after an opening bracket.
    if (IsTextWhiteSpace(next)) return true;
    if (next <= 0xFF && previous <= 0xFF) return false;
    // 0x2014 is in both tables, so no break falls between two of them.
    if (IsNoStartChar(next)) return false;
    return !IsNoEndChar(previous);
}
