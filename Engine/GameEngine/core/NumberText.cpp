/*
 * Reads and writes numbers as text, and copies or cuts text to a byte limit. The text-to-number
 * calls share one "C" locale object, so a process locale with a decimal comma cannot change how
 * "1.5" is read. The float-list reader is built on the single-number reader, and the UTF-8 copy
 * runs the plain bounded copy first, then trims its result.
 */
#include "GameEngine/core/NumberText.h"

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <locale.h>

namespace {

// Created on the first call and kept for the life of the process. It is null when newlocale fails,
// which is why callers test it and fall back to the plain library call.
locale_t CLocale() {
    static const locale_t sC = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return sC;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

} // namespace

double TextToDouble(const char* text) {
    if (!text) return 0.0;
    locale_t c = CLocale();
    return c ? strtod_l(text, nullptr, c) : std::strtod(text, nullptr);
}

String FormatFloatList(const float* values, int count) {
    String out;
    for (int i = 0; i < count; ++i) {
        if (i) out.push_back(',');
        out.append(String(values[i]));
    }
    return out;
}

void ParseFloatList(const String& text, float* values, int count) {
    size_t pos = 0;
    for (int i = 0; i < count; ++i) {
        values[i] = static_cast<float>(TextToDouble(text.c_str() + pos));
        const size_t comma = text.find(',', pos);
        // Without another comma pos stays put: "1,2" with count 3 reads at 0, 2 and 2 again,
        // giving 1, 2, 2.
        if (comma != String::npos) pos = comma + 1;
    }
}

int CopyStringBounded(char* buffer, const char* source, int size) {
    if (!buffer || size < 1) return 0;
    int copied = 0;
    if (source)
        while (copied < size - 1 && source[copied]) {
            buffer[copied] = source[copied];
            ++copied;
        }
    buffer[copied] = 0;
    return copied;
}

int CopyUtf8Bounded(char* buffer, const char* source, int size) {
    int copied = CopyStringBounded(buffer, source, size);
    // A 0 at source[copied] means the whole source fitted, so nothing was split. The test of
    // copied comes first because a null or zero-sized buffer also gives 0 and must not be written
    // below.
    if (copied == 0 || !source || source[copied] == 0) return copied;
    // Cut: step back over continuation bytes, then over the lead byte of the character they belong to.
    int end = copied;
    while (end > 0 && (static_cast<unsigned char>(source[end]) & 0xC0) == 0x80) --end;
    buffer[end] = 0;
    return end;
}

String CutUtf8(const String& text, size_t maxBytes) {
    if (text.size() <= maxBytes) return text;
    // text[cut] is the first byte dropped; it exists because the text is longer than maxBytes.
    size_t cut = maxBytes;
    // Back off over continuation bytes to the start of the character that would be split.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    return text.substr(0, cut);
}

uint64_t StringToUInt64(const char* text, int base) {
    if (!text) return 0;
    locale_t c = CLocale();
    return c ? strtoull_l(text, nullptr, base, c) : std::strtoull(text, nullptr, base);
}

int64_t StringToInt64(const char* text, int base) {
    if (!text) return 0;
    locale_t c = CLocale();
    return c ? strtoll_l(text, nullptr, base, c) : std::strtoll(text, nullptr, base);
}

String UInt64ToString(uint64_t value, int base) {
    if (base < 2 || base > 36) return String();
    // Base 2 needs up to 64 digits. to_chars writes no terminating 0, so the length comes from
    // result.ptr.
    char text[65];
    auto result = std::to_chars(text, text + sizeof(text), value, base);
    if (result.ec != std::errc()) return String();
    return String(std::string_view(text, result.ptr - text));
}

bool HexToBytes(uint8_t* out, const char* hex, int count) {
    if (count <= 0) return true;
    if (!out || !hex) return false;
    // Check every pair before writing, so a bad text leaves the output as it was.
    for (int i = 0; i < 2 * count; ++i)
        if (HexDigit(hex[i]) < 0) return false; // also stops at the terminating 0
    for (int i = 0; i < count; ++i)
        out[i] = static_cast<uint8_t>(HexDigit(hex[2 * i]) << 4 | HexDigit(hex[2 * i + 1]));
    return true;
}

bool IsValidKeyName(const String& name) {
    return !name.empty() && name.find_first_of("!*/<>?") == String::npos;
}

int DefaultObjectName(String& out) {
    out = kDefaultObjectName;
    return 0;
}
