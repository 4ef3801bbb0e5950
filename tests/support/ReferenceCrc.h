#pragma once

#include <cstdint>

namespace testsupport {

// CRC-64/ECMA-182 (MSB first, no reflection, from 0, no final XOR) one bit at a time over the text with
// A-Z folded to lower case: what a symbol's or a description's name hash must be, written apart from the
// engine's tables.
inline uint64_t ReferenceNameHash(const char* text) {
    uint64_t crc = 0;
    for (; *text; ++text) {
        unsigned char c = static_cast<unsigned char>(*text);
        if (c >= 'A' && c <= 'Z') c = static_cast<unsigned char>(c - 'A' + 'a');
        crc ^= uint64_t(c) << 56;
        for (int bit = 0; bit < 8; ++bit) crc = (crc & (1ull << 63)) ? (crc << 1) ^ 0x42F0E1EBA9EA3693ull : crc << 1;
    }
    return crc;
}

} // namespace testsupport
